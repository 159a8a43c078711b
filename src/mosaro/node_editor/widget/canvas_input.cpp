// The input handled on the editor's canvas: keyboard shortcuts, the wheel,
// middle-button panning, the selection bridge to the tile state, stored
// positions handed to the canvas, dragged positions taken back, focusing a
// node, and the queued duplicate and delete requests.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace nc = node_canvas;

// What the canvas input keeps from frame to frame.
struct NodeGraphEditor::CanvasInputKept {
    // The canvas selection and its ids in the graph, as
    // _sync_selection_from_imnodes reads them, for their storage.
    std::vector<int> canvas_selection;
    std::vector<std::int64_t> selection_ids;
};

bool NodeGraphEditor::_same_position(const std::array<double, 2>& pos, ImVec2 canvas_pos) noexcept {
    return std::fabs(pos[0] - canvas_pos.x) <= POSITION_TOLERANCE &&
           std::fabs(pos[1] - canvas_pos.y) <= POSITION_TOLERANCE;
}

std::optional<int> NodeGraphEditor::_canvas_id(std::int64_t id) noexcept {
    if (id < INT_MIN || id > INT_MAX) return std::nullopt;
    return static_cast<int>(id);
}

// ---------------------------------------------------------------------------
// Wheel, keyboard, panning

void NodeGraphEditor::_disable_wheel_in_editor(ImGuiIO& io) {
    // Also while the pointer is over a window inside the canvas area (a note
    // body) or an item is active (a node drag holds one).
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                               ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        io.MouseWheel = 0.0f;
        io.MouseWheelH = 0.0f;
    }
}

void NodeGraphEditor::_handle_editor_shortcuts(const WidgetRenderContext& ctx, Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive()) return;
    const bool ctrl = io.KeyCtrl;
    // Keys are the GLFW codes the back end fills io.KeysDown with; a key held
    // down reports again at the key-repeat rate.
    const auto pressed = [](int key) { return ImGui::IsKeyPressed(key); };

    // Undo and redo put another graph in place; everything after them in this
    // frame works on that one.
    const auto step_history = [&](bool undo) {
        const auto history = _history(ctx, *frame.graph);
        const Snapshot snapshot = undo ? history->undo_once() : history->redo_once();
        if (!snapshot) return;
        _restore_snapshot(ctx, *snapshot);
        frame.graph = _get_state(ctx);
        _rebuild_attr_index(*frame.graph);
        _apply_saved_positions(ctx, *frame.graph);
    };

    if (ctrl) {
        if (pressed(GLFW_KEY_Z)) step_history(true);
        if (pressed(GLFW_KEY_Y)) step_history(false);
        if (pressed(GLFW_KEY_C)) (void)_copy_selected(ctx, *frame.reg, *frame.graph);
        if (pressed(GLFW_KEY_V) && _paste_from_clipboard(ctx, *frame.reg, *frame.graph) > 0)
            _commit(ctx, *frame.graph);
        // A cut that could not copy deletes nothing.
        if (pressed(GLFW_KEY_X) && _copy_selected(ctx, *frame.reg, *frame.graph))
            _delete_selected(ctx, *frame.graph);
        if (pressed(GLFW_KEY_A)) {
            nc::ClearNodeSelection();
            std::vector<std::int64_t> ids;
            ids.reserve(frame.graph->nodes.size());
            for (const auto& [id, node] : frame.graph->nodes) {
                if (const std::optional<int> canvas_id = _canvas_id(id)) nc::SelectNode(*canvas_id);
                ids.push_back(id);
            }
            _set_selected_node_ids(ctx, ids);
            _request_redraw(ctx);
        }
    }
    if (pressed(GLFW_KEY_HOME)) {
        nc::EditorContextResetPanning(ImVec2(0.0f, 0.0f));
        _request_redraw(ctx);
    }
    if (pressed(GLFW_KEY_F)) {
        const Value* selected = _state(ctx).find(_selection_key(ctx));
        if (selected && selected->is_int() && _focus_node_center(ctx, selected->as_int())) _request_redraw(ctx);
    }
    if (pressed(GLFW_KEY_DELETE)) _delete_selected(ctx, *frame.graph);
}

void NodeGraphEditor::_handle_mmb_pan(const WidgetRenderContext& ctx, const ImGuiIO& io) {
    if (!nc::IsEditorHovered() || nc::IsAnyAttributeActive()) return;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Middle) || !ImGui::IsMouseDragging(ImGuiMouseButton_Middle)) return;
    const double dx = io.MouseDelta.x;
    const double dy = io.MouseDelta.y;
    if (std::fabs(dx) <= 1e-6 && std::fabs(dy) <= 1e-6) return;
    const ImVec2 pan = nc::EditorContextGetPanning();
    nc::EditorContextResetPanning(ImVec2(static_cast<float>(pan.x + dx), static_cast<float>(pan.y + dy)));
    _request_redraw(ctx);
}

// ---------------------------------------------------------------------------
// Selection, positions, focus

void NodeGraphEditor::_sync_selection_from_imnodes(const WidgetRenderContext& ctx, const GraphState& st) {
    const StateMap& state = _state(ctx);
    const std::string& list_key = _selection_list_key(ctx);
    const std::string& primary_key = _selection_key(ctx);
    const Value* list = state.find(list_key);
    const Value* primary = state.find(primary_key);
    const int n = nc::NumSelectedNodes();
    if (n <= 0) {
        if (list || primary) _set_selected_node_ids(ctx, {});
        return;
    }
    CanvasInputKept& kept = _canvas_input_kept.get();
    std::vector<std::int64_t>& ids = kept.selection_ids;
    kept.canvas_selection.resize(static_cast<std::size_t>(n));
    nc::GetSelectedNodes(kept.canvas_selection.data());
    ids.clear();
    for (const int id : kept.canvas_selection)
        if (st.nodes.contains(std::int64_t{id})) ids.push_back(id);
    if (ids.empty()) return;

    // Written only when it differs from what is stored, which is the same
    // as writing it afresh.
    const bool same = list && list->is_list() && list->size() == ids.size() && primary && primary->is_int() &&
                      primary->as_int() == ids.front() &&
                      std::equal(ids.begin(), ids.end(), list->as_list().begin(),
                                 [](std::int64_t id, const Value& v) { return v.is_int() && v.as_int() == id; });
    if (!same) _set_selected_node_ids(ctx, ids);
}

void NodeGraphEditor::_apply_saved_positions(const WidgetRenderContext& ctx, const GraphState& st) {
    const auto applied = _shared_entry<IdSet>(ctx, _pos_applied_key(ctx));
    for (const auto& [id, node] : st.nodes) {
        if (applied->contains(id)) continue;
        if (const std::optional<int> canvas_id = _canvas_id(id))
            nc::SetNodeGridSpacePos(*canvas_id,
                                    ImVec2(static_cast<float>(node.pos[0]), static_cast<float>(node.pos[1])));
        applied->insert(id);
    }
}

bool NodeGraphEditor::_focus_node_center(const WidgetRenderContext& ctx, std::int64_t node_id) {
    const auto st = _find_entry<GraphState>(ctx, _graph_key(ctx));
    const std::optional<int> canvas_id = _canvas_id(node_id);
    if (!st || !st->nodes.contains(node_id) || !canvas_id) return false;
    const std::optional<ImVec2> pos = nc::GetNodeScreenSpacePos(*canvas_id);
    const std::optional<ImVec2> dims = nc::GetNodeDimensions(*canvas_id);
    if (!pos || !dims) return false;
    std::array<double, 2> centre{};
    try {
        centre = _editor_center(ctx);
    } catch (const Error&) {
        // No centre to aim at: the canvas's own way of showing the node.
        nc::EditorContextMoveToNode(*canvas_id);
        return true;
    }
    const double dx = centre[0] - (pos->x + dims->x * 0.5);
    const double dy = centre[1] - (pos->y + dims->y * 0.5);
    const ImVec2 pan = nc::EditorContextGetPanning();
    nc::EditorContextResetPanning(ImVec2(static_cast<float>(pan.x + dx), static_cast<float>(pan.y + dy)));
    return true;
}

// ---------------------------------------------------------------------------
// Requests and drags

void NodeGraphEditor::_handle_duplicate_delete_requests(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                                        GraphState& st) {
    StateMap& state = _state(ctx);
    const std::string& duplicate_key = _duplicate_request_key(ctx);
    const std::string& delete_key = _delete_request_key(ctx);

    // A request is taken out of the map whatever it holds; only an integer names a node.
    const auto take = [&](const std::string& key, std::int64_t& id) {
        const Value* request = state.find(key);
        if (!request) return false;
        const bool named = request->is_int();
        if (named) id = request->as_int();
        state.erase(key);
        return named;
    };

    std::int64_t id = 0;
    if (take(duplicate_key, id)) {
        if (const NodeInstance* found = st.nodes.get(id)) {
            // The source is copied: adding the new node may move the graph's nodes.
            const NodeInstance source = *found;
            const NodeRegistry::DefinitionPtr def = reg.find(source.type);
            if (!def) {
                // A pending delete request waits for the next frame.
                _set_status(ctx, "Duplicate failed: unknown node type '" + source.type + "'.");
                return;
            }
            if (_refuse_beyond_canvas(ctx, st, {.nodes = 1, .attrs = _port_count(def->schema)}, "Duplicate failed: "))
                return;
            NodeInstance& copy = _alloc_node(st, *def);  // the type's creation hook runs here
            _finish_duplicate(ctx, st, source, copy);
        }
    }

    if (take(delete_key, id)) {
        _cleanup_preview_textures(ctx, _node_texture_prefix(id));
        const std::optional<std::int64_t> primary = _selected_node_id(ctx, st);
        _remove_node(st, id);
        if (primary == id) _set_selected_node_id(ctx, std::nullopt);
        _request_redraw(ctx);
        _commit(ctx, st);
    }
}

void NodeGraphEditor::_finish_duplicate(const WidgetRenderContext& ctx, GraphState& st, const NodeInstance& source,
                                        NodeInstance& copy) {
    copy.label = source.label;
    copy.params = source.params;  // whatever the creation hook set is replaced
    copy.pos = {source.pos[0] + 40.0, source.pos[1] + 40.0};
    if (const std::optional<int> canvas_id = _canvas_id(copy.id))
        nc::SetNodeGridSpacePos(*canvas_id, ImVec2(static_cast<float>(copy.pos[0]), static_cast<float>(copy.pos[1])));
    _request_redraw(ctx);
    _commit(ctx, st);
}

void NodeGraphEditor::_sync_dragged_positions(const WidgetRenderContext& ctx, GraphState& st) {
    // The canvas reports what its drag moved, including in the frame of the
    // release; a node whose place did not change (within the tolerance) is no
    // move, so a click never makes an undo step.
    const auto moved = _shared_entry<IdSet>(ctx, _moved_nodes_key(ctx));
    for (const int canvas_id : nc::GetMovedNodes()) {
        NodeInstance* node = st.nodes.get(std::int64_t{canvas_id});
        const std::optional<ImVec2> pos = nc::GetNodeGridSpacePos(canvas_id);
        if (!node || !pos || _same_position(node->pos, *pos)) continue;
        node->pos = {pos->x, pos->y};
        moved->insert(node->id);
    }
    // One undo step per drag, once it is over.
    if (!moved->empty() && !nc::IsNodeDragActive()) {
        _commit(ctx, st);
        moved->clear();
    }
}

}  // namespace mosaro
