// OrderedMap kept at a steady size while keys come and go: each operation
// inserts a new key and erases the oldest one, as a graph's nodes or a
// runner's entries turn over. The cost of one operation (insert + erase)
// should stay flat over the sizes, whatever the size is to the index's bucket
// count: 1,023 and 65,535 keys sit just below half of a power of two.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/core/ordered_map.hpp"

using namespace mosaro;

namespace {

std::int64_t key_for(std::int64_t i, std::int64_t*) { return i; }
std::string key_for(std::int64_t i, std::string*) { return "node:" + std::to_string(i); }

template <class K>
void turn_over(benchmark::State& state) {
    const auto size = static_cast<std::int64_t>(state.range(0));
    OrderedMap<K, std::int64_t> map;
    std::int64_t next = 0;
    for (; next < size; ++next) map.insert_or_assign(key_for(next, static_cast<K*>(nullptr)), next);
    // The keys are made before the timing starts, a batch at a time, so that
    // only the map's work is measured.
    constexpr std::int64_t BATCH = 4096;
    std::vector<K> keys;
    keys.reserve(BATCH);
    std::size_t used = BATCH;
    for (auto _ : state) {
        if (used == BATCH) {
            state.PauseTiming();
            keys.clear();
            for (std::int64_t i = 0; i < BATCH; ++i) keys.push_back(key_for(next + i, static_cast<K*>(nullptr)));
            used = 0;
            state.ResumeTiming();
        }
        map.insert_or_assign(std::move(keys[used++]), next++);
        map.erase(map.begin());
    }
    benchmark::DoNotOptimize(map.size());
    if (static_cast<std::int64_t>(map.size()) != size) state.SkipWithError("the map's size drifted");
    state.SetItemsProcessed(state.iterations());
}

void BM_TurnOverIntKeys(benchmark::State& state) { turn_over<std::int64_t>(state); }
void BM_TurnOverTextKeys(benchmark::State& state) { turn_over<std::string>(state); }

}  // namespace

BENCHMARK(BM_TurnOverIntKeys)->Arg(700)->Arg(1'023)->Arg(40'000)->Arg(65'535)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TurnOverTextKeys)->Arg(700)->Arg(1'023)->Arg(40'000)->Arg(65'535)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
