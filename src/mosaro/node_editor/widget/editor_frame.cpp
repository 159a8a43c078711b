// One frame of the editor: the root child with the toolbar, the row of the
// canvas area and the side panel, and the canvas pass inside the canvas area
// (canvas input, nodes, links, minimap, then the handlers that need the
// finished canvas).

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "mosaro/canvas/node_canvas_theme.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;

// What the canvas pass keeps from frame to frame.
struct NodeGraphEditor::CanvasPassKept {
    // What _render_canvas draws the nodes with, kept for the issue sets.
    NodeDrawInputs draw_inputs;
    // The hover texture keys of the current frame, and the nodes of those
    // of the frame before for the next marks to take again.
    TextureKeySet hover_tex_keys;
    SpareKeyNodes spare_key_nodes;
};

void NodeGraphEditor::_mark_hover_tex_used(std::string_view key) {
    CanvasPassKept& kept = _canvas_pass_kept.get();
    insert_reusing(kept.hover_tex_keys, kept.spare_key_nodes, key);
}

const TextureKeySet& NodeGraphEditor::_hover_used_tex_keys() { return _canvas_pass_kept.get().hover_tex_keys; }

void NodeGraphEditor::_clear_hover_used_tex_keys() {
    CanvasPassKept& kept = _canvas_pass_kept.get();
    clear_keeping(kept.hover_tex_keys, kept.spare_key_nodes);
}

NodeGraphEditor::RowSplit NodeGraphEditor::_split_row(float tw, bool show_inspector) {
    if (!show_inspector) return {tw, 0.0f};
    const double w = tw;
    const double panel = std::max(260.0, std::min(w * 0.33, 460.0));
    return {static_cast<float>(std::max(w - panel - 10.0, 10.0)), static_cast<float>(panel)};
}

double NodeGraphEditor::_minimap_fraction(const Value* stored) {
    double f = 0.2;
    if (stored && (stored->is_number() || stored->is_bool())) stored->to_double(f);
    return f < 0.45 ? std::max(f, 0.1) : 0.45;
}

void NodeGraphEditor::render(const WidgetRenderContext& ctx) {
    Frame frame = _begin_frame(ctx);
    const nc::ContextPtr canvas = _imnodes_ctx(ctx);
    if (!canvas) {
        ImGui::TextDisabled("ImNodes context init failed.");
        return;
    }

    // From here on every step is undone on every way out, in reverse: the ID
    // scope is closed, the canvas colours popped, the previous canvas context
    // made current again.
    const CurrentCanvas current(canvas.get());
    nc::ColorStyles grid_colors;
    push_node_canvas_colors(ctx.theme ? *ctx.theme : Theme{}, grid_colors);  // the look of the tile's theme
    _push_imnodes_grid_colors(ctx, grid_colors);

    // A component that is not above 0 takes the space available that way.
    ImVec2 size = _f.size;
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        if (!(size.x > 0.0f)) size.x = avail.x;
        if (!(size.y > 0.0f)) size.y = avail.y;
    }
    const ix::Id tile_scope(static_cast<std::int64_t>(ctx.entity));
    // Two editors of one tile (other titles or state keys) must not share
    // their windows: the ID scope also holds the editor's own identity. Its
    // key text is hashed as bytes, so no "###" in a title can reset it.
    const std::string& identity = _graph_key(ctx);
    const ix::Id editor_scope(static_cast<int>(ImHashData(identity.data(), identity.size(), 0)));
    const ix::Child root("##node_graph_root", size,
                         {.window_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse});
    // The keyboard belongs to this editor only while it (or a window inside
    // it) has the focus or the pointer.
    const bool keyboard =
        ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) || ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);

    if (_f.show_toolbar) {
        _render_toolbar(ctx, *frame.graph);
        // Undo, Redo, Clear, Import and Load put another graph in place: the
        // rest of the frame works on that one.
        if (std::shared_ptr<GraphState> now = _get_state(ctx); now != frame.graph) {
            frame.graph = std::move(now);
            _rebuild_attr_index(*frame.graph);
        }
    }

    const ImVec2 total = ImGui::GetContentRegionAvail();
    const RowSplit row = _split_row(total.x, _f.show_inspector);
    {
        const ix::Child area("##node_graph_editor", ImVec2(row.canvas_w, total.y));
        _render_canvas(ctx, frame, keyboard);
    }
    if (_f.show_inspector) {
        // Drawn after the canvas pass: its duplicate and delete requests are
        // carried out in the next frame.
        ImGui::SameLine();
        _render_inspector(ctx, *frame.reg, *frame.graph, {.width = row.panel_w, .height = total.y});
    }
}

// ---------------------------------------------------------------------------
// The canvas pass

void NodeGraphEditor::_render_canvas(const WidgetRenderContext& ctx, Frame& frame, bool keyboard) {
    _update_editor_metrics(ctx);
    ImGuiIO& io = ImGui::GetIO();
    _disable_wheel_in_editor(io);
    {
        // EndNodeEditor runs exactly once, at end() or on the way out.
        nc::EditorScope canvas;
        _apply_saved_positions(ctx, *frame.graph);
        // An undo or redo here replaces frame.graph: the rest of the frame
        // works on the restored graph.
        if (keyboard) _handle_editor_shortcuts(ctx, frame);
        _handle_mmb_pan(ctx, io);
        GraphState& st = *frame.graph;
        _render_link_context_menu(ctx, st, *frame.reg);
        _render_background_context_menu(ctx, st, *frame.reg);

        NodeDrawInputs& inputs = _canvas_pass_kept.get().draw_inputs;
        _collect_draw_inputs(ctx, st, inputs);
        for (auto& [id, node] : st.nodes) {
            // A node of an unregistered type is not drawn; the graph keeps it.
            if (const NodeRegistry::DefinitionPtr def = frame.reg->find(node.type))
                _draw_node(ctx, *def, node, inputs);
        }
        _draw_links(st, inputs.issue_links);
        _draw_minimap(ctx);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        canvas.end();

        // A node outlined as failed tells why while the pointer is on it,
        // unless a port's or a link's tooltip already speaks for that spot.
        int hovered = 0;
        if (inputs.run_overlay && inputs.run_info && nc::IsNodeHovered(&hovered)) {
            const NodeRunInfo* info = inputs.run_info->get(hovered);
            if (info && info->status == "error" && !ix::tooltip_begun()) {
                const ix::Tooltip tip;
                _render_run_failure(*info);
            }
        }
        // The last run is not kept alive past the frame by the inputs kept with the editor.
        inputs.run_info_owner.reset();
        inputs.last_outputs_owner.reset();
        inputs.run_info = nullptr;
        inputs.last_outputs = nullptr;
        inputs.graph = nullptr;
    }

    GraphState& st = *frame.graph;
    _sync_selection_from_imnodes(ctx, st);
    _handle_duplicate_delete_requests(ctx, *frame.reg, st);
    _handle_links(ctx, *frame.reg, st);
    _handle_link_drop_to_empty(ctx, *frame.reg, st);
    _render_add_node_popup_for_link(ctx, *frame.reg, st);
    _sync_dragged_positions(ctx, st);
    // A hover texture lives only while its tooltip is shown.
    cleanup_unused_textures(*frame.textures, "hover:", _hover_used_tex_keys());
    _drop_closed_rename_texts(ctx);
}

void NodeGraphEditor::_collect_draw_inputs(const WidgetRenderContext& ctx, const GraphState& st,
                                           NodeDrawInputs& inputs) const {
    // A stored list is never changed, only replaced: the same list names the same ids.
    const std::string& key = _validation_key(ctx);
    std::shared_ptr<const ValidationIssues> issues = _find_entry<ValidationIssues>(ctx, key);
    if (issues != inputs.issues) {
        inputs.issue_nodes.clear();
        inputs.issue_links.clear();
        if (issues) {
            for (const GraphIssue& issue : *issues) {
                if (issue.node_id) inputs.issue_nodes.insert(*issue.node_id);
                if (issue.link_id) inputs.issue_links.insert(*issue.link_id);
            }
        }
        inputs.issues = std::move(issues);
    }

    // The last run, as the run panel keeps it; the owners keep it alive
    // whatever a hook called during the frame stores in its place.
    inputs.run_overlay = _run_overlay_enabled(ctx);
    inputs.hover_previews = _hover_previews_enabled(ctx);
    std::shared_ptr<const RunRecords> records = _last_run_info(ctx);
    inputs.run_info = records.get();
    inputs.run_info_owner = std::move(records);
    std::shared_ptr<const GraphOutputs> outputs = _last_run_outputs(ctx);
    inputs.last_outputs = outputs.get();
    inputs.last_outputs_owner = std::move(outputs);
    inputs.graph = &st;
}

void NodeGraphEditor::_collect_in_values(const GraphState& st, const GraphOutputs& outputs, std::int64_t input_attr,
                                         std::vector<const Value*>& out) const {
    out.clear();
    if (outputs.empty()) return;
    for (const auto& [id, link] : st.links) {
        if (link.end_attr != input_attr) continue;
        const auto source = _attr_out_idx.find(link.start_attr);
        if (source == _attr_out_idx.end()) continue;
        const Dict* outs = outputs.get(source->second.node_id);
        const Value* value = outs ? outs->get(source->second.port) : nullptr;
        if (value) out.push_back(value);
    }
}

void NodeGraphEditor::_draw_links(const GraphState& st, const IdSet& issue_links) {
    for (const auto& [id, link] : st.links) {
        const std::optional<int> link_id = _canvas_id(id);
        const std::optional<int> start = _canvas_id(link.start_attr);
        const std::optional<int> end = _canvas_id(link.end_attr);
        if (!link_id || !start || !end) continue;
        // A link with an issue is red; its hovered and selected colours stay.
        nc::ColorStyles colour;
        if (issue_links.contains(id))
            colour.push(nc::Col::Link, ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.25f, 0.25f, 1.0f)));
        nc::Link(*link_id, *start, *end);
    }
}

void NodeGraphEditor::_draw_minimap(const WidgetRenderContext& ctx) {
    StateMap& state = _state(ctx);
    const Value* on = state.find(_minimap_key(ctx));
    if (!on || !on->truthy()) return;
    const std::string& key = _minimap_frac_key(ctx);
    const double fraction = _minimap_fraction(state.find(key));
    state.set(key, fraction);
    nc::MiniMap(static_cast<float>(fraction), nc::MiniMapLocation::TopRight);
}

}  // namespace mosaro
