#include "mosaro/imgui_ctx.hpp"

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

}  // namespace

// ------------------------------------------------------------------ Id

Id::Id(const char* id) {
    ImGui::PushID(checked_text(id, "ID"));
}

Id::Id(std::string_view id) {
    // Dear ImGui reads an empty range as a zero-terminated string (past the
    // view, or through a null pointer), so an empty view is the empty text.
    if (id.empty()) ImGui::PushID("");
    else ImGui::PushID(id.data(), id.data() + id.size());
}

Id::Id(int id) {
    ImGui::PushID(id);
}

Id::Id(std::int64_t id) {
    ImGui::PushID(checked_int_id(id));
}

Id::Id(const void* id) {
    ImGui::PushID(id);
}

Id::~Id() {
    ImGui::PopID();
}

// ------------------------------------------------------------------ style colour / variable

StyleColor::StyleColor(ImGuiCol idx, const ImVec4& color) {
    check_color_idx(idx);
    ImGui::PushStyleColor(idx, color);
}

StyleColor::StyleColor(ImGuiCol idx, ImU32 color) {
    check_color_idx(idx);
    ImGui::PushStyleColor(idx, color);
}

StyleColor::~StyleColor() {
    ImGui::PopStyleColor(1);
}

StyleVar::StyleVar(ImGuiStyleVar idx, float value) {
    check_var(idx, false);
    ImGui::PushStyleVar(idx, value);
}

StyleVar::StyleVar(ImGuiStyleVar idx, ImVec2 value) {
    check_var(idx, true);
    ImGui::PushStyleVar(idx, value);
}

StyleVar::~StyleVar() {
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
}

Styles::Styles(std::initializer_list<ColorEntry> colors, std::initializer_list<VarEntry> vars)
    : Styles(std::span<const ColorEntry>(colors.begin(), colors.size()),
             std::span<const VarEntry>(vars.begin(), vars.size())) {}

Styles::~Styles() {
    if (_n_vars > 0) ImGui::PopStyleVar(_n_vars);
    if (_n_colors > 0) ImGui::PopStyleColor(_n_colors);
}

// ------------------------------------------------------------------ menu bar, menu, table

MenuBar::MenuBar() : _opened(ImGui::BeginMenuBar()) {}

MenuBar::~MenuBar() {
    if (_opened) ImGui::EndMenuBar();
}

Menu::Menu(const char* label, bool enabled) : _opened(ImGui::BeginMenu(checked_text(label, "menu label"), enabled)) {}

Menu::~Menu() {
    if (_opened) ImGui::EndMenu();
}

Table::Table(const char* name, int column_count, ImGuiTableFlags flags) {
    checked_text(name, "table name");
    if (column_count < 1 || column_count > IMGUI_TABLE_MAX_COLUMNS)
        throw ValueError("a table has 1 to " + std::to_string(IMGUI_TABLE_MAX_COLUMNS) + " columns, not " +
                         std::to_string(column_count));
    _opened = ImGui::BeginTable(name, column_count, flags);
}

Table::~Table() {
    if (_opened) ImGui::EndTable();
}

// ------------------------------------------------------------------ window, child

Window::Window(const char* name, bool* p_open, ImGuiWindowFlags flags) {
    if (*checked_text(name, "window name") == '\0') throw ValueError("window name must not be empty");
    _opened = ImGui::Begin(name, p_open, flags);
}

Window::~Window() {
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
    ImGuiWindowFlags window_flags = options.window_flags;
    if (options.child_flags & ChildFlags::AlwaysUseWindowPadding)
        window_flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    if (options.bg_color) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, *options.bg_color);
        _pushed = true;
    }
    ImGui::BeginChild(name, size, (options.child_flags & ChildFlags::Border) != 0, window_flags);
}

Child::~Child() {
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

// ------------------------------------------------------------------ recovery

void recover_frame_stacks() noexcept {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope) return;
    ImGuiContext& g = *ctx;
    auto pop_fonts_to = [&g](int depth) {
        while (g.FontStack.Size > depth) ImGui::PopFont();
    };
    // The implicit fallback window stays: EndFrame ends it.
    while (g.CurrentWindowStack.Size > 1) {
        pop_fonts_to(g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack);
        ImGui::ErrorCheckEndWindowRecover(nullptr);
        if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else
            ImGui::End();
    }
    if (g.CurrentWindowStack.Size == 1) {
        pop_fonts_to(g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack);
        ImGui::ErrorCheckEndWindowRecover(nullptr);
    }
    pop_fonts_to(0);
}

}  // namespace mosaro::imgui_ctx
