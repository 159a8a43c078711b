// Links drawn and detached on the canvas become graph changes here, and only
// here: the checks below decide which connections a user can make by hand.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace nc = node_canvas;

NodeGraphEditor::LinkEvents NodeGraphEditor::_canvas_link_events() {
    LinkEvents events;
    int start_attr = 0;
    int end_attr = 0;
    if (nc::IsLinkCreated(&start_attr, &end_attr)) events.created = {{start_attr, end_attr}};
    int destroyed = 0;
    if (nc::IsLinkDestroyed(&destroyed)) events.destroyed = destroyed;
    return events;
}

void NodeGraphEditor::_handle_links(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st) {
    _apply_link_events(ctx, reg, st, _canvas_link_events());
}

std::int64_t NodeGraphEditor::_new_link_id(GraphState& st) {
    // A counter at or below a stored id (a hand-edited or merged file) would
    // hand out that id again and overwrite its link.
    if (!st.links.empty()) {
        const auto highest = std::max_element(st.links.begin(), st.links.end(), [](const auto& a, const auto& b) {
                                 return a.first < b.first;
                             })->first;
        if (highest >= st.next_link_id) {
            if (highest == std::numeric_limits<std::int64_t>::max())
                throw OverflowError("link id " + std::to_string(highest) + " leaves no id for a new link");
            st.next_link_id = highest + 1;
        }
    }
    return st.take_link_id();
}

void NodeGraphEditor::_apply_link_events(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st,
                                         const LinkEvents& events) {
    if (events.created) {
        const auto [a, b] = *events.created;
        const PortLookup end_a = _find_node_and_port(st, reg, a);
        const PortLookup end_b = _find_node_and_port(st, reg, b);
        // The node of an unregistered type has no port schemas and no rule to
        // ask: its attributes count as unknown, so that no frame throws.
        if (!end_a || !end_b || !end_a.definition || !end_b.definition) {
            _set_status(ctx, "Link rejected: unknown attributes.");
            return;
        }
        const PortLookup* out_end = nullptr;
        const PortLookup* in_end = nullptr;
        if (end_a.dir == "out" && end_b.dir == "in") {
            out_end = &end_a;
            in_end = &end_b;
        } else if (end_a.dir == "in" && end_b.dir == "out") {
            out_end = &end_b;
            in_end = &end_a;
        } else {
            _set_status(ctx, "Link rejected: must connect output -> input.");
            return;
        }
        const std::int64_t out_attr = out_end == &end_a ? a : b;
        const std::int64_t in_attr = in_end == &end_a ? a : b;
        const PortSchema* out_port = out_end->schema;
        const PortSchema* in_port = in_end->schema;

        // The output node's rule decides alone when it has one; a port its
        // type does not list is handed to it as an unnamed "any" port.
        if (const auto& can_link = out_end->definition->can_link) {
            static const PortSchema ANY_PORT{.name = "", .dtype = "any"};
            if (!can_link(out_port ? *out_port : ANY_PORT, in_port ? *in_port : ANY_PORT)) {
                _set_status(ctx, "Link rejected by node rule.");
                return;
            }
        } else if (!_dtype_compatible(out_port, in_port)) {
            _set_status(ctx, "Link rejected: dtype " + out_port->dtype + " -> " + in_port->dtype);
            return;
        }
        // The same connection twice would hand the input the same value twice.
        const bool exists = std::any_of(st.links.begin(), st.links.end(), [&](const auto& item) {
            return item.second.start_attr == out_attr && item.second.end_attr == in_attr;
        });
        if (exists) {
            _set_status(ctx, "Link rejected: already connected.");
            return;
        }

        if (_refuse_beyond_canvas(ctx, st, {.links = 1}, "Link rejected: ")) return;
        const std::int64_t lid = _new_link_id(st);
        if (!in_port || !in_port->multiple) {
            std::vector<std::int64_t> old;
            for (const auto& [id, link] : st.links)
                if (link.end_attr == in_attr) old.push_back(id);
            for (const std::int64_t id : old) st.links.erase(id);
        }
        st.links.set(lid, Link{.id = lid, .start_attr = out_attr, .end_attr = in_attr});
        _request_redraw(ctx);
        _commit(ctx, st);
    }

    if (events.destroyed) {
        st.links.erase(*events.destroyed);
        _request_redraw(ctx);
        _commit(ctx, st);
    }
}

}  // namespace mosaro
