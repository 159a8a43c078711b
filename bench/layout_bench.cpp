// Building the runtime layout of a 1,000-tile blueprint: every tile built
// through the registry (a new entity with one small component), then the
// declared layout converted into the runtime tree. "per_tile" is the time per
// tile.
//
// Two shapes: a grid (10 columns of 10 rows of 10-tab groups: a shallow tree)
// and one row of 1,000 single-tab panes (a chain of 999 splits, the deepest
// tree a 1,000-tile blueprint can have).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "mosaro/build.hpp"
#include "mosaro/core/blueprint.hpp"
#include "mosaro/tiles/registry.hpp"

using namespace mosaro;

namespace {

constexpr int TILES = 1000;

struct TextCmp {
    std::string content;
};

std::vector<TileLike> text_tiles() {
    std::vector<TileLike> tiles;
    for (int i = 0; i < TILES; ++i)
        tiles.emplace_back(TextTile{.id = "tile" + std::to_string(i), .content = "text"});
    return tiles;
}

LayoutNodeSpec grid_layout() {
    std::vector<LayoutChild> columns;
    for (int c = 0; c < 10; ++c) {
        std::vector<LayoutChild> rows;
        for (int r = 0; r < 10; ++r) {
            std::vector<std::string> ids;
            for (int t = 0; t < 10; ++t) ids.push_back("tile" + std::to_string(c * 100 + r * 10 + t));
            rows.emplace_back(Tabs(std::move(ids)));
        }
        columns.emplace_back(LayoutV(std::move(rows)));
    }
    return LayoutH(std::move(columns));
}

std::vector<LayoutChild> one_pane_each() {
    std::vector<LayoutChild> panes;
    for (int i = 0; i < TILES; ++i) panes.emplace_back("tile" + std::to_string(i));
    return panes;
}

TileRegistry text_registry() {
    TileRegistry registry;
    registry.register_kind(
        "text",
        [](TileBuildContext& ctx) {
            const Entity e = ctx.world.create();
            ctx.world.add(e, std::make_shared<TextCmp>(TextCmp{ctx.spec.props.at("content").as_string()}));
            return e;
        },
        [](TileRenderContext&) {});
    return registry;
}

void run_build(benchmark::State& state, const Blueprint& blueprint) {
    const TileRegistry registry = text_registry();
    for (auto _ : state) {
        World world;
        RuntimeLayout layout = build_runtime(world, registry, blueprint);
        benchmark::DoNotOptimize(layout);
    }
    state.counters["per_tile"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TILES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuildRuntime_Grid(benchmark::State& state) { run_build(state, Blueprint(text_tiles(), grid_layout())); }
BENCHMARK(BM_BuildRuntime_Grid)->Unit(benchmark::kMicrosecond);

void BM_BuildRuntime_OneRow(benchmark::State& state) {
    run_build(state, Blueprint(text_tiles(), LayoutH(one_pane_each())));
}
BENCHMARK(BM_BuildRuntime_OneRow)->Unit(benchmark::kMicrosecond);

// Declaring the one-row layout: each of its 999 splits adds up the ratios
// from its child on.
void BM_LayoutH_OneRow(benchmark::State& state) {
    const std::vector<LayoutChild> panes = one_pane_each();
    for (auto _ : state) {
        LayoutNodeSpec spec = LayoutH(panes);
        benchmark::DoNotOptimize(spec);
    }
}
BENCHMARK(BM_LayoutH_OneRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
