// Cost of submitting to the coalescing dispatcher, and how soon an idle
// worker starts a background task.
//
//   BM_SubmitBg/<keys>           submit_bg cycling over <keys> distinct keys, with the
//                                worker running at the default pacing (0.002 s)
//   BM_SubmitUi/<keys>           submit_ui over <keys> keys, drained every 1,000 submissions
//   BM_MutexMapInsert/<keys>     the yardstick: a mutex-protected std::unordered_map
//                                insert_or_assign of the same keys and tasks
//   BM_SubmitToStart             submit_bg -> task start on an idle worker; reports the
//                                median and 90th percentile in microseconds

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mosaro/core/dispatcher.hpp"

using namespace mosaro;

namespace {

std::vector<std::string> make_keys(int n) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::string key = "widget:slider:";
        key += std::to_string(i);
        keys.push_back(std::move(key));
    }
    return keys;
}

std::atomic<std::uint64_t> g_sink{0};

void BM_SubmitBg(benchmark::State& state) {
    const auto keys = make_keys(static_cast<int>(state.range(0)));
    CoalescingDispatcher d;
    d.start();
    const std::function<void()> task = [] { g_sink.fetch_add(1, std::memory_order_relaxed); };
    std::size_t i = 0;
    for (auto _ : state) {
        d.submit_bg(keys[i], task);
        if (++i == keys.size()) i = 0;
    }
    d.stop();
    state.SetItemsProcessed(state.iterations());
    state.counters["ran"] = static_cast<double>(d.stats().bg_executed);
}
BENCHMARK(BM_SubmitBg)->Arg(1)->Arg(16)->Arg(1000);

void BM_SubmitUi(benchmark::State& state) {
    const auto keys = make_keys(static_cast<int>(state.range(0)));
    CoalescingDispatcher d;
    const std::function<void()> task = [] { g_sink.fetch_add(1, std::memory_order_relaxed); };
    std::size_t i = 0;
    int since_drain = 0;
    for (auto _ : state) {
        d.submit_ui(keys[i], task);
        if (++i == keys.size()) i = 0;
        if (++since_drain == 1000) {
            d.drain_ui();
            since_drain = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitUi)->Arg(1)->Arg(16)->Arg(1000);

void BM_MutexMapInsert(benchmark::State& state) {
    const auto keys = make_keys(static_cast<int>(state.range(0)));
    std::mutex lock;
    std::unordered_map<std::string, std::function<void()>> map;
    const std::function<void()> task = [] { g_sink.fetch_add(1, std::memory_order_relaxed); };
    std::size_t i = 0;
    for (auto _ : state) {
        {
            std::lock_guard lk(lock);
            map.insert_or_assign(keys[i], task);
        }
        if (++i == keys.size()) i = 0;
    }
    benchmark::DoNotOptimize(map.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexMapInsert)->Arg(1)->Arg(16)->Arg(1000);

void BM_SubmitToStart(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    CoalescingDispatcher d;
    d.start();
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;
    Clock::time_point start_time;
    std::vector<double> delays_us;
    for (auto _ : state) {
        state.PauseTiming();
        // Long enough for the worker to finish its pacing and wait idle again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        started = false;
        state.ResumeTiming();
        const auto submitted = Clock::now();
        d.submit_bg("latency", [&] {
            const auto now = Clock::now();
            std::lock_guard lk(lock);
            start_time = now;
            started = true;
            cv.notify_one();
        });
        std::unique_lock lk(lock);
        cv.wait(lk, [&] { return started; });
        delays_us.push_back(std::chrono::duration<double, std::micro>(start_time - submitted).count());
    }
    d.stop();
    std::sort(delays_us.begin(), delays_us.end());
    if (!delays_us.empty()) {
        state.counters["median_us"] = delays_us[delays_us.size() / 2];
        state.counters["p90_us"] = delays_us[delays_us.size() * 9 / 10];
    }
}
BENCHMARK(BM_SubmitToStart)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
