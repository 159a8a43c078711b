// Graph files, diff and merge on generated graphs of 10,000 nodes (two inputs,
// one output and three parameters each, about two links per node): writing
// and reading the file text (MB/s of file text), saving to and loading from a
// file, the logical diff against a copy with 1% of its nodes edited and some
// links moved, and a three-way merge of two such copies.
//
// Files are outside input: the diff and the merge also run on the same graphs
// with every attribute id made a multiple of the bucket count a standard hash
// map would use for them ("colliding"), next to the ordinary ids ("ordinary").
// Their times should be alike.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_diff.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "mosaro/node_editor/state.hpp"

using namespace mosaro;

namespace {

constexpr int NODES = 10000;

struct Lcg {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

GraphState make_graph(int nodes) {
    Lcg rng;
    GraphState st;
    for (int i = 0; i < nodes; ++i) {
        NodeInstance n{.id = st.take_node_id(), .type = "bench.op", .label = "Operation " + std::to_string(i)};
        n.pos = {static_cast<double>(rng.next() % 4000) * 0.25, static_cast<double>(rng.next() % 4000) * 0.5};
        n.in_attr.set("a", st.take_attr_id());
        n.in_attr.set("b", st.take_attr_id());
        n.out_attr.set("out", st.take_attr_id());
        n.params.set("gain", static_cast<double>(rng.next() % 1000) / 7.0);
        n.params.set("mode", i % 2 ? "fast" : "exact");
        n.params.set("taps", Value::list({1, 2, 3}));
        st.nodes.set(n.id, std::move(n));
    }
    for (int i = 1; i < nodes; ++i) {
        for (const char* port : {"a", "b"}) {
            const auto from = static_cast<std::int64_t>(1 + rng.next() % static_cast<std::uint64_t>(i));
            const std::int64_t id = st.take_link_id();
            st.links.set(id, Link{.id = id,
                                  .start_attr = st.nodes.at(from).out_attr.at("out"),
                                  .end_attr = st.nodes.at(i + 1).in_attr.at(port)});
        }
    }
    return st;
}

// A copy with every hundredth node (from `first`) moved and every hundredth link rewired.
GraphState edited(GraphState st, int first) {
    for (auto& [id, n] : st.nodes)
        if (id % 100 == first) n.pos[0] += 10.0;
    for (auto& [id, l] : st.links)
        if (id % 100 == first) l.start_attr = st.nodes.at(1).out_attr.at("out");
    return st;
}

const GraphState& graph() {
    static const GraphState st = make_graph(NODES);
    return st;
}

std::filesystem::path bench_file() {
    return std::filesystem::temp_directory_path() / "mosaro_graph_io_bench.json";
}

void BM_WriteFileText(benchmark::State& state) {
    graph();  // built outside the timing
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = dumps_json(dump_graph(graph()));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_ReadFileText(benchmark::State& state) {
    const std::string text = dumps_json(dump_graph(graph()));
    for (auto _ : state) {
        GraphState st = load_graph(parse_json(text));
        benchmark::DoNotOptimize(st.nodes.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void BM_SaveGraphToFile(benchmark::State& state) {
    const auto path = bench_file();
    for (auto _ : state) save_graph_to_file(path, graph());
    state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * state.iterations());
    std::filesystem::remove(path);
}

void BM_LoadGraphFromFile(benchmark::State& state) {
    const auto path = bench_file();
    save_graph_to_file(path, graph());
    for (auto _ : state) {
        GraphState st = load_graph_from_file(path);
        benchmark::DoNotOptimize(st.nodes.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * state.iterations());
    std::filesystem::remove(path);
}

// The graph dictionary with attribute id a replaced by (a - 99) * step (the
// same graph to the diff and the merge).
Value spread_attr_ids(Value g, std::int64_t step) {
    auto spread = [step](Value& id) { id = Value((id.as_int() - 99) * step); };
    for (Value& n : g["nodes"].as_list())
        for (const char* side : {"in_attr", "out_attr"})
            for (auto& kv : n[side].as_dict()) spread(kv.second);
    for (Value& l : g["links"].as_list())
        for (const char* end : {"start_attr", "end_attr"}) spread(l[end]);
    return g;
}

// The dictionary of a graph, with its attribute ids made colliding when
// `colliding`: multiples of the bucket count of a standard hash map sized for
// them, so that such a map files them all in one bucket.
Value dict_of(const GraphState& st, bool colliding) {
    Value g = st.to_dict();
    if (!colliding) return g;
    std::unordered_map<std::int64_t, int> sized;
    sized.reserve(st.nodes.size() * 3);
    return spread_attr_ids(std::move(g), static_cast<std::int64_t>(sized.bucket_count()));
}

// Argument 0: ordinary ids, 1: colliding ids.
void BM_DiffGraphDict(benchmark::State& state) {
    const bool colliding = state.range(0) != 0;
    const Value a = dict_of(graph(), colliding);
    const Value b = dict_of(edited(graph(), 7), colliding);
    for (auto _ : state) {
        GraphDiff d = diff_graph_dict(a, b);
        benchmark::DoNotOptimize(d.nodes_changed.size());
    }
    state.SetLabel(colliding ? "colliding" : "ordinary");
}

void BM_MergeGraphDict(benchmark::State& state) {
    const bool colliding = state.range(0) != 0;
    const Value base = dict_of(graph(), colliding);
    const Value ours = dict_of(edited(graph(), 7), colliding);
    const Value theirs = dict_of(edited(graph(), 13), colliding);
    for (auto _ : state) {
        MergeResult r = merge_graph_dict(base, ours, theirs);
        benchmark::DoNotOptimize(r.conflicts.size());
    }
    state.SetLabel(colliding ? "colliding" : "ordinary");
}

}  // namespace

BENCHMARK(BM_WriteFileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGraphToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGraphFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffGraphDict)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeGraphDict)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
