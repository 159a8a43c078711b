#include "mosaro/imgui_ctx.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"

namespace mosaro::imgui_ctx {

namespace {

// Dear ImGui indexes its style arrays with these identifiers unchecked, and
// asserts (aborting the process) on a variable pushed with the wrong kind of
// value, so both are checked before the push.
void check_color_idx(ImGuiCol idx) {
    if (idx < 0 || idx >= ImGuiCol_COUNT)
        throw ValueError("unknown style colour identifier " + std::to_string(idx));
}

bool style_var_is_vec2(ImGuiStyleVar idx) {
    switch (idx) {
        case ImGuiStyleVar_WindowPadding:
        case ImGuiStyleVar_WindowMinSize:
        case ImGuiStyleVar_WindowTitleAlign:
        case ImGuiStyleVar_FramePadding:
        case ImGuiStyleVar_ItemSpacing:
        case ImGuiStyleVar_ItemInnerSpacing:
        case ImGuiStyleVar_CellPadding:
        case ImGuiStyleVar_ButtonTextAlign:
        case ImGuiStyleVar_SelectableTextAlign: return true;
        default: return false;
    }
}

void check_var(ImGuiStyleVar idx, bool is_vec2) {
    if (idx < 0 || idx >= ImGuiStyleVar_COUNT)
        throw ValueError("unknown style variable identifier " + std::to_string(idx));
    if (style_var_is_vec2(idx) != is_vec2)
        throw TypeError("style variable " + std::to_string(idx) + " takes " +
                        (is_vec2 ? "a float, not an ImVec2" : "an ImVec2, not a float"));
}

void push_var(const VarEntry& v) {
    if (v.is_vec2) ImGui::PushStyleVar(v.idx, v.value);
    else ImGui::PushStyleVar(v.idx, v.value.x);
}

const char* checked_text(const char* text, const char* what) {
    if (!text) throw TypeError(std::string(what) + " must be text, not null");
    return text;
}

int checked_int_id(std::int64_t id) {
    if (id < INT_MIN || id > INT_MAX) throw OverflowError("ID value " + std::to_string(id) + " does not fit in an int");
    return static_cast<int>(id);
}

constexpr int KNOWN_CHILD_FLAGS = ChildFlags::Border | ChildFlags::AlwaysUseWindowPadding;

// Ends the current window the way it was begun: a child window with EndChild,
// a popup (menus and combos among them) with EndPopup, anything else with End.
void end_current_window() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->Flags & ImGuiWindowFlags_ChildWindow) ImGui::EndChild();
    else if (window->Flags & ImGuiWindowFlags_Popup) ImGui::EndPopup();
    else ImGui::End();
}

void pop_fonts_to(ImGuiContext& g, int depth) {
    while (g.FontStack.Size > depth) ImGui::PopFont();
}

}  // namespace

// ------------------------------------------------------------------ unwinding

void ScopeGuard::_mark() noexcept {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    _at_open = Mark{
        .window = w,
        .table = g.CurrentTable,
        .tab_bar = g.CurrentTabBar,
        .windows = g.CurrentWindowStack.Size,
        .ids = w ? w->IDStack.Size : 0,
        .tree = w ? w->DC.TreeDepth : 0,
        .groups = g.GroupStack.Size,
        .disabled = g.DisabledStackSize,
        .item_flags = g.ItemFlagsStack.Size,
        .focus_scopes = g.FocusScopeStack.Size,
        .colors = g.ColorStack.Size,
        .style_vars = g.StyleVarStack.Size,
        .fonts = g.FontStack.Size,
        .item_widths = w ? w->DC.ItemWidthStack.Size : 0,
        .text_wraps = w ? w->DC.TextWrapPosStack.Size : 0,
    };
    _marked = true;
}

namespace {

// How deep the stacks of the current window may stay.
struct Floor {
    ImGuiTabBar* tab_bar;
    int tree, groups, ids, disabled, item_flags, focus_scopes, colors, style_vars, fonts, item_widths, text_wraps;
};

// Closes, in the current window, what lies above `floor`. With a table to
// end (`table_id` non-zero) it stops at the table's own id, so that EndTable
// finds it on top; the rest waits until the table is ended.
void restore_window(ImGuiContext& g, const Floor& floor, ImGuiID table_id) {
    ImGuiWindow* w = g.CurrentWindow;
    auto above_table = [&] { return table_id == 0 || w->IDStack.back() != table_id; };
    while (g.CurrentTabBar && g.CurrentTabBar != floor.tab_bar) ImGui::EndTabBar();
    while (w->DC.TreeDepth > floor.tree && above_table()) ImGui::TreePop();
    while (g.GroupStack.Size > floor.groups && g.GroupStack.back().WindowID == w->ID) ImGui::EndGroup();
    while (w->IDStack.Size > floor.ids && w->IDStack.Size > 1 && above_table()) ImGui::PopID();
    if (table_id != 0) return;
    while (g.DisabledStackSize > floor.disabled) ImGui::EndDisabled();
    while (g.ItemFlagsStack.Size > floor.item_flags) ImGui::PopItemFlag();
    while (g.FocusScopeStack.Size > floor.focus_scopes) ImGui::PopFocusScope();
    if (g.ColorStack.Size > floor.colors) ImGui::PopStyleColor(g.ColorStack.Size - floor.colors);
    if (g.StyleVarStack.Size > floor.style_vars) ImGui::PopStyleVar(g.StyleVarStack.Size - floor.style_vars);
    pop_fonts_to(g, floor.fonts);
    while (w->DC.ItemWidthStack.Size > floor.item_widths) ImGui::PopItemWidth();
    while (w->DC.TextWrapPosStack.Size > floor.text_wraps) ImGui::PopTextWrapPos();
}

// A table the body began and left open in the current window (its outer
// window, or the scrolling child it made).
ImGuiTable* open_table_here(ImGuiContext& g, const void* table_at_mark) {
    ImGuiTable* t = g.CurrentTable;
    if (!t || t == table_at_mark) return nullptr;
    return (t->InnerWindow == g.CurrentWindow || t->OuterWindow == g.CurrentWindow) ? t : nullptr;
}

void end_table(ImGuiContext& g, ImGuiTable* t, const Floor& floor) {
    restore_window(g, floor, t->ID + static_cast<ImGuiID>(t->InstanceCurrent));
    ImGui::EndTable();
}

}  // namespace

void ScopeGuard::_unwind() noexcept {
    if (!_marked || std::uncaught_exceptions() <= _uncaught) return;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope) return;
    ImGuiContext& g = *ctx;
    const Mark& m = _at_open;
    auto* tab_bar_at_mark = static_cast<ImGuiTabBar*>(m.tab_bar);

    // Innermost first: windows the body began (tables among them), then
    // tables in this guard's window, then the rest of this window's stacks.
    for (int step = 0; step < 100000; ++step) {
        if (g.CurrentWindowStack.Size > m.windows && g.CurrentWindowStack.Size > 1) {
            const ImGuiStackSizes& begun = g.CurrentWindowStack.back().StackSizesOnBegin;
            const Floor floor{tab_bar_at_mark, 0, begun.SizeOfGroupStack, 1, begun.SizeOfDisabledStack,
                              begun.SizeOfItemFlagsStack, begun.SizeOfFocusScopeStack, begun.SizeOfColorStack,
                              begun.SizeOfStyleVarStack, begun.SizeOfFontStack, 0, 0};
            if (ImGuiTable* t = open_table_here(g, m.table)) {
                end_table(g, t, floor);  // a scrolling table's child ends with it
                continue;
            }
            restore_window(g, floor, 0);
            end_current_window();
            continue;
        }
        if (g.CurrentWindow != m.window) return;  // the body ended windows it did not begin: leave it be
        const Floor floor{tab_bar_at_mark, m.tree, m.groups, m.ids, m.disabled, m.item_flags, m.focus_scopes,
                          m.colors, m.style_vars, m.fonts, m.item_widths, m.text_wraps};
        if (ImGuiTable* t = open_table_here(g, m.table)) {
            end_table(g, t, floor);
            continue;
        }
        restore_window(g, floor, 0);
        return;
    }
}

// ------------------------------------------------------------------ Id

Id::Id(const char* id) {
    ImGui::PushID(checked_text(id, "ID"));
    _mark();
}

Id::Id(std::string_view id) {
    // Dear ImGui's PushID would start the scope's ID afresh at a "###" in the
    // text, and an empty text would add nothing to the enclosing scope's: two
    // texts alike after a "###", or an empty one and none, would share a
    // scope. The bytes (NULs and "#" included) are hashed with their count.
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    const std::size_t count = id.size();
    ImGuiID hash = ImHashData(&count, sizeof count, window->IDStack.back());
    if (count) hash = ImHashData(id.data(), count, hash);
    ImGui::PushOverrideID(hash);
    _mark();
}

Id::Id(int id) {
    ImGui::PushID(id);
    _mark();
}

Id::Id(std::int64_t id) {
    ImGui::PushID(checked_int_id(id));
    _mark();
}

Id::Id(const void* id) {
    ImGui::PushID(id);
    _mark();
}

Id::~Id() {
    _unwind();
    ImGui::PopID();
}

// ------------------------------------------------------------------ style colour / variable

StyleColor::StyleColor(ImGuiCol idx, const ImVec4& color) {
    check_color_idx(idx);
    ImGui::PushStyleColor(idx, color);
    _mark();
}

StyleColor::StyleColor(ImGuiCol idx, ImU32 color) {
    check_color_idx(idx);
    ImGui::PushStyleColor(idx, color);
    _mark();
}

StyleColor::~StyleColor() {
    _unwind();
    ImGui::PopStyleColor(1);
}

StyleVar::StyleVar(ImGuiStyleVar idx, float value) {
    check_var(idx, false);
    ImGui::PushStyleVar(idx, value);
    _mark();
}

StyleVar::StyleVar(ImGuiStyleVar idx, ImVec2 value) {
    check_var(idx, true);
    ImGui::PushStyleVar(idx, value);
    _mark();
}

StyleVar::~StyleVar() {
    _unwind();
    ImGui::PopStyleVar(1);
}

// ------------------------------------------------------------------ Styles

Styles::Styles(std::span<const ColorEntry> colors, std::span<const VarEntry> vars) {
    for (const ColorEntry& c : colors) check_color_idx(c.idx);
    for (const VarEntry& v : vars) check_var(v.idx, v.is_vec2);
    for (const ColorEntry& c : colors) {
        ImGui::PushStyleColor(c.idx, c.color);
        ++_n_colors;
    }
    for (const VarEntry& v : vars) {
        push_var(v);
        ++_n_vars;
    }
    _mark();
}

Styles::Styles(std::initializer_list<ColorEntry> colors, std::initializer_list<VarEntry> vars)
    : Styles(std::span<const ColorEntry>(colors.begin(), colors.size()),
             std::span<const VarEntry>(vars.begin(), vars.size())) {}

Styles::~Styles() {
    _unwind();
    if (_n_vars > 0) ImGui::PopStyleVar(_n_vars);
    if (_n_colors > 0) ImGui::PopStyleColor(_n_colors);
}

// ------------------------------------------------------------------ menu bar, menu, table

MenuBar::MenuBar() : _opened(ImGui::BeginMenuBar()) {
    if (_opened) _mark();
}

MenuBar::~MenuBar() {
    if (!_opened) return;
    _unwind();
    ImGui::EndMenuBar();
}

Menu::Menu(const char* label, bool enabled) : _opened(ImGui::BeginMenu(checked_text(label, "menu label"), enabled)) {
    if (_opened) _mark();
}

Menu::~Menu() {
    if (!_opened) return;
    _unwind();
    ImGui::EndMenu();
}

Table::Table(const char* name, int column_count, ImGuiTableFlags flags, ImVec2 outer_size, float inner_width,
             const TableOptions& options) {
    checked_text(name, "table name");
    if (column_count < 1 || column_count > IMGUI_TABLE_MAX_COLUMNS)
        throw ValueError("a table has 1 to " + std::to_string(IMGUI_TABLE_MAX_COLUMNS) + " columns, not " +
                         std::to_string(column_count));
    if (!options.columns.empty() && options.columns.size() != static_cast<std::size_t>(column_count))
        throw ValueError("a table of " + std::to_string(column_count) + " columns set up with " +
                         std::to_string(options.columns.size()));
    if (options.hold_column_widths && options.columns.empty())
        throw ValueError("a table holds the widths of the columns it sets up, and sets up none");
    for (const TableColumn& column : options.columns) checked_text(column.label, "table column label");
    _opened = ImGui::BeginTable(name, column_count, flags, outer_size, inner_width);
    if (!_opened) return;
    _mark();
    ImGuiTable* table = GImGui->CurrentTable;
    for (int c = 0; c < column_count && !options.columns.empty(); ++c) {
        const TableColumn& column = options.columns[static_cast<std::size_t>(c)];
        ImGui::TableSetupColumn(column.label, column.flags, column.width);
        // Dear ImGui takes a resizable column's width from its set-up in its
        // first frame only, and from the user's drags after that.
        if (options.hold_column_widths && column.width > 0.0f && !(column.flags & ImGuiTableColumnFlags_WidthStretch))
            table->Columns[c].WidthRequest = column.width;
    }
}

Table::~Table() {
    if (!_opened) return;
    _unwind();
    ImGui::EndTable();
}

TableResize::TableResize(const char* name, int column_count) {
    ImGuiTable* table = ImGui::TableFindByID(ImGui::GetID(checked_text(name, "table name")));
    if (!table || table->ColumnsCount != column_count) return;
    _columns = column_count;
    _scrolls_sideways = (table->Flags & ImGuiTableFlags_ScrollX) != 0;
    for (int c = 0; c < column_count; ++c) {
        const ImGuiTableColumn& column = table->Columns[c];
        const std::uint64_t bit = std::uint64_t{1} << c;
        if (column.Flags & ImGuiTableColumnFlags_WidthStretch) _stretching |= bit;
        // A stretching column is queued to fit from its first frame on, and
        // fits by its weight, not its content.
        else if (column.AutoFitQueue != 0) _fitting |= bit;
        _fitted[static_cast<std::size_t>(c)] = column.WidthAuto;
    }
    _column = table->ResizedColumn;
    _asked = table->ResizedColumnNextWidth;
    if (_column < 0 || _asked == FLT_MAX) {
        _column = table->AutoFitSingleColumn;
        if (_column >= 0) _asked = table->Columns[_column].WidthAuto;
        _alone = true;
    }
    if (_column >= 0) _given = table->Columns[_column].WidthGiven;
    // Taken here, so that Dear ImGui does not apply them as the table begins.
    table->ResizedColumnNextWidth = FLT_MAX;
    table->AutoFitSingleColumn = -1;
}

std::optional<float> TableResize::fitted(int column) const {
    if (column < 0 || column >= _columns || !(_fitting & (std::uint64_t{1} << column))) return std::nullopt;
    return _fitted[static_cast<std::size_t>(column)];
}

void TableResize::apply(std::span<float> shown, std::span<float> kept, const TableResizeLimits& limits) const {
    const auto count = static_cast<std::size_t>(_columns);
    if (shown.size() < count || kept.size() < count || limits.min_widths.size() < count)
        throw ValueError("the widths of a table of " + std::to_string(count) + " columns hold fewer entries");
    if (_column < 0 || static_cast<std::size_t>(_column) >= count) return;
    const auto c = static_cast<std::size_t>(_column);
    const auto stretching = [&](std::size_t column) { return (_stretching >> column) & 1u; };
    const std::span<const float> need = limits.min_widths;
    const float now = stretching(c) && !_scrolls_sideways ? _given : shown[c];
    if (_alone || c + 1 == count || stretching(c + 1)) {
        kept[c] = shown[c] = std::clamp(_asked, need[c], std::max(need[c], now + limits.room));
        return;
    }
    const float pair = now + shown[c + 1];
    kept[c] = shown[c] = std::clamp(_asked, need[c], std::max(need[c], pair - need[c + 1]));
    kept[c + 1] = shown[c + 1] = std::max(need[c + 1], pair - shown[c]);
}

// ------------------------------------------------------------------ window, child

Window::Window(const char* name, bool* p_open, ImGuiWindowFlags flags) {
    if (*checked_text(name, "window name") == '\0') throw ValueError("window name must not be empty");
    _opened = ImGui::Begin(name, p_open, flags);
    _mark();
}

Window::~Window() {
    _unwind();
    ImGui::End();
}

void Child::check_arguments(const char* name, const ChildOptions& options) {
    checked_text(name, "child window name");
    if (options.child_flags & ~KNOWN_CHILD_FLAGS)
        throw ValueError("child flags " + std::to_string(options.child_flags) +
                         " hold flags other than Border and AlwaysUseWindowPadding");
}

Child::Child(const char* name, ImVec2 size, const ChildOptions& options) {
    check_arguments(name, options);
    _open(name, size, options);
}

Child::Child(ImGuiID id, ImVec2 size, const ChildOptions& options) {
    check_arguments("", options);
    _open(id, size, options);
}

template <class Key>
void Child::_open(Key key, ImVec2 size, const ChildOptions& options) {
    ImGuiWindowFlags window_flags = options.window_flags;
    if (options.child_flags & ChildFlags::AlwaysUseWindowPadding)
        window_flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    if (options.bg_color) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, *options.bg_color);
        _pushed = true;
    }
    ImGui::BeginChild(key, size, (options.child_flags & ChildFlags::Border) != 0, window_flags);
    _mark();
}

Child::~Child() {
    _unwind();
    ImGui::EndChild();
    if (_pushed) ImGui::PopStyleColor(1);
}

IdChild::IdChild(int id, const char* name, ImVec2 size, const ChildOptions& options)
    : _id((Child::check_arguments(name, options), id)), _child(name, size, options) {}

IdChild::IdChild(std::int64_t id, const char* name, ImVec2 size, const ChildOptions& options)
    : _id((Child::check_arguments(name, options), id)), _child(name, size, options) {}

IdChild::IdChild(const char* id, const char* name, ImVec2 size, const ChildOptions& options)
    : _id((Child::check_arguments(name, options), id)), _child(name, size, options) {}

IdChild::IdChild(std::string_view id, const char* name, ImVec2 size, const ChildOptions& options)
    : _id((Child::check_arguments(name, options), id)), _child(name, size, options) {}

// ------------------------------------------------------------------ tree, group, tabs

TreeNode::TreeNode(const char* label, ImGuiTreeNodeFlags flags)
    : _opened(ImGui::TreeNodeEx(checked_text(label, "tree node label"), flags)) {
    _pushed = _opened && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen);
    if (_pushed) _mark();
}

TreeNode::~TreeNode() {
    if (!_pushed) return;
    _unwind();
    ImGui::TreePop();
}

Group::Group() {
    ImGui::BeginGroup();
    _mark();
}

Group::~Group() {
    _unwind();
    ImGui::EndGroup();
}

TabBar::TabBar(const char* id, ImGuiTabBarFlags flags, const TabBarOptions& options)
    : _opened(ImGui::BeginTabBar(checked_text(id, "tab bar id"), flags)) {
    if (!_opened) return;
    ImGuiContext& g = *GImGui;
    ImGuiTabBar* bar = g.CurrentTabBar;
    // The tabs are laid out at the first tab item, within this rectangle.
    const ImGuiWindow* window = g.CurrentWindow;
    if (options.room_for_scroll_bar && !window->ScrollbarY && !(window->Flags & ImGuiWindowFlags_NoScrollbar))
        bar->BarRect.Max.x = ImMax(bar->BarRect.Min.x, bar->BarRect.Max.x - g.Style.ScrollbarSize);
    if (options.keep_selected_in_view && bar->NextSelectedTabId == 0) bar->NextSelectedTabId = bar->SelectedTabId;
    _mark();
}

TabBar::~TabBar() {
    if (!_opened) return;
    _unwind();
    ImGui::EndTabBar();
}

TabItem::TabItem(const char* label, bool* p_open, ImGuiTabItemFlags flags)
    : _opened(ImGui::BeginTabItem(checked_text(label, "tab label"), p_open, flags)) {
    if (_opened) _mark();
}

TabItem::~TabItem() {
    if (!_opened) return;
    _unwind();
    ImGui::EndTabItem();
}

// ------------------------------------------------------------------ combo, popups, tooltip, list box

Combo::Combo(const char* label, const char* preview, ImGuiComboFlags flags)
    : _opened(ImGui::BeginCombo(checked_text(label, "combo label"), preview, flags)) {
    if (_opened) _mark();
}

Combo::~Combo() {
    if (!_opened) return;
    _unwind();
    ImGui::EndCombo();
}

Popup::Popup(const char* id, ImGuiWindowFlags flags) : Popup(Opened{ImGui::BeginPopup(checked_text(id, "popup id"), flags)}) {}

Popup::Popup(Opened opened) : _opened(opened.value) {
    if (_opened) _mark();
}

Popup::~Popup() {
    if (!_opened) return;
    _unwind();
    ImGui::EndPopup();
}

PopupModal::PopupModal(const char* name, bool* p_open, ImGuiWindowFlags flags)
    : Popup(Opened{ImGui::BeginPopupModal(checked_text(name, "popup name"), p_open, flags)}) {}

PopupContextItem::PopupContextItem(const char* id, ImGuiPopupFlags flags)
    : Popup(Opened{ImGui::BeginPopupContextItem(id, flags)}) {}

PopupContextWindow::PopupContextWindow(const char* id, ImGuiPopupFlags flags)
    : Popup(Opened{ImGui::BeginPopupContextWindow(id, flags)}) {}

Disabled::Disabled(bool disabled) {
    ImGui::BeginDisabled(disabled);
    _mark();
}

Disabled::~Disabled() {
    _unwind();
    ImGui::EndDisabled();
}

namespace {

// The largest a tooltip window is: the display less the safe-area margins
// within which Dear ImGui keeps popups.
ImVec2 tooltip_max_size(const ImGuiContext& g) {
    const ImVec2 pad = g.Style.DisplaySafeAreaPadding;
    return ImVec2(ImMax(g.IO.DisplaySize.x - 2.0f * pad.x, 0.0f), ImMax(g.IO.DisplaySize.y - 2.0f * pad.y, 0.0f));
}

ImVec2 content_limit(const ImGuiContext& g, ImVec2 padding) {
    const ImVec2 max = tooltip_max_size(g);
    return ImVec2(ImMax(max.x - 2.0f * padding.x, 0.0f), ImMax(max.y - 2.0f * padding.y, 0.0f));
}

// The tooltip window this frame's next BeginTooltip begins or adds to.
ImGuiWindow* tooltip_window(const ImGuiContext& g) {
    char name[16];
    ImFormatString(name, IM_ARRAYSIZE(name), "##Tooltip_%02d", g.TooltipOverrideCount);
    return ImGui::FindWindowByName(name);
}

// Dear ImGui puts a tooltip beside the pointer, or above or below it, where
// it fits whole; one that fits nowhere it puts at the pointer, running off
// the display. Such a tooltip (as large as it was in the last frame, within
// the largest a tooltip is) is placed on the display instead, as near the
// pointer as it fits. A tooltip already begun in this frame stays where it is.
void place_tooltip_that_fits_nowhere(const ImGuiContext& g, const ImGuiWindow* last) {
    // A tooltip that was not shown in the last frame is measured, unseen, first.
    if (!last || !last->WasActive || last->Active) return;
    // Its size this frame: what it held in the last one, in its padding.
    const ImGuiWindowTempData& held = last->DC;
    const ImVec2 max = tooltip_max_size(g);
    const ImVec2 size(
        ImMin(ImMax(held.CursorMaxPos.x, held.IdealMaxPos.x) - held.CursorStartPos.x + 2.0f * last->WindowPadding.x,
              max.x),
        ImMin(ImMax(held.CursorMaxPos.y, held.IdealMaxPos.y) - held.CursorStartPos.y + 2.0f * last->WindowPadding.y,
              max.y));
    const ImVec2 pad = g.Style.DisplaySafeAreaPadding;
    const ImVec2 lo = pad;
    const ImVec2 hi(g.IO.DisplaySize.x - pad.x, g.IO.DisplaySize.y - pad.y);
    const ImVec2 at = g.IO.MousePos;
    const float cursor = 24.0f * g.Style.MouseCursorScale;  // the pointer's box, as Dear ImGui reckons it
    const bool beside = size.y <= hi.y - lo.y && (hi.x - (at.x + cursor) >= size.x || (at.x - 16.0f) - lo.x >= size.x);
    const bool over = size.x <= hi.x - lo.x && (hi.y - (at.y + cursor) >= size.y || (at.y - 8.0f) - lo.y >= size.y);
    if (beside || over || !ImGui::IsMousePosValid(&at)) return;
    ImGui::SetNextWindowPos(ImVec2(ImMax(ImMin(at.x + 2.0f, hi.x - size.x), lo.x),
                                   ImMax(ImMin(at.y + 2.0f, hi.y - size.y), lo.y)));
}

// The wrap width of text that starts a line in the current tooltip: from
// the line's start to the right end of the largest content.
float tooltip_line_width(const ImGuiContext& g) {
    const ImGuiWindow* w = g.CurrentWindow;
    const float line_start = w->Pos.x + w->DC.Indent.x + w->DC.ColumnsOffset.x;
    return ImMax(w->DC.CursorStartPos.x + content_limit(g, w->WindowPadding).x - line_start, 1.0f);
}

}  // namespace

bool tooltip_begun() {
    const ImGuiWindow* window = tooltip_window(*GImGui);
    return window && window->Active;
}

ImVec2 tooltip_content_limit() {
    const ImGuiContext& g = *GImGui;
    return content_limit(g, g.CurrentWindow ? g.CurrentWindow->WindowPadding : g.Style.WindowPadding);
}

ImVec2 tooltip_room() {
    const ImGuiContext& g = *GImGui;
    const ImGuiWindow* w = g.CurrentWindow;
    if (!w) return content_limit(g, g.Style.WindowPadding);
    const ImVec2 limit = content_limit(g, w->WindowPadding);
    const ImVec2 used(w->DC.CursorPos.x - w->DC.CursorStartPos.x, w->DC.CursorPos.y - w->DC.CursorStartPos.y);
    return ImVec2(ImMax(limit.x - used.x, 0.0f), ImMax(limit.y - used.y, 0.0f));
}

float tooltip_mark_height(std::string_view mark) {
    const ImGuiContext& g = *GImGui;
    return ImGui::CalcTextSize(mark.data(), mark.data() + mark.size(), false, tooltip_line_width(g)).y;
}

void draw_tooltip_mark(std::string_view mark) {
    const ImGuiContext& g = *GImGui;
    const ImGuiWindow* w = g.CurrentWindow;
    const StyleColor grey(ImGuiCol_Text, g.Style.Colors[ImGuiCol_TextDisabled]);
    const TextWrapPos wrap(w->DC.Indent.x + w->DC.ColumnsOffset.x + tooltip_line_width(g));
    ImGui::TextUnformatted(mark.data(), mark.data() + mark.size());
}

Tooltip::Tooltip() {
    ImGuiContext& g = *GImGui;
    const ImGuiWindow* last = tooltip_window(g);
    if (!last || !last->Active) {
        place_tooltip_that_fits_nowhere(g, last);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), tooltip_max_size(g));
    }
    // Content beyond the largest size is cut off, never scrolled: a scroll
    // bar would narrow what the content was fitted to.
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_NoScrollbar);
    const ImGuiWindow* w = g.CurrentWindow;
    ImGui::PushTextWrapPos(w->DC.CursorStartPos.x - w->Pos.x + content_limit(g, w->WindowPadding).x);
    _mark();
}

Tooltip::~Tooltip() {
    _unwind();
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    const ImVec2 limit = content_limit(g, w->WindowPadding);
    const ImVec2 start = w->DC.CursorStartPos;
    // (Dear ImGui rounds a text's width up to the next pixel: a line that
    // fills the width may reach a pixel into the padding, and is seen whole.)
    const bool cut = ImMax(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - start.x > limit.x + 1.0f ||
                     ImMax(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - start.y > limit.y + 1.0f;
    if (cut && !_unwinding()) {
        // Over the last line the display holds, on the tooltip's background.
        const float width = tooltip_line_width(g);
        const char* mark = TOOLTIP_MORE_MARK;
        const ImVec2 size = ImGui::CalcTextSize(mark, nullptr, false, width);
        // (A tooltip that grew this frame is still as large as in the last.)
        const float bottom = ImMin(start.y + limit.y, w->Pos.y + w->Size.y - w->WindowPadding.y);
        const ImVec2 at(start.x, bottom - size.y);
        ImVec4 bg = g.Style.Colors[ImGuiCol_PopupBg];
        bg.w = 1.0f;  // what lies under the mark does not show through
        w->DrawList->AddRectFilled(ImVec2(w->Pos.x, at.y - g.Style.ItemSpacing.y),
                                   ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), ImGui::GetColorU32(bg));
        w->DrawList->AddText(g.Font, g.FontSize, at, ImGui::GetColorU32(ImGuiCol_TextDisabled), mark, nullptr,
                             width);
        // The tooltip is as wide as the mark from the next frame on.
        w->DC.CursorMaxPos.x = ImMax(w->DC.CursorMaxPos.x, start.x + size.x);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

ListBox::ListBox(const char* label, ImVec2 size) : _opened(ImGui::BeginListBox(checked_text(label, "list box label"), size)) {
    if (_opened) _mark();
}

ListBox::~ListBox() {
    if (!_opened) return;
    _unwind();
    ImGui::EndListBox();
}

// ------------------------------------------------------------------ item width, text wrap, indent

ItemWidth::ItemWidth(float width) {
    ImGui::PushItemWidth(width);
    _mark();
}

ItemWidth::~ItemWidth() {
    _unwind();
    ImGui::PopItemWidth();
}

TextWrapPos::TextWrapPos(float wrap_local_pos_x) {
    ImGui::PushTextWrapPos(wrap_local_pos_x);
    _mark();
}

TextWrapPos::~TextWrapPos() {
    _unwind();
    ImGui::PopTextWrapPos();
}

Indent::Indent(float width) : _width(width) {
    ImGui::Indent(width);
    _mark();
}

Indent::~Indent() {
    _unwind();
    ImGui::Unindent(_width);
}

// ------------------------------------------------------------------ recovery

void recover_frame_stacks() noexcept {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope) return;
    ImGuiContext& g = *ctx;
    // The implicit fallback window stays: EndFrame ends it.
    while (g.CurrentWindowStack.Size > 1) {
        pop_fonts_to(g, g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack);
        ImGui::ErrorCheckEndWindowRecover(nullptr);
        end_current_window();
    }
    if (g.CurrentWindowStack.Size == 1) {
        pop_fonts_to(g, g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack);
        ImGui::ErrorCheckEndWindowRecover(nullptr);
    }
    pop_fonts_to(g, 0);
}

}  // namespace mosaro::imgui_ctx
