// Cost of the graph model operations that run on whole graphs: validation,
// compilation, the dictionary form taken after every edit, the history
// commit that compares it with the previous one, and deleting every node one
// by one. Generated graphs of 1,000,
// 10,000 and 100,000 nodes with about two links per node; the "s_per_node"
// counter is the time of one call divided by the node count, which should stay
// flat as the graph grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mosaro/node_editor/compile.hpp"
#include "mosaro/node_editor/history.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"
#include "mosaro/node_editor/validate.hpp"

using namespace mosaro;

namespace {

// A fixed pseudo-random sequence so every run measures the same graph.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

// With `hooks`, the "bench.checked" type decides its links with a can_link
// hook; without, the same type relies on the dtype rule.
NodeRegistry make_registry(bool hooks = true) {
    NodeRegistry reg;
    reg.register_node(NodeSchema{.type = "bench.source",
                                 .label = "Source",
                                 .outputs = {{.name = "out", .dtype = "float"}},
                                 .params = {{.name = "value", .kind = "float", .default_value = 0.0}}});
    reg.register_node(NodeSchema{.type = "bench.add",
                                 .label = "Add",
                                 .inputs = {{.name = "a", .dtype = "float"}, {.name = "b"}},
                                 .outputs = {{.name = "sum", .dtype = "float"}},
                                 .params = {{.name = "scale", .kind = "float", .default_value = 1.0},
                                            {.name = "mode", .kind = "enum", .default_value = "sum"}}});
    CanLinkHook can_link;
    if (hooks) {
        can_link = [](const PortSchema& out, const PortSchema& in) { return out.dtype == in.dtype || in.dtype == "any"; };
    }
    reg.register_node(NodeDefinition{.schema = {.type = "bench.checked",
                                                .label = "Checked",
                                                .inputs = {{.name = "x", .dtype = "float"}},
                                                .outputs = {{.name = "y", .dtype = "float"}}},
                                     .can_link = can_link});
    return reg;
}

// An acyclic graph built the way the editor builds one: every node after the
// first few takes its inputs from two earlier nodes, mostly near ones.
GraphState make_graph(std::int64_t node_count) {
    Lcg rng;
    GraphState st;
    std::vector<std::int64_t> outs;  // output attribute of node i at i - 1
    outs.reserve(static_cast<std::size_t>(node_count));
    auto earlier = [&](std::int64_t i) {
        const auto span = static_cast<std::uint64_t>(i - 1);
        const std::uint64_t back = rng.next() % 4 == 0 ? rng.next() % span : rng.next() % std::min<std::uint64_t>(span, 16);
        return outs[static_cast<std::size_t>(i - 2 - static_cast<std::int64_t>(back))];
    };
    for (std::int64_t i = 1; i <= node_count; ++i) {
        const std::int64_t id = st.take_node_id();
        NodeInstance n{.id = id, .pos = {static_cast<double>(i % 100) * 180.0, static_cast<double>(i / 100) * 120.0}};
        if (i <= 4) {
            n.type = "bench.source";
            n.label = "Source " + std::to_string(i);
            n.out_attr.set("out", st.take_attr_id());
            n.params.set("value", static_cast<double>(i));
        } else if (i % 5 == 0) {
            n.type = "bench.checked";
            n.label = "Checked";
            n.in_attr.set("x", st.take_attr_id());
            n.out_attr.set("y", st.take_attr_id());
            const std::int64_t a = st.take_link_id(), b = st.take_link_id();
            st.links.set(a, Link{.id = a, .start_attr = earlier(i), .end_attr = n.in_attr.at("x")});
            st.links.set(b, Link{.id = b, .start_attr = earlier(i), .end_attr = n.in_attr.at("x")});
        } else {
            n.type = "bench.add";
            n.label = "Add " + std::to_string(i);
            n.in_attr.set("a", st.take_attr_id());
            n.in_attr.set("b", st.take_attr_id());
            n.out_attr.set("sum", st.take_attr_id());
            n.params.set("scale", 1.5);
            n.params.set("mode", "sum");
            const std::int64_t a = st.take_link_id(), b = st.take_link_id();
            st.links.set(a, Link{.id = a, .start_attr = earlier(i), .end_attr = n.in_attr.at("a")});
            st.links.set(b, Link{.id = b, .start_attr = earlier(i), .end_attr = n.in_attr.at("b")});
        }
        outs.push_back(n.out_attr.begin()->second);
        st.nodes.set(id, std::move(n));
    }
    return st;
}

void per_node(benchmark::State& state, std::int64_t nodes) {
    state.SetItemsProcessed(state.iterations() * nodes);
    // Seconds per node of one call (printed with an SI prefix: 250n is 250 ns).
    state.counters["s_per_node"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Validate(benchmark::State& state) {
    const NodeRegistry reg = make_registry();
    const GraphState st = make_graph(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(validate_graph(reg, st));
    per_node(state, state.range(0));
}

// The same graphs with no can_link hook in the registry. Once a hook has run,
// validation must look up each link's source node again (the hook may have
// changed the graph): a read at a random place among all node records, which
// this case leaves out.
void BM_ValidateWithoutHooks(benchmark::State& state) {
    const NodeRegistry reg = make_registry(false);
    const GraphState st = make_graph(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(validate_graph(reg, st));
    per_node(state, state.range(0));
}

void BM_Compile(benchmark::State& state) {
    const NodeRegistry reg = make_registry();
    const GraphState st = make_graph(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(compile_graph(reg, st));
    per_node(state, state.range(0));
}

void BM_ToDict(benchmark::State& state) {
    const GraphState st = make_graph(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(st.to_dict());
    per_node(state, state.range(0));
}

// The editor's commit after an edit that changed nothing: a full comparison.
void BM_CommitUnchanged(benchmark::State& state) {
    const GraphState st = make_graph(state.range(0));
    UndoRedo history;
    history.reset(st.to_dict());
    const Snapshot again = std::make_shared<const Value>(st.to_dict());
    for (auto _ : state) history.commit(again);
    per_node(state, state.range(0));
}

// The editor deleting nodes one at a time: every node of the graph erased
// from a copy of its node map, in id order or in a shuffled order. The copy is
// made outside the timing; "s_per_node" is the cost of one erasure.
void erase_nodes(benchmark::State& state, bool shuffled) {
    const GraphState st = make_graph(state.range(0));
    std::vector<std::int64_t> ids = st.nodes.keys();
    if (shuffled) {
        Lcg rng;
        for (std::size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[rng.next() % i]);
    }
    for (auto _ : state) {
        state.PauseTiming();
        OrderedMap<std::int64_t, NodeInstance> nodes = st.nodes;
        state.ResumeTiming();
        for (const std::int64_t id : ids) nodes.erase(id);
        benchmark::DoNotOptimize(nodes.size());
        state.PauseTiming();
        nodes = {};  // freed outside the timing
        state.ResumeTiming();
    }
    per_node(state, state.range(0));
}
void BM_EraseNodesInIdOrder(benchmark::State& state) { erase_nodes(state, false); }
void BM_EraseNodesShuffled(benchmark::State& state) { erase_nodes(state, true); }

}  // namespace

BENCHMARK(BM_Validate)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateWithoutHooks)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToDict)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitUnchanged)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraseNodesInIdOrder)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraseNodesShuffled)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
