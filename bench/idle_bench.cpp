// The demo application left alone in "on_demand" mode: how much processor
// time it takes while nothing happens, and how soon a result handed over by
// another thread is on screen. Needs a display (make idle runs it under Xvfb).
//
// BM_DemoIdleOnDemand runs the demo through App::run(), lets its first frames
// settle, then measures for IDLE_S seconds with no input:
//   cpu_pct     processor time of the whole process (all threads) over wall
//               time, in percent of one core (goal: below 0.5)
//   idle_frames frames drawn meanwhile
// then hands RESULTS results over from another thread (App::set_text_tile,
// as a background callback would) and reports
//   latency_ms  the longest time from a hand-over to the start of the frame
//               that shows it
//   latency_frames the same in frames of 1/60 s (goal: at most 1)

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "demo_app.hpp"
#include "mosaro/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double IDLE_S = 10.0;
constexpr int RESULTS = 10;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Wraps the status bar: notes when each frame starts, and closes the window
// when asked to, from the interface thread.
class FrameRecorder : public mosaro::StatusBarProvider {
public:
    explicit FrameRecorder(std::shared_ptr<mosaro::StatusBarProvider> inner) : _inner(std::move(inner)) {}

    float height(const mosaro::ChromeContext& ctx) override {
        {
            std::lock_guard lock(_mutex);
            _frames.push_back(Clock::now());
        }
        if (stop.load()) glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
        return _inner->height(ctx);
    }
    void render_bar(const mosaro::ChromeContext& ctx, const mosaro::StatusBarArea& area) override {
        _inner->render_bar(ctx, area);
    }

    std::size_t count() {
        std::lock_guard lock(_mutex);
        return _frames.size();
    }
    // The start of the first frame after `t`, if any.
    std::optional<Clock::time_point> first_after(Clock::time_point t) {
        std::lock_guard lock(_mutex);
        for (const Clock::time_point f : _frames)
            if (f >= t) return f;
        return std::nullopt;
    }

    std::atomic<bool> stop{false};

private:
    std::shared_ptr<mosaro::StatusBarProvider> _inner;
    std::mutex _mutex;
    std::vector<Clock::time_point> _frames;
};

void BM_DemoIdleOnDemand(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display (run it with make idle)");
        return;
    }
    std::string dir = (fs::temp_directory_path() / "mosaro-idle-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }

    double cpu_pct = 0.0;
    double idle_frames = 0.0;
    double latency_s = 0.0;
    for (auto _ : state) {
        mosaro::App app({.render_mode = mosaro::RENDER_ON_DEMAND, .settings_path = dir + "/settings.json"});
        demo::start_demo(app);
        auto recorder = std::make_shared<FrameRecorder>(app.status_provider);
        app.status_provider = recorder;

        std::thread driver([&] {
            // Settled: no frame for half a second.
            std::size_t seen = 0;
            do {
                seen = recorder->count();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            } while (seen == 0 || recorder->count() != seen);

            const std::size_t frames0 = recorder->count();
            const double cpu0 = cpu_seconds();
            const Clock::time_point t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_S));
            const double cpu1 = cpu_seconds();
            const Clock::time_point t1 = Clock::now();
            cpu_pct = 100.0 * (cpu1 - cpu0) / seconds(t1 - t0);
            idle_frames = static_cast<double>(recorder->count() - frames0);

            for (int i = 0; i < RESULTS; ++i) {
                const Clock::time_point handed = Clock::now();
                mosaro::App::set_text_tile("notes", "Result " + std::to_string(i + 1) + " from another thread\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (const auto shown = recorder->first_after(handed))
                    latency_s = std::max(latency_s, seconds(*shown - handed));
                else
                    latency_s = std::max(latency_s, 1e9);
            }
            recorder->stop = true;
            app.request_redraw();
        });
        app.run();
        driver.join();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    state.counters["cpu_pct"] = cpu_pct;
    state.counters["idle_frames"] = idle_frames;
    state.counters["latency_ms"] = latency_s * 1000.0;
    state.counters["latency_frames"] = latency_s * 60.0;
}

BENCHMARK(BM_DemoIdleOnDemand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
