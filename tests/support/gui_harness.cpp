/*
 * Drives a private Dear ImGui context with no window or renderer: input is written straight into
 * ImGuiIO, and each call of _frame runs NewFrame, the UI function and Render, so the next frame
 * sees that input. The gestures (click, drag, chord and so on) are built from the low-level input
 * calls with frames between them, and they run the UI stored by set_ui or set_ui_in_window, which
 * therefore has to be set first. frame and frame_in_window run a one-off function instead. Results
 * are read back between frames through draw_data, find_window and draw_list.
 */
#include "support/gui_harness.hpp"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "mosaro/imgui_ctx.hpp"

namespace mosaro::testing {

namespace {

// NoBringToFrontOnFocus matters most: the host fills the whole viewport, so coming to the front on
// a click would cover the other windows a test opens.
constexpr ImGuiWindowFlags HOST_FLAGS =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// One modifier flag with the two GLFW keys that can hold it down, which are also indices into
// ImGuiIO::KeysDown.
struct ModifierKey {
    ImGuiKeyModFlags flag;
    int left;
    int right;
};
constexpr ModifierKey MODIFIER_KEYS[] = {
    {ImGuiKeyModFlags_Ctrl, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL},
    {ImGuiKeyModFlags_Shift, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT},
    {ImGuiKeyModFlags_Alt, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT},
    {ImGuiKeyModFlags_Super, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER},
};

// Runs before the code is used as an index into the fixed KeysDown array. GLFW_KEY_UNKNOWN is -1,
// so it throws here too.
int checked_key(int key) {
    if (key < 0 || key >= IM_ARRAYSIZE(ImGuiIO::KeysDown))
        throw std::out_of_range("GuiHarness: key code out of range");
    return key;
}

int checked_button(ImGuiMouseButton button) {
    if (button < 0 || button >= IM_ARRAYSIZE(ImGuiIO::MouseDown))
        throw std::out_of_range("GuiHarness: mouse button out of range");
    return button;
}

// Works from the key array rather than io.KeyCtrl and its fellows, since _update_modifiers derives
// those from this result.
ImGuiKeyModFlags held_modifiers(const ImGuiIO& io) {
    ImGuiKeyModFlags mods = 0;
    for (const auto& m : MODIFIER_KEYS)
        if (io.KeysDown[m.left] || io.KeysDown[m.right]) mods |= m.flag;
    return mods;
}

// The result holds a reference to fn, not a copy, so fn must outlive it; the callers here run it
// at once within _frame. If fn throws, End is not reached and the open window is left to the catch
// block in _frame.
GuiHarness::UiFn in_host_window(const GuiHarness::UiFn& fn) {
    return [&fn] {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin(GuiHarness::HOST_WINDOW, nullptr, HOST_FLAGS);
        if (fn) fn();
        ImGui::End();
    };
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const StackDepths& d) {
    return os << "StackDepths(windows=" << d.windows << ", ids=" << d.ids << ", colors=" << d.colors
              << ", style_vars=" << d.style_vars << ", fonts=" << d.fonts << ", groups=" << d.groups
              << ", item_flags=" << d.item_flags << ", focus_scopes=" << d.focus_scopes
              << ", popups=" << d.popups << ", disabled=" << d.disabled << ", tab_bars=" << d.tab_bars
              << ", tables=" << d.tables << ", tree=" << d.tree << ", item_widths=" << d.item_widths
              << ", text_wraps=" << d.text_wraps << ")";
}

// Without a context the defaults are returned. The ID, tree, item width and text wrap depths
// belong to a window, so they keep their defaults when no window is current.
StackDepths stack_depths() {
    StackDepths d;
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return d;
    d.windows = g->CurrentWindowStack.Size;
    d.colors = g->ColorStack.Size;
    d.style_vars = g->StyleVarStack.Size;
    d.fonts = g->FontStack.Size;
    d.groups = g->GroupStack.Size;
    d.item_flags = g->ItemFlagsStack.Size;
    d.focus_scopes = g->FocusScopeStack.Size;
    d.popups = g->BeginPopupStack.Size;
    d.disabled = g->DisabledStackSize;
    d.tab_bars = g->CurrentTabBarStack.Size;
    d.tables = g->TablesTempDataStacked;
    if (const ImGuiWindow* w = g->CurrentWindow) {
        d.ids = w->IDStack.Size;
        d.tree = w->DC.TreeDepth;
        d.item_widths = w->DC.ItemWidthStack.Size;
        d.text_wraps = w->DC.TextWrapPosStack.Size;
    }
    return d;
}

GuiHarness::GuiHarness(const GuiHarnessOptions& options)
    : _previous(ImGui::GetCurrentContext()), _delta_time(options.delta_time) {
    _ctx = ImGui::CreateContext();
    // CreateContext makes the new context current only when there was none before, so it is
    // selected explicitly.
    ImGui::SetCurrentContext(_ctx);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, window positions and sizes cannot leak from one test run into another.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = options.display_size;
    io.DeltaTime = _delta_time;
    io.BackendPlatformName = "mosaro_test_harness";
    // Like the OpenGL 3 back end: draw lists may outgrow 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

    // The GLFW back end's key map: Dear ImGui's keys indexed by GLFW key codes.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;

    // The callbacks find their harness through ClipboardUserData, so the object must stay at one
    // address as long as the context lives.
    io.SetClipboardTextFn = &GuiHarness::_set_clipboard;
    io.GetClipboardTextFn = &GuiHarness::_get_clipboard;
    io.ClipboardUserData = this;

    // Frames need a built atlas; without a renderer the texture is never uploaded.
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// Destroying the current context leaves none current, so the previous one is put back afterwards.
// It must still exist then: nested harnesses have to be destroyed in reverse order of creation.
GuiHarness::~GuiHarness() {
    ImGui::DestroyContext(_ctx);
    ImGui::SetCurrentContext(_previous);
}

void GuiHarness::_make_current() const {
    ImGui::SetCurrentContext(_ctx);
}

ImGuiIO& GuiHarness::io() {
    _make_current();
    return ImGui::GetIO();
}

void GuiHarness::set_display_size(ImVec2 size) {
    io().DisplaySize = size;
}

void GuiHarness::_require_outside_frame(const char* what) const {
    // Input changed mid-frame would contradict what NewFrame derived from it
    // (EndFrame asserts on modifiers), and a nested frame is an assertion too.
    if (_ctx->WithinFrameScope)
        throw std::logic_error(std::string("GuiHarness::") + what + " called inside a frame");
}

// --- frames ---------------------------------------------------------------------

void GuiHarness::frame(const UiFn& fn) {
    _frame(fn, _delta_time);
}

// DeltaTime is set before NewFrame because NewFrame advances the context's clock by it. An
// exception from fn reaches the caller, but the frame is closed first, so the harness can run
// further frames.
void GuiHarness::_frame(const UiFn& fn, float delta_time) {
    _make_current();
    _require_outside_frame("frame");
    ImGui::GetIO().DeltaTime = delta_time;
    ImGui::NewFrame();
    try {
        if (fn) fn();
    } catch (...) {
        // Has to come before EndFrame, which expects the windows opened by fn to be closed again.
        mosaro::ix::recover_frame_stacks();
        ImGui::EndFrame();
        throw;
    }
    ImGui::Render();
}

void GuiHarness::frame_in_window(const UiFn& fn) {
    _frame(in_host_window(fn), _delta_time);
}

void GuiHarness::set_ui(UiFn fn) {
    _ui = std::move(fn);
    _ui_in_window = false;
}

void GuiHarness::set_ui_in_window(UiFn fn) {
    _ui = std::move(fn);
    _ui_in_window = true;
}

void GuiHarness::_run_ui(float delta_time) {
    _frame(_ui_in_window ? in_host_window(_ui) : _ui, delta_time);
}

void GuiHarness::step(int n) {
    for (int i = 0; i < n; ++i) _run_ui(_delta_time);
}

// --- results ---------------------------------------------------------------------

const ImDrawData* GuiHarness::draw_data() const {
    _make_current();
    const ImDrawData* data = ImGui::GetDrawData();
    // Null before the first Render, and also after a frame whose function threw, since that frame
    // ends without Render.
    return data && data->Valid ? data : nullptr;
}

// Dear ImGui keeps windows it has once created, so a non-null result does not prove that the
// window was submitted in the last frame.
ImGuiWindow* GuiHarness::find_window(const char* name) const {
    _make_current();
    return ImGui::FindWindowByName(name);
}

const ImDrawList* GuiHarness::draw_list(const char* name) const {
    const ImGuiWindow* w = find_window(name);
    return w ? w->DrawList : nullptr;
}

// --- low-level input ---------------------------------------------------------------

void GuiHarness::move_mouse(ImVec2 pos) {
    io().MousePos = pos;
}

void GuiHarness::mouse_down(ImGuiMouseButton button) {
    io().MouseDown[checked_button(button)] = true;
}

void GuiHarness::mouse_up(ImGuiMouseButton button) {
    io().MouseDown[checked_button(button)] = false;
}

// Adds to what is pending, so several calls before a frame sum up; Dear ImGui clears the wheel at
// the end of the frame.
void GuiHarness::add_wheel(float dy, float dx) {
    ImGuiIO& io = this->io();
    io.MouseWheel += dy;
    io.MouseWheelH += dx;
}

// Uses the current context as it is: callers must have gone through io() first, which selects this
// harness's own.
void GuiHarness::_update_modifiers() {
    // As the GLFW back end does: a modifier is on while either of its keys is held.
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiKeyModFlags mods = held_modifiers(io);
    io.KeyCtrl = (mods & ImGuiKeyModFlags_Ctrl) != 0;
    io.KeyShift = (mods & ImGuiKeyModFlags_Shift) != 0;
    io.KeyAlt = (mods & ImGuiKeyModFlags_Alt) != 0;
    io.KeySuper = (mods & ImGuiKeyModFlags_Super) != 0;
}

void GuiHarness::key_down(int glfw_key) {
    _require_outside_frame("key_down");
    io().KeysDown[checked_key(glfw_key)] = true;
    _update_modifiers();
}

void GuiHarness::key_up(int glfw_key) {
    _require_outside_frame("key_up");
    io().KeysDown[checked_key(glfw_key)] = false;
    _update_modifiers();
}

// Replaces the whole modifier state. With right Shift held, setting Ctrl alone releases Shift and
// leaves just left Ctrl down.
void GuiHarness::set_modifiers(ImGuiKeyModFlags mods) {
    _require_outside_frame("set_modifiers");
    ImGuiIO& io = this->io();
    for (const auto& m : MODIFIER_KEYS) {
        io.KeysDown[m.left] = (mods & m.flag) != 0;
        io.KeysDown[m.right] = false;
    }
    _update_modifiers();
}

void GuiHarness::add_text(std::string_view utf8) {
    // AddInputCharactersUTF8 wants a terminated string.
    io().AddInputCharactersUTF8(std::string(utf8).c_str());
}

// --- gestures ------------------------------------------------------------------------

void GuiHarness::hover(ImVec2 pos) {
    move_mouse(pos);
    step();
}

void GuiHarness::click(ImVec2 pos, ImGuiMouseButton button) {
    move_mouse(pos);
    const ImGuiIO& io = this->io();
    // A press this soon after the previous one would make a double-click.
    const bool too_soon = _ctx->Time - io.MouseClickedTime[checked_button(button)] < io.MouseDoubleClickTime;
    // The hover frame is stretched to outlast the double-click time. With a limit of 0.30 s and
    // the last press 0.05 s ago, it lasts 0.30 s, so the new press comes over 0.35 s after the old
    // one.
    _run_ui(too_soon ? io.MouseDoubleClickTime : _delta_time);
    mouse_down(button);
    step();
    mouse_up(button);
    step();
}

// The second press comes two frames after the first, 0.033 s at 1/60 s a frame. Two frames must
// take less than MouseDoubleClickTime, or these count as single clicks.
void GuiHarness::double_click(ImVec2 pos, ImGuiMouseButton button) {
    hover(pos);
    for (int i = 0; i < 2; ++i) {
        mouse_down(button);
        step();
        mouse_up(button);
        step();
    }
}

// Takes steps + 3 frames: hover, press, the moves, release. From (0, 0) to (100, 40) in 4 steps
// the pointer visits (25, 10), (50, 20), (75, 30) and (100, 40), and it is released there. Fewer
// than 1 step counts as 1, so the pointer still gets to the end.
void GuiHarness::drag(ImVec2 from, ImVec2 to, int steps, ImGuiMouseButton button) {
    steps = std::max(steps, 1);
    hover(from);
    mouse_down(button);
    step();
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        step();
    }
    mouse_up(button);
    step();
}

void GuiHarness::wheel(ImVec2 pos, float dy, float dx) {
    move_mouse(pos);
    add_wheel(dy, dx);
    step();
}

// The frame between down and up is needed: Dear ImGui samples key states once a frame and would
// miss a press undone before the next one.
void GuiHarness::tap_key(int glfw_key) {
    key_down(glfw_key);
    step();
    key_up(glfw_key);
    step();
}

// Modifiers held beforehand stay held afterwards, which is why they are recorded first. With right
// Shift down, a chord of Ctrl+Shift presses and releases only left Ctrl. A held modifier that is
// not in mods still counts during the chord.
void GuiHarness::chord(ImGuiKeyModFlags mods, int glfw_key) {
    const ImGuiKeyModFlags held = held_modifiers(io());
    for (const auto& m : MODIFIER_KEYS)
        if ((mods & m.flag) && !(held & m.flag)) key_down(m.left);
    key_down(glfw_key);
    step();
    key_up(glfw_key);
    for (const auto& m : MODIFIER_KEYS)
        if ((mods & m.flag) && !(held & m.flag)) key_up(m.left);
    step();
}

// Queues characters only, with no key going down, so a text field must already be active to
// receive them.
void GuiHarness::type_text(std::string_view utf8) {
    add_text(utf8);
    step();
}

// --- clipboard -----------------------------------------------------------------------

const char* GuiHarness::_get_clipboard(void* user_data) {
    return static_cast<GuiHarness*>(user_data)->_clipboard.c_str();
}

void GuiHarness::_set_clipboard(void* user_data, const char* text) {
    static_cast<GuiHarness*>(user_data)->_clipboard = text ? text : "";
}

}  // namespace mosaro::testing
