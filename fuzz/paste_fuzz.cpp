// Any text on the clipboard, pasted twice into a node graph editor that holds
// a small graph: the paste never fails, leaves the graph as it was or adds
// only new nodes and links among them, and the graph keeps its invariants and
// still validates (no dangling link, no unknown type, no input without
// `multiple` fed twice). Then the same text is copied back out of the pasted
// selection and pasted once more, which must make as many nodes and links.

#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mosaro/node_editor/validate.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"

using namespace mosaro;

namespace {

struct Probe : NodeGraphEditor {
    using NodeGraphEditor::NodeGraphEditor;
    using NodeGraphEditor::CurrentCanvas;
    using NodeGraphEditor::_alloc_node;
    using NodeGraphEditor::_commit;
    using NodeGraphEditor::_copy_selected;
    using NodeGraphEditor::_get_registry;
    using NodeGraphEditor::_get_state;
    using NodeGraphEditor::_imnodes_ctx;
    using NodeGraphEditor::_paste_from_clipboard;
    using NodeGraphEditor::_rebuild_attr_index;
    using NodeGraphEditor::_selected_node_ids;
    using NodeGraphEditor::_new_link_id;
};

std::string clipboard;

void make_gui() {
    static const bool made = [] {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.GetClipboardTextFn = [](void*) -> const char* { return clipboard.c_str(); };
        io.SetClipboardTextFn = [](void*, const char* text) { clipboard = text; };
        return true;
    }();
    (void)made;
}

std::shared_ptr<NodeRegistry> registry() {
    auto reg = std::make_shared<NodeRegistry>();
    reg->register_node(NodeSchema{.type = "num",
                                  .label = "Number",
                                  .outputs = {PortSchema{.name = "out", .dtype = "number"}},
                                  .params = {ParamSchema{.name = "value", .kind = "float", .default_value = 1.5}}});
    reg->register_node(NodeSchema{.type = "add",
                                  .label = "Add",
                                  .inputs = {PortSchema{.name = "a", .dtype = "number"},
                                             PortSchema{.name = "b", .dtype = "number"}},
                                  .outputs = {PortSchema{.name = "out", .dtype = "number"}}});
    reg->register_node(NodeSchema{.type = "sum",
                                  .label = "Sum",
                                  .inputs = {PortSchema{.name = "items", .dtype = "any", .multiple = true}},
                                  .outputs = {PortSchema{.name = "out", .dtype = "any"}}});
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "tag", .label = "Tag", .inputs = {PortSchema{.name = "in"}},
                             .outputs = {PortSchema{.name = "out"}}},
        .on_create = [](NodeInstance& n) { n.params.set("made", Value(true)); }});
    return reg;
}

[[noreturn]] void fail() { std::abort(); }

// What must hold of every graph the editor keeps.
void check_invariants(const NodeRegistry& reg, const GraphState& st) {
    std::unordered_map<std::int64_t, bool> attrs;  // attribute id -> is an input
    for (const auto& [id, node] : st.nodes) {
        if (node.id != id || id >= st.next_node_id) fail();
        if (!reg.has(node.type)) fail();
        for (const auto& [port, attr] : node.in_attr)
            if (!attrs.emplace(attr, true).second || attr >= st.next_attr_id) fail();
        for (const auto& [port, attr] : node.out_attr)
            if (!attrs.emplace(attr, false).second || attr >= st.next_attr_id) fail();
        if (!std::isfinite(node.pos[0]) || !std::isfinite(node.pos[1])) fail();
    }
    std::unordered_map<std::int64_t, int> fed;
    for (const auto& [id, link] : st.links) {
        if (link.id != id || id >= st.next_link_id) fail();
        const auto start = attrs.find(link.start_attr), end = attrs.find(link.end_attr);
        if (start == attrs.end() || start->second || end == attrs.end() || !end->second) fail();
        ++fed[link.end_attr];
    }
    // Only the sum's input takes several links.
    for (const auto& [id, node] : st.nodes)
        for (const auto& [port, attr] : node.in_attr)
            if (node.type != "sum" && fed[attr] > 1) fail();
    for (const GraphIssue& issue : validate_graph(reg, st))
        if (issue.code == "dangling_link" || issue.code == "unknown_node_type") fail();
    if (!(GraphState::from_dict(st.to_dict()) == st)) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    make_gui();
    const std::string text(reinterpret_cast<const char*>(data), size);

    Probe ed(NodeGraphEditor::Fields{.registry = registry()});
    const WidgetRenderContext ctx{.entity = 1, .state = std::make_shared<StateMap>()};
    const auto reg = ed._get_registry();
    GraphState& st = *ed._get_state(ctx);
    ed._rebuild_attr_index(st);
    // A small graph: two numbers into an add, the add and a number into a sum.
    const std::int64_t n1 = ed._alloc_node(st, *reg->get("num")).id;
    const std::int64_t n2 = ed._alloc_node(st, *reg->get("num")).id;
    const std::int64_t add = ed._alloc_node(st, *reg->get("add")).id;
    const std::int64_t sum = ed._alloc_node(st, *reg->get("sum")).id;
    auto link = [&](std::int64_t from, const char* out, std::int64_t to, const char* in) {
        const std::int64_t id = ed._new_link_id(st);
        st.links.set(id, Link{id, st.nodes.at(from).out_attr.at(out), st.nodes.at(to).in_attr.at(in)});
    };
    link(n1, "out", add, "a");
    link(n2, "out", add, "b");
    link(add, "out", sum, "items");
    link(n1, "out", sum, "items");
    ed._commit(ctx, st);
    const GraphState before = st;

    const auto canvas = ed._imnodes_ctx(ctx);
    const Probe::CurrentCanvas current(canvas.get());
    for (int round = 0; round < 2; ++round) {
        clipboard = text;
        const std::size_t nodes_before = st.nodes.size();
        const std::size_t made = ed._paste_from_clipboard(ctx, *reg, st);
        if (st.nodes.size() != nodes_before + made) fail();
        check_invariants(*reg, st);
    }
    // The graph that was there is untouched.
    for (const auto& [id, node] : before.nodes)
        if (!(*st.nodes.get(id) == node)) fail();
    for (const auto& [id, l] : before.links)
        if (!st.links.contains(id)) fail();

    // What the last paste selected copies and pastes again into the same
    // shape: as many nodes, and as many links as ran among them (unless a
    // node sits so far out that the paste offset takes it past the canvas).
    const std::vector<std::int64_t> selected = ed._selected_node_ids(ctx);
    std::set<std::int64_t> selected_attrs;
    bool far_out = false;
    for (const std::int64_t id : selected) {
        const NodeInstance& node = st.nodes.at(id);
        for (const auto& [port, attr] : node.in_attr) selected_attrs.insert(attr);
        for (const auto& [port, attr] : node.out_attr) selected_attrs.insert(attr);
        far_out = far_out || std::fabs(node.pos[0]) > 1e37 || std::fabs(node.pos[1]) > 1e37;
    }
    std::size_t inner_links = 0;
    for (const auto& [id, l] : st.links)
        inner_links += selected_attrs.contains(l.start_attr) && selected_attrs.contains(l.end_attr);
    if (!selected.empty() && ed._copy_selected(ctx, *reg, st)) {
        const std::size_t nodes_before = st.nodes.size(), links_before = st.links.size();
        const std::size_t made = ed._paste_from_clipboard(ctx, *reg, st);
        check_invariants(*reg, st);
        if (!far_out && (made != selected.size() || st.nodes.size() != nodes_before + made ||
                         st.links.size() != links_before + inner_links))
            fail();
    }
    ed._commit(ctx, st);
    return 0;
}
