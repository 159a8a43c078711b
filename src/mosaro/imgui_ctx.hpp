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
// Guards are neither copied nor moved: one guard, one scope, on the stack.
// The attributes make compilers warn about a guard made and dropped at once
// (`ix::Id("x");`), which would close its scope before the body.
// Like every Dear ImGui call they belong to the interface thread, inside a frame.

#include <cstdint>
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

// A non-copyable, non-movable base for the guards.
class ScopeGuard {
public:
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

protected:
    ScopeGuard() = default;
    ~ScopeGuard() = default;
};

// PushID / PopID. A null text is a TypeError; an integer beyond int's range an
// OverflowError (Dear ImGui hashes ints).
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

// BeginTable(name, columns, flags) / EndTable, the latter only when opened.
// Dear ImGui takes 1 to 64 columns; other counts are a ValueError.
class [[nodiscard]] Table : ScopeGuard {
public:
    [[nodiscard]] Table(const char* name, int column_count, ImGuiTableFlags flags = 0);
    ~Table();
    explicit operator bool() const noexcept { return _opened; }

private:
    bool _opened = false;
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
    ~Child();

    // Throws what the constructor would for these arguments, without a GUI call.
    static void check_arguments(const char* name, const ChildOptions& options);

private:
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
