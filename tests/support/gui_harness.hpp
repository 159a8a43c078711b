#pragma once
// Headless Dear ImGui for tests: a real context without a renderer, a frame
// runner and input injected through ImGuiIO the way the GLFW back end feeds it.
//
// Frame semantics. Dear ImGui reads ImGuiIO once, in NewFrame. So input set
// before a frame is seen by that frame, and only from that frame on:
//   - state input (mouse position, buttons held, keys held, modifiers) stays
//     until it is changed;
//   - event input (wheel, typed characters) is consumed by the next frame.
// The low-level helpers (move_mouse, mouse_down, key_down, ...) only change
// ImGuiIO and run no frame. The gesture helpers (click, drag, chord, ...) run
// the frames a real user's gesture spans, each frame running the UI set with
// set_ui()/set_ui_in_window(); every gesture documents its frames.
//
// Keys are GLFW key codes (GLFW_KEY_*), as in the application, and
// io.KeyMap[ImGuiKey_*] maps Dear ImGui's own keys to them exactly as the
// GLFW back end does, so Tab, arrows, Enter and Ctrl+A/C/V/X/Y/Z work in
// Dear ImGui's widgets. Modifiers are derived from the left/right modifier
// keys held, as the back end derives them.
//
// The clipboard is a string held by the harness.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include <imgui.h>

struct ImGuiWindow;

namespace mosaro::testing {

// Depth of every Dear ImGui stack that a scope pushes onto, read from the
// current context. Compare two snapshots to prove that scopes are balanced,
// e.g. before and after a block that threw. Per-window stacks (ids, tree,
// item widths, text wrap) are those of the current window; zero outside one.
struct StackDepths {
    int windows = 0;       // Begin/BeginChild/BeginPopup... (the implicit fallback window counts)
    int ids = 0;           // PushID (and TreeNode), current window
    int colors = 0;        // PushStyleColor
    int style_vars = 0;    // PushStyleVar
    int fonts = 0;         // PushFont
    int groups = 0;        // BeginGroup
    int item_flags = 0;    // PushItemFlag, PushAllowKeyboardFocus, PushButtonRepeat
    int focus_scopes = 0;  // PushFocusScope
    int popups = 0;        // BeginPopup* currently being submitted
    int disabled = 0;      // BeginDisabled
    int tab_bars = 0;      // BeginTabBar
    int tables = 0;        // BeginTable
    int tree = 0;          // TreeNode/TreePush, current window
    int item_widths = 0;   // PushItemWidth, current window
    int text_wraps = 0;    // PushTextWrapPos, current window

    bool operator==(const StackDepths&) const = default;
};
std::ostream& operator<<(std::ostream& os, const StackDepths& d);

// Snapshot of the current context's stacks (none current: all zero).
StackDepths stack_depths();

struct GuiHarnessOptions {
    ImVec2 display_size{1280.0f, 720.0f};
    float delta_time = 1.0f / 60.0f;  // seconds each frame advances Dear ImGui's clock
};

class GuiHarness {
public:
    using UiFn = std::function<void()>;

    // Name of the window frame_in_window()/set_ui_in_window() run the UI in:
    // fixed at (0, 0), covering the display, without decorations.
    static constexpr const char* HOST_WINDOW = "##mosaro_test_host";

    explicit GuiHarness(const GuiHarnessOptions& options = {});
    ~GuiHarness();  // destroys the context, makes the previously current one current again
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    ImGuiContext* context() const { return _ctx; }
    ImGuiIO& io();
    void set_display_size(ImVec2 size);

    // --- frames -------------------------------------------------------------
    // One full frame (NewFrame, fn, Render) with this harness's context made
    // current. If fn throws, every Dear ImGui stack is unwound, the frame is
    // ended and the exception rethrown: the context stays usable.
    void frame(const UiFn& fn);
    // The same, with fn inside HOST_WINDOW.
    void frame_in_window(const UiFn& fn);

    // The UI the gesture helpers and step() run, bare or inside HOST_WINDOW.
    // Initially empty (bare frames).
    void set_ui(UiFn fn);
    void set_ui_in_window(UiFn fn);
    // n frames of that UI.
    void step(int n = 1);

    // --- results of the last frame -------------------------------------------
    // Draw data of the last frame (null before the first frame or after one that threw).
    const ImDrawData* draw_data() const;
    // A window by name as Dear ImGui keeps it (null if it never existed); its
    // DrawList holds what the last frame drew into it.
    ImGuiWindow* find_window(const char* name) const;
    const ImDrawList* draw_list(const char* name) const;
    const ImDrawList* host_draw_list() const { return draw_list(HOST_WINDOW); }

    // --- low-level input: changes ImGuiIO only, runs no frame -------------------
    void move_mouse(ImVec2 pos);
    void mouse_down(ImGuiMouseButton button = ImGuiMouseButton_Left);
    void mouse_up(ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Wheel for the next frame: +dy scrolls up, +dx scrolls left (GLFW's sense).
    void add_wheel(float dy, float dx = 0.0f);
    // Holds or releases a GLFW key; modifier keys update io.KeyCtrl/KeyShift/KeyAlt/KeySuper.
    void key_down(int glfw_key);
    void key_up(int glfw_key);
    // Holds exactly the given ImGuiKeyModFlags_* (as the left modifier keys).
    void set_modifiers(ImGuiKeyModFlags mods);
    // Queues UTF-8 text as typed characters for the next frame.
    void add_text(std::string_view utf8);

    // --- gestures: set input and run frames of the UI -----------------------
    // Move: 1 frame with the mouse at pos.
    void hover(ImVec2 pos);
    // Click: 3 frames: hover at pos, press, release. A widget sees the press in
    // the 2nd frame and the click (e.g. Button returning true) in the 3rd. A click
    // never merges with an earlier one into a double-click: if the last press was
    // recent, the hover frame lasts the double-click time.
    void click(ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Double-click: 5 frames: hover, press, release, press (seen as the double-click), release.
    void double_click(ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Drag: hover at from, press, `steps` frames moving in equal steps to `to`
    // (the last one at `to`), release at `to`: steps + 3 frames.
    void drag(ImVec2 from, ImVec2 to, int steps = 4, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Wheel: 1 frame with the mouse at pos and the wheel turned.
    void wheel(ImVec2 pos, float dy, float dx = 0.0f);
    // Tap: 2 frames: key held, key released.
    void tap_key(int glfw_key);
    // Chord (e.g. ImGuiKeyModFlags_Ctrl + GLFW_KEY_W): 2 frames: modifiers and
    // key held (the frame that sees the chord), then all released. Modifiers
    // held before the chord are restored afterwards.
    void chord(ImGuiKeyModFlags mods, int glfw_key);
    // Type: 1 frame receiving the text as characters (into the active text field).
    void type_text(std::string_view utf8);

    // --- clipboard stub ---------------------------------------------------------
    const std::string& clipboard() const { return _clipboard; }
    void set_clipboard(std::string text) { _clipboard = std::move(text); }

private:
    void _make_current() const;
    void _require_outside_frame(const char* what) const;
    void _update_modifiers();
    void _frame(const UiFn& fn, float delta_time);
    void _run_ui(float delta_time);
    static const char* _get_clipboard(void* user_data);
    static void _set_clipboard(void* user_data, const char* text);

    ImGuiContext* _ctx = nullptr;
    ImGuiContext* _previous = nullptr;
    UiFn _ui;
    bool _ui_in_window = false;
    float _delta_time = 1.0f / 60.0f;
    std::string _clipboard;
};

}  // namespace mosaro::testing
