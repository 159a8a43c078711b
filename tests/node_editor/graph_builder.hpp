#pragma once
// Small graphs for the node-editor tests, built the way the editor builds them:
// ids taken from the graph's counters, one attribute id per port.

#include <cstdint>
#include <string>
#include <vector>

#include "mosaro/node_editor/state.hpp"

namespace mosaro::test {

struct GraphBuilder {
    GraphState st;

    // Adds a node under `id` (0: take the next node id) with the given ports.
    std::int64_t node(std::int64_t id, const std::string& type, const std::vector<std::string>& ins = {},
                      const std::vector<std::string>& outs = {}) {
        if (id == 0) id = st.take_node_id();
        else if (id >= st.next_node_id) st.next_node_id = id + 1;
        NodeInstance n{.id = id, .type = type, .label = type};
        for (const auto& p : ins) n.in_attr.set(p, st.take_attr_id());
        for (const auto& p : outs) n.out_attr.set(p, st.take_attr_id());
        st.nodes.set(id, std::move(n));
        return id;
    }

    std::int64_t in(std::int64_t node, const std::string& port) const { return st.nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, const std::string& port) const { return st.nodes.at(node).out_attr.at(port); }

    // A link between raw attribute ids (0 id: take the next link id).
    std::int64_t raw_link(std::int64_t start_attr, std::int64_t end_attr, std::int64_t id = 0) {
        if (id == 0) id = st.take_link_id();
        st.links.set(id, Link{.id = id, .start_attr = start_attr, .end_attr = end_attr});
        return id;
    }

    // A link from an output port of one node to an input port of another.
    std::int64_t link(std::int64_t from, const std::string& out_port, std::int64_t to, const std::string& in_port,
                      std::int64_t id = 0) {
        return raw_link(out(from, out_port), in(to, in_port), id);
    }
};

}  // namespace mosaro::test
