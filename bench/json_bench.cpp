// Throughput of the JSON reader and writer on a graph-sized document:
// 10,000 nodes and about 10,000 links, written the way graph files are.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "mosaro/core/json.hpp"

using namespace mosaro;

namespace {

// Builds one graph-shaped Value in memory and measures turning it into JSON text and back. The
// generator feeds the document builder, whose result is kept in a function-local static that the
// four benchmarks share. The parse benchmarks serialise it once before their timed loop, while the
// dump benchmarks serialise it in each iteration. Throughput is reported from the length of the
// text.
constexpr int NODE_COUNT = 10'000;
constexpr int LINK_COUNT = 10'000;

// A fixed pseudo-random sequence so every run measures the same document.
struct Lcg {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    std::uint64_t next() {
        // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 31 bits, because the low bits of such a generator repeat with short
        // periods and callers take the result modulo 5 or test its lowest bit.
        return state >> 33;
    }
    // Gives multiples of one millionth from 0 to 0.999999, never 1.
    double unit() { return static_cast<double>(next() % 1'000'000) / 1'000'000.0; }
};

Value make_graph_document() {
    static const char* const TYPES[] = {"math.add", "math.multiply", "image.blur", "io.load_image", "signal.filter"};
    static const char* const LABELS[] = {"Add", "Multiply", "Gaussian blur", "Load image", "Band-pass filter ✓"};
    Lcg rng;
    List nodes;
    nodes.reserve(NODE_COUNT);
    for (int i = 0; i < NODE_COUNT; ++i) {
        const std::size_t t = rng.next() % 5;
        // Attribute ids step by four per node, with three in use: for i = 2, "a" is 108, "b" is
        // 109 and "out" is 110.
        const int attr = 100 + 4 * i;
        // Braced initialisers are evaluated left to right, so the random draws happen in a fixed
        // order. Adding, removing or reordering a draw changes the values that follow, and with
        // them the document measured.
        nodes.push_back(Value::dict({
            {"id", i + 1},
            {"type", TYPES[t]},
            {"label", std::string(LABELS[t]) + " " + std::to_string(i + 1)},
            {"pos", Value::list({rng.unit() * 4000.0 - 2000.0, rng.unit() * 3000.0})},
            {"in_attr", Value::dict({{"a", attr}, {"b", attr + 1}})},
            {"out_attr", Value::dict({{"out", attr + 2}})},
            {"params", Value::dict({{"gain", rng.unit() * 10.0},
                                    {"enabled", (rng.next() & 1) != 0},
                                    {"mode", "linear"},
                                    {"iterations", static_cast<std::int64_t>(rng.next() % 64)},
                                    {"note", Value()}})},
        }));
    }
    List links;
    links.reserve(LINK_COUNT);
    for (int i = 0; i < LINK_COUNT; ++i) {
        const auto from = static_cast<std::int64_t>(rng.next() % NODE_COUNT);
        const auto to = static_cast<std::int64_t>(rng.next() % NODE_COUNT);
        // Repeats the node loop's id formula: from = 3 gives 114, that node's "out", and to = 3
        // gives 112, its "a". A node may link to itself.
        links.push_back(Value::dict({{"id", 1000 + i}, {"src_attr", 100 + 4 * from + 2}, {"dst_attr", 100 + 4 * to}}));
    }
    // The counters lie one past the ids used: nodes end at 10000, links at 10999, and the next
    // attribute block would start at 40100.
    return Value::dict({
        {"schema_version", 1},
        {"graph_version", 1},
        {"graph", Value::dict({{"nodes", std::move(nodes)},
                               {"links", std::move(links)},
                               {"counters", Value::dict({{"next_node_id", NODE_COUNT + 1},
                                                         {"next_attr_id", 100 + 4 * NODE_COUNT},
                                                         {"next_link_id", 1000 + LINK_COUNT}})}})},
    });
}

const Value& document() {
    static const Value doc = make_graph_document();
    return doc;
}

void BM_ParseIndented(benchmark::State& state) {
    const std::string text = dumps_json(document());
    // The parsed result is a temporary, so destroying it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseIndented)->Unit(benchmark::kMillisecond);

void BM_ParseCompact(benchmark::State& state) {
    const std::string text = dumps_json(document(), {.indent = std::nullopt});
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseCompact)->Unit(benchmark::kMillisecond);

void BM_DumpIndentedSorted(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = dumps_json(document());
        // The text dies with each iteration, so its length is kept outside for the total.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DumpIndentedSorted)->Unit(benchmark::kMillisecond);

void BM_DumpCompactUnsorted(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Differs from the indented run in both indentation and key sorting, so a gap between the
        // two timings combines both effects.
        const std::string text = dumps_json(document(), {.indent = std::nullopt, .sort_keys = false});
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DumpCompactUnsorted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
