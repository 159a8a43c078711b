// Cost of the graph runner on a 10,000-node chain of no-op nodes (each hands
// its input on; argument 0), against a plain loop that gathers the same inputs
// and calls the same hooks directly. Argument 2000 gives every hook about a
// microsecond of busy work, where skipping the hook starts to pay. The plan is compiled once outside the timed loop
// (compilation is measured in graph_bench).
//
//  - BM_DirectLoop:        the baseline;
//  - BM_Run, BM_RunTraced: every node computes (the runner's cache is cleared
//                          before each run, outside the timing);
//  - BM_RunCached:         a plain re-run of an unchanged graph: every node is
//                          served from the cache through its input fingerprint;
//  - BM_RunTracedCached:   a traced re-run of an unchanged graph: every node is
//                          clean and taken from the cache without gathering.
// "s_per_node" is the time of one run divided by the node count, "allocs_per_node"
// the heap allocations of one run (or loop) divided by the node count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mosaro/node_editor/compile.hpp"
#include "mosaro/node_editor/runtime.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"
#include "support/alloc_counter.hpp"

using namespace mosaro;

namespace {

constexpr std::int64_t NODES = 10'000;

NodeRegistry make_registry() {
    NodeRegistry reg;
    reg.register_node(NodeDefinition{
        .schema = {.type = "bench.noop", .label = "No-op", .inputs = {{.name = "in"}}, .outputs = {{.name = "out"}}},
        .compute = [](const NodeInstance& node, const Dict& inputs) {
            // Busy work when the node asks for it (the "work" parameter).
            std::uint64_t x = 1;
            const std::int64_t work = node.params.at("work").as_int();
            for (std::int64_t i = 0; i < work; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            benchmark::DoNotOptimize(x);
            Dict out;
            const Value* v = inputs.get("in");
            out.set("out", v ? *v : Value(0));
            return Value(std::move(out));
        }});
    return reg;
}

GraphState make_chain(std::int64_t count, std::int64_t work) {
    GraphState st;
    std::int64_t prev_out = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t id = st.take_node_id();
        NodeInstance n{.id = id, .type = "bench.noop", .label = "No-op"};
        n.in_attr.set("in", st.take_attr_id());
        n.out_attr.set("out", st.take_attr_id());
        n.params.set("work", work);
        if (prev_out) {
            const std::int64_t link = st.take_link_id();
            st.links.set(link, Link{.id = link, .start_attr = prev_out, .end_attr = n.in_attr.at("in")});
        }
        prev_out = n.out_attr.at("out");
        st.nodes.set(id, std::move(n));
    }
    return st;
}

struct Bench {
    explicit Bench(const benchmark::State& state) : st(make_chain(NODES, state.range(0))) {}
    NodeRegistry reg = make_registry();
    GraphState st;
    GraphCompileResult plan = compile_graph(reg, st);
};

// `allocations`: counted over all iterations.
void per_node(benchmark::State& state, std::int64_t allocations) {
    state.SetItemsProcessed(state.iterations() * NODES);
    state.counters["s_per_node"] = benchmark::Counter(
        static_cast<double>(NODES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_node"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * NODES));
}

void BM_DirectLoop(benchmark::State& state) {
    Bench b(state);
    const auto def = b.reg.get("bench.noop");
    std::vector<Dict> outputs(static_cast<std::size_t>(NODES));
    const std::int64_t allocs0 = bench::allocation_count();
    for (auto _ : state) {
        for (std::size_t i = 0; i < b.plan.order.size(); ++i) {
            const NodeInstance& node = b.st.nodes.at(b.plan.order[i]);
            Dict inputs;
            if (i > 0) inputs.set("in", outputs[i - 1].at("out"));
            outputs[i] = def->compute(node, inputs).as_dict();
        }
        benchmark::DoNotOptimize(outputs.back());
    }
    per_node(state, bench::allocation_count() - allocs0);
}

// Every iteration computes every node: the cache is cleared first, untimed.
template <class Run>
void every_node_computes(benchmark::State& state, Run run) {
    Bench b(state);
    GraphRunner runner;
    const std::int64_t allocs0 = bench::allocation_count();
    for (auto _ : state) {
        state.PauseTiming();
        runner.clear_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(runner, b));
    }
    per_node(state, bench::allocation_count() - allocs0);
}

// Every iteration re-runs the unchanged graph after one warm-up run.
template <class Run>
void unchanged_rerun(benchmark::State& state, Run run) {
    Bench b(state);
    GraphRunner runner;
    run(runner, b);
    const std::int64_t allocs0 = bench::allocation_count();
    for (auto _ : state) benchmark::DoNotOptimize(run(runner, b));
    per_node(state, bench::allocation_count() - allocs0);
}

GraphOutputs plain(GraphRunner& r, const Bench& b) { return r.run(b.reg, b.st, {.plan = &b.plan}); }
GraphRunResult traced(GraphRunner& r, const Bench& b) { return r.run_traced(b.reg, b.st, {.plan = &b.plan}); }

void BM_Run(benchmark::State& state) { every_node_computes(state, plain); }
void BM_RunTraced(benchmark::State& state) { every_node_computes(state, traced); }
void BM_RunCached(benchmark::State& state) { unchanged_rerun(state, plain); }
void BM_RunTracedCached(benchmark::State& state) { unchanged_rerun(state, traced); }

}  // namespace

BENCHMARK(BM_DirectLoop)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Run)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunTraced)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunCached)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunTracedCached)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
