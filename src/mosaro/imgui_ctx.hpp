#pragma once
// Scopes that pair Dear ImGui's opening and closing calls. Each scope is a
// guard object: its constructor checks the arguments (throwing before any GUI
// call), then makes the opening call; its destructor makes the closing call on
// every way out, an exception included. Begin/End scopes that Dear ImGui only
// closes when they opened (menu bar, menu, table) tell through
// `explicit operator bool` and close only then; Window and Child always close.
//
//   namespace ix = mosaro::imgui_ctx;   // or mosaro::ix
//   if (ix::Window w("##root"); w) { ... }
//   { ix::Child c("##content", {0, 0}, {.bg_color = colour}); ... }
//   { ix::Styles s({{ImGuiCol_Text, fg}}, {{ImGuiStyleVar_ItemSpacing, ImVec2(4, 4)}}); ... }
//
// Unwinding. When a guard closes because an exception passes, the body may
// have left raw Dear ImGui pairs open inside it (a TreeNode, a BeginGroup, a
// PushID of code that knows nothing of guards). Closing over them would trip
// Dear ImGui's stack checks and abort the process, so a guard closing during
// unwinding first closes whatever was opened after it, within its own scope,
// then makes its own closing call. A guard closing normally makes its closing
// call only.
//
// Guards are neither copied nor moved: one guard, one scope, on the stack.
// The attributes make compilers warn about a guard made and dropped at once
// (`ix::Id("x");`), which would close its scope before the body.
// Like every Dear ImGui call they belong to the interface thread, inside a frame.

#include <array>
#include <cfloat>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

namespace mosaro {
namespace imgui_ctx {

// Child-window flags. Dear ImGui 1.86 has no child flags of its own; these two
// keep the newer API's bit values and map onto BeginChild's `border` argument
// and ImGuiWindowFlags_AlwaysUseWindowPadding. Other bits are refused.
struct ChildFlags {
    enum : int {
        None = 0,
        Border = 1 << 0,
        AlwaysUseWindowPadding = 1 << 1,
    };
};

// A non-copyable, non-movable base for the guards. It remembers, right after
// the guard opened, how deep Dear ImGui's stacks were, so that a close during
// unwinding can first undo what the body left open (see above).
class ScopeGuard {
public:
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

protected:
    ScopeGuard() = default;
    ~ScopeGuard() = default;

    // Call right after the opening call succeeded.
    void _mark() noexcept;
    // Call first in the destructor of a guard that opened: when an exception
    // is passing, closes what was opened after _mark() within this scope.
    void _unwind() noexcept;
    // Whether the guard is closing because an exception passes.
    bool _unwinding() const noexcept { return std::uncaught_exceptions() > _uncaught; }

private:
    struct Mark {
        void* window = nullptr;  // ImGuiWindow* current after opening
        void* table = nullptr;   // ImGuiTable*
        void* tab_bar = nullptr; // ImGuiTabBar*
        int windows = 0, ids = 0, tree = 0, groups = 0, disabled = 0, item_flags = 0, focus_scopes = 0;
        int colors = 0, style_vars = 0, fonts = 0, item_widths = 0, text_wraps = 0;
    };
    Mark _at_open;
    int _uncaught = std::uncaught_exceptions();
    bool _marked = false;
};

// PushID / PopID. A null text is a TypeError; an integer beyond int's range an
// OverflowError (Dear ImGui hashes ints). A text given as a string_view (one
// from data) is taken whole, byte by byte: unlike Dear ImGui's own PushID, a
// "###" in it restarts nothing and the empty text is a scope of its own, so
// every text is its own scope.
class [[nodiscard]] Id : ScopeGuard {
public:
    [[nodiscard]] explicit Id(const char* id);
    [[nodiscard]] explicit Id(std::string_view id);
    [[nodiscard]] explicit Id(int id);
    [[nodiscard]] explicit Id(std::int64_t id);
    [[nodiscard]] explicit Id(const void* id);
    ~Id();
};

// PushStyleColor / PopStyleColor(1). An identifier outside ImGuiCol_ is a ValueError.
class [[nodiscard]] StyleColor : ScopeGuard {
public:
    [[nodiscard]] StyleColor(ImGuiCol idx, const ImVec4& color);
    [[nodiscard]] StyleColor(ImGuiCol idx, ImU32 color);
    ~StyleColor();
};

// PushStyleVar / PopStyleVar(1). An identifier outside ImGuiStyleVar_ is a
// ValueError; a float for an ImVec2 variable (or the reverse) a TypeError.
class [[nodiscard]] StyleVar : ScopeGuard {
public:
    [[nodiscard]] StyleVar(ImGuiStyleVar idx, float value);
    [[nodiscard]] StyleVar(ImGuiStyleVar idx, ImVec2 value);
    ~StyleVar();
};

struct ColorEntry {
    ImGuiCol idx;
    ImVec4 color;
};

struct VarEntry {
    VarEntry(ImGuiStyleVar idx, float value) : idx(idx), value(value, 0.0f), is_vec2(false) {}
    VarEntry(ImGuiStyleVar idx, ImVec2 value) : idx(idx), value(value), is_vec2(true) {}

    ImGuiStyleVar idx;
    ImVec2 value;  // a float variable uses value.x
    bool is_vec2;
};

// Several colours and style variables for one scope. Every entry is checked
// before the first push; then all colours are pushed, then all variables,
// whatever order the caller names them in. Leaving pops the variables, then the
// colours, one call per stack; an empty group makes no call.
class [[nodiscard]] Styles : ScopeGuard {
public:
    [[nodiscard]] Styles(std::span<const ColorEntry> colors, std::span<const VarEntry> vars);
    [[nodiscard]] Styles(std::initializer_list<ColorEntry> colors, std::initializer_list<VarEntry> vars = {});
    ~Styles();

private:
    int _n_colors = 0;
    int _n_vars = 0;
};

// BeginMenuBar / EndMenuBar, the latter only when opened.
class [[nodiscard]] MenuBar : ScopeGuard {
public:
    [[nodiscard]] MenuBar();
    ~MenuBar();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// BeginMenu / EndMenu, the latter only when opened.
class [[nodiscard]] Menu : ScopeGuard {
public:
    [[nodiscard]] explicit Menu(const char* label, bool enabled = true);
    ~Menu();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// One column of a table, set up as the table begins (TableSetupColumn).
struct TableColumn {
    const char* label = nullptr;
    ImGuiTableColumnFlags flags = 0;
    float width = 0.0f;  // a fixed column's width, a stretching one's weight; 0 for Dear ImGui's own
};

// What a table does beyond Dear ImGui's own.
struct TableOptions {
    // The columns, set up as the table begins, one entry per column or none
    // (the caller then sets them up itself).
    std::span<const TableColumn> columns;
    // The fixed columns given a width have it in every frame, not only in
    // their first, as Dear ImGui has it for a resizable table: the caller
    // holds the widths, and takes what the user asks of them with a
    // TableResize made before the table begins. Needs the columns.
    bool hold_column_widths = false;
};

// BeginTable(name, columns, flags, outer_size, inner_width) / EndTable, the
// latter only when opened. Dear ImGui takes 1 to 64 columns; other counts are
// a ValueError, and so are options with columns other than column_count, or
// holding the widths of columns not given.
class [[nodiscard]] Table : ScopeGuard {
public:
    [[nodiscard]] Table(const char* name, int column_count, ImGuiTableFlags flags = 0,
                        ImVec2 outer_size = ImVec2(0.0f, 0.0f), float inner_width = 0.0f,
                        const TableOptions& options = {});
    ~Table();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// Limits to what the user's resizing does to a table's columns.
struct TableResizeLimits {
    // Each column's smallest width, one entry per column: no border dragged
    // and no column fitted leaves a column narrower.
    std::span<const float> min_widths;
    // How much wider the table may grow when one column widens alone.
    float room = FLT_MAX;
};

// What the user asked of a resizable table's column widths in its last
// frame, for a caller that holds the widths (TableOptions::hold_column_widths).
// Made before the table begins, under the ID scope it is begun in, it takes
// the request from Dear ImGui, which would otherwise apply it as the table
// begins: a border dragged, one column fitted to its content (a double click
// on its right border, or the header's context menu) or all of them (the
// context menu). Holds nothing where the table was not drawn last frame or
// had another number of columns.
class [[nodiscard]] TableResize {
public:
    [[nodiscard]] TableResize(const char* name, int column_count);
    TableResize(const TableResize&) = delete;
    TableResize& operator=(const TableResize&) = delete;

    // The width a fixed column's content takes, while every column is being
    // fitted to its content; none otherwise.
    std::optional<float> fitted(int column) const;

    // Applies a dragged border or a column fitted alone, within the limits,
    // to the widths the columns have in this frame (`shown`) and to those the
    // user left them at (`kept`), for the columns it changes. A border
    // between two columns moves room from one to the other; a fitted column,
    // the last, and one left of a stretching column change alone. A
    // stretching column counts as wide as it was last given, or as its
    // entry in `shown` where the table scrolls sideways. Each span holds an
    // entry per column (more are left alone); fewer are a ValueError.
    void apply(std::span<float> shown, std::span<float> kept, const TableResizeLimits& limits) const;

private:
    int _columns = 0;
    int _column = -1;  // the column dragged or fitted alone, or -1
    float _asked = 0.0f;
    bool _alone = false;
    bool _scrolls_sideways = false;
    float _given = 0.0f;  // the width _column was last given
    std::uint64_t _stretching = 0;
    std::uint64_t _fitting = 0;
    std::array<float, 64> _fitted{};
};

// Begin / End; End is called whatever Begin returned. p_open, when given, gets
// the window a close button and is set to false when it is clicked.
class [[nodiscard]] Window : ScopeGuard {
public:
    [[nodiscard]] explicit Window(const char* name, bool* p_open = nullptr, ImGuiWindowFlags flags = 0);
    ~Window();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

struct ChildOptions {
    int child_flags = ChildFlags::None;
    ImGuiWindowFlags window_flags = 0;
    // Background for the whole scope: pushed before BeginChild, popped after EndChild.
    std::optional<ImVec4> bg_color;
};

// BeginChild / EndChild, EndChild always. The body is meant to run even when
// BeginChild reports the child clipped, so the guard hands back nothing.
class [[nodiscard]] Child : ScopeGuard {
public:
    [[nodiscard]] Child(const char* name, ImVec2 size, const ChildOptions& options = {});
    // A child known by its id (ImGui::GetID of its name): Dear ImGui names its
    // window after the id alone, so the names of deeply nested children stay
    // short, and finding them each frame stays cheap.
    [[nodiscard]] Child(ImGuiID id, ImVec2 size, const ChildOptions& options = {});
    ~Child();

    // Throws what the constructor would for these arguments, without a GUI call.
    static void check_arguments(const char* name, const ChildOptions& options);

private:
    template <class Key>
    void _open(Key key, ImVec2 size, const ChildOptions& options);

    bool _pushed = false;
};

// An Id scope around a Child: PushID, the child, then PopID on every way out.
// All arguments are checked before PushID.
class [[nodiscard]] IdChild : ScopeGuard {
public:
    [[nodiscard]] IdChild(int id, const char* name, ImVec2 size, const ChildOptions& options = {});
    [[nodiscard]] IdChild(std::int64_t id, const char* name, ImVec2 size, const ChildOptions& options = {});
    [[nodiscard]] IdChild(const char* id, const char* name, ImVec2 size, const ChildOptions& options = {});
    [[nodiscard]] IdChild(std::string_view id, const char* name, ImVec2 size, const ChildOptions& options = {});

private:
    Id _id;  // declared first: opened first, closed last
    Child _child;
};


// TreeNode / TreePop. With ImGuiTreeNodeFlags_NoTreePushOnOpen nothing is
// pushed, so nothing is popped.
class [[nodiscard]] TreeNode : ScopeGuard {
public:
    [[nodiscard]] explicit TreeNode(const char* label, ImGuiTreeNodeFlags flags = 0);
    ~TreeNode();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
    bool _pushed = false;
};

// BeginGroup / EndGroup.
class [[nodiscard]] Group : ScopeGuard {
public:
    [[nodiscard]] Group();
    ~Group();
};

// What a tab bar that scrolls its tabs (ImGuiTabBarFlags_FittingPolicyScroll)
// does beyond Dear ImGui's own.
struct TabBarOptions {
    // The selected tab is scrolled into view in every frame, not only when
    // the selection changes: a bar that narrows under it (its window's
    // scroll bar coming with a taller content) never leaves it cut under
    // the arrows. The arrows select the tab they scroll to, so this never
    // undoes a scroll the user made.
    bool keep_selected_in_view = false;
    // The bar ends where its window's vertical scroll bar begins, whether
    // the window shows one or not: a scroll bar that comes and goes with
    // the selected tab's content then moves neither the bar's end nor its
    // arrows, and the arrows stay under the pointer that clicks them.
    bool room_for_scroll_bar = false;
};

// BeginTabBar / EndTabBar, the latter only when opened.
class [[nodiscard]] TabBar : ScopeGuard {
public:
    [[nodiscard]] explicit TabBar(const char* id, ImGuiTabBarFlags flags = 0, const TabBarOptions& options = {});
    ~TabBar();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// BeginTabItem / EndTabItem, the latter only when opened (the tab is selected).
class [[nodiscard]] TabItem : ScopeGuard {
public:
    [[nodiscard]] explicit TabItem(const char* label, bool* p_open = nullptr, ImGuiTabItemFlags flags = 0);
    ~TabItem();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// BeginCombo / EndCombo, the latter only when opened.
class [[nodiscard]] Combo : ScopeGuard {
public:
    [[nodiscard]] Combo(const char* label, const char* preview, ImGuiComboFlags flags = 0);
    ~Combo();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// The popups: BeginPopup, BeginPopupModal and the three BeginPopupContext*
// calls, each closed by EndPopup only when opened.
class [[nodiscard]] Popup : ScopeGuard {
public:
    [[nodiscard]] explicit Popup(const char* id, ImGuiWindowFlags flags = 0);
    ~Popup();
    explicit operator bool() const noexcept { return _opened; }

protected:
    struct Opened {
        bool value;
    };
    [[nodiscard]] explicit Popup(Opened opened);

private:
    bool _opened = false;
};

class [[nodiscard]] PopupModal : public Popup {
public:
    [[nodiscard]] explicit PopupModal(const char* name, bool* p_open = nullptr, ImGuiWindowFlags flags = 0);
};

// Opens on a click (right button by default) on the last item.
class [[nodiscard]] PopupContextItem : public Popup {
public:
    [[nodiscard]] explicit PopupContextItem(const char* id = nullptr, ImGuiPopupFlags flags = 1);
};

// Opens on a click (right button by default) in the current window.
class [[nodiscard]] PopupContextWindow : public Popup {
public:
    [[nodiscard]] explicit PopupContextWindow(const char* id = nullptr, ImGuiPopupFlags flags = 1);
};

// BeginDisabled / EndDisabled, both always (BeginDisabled(false) does nothing
// visible but keeps the pair).
class [[nodiscard]] Disabled : ScopeGuard {
public:
    [[nodiscard]] explicit Disabled(bool disabled = true);
    ~Disabled();
};

// BeginTooltip / EndTooltip. A tooltip stays within the display, whatever it
// holds: it is at most as large as the display less Dear ImGui's safe-area
// margins, placed wholly on it (beside the pointer where it fits), and text
// items in it wrap at the display's width. What lies beyond that is cut off,
// and the tooltip then ends, on the screen, with TOOLTIP_MORE_MARK over its
// last line. Content that may be long fits itself to tooltip_room() and ends
// with a mark of its own (draw_tooltip_mark), so that nothing is covered.
class [[nodiscard]] Tooltip : ScopeGuard {
public:
    [[nodiscard]] Tooltip();
    ~Tooltip();
};

// Whether a tooltip has been begun in this frame already: a Tooltip now
// adds to that one.
bool tooltip_begun();

// The mark that ends a tooltip holding more than it shows.
inline constexpr const char* TOOLTIP_MORE_MARK = "... more follows";

// The largest content a tooltip has: the display less the safe-area margins
// and the tooltip's padding.
ImVec2 tooltip_content_limit();
// The room left in the current tooltip from the cursor on: the width to the
// right of it and the height below it (the cursor's line included) that stay
// on the display. Never negative.
ImVec2 tooltip_room();
// Draws mark at the cursor as a tooltip's last line, in the disabled colour,
// wrapped at the width the tooltip has; tooltip_mark_height gives its height.
void draw_tooltip_mark(std::string_view mark);
float tooltip_mark_height(std::string_view mark);

// BeginListBox / EndListBox, the latter only when opened.
class [[nodiscard]] ListBox : ScopeGuard {
public:
    [[nodiscard]] explicit ListBox(const char* label, ImVec2 size = ImVec2(0, 0));
    ~ListBox();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
};

// PushItemWidth / PopItemWidth.
class [[nodiscard]] ItemWidth : ScopeGuard {
public:
    [[nodiscard]] explicit ItemWidth(float width);
    ~ItemWidth();
};

// PushTextWrapPos / PopTextWrapPos. 0 wraps at the end of the window's
// content region; a negative position turns wrapping off.
class [[nodiscard]] TextWrapPos : ScopeGuard {
public:
    [[nodiscard]] explicit TextWrapPos(float wrap_local_pos_x = 0.0f);
    ~TextWrapPos();
};

// Indent / Unindent by the same amount (0 means the style's IndentSpacing).
class [[nodiscard]] Indent : ScopeGuard {
public:
    [[nodiscard]] explicit Indent(float width = 0.0f);
    ~Indent();

private:
    float _width;
};

// Closes whatever a frame abandoned by an exception left open (windows, child
// windows, tables, tab bars, ids, style colours and variables, fonts, groups,
// disabled and item-flag scopes), so that EndFrame() or Render() can follow and
// the next frame starts clean. Dear ImGui's own recovery leaves pushed fonts in
// place, and End() aborts when a window still has one, so fonts are popped here
// window by window. Does nothing without a current context or outside a frame.
void recover_frame_stacks() noexcept;

}  // namespace imgui_ctx

namespace ix = imgui_ctx;

}  // namespace mosaro
