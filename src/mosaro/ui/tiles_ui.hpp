#pragma once
// The pane manager: owns the runtime layout built from the application's
// blueprint and draws it every frame as splits (two child windows with a
// draggable splitter between them) and tabs panes (a title bar with one
// button per tile, and below it the content of the pane's active tile).
// Through its layout controller (ui/layout_controller) the user rearranges
// the panes: drag a splitter, click a tab, drag a tab onto another pane's tab
// bar or centre (move) or onto one of its edges (split).
//
//   TilesUI panes(world, registry);
//   panes.set_actions(actions);
//   panes.set_blueprint(blueprint, make_tile_env(window, &dispatcher));
//   ... every frame, inside the content window:
//   panes.render_content({.w = size.x, .h = size.y});
//
// It also keeps the record of the active pane (the pane the user works in,
// following clicks, keyboard focus and drops), the tile under the mouse, and
// one state map per tile id, which lives as long as the pane manager and is
// emptied when it shuts down.
//
// Tiles and their components. Each blueprint creates one entity per tile in
// the World. When a new blueprint replaces the layout, and when the pane
// manager is shut down or destroyed, it removes the components of every tile
// of the layout that goes away (World::remove), which releases what they own
// (textures, framebuffers): so do either while the tiles' OpenGL context is
// still current. Closing a tile only takes its tab out of the tree: the tile
// keeps its entity and components, and reset_layout() brings it back.
//
// Errors. A tile whose render fails shows "Kind: message" in red in its own
// pane; the rest of the frame goes on.
//
// Calls from inside the frame. A tile's render, or a callback it runs, may
// call any operation here. When shutdown() or set_blueprint() replaces the
// layout being drawn, that frame draws no more of it (its tiles are gone);
// the next frame shows what is there then. Blueprint errors (an unknown tile kind,
// a bad theme override) fail set_blueprint and keep the layout shown before.
//
// Thread safety: none. Every operation, the state maps it hands out included,
// belongs to the interface thread; the drawing operations run inside a Dear
// ImGui frame. Background callbacks reach the pane manager by posting to the
// interface lane. The World, the TileRegistry and the AppActions are the
// application's: they must outlive the pane manager.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mosaro/build.hpp"
#include "mosaro/compat.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/core/layout.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/ui/layout_controller.hpp"

namespace mosaro {

class Blueprint;
class TileRegistry;

// The text form of a path used in the pane layer's GUI ids: "()",
// "('first',)", "('first', 'second')".
std::string path_text(const NodePath& path);
// The same, appended to `out`.
void append_path_text(std::string& out, const NodePath& path);

// Where the active pane is: its path, its active tab and its number of tabs.
struct TabLocation {
    NodePath path;
    int index = 0;
    int count = 0;

    bool operator==(const TabLocation&) const = default;
    MOSARO_RECORD(TabLocation, path, index, count)
};

// A pending request for keyboard focus on one tab of one pane; an index
// below 0 stands for the pane's active tab.
struct FocusRequest {
    NodePath path;
    int index = -1;

    bool operator==(const FocusRequest&) const = default;
    MOSARO_RECORD(FocusRequest, path, index)
};

struct RenderContentOptions {
    float w = 0.0f;  // the area the layout fills, from the current cursor
    float h = 0.0f;
    NodePath path;  // the path the root is drawn under; callers pass the root's
};

class TilesUI {
public:
    // Width of a tab button: its label's width times this, at least 50 pixels.
    static constexpr float TAB_LABEL_WIDTH_FACTOR = 1.5f;

    // `theme` null: the default (dark) theme.
    TilesUI(World& world, const TileRegistry& registry, ThemePtr theme = nullptr);
    // Removes the components of the shown layout's tiles (see shutdown()).
    ~TilesUI();
    TilesUI(const TilesUI&) = delete;
    TilesUI& operator=(const TilesUI&) = delete;

    World& world() const noexcept { return _world; }
    const TileRegistry& registry() const noexcept { return _registry; }

    // The base theme of all pane drawing; tiles get it merged with their own
    // override. The application assigns a new one whenever its theme changes.
    const ThemePtr& theme() const noexcept { return _theme; }
    // Null: the default theme.
    void set_theme(ThemePtr theme);

    // The actions handed to every tile and asked for redraws after the pane
    // commands; none turns redraw requests off.
    void set_actions(std::optional<AppActions> actions);

    // Builds `bp` through the registry, with a copy of `env` as the tile
    // environment ("window" and "dispatcher", see make_tile_env), and shows
    // it: a snapshot of its tree is kept for reset_layout(), and the active
    // pane, the hovered tile, the focus request and a tab drag are forgotten.
    // The tiles of the layout shown before are released. State maps stay.
    // Every tile's theme override is checked first (against the current
    // theme). Throws what the check or the build throws (KeyError "Unknown
    // theme keys at ...", ValueError "Invalid theme value at ...", LookupError
    // "Unknown tile kind: <kind>", a build function's error); then the layout
    // shown before stays, with the new environment.
    void set_blueprint(const Blueprint& bp, const Dict& env = {});

    // --- queries ---------------------------------------------------------------
    // The live runtime layout (its `node` changes with every rearrangement);
    // null before the first blueprint.
    const RuntimeLayout* get_runtime_layout() const noexcept { return _layout.get(); }
    // The tile id of the active pane's active tab.
    const std::optional<std::string>& get_active_tile_id() const noexcept { return _last_active_tile_id; }
    // The tile id of the pane content under the mouse in the last frame.
    const std::optional<std::string>& get_hovered_tile_id() const noexcept { return _hovered_tile_id; }
    const std::optional<NodePath>& get_active_tabs_path() const noexcept { return _last_active_tabs_path; }
    std::optional<TabLocation> get_active_tab_location() const;
    // The entity of a declared tile; none before a blueprint or for an unknown id.
    std::optional<Entity> get_tile_entity(std::string_view tile_id) const;
    // The tile's state map, made empty on first use, for any id: always the
    // same map for one id, across frames, blueprints and resets.
    std::shared_ptr<StateMap> get_tile_state(const std::string& tile_id);
    // Every pane's path (empty panes too), in walk order: depth first, `first`
    // before `second`. The order of pane cycling.
    std::vector<NodePath> get_tabs_paths() const;
    // A pending keyboard-focus request, if any.
    const std::optional<FocusRequest>& get_focus_request() const noexcept { return _focus_request; }

    // --- commands ----------------------------------------------------------------
    // Puts a fresh copy of the blueprint's tree back (closed tiles return with
    // their entities and state maps), revalidates the active pane, asks for a
    // redraw. Ends a tab drag. Nothing without a layout.
    void reset_layout();
    // Asks for keyboard focus on tab `index` of the pane at `path` (below 0:
    // its active tab). Served, and the pane made active, when that pane's
    // title bar is drawn next; while no pane there has that tab, the request
    // waits. A later request, a drop or a blueprint replaces it.
    void request_focus_pane(const NodePath& path, int index = -1);
    // The pane at `path` shows tab `index` (limited to its tabs); a split
    // there changes nothing. Does not make the pane active. Revalidates the
    // active pane and asks for a redraw. Nothing without a layout. Throws
    // KeyError "Path enters non-split node" (changing nothing) for a path
    // through a pane.
    void set_active_tab(const NodePath& path, int index);
    // Takes the tile's tab out of the layout (a pane left empty disappears
    // unless it is the whole tree), revalidates the active pane and asks for
    // a redraw. Nothing for an unknown id or without a layout.
    void close_tile(std::string_view tile_id);
    // Releases the tiles of the shown layout (World::remove on each), empties
    // every tile's state map (the maps themselves stay) and drops the layout,
    // as before the first blueprint. Call while the tiles' OpenGL context is
    // current. Idempotent.
    void shutdown();

    // --- drawing (inside a Dear ImGui frame) ------------------------------------------
    // Draws the layout from the current cursor into the current window, applies
    // what the user did with tabs in this frame and settles the active pane.
    // Without a blueprint draws "No blueprint".
    void render_content(const RenderContentOptions& options);
    // render_content in a window of its own covering the whole display.
    void render();

    // --- frame state, for the shell's status and for tests ----------------------------
    const LayoutController& layout_controller() const noexcept { return _layout_ctl; }
    // A splitter is held.
    bool splitter_drag_active() const noexcept { return _splitter_drag_active; }
    // The layout holds the mouse (splitter drag); tiles get input_blocked.
    bool input_capture_active() const noexcept { return _input_capture_active; }

private:
    bool _begin_frame();
    // Whether the layout this frame draws is gone: a tile's render or a
    // callback run inside the frame shut the manager down or installed a new
    // blueprint. The drawing stops there; the tree's tiles were let go.
    bool _tree_gone() const noexcept { return _layout.get() != _drawn_layout; }
    void _render_node(const LayoutNode& node, float w, float h, NodePath& path);
    void _render_tabs_node(const TabsNode& node, float w, float h, const NodePath& path);
    void _render_tabs_titlebar(const TabsNode& node, const NodePath& path, float w, float h,
                               std::vector<TabSpan>& tab_bounds, std::vector<Entity>& tab_entities,
                               const std::string* active_tile_id);
    void _render_tabs_content(Entity active_e, const std::string* active_tile_id, const NodePath& path, float w,
                              float h, int tab_index, int tab_count);
    static bool _mouse_clicked_any();
    static bool _is_mouse_clicked(int button);

    void _set_active_pane(const NodePath& path, const std::string* tile_id, int tab_index, int tab_count);
    void _refresh_pane(const TabsNode& pane, const NodePath& path);
    void _ensure_active_pane_valid();
    void _sync_active_pane_from_entity(Entity tile_entity);
    void _request_redraw() const;

    // The theme a tile is drawn with: the base merged with its override, made
    // once per tile and base theme.
    const ThemePtr& _tile_theme(Entity e);
    const std::string* _tile_id_of(Entity e) const;
    void _release_tiles(const RuntimeLayout& layout) noexcept;

    World& _world;
    const TileRegistry& _registry;
    ThemePtr _theme;
    Dict _env;
    // Shared so that a frame keeps the layout it draws even if a new
    // blueprint replaces it meanwhile.
    std::shared_ptr<RuntimeLayout> _layout;
    const RuntimeLayout* _drawn_layout = nullptr;  // the one the current frame draws, held by it
    std::optional<LayoutNode> _initial_node;
    std::unordered_map<std::string, std::shared_ptr<StateMap>> _tile_state_by_id;
    LayoutController _layout_ctl{6.0};
    bool _splitter_drag_active = false;
    bool _input_capture_active = false;
    std::optional<std::string> _last_active_tile_id;
    std::optional<NodePath> _last_active_tabs_path;
    int _last_active_tab_index = 0;
    int _last_active_tab_count = 0;
    std::optional<std::string> _hovered_tile_id;
    std::optional<FocusRequest> _focus_request;
    std::shared_ptr<const AppActions> _actions;

    std::unordered_map<Entity, ThemePtr> _tile_themes;
    ThemePtr _tile_themes_base;  // the base `_tile_themes` were merged from

    // Storage the drawing reuses from frame to frame, so that a steady frame
    // allocates nothing: path texts by depth, one GUI label and the text it
    // shows, one region.
    const std::string& _path_text(const NodePath& path);
    std::deque<std::string> _path_texts;
    std::string _label, _shown;
    TabsRegion _region;
    NodePath _draw_path;
};

}  // namespace mosaro
