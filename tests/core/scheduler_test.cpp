#include "mosaro/core/scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/test_util.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

using namespace mosaro;
using mosaro::testing::Counter;
using mosaro::testing::message_of;
using mosaro::testing::Log;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    double now = 0.0;
    std::function<double()> fn() {
        return [this] { return now; };
    }
};

TEST(Scheduler, CallsPerTickFollowTheFixedGrid) {
    struct Case {
        const char* what;
        bool once;
        double interval;
        EveryOptions options;
        std::vector<double> ticks;  // clock readings, the timer created at 0
        std::vector<int> calls;     // calls made by each tick
    };
    const Case cases[] = {
        {"not due before one interval; a reading equal to the due time is due",
         false, 1.0, {}, {0.5, 0.999, 1.0, 1.5, 2.0}, {0, 0, 1, 0, 1}},
        {"3.5 intervals late without catch-up: once per tick until back on the grid",
         false, 1.0, {}, {4.5, 4.5, 4.5, 4.5, 4.5, 5.0}, {1, 1, 1, 1, 0, 1}},
        {"3.5 intervals late with catch-up, at most 2 per tick",
         false, 1.0, {.catch_up = true, .max_calls_per_tick = 2}, {4.5, 4.5, 4.5, 5.0}, {2, 2, 0, 1}},
        {"catch-up with a large budget takes all that is due",
         false, 1.0, {.catch_up = true, .max_calls_per_tick = 100}, {4.5, 4.5, 5.0}, {4, 0, 1}},
        {"max_calls_per_tick 0 behaves as 1",
         false, 1.0, {.catch_up = true, .max_calls_per_tick = 0}, {3.0, 3.0, 3.0, 3.0}, {1, 1, 1, 0}},
        {"max_calls_per_tick negative behaves as 1",
         false, 1.0, {.catch_up = true, .max_calls_per_tick = -4}, {3.0, 3.0, 3.0, 3.0}, {1, 1, 1, 0}},
        {"a zero interval is due at every tick", false, 0.0, {}, {0.0, 0.0, 7.0}, {1, 1, 1}},
        {"a zero interval with catch-up fires the budget every tick",
         false, 0.0, {.catch_up = true, .max_calls_per_tick = 3}, {0.0, 1.0}, {3, 3}},
        {"a negative interval is due at every tick", false, -1.0, {}, {0.0, 0.0}, {1, 1}},
        {"once(0) fires at the next tick, once", true, 0.0, {}, {0.0, 0.0, 10.0}, {1, 0, 0}},
        {"once with a negative delay fires at the next tick, once", true, -2.0, {}, {0.0, 0.0}, {1, 0}},
        {"once(2) fires when due, once", true, 2.0, {}, {1.0, 2.5, 9.0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        Scheduler s({.clock = clock.fn()});
        int calls = 0;
        auto count = [&] { ++calls; };
        if (c.once) {
            s.once(c.interval, count);
        } else {
            s.every(c.interval, count, c.options);
        }
        std::vector<int> got;
        for (double t : c.ticks) {
            clock.now = t;
            calls = 0;
            s.tick();
            got.push_back(calls);
        }
        EXPECT_EQ(got, c.calls) << c.what;
        if (c.once) {
            EXPECT_EQ(s.timer_count(), 0u) << c.what;
        }
    }
}

TEST(Scheduler, IdsRunAcrossEveryAndOnceAndAreNeverReused) {
    FakeClock clock;
    Scheduler s({.clock = clock.fn()});
    EXPECT_EQ(s.every(1.0, [] {}).id(), 1);
    EXPECT_EQ(s.once(0.0, [] {}).id(), 2);
    s.tick();  // the one-shot leaves
    EXPECT_EQ(s.timer_count(), 1u);
    EXPECT_EQ(s.once(5.0, [] {}).id(), 3);
    EXPECT_THROW(s.every(1.0, Callback{}), ValueError);
}

TEST(Scheduler, Cancellation) {
    FakeClock clock;
    Scheduler s({.clock = clock.fn()});
    std::vector<std::string> log;

    // Before its first due time: never called, gone after the next tick.
    TimerHandle early = s.every(1.0, [&] { log.push_back("early"); });
    early.cancel();
    early.cancel();  // twice does nothing
    clock.now = 5.0;
    s.tick();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(s.timer_count(), 0u);

    // From its own callback, while it owes several calls: no further call in that tick.
    TimerHandle self;
    self = s.every(1.0, [&] {
        log.push_back("self");
        self.cancel();
    }, {.catch_up = true, .max_calls_per_tick = 10});
    clock.now = 20.0;
    s.tick();
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    EXPECT_EQ(s.timer_count(), 0u);

    // A one-shot's handle after it fired, and a default handle, do nothing.
    TimerHandle shot = s.once(0.0, [] {});
    s.tick();
    shot.cancel();
    TimerHandle{}.cancel();
    EXPECT_EQ(s.timer_count(), 0u);
}

TEST(Scheduler, TimersCreatedOrCancelledDuringATick) {
    FakeClock clock;
    Scheduler s({.clock = clock.fn()});
    std::vector<std::string> log;
    TimerHandle earlier, later;
    earlier = s.every(1.0, [&] { log.push_back("earlier"); });
    s.every(1.0, [&] {
        log.push_back("middle");
        earlier.cancel();  // already visited in this walk: leaves at the next tick
        later.cancel();    // not yet visited: never called
        s.once(0.0, [&] { log.push_back("new due"); });
        s.once(0.5, [&] { log.push_back("new later"); });
    });
    later = s.every(1.0, [&] { log.push_back("later"); });
    clock.now = 1.0;
    s.tick();
    EXPECT_EQ(log, (std::vector<std::string>{"earlier", "middle", "new due"}));
    // earlier (cancelled after the walk passed it), middle and "new later".
    EXPECT_EQ(s.timer_count(), 3u);
    log.clear();
    clock.now = 1.5;
    s.tick();
    EXPECT_EQ(log, (std::vector<std::string>{"new later"}));
    EXPECT_EQ(s.timer_count(), 1u);
}

TEST(Scheduler, KeysAndLanesWithADispatcher) {
    Log log;
    const auto main_thread = std::this_thread::get_id();
    // The callback logs its name and the lane it ran on.
    auto named = [&](std::string name) {
        return [&log, main_thread, name] {
            log.add(name + (std::this_thread::get_id() == main_thread ? "@ui" : "@bg"));
        };
    };
    struct Case {
        Callback cb;
        std::string ran;  // what the callback logs
        bool ui_lane;
        std::string key;
    };
    const Case cases[] = {
        {named("plain"), "plain@bg", false, "timer:1"},
        {ui(named("ui own"), "own"), "ui own@ui", true, "own"},
        {ui(named("ui empty"), ""), "ui empty@ui", true, "timer:1"},
        {ui(named("ui none")), "ui none@ui", true, "timer:1"},
        {bg(named("bg own"), "refresh"), "bg own@bg", false, "refresh"},
    };
    for (const auto& c : cases) {
        // A marker submitted afterwards under the expected key to the expected
        // lane replaces the timer's task exactly when both are right.
        for (bool with_marker : {false, true}) {
            FakeClock clock;
            CoalescingDispatcher d;
            Scheduler s({.dispatcher = &d, .clock = clock.fn()});
            s.once(0.0, c.cb);
            s.tick();
            EXPECT_TRUE(log.take().empty()) << c.ran << ": nothing runs inside tick()";
            if (with_marker) submit_to_lane(d, c.ui_lane ? Thread::Ui : Thread::Bg, c.key, named("marker"));
            d.drain_ui();
            Counter end;
            d.submit_bg("~end", [&] { end.bump(); });
            d.start();
            ASSERT_TRUE(end.wait_for(1));
            d.stop();
            const std::string expected = with_marker ? (c.ui_lane ? "marker@ui" : "marker@bg") : c.ran;
            EXPECT_EQ(log.take(), (std::vector<std::string>{expected})) << c.ran;
        }
    }
}

TEST(Scheduler, FailingCallbacks) {
    FakeClock clock;
    Scheduler s({.clock = clock.fn()});
    std::vector<std::string> errors;
    s.set_on_error([&](std::exception_ptr e) { errors.push_back(message_of(e)); });
    int after = 0;
    s.every(1.0, [] { throw ValueError("tick failed"); });
    s.once(1.0, [] { throw std::runtime_error("once failed"); });
    s.every(1.0, [&] { ++after; });
    clock.now = 1.0;
    s.tick();
    EXPECT_EQ(errors, (std::vector<std::string>{"ValueError: tick failed", "Exception: once failed"}));
    EXPECT_EQ(after, 1);
    // The failed calls counted: the repeating timer moved on, the one-shot ended.
    s.tick();
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(s.timer_count(), 2u);

    // A failing hook is written to standard error and the walk goes on.
    s.set_on_error([](std::exception_ptr) { throw RuntimeError("hook failed"); });
    clock.now = 2.0;
    ::testing::internal::CaptureStderr();
    s.tick();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RuntimeError: hook failed\n");
    EXPECT_EQ(after, 2);

    // Without a hook, standard error.
    s.set_on_error(nullptr);
    clock.now = 3.0;
    ::testing::internal::CaptureStderr();
    s.tick();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ValueError: tick failed\n");
    EXPECT_EQ(after, 3);
}

TEST(Scheduler, BackgroundCallbackCancelsItsOwnTimerWhileTicksRun) {
    CoalescingDispatcher d({.bg_thread_interval_s = 0.0});
    Scheduler s({.dispatcher = &d});
    d.start();
    Counter fired;
    TimerHandle handle;
    std::atomic<bool> handle_ready{false};
    handle = s.every(0.0, [&] {
        if (handle_ready.load()) handle.cancel();  // on the worker, while the main thread ticks
        fired.bump();
    });
    handle_ready.store(true);
    // Tick until the callback has run once after the handle was ready, then
    // until the cancelled timer has left the list.
    bool gone = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        s.tick();
        gone = s.timer_count() == 0;
        if (!gone) std::this_thread::yield();
    }
    EXPECT_TRUE(gone);
    d.stop();
}

TEST(Scheduler, TimersCreatedFromAnotherThreadDuringTicksAreNotLost) {
    Scheduler s;
    constexpr int N = 300;
    std::atomic<bool> done{false};
    std::thread creator([&] {
        for (int i = 0; i < N; ++i) s.once(1e9, [] {});
        done.store(true);
    });
    while (!done.load()) s.tick();
    creator.join();
    s.tick();
    EXPECT_EQ(s.timer_count(), static_cast<std::size_t>(N));
}

}  // namespace
