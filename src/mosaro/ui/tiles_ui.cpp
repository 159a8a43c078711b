// The pane manager's state: blueprint, queries, commands and the record of
// the active pane. The drawing is in pane_renderer.cpp.
#include "mosaro/ui/tiles_ui.hpp"

#include <algorithm>
#include <cmath>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

void append_path_text(std::string& out, const NodePath& path) {
    out += '(';
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ", ";
        out += '\'';
        out += path_step_name(path[i]);
        out += '\'';
    }
    if (path.size() == 1) out += ',';
    out += ')';
}

std::string path_text(const NodePath& path) {
    std::string out;
    append_path_text(out, path);
    return out;
}

TilesUI::TilesUI(World& world, const TileRegistry& registry, ThemePtr theme)
    : _world(world), _registry(registry), _theme(theme ? std::move(theme) : std::make_shared<const Theme>()) {}

TilesUI::~TilesUI() { shutdown(); }

void TilesUI::set_theme(ThemePtr theme) { _theme = theme ? std::move(theme) : std::make_shared<const Theme>(); }

void TilesUI::set_actions(std::optional<AppActions> actions) {
    _actions = actions ? std::make_shared<const AppActions>(*std::move(actions)) : nullptr;
}

void TilesUI::set_blueprint(const Blueprint& bp, const Dict& env) {
    _env = env;
    // A bad override would otherwise fail its tile's drawing every frame.
    for (const TileSpec& tile : bp.tiles) {
        if (tile.theme_override) (void)merge_theme(_theme, Value(*tile.theme_override));
    }
    auto layout = std::make_shared<RuntimeLayout>(build_runtime(_world, _registry, bp, _env));

    std::shared_ptr<RuntimeLayout> old = std::exchange(_layout, std::move(layout));
    _initial_node = deep_copy(_layout->node);
    _last_active_tabs_path.reset();
    _last_active_tile_id.reset();
    _hovered_tile_id.reset();
    _focus_request.reset();
    // A drag recorded paths and tabs of the old tree.
    _layout_ctl.cancel_drag();
    _tile_themes.clear();
    if (old) _release_tiles(*old);
}

void TilesUI::shutdown() {
    _layout_ctl.cancel_drag();
    std::shared_ptr<RuntimeLayout> old = std::exchange(_layout, nullptr);
    _initial_node.reset();
    _last_active_tabs_path.reset();
    _last_active_tile_id.reset();
    _last_active_tab_index = 0;
    _last_active_tab_count = 0;
    _hovered_tile_id.reset();
    _focus_request.reset();
    _tile_themes.clear();
    if (old) _release_tiles(*old);
    // What the tiles keep in their state maps (an editor's preview textures,
    // its canvas context) goes too, while the OpenGL context is still current.
    for (auto& [tile_id, state] : _tile_state_by_id)
        if (state) state->clear();
}

void TilesUI::_release_tiles(const RuntimeLayout& layout) noexcept {
    // Every tile built has a kind entry, also those the layout never named.
    for (const auto& [entity, kind] : layout.tile_kind_by_entity) {
        try {
            _world.remove(entity);
        } catch (...) {
            // A component whose destructor throws must not keep the others alive.
        }
    }
}

// ------------------------------------------------------------------ queries

std::optional<TabLocation> TilesUI::get_active_tab_location() const {
    if (!_last_active_tabs_path) return std::nullopt;
    return TabLocation{*_last_active_tabs_path, _last_active_tab_index, _last_active_tab_count};
}

std::optional<Entity> TilesUI::get_tile_entity(std::string_view tile_id) const {
    if (!_layout) return std::nullopt;
    auto it = _layout->entity_by_tile_id.find(std::string(tile_id));
    if (it == _layout->entity_by_tile_id.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<StateMap> TilesUI::get_tile_state(const std::string& tile_id) {
    std::shared_ptr<StateMap>& state = _tile_state_by_id[tile_id];
    if (!state) state = std::make_shared<StateMap>();
    return state;
}

std::vector<NodePath> TilesUI::get_tabs_paths() const {
    std::vector<NodePath> paths;
    if (!_layout) return paths;
    LayoutController::iter_paths(_layout->node, [&](const NodePath& path, const LayoutNode& node) {
        if (node.is_tabs()) paths.push_back(path);
        return false;
    });
    return paths;
}

const std::string* TilesUI::_tile_id_of(Entity e) const {
    auto it = _layout->tile_id_by_entity.find(e);
    return it == _layout->tile_id_by_entity.end() ? nullptr : &it->second;
}

const ThemePtr& TilesUI::_tile_theme(Entity e) {
    if (_tile_themes_base != _theme) {
        _tile_themes.clear();
        _tile_themes_base = _theme;
    }
    auto it = _tile_themes.find(e);
    if (it != _tile_themes.end()) return it->second;
    ThemePtr theme = _theme;
    auto override_it = _layout->theme_override_by_entity.find(e);
    if (override_it != _layout->theme_override_by_entity.end()) theme = merge_theme(_theme, Value(override_it->second));
    return _tile_themes.emplace(e, std::move(theme)).first->second;
}

// ------------------------------------------------------------------ commands

void TilesUI::_request_redraw() const {
    if (_actions) _actions->request_redraw();
}

void TilesUI::reset_layout() {
    if (!_layout || !_initial_node) return;
    _layout->node = deep_copy(*_initial_node);
    // The drag's recorded tabs may not be where it left them.
    _layout_ctl.cancel_drag();
    _ensure_active_pane_valid();
    _request_redraw();
}

void TilesUI::request_focus_pane(const NodePath& path, int index) { _focus_request = FocusRequest{path, index}; }

void TilesUI::set_active_tab(const NodePath& path, int index) {
    if (!_layout) return;
    _layout->node = LayoutController::set_active_tab(_layout->node, path, index);
    _ensure_active_pane_valid();
    _request_redraw();
}

void TilesUI::close_tile(std::string_view tile_id) {
    if (!_layout) return;
    const std::optional<Entity> e = get_tile_entity(tile_id);
    if (!e) return;
    _layout->node = LayoutController::close_tab(_layout->node, *e);
    _ensure_active_pane_valid();
    _request_redraw();
}

// ------------------------------------------------------------------ active pane

void TilesUI::_set_active_pane(const NodePath& path, const std::string* tile_id, int tab_index, int tab_count) {
    _last_active_tabs_path = path;
    _last_active_tab_index = tab_index;
    _last_active_tab_count = tab_count;
    if (tile_id) _last_active_tile_id = *tile_id;
    else _last_active_tile_id.reset();
}

void TilesUI::_refresh_pane(const TabsNode& pane, const NodePath& path) {
    // `active` is kept in range by the tree operations; clamp what is read
    // all the same, for a tree built elsewhere.
    const int count = static_cast<int>(pane.tabs.size());
    const int index = std::clamp(pane.active, 0, count - 1);
    _set_active_pane(path, _tile_id_of(pane.tabs[static_cast<std::size_t>(index)]), index, count);
}

void TilesUI::_ensure_active_pane_valid() {
    if (!_layout) return;
    const LayoutNode root = _layout->node;
    if (_last_active_tabs_path) {
        if (std::optional<LayoutNode> node = node_at(root, *_last_active_tabs_path)) {
            const TabsNode* pane = node->as_tabs();
            if (pane && !pane->tabs.empty()) {
                _refresh_pane(*pane, *_last_active_tabs_path);
                return;
            }
        }
    }
    const bool found = LayoutController::iter_paths(root, [&](const NodePath& path, const LayoutNode& node) {
        const TabsNode* pane = node.as_tabs();
        if (!pane || pane->tabs.empty()) return false;
        _refresh_pane(*pane, path);
        return true;
    });
    if (!found) {
        // No tile is shown: no pane and no tile is active, so that commands
        // aimed at "the active tile" do not act on a closed one.
        _last_active_tabs_path.reset();
        _last_active_tile_id.reset();
        _last_active_tab_index = 0;
        _last_active_tab_count = 0;
    }
}

void TilesUI::_sync_active_pane_from_entity(Entity tile_entity) {
    if (!_layout) return;
    LayoutController::iter_paths(_layout->node, [&](const NodePath& path, const LayoutNode& node) {
        const TabsNode* pane = node.as_tabs();
        if (!pane || std::find(pane->tabs.begin(), pane->tabs.end(), tile_entity) == pane->tabs.end()) return false;
        _set_active_pane(path, _tile_id_of(tile_entity), pane->active, static_cast<int>(pane->tabs.size()));
        _focus_request = FocusRequest{path, -1};
        return true;
    });
}

}  // namespace mosaro
