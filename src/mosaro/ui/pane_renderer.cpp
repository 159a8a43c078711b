// The pane manager's drawing: the frame, splits with their splitters, tabs
// panes with their title bars and the content of their active tiles.
#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <cmath>
#include <exception>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/ui/tiles_ui.hpp"
#include "mosaro/widgets/item_label.hpp"

namespace mosaro {

namespace {

constexpr ImGuiWindowFlags CHILD_FLAGS = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

ImU32 packed(const RGBA& c) { return ImGui::ColorConvertFloat4ToU32(to_imvec4(c)); }

void text_disabled(const char* text) {
    ix::StyleColor color(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text);
}

// Marks Dear ImGui's stacks around a tile's render: when the render throws,
// what it left open is closed before the error is shown in its pane.
class TileRenderScope : ix::ScopeGuard {
public:
    TileRenderScope() { _mark(); }
    ~TileRenderScope() { _unwind(); }
};

// The split's ratio as drawn: limited to [0.05, 0.95], NaN as 0.95.
float drawn_ratio(double ratio) {
    if (!(ratio < 0.95)) return 0.95f;
    return static_cast<float>(std::max(0.05, ratio));
}

}  // namespace

const std::string& TilesUI::_path_text(const NodePath& path) {
    while (_path_texts.size() <= path.size()) _path_texts.emplace_back();
    std::string& text = _path_texts[path.size()];
    text.clear();
    append_path_text(text, path);
    return text;
}

// ------------------------------------------------------------------ frame

bool TilesUI::_begin_frame() {
    if (!_layout) {
        text_disabled("No blueprint");
        return false;
    }
    _layout_ctl.begin_frame();
    _hovered_tile_id.reset();
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) _splitter_drag_active = false;
    _input_capture_active = _splitter_drag_active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    return true;
}

void TilesUI::render_content(const RenderContentOptions& options) {
    if (!_begin_frame()) return;
    // Held for the whole frame: a click or a splitter drag replaces the
    // layout's root while this tree is still being drawn.
    const std::shared_ptr<RuntimeLayout> layout = _layout;
    const LayoutNode root = layout->node;
    NodePath& path = _draw_path;
    path = options.path;
    _drawn_layout = layout.get();
    _render_node(root, options.w, options.h, path);

    if (!_layout) return;  // shut down while drawing
    _layout->node = _layout_ctl.update(*_theme, _layout->node);
    if (std::optional<Entity> e = _layout_ctl.take_pending_active_tile_entity()) _sync_active_pane_from_entity(*e);
    _ensure_active_pane_valid();
}

void TilesUI::render() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar;
    // The layout covers the window exactly: with the window's padding it
    // would reach past the display, and a tab focused at the edge would
    // scroll the window where neither scroll bar nor wheel brings it back.
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ix::StyleVar flush(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (ix::Window window("##mosaro_tiles_ui_root", nullptr, flags); window) {
        // The panes' own windows keep the style's padding.
        ix::StyleVar pane_padding(ImGuiStyleVar_WindowPadding, padding);
        render_content({.w = display.x, .h = display.y});
    }
}

// ------------------------------------------------------------------ splits

void TilesUI::_render_node(const LayoutNode& node, float w, float h, NodePath& path) {
    if (const TabsNode* tabs = node.as_tabs()) {
        _render_tabs_node(*tabs, w, h, path);
        return;
    }
    const SplitNode& split = *node.as_split();
    const SplitterTheme& tokens = _theme->splitter;
    const float splitter = static_cast<float>(std::max(2.0, std::min(20.0, tokens.thickness)));
    const float line_thickness = std::max(1.0f, std::min(splitter, static_cast<float>(tokens.line_thickness)));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::string& text = _path_text(path);
    auto name = [&](const char* prefix) { return _label.assign(prefix).append(text).c_str(); };
    // The children by id: their window names stay short however deep the tree.
    auto child_id = [&](const char* prefix) { return ImGui::GetID(name(prefix)); };
    const bool side_by_side = split.axis == Axis::X;
    const float ratio = drawn_ratio(split.ratio);
    const float extent = side_by_side ? w : h;
    const float first = extent * ratio;
    const float first_size = std::max(1.0f, first - splitter * 0.5f);
    const float second_size = std::max(1.0f, extent - first - splitter * 0.5f);

    ix::StyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    {
        const ImVec2 size = side_by_side ? ImVec2(first_size, h) : ImVec2(w, first_size);
        ix::Child child(child_id("##split_a_"), size, {.window_flags = CHILD_FLAGS});
        path.push_back(PathStep::First);
        _render_node(split.first, size.x, size.y, path);
        path.pop_back();
    }
    if (_tree_gone()) return;
    if (side_by_side) ImGui::SameLine(0.0f, 0.0f);

    // Dear ImGui refuses an item without area; a region of no height (an
    // empty display) still gets a splitter it can hold.
    const ImVec2 splitter_size = side_by_side ? ImVec2(splitter, std::max(h, 1.0f)) : ImVec2(std::max(w, 1.0f), splitter);
    ImGui::InvisibleButton(name("##splitter_"), splitter_size);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    {
        const ImVec2 smn = ImGui::GetItemRectMin();
        const ImVec2 smx = ImGui::GetItemRectMax();
        const ImU32 color = packed(active ? tokens.active_color : hovered ? tokens.hover_color : tokens.color);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (side_by_side) {
            const float cx = (smn.x + smx.x) * 0.5f;
            dl->AddRectFilled(ImVec2(cx - line_thickness * 0.5f, smn.y), ImVec2(cx + line_thickness * 0.5f, smx.y), color);
        } else {
            const float cy = (smn.y + smx.y) * 0.5f;
            dl->AddRectFilled(ImVec2(smn.x, cy - line_thickness * 0.5f), ImVec2(smx.x, cy + line_thickness * 0.5f), color);
        }
    }
    if (hovered) ImGui::SetMouseCursor(side_by_side ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (active) {
        _splitter_drag_active = true;
        _input_capture_active = true;
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            const ImVec2 mouse = ImGui::GetMousePos();
            const double offset = side_by_side ? mouse.x - origin.x : mouse.y - origin.y;
            const double rel = offset / std::max(1e-6, static_cast<double>(extent));
            // The tree drawn here stays as it is; the new ratio shows next frame.
            if (_layout) _layout->node = LayoutController::resize_split(_layout->node, path, rel);
        }
    }
    if (side_by_side) ImGui::SameLine(0.0f, 0.0f);
    {
        const ImVec2 size = side_by_side ? ImVec2(second_size, h) : ImVec2(w, second_size);
        ix::Child child(child_id("##split_b_"), size, {.window_flags = CHILD_FLAGS});
        path.push_back(PathStep::Second);
        _render_node(split.second, size.x, size.y, path);
        path.pop_back();
    }
}

// ------------------------------------------------------------------ tabs pane

void TilesUI::_render_tabs_node(const TabsNode& node, float w, float h, const NodePath& path) {
    if (node.tabs.empty()) {
        text_disabled("(empty)");
        return;
    }
    // The tree operations keep `active` in range; a tree built by hand may not.
    TabsNode clamped;
    const TabsNode* pane = &node;
    if (!node.active_entity()) {
        clamped = node;
        clamped.clamp_active();
        pane = &clamped;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float th = std::max(1.0f, std::min(static_cast<float>(_theme->tab.height), h));
    const Rect rect{origin.x, origin.y, w, h};
    const Rect tabbar_rect{origin.x, origin.y, w, th};
    const Entity active_e = pane->tabs[static_cast<std::size_t>(pane->active)];
    const std::string* active_tile_id = _tile_id_of(active_e);
    TabsRegion& region = _region;
    region.tab_bounds.clear();
    region.tab_entities.clear();
    {
        ix::Id id(_path_text(path));
        ix::StyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        _render_tabs_titlebar(*pane, path, w, th, region.tab_bounds, region.tab_entities, active_tile_id);
        if (_tree_gone()) return;
        _render_tabs_content(active_e, active_tile_id, path, w, std::max(1.0f, h - th), pane->active,
                             static_cast<int>(pane->tabs.size()));
        if (_tree_gone()) return;
    }
    region.path = path;
    region.rect = rect;
    region.tabbar_rect = tabbar_rect;
    _layout_ctl.register_region(region);
}

void TilesUI::_render_tabs_titlebar(const TabsNode& node, const NodePath& path, float w, float h,
                                    std::vector<TabSpan>& tab_bounds, std::vector<Entity>& tab_entities,
                                    const std::string* active_tile_id) {
    const Theme& theme = *_theme;
    const TabTheme& tab = theme.tab;
    const int count = static_cast<int>(node.tabs.size());
    const ix::VarEntry no_padding[] = {{ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f)}};
    ix::Styles outer({}, no_padding);
    ix::Child bar(ImGui::GetID("##tabs_title"), ImVec2(w, h),
                  {.window_flags = ImGuiWindowFlags_NoScrollbar, .bg_color = to_imvec4(tab.title_bg)});

    if (!_last_active_tabs_path) _last_active_tabs_path = path;
    const bool hovered = ImGui::IsWindowHovered();
    const bool focused = ImGui::IsWindowFocused();
    if (focused || (hovered && _mouse_clicked_any())) _set_active_pane(path, active_tile_id, node.active, count);
    const bool pane_active = _last_active_tabs_path == path;

    const bool focus_here = _focus_request && _focus_request->path == path;
    const int focus_index = focus_here ? (_focus_request->index < 0 ? node.active : _focus_request->index) : -1;
    bool did_focus = false;

    // The other tabs' look for the whole row; the shown tab pushes its own
    // colours over it. A held button keeps its normal colour.
    const PaneTabColours other = pane_tab_colours(theme, PaneTab::Inactive);
    const ix::ColorEntry row_colors[] = {{ImGuiCol_Button, to_imvec4(other.fill)},
                                         {ImGuiCol_ButtonHovered, to_imvec4(other.hovered)},
                                         {ImGuiCol_ButtonActive, to_imvec4(other.fill)},
                                         {ImGuiCol_Text, to_imvec4(other.text)}};
    const ix::VarEntry row_vars[] = {{ImGuiStyleVar_FrameRounding, static_cast<float>(tab.rounding)},
                                     {ImGuiStyleVar_FramePadding, to_imvec2(tab.title_framepadding)}};
    ix::Styles row_style(row_colors, row_vars);
    const PaneTabColours shown = pane_tab_colours(theme, pane_active ? PaneTab::Active : PaneTab::Unfocused);
    const ix::ColorEntry active_colors[] = {{ImGuiCol_Button, to_imvec4(shown.fill)},
                                            {ImGuiCol_ButtonHovered, to_imvec4(shown.hovered)},
                                            {ImGuiCol_ButtonActive, to_imvec4(shown.fill)},
                                            {ImGuiCol_Text, to_imvec4(shown.text)}};

    std::string fallback_title;
    for (int i = 0; i < count; ++i) {
        const Entity e = node.tabs[static_cast<std::size_t>(i)];
        if (i > 0) ImGui::SameLine();
        auto title_it = _layout->title_by_entity.find(e);
        const std::string* title = &fallback_title;
        if (title_it != _layout->title_by_entity.end()) title = &title_it->second;
        else fallback_title = "Tile " + std::to_string(e);
        const std::string* tile_id = _tile_id_of(e);
        tab_entities.push_back(e);
        const bool active = i == node.active;
        bool clicked = false;
        {
            std::optional<ix::Styles> active_style;
            if (active) active_style.emplace(active_colors, std::span<const ix::VarEntry>());
            if (!did_focus && i == focus_index) {
                ImGui::SetKeyboardFocusHere();
                did_focus = true;
            }
            // The title is shown whole; the button's identity is the entity's.
            char id[32] = "tab_";
            const auto end = std::to_chars(id + 4, id + sizeof id, e).ptr;
            const std::string& label = id_label(*title, std::string_view(id, end), _label);
            const std::string& shown = shown_text(*title, _shown);
            const float text_w = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
            const float btn_w = std::max(50.0f, text_w * TAB_LABEL_WIDTH_FACTOR);
            clicked = ImGui::Button(label.c_str(), ImVec2(btn_w, h));
        }
        // Nothing may be submitted between the button and the drag test below.
        const ImVec2 mn = ImGui::GetItemRectMin();
        const ImVec2 mx = ImGui::GetItemRectMax();
        if (clicked) {
            _set_active_pane(path, tile_id ? tile_id : active_tile_id, i, count);
            // The pane may be gone from the live tree if it changed during this frame.
            if (node_at(_layout->node, path)) set_active_tab(path, i);
            // The redraw it asked for may have let the whole layout go.
            if (_tree_gone()) return;
        }
        tab_bounds.emplace_back(mn.x, mx.x);
        if (active && pane_active) {
            const float thickness = std::max(1.0f, static_cast<float>(tab.underline_thickness));
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(mn.x, mx.y - thickness), mx, packed(tab.underline_color));
        }
        if (tile_id) _layout_ctl.maybe_start_drag(e, *title, path, i);
    }
    if (did_focus) {
        // Served. One whose index matches no tab waits until the pane has that
        // tab. Keyboard focus on a button does not reach the bar's window in
        // this Dear ImGui, so the pane is made active here.
        _focus_request.reset();
        _set_active_pane(path, active_tile_id, node.active, count);
    }

    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float y = pos.y + size.y - 1.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), packed(theme.border), 1.0f);
}

// ------------------------------------------------------------------ content

bool TilesUI::_is_mouse_clicked(int button) { return ImGui::IsMouseClicked(button, false); }

bool TilesUI::_mouse_clicked_any() { return _is_mouse_clicked(0) || _is_mouse_clicked(1) || _is_mouse_clicked(2); }

void TilesUI::_render_tabs_content(Entity active_e, const std::string* active_tile_id, const NodePath& path, float w,
                                   float h, int tab_index, int tab_count) {
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    const ImVec2 available(std::max(1.0f, w - 2.0f * padding.x), std::max(1.0f, h - 2.0f * padding.y));
    ix::Child content(ImGui::GetID("##tabs_content"), ImVec2(w, h),
                      {.child_flags = ix::ChildFlags::AlwaysUseWindowPadding,
                       .window_flags = CHILD_FLAGS,
                       .bg_color = to_imvec4(_theme->tab.content_bg)});
    // With the child-window flags: tiles that fill the area with their own
    // child windows (widget and text tiles) count as hovered and focused too.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    const bool clicked = hovered && _mouse_clicked_any();
    if (hovered) {
        if (active_tile_id) _hovered_tile_id = *active_tile_id;
        else _hovered_tile_id.reset();
    }
    if (focused || clicked) _set_active_pane(path, active_tile_id, tab_index, tab_count);

    std::optional<std::string> error;
    try {
        auto kind_it = _layout->tile_kind_by_entity.find(active_e);
        static const std::string no_kind;
        const std::string& kind = kind_it != _layout->tile_kind_by_entity.end() ? kind_it->second : no_kind;
        std::shared_ptr<StateMap> state =
            active_tile_id ? get_tile_state(*active_tile_id) : std::make_shared<StateMap>();
        TileRenderContext ctx{.world = _world,
                              .entity = active_e,
                              .tile_id = active_tile_id ? std::optional<std::string>(*active_tile_id) : std::nullopt,
                              .window = env_window(_env),
                              .available = available,
                              .state = std::move(state),
                              .theme = _tile_theme(active_e),
                              .actions = _actions,
                              .dispatcher = env_dispatcher(_env),
                              .input_blocked = _layout_ctl.drag().has_value() || _input_capture_active};
        TileRenderScope scope;
        _registry.render(kind, ctx);
    } catch (...) {
        error = describe_current_exception();
    }
    if (error) {
        // One faulty tile must not take the other panes and the drops with it.
        ix::StyleColor red(ImGuiCol_Text, error_text_color());
        ix::TextWrapPos wrap(0.0f);
        ImGui::TextUnformatted(error->c_str(), error->c_str() + error->size());
    }
}

}  // namespace mosaro
