// A link dragged out of a port and dropped on empty canvas: the pending drop
// record, and the popup that adds a node there wired to that port.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;
namespace ix = imgui_ctx;

// ---------------------------------------------------------------------------
// The pending drop

void NodeGraphEditor::_handle_link_drop_to_empty(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                                 GraphState& st) {
    int attr_id = 0;
    // A link pulled off an existing connection and let go is a removal, not a drop.
    if (!nc::IsLinkDropped(&attr_id, /*including_detached_links=*/false)) return;
    const PortLookup port = _find_node_and_port(st, reg, attr_id);
    if (!port || (port.dir != "in" && port.dir != "out")) return;
    _set_pending_link_drop(ctx, PendingLinkDrop{.attr_id = attr_id,
                                                .dir = port.dir,
                                                .screen_pos = _vec2_xy(ImGui::GetMousePos())});
    ImGui::OpenPopup(LINK_DROP_POPUP);
}

void NodeGraphEditor::_set_pending_link_drop(const WidgetRenderContext& ctx, PendingLinkDrop drop) {
    _state(ctx).set(_link_drop_key(ctx), Value(std::make_shared<PendingLinkDrop>(std::move(drop))));
}

std::shared_ptr<PendingLinkDrop> NodeGraphEditor::_get_pending_link_drop(const WidgetRenderContext& ctx) const {
    return _find_entry<PendingLinkDrop>(ctx, _link_drop_key(ctx));
}

void NodeGraphEditor::_clear_pending_link_drop(const WidgetRenderContext& ctx) {
    _state(ctx).erase(_link_drop_key(ctx));
}

// ---------------------------------------------------------------------------
// The add-node popup

std::optional<std::string> NodeGraphEditor::_find_compatible_port(std::string_view pending_dir,
                                                                  const PortSchema* pending_port,
                                                                  const NodeDefinition& node_def) {
    // The first fit in declared order wins, not the closest one.
    if (pending_dir == "out") {
        for (const PortSchema& p : node_def.schema.inputs)
            if (_dtype_compatible(pending_port, &p)) return p.name;
    } else {
        for (const PortSchema& p : node_def.schema.outputs)
            if (_dtype_compatible(&p, pending_port)) return p.name;
    }
    return std::nullopt;
}

void NodeGraphEditor::_render_add_node_popup_for_link(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                                      GraphState& st) {
    const std::shared_ptr<PendingLinkDrop> record = _get_pending_link_drop(ctx);
    if (!record) return;
    const ix::Popup popup(LINK_DROP_POPUP);
    if (!popup) return;
    // A copy: the record may be removed while this frame still reads it.
    const PendingLinkDrop drop = *record;
    const bool from_output = drop.dir == "out";
    // Only the schema of the lookup is used: its node pointer goes stale once a node is added.
    const PortLookup pending = _find_node_and_port(st, reg, drop.attr_id);
    const PortSchema* const pending_port = pending.schema;

    ImGui::TextDisabled("Add node and auto-connect");
    ImGui::Separator();

    std::string& search = _stored_text(_state(ctx), _menu_filter_key(ctx) + ":from_link", "");
    text_field("Search##node_add_from_link_filter", search, TEXT_FIELD_LIMITS);
    const std::string query = _search_query(search);
    auto matches = [&](const NodeRegistry::DefinitionPtr& def) { return _label_matches(query, def->schema.label); };

    ImGui::Spacing();
    ImGui::TextDisabled("Nodes");
    ImGui::Separator();

    bool picked_one = false;
    // One pick: the node at the drop point, wired to the dropped port while
    // that port still exists (its node may have been deleted since the drop,
    // and attribute ids are never handed out again), one commit for it all.
    // A pick whose ids the canvas cannot take changes nothing and says why.
    auto pick = [&](const NodeDefinition& def, const std::string& port_name) {
        picked_one = true;
        // Asked before the spawn (for the ids the pick takes) and after it
        // (a lookup's node pointer goes stale once a node is added).
        const auto dropped_port = [&] {
            PortLookup found = _find_node_and_port(st, reg, drop.attr_id);
            if (found && found.dir != (from_output ? "out" : "in")) found = {};
            return found;
        };
        if (_refuse_beyond_canvas(ctx, st,
                                  {.nodes = 1, .attrs = _port_count(def.schema), .links = dropped_port() ? 1u : 0u},
                                  "Add node failed: "))
            return;
        const NodeInstance* node = _spawn_node_at(ctx, st, def, {.screen_pos = drop.screen_pos, .commit = false});
        if (!node) return;
        const std::int64_t* new_in = from_output ? node->in_attr.get(port_name) : nullptr;
        const std::int64_t* new_out = from_output ? nullptr : node->out_attr.get(port_name);
        const std::int64_t out_attr = from_output ? drop.attr_id : (new_out ? *new_out : 0);
        const std::int64_t in_attr = from_output ? (new_in ? *new_in : 0) : drop.attr_id;
        const PortLookup dropped = dropped_port();
        if (dropped && out_attr > 0 && in_attr > 0) {
            const PortSchema* in_port = from_output ? _port_schema_by_name(def.schema, "in", port_name) : dropped.schema;
            if (!in_port || !in_port->multiple)
                _erase_links_if(st, [&](const Link& l) { return l.end_attr == in_attr; });
            const std::int64_t lid = _new_link_id(st);
            st.links.insert_or_assign(lid, Link{.id = lid, .start_attr = out_attr, .end_attr = in_attr});
        }
        _commit(ctx, st);
    };

    auto render_items = [&](const std::vector<NodeRegistry::DefinitionPtr>& items) {
        for (const NodeRegistry::DefinitionPtr& def : items) {
            if (!matches(def)) continue;
            const std::optional<std::string> port = _find_compatible_port(drop.dir, pending_port, *def);
            // Types may share a label: each item has an id of its own.
            const ix::Id id(def->schema.type);
            bool picked = false;
            {
                const ix::Disabled disabled(!port);
                const std::string& label = def->schema.label;
                picked = ImGui::MenuItem(_imgui_label(port ? label : label + " (no compatible port)", "item").c_str());
            }
            if (!picked) continue;
            if (!port) return;  // a disabled item reports no click
            pick(*def, *port);
        }
    };

    // The types without a category at the top level, then a menu per
    // category (in code-point order) holding a type that passes the search.
    const CategoryMap groups = _types_by_category(reg, "");
    if (const auto plain = groups.find(""); plain != groups.end()) render_items(plain->second);
    for (const auto& [category, items] : groups) {
        if (category.empty() || std::none_of(items.begin(), items.end(), matches)) continue;
        const ix::Id category_scope(category);
        if (const ix::Menu menu(_imgui_label(category, "menu").c_str()); menu) render_items(items);
    }

    ImGui::Separator();
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        _clear_pending_link_drop(ctx);
        ImGui::CloseCurrentPopup();
    }
    if (picked_one) {
        _clear_pending_link_drop(ctx);
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace mosaro
