#pragma once
// NodeGraphEditor: the node-graph editor widget. An application makes one,
// optionally with a registry of its node types, and puts it in a widget tile:
//
//   auto reg = std::make_shared<NodeRegistry>();
//   reg->register_node(NodeSchema{.type = "add", .label = "Add", ...});
//   tile.add({make_widget<NodeGraphEditor>({.title = "Pipeline", .registry = reg})});
//
// The editor adds its own node types "note" and "reroute" to the registry. The
// record holds its settings (Fields) and a few caches; everything it keeps
// from frame to frame (graph, undo history, selection, status line, canvas
// context, run results, preview textures, view toggles, palette memory) lives
// in the tile state map under keys made from the tile's entity, the title and
// the state key. So a new record with the same title and state key in the
// same tile carries on with the same graph, and another title or state key
// addresses a fresh set of entries.
//
// How the editor is built
// -----------------------
// One class, one source file per concern (node_editor/widget/*.cpp). The
// class body below is grouped by concern; each group names the file that
// implements it, and a concern declares its members in its own group only.
// Members whose names begin with "_" are the editor's internals: protected, so
// that tests reach them through a subclass (`using NodeGraphEditor::_commit;`).
// What a concern keeps from frame to frame for its own use (buffers used
// again, measured row heights) is a struct its file defines and alone uses,
// held through FileOwned: here it shows only as "kept from frame to frame".
//
// Tile state entries. Per editor, under the keys of the state-model group
// (prefix, then the suffix "<entity>:<title>:<state_key>", where ":" and "\"
// in the title and the state key are written "\:" and "\\", so that two
// editors never share an entry by accident; named keys add ":" and the name).
// Shared objects are stored as Value objects (Object(std::shared_ptr<T>)) and
// read with _shared_entry<T> / _find_entry<T>; plain values as Values.
//
// Each fixed key is a line of the table MOSARO_NODE_EDITOR_KEYS below, which
// also says what is stored under it. Named keys made from data: _op_key
// "paste_count" and "link_ctx" (ints), "preview_out:<id>" and "rename:<id>"
// (strings); _nav_key "pack_module" and "file_path" (strings).
// Keys of the preview texture cache are a space of their own: "hover:..." (pruned
// each frame), "preview_out:<id>:<out>", "<id>:<out>".
//
// Frame rules
//  - Interface thread only, inside a Dear ImGui frame; nothing here is locked.
//  - A frame starts with _begin_frame and works on what it returns: the
//    registry, graph and texture cache, each held by shared_ptr, so that
//    replacing or erasing an entry mid-frame frees nothing in use. Keep
//    copies of shared entries (not references into the state map) for as
//    long as you use them.
//  - After the graph is replaced in a frame (undo, redo, clear, import: all
//    through _replace_graph), nothing later in that frame may work on the
//    old graph: check _is_current_graph, or fetch it again with _get_state.
//    _commit of a graph that is no longer the editor's does nothing. Load
//    keeps the graph object and fills it anew: no reference into its nodes
//    or links outlives it.
//  - A node whose type is not registered never throws out of a frame: code
//    that needs a schema skips it (_find_node_and_port gives no schema).
//  - Text from graphs, files, the clipboard or hooks is drawn with
//    TextUnformatted, never as a format string or a label with "##".
//  - The node canvas context of the editor is current only inside the frame;
//    CurrentCanvas makes it current and puts back the previous one.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/node_editor/history.hpp"
#include "mosaro/node_editor/packs/loader.hpp"
#include "mosaro/node_editor/preview.hpp"
#include "mosaro/node_editor/runtime.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"
#include "mosaro/node_editor/validate.hpp"
#include "mosaro/node_editor/widget/file_owned.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/text_field.hpp"

namespace mosaro {

namespace platform {
class TextureBackend;
}

// ---------------------------------------------------------------------------
// The C++ forms of the editor's tile state entries (see the catalogue above).

using IdSet = std::set<std::int64_t>;

// The last validation result, replaced as a whole.
using ValidationIssues = std::vector<GraphIssue>;

// The graph and the undo history the editor last saw together. A graph put
// under the editor's key by anything but the editor itself (the application
// storing its document, or another one in its place) is not the one seen:
// the history then starts anew from it, so that undo never brings back a
// graph the editor no longer holds.
struct HistoryGraph {
    std::weak_ptr<const GraphState> graph;
    std::weak_ptr<const UndoRedo> history;
};

// A link dragged from attribute attr_id and dropped on empty canvas, waiting
// for the node it should connect to. dir is the side of that attribute: "in"
// or "out".
struct PendingLinkDrop {
    std::int64_t attr_id = 0;
    std::string dir;
    std::array<double, 2> screen_pos{0.0, 0.0};

    bool operator==(const PendingLinkDrop&) const = default;
};

// Where an attribute id belongs: the node's id and the port's name.
struct AttrRef {
    std::int64_t node_id = 0;
    std::string port;

    bool operator==(const AttrRef&) const = default;
};

// An attribute id resolved against a graph. Either nothing is found (node is
// null), or node, dir ("in" or "out") and port are set; schema is the port's
// schema in the node's type, null when the type is not registered or has no
// such port. `definition` keeps that schema alive.
struct PortLookup {
    NodeInstance* node = nullptr;
    std::string dir;
    std::string port;
    NodeRegistry::DefinitionPtr definition;
    const PortSchema* schema = nullptr;

    explicit operator bool() const noexcept { return node != nullptr; }
};

// ---------------------------------------------------------------------------
// The editor's fixed keys, one line each: PLAIN(name, prefix), the prefix
// and the editor suffix; NAMED(name, family, entry), the key of entry in a
// family of named keys (OP: _op_key, NAV: _nav_key, PALETTE: _palette_key).
// From this table come NodeGraphEditor::Key, the builder _<name>_key(ctx) of
// each line and the key texts (editor_state.cpp): a new key is a new line.
// The texts are the names of stored entries: never change one.
#define MOSARO_NODE_EDITOR_KEYS(PLAIN, NAMED)                                                                     \
    PLAIN(graph, "__node_graph__:")                           /* GraphState (shared): _get_state */               \
    PLAIN(imnodes, "__imnodes_ctx__:")                        /* node_canvas::ContextPtr (shared holder) */       \
    PLAIN(selection, "__node_graph_selected_node__:")         /* int: the primary selected node */                \
    PLAIN(selection_list, "__node_graph_selected_nodes__:")   /* list of ints, the first primary */               \
    PLAIN(status, "__node_graph_status__:")                   /* string: _set_status */                           \
    PLAIN(validation, "__node_graph_validation__:")           /* ValidationIssues (shared), replaced whole */     \
    PLAIN(imnodes_theme, "__node_graph_imnodes_theme__:")     /* nothing is stored under it */                    \
    PLAIN(pos_applied, "__node_graph_pos_applied__:")         /* IdSet (shared): positions the canvas got */      \
    PLAIN(history, "__node_graph_history__:")                 /* UndoRedo (shared): _history */                   \
    PLAIN(menu_filter, "__node_graph_add_filter__:")          /* string; + ":from_link": the link-drop popup's */ \
    PLAIN(menu_spawn_pos, "__node_graph_menu_spawn_pos__:")   /* list [x, y] */                                   \
    PLAIN(link_drop, "__node_graph_link_drop__:")             /* PendingLinkDrop (shared) */                      \
    PLAIN(editor_center, "__node_graph_editor_center__:")     /* list [x, y]: _update_editor_metrics */           \
    NAMED(op_family, OP, "")                                  /* the start of every _op_key */                    \
    NAMED(nav_family, NAV, "")                                /* the start of every _nav_key */                   \
    NAMED(palette_family, PALETTE, "")                        /* the start of every _palette_key */               \
    NAMED(moved_nodes, OP, "moved_nodes")                     /* IdSet (shared): dragged since the last commit */ \
    NAMED(runner, OP, "runner")                               /* GraphRunner (shared): _runner */                 \
    NAMED(last_run, OP, "last_run")                           /* GraphOutputs (shared) */                         \
    NAMED(last_run_info, OP, "last_run_info")                 /* RunRecords (shared) */                           \
    NAMED(last_run_error, OP, "last_run_error")               /* string */                                        \
    NAMED(breakpoints, OP, "breakpoints")                     /* list of ints, ascending: _breakpoints */         \
    NAMED(paused_at, OP, "paused_at")                         /* int */                                           \
    NAMED(paused_reason, OP, "paused_reason")                 /* string */                                        \
    NAMED(preview_textures, OP, "preview_textures")           /* PreviewTextureCache (shared) */                  \
    NAMED(history_graph, OP, "history_graph")                 /* HistoryGraph (shared) */                         \
    NAMED(duplicate_request, OP, "duplicate")                 /* int: a node id */                                \
    NAMED(delete_request, OP, "delete")                       /* int: a node id */                                \
    NAMED(stop_on_error, OP, "stop_on_error")                 /* bool */                                          \
    NAMED(run_filters, OP, "run_filters")                     /* dict of bools by status */                       \
    NAMED(hover_previews, NAV, "hover_previews")              /* bool */                                          \
    NAMED(run_overlay, NAV, "run_overlay")                    /* bool */                                          \
    NAMED(grid_lines, NAV, "grid_lines")                      /* bool */                                          \
    NAMED(minimap, NAV, "minimap")                            /* bool */                                          \
    NAMED(minimap_frac, NAV, "minimap_frac")                  /* float */                                         \
    NAMED(recent_types, PALETTE, "recent_types")              /* vector of strings (shared) */                    \
    NAMED(favorite_types, PALETTE, "favorite_types")          /* set of strings (shared) */                       \
    NAMED(palette_search, PALETTE, "search")                  /* string */                                        \
    NAMED(palette_spawn_n, PALETTE, "spawn_n")                /* int */

class NodeGraphEditor : public Widget {
public:
    // The editor's settings. All may be changed between frames; the editor
    // reads them afresh each time.
    struct Fields {
        std::string title = "Node Graph";  // second part of every state key; never drawn
        ImVec2 size{0.0f, 0.0f};           // a component <= 0 takes the available size that way
        std::shared_ptr<NodeRegistry> registry;  // shared, never copied; null: an empty one, made on first use
        std::string state_key = "graph";         // third part of every state key
        bool show_toolbar = true;
        bool show_inspector = true;  // side panel (inspector, palette, validation, preview, run)
        // Makes and releases preview textures; null: OpenGL textures, made on first need.
        std::shared_ptr<platform::TextureBackend> textures;
    };

    // The "kind" of a node-selection clipboard payload.
    static constexpr std::string_view CLIPBOARD_KIND = "mosaro.node_editor.clipboard.v1";

    NodeGraphEditor();
    explicit NodeGraphEditor(Fields fields);

    Fields& fields() noexcept { return _f; }
    const Fields& fields() const noexcept { return _f; }

    // One frame of the editor (editor_frame.cpp).
    void render(const WidgetRenderContext& ctx) override;

protected:
    Fields _f;

    // =======================================================================
    // State model: keys, graph, history, status, selection, canvas context,
    // registry and built-in types, palette memory, editor centre, attribute
    // index, value coercions. editor_state.cpp
    // =======================================================================

    // --- keys (the state map is not touched) ---
    // The fixed keys of MOSARO_NODE_EDITOR_KEYS, in its order.
    enum class Key : std::uint8_t {
#define MOSARO_NODE_EDITOR_KEY_ENUMERATOR(name, ...) name,
        MOSARO_NODE_EDITOR_KEYS(MOSARO_NODE_EDITOR_KEY_ENUMERATOR, MOSARO_NODE_EDITOR_KEY_ENUMERATOR)
#undef MOSARO_NODE_EDITOR_KEY_ENUMERATOR
    };
#define MOSARO_NODE_EDITOR_KEY_ONE(...) +1
    static constexpr std::size_t KEY_COUNT =
        0 MOSARO_NODE_EDITOR_KEYS(MOSARO_NODE_EDITOR_KEY_ONE, MOSARO_NODE_EDITOR_KEY_ONE);
#undef MOSARO_NODE_EDITOR_KEY_ONE
    // A fixed key of this editor. The editor keeps each one for the editor
    // identity (entity, title, state key) it was made for, and makes it again
    // only when that identity changes: a steady frame builds no key text.
    // The reference is good for as long as the editor; its text is the key
    // of the identity at the last call for that key, so a caller that keeps a
    // key across a change of title, state key or tile keeps a copy.
    const std::string& _key(const WidgetRenderContext& ctx, Key key) const;
    // Its builder by name, one per line of the table: _graph_key(ctx),
    // _runner_key(ctx), _grid_lines_key(ctx), ...
#define MOSARO_NODE_EDITOR_KEY_BUILDER(name, ...) \
    const std::string& _##name##_key(const WidgetRenderContext& ctx) const { return _key(ctx, Key::name); }
    MOSARO_NODE_EDITOR_KEYS(MOSARO_NODE_EDITOR_KEY_BUILDER, MOSARO_NODE_EDITOR_KEY_BUILDER)
#undef MOSARO_NODE_EDITOR_KEY_BUILDER
    // A named key: the start of its family (a fixed key) and the name, a new
    // text each call.
    std::string _named_key(const WidgetRenderContext& ctx, Key family, std::string_view name) const;
    std::string _op_key(const WidgetRenderContext& ctx, std::string_view name) const {
        return _named_key(ctx, Key::op_family, name);
    }
    std::string _nav_key(const WidgetRenderContext& ctx, std::string_view name) const {
        return _named_key(ctx, Key::nav_family, name);
    }
    std::string _palette_key(const WidgetRenderContext& ctx, std::string_view name) const {
        return _named_key(ctx, Key::palette_family, name);
    }
    // _op_key(ctx, name) written into buffer, whose storage is used again
    // from call to call: for keys made from data (a node id) every frame.
    const std::string& _op_key_into(std::string& buffer, const WidgetRenderContext& ctx, std::string_view name) const;

    // The fixed keys as kept: each identity the editor is asked for, when it
    // is not the one asked for last, gets a new number; a kept key is handed
    // out while it was made for the number now.
    struct KeptKey {
        std::uint64_t made_for = 0;  // 0: never made
        std::string text;
    };
    struct KeptKeys {
        std::uint64_t identity = 0;  // 0: none asked for yet
        Entity entity = 0;
        std::string title;
        std::string state_key;
        std::array<KeptKey, KEY_COUNT> keys;
    };
    mutable KeptKeys _kept_keys;

    // --- state map access ---
    // The tile state map; TypeError when the context has none.
    static StateMap& _state(const WidgetRenderContext& ctx);
    // The shared T stored under key, made (default-constructed) when the key
    // is absent or holds anything else.
    template <class T>
    static std::shared_ptr<T> _shared_entry(const WidgetRenderContext& ctx, std::string_view key) {
        return state_shared<T>(_state(ctx), key);
    }
    // The shared T stored under key, or null; makes nothing.
    template <class T>
    static std::shared_ptr<T> _find_entry(const WidgetRenderContext& ctx, std::string_view key) {
        return find_state_shared<T>(_state(ctx), key);
    }
    // Asks the application for another frame, when the context has its actions.
    static void _request_redraw(const WidgetRenderContext& ctx);

    // --- frame start ---
    // What one frame works on, held for the length of the frame.
    struct Frame {
        std::shared_ptr<NodeRegistry> reg;
        std::shared_ptr<GraphState> graph;
        std::shared_ptr<PreviewTextureCache> textures;
    };
    // The state model's share of a frame's start, in order: the registry (with
    // the built-in types), the graph, the history seeded with it when it has
    // recorded nothing yet, the attribute index rebuilt from it, the hover
    // texture keys emptied, the preview texture cache.
    Frame _begin_frame(const WidgetRenderContext& ctx);

    // --- graph, history, status ---
    // The editor's graph, made empty on first use (or when the entry holds
    // anything else); making it also seeds the history with it, so that the
    // first edit can be undone.
    std::shared_ptr<GraphState> _get_state(const WidgetRenderContext& ctx);
    // Whether st is the graph stored for this editor now.
    bool _is_current_graph(const WidgetRenderContext& ctx, const GraphState& st) const;
    // The editor's undo history. One that has recorded nothing, or none, is
    // seeded with the editor's graph (st when none is stored). So is the
    // stored history when st is the editor's graph but not the one the
    // history last saw (HistoryGraph): the application stored it, before or
    // in place of another. A history stored in place of the one seen is
    // taken as it is, with the graph beside it.
    std::shared_ptr<UndoRedo> _history(const WidgetRenderContext& ctx, const GraphState& st);
    // Records that history goes with graph (the editor put one of them in place).
    void _note_history_graph(const WidgetRenderContext& ctx, const std::shared_ptr<const UndoRedo>& history,
                             const std::shared_ptr<const GraphState>& graph);
    // Records st as a new undo step (none when equal to the last) and drops
    // the moved-nodes marker. Does nothing and returns false when st is no
    // longer the editor's graph (it was replaced in this frame). No redraw.
    bool _commit(const WidgetRenderContext& ctx, const GraphState& st);
    // Puts the graph of a snapshot (a graph dictionary) in place, for undo and
    // redo: built first, so that a snapshot that cannot be read changes
    // nothing (its error reaches the caller); then _replace_graph. The history
    // is left as the caller stepped it.
    void _restore_snapshot(const WidgetRenderContext& ctx, const Value& snapshot);
    // Stores g as the editor's graph, then _forget_old_graph. History,
    // status, run results, textures, view toggles and palette stay (a caller
    // that replaces the graph for good, like clear, import or load, drops
    // those itself).
    void _replace_graph(const WidgetRenderContext& ctx, std::shared_ptr<GraphState> g);
    // Drops what named the ids of the graph the editor had before: both
    // selection entries, the positions applied, the moved-nodes marker, the
    // validation result, a pending link drop, the queued "duplicate" and
    // "delete" requests; clears the canvas selection; requests a redraw.
    void _forget_old_graph(const WidgetRenderContext& ctx);
    // The status line: stored and kept until the next message; reading it does not clear it.
    void _set_status(const WidgetRenderContext& ctx, std::string msg);
    std::string _pop_status(const WidgetRenderContext& ctx) const;
    // The same without a copy, for a frame that draws it: good until the next message.
    std::string_view _status_text(const WidgetRenderContext& ctx) const;

    // --- selection ---
    // The selected node ids in selection order, the first one primary: a copy.
    std::vector<std::int64_t> _selected_node_ids(const WidgetRenderContext& ctx) const;
    // Stores a non-empty selection and makes its first id the primary one;
    // an empty one removes both entries. Neither the canvas selection nor a
    // redraw is touched.
    void _set_selected_node_ids(const WidgetRenderContext& ctx, std::span<const std::int64_t> ids);
    // The primary selection while it names a node of st.
    std::optional<std::int64_t> _selected_node_id(const WidgetRenderContext& ctx, const GraphState& st) const;
    void _set_selected_node_id(const WidgetRenderContext& ctx, std::optional<std::int64_t> node_id);

    // --- node canvas context ---
    // The editor's own canvas context, made on first use with Ctrl as its
    // multiple-selection modifier; whatever context was current stays current.
    node_canvas::ContextPtr _imnodes_ctx(const WidgetRenderContext& ctx);
    // Makes a canvas context current for a scope; the one current before is
    // current again on every way out.
    class CurrentCanvas {
    public:
        explicit CurrentCanvas(node_canvas::Context* ctx) : _previous(node_canvas::GetCurrentContext()) {
            node_canvas::SetCurrentContext(ctx);
        }
        CurrentCanvas(const CurrentCanvas&) = delete;
        CurrentCanvas& operator=(const CurrentCanvas&) = delete;
        ~CurrentCanvas() { node_canvas::SetCurrentContext(_previous); }

    private:
        node_canvas::Context* _previous;
    };

    // --- registry ---
    // The editor's registry (fields().registry, made when null), with the
    // built-in types ensured on every call.
    std::shared_ptr<NodeRegistry> _get_registry();
    // Registers "note" and "reroute", each only when no type of that name is
    // registered. The reroute hands its input on ({"out": in}); a note
    // computes nothing ({}).
    static void _ensure_builtin_nodes(NodeRegistry& reg);

    // --- palette memory and editor centre ---
    static constexpr std::size_t RECENT_TYPES_LIMIT = 12;
    // The stored lists themselves (made empty when absent): changes made to them are kept.
    std::shared_ptr<std::vector<std::string>> _recent_types(const WidgetRenderContext& ctx);
    std::shared_ptr<std::set<std::string>> _favorite_types(const WidgetRenderContext& ctx);
    // Moves (or puts) type_name to the front of the recent types, keeping 12.
    void _record_recent(const WidgetRenderContext& ctx, std::string_view type_name);
    // Stores the centre of the window's remaining content region (call it
    // first thing inside the canvas child, before the canvas begins).
    void _update_editor_metrics(const WidgetRenderContext& ctx);
    // The stored centre, or the mouse position when none is stored.
    std::array<double, 2> _editor_center(const WidgetRenderContext& ctx) const;

    // --- attribute index ---
    std::unordered_map<std::int64_t, AttrRef> _attr_in_idx;   // input attribute id -> node, port
    std::unordered_map<std::int64_t, AttrRef> _attr_out_idx;  // output attribute id -> node, port
    // Both indexes from st, refilled in place: nodes in graph order, a later
    // entry for the same id winning.
    void _rebuild_attr_index(const GraphState& st);
    // Enters (removes) one node's attribute ids, as node allocation (removal) does.
    void _index_node_attrs(const NodeInstance& node);
    void _unindex_node_attrs(const NodeInstance& node);
    // The node and port of an attribute id; the input index is asked first.
    // An indexed node that is no longer in st finds nothing.
    PortLookup _find_node_and_port(GraphState& st, const NodeRegistry& reg, std::int64_t attr_id) const;
    // The first port named name among the inputs (dir exactly "in") or outputs (anything else).
    static const PortSchema* _port_schema_by_name(const NodeSchema& schema, std::string_view dir, std::string_view name);
    // Whether an output may feed an input: true when either is absent, else
    // the data-type rule with an empty dtype read as "any".
    static bool _dtype_compatible(const PortSchema* out_port, const PortSchema* in_port);

    // --- per-record caches ---
    // The editor's preview texture cache, made (with fields().textures) when absent.
    std::shared_ptr<PreviewTextureCache> _preview_tex_cache(const WidgetRenderContext& ctx);

    // --- value coercions ---
    // (x, y): none is (0, 0); a list gives its items 0 and 1 as floats (text
    // parsed); a shorter list is an IndexError, anything else a TypeError.
    static std::array<double, 2> _vec2_xy(const Value& v);
    static std::array<double, 2> _vec2_xy(const ImVec2& v) noexcept { return {v.x, v.y}; }
    // (r, g, b, a) alike, from items 0 to 3; no default alpha.
    static std::array<double, 4> _vec4_rgba(const Value& v);
    static std::array<double, 4> _vec4_rgba(const ImVec4& v) noexcept { return {v.x, v.y, v.z, v.w}; }

    // =======================================================================
    // Node drawing and colours. node_drawing.cpp
    // =======================================================================

    // The last run's record of each node it visited, by node id.
    using RunInfoMap = OrderedMap<std::int64_t, NodeRunInfo>;
    // What the canvas pass hands to the drawing of every node, built once a frame.
    struct NodeDrawInputs {
        IdSet issue_nodes;  // nodes named by the stored validation findings
        IdSet issue_links;  // links named by them
        // The findings the two sets were built from: inputs kept from frame
        // to frame build them again only when another list is stored.
        std::shared_ptr<const ValidationIssues> issues;
        // The graph whose links carry last_outputs to the inputs (for the
        // tooltip of a hovered input); null: no input shows values.
        const GraphState* graph = nullptr;
        const RunInfoMap* run_info = nullptr;        // the last run's records; null: none
        const GraphOutputs* last_outputs = nullptr;  // the last run's outputs; null: none
        std::shared_ptr<const void> run_info_owner;      // keeps run_info alive for the frame
        std::shared_ptr<const void> last_outputs_owner;  // keeps last_outputs alive for the frame
        bool run_overlay = true;     // outline nodes by their last run status
        bool hover_previews = true;  // port tooltips preview the last run's values
    };

    // A note's colours: its "color" parameter (four numbers, or texts holding
    // numbers) clamped to 0..1, and the hovered, selected and title variants
    // derived from it. A colour that is absent or not exactly four numbers is
    // the default: one bad parameter must not stop the canvas.
    struct NotePalette {
        ImVec4 base, hover, selected, title;
    };
    static constexpr std::array<double, 4> NOTE_DEFAULT_COLOR{0.2, 0.2, 0.2, 0.85};
    static NotePalette _note_palette(const Value* color);
    // A note body's size from its "size" parameter (two finite numbers, or
    // texts holding them); anything else is the default 260 x 140.
    static ImVec2 _note_size(const Value* size);

    // Colour pushes for one node, each returning how many it pushed; pushes
    // pops them all when it goes. Role "note" (exactly) takes 6 colours from
    // the note's palette; a last run status colours the outline (1); so does
    // a validation issue (1, pushed last so that it wins).
    static int _push_role_colors(node_canvas::ColorStyles& pushes, std::string_view role, const NodeInstance& node);
    static int _push_run_state_colors(node_canvas::ColorStyles& pushes, const NodeRunInfo* it);
    static int _push_issue_colors(node_canvas::ColorStyles& pushes);
    // The grid background in the theme's panel colour, and transparent grid
    // lines when the "grid_lines" view setting is off (it is seeded from the
    // canvas style when absent). Returns 1 or 3.
    int _push_imnodes_grid_colors(const WidgetRenderContext& ctx, node_canvas::ColorStyles& pushes);
    // A checkbox for the bits `flag` of a style flags word, ticked when any of
    // them is set; returns the word after the user's click. Draws nothing for
    // flag <= 0.
    int _imnodes_style_flag_checkbox(const WidgetRenderContext& ctx, const char* label, int flags, int flag,
                                     std::string_view tooltip);

    // One node on the open canvas: colours, title bar with its context menu,
    // input ports with tooltips, body (the type's hook, whose failures are
    // drawn in its place, or the body of its role), output ports.
    void _draw_node(const WidgetRenderContext& ctx, const NodeDefinition& node_def, NodeInstance& node,
                    const NodeDrawInputs& inputs);
    // The node's right-click menu, opened on its title text: duplicate and
    // delete requests, disconnecting, parameter reset and rename.
    void _render_node_context_menu(const WidgetRenderContext& ctx, const NodeDefinition& node_def,
                                   NodeInstance& node);
    // Width of the rename field for a text: its width plus 40, within 120..220.
    static float _rename_field_width(std::string_view text);
    // Drops the rename text of a menu that closed (or whose node went) since
    // the last frame.
    void _drop_closed_rename_texts(const WidgetRenderContext& ctx);
    // The body of a role: a note shows its "text" wrapped in a child region of
    // its "size"; every other role has none.
    void _render_role_body(const WidgetRenderContext& ctx, std::string_view role, const NodeInstance& node);

    // --- kept from frame to frame (node_drawing.cpp) ---
    struct NodeDrawingKept;
    FileOwned<NodeDrawingKept> _node_drawing_kept;

    // =======================================================================
    // Editor frame. editor_frame.cpp (render)
    // =======================================================================

    // The row below the toolbar, tw wide: the canvas area and the side panel
    // (0 wide when hidden). The panel takes a third, within 260..460, and the
    // canvas the rest less 10, never below 10. (The panel's tab names stay
    // whole in a narrow panel: its tab bar scrolls.)
    struct RowSplit {
        float canvas_w = 0.0f;
        float panel_w = 0.0f;
    };
    static RowSplit _split_row(float tw, bool show_inspector);
    // The minimap's size as a fraction of the canvas from the stored value: a
    // number (or bool), else 0.2, clamped to 0.1..0.45 (NaN gives 0.45).
    static double _minimap_fraction(const Value* stored);
    // The canvas pass, inside the canvas area child: canvas input, nodes,
    // links and minimap, then the handlers that need the finished canvas.
    // `keyboard`: the editor is focused or hovered, so its shortcuts act.
    void _render_canvas(const WidgetRenderContext& ctx, Frame& frame, bool keyboard);
    // What the nodes are drawn with in this frame (issues, run results).
    void _collect_draw_inputs(const WidgetRenderContext& ctx, const GraphState& st, NodeDrawInputs& inputs) const;
    // The values of outputs that reached the input input_attr along st's
    // links, one per link in link order (pointing into outputs), into `out`
    // (emptied first). Asked only for a hovered input: a frame pays nothing
    // for the links of a stored run.
    void _collect_in_values(const GraphState& st, const GraphOutputs& outputs, std::int64_t input_attr,
                            std::vector<const Value*>& out) const;
    void _draw_links(const GraphState& st, const IdSet& issue_links);
    void _draw_minimap(const WidgetRenderContext& ctx);
    // The preview texture keys that hover previews used in the current
    // frame: the canvas pass releases the other "hover:" textures.
    void _mark_hover_tex_used(std::string_view key);
    const TextureKeySet& _hover_used_tex_keys();
    // Empties them (as a frame begins), keeping their nodes (and their texts'
    // storage) for the next marks: a tooltip shown frame after frame then
    // allocates nothing.
    void _clear_hover_used_tex_keys();

    // --- kept from frame to frame (editor_frame.cpp) ---
    struct CanvasPassKept;
    FileOwned<CanvasPassKept> _canvas_pass_kept;

    // =======================================================================
    // Canvas input: shortcuts, panning, wheel, selection sync, focus, saved
    // positions, duplicate and delete requests. canvas_input.cpp
    // =======================================================================

    // Grid positions closer than this on both axes are the same place: the
    // canvas keeps floats, the graph doubles.
    static constexpr double POSITION_TOLERANCE = 1e-3;
    static bool _same_position(const std::array<double, 2>& pos, ImVec2 canvas_pos) noexcept;
    // A graph id as the canvas's int, or nothing when it does not fit.
    static std::optional<int> _canvas_id(std::int64_t id) noexcept;

    // Zeroes the frame's wheel while the canvas area (or a window inside it)
    // is hovered; call with the canvas area child current, before the canvas.
    static void _disable_wheel_in_editor(ImGuiIO& io);
    // The keyboard of the canvas: undo, redo, copy, paste, cut, select all,
    // home, focus (F) and delete. Nothing while text is typed or an item is
    // active. After an undo or redo the frame goes on with the restored graph.
    void _handle_editor_shortcuts(const WidgetRenderContext& ctx, Frame& frame);
    // Pans the canvas with a middle-button drag over it.
    static void _handle_mmb_pan(const WidgetRenderContext& ctx, const ImGuiIO& io);
    // Copies the canvas selection (in selection order, filtered by st) into
    // the selection entries; no selection on the canvas removes them.
    void _sync_selection_from_imnodes(const WidgetRenderContext& ctx, const GraphState& st);
    // Hands each node's stored position to the canvas once per node id.
    void _apply_saved_positions(const WidgetRenderContext& ctx, const GraphState& st);
    // Pans so that the node's centre comes under the canvas area's centre.
    // A node that the graph or the canvas does not know does nothing; returns
    // whether the view was moved.
    bool _focus_node_center(const WidgetRenderContext& ctx, std::int64_t node_id);
    // Carries out the queued "duplicate" and "delete" requests, in that order,
    // each with its own undo step.
    void _handle_duplicate_delete_requests(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                           GraphState& st);
    // Makes copy (a node just allocated in st) a duplicate of source: label,
    // parameters, position 40 right and down; places it and commits.
    void _finish_duplicate(const WidgetRenderContext& ctx, GraphState& st, const NodeInstance& source,
                           NodeInstance& copy);
    // Copies the positions the canvas's node drag moved into the graph, and
    // commits once when the drag is over.
    void _sync_dragged_positions(const WidgetRenderContext& ctx, GraphState& st);

    // --- kept from frame to frame (canvas_input.cpp) ---
    struct CanvasInputKept;
    FileOwned<CanvasInputKept> _canvas_input_kept;

    // =======================================================================
    // Graph editing: allocation, spawning, removal, disconnection, link drop
    // on empty canvas, reroute insertion. editing.cpp, link_drop.cpp
    //
    // Entry points for the frame and the other concerns:
    //  - canvas pass, after EndNodeEditor, every frame, in this order and in
    //    one ID scope (the canvas child): _handle_link_drop_to_empty, then
    //    _render_add_node_popup_for_link (it draws the add-node popup while
    //    one is open; a pick commits, and needs no redraw request);
    //  - Delete: _delete_selected; Ctrl+X: _delete_selected only when
    //    _copy_selected returned true (clipboard group);
    //  - duplicate requests: _alloc_node; delete requests and the canvas
    //    menu's "Delete Selected Nodes": _remove_node (each after dropping
    //    the node's preview textures), then one commit;
    //  - node menu "Disconnect ...": _disconnect_node;
    //  - palette and canvas menu: _spawn_node_at; link menu "Insert
    //    Reroute": _insert_reroute_on_link.
    // All of them run with the editor's canvas context current.
    // =======================================================================

    // --- ids ---
    // The next free id of a kind: the counter's value, passed over (and the
    // counter raised past it) while a node or an attribute of an indexed node
    // already uses it, so that a graph whose counters fell behind never has a
    // node replaced or a link misattached. (Link ids: _new_link_id.)
    static std::int64_t _take_node_id(GraphState& st);
    std::int64_t _take_attr_id(GraphState& st) const;
    // What an edit is about to add to a graph.
    struct NewIds {
        std::size_t nodes = 0;
        std::size_t attrs = 0;  // one per port of the new nodes (_port_count)
        std::size_t links = 0;
    };
    // Every edit that adds nodes or links asks this first: the ids it would
    // take (as _take_node_id, _take_attr_id and _new_link_id hand them out)
    // must be ids the canvas can take, so that no edit leaves behind what the
    // canvas could never draw. The reason when they are not: "<kind> id <id>
    // is beyond the canvas's id range".
    std::optional<std::string> _canvas_ids_refusal(const GraphState& st, const NewIds& adds) const;
    // The same as OverflowError with that reason, nothing taken or added.
    void _check_canvas_ids(const GraphState& st, const NewIds& adds) const;
    // What a user's edit does with it: true, and the status "<what><reason>."
    // with the graph left as it is, when the ids do not fit.
    bool _refuse_beyond_canvas(const WidgetRenderContext& ctx, const GraphState& st, const NewIds& adds,
                               std::string_view what);
    // The attribute ids a node of the schema takes: one per port.
    static std::size_t _port_count(const NodeSchema& schema) noexcept;
    // A node id that must reach the canvas (_canvas_id): OverflowError beyond int.
    static int _require_canvas_node_id(std::int64_t node_id);
    // Removes the links `doomed` picks in one pass, the others keeping their
    // order; returns how many went.
    static std::size_t _erase_links_if(GraphState& st, const std::function<bool(const Link&)>& doomed);

    // --- allocation and spawning ---
    // A new node of the type: fresh node id, one fresh attribute id per port
    // (inputs first, in schema order), the schema's default parameters (deep
    // copies), the on_create hook run on it before it enters the graph and the
    // attribute index. Returns the node st holds: the reference is good until
    // st.nodes changes. A failing hook leaves the ids taken and st unchanged;
    // ids beyond the canvas's range (_check_canvas_ids) are not even taken.
    NodeInstance& _alloc_node(GraphState& st, const NodeDefinition& node_def);
    struct SpawnOptions {
        std::array<double, 2> screen_pos;  // top-left corner, screen pixels; required
        bool select = true;                // the node becomes the whole selection
        bool commit = true;                // one undo step, then a redraw request
    };
    // _alloc_node, then the node placed on the canvas at screen_pos with its
    // grid position read back into pos, its type moved to the front of the
    // recent types, and selected and committed as asked. Null, with the
    // status "Add node failed: <reason>." and nothing changed, when the
    // canvas cannot take the node's ids (_refuse_beyond_canvas).
    NodeInstance* _spawn_node_at(const WidgetRenderContext& ctx, GraphState& st, const NodeDefinition& node_def,
                                 const SpawnOptions& opts);

    // --- removal, deletion, disconnection ---
    // Takes the node out of st and the index with every link at its ports.
    // Selection, textures, history and redraw are left alone; an unknown id
    // changes nothing.
    void _remove_node(GraphState& st, std::int64_t node_id);
    // The same for many nodes at once (ids not in st are passed over), in
    // one pass over the nodes and one over the links.
    void _remove_nodes(GraphState& st, std::span<const std::int64_t> node_ids);
    // The canvas's delete command: the selected nodes (highest id first) or,
    // when none is selected, the canvas's selected links; then the node
    // selection cleared, a redraw and one commit. Nothing selected: nothing.
    void _delete_selected(const WidgetRenderContext& ctx, GraphState& st);
    struct DisconnectSides {
        bool inputs = true;
        bool outputs = true;
    };
    // Removes the links entering the node (inputs) and leaving it (outputs);
    // returns how many went. No status, commit or redraw.
    std::size_t _disconnect_node(GraphState& st, std::int64_t node_id);
    std::size_t _disconnect_node(GraphState& st, std::int64_t node_id, DisconnectSides sides);

    // --- reroute ---
    // Splits the link with a "reroute" node placed half-way between its two
    // nodes (its top-left corner at the midpoint of their centres): one undo
    // step, the reroute selected, status "Inserted reroute.". An unknown link,
    // a missing end or ids the canvas cannot take only set the status. A
    // reroute type without an input "in" and an output "out" is a
    // RuntimeError before anything changes.
    void _insert_reroute_on_link(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st,
                                 std::int64_t link_id);

    // --- link dropped on empty canvas (link_drop.cpp) ---
    static constexpr const char* LINK_DROP_POPUP = "##node_add_from_link";
    // When the canvas reports a link dragged from a known port and released
    // over nothing (not a detached link), stores the pending drop (port, side,
    // mouse position) and opens LINK_DROP_POPUP.
    void _handle_link_drop_to_empty(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);
    // The pending drop: stored whole (replacing any other), read as the stored
    // object itself (null when absent or of another kind), removed.
    void _set_pending_link_drop(const WidgetRenderContext& ctx, PendingLinkDrop drop);
    std::shared_ptr<PendingLinkDrop> _get_pending_link_drop(const WidgetRenderContext& ctx) const;
    void _clear_pending_link_drop(const WidgetRenderContext& ctx);
    // The add-node popup of a pending drop: a search field and the node types
    // by category; a pick spawns the type at the drop point, links its first
    // fitting port to the dropped port (when that port still exists) and
    // commits; the record goes and the popup closes after a pick, "Cancel" or
    // Escape. Draws nothing without a record or while the popup is closed.
    void _render_add_node_popup_for_link(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);
    // The first port of node_def that fits the dropped port: an input when the
    // drop came from an output (pending_dir "out"), else an output, by the
    // data-type rule; nothing when none fits.
    static std::optional<std::string> _find_compatible_port(std::string_view pending_dir,
                                                            const PortSchema* pending_port,
                                                            const NodeDefinition& node_def);

    // =======================================================================
    // Selection clipboard: copy and paste. clipboard.cpp
    //
    // Ctrl+C and the toolbar's "Copy" call _copy_selected; Ctrl+X deletes
    // (_delete_selected) only when it returned true. Ctrl+V and the toolbar's
    // "Paste" call _paste_from_clipboard and commit when it returned more
    // than 0. "Export JSON" / "Import JSON" go through _clipboard_set/_get.
    // =======================================================================

    // The clipboard text through Dear ImGui ("" when there is none).
    static void _clipboard_set(const std::string& text);
    static std::string _clipboard_get();
    // Copies the selected nodes, in selection order, with the links among
    // them to the clipboard as a node-selection payload and resets the paste
    // offset; true when the payload is on the clipboard. Otherwise only the
    // status line changes ("Copy: no nodes selected.", "Copy failed: ...").
    bool _copy_selected(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);
    // The most entries of each kind ("nodes", "links") a paste takes.
    static constexpr std::size_t PASTE_MAX_ENTRIES = 10000;
    // Pastes a node-selection payload from the clipboard as new nodes (new
    // ids, offset 40 grid units further with every paste since the last copy)
    // and the links among them, selects them and reports on the status line.
    // The clipboard is outside input: a text that is no payload, holds more
    // than PASTE_MAX_ENTRIES entries of a kind, or parameters nested deeper
    // than a graph file holds (PARAM_MAX_DEPTH), changes nothing but the
    // status; unusable entries are passed over. Ids the canvas cannot take
    // are an OverflowError before anything changes (_check_canvas_ids).
    // Commits nothing; returns the number of nodes made.
    std::size_t _paste_from_clipboard(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);

    // =======================================================================
    // Node palette. palette.cpp
    // =======================================================================

    // The "Palette" tab of the side panel, drawn into the current window: a
    // search field, then the sections "Recent", "Favorites" (each only when
    // its list is not empty) and "All" (by category, "Other" for none), a row
    // per node type whose label passes the search, each with a button that
    // adds a node of that type near the editor centre. Stored under the
    // palette keys: "search", "spawn_n" (nodes added so far), the favourites
    // (changed by the rows' toggles) and the recent types (read only).
    void _render_palette(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);
    // Adds a node of defn for the palette: counts it under "spawn_n" and puts
    // it at _palette_spawn_pos from the editor centre.
    void _palette_spawn(const WidgetRenderContext& ctx, GraphState& st, const NodeDefinition& defn,
                        std::array<double, 2> center, std::int64_t& count);
    // Where the count-th node added from the palette (counting from 1) goes:
    // the centre moved by ((count - 1) mod 6) x 24 pixels on both axes, the
    // remainder taken in 0..5 whatever the sign of count.
    static std::array<double, 2> _palette_spawn_pos(std::array<double, 2> center, std::int64_t count);

    // Node types by category name (a missing category under empty_category),
    // categories in code-point order, each list sorted by label with ties in
    // type-name order. Shared by the palette and the canvas menu.
    using CategoryMap = std::map<std::string, std::vector<NodeRegistry::DefinitionPtr>>;
    static CategoryMap _types_by_category(const NodeRegistry& reg, std::string_view empty_category);
    // The same as one list in that order, into out (emptied first; its
    // storage used again): for a panel that groups the types every frame.
    struct CategorisedType {
        std::string_view category;  // into defn's schema, or empty_category
        std::size_t order = 0;      // in the registry
        NodeRegistry::DefinitionPtr defn;
    };
    static void _types_by_category(const NodeRegistry& reg, std::string_view empty_category,
                                   std::vector<CategorisedType>& out);
    // A search text as the palette and the menus match it: the white space
    // around it removed, lower-cased.
    static std::string _search_query(std::string_view text);
    // Whether a label passes a query made by _search_query: an empty query
    // passes every label, another one when the lower-cased label holds it.
    static bool _label_matches(std::string_view query, std::string_view label);
    // A Dear ImGui label that shows text whole and takes its identity from id
    // alone (a fixed text; an id made from data belongs in an id scope):
    // id_label of widgets/item_label.hpp, which draws "##" in the text as
    // "# #" and a NUL as U+FFFD, so that Dear ImGui neither hides what
    // follows nor reads an id out of the text.
    static std::string _imgui_label(std::string_view text, std::string_view id);
    // The same written into out (its storage used again), for labels made every frame.
    static const std::string& _imgui_label(std::string_view text, std::string_view id, std::string& out);
    // text as _imgui_label shows it, for a widget that shows a text but takes
    // no id from it (a combo's preview).
    static std::string _imgui_display_text(std::string_view text);
    static const std::string& _imgui_display_text(std::string_view text, std::string& out);
    // Text from data drawn as it is (never a format, never cut at "##"),
    // plainly or greyed out; a frame draws at most DRAWN_TEXT_MAX_CHARS of it
    // and a mark of the cut.
    void _text(std::string_view text);
    void _text_disabled(std::string_view text);
    // A hint to the user, greyed out and wrapped at the window's width, so
    // that a narrow panel cuts none of its words.
    void _hint(std::string_view text);

    // The longest text the editor's fields edit (labels, text parameters,
    // rename, file path, searches). A field costs its text's length in every
    // frame it is drawn (a few milliseconds at this size, most of it Dear
    // ImGui drawing the line), so a longer one (a paste of many megabytes) is
    // shown cut and read-only, with a tooltip saying why; copy, export and
    // save keep it whole.
    static constexpr std::size_t EDITABLE_TEXT_MAX_BYTES = 1024 * 1024;
    static constexpr TextFieldOptions TEXT_FIELD_LIMITS{.max_bytes = EDITABLE_TEXT_MAX_BYTES};
    // The text stored under key, for a field to edit in place: made from
    // fallback when absent, from the text form of any other kind of value.
    static std::string& _stored_text(StateMap& state, std::string_view key, std::string_view fallback);

    // --- kept from frame to frame (palette.cpp) ---
    struct PaletteKept;
    FileOwned<PaletteKept> _palette_kept;

    // =======================================================================
    // Canvas and link context menus. menus.cpp
    // =======================================================================

    // The canvas right-click menu "##node_graph_menu", opened on empty canvas
    // while no other popup is open: "Add Node" (a filter field, then types
    // without category, then a submenu per category; a node goes where the
    // menu was opened), "Add Note" (at the mouse), "Align" (two or more
    // selected), "Distribute" (three or more), "Delete Selected Nodes" and
    // "Delete Selected Links". Called inside the canvas, after the link menu.
    void _render_background_context_menu(const WidgetRenderContext& ctx, GraphState& st, const NodeRegistry& reg);
    // Where a node picked in "Add Node" goes: the stored position of the
    // menu's opening when it is a pair of numbers, else the mouse position.
    std::array<double, 2> _menu_spawn_pos(const WidgetRenderContext& ctx) const;
    // The link under the pointer: its value from the last run in a tooltip,
    // and on a right click the link menu "##node_graph_link_menu" ("Delete
    // Link", "Insert Reroute") for its id, kept under _op_key "link_ctx".
    // Called inside the canvas before its nodes and links are drawn: the
    // canvas answers from the previous frame.
    void _render_link_context_menu(const WidgetRenderContext& ctx, GraphState& st, const NodeRegistry& reg);
    // The hover tooltip of link link_id showing value ("Last link value"),
    // its texture under "hover:link:<id>", marked as used in this frame;
    // owner keeps value alive and unchanged (the stored run), when given.
    void _render_link_value_tooltip(const WidgetRenderContext& ctx, std::int64_t link_id, const Value& value,
                                    const std::shared_ptr<const void>& owner = nullptr);

    // =======================================================================
    // Links created, destroyed and hovered on the canvas. links.cpp
    // =======================================================================

    // What the canvas reported about links in one frame: a link drawn from
    // the attribute where the drag started to the one it was dropped on, and
    // the id of a link the user detached.
    struct LinkEvents {
        std::optional<std::pair<std::int64_t, std::int64_t>> created;
        std::optional<std::int64_t> destroyed;
    };
    // The current canvas context's reports (ask after EndNodeEditor).
    static LinkEvents _canvas_link_events();
    // Turns the canvas's link reports of this frame into graph changes:
    // _apply_link_events with _canvas_link_events(). Called by the frame right
    // after EndNodeEditor.
    void _handle_links(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st);
    // A created link is checked (known ends, one output and one input, the
    // output node's can_link hook or else the data types, not already there)
    // and stored output to input, after dropping the other links of an input
    // that takes one link; a refusal sets its status ("Link rejected: ...")
    // and ends the call. Then a destroyed link is removed. Each change is one
    // commit and a redraw request.
    void _apply_link_events(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st,
                            const LinkEvents& events);
    // A free id for a new link of st, taken from its counter; a counter that
    // fell to or below a stored link id is first moved past them all.
    static std::int64_t _new_link_id(GraphState& st);

    // =======================================================================
    // Side panel and node inspector, validation list. inspector.cpp
    // =======================================================================

    // The side panel's size, both parts required: {.width = w, .height = h}.
    struct PanelSize {
        struct Extent {
            double value;
            Extent(double v) : value(v) {}  // no default: a part left out does not compile
        };
        Extent width;
        Extent height;
    };
    // The side panel: a child window "##node_graph_inspector" of that size
    // with the tabs "Inspector", "Palette", "Validation", "Preview" and "Run",
    // only the selected tab's content drawn.
    void _render_inspector(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st, PanelSize size);
    // The "Inspector" tab: the selected node's label, its type, then its
    // type's inspector hook or its parameters (by visibility and group),
    // then "Duplicate" and "Delete", which queue their request under
    // _op_key "duplicate" / "delete" for the frame to carry out. A node of an
    // unregistered type shows "Unknown node type: <type>" instead of its
    // parameters. An edit requests a redraw and commits once it is finished.
    void _render_node_inspector(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st,
                                std::optional<std::int64_t> node_id);
    // The "Validation" tab: "Refresh" validates the graph and stores the
    // findings under _validation_key; a row per finding, a click on it (or
    // on its "Focus") selecting its node and bringing it into view.
    void _render_validation_tab(const WidgetRenderContext& ctx, const NodeRegistry& reg, const GraphState& st);
    // Makes node_id the only selected node, on the canvas and in the stored
    // selection, and brings it into view. An id the canvas does not know
    // selects nothing there and fails nowhere.
    void _go_to_node(const WidgetRenderContext& ctx, std::int64_t node_id);

    // --- kept from frame to frame (inspector.cpp) ---
    struct InspectorKept;
    FileOwned<InspectorKept> _inspector_kept;

    // =======================================================================
    // Parameter editors. param_editors.cpp
    // =======================================================================

    // What one parameter editor did in a frame: it wrote a value into the
    // node (changed), and an edit was finished, so that it belongs in the
    // undo history now (commit_now).
    struct ParamEditResult {
        bool changed = false;
        bool commit_now = false;

        bool operator==(const ParamEditResult&) const = default;
    };
    // The editor of one parameter of node, inside an id scope named after it
    // and disabled when it is read-only: a reset button "R" (enabled while
    // the value differs from the default), then the editor of its kind
    // ("float", "int", "bool", "enum", "vec2", "rgba", a text field for any
    // other kind), and its tooltip while hovered. Edits go straight into
    // node.params. A stored value that the kind's editor cannot read is shown
    // as its text with an error mark; "R" still repairs it.
    ParamEditResult _render_param(const ParamSchema& prm, NodeInstance& node);
    // Replaces node_id's parameters by exactly its type's declared defaults
    // (a later parameter of the same name winning). An id st does not hold
    // changes nothing. No commit, no redraw.
    static void _reset_node_params_to_defaults(GraphState& st, std::int64_t node_id, const NodeDefinition& node_def);
    // The editors by kind, with their helpers (defined in param_editors.cpp).
    struct ParamEditors;

    // --- kept from frame to frame (param_editors.cpp) ---
    struct ParamEditorsKept;
    FileOwned<ParamEditorsKept> _param_editors_kept;

    // =======================================================================
    // Toolbar and its tools popup. toolbar.cpp
    // =======================================================================

    // The toolbar, drawn at the cursor (the frame's first step in the editor's
    // root region): a row of "G" (grid lines) and "M" (minimap) toggles,
    // "Home", "Focus", "Undo", "Redo", "Copy", "Paste" and "Tools", then the
    // status line as it stood when the call began; a control that does not
    // fit in the room left on its line starts the next one. Then the tools
    // popup "##ne_tools" while open, and a separator. The editor's canvas
    // context is current for the call. Failures of the row reach the caller;
    // the popup shows its own on the status line. After Undo or Redo, and the
    // popup's Import and Clear Graph, the editor's graph is another object:
    // callers fetch it again (_get_state) for the rest of the frame. Load
    // fills the graph object in place (and the attribute index with it).
    void _render_toolbar(const WidgetRenderContext& ctx, GraphState& st);
    // The popup's text fields: a field on the text kept under key (see
    // _stored_text), FIELD_WIDTH wide; returns the text after the user's edit.
    static std::string _stored_text_field(StateMap& state, const char* label, std::string_view key,
                                          std::string_view fallback);
    // The popup's five sections, each headed by its name in grey, inside one
    // guard that turns a failure into the status "<kind>: <message>" and
    // skips the rest of the popup for that frame.
    void _render_tools_popup(const WidgetRenderContext& ctx, NodeRegistry& reg, GraphState& st);
    // "Hover Preview" and "Run Overlay" (both on until unticked); unticking
    // "Hover Preview" releases the hover textures.
    void _render_view_section(const WidgetRenderContext& ctx);
    // The six arrange commands on the selection (_arrange_selected).
    void _render_arrange_section(const WidgetRenderContext& ctx, GraphState& st);
    // "Load <id>" per pack of _pack_catalogue(), then the "Module" field
    // (_nav_key "pack_module") with its "Load" button, which loads the pack
    // of the typed name (blanks around it ignored) from the same catalogue.
    void _render_packs_section(const WidgetRenderContext& ctx, NodeRegistry& reg);
    // "Export JSON": the graph file payload, keys in payload order, indent 2,
    // onto the clipboard. "Import JSON": the graph read from the clipboard
    // (a payload or a bare graph dictionary) replaces the editor's graph, one
    // Undo away; a blank clipboard ("Import: clipboard empty."), an object
    // with none of a graph's keys ("Import: clipboard holds no graph.") or a
    // graph a graph file cannot hold (check_param_depth) is refused and
    // changes nothing.
    void _render_clipboard_section(const WidgetRenderContext& ctx, GraphState& st);
    // The graph file path (_nav_key "file_path", "graph.json" at first), used
    // as typed; "Browse Load" and "Browse Save" pick it with the desktop's
    // dialogs; "Save" writes the graph file (replacing the file in one step);
    // "Load" fills the editor's graph with the file's (_load_whole_graph; a
    // graph it could not save again, check_param_depth, is refused), and
    // "Clear Graph" replaces it by an empty one, each one Undo away.
    void _render_file_section(const WidgetRenderContext& ctx, GraphState& st);
    // The replacement of the whole graph by Clear Graph and Import: any edit
    // of the old graph not yet recorded is committed, g becomes the editor's
    // graph (_replace_graph: selection, applied positions, moved nodes,
    // validation and canvas selection go) and is committed, so that one Undo
    // brings the old graph back; the last run's results, records and pause,
    // the breakpoints and the runner with its cache are dropped, and every
    // preview texture is released. View toggles, file path, palette memory,
    // status and the stop-on-error switch stay.
    void _replace_whole_graph(const WidgetRenderContext& ctx, std::shared_ptr<GraphState> g);
    // The same for Load, except that the editor's graph object stays and
    // takes loaded's content, so that whatever holds it sees the loaded graph;
    // the attribute index follows at once.
    void _load_whole_graph(const WidgetRenderContext& ctx, GraphState loaded);
    // What both drop of the old graph's runs: results, records, pause,
    // breakpoints, the runner, every preview texture.
    void _drop_run_state(const WidgetRenderContext& ctx);
    // The folder the file dialogs open in for a path as typed: "~" expanded,
    // trailing separators and "." parts ignored, the last part dropped; "."
    // when nothing is left of a relative path, "/" of an absolute one.
    static std::string _file_dialog_start_dir(std::string_view path);
    // The packs the popup offers and loads by name: the built-in catalogue.
    virtual const PackCatalogue& _pack_catalogue() const;

    // --- kept from frame to frame (toolbar.cpp) ---
    struct ToolbarKept;
    FileOwned<ToolbarKept> _toolbar_kept;

    // =======================================================================
    // Arrange, align, distribute, snap. layout_tools.cpp
    // =======================================================================

    // Layout operations move nodes by their stored positions (NodeInstance::pos,
    // grid space, smallest y at the top); node sizes play no part. Each writes
    // a node's pos and then its place on the editor's canvas.

    // Positions to write, in order, one per node id.
    using NodePositions = OrderedMap<std::int64_t, std::array<double, 2>>;

    // The tools popup's arrange command on the selected nodes, taken in
    // selection order (ids without a node skipped; an id selected twice
    // counts twice): "align_left" / "align_right" move every x to the smallest
    // / largest x, "align_top" / "align_bottom" every y to the smallest /
    // largest y; "distribute_x" / "distribute_y" space three or more nodes
    // evenly between the first and the last on that axis (fewer stay). Then
    // every node is put on the canvas again, a redraw is requested and the
    // graph committed. Fewer than two nodes: only the status "Arrange needs at
    // least 2 selected nodes."; another mode: ValueError "Unknown arrange
    // mode: <mode>" with nothing changed.
    void _arrange_selected(const WidgetRenderContext& ctx, GraphState& st, std::string_view mode);
    // The canvas menu's Align: two or more of node_ids' nodes (ids without a
    // node skipped, repeats counted) moved to the smallest ("left", "top"),
    // largest ("right", "bottom") or mean ("center_x", "center_y") of their x
    // or y. Another mode, or fewer nodes, changes nothing. No commit, status
    // or redraw.
    void _align_selected(const WidgetRenderContext& ctx, GraphState& st, std::span<const std::int64_t> node_ids,
                         std::string_view mode);
    // The canvas menu's Distribute: three or more nodes, stably sorted on
    // axis "x" or "y", placed at first + step * i with step = (last - first) /
    // (n - 1). Another axis, or fewer nodes, changes nothing. No commit,
    // status or redraw.
    void _distribute_selected(const WidgetRenderContext& ctx, GraphState& st, std::span<const std::int64_t> node_ids,
                              std::string_view axis);
    // Writes each position into its node and onto the canvas, in order; an id
    // without a node is skipped. No commit, status or redraw.
    void _set_node_positions(const WidgetRenderContext& ctx, GraphState& st, const NodePositions& positions);
    // Moves each node to the nearest grid point (the canvas style's
    // GridSpacing, 24 when not above 0), halves to even, never to -0.0.
    // ValueError for a NaN coordinate, OverflowError for an infinite one; the
    // nodes before it stay moved. No commit, status or redraw.
    void _snap_nodes_to_grid(const WidgetRenderContext& ctx, GraphState& st, std::span<const std::int64_t> node_ids);

    // =======================================================================
    // Run tab, run state and results. run_panel.cpp
    // =======================================================================

    // The per-node records of a run, by node id.
    using RunRecords = OrderedMap<std::int64_t, NodeRunInfo>;

    // --- run state: the entries under the run keys of the state model ---
    // The editor's runner, made (with an empty cache) when the entry holds
    // none; it stays, with its cache, from frame to frame.
    std::shared_ptr<GraphRunner> _runner(const WidgetRenderContext& ctx);
    // The breakpoints: the ints of a stored list, or a stored int; anything
    // else is none. The entry is written back on every call as the ascending
    // list of distinct ids (an empty list the first time).
    std::set<std::int64_t> _breakpoints(const WidgetRenderContext& ctx);
    void _store_breakpoints(const WidgetRenderContext& ctx, const std::set<std::int64_t>& bps);
    // The breakpoints as _breakpoints reads them, ascending, into ids
    // (emptied first; its storage used again): a stored entry already in its
    // normal form is read and left as it is, any other is written back in it.
    void _read_breakpoints(const WidgetRenderContext& ctx, std::vector<std::int64_t>& ids);
    // The outputs and the records of the last stored run, as stored (shared,
    // never changed once stored); empty ones, not stored, when there are none.
    std::shared_ptr<const GraphOutputs> _last_run_outputs(const WidgetRenderContext& ctx) const;
    std::shared_ptr<const RunRecords> _last_run_info(const WidgetRenderContext& ctx) const;
    // The run error: "" from the start of each run attempt; the failure's
    // "Kind: message" when the attempt fails, also put on the status line.
    void _clear_run_error(const WidgetRenderContext& ctx);
    void _set_run_error(const WidgetRenderContext& ctx, std::string message);
    // Stores the run's outputs and records, sets (stopped run) or removes the
    // pause, and puts _run_status_message on the status line.
    void _store_run_result(const WidgetRenderContext& ctx, GraphRunResult rr);
    // "Stopped at breakpoint: node 4", "Run OK: ok=2 cached=1 skipped=0 (3 node(s))", ...
    static std::string _run_status_message(const GraphRunResult& rr);

    // --- run actions ---
    // What one frame of the run tab works with. The pause is the one stored
    // when the frame began, whatever a run of this frame stores; the
    // stop-on-error switch is read when a run starts.
    struct RunTabFrame {
        const WidgetRenderContext& ctx;
        const NodeRegistry& reg;
        const GraphState& st;
        std::shared_ptr<GraphRunner> runner;
        std::optional<std::int64_t> paused_at;
        bool can_resume = false;  // paused, and not on an error
        bool stop_on_error = true;
    };
    struct RunRequest {
        std::optional<std::vector<std::int64_t>> targets;  // nullopt: the whole graph
        std::vector<std::int64_t> breakpoints;
    };
    // One traced run (never throws): the error cleared, the result stored, the
    // node it stopped at selected and shown; a failure becomes the run error.
    // Asks for a redraw.
    void _run(RunTabFrame& f, RunRequest request);
    // Runs up to the node after the pause in compile order (from the top: up
    // to the second node, whatever the pause). A graph that does not compile
    // becomes the run error; an empty one does nothing.
    void _step(RunTabFrame& f, bool from_top);
    // Runs on from the pause with the stored breakpoints that come after it
    // in compile order (all of them without a pause).
    void _continue(RunTabFrame& f);
    // The compile order of the graph; none when it does not compile, which
    // then is the run error (and a redraw is asked for).
    std::optional<std::vector<std::int64_t>> _run_order(RunTabFrame& f);
    // The breakpoint of a step: the node after paused_at in order, or the
    // second node when there is no pause there (or from_top); none at the end.
    static std::optional<std::int64_t> _step_breakpoint(std::span<const std::int64_t> order,
                                                        std::optional<std::int64_t> paused_at, bool from_top);
    // The breakpoints of a continue: those of bps after paused_at in order
    // (ascending); all of bps, ascending, when paused_at is not in order.
    static std::vector<std::int64_t> _continue_breakpoints(const std::set<std::int64_t>& bps,
                                                           std::span<const std::int64_t> order,
                                                           std::optional<std::int64_t> paused_at);

    // --- the tab and its sections ---
    // Draws the run tab into the current window: title and stop-on-error
    // switch, run toolbar and run error, status filters, node table, the
    // selected node's outputs and log.
    void _render_run_tab(const WidgetRenderContext& ctx, const NodeRegistry& reg, const GraphState& st,
                         std::optional<std::int64_t> selected_node_id);
    void _render_run_toolbar(RunTabFrame& f, std::optional<std::int64_t> selected_node_id);
    // The status filter map, stored and repaired: "ok", "cached", "skipped",
    // "error" and "none" are bools (true when missing or not a bool); other
    // entries stay. Returns the stored map, which a filter's click changes in place.
    Dict& _run_filters(const WidgetRenderContext& ctx);
    void _render_run_filters(RunTabFrame& f, const RunRecords& records);
    void _render_focus_first_error(RunTabFrame& f, const RunRecords& records);
    void _render_run_table(RunTabFrame& f, const RunRecords& records, const Dict& filters,
                           std::optional<std::int64_t> selected_node_id);
    void _render_run_outputs(const WidgetRenderContext& ctx, const std::shared_ptr<const GraphOutputs>& outputs,
                             const RunRecords& records, std::optional<std::int64_t> selected_node_id);
    // The lowest id of st whose record has the status "error".
    static std::optional<std::int64_t> _first_error_node(const GraphState& st, const RunRecords& records);
    // A run time for the table: "12.50"; "" for 0, less, or NaN.
    static std::string _run_time_text(double ms);
    static constexpr std::size_t RUN_TRACE_MAX_CHARS = 1200;
    // A value of the node table this many font sizes wide or wider is not
    // short: it widens its column no further, and is cut there.
    static constexpr float RUN_TABLE_SHORT_VALUE_EMS = 20.0f;
    // A failed node's record, drawn into an open tooltip (the run table's
    // status cell, the node on the canvas): its error text ("error" when
    // empty), then below a separator its trace, without the trace's first
    // line where that line is the error text again; the trace cut after
    // RUN_TRACE_MAX_CHARS characters. Each shows as much as the display
    // holds, a long error leaving the trace under it the room it needs (up
    // to half the tooltip).
    void _render_run_failure(const NodeRunInfo& info);

    // --- kept from frame to frame (run_panel.cpp) ---
    struct RunTabKept;
    FileOwned<RunTabKept> _run_tab_kept;

    // =======================================================================
    // Preview tab and preview textures. preview_panel.cpp
    // =======================================================================

    // The view toggles: on when absent, else the stored value's truth.
    bool _hover_previews_enabled(const WidgetRenderContext& ctx) const;
    bool _run_overlay_enabled(const WidgetRenderContext& ctx) const;
    // Releases and removes the cached textures whose key begins with
    // key_prefix (every one without a prefix). Makes no cache.
    void _cleanup_preview_textures(const WidgetRenderContext& ctx,
                                   std::optional<std::string_view> key_prefix = std::nullopt);
    // Draws the preview tab into the current window: the output of the
    // selected node chosen in its "Output" combo (remembered per node), large;
    // the node's other preview textures are released.
    void _render_preview_tab(const WidgetRenderContext& ctx, const GraphState& st,
                             std::optional<std::int64_t> selected_node_id);
    // The names of a node's outputs in code-point order.
    static std::vector<std::string> _output_names(const Dict& outputs);
    // The same into names (emptied first; its storage used again), pointing into outputs.
    static void _output_names(const Dict& outputs, std::vector<std::string_view>& names);
    // "<id>:", the start of every preview texture key of a node's outputs (the
    // colon keeps node 12's textures out of node 1's).
    static std::string _node_texture_prefix(std::int64_t node_id);

    // --- kept from frame to frame (preview_panel.cpp) ---
    struct PreviewTabKept;
    FileOwned<PreviewTabKept> _preview_tab_kept;
};

}  // namespace mosaro
