// The side panel beside the canvas: its tabs, the node inspector and the
// validation list.
//
// Edits made here commit once they are finished (a field left after a
// change, a drag released), so that each rename or parameter edit is one
// undo step.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>

#include "mosaro/core/errors.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/row_clipper.hpp"

namespace mosaro {

namespace nc = node_canvas;

// What the side panel keeps from frame to frame.
struct NodeGraphEditor::InspectorKept {
    // The heights of _render_validation_tab's rows, measured as drawn, for
    // each place drawn, of the list drawn there.
    RowClippers validation_rows;
    // The texts made for every row, for their storage: a row's text, its cut
    // and its label.
    std::string row_text, row_cut, row_label;
};

// ---------------------------------------------------------------------------
// Side panel

void NodeGraphEditor::_render_inspector(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st,
                                        PanelSize size) {
    const std::optional<std::int64_t> selected = _selected_node_id(ctx, st);
    const ix::Child child("##node_graph_inspector",
                          ImVec2(static_cast<float>(size.width.value), static_cast<float>(size.height.value)));
    // A narrow panel scrolls its tabs rather than cut their names to "Ins...",
    // shows the selected one whole, and keeps the arrows in one place
    // whichever tab's content takes the panel's scroll bar, so that clicking
    // an arrow again walks on through the tabs.
    const ix::TabBar tabs("##node_graph_right_tabs", ImGuiTabBarFlags_FittingPolicyScroll,
                          {.keep_selected_in_view = true, .room_for_scroll_bar = true});
    if (!tabs) return;
    if (const ix::TabItem tab("Inspector"); tab) _render_node_inspector(ctx, reg, st, selected);
    if (const ix::TabItem tab("Palette"); tab) _render_palette(ctx, reg, st);
    if (const ix::TabItem tab("Validation"); tab) _render_validation_tab(ctx, reg, st);
    if (const ix::TabItem tab("Preview"); tab) _render_preview_tab(ctx, st, selected);
    if (const ix::TabItem tab("Run"); tab) _render_run_tab(ctx, reg, st, selected);
}

// ---------------------------------------------------------------------------
// Node inspector

void NodeGraphEditor::_render_node_inspector(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                             GraphState& st, std::optional<std::int64_t> node_id) {
    _text("Inspector");
    ImGui::Separator();
    NodeInstance* node = node_id ? st.nodes.get(*node_id) : nullptr;
    if (!node) {
        _text_disabled("Select a node.");
        return;
    }
    const std::int64_t id = node->id;
    const NodeRegistry::DefinitionPtr node_def = reg.find(node->type);

    // Everything of the node, its label field included, lies in the node's id
    // scope: a field still active when the selection moves to another node
    // then belongs to the old node and cannot write into the new one.
    const ix::Id node_scope(std::string_view(std::to_string(id)));

    _text_disabled("Label");
    if (text_field("##node_label", node->label, TEXT_FIELD_LIMITS)) _request_redraw(ctx);
    // The text changes in one frame and the field is left in a later one.
    if (ImGui::IsItemDeactivatedAfterEdit()) _commit(ctx, st);
    _text_disabled(node->type);
    ImGui::Spacing();

    if (!node_def) {
        // Without its type nothing can be edited; it can still be duplicated or deleted.
        _text_disabled("Unknown node type: " + node->type);
    } else if (node_def->render_inspector) {
        // A hook reports its changes frame by frame; the edit is finished in a
        // later frame, when its last item is left or the mouse goes up.
        const std::string edit_key = _op_key(ctx, "inspector_hook_edit");
        try {
            bool changed = false;
            {
                // Closes whatever a failing hook left open.
                const ix::Disabled recovery(false);
                changed = node_def->render_inspector(ctx, *node);
            }
            if (changed) {
                _request_redraw(ctx);
                _state(ctx).set(edit_key, Value(id));
            }
            const Value* editing = _state(ctx).find(edit_key);
            if (editing && editing->is_int() && editing->as_int() == id &&
                (ImGui::IsItemDeactivatedAfterEdit() || ImGui::IsMouseReleased(ImGuiMouseButton_Left))) {
                _state(ctx).erase(edit_key);
                _commit(ctx, st);
            }
        } catch (const std::exception& e) {
            _text_disabled(std::string("render_inspector error: ") + error_kind(e));
            _text_disabled(e.what());
        } catch (...) {
            _text_disabled("render_inspector error: Exception");
            _text_disabled("unknown error");
        }
    } else {
        bool any_changed = false;
        bool any_commit = false;
        std::optional<std::string> prev_group;
        for (const ParamSchema& prm : node_def->schema.params) {
            if (prm.visible_if && !prm.visible_if(node->params)) continue;
            if (prm.group != prev_group) {
                if (!prm.group.empty()) {
                    if (prev_group) ImGui::Spacing();
                    _text_disabled(prm.group);
                    ImGui::Separator();
                }
                prev_group = prm.group;
            }
            const ParamEditResult r = _render_param(prm, *node);
            any_changed = any_changed || r.changed;
            any_commit = any_commit || r.commit_now;
        }
        if (any_changed) _request_redraw(ctx);
        if (any_commit) _commit(ctx, st);
    }

    ImGui::Spacing();
    // Carried out by the frame in its next pass.
    if (ImGui::Button("Duplicate")) _state(ctx).set(_duplicate_request_key(ctx), Value(id));
    ImGui::SameLine();
    if (ImGui::Button("Delete")) _state(ctx).set(_delete_request_key(ctx), Value(id));
}

// ---------------------------------------------------------------------------
// Validation list

void NodeGraphEditor::_render_validation_tab(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                             const GraphState& st) {
    _text("Validation");
    ImGui::Separator();
    const std::string& key = _validation_key(ctx);
    if (ImGui::Button("Refresh")) {
        // Built whole before it is stored: a failing check leaves the old list.
        auto issues = std::make_shared<ValidationIssues>(validate_graph(reg, st));
        _state(ctx).set(key, Value(std::move(issues)));
        _request_redraw(ctx);
    }
    // The list is replaced whole, never changed in place: holding it is walking a copy.
    const auto issues = _find_entry<ValidationIssues>(ctx, key);
    const std::size_t count = issues ? issues->size() : 0;
    // Texts made for every row, in buffers kept from frame to frame.
    InspectorKept& kept = _inspector_kept.get();
    std::string &made = kept.row_text, &cut = kept.row_cut, &label = kept.row_label;
    char number[48];
    ImGui::SameLine();
    std::snprintf(number, sizeof number, "Count: %zu", count);
    _text_disabled(number);
    ImGui::Spacing();

    // Only the rows in view are drawn. A message may hold line breaks (a type
    // name read from a file), so rows differ in height: each is measured
    // when drawn, for the list it belongs to, at the place it is drawn.
    const auto draw_row = [&](std::size_t i) {
        const GraphIssue& issue = (*issues)[i];
        const ix::Id row(static_cast<int>(i));
        bool go = false;
        bool clicked = false;
        made.assign("[").append(issue.code).append("] ").append(issue.message);
        // Overlap allowed, so that the row's own buttons stay reachable.
        if (ImGui::Selectable(_imgui_label(clip_chars(made, DRAWN_TEXT_MAX_CHARS, cut), "row", label).c_str(), false,
                              ImGuiSelectableFlags_AllowItemOverlap)) {
            clicked = true;
            go = issue.node_id.has_value();
        }
        if (issue.node_id) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Focus")) clicked = go = true;
        }
        if (issue.link_id) {
            ImGui::SameLine();
            std::snprintf(number, sizeof number, "(link %" PRId64 ")", *issue.link_id);
            _text_disabled(number);
        }
        if (go) _go_to_node(ctx, *issue.node_id);
        if (clicked) _request_redraw(ctx);
    };
    // The list is replaced whole by a refresh: a new list starts afresh at
    // the place it is drawn.
    RowClipper& rows = kept.validation_rows.at(ImGui::GetID("##validation_rows"), issues);
    rows.begin(count, ImGui::GetTextLineHeightWithSpacing());
    while (const std::optional<std::size_t> i = rows.next()) draw_row(*i);
}

void NodeGraphEditor::_go_to_node(const WidgetRenderContext& ctx, std::int64_t node_id) {
    {
        const nc::ContextPtr canvas = _imnodes_ctx(ctx);
        const CurrentCanvas current(canvas.get());
        nc::ClearNodeSelection();
        // The canvas knows int ids only; a larger one cannot be on it.
        if (node_id >= INT_MIN && node_id <= INT_MAX) nc::SelectNode(static_cast<int>(node_id));
        _focus_node_center(ctx, node_id);
    }
    const std::int64_t ids[] = {node_id};
    _set_selected_node_ids(ctx, ids);
}

}  // namespace mosaro
