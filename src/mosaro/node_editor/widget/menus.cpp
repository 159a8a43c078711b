// The canvas's two context menus: the one of the empty canvas (add nodes,
// align, distribute, delete the selection) and the one of a link (delete it,
// split it with a reroute), with the link's hover preview.
//
// Both run inside the canvas scope before this frame's nodes and links are
// drawn, the link menu first: it opens on the press of the right button, the
// canvas menu on its release and never over another popup, so a right click
// on a link opens the link menu alone.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;

// ---------------------------------------------------------------------------
// Canvas menu

std::array<double, 2> NodeGraphEditor::_menu_spawn_pos(const WidgetRenderContext& ctx) const {
    const Value* stored = _state(ctx).find(_menu_spawn_pos_key(ctx));
    if (stored && stored->is_list() && stored->size() == 2) return _vec2_xy(*stored);
    return _vec2_xy(ImGui::GetMousePos());
}

void NodeGraphEditor::_render_background_context_menu(const WidgetRenderContext& ctx, GraphState& st,
                                                      const NodeRegistry& reg) {
    const ix::PopupContextWindow popup("##node_graph_menu", ImGuiPopupFlags_MouseButtonRight |
                                                                ImGuiPopupFlags_NoOpenOverItems |
                                                                ImGuiPopupFlags_NoOpenOverExistingPopup);
    if (!popup) return;
    StateMap& state = _state(ctx);
    // Nodes picked in "Add Node" go where the menu was opened, not where the item is.
    if (ImGui::IsWindowAppearing()) {
        const auto [x, y] = _vec2_xy(ImGui::GetMousePosOnOpeningCurrentPopup());
        state.set(_menu_spawn_pos_key(ctx), Value::list({x, y}));
    }

    if (const ix::Menu add("Add Node"); add) {
        std::string& filter = _stored_text(state, _menu_filter_key(ctx), "");
        ImGui::SetNextItemWidth(90.0f);
        text_field("Filter##node_add_filter", filter, TEXT_FIELD_LIMITS);
        const std::string query = _search_query(filter);
        ImGui::Separator();

        auto passes = [&](const NodeRegistry::DefinitionPtr& defn) { return _label_matches(query, defn->schema.label); };
        auto items = [&](const std::vector<NodeRegistry::DefinitionPtr>& defs) {
            for (const auto& defn : defs) {
                if (!passes(defn)) continue;
                bool clicked = false;
                {
                    const ix::Id item(defn->schema.type);
                    clicked = ImGui::MenuItem(_imgui_label(defn->schema.label, "item").c_str());
                }
                if (clicked) _spawn_node_at(ctx, st, *defn, {.screen_pos = _menu_spawn_pos(ctx)});
            }
        };
        // Types without a category first, at the top level; then one submenu per category.
        const CategoryMap groups = _types_by_category(reg, "");
        if (const auto plain = groups.find(""); plain != groups.end()) items(plain->second);
        for (const auto& [category, defs] : groups) {
            if (category.empty() || std::none_of(defs.begin(), defs.end(), passes)) continue;
            const ix::Id category_scope(category);
            if (const ix::Menu sub(_imgui_label(category, "menu").c_str()); sub) items(defs);
        }
    }

    const std::vector<std::int64_t> sel = _selected_node_ids(ctx);

    if (ImGui::MenuItem("Add Note")) {
        const NodeRegistry::DefinitionPtr note = reg.get("note");
        _spawn_node_at(ctx, st, *note, {.screen_pos = _vec2_xy(ImGui::GetMousePos())});
    }

    // An open submenu asks for frames, so that it follows the mouse when the
    // application draws on demand.
    if (sel.size() >= 2) {
        if (const ix::Menu align("Align"); align) {
            static constexpr std::pair<const char*, const char*> MODES[] = {
                {"Left", "left"}, {"Right", "right"}, {"Top", "top"}, {"Bottom", "bottom"},
                {"Center X", "center_x"}, {"Center Y", "center_y"}};
            for (const auto& [label, mode] : MODES) {
                if (std::string_view(mode) == "center_x") ImGui::Separator();
                if (ImGui::MenuItem(label)) {
                    _align_selected(ctx, st, sel, mode);
                    _commit(ctx, st);
                }
            }
            _request_redraw(ctx);
        }
    }
    if (sel.size() >= 3) {
        if (const ix::Menu distribute("Distribute"); distribute) {
            static constexpr std::pair<const char*, const char*> AXES[] = {{"Horizontally", "x"}, {"Vertically", "y"}};
            for (const auto& [label, axis] : AXES) {
                if (ImGui::MenuItem(label)) {
                    _distribute_selected(ctx, st, sel, axis);
                    _commit(ctx, st);
                }
            }
            _request_redraw(ctx);
        }
    }

    // The Delete key's deletion: with nodes selected it takes those alone.
    if (!sel.empty() && ImGui::MenuItem("Delete Selected Nodes")) _delete_selected(ctx, st);

    if (nc::NumSelectedLinks() > 0 && ImGui::MenuItem("Delete Selected Links")) {
        for (const int id : nc::GetSelectedLinks()) st.links.erase(std::int64_t{id});
        _request_redraw(ctx);
        _commit(ctx, st);
    }
}

// ---------------------------------------------------------------------------
// Link hover preview and link menu

void NodeGraphEditor::_render_link_value_tooltip(const WidgetRenderContext& ctx, std::int64_t link_id,
                                                 const Value& value, const std::shared_ptr<const void>& owner) {
    const ix::Tooltip tip;
    _text_disabled("Last link value");
    ImGui::Separator();
    const auto cache = _preview_tex_cache(ctx);
    // One key per link: the texture lives while the link stays hovered.
    const std::string key = "hover:link:" + std::to_string(link_id);
    _mark_hover_tex_used(key);
    const ix::Id id(std::string_view(std::to_string(link_id)));
    render_value_inline(value, *cache, key, {.owner = owner});
}

void NodeGraphEditor::_render_link_context_menu(const WidgetRenderContext& ctx, GraphState& st,
                                                const NodeRegistry& reg) {
    int hovered = -1;
    if (nc::IsLinkHovered(&hovered)) {
        const std::int64_t hid = hovered;
        const Link* link = st.links.get(hid);
        if (link && _hover_previews_enabled(ctx)) {
            // The value the last run sent down the link: its output end's.
            const std::shared_ptr<const GraphOutputs> outputs = _last_run_outputs(ctx);
            if (const PortLookup from = _find_node_and_port(st, reg, link->start_attr); from && from.dir == "out") {
                const Dict* outs = outputs->get(from.node->id);
                if (const Value* value = outs ? outs->get(from.port) : nullptr)
                    _render_link_value_tooltip(ctx, hid, *value, outputs);
            }
        }
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !nc::IsAnyAttributeActive()) {
            _state(ctx).set(_op_key(ctx, "link_ctx"), Value(hid));
            ImGui::OpenPopup("##node_graph_link_menu");
        }
    }

    const ix::Popup popup("##node_graph_link_menu");
    if (!popup) return;
    // Read afresh each frame: a link removed meanwhile shows as unknown.
    const Value* stored = _state(ctx).find(_op_key(ctx, "link_ctx"));
    if (!stored || !stored->is_int()) {
        _text_disabled("No link.");
        return;
    }
    const std::int64_t lid = stored->as_int();
    if (!st.links.contains(lid)) _text_disabled("Unknown link: " + std::to_string(lid));
    if (ImGui::MenuItem("Delete Link")) {
        st.links.erase(lid);
        _request_redraw(ctx);
        _commit(ctx, st);
    }
    if (ImGui::MenuItem("Insert Reroute")) {
        _insert_reroute_on_link(ctx, *_get_registry(), st, lid);
    }
}

}  // namespace mosaro
