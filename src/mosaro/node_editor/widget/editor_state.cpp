// The editor's state model: its record, its tile state keys and entries, the
// graph, history and status line, the selection, its canvas context, the
// registry with the built-in types, palette memory, the editor centre, the
// attribute index and the value coercions.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

namespace mosaro {

namespace nc = node_canvas;

namespace {

// "\" and ":" as "\\" and "\:", so that the parts of a key suffix stay apart.
void append_escaped(std::string& out, std::string_view part) {
    // A title "a:b" with state key "c" gives "a\:b:c", and a title "a" with state key "b:c" gives
    // "a:b\:c". Unescaped, both would read "a:b:c" and two editors would share their entries.
    for (const char c : part) {
        if (c == '\\' || c == ':') out += '\\';
        out += c;
    }
}

}  // namespace

NodeGraphEditor::NodeGraphEditor() : NodeGraphEditor(Fields{}) {}

NodeGraphEditor::NodeGraphEditor(Fields fields) : _f(std::move(fields)) {}

// ---------------------------------------------------------------------------
// Keys

namespace {

// KEY_SPECS pastes a family token in front of _PREFIX to reach these constants, so a new family in
// the key list needs a constant named that way here.
constexpr std::string_view OP_PREFIX = "__node_graph_op__:";
constexpr std::string_view NAV_PREFIX = "__node_graph_nav__:";
constexpr std::string_view PALETTE_PREFIX = "__node_graph_palette__:";

// prefix + "<entity>:<title>:<state_key>" (+ ":" + name), written into key
// (its storage used again).
void write_editor_key(std::string& key, std::string_view prefix, Entity entity, std::string_view title,
                      std::string_view state_key, std::optional<std::string_view> name) {
    key.assign(prefix);
    key += std::to_string(entity);
    key += ':';
    append_escaped(key, title);
    key += ':';
    append_escaped(key, state_key);
    // Entity 7, title "Main", state key "s" and name "x" after OP_PREFIX give
    // "__node_graph_op__:7:Main:s:x". A name that is present but empty still adds its ":", unlike
    // nullopt. The name is not escaped: it comes last, so a ":" in it cannot shift the parts
    // before it.
    if (name) {
        key += ':';
        key += *name;
    }
}

// What a fixed key is made of: a prefix, and the name of a named key.
struct KeySpec {
    std::string_view prefix;
    std::optional<std::string_view> name;
};

#define MOSARO_NODE_EDITOR_PLAIN_SPEC(name, prefix) KeySpec{prefix, std::nullopt},
#define MOSARO_NODE_EDITOR_NAMED_SPEC(name, family, entry) KeySpec{family##_PREFIX, entry},
// _key uses the numeric value of a Key as the index into this array, so the entries must stand in
// the order of that enum. The static_assert in _key compares the counts and would not notice two
// swapped entries.
constexpr std::array KEY_SPECS{
    MOSARO_NODE_EDITOR_KEYS(MOSARO_NODE_EDITOR_PLAIN_SPEC, MOSARO_NODE_EDITOR_NAMED_SPEC)};
#undef MOSARO_NODE_EDITOR_PLAIN_SPEC
#undef MOSARO_NODE_EDITOR_NAMED_SPEC

}  // namespace

// Gives the kept text of one key, written again when the entity, title or state key differs from
// the call before. The reference is to storage inside the editor: asking for another Key leaves it
// alone, but asking for the same Key under another identity overwrites it. A caller that needs the
// text for longer must copy it. The method is const, yet it writes to _kept_keys.
const std::string& NodeGraphEditor::_key(const WidgetRenderContext& ctx, Key key) const {
    static_assert(KEY_SPECS.size() == KEY_COUNT);
    KeptKeys& kept = _kept_keys;
    // An identity of 0 means that nothing has been kept yet. The test makes the first call fill in
    // the fields even when they happen to equal their initial values.
    if (kept.identity == 0 || kept.entity != ctx.entity || kept.title != _f.title || kept.state_key != _f.state_key) {
        ++kept.identity;
        kept.entity = ctx.entity;
        kept.title = _f.title;
        kept.state_key = _f.state_key;
    }
    const auto index = static_cast<std::size_t>(key);
    KeptKey& made = kept.keys[index];
    // Raising the identity outdates all kept texts at once without touching them. After a step
    // from 3 to 4, a text made for 3 is rewritten when it is next asked for, into the same string.
    if (made.made_for != kept.identity) {
        write_editor_key(made.text, KEY_SPECS[index].prefix, ctx.entity, _f.title, _f.state_key,
                         KEY_SPECS[index].name);
        made.made_for = kept.identity;
    }
    return made.text;
}

// Puts the name straight after the text of the family key, adding no separator and no escape. The
// result is a string of its own, so later key calls do not change it.
std::string NodeGraphEditor::_named_key(const WidgetRenderContext& ctx, Key family, std::string_view name) const {
    const std::string& start = _key(ctx, family);
    std::string key;
    key.reserve(start.size() + name.size());
    key.append(start).append(name);
    return key;
}

// Builds the same text as _named_key does for the op family, but in the caller's buffer, whose
// storage can serve many names in a row. The name must not be a view into that buffer, because
// assign overwrites it before the name is read.
const std::string& NodeGraphEditor::_op_key_into(std::string& buffer, const WidgetRenderContext& ctx,
                                                 std::string_view name) const {
    buffer.assign(_key(ctx, Key::op_family)).append(name);
    return buffer;
}

// ---------------------------------------------------------------------------
// State map access and frame start

StateMap& NodeGraphEditor::_state(const WidgetRenderContext& ctx) {
    // The graph, the history and the selection live in this map and not in the editor object, so
    // without it there is nothing to work on. The other methods rely on this throw and do not test
    // ctx.state themselves.
    if (!ctx.state) throw TypeError("the node graph editor needs a tile state map; the render context has none");
    return *ctx.state;
}

void NodeGraphEditor::_request_redraw(const WidgetRenderContext& ctx) {
    if (ctx.actions) ctx.actions->request_redraw();
}

NodeGraphEditor::Frame NodeGraphEditor::_begin_frame(const WidgetRenderContext& ctx) {
    Frame frame;
    frame.reg = _get_registry();
    frame.graph = _get_state(ctx);
    // Also a graph the application stored itself starts the history as it
    // stands now, before this frame edits it: its first edit can be undone
    // even when no toolbar asks for the history.
    (void)_history(ctx, *frame.graph);
    // The index belongs to the editor object, not to a graph, so it may still describe the graph
    // of an earlier call. Port lookups during the frame need it to match this one.
    _rebuild_attr_index(*frame.graph);
    // Emptied before anything is drawn, so that the set holds the marks of this frame alone when
    // _render_canvas hands it to the texture cleanup at its end.
    _clear_hover_used_tex_keys();
    frame.textures = _preview_tex_cache(ctx);
    return frame;
}

// ---------------------------------------------------------------------------
// Graph, history, status

std::shared_ptr<GraphState> NodeGraphEditor::_get_state(const WidgetRenderContext& ctx) {
    // Returns the stored graph, or makes an empty one together with its history. Later calls then
    // find the same object, so an edit through the returned pointer is an edit of the stored
    // graph.
    const std::string& key = _graph_key(ctx);
    if (auto graph = _find_entry<GraphState>(ctx, key)) return graph;
    auto graph = std::make_shared<GraphState>();
    // The history starts from the graph as it is made, whatever an older
    // history held: the first edit is then a step that undo can take back.
    auto history = _find_entry<UndoRedo>(ctx, _history_key(ctx));
    // An existing history object is reset in place and not exchanged, so whoever holds a pointer
    // to it sees the new start too.
    if (!history) history = std::make_shared<UndoRedo>();
    history->reset(graph->to_dict());
    _state(ctx).set(key, Value(graph));
    _state(ctx).set(_history_key(ctx), Value(history));
    // Without this note the next _history call would not recognise the pair of graph and history
    // as one it has seen.
    _note_history_graph(ctx, history, graph);
    return graph;
}

// Compares addresses, not contents: an equal copy of the graph, or the old graph after a
// replacement, does not count as current. With no graph stored the answer is false.
bool NodeGraphEditor::_is_current_graph(const WidgetRenderContext& ctx, const GraphState& st) const {
    return _find_entry<GraphState>(ctx, _graph_key(ctx)).get() == &st;
}

// Returns the history for st, making or restarting it where needed. The note kept as HistoryGraph
// tells which graph and which history were last seen together. Comparing it with what is stored
// now shows whether the graph was exchanged without _replace_graph.
std::shared_ptr<UndoRedo> NodeGraphEditor::_history(const WidgetRenderContext& ctx, const GraphState& st) {
    const std::string& key = _history_key(ctx);
    std::shared_ptr<UndoRedo> history = _find_entry<UndoRedo>(ctx, key);
    const bool made = !history;
    if (made) history = std::make_shared<UndoRedo>();
    const std::shared_ptr<GraphState> graph = _find_entry<GraphState>(ctx, _graph_key(ctx));
    const std::shared_ptr<HistoryGraph> seen = _find_entry<HistoryGraph>(ctx, _history_graph_key(ctx));
    const bool is_editors = graph && graph.get() == &st;
    // The note holds weak references, so it keeps neither object alive. An expired one locks to
    // null and cannot match a history that exists, which also makes this false for a history made
    // just above.
    const bool seen_history = seen && seen->history.lock() == history;
    const bool seen_graph = seen && seen->graph.lock() == graph;
    // The graph the history last saw stands under the key no longer: the
    // steps recorded belong to a graph the editor does not hold.
    const bool other_graph = is_editors && seen_history && !seen_graph;
    // Say the note names graph A and the application has stored B under the key: for st = B the
    // history is restarted from B. After _replace_graph the note already names B, so the recorded
    // steps stay. If the history object itself was exchanged, seen_history is false and its steps
    // are kept, provided it has a current snapshot.
    if (made || !history->current || other_graph) history->reset(st.to_dict());
    if (made) _state(ctx).set(key, Value(history));
    // A graph that is not the editor's own must not enter the note, or the next call for the real
    // one would take it for a foreign graph and restart the history.
    if (is_editors && !(seen_history && seen_graph)) _note_history_graph(ctx, history, graph);
    return history;
}

void NodeGraphEditor::_note_history_graph(const WidgetRenderContext& ctx,
                                          const std::shared_ptr<const UndoRedo>& history,
                                          const std::shared_ptr<const GraphState>& graph) {
    const auto seen = _shared_entry<HistoryGraph>(ctx, _history_graph_key(ctx));
    seen->graph = graph;
    seen->history = history;
}

// Records st as it stands now, so it is to be called after an edit. A graph that is no longer the
// stored one is refused with false, and nothing is recorded for it.
bool NodeGraphEditor::_commit(const WidgetRenderContext& ctx, const GraphState& st) {
    if (!_is_current_graph(ctx, st)) return false;
    // If _history has to restart here, it starts from st with the edit already in it, and undo
    // could not take that edit back. That is why the starting snapshot has to be taken before the
    // edit, as _begin_frame does.
    _history(ctx, st)->commit(st.to_dict());
    // Reached after a successful commit; a refused one leaves this entry as it was.
    _state(ctx).erase(_moved_nodes_key(ctx));
    return true;
}

// Builds a new graph object instead of changing the current one, so pointers into the old graph do
// not reach the restored one. If from_dict throws, the stored graph is still untouched.
void NodeGraphEditor::_restore_snapshot(const WidgetRenderContext& ctx, const Value& snapshot) {
    _replace_graph(ctx, std::make_shared<GraphState>(GraphState::from_dict(snapshot)));
}

void NodeGraphEditor::_replace_graph(const WidgetRenderContext& ctx, std::shared_ptr<GraphState> g) {
    if (!g) throw TypeError("the editor's graph cannot be replaced by nothing");
    // The editor's own replacement: the history goes on with it (an undo or
    // redo has already stepped it; clear, import and load record steps).
    _note_history_graph(ctx, _find_entry<UndoRedo>(ctx, _history_key(ctx)), g);
    // This moves g away, so the note above has to be written first. The attribute index is not
    // updated here and still describes the old graph; render rebuilds it when the toolbar has
    // exchanged the graph.
    _state(ctx).set(_graph_key(ctx), Value(std::move(g)));
    _forget_old_graph(ctx);
}

void NodeGraphEditor::_forget_old_graph(const WidgetRenderContext& ctx) {
    StateMap& state = _state(ctx);
    // These entries were written for the graph that is gone. Its ids may name other nodes or links
    // in the new graph, so a selection or a pending delete request carried over could hit the
    // wrong ones.
    for (const std::string& key : {_selection_key(ctx), _selection_list_key(ctx), _pos_applied_key(ctx),
                                   _moved_nodes_key(ctx), _validation_key(ctx), _link_drop_key(ctx),
                                   _duplicate_request_key(ctx), _delete_request_key(ctx)})
        state.erase(key);
    // The canvas keeps a selection of its own outside the state map, so erasing the entries is not
    // enough. The clear calls act on the current context, hence the scope that makes this editor's
    // context current. The context is looked up and not made: one that does not exist yet has no
    // selection to clear.
    if (const auto holder = _find_entry<nc::ContextPtr>(ctx, _imnodes_key(ctx)); holder && *holder) {
        const CurrentCanvas canvas(holder->get());
        nc::ClearNodeSelection();
        nc::ClearLinkSelection();
    }
    _request_redraw(ctx);
}

void NodeGraphEditor::_set_status(const WidgetRenderContext& ctx, std::string msg) {
    _state(ctx).set(_status_key(ctx), Value(std::move(msg)));
    _request_redraw(ctx);
}

// Returns a copy and leaves the entry in place, so a second call gives the same text until another
// status is set.
std::string NodeGraphEditor::_pop_status(const WidgetRenderContext& ctx) const {
    return std::string(_status_text(ctx));
}

// The view points into the stored value and ends with it: setting or erasing the status makes it
// invalid. A missing entry and one that is not a string both read as empty text.
std::string_view NodeGraphEditor::_status_text(const WidgetRenderContext& ctx) const {
    const Value* stored = _state(ctx).find(_status_key(ctx));
    return stored && stored->is_string() ? std::string_view(stored->as_string()) : std::string_view();
}

// ---------------------------------------------------------------------------
// Selection

std::vector<std::int64_t> NodeGraphEditor::_selected_node_ids(const WidgetRenderContext& ctx) const {
    // Reads the list leniently, since it lies in a map that others can write to: a list of 3, true
    // and "x" gives 3 and 1. The ids are not checked against the graph, so a caller has to expect
    // ids of nodes that no longer exist.
    std::vector<std::int64_t> ids;
    const Value* stored = _state(ctx).find(_selection_list_key(ctx));
    if (!stored || !stored->is_list()) return ids;
    for (const Value& item : stored->as_list()) {
        if (item.is_int())
            ids.push_back(item.as_int());
        else if (item.is_bool())
            ids.push_back(item.as_bool() ? 1 : 0);
    }
    return ids;
}

// Keeps the list and the single selected node in step. For the ids 5 and 2 the list holds both in
// that order and 5 becomes the selected node; no ids erases both entries. Calling
// _set_selected_node_id alone leaves the list as it was.
void NodeGraphEditor::_set_selected_node_ids(const WidgetRenderContext& ctx, std::span<const std::int64_t> ids) {
    if (ids.empty()) {
        _state(ctx).erase(_selection_list_key(ctx));
        _set_selected_node_id(ctx, std::nullopt);
        return;
    }
    List list;
    list.reserve(ids.size());
    for (const std::int64_t id : ids) list.emplace_back(id);
    _state(ctx).set(_selection_list_key(ctx), Value(std::move(list)));
    _set_selected_node_id(ctx, ids.front());
}

std::optional<std::int64_t> NodeGraphEditor::_selected_node_id(const WidgetRenderContext& ctx,
                                                                const GraphState& st) const {
    const std::string& key = _selection_key(ctx);
    const Value* stored = _state(ctx).find(key);
    // The node may have been deleted since it was selected, so the id counts only while st still
    // holds it. A stale entry is ignored here, not erased.
    if (!stored || !stored->is_int() || !st.nodes.contains(stored->as_int())) return std::nullopt;
    return stored->as_int();
}

void NodeGraphEditor::_set_selected_node_id(const WidgetRenderContext& ctx, std::optional<std::int64_t> node_id) {
    if (node_id)
        _state(ctx).set(_selection_key(ctx), Value(*node_id));
    else
        _state(ctx).erase(_selection_key(ctx));
}

// ---------------------------------------------------------------------------
// Node canvas context

nc::ContextPtr NodeGraphEditor::_imnodes_ctx(const WidgetRenderContext& ctx) {
    // The context is made on the first call and kept in the state map under the editor's key, so
    // what the canvas remembers between frames lasts as long as that entry.
    auto holder = _shared_entry<nc::ContextPtr>(ctx, _imnodes_key(ctx));
    if (*holder) return *holder;
    nc::ContextPtr made;
    {
        // A new context becomes current when none is; the frame decides what is current.
        const CurrentCanvas keep(nc::GetCurrentContext());
        made = nc::CreateContext();
    }
    nc::GetIO(*made).SetMultipleSelectMod(nc::Modifier::Ctrl);
    *holder = made;
    return made;
}

// ---------------------------------------------------------------------------
// Registry and built-in node types

std::shared_ptr<NodeRegistry> NodeGraphEditor::_get_registry() {
    // A registry made here is kept in the fields, so later frames use the same one and types
    // registered in it stay.
    if (!_f.registry) _f.registry = std::make_shared<NodeRegistry>();
    // Checked on each call, so a registry supplied by the application gets the built-in types as
    // well. They are added to that very object, not to a copy.
    _ensure_builtin_nodes(*_f.registry);
    return _f.registry;
}

void NodeGraphEditor::_ensure_builtin_nodes(NodeRegistry& reg) {
    // A type "note" that the application registered first is kept as it is. The two built-in types
    // are tested separately, so one can be replaced without losing the other.
    if (!reg.has("note")) {
        reg.register_node(NodeDefinition{
            .schema = NodeSchema{.type = "note",
                                 .label = "Note",
                                 .category = "Meta",
                                 .params = {ParamSchema{.name = "text", .kind = "str", .default_value = "",
                                                        .multiline = true},
                                            ParamSchema{.name = "size", .kind = "vec2",
                                                        .default_value = Value::list({260.0, 140.0}), .step = 5.0},
                                            ParamSchema{.name = "color", .kind = "rgba",
                                                        .default_value = Value::list({0.2, 0.2, 0.2, 0.85})}},
                                 .role = "note"},
            // A note takes part in runs without failing them.
            .compute = [](const NodeInstance&, const Dict&) { return Value(Dict{}); },
        });
    }
    if (!reg.has("reroute")) {
        reg.register_node(NodeDefinition{
            .schema = NodeSchema{.type = "reroute",
                                 .label = "Reroute",
                                 .category = "Meta",
                                 .inputs = {PortSchema{.name = "in", .dtype = "any"}},
                                 .outputs = {PortSchema{.name = "out", .dtype = "any"}},
                                 .role = "node"},
            // A reroute is a bend in a link: its output is its input.
            .compute =
                [](const NodeInstance&, const Dict& inputs) {
                    // With nothing at "in" the result still has an "out" entry, holding an empty
                    // Value.
                    const Value* in = inputs.get("in");
                    return Value::dict({{"out", in ? *in : Value()}});
                },
        });
    }
}

// ---------------------------------------------------------------------------
// Palette memory and editor centre

std::shared_ptr<std::vector<std::string>> NodeGraphEditor::_recent_types(const WidgetRenderContext& ctx) {
    return _shared_entry<std::vector<std::string>>(ctx, _recent_types_key(ctx));
}

std::shared_ptr<std::set<std::string>> NodeGraphEditor::_favorite_types(const WidgetRenderContext& ctx) {
    return _shared_entry<std::set<std::string>>(ctx, _favorite_types_key(ctx));
}

// Moves the type to the front: recording "c" in the list a, b, c gives c, a, b. The type_name must
// not be a view into this list, because the erase shifts the elements before the name is copied.
void NodeGraphEditor::_record_recent(const WidgetRenderContext& ctx, std::string_view type_name) {
    const auto recent = _recent_types(ctx);
    // Erasing one match is enough, as this step keeps a type from entering twice.
    if (const auto it = std::find(recent->begin(), recent->end(), type_name); it != recent->end()) recent->erase(it);
    recent->insert(recent->begin(), std::string(type_name));
    // The newest stand at the front, so cutting the end drops the types used longest ago.
    if (recent->size() > RECENT_TYPES_LIMIT) recent->resize(RECENT_TYPES_LIMIT);
}

// Stores the centre of the canvas area in screen coordinates: a left edge at 100 and a width of
// 800 give 500. It has to run inside the canvas child and before anything is drawn there, while
// the cursor is still at the top left corner and the available region is the whole area.
void NodeGraphEditor::_update_editor_metrics(const WidgetRenderContext& ctx) {
    const auto [px, py] = _vec2_xy(ImGui::GetCursorScreenPos());
    const auto [ax, ay] = _vec2_xy(ImGui::GetContentRegionAvail());
    const double cx = px + ax * 0.5;
    const double cy = py + ay * 0.5;
    // Stored every frame: a stored pair is updated in place.
    Value& stored = _state(ctx)[_editor_center_key(ctx)];
    // Anything else under the key, such as a fresh entry or a list of another length, is replaced
    // by a new pair.
    if (stored.is_list() && stored.size() == 2) {
        stored[std::size_t{0}] = cx;
        stored[std::size_t{1}] = cy;
    } else {
        stored = Value::list({cx, cy});
    }
}

std::array<double, 2> NodeGraphEditor::_editor_center(const WidgetRenderContext& ctx) const {
    const Value* stored = _state(ctx).find(_editor_center_key(ctx));
    if (stored && stored->is_list() && stored->size() == 2) return _vec2_xy(*stored);
    // Until a canvas pass has stored a centre, the pointer position stands in for it.
    return _vec2_xy(ImGui::GetMousePos());
}

// ---------------------------------------------------------------------------
// Attribute index

void NodeGraphEditor::_rebuild_attr_index(const GraphState& st) {
    // Runs every frame, mostly on a graph whose ports have not changed since
    // the last one: when every port is already indexed as it is now and
    // nothing else is, the index stays (no allocation). Otherwise it is built
    // afresh. A graph that holds an attribute id twice differs from its own
    // index at the first of the two, so it is always built afresh.
    const auto indexed = [&] {
        // The lookups prove that each port of the graph is indexed, but not that the index holds
        // nothing more. The counts close that gap: with 3 inputs in the graph and 4 in the index,
        // all lookups succeed and the sizes still differ, so the entry of a removed port is
        // noticed.
        std::size_t ins = 0;
        std::size_t outs = 0;
        const auto same = [](const auto& index, std::int64_t attr, std::int64_t node_id, const std::string& port) {
            const auto it = index.find(attr);
            return it != index.end() && it->second.node_id == node_id && it->second.port == port;
        };
        for (const auto& [key, node] : st.nodes) {
            for (const auto& [port, attr] : node.in_attr)
                if (!same(_attr_in_idx, attr, node.id, port)) return false;
            for (const auto& [port, attr] : node.out_attr)
                if (!same(_attr_out_idx, attr, node.id, port)) return false;
            ins += node.in_attr.size();
            outs += node.out_attr.size();
        }
        return _attr_in_idx.size() == ins && _attr_out_idx.size() == outs;
    };
    if (indexed()) return;
    _attr_in_idx.clear();
    _attr_out_idx.clear();
    for (const auto& [key, node] : st.nodes) _index_node_attrs(node);
}

// Entries already present for other nodes stay. If an id is indexed twice on the same side, the
// later port takes its place.
void NodeGraphEditor::_index_node_attrs(const NodeInstance& node) {
    for (const auto& [port, attr] : node.in_attr) _attr_in_idx.insert_or_assign(attr, AttrRef{node.id, port});
    for (const auto& [port, attr] : node.out_attr) _attr_out_idx.insert_or_assign(attr, AttrRef{node.id, port});
}

// Takes the ids from the node itself, so it has to run while the node still holds the ports it was
// indexed with. Ids that are not in the index are passed over.
void NodeGraphEditor::_unindex_node_attrs(const NodeInstance& node) {
    for (const auto& [port, attr] : node.in_attr) _attr_in_idx.erase(attr);
    for (const auto& [port, attr] : node.out_attr) _attr_out_idx.erase(attr);
}

// Resolves an attribute id through the index, which must have been built for st. Inputs are
// searched first, so an id present on both sides is taken as an input. An empty result means that
// the id or its node is unknown, while a node without a schema means that its type or port is not
// known to the registry.
PortLookup NodeGraphEditor::_find_node_and_port(GraphState& st, const NodeRegistry& reg,
                                                std::int64_t attr_id) const {
    const char* dir = "in";
    auto hit = _attr_in_idx.find(attr_id);
    if (hit == _attr_in_idx.end()) {
        dir = "out";
        hit = _attr_out_idx.find(attr_id);
        if (hit == _attr_out_idx.end()) return {};
    }
    // The index stores node ids and not pointers, so a node removed since it was built shows up
    // here as null instead of a dangling pointer.
    NodeInstance* node = st.nodes.get(hit->second.node_id);
    if (!node) return {};
    PortLookup found{.node = node, .dir = dir, .port = hit->second.port};
    // An unregistered type has no schema to offer; its node is still found.
    found.definition = reg.find(node->type);
    if (found.definition) found.schema = _port_schema_by_name(found.definition->schema, dir, found.port);
    return found;
}

// Any dir other than "in" selects the outputs. The result points into the schema passed in and is
// valid as long as that schema is.
const PortSchema* NodeGraphEditor::_port_schema_by_name(const NodeSchema& schema, std::string_view dir,
                                                        std::string_view name) {
    const auto& ports = dir == "in" ? schema.inputs : schema.outputs;
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const PortSchema& p) { return p.name == name; });
    return it == ports.end() ? nullptr : &*it;
}

bool NodeGraphEditor::_dtype_compatible(const PortSchema* out_port, const PortSchema* in_port) {
    // A port without a known schema, as on a node of an unregistered type, gives no ground to
    // refuse a link.
    if (!out_port || !in_port) return true;
    // An empty dtype counts as "any": an output with "" and an input with "float" are compared as
    // "any" and "float".
    auto dtype = [](const PortSchema* p) { return p->dtype.empty() ? std::string_view("any") : std::string_view(p->dtype); };
    return dtypes_compatible(dtype(out_port), dtype(in_port));
}

// ---------------------------------------------------------------------------
// Per-record caches

std::shared_ptr<PreviewTextureCache> NodeGraphEditor::_preview_tex_cache(const WidgetRenderContext& ctx) {
    return state_shared<PreviewTextureCache>(_state(ctx), _preview_textures_key(ctx),
                                             [&] { return std::make_shared<PreviewTextureCache>(_f.textures); });
}

// ---------------------------------------------------------------------------
// Value coercions

std::array<double, 2> NodeGraphEditor::_vec2_xy(const Value& v) {
    // None reads as the zero vector, while another value that is not a list throws. Elements after
    // the second are ignored, so a list of 1, 2 and 3 gives 1 and 2.
    if (v.is_none()) return {0.0, 0.0};
    if (!v.is_list()) throw TypeError("a vector must be a list of numbers, not " + v.type_name());
    return {to_float(v.at(std::size_t{0})), to_float(v.at(std::size_t{1}))};
}

std::array<double, 4> NodeGraphEditor::_vec4_rgba(const Value& v) {
    // None becomes black with alpha 0, thus fully transparent. For a list the fourth element is
    // read like the others: no alpha is filled in for a colour of three components.
    if (v.is_none()) return {0.0, 0.0, 0.0, 0.0};
    if (!v.is_list()) throw TypeError("a colour must be a list of numbers, not " + v.type_name());
    return {to_float(v.at(std::size_t{0})), to_float(v.at(std::size_t{1})), to_float(v.at(std::size_t{2})),
            to_float(v.at(std::size_t{3}))};
}

}  // namespace mosaro
