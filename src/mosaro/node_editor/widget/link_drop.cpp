// A link dragged out of a port and dropped on empty canvas: the pending drop
// record, and the popup that adds a node there wired to that port.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;
namespace ix = imgui_ctx;

namespace {

// Case folding for the search filter: ASCII letters only, so that the
// filter needs no locale or Unicode tables (other letters match as typed).
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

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

    const std::string filter_key = _menu_filter_key(ctx) + ":from_link";
    const Value* stored = _state(ctx).find(filter_key);
    std::string search = !stored ? std::string() : stored->is_string() ? stored->as_string() : to_text(*stored);
    ImGui::InputText("Search##node_add_from_link_filter", &search);
    _state(ctx).set(filter_key, Value(search));
    const std::string filter = ascii_lower(strip(search));
    auto matches = [&](std::string_view label) {
        return filter.empty() || ascii_lower(label).find(filter) != std::string::npos;
    };

    ImGui::Spacing();
    ImGui::TextDisabled("Nodes");
    ImGui::Separator();

    bool created = false;
    // One pick: the node at the drop point, wired to the dropped port while
    // that port still exists (its node may have been deleted since the drop,
    // and attribute ids are never handed out again), one commit for it all.
    auto pick = [&](const NodeDefinition& def, const std::string& port_name) {
        const NodeInstance& node = _spawn_node_at(ctx, st, def, {.screen_pos = drop.screen_pos, .commit = false});
        const std::int64_t* new_in = from_output ? node.in_attr.get(port_name) : nullptr;
        const std::int64_t* new_out = from_output ? nullptr : node.out_attr.get(port_name);
        const std::int64_t out_attr = from_output ? drop.attr_id : (new_out ? *new_out : 0);
        const std::int64_t in_attr = from_output ? (new_in ? *new_in : 0) : drop.attr_id;
        const PortLookup dropped = _find_node_and_port(st, reg, drop.attr_id);
        if (dropped && dropped.dir == (from_output ? "out" : "in") && out_attr > 0 && in_attr > 0) {
            const PortSchema* in_port = from_output ? _port_schema_by_name(def.schema, "in", port_name) : dropped.schema;
            if (!in_port || !in_port->multiple)
                _erase_links_if(st, [&](const Link& l) { return l.end_attr == in_attr; });
            const std::int64_t lid = _take_link_id(st);
            st.links.insert_or_assign(lid, Link{.id = lid, .start_attr = out_attr, .end_attr = in_attr});
        }
        _commit(ctx, st);
        created = true;
    };

    using Items = std::vector<NodeRegistry::DefinitionPtr>;
    auto by_label = [](Items items) {
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a->schema.label < b->schema.label; });
        return items;
    };
    auto render_items = [&](const Items& items) {
        for (const NodeRegistry::DefinitionPtr& def : items) {
            const std::string& label = def->schema.label;
            if (!matches(label)) continue;
            const std::optional<std::string> port = _find_compatible_port(drop.dir, pending_port, *def);
            // Types may share a label: each item has an id of its own.
            const ix::Id id(def->schema.type);
            bool picked = false;
            {
                const ix::Disabled disabled(!port);
                picked = ImGui::MenuItem(port ? label.c_str() : (label + " (no compatible port)").c_str());
            }
            if (!picked) continue;
            if (!port) return;  // a disabled item reports no click
            pick(*def, *port);
        }
    };

    // Categories in byte order (upper case first); the uncategorised types,
    // under "", come first and at the top level.
    std::map<std::string, Items> groups;
    for (NodeRegistry::DefinitionPtr def : reg.items()) groups[def->schema.category].push_back(std::move(def));
    for (const auto& [category, items] : groups) {
        if (category.empty()) {
            render_items(by_label(items));
            continue;
        }
        if (std::none_of(items.begin(), items.end(), [&](const auto& d) { return matches(d->schema.label); }))
            continue;
        if (const ix::Menu menu(category.c_str()); menu) render_items(by_label(items));
    }

    ImGui::Separator();
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        _clear_pending_link_drop(ctx);
        ImGui::CloseCurrentPopup();
    }
    if (created) {
        _clear_pending_link_drop(ctx);
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace mosaro
