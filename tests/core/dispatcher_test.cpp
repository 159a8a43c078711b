/*
 * Exercises CoalescingDispatcher, which queues keyed tasks in two lanes: one run by the thread
 * that calls drain_ui, the other by a background worker that start launches and stop ends. The
 * tests submit closures that append to a Log or bump a Counter, then compare what ran, in which
 * order and on which thread, with the dispatcher's stats. Interface tests can check right after
 * drain_ui, since it runs the tasks before it returns. Background tests first wait on a Counter,
 * because the worker runs at its own pace.
 */
#include "mosaro/core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "core/test_util.hpp"
#include "mosaro/core/errors.hpp"

using namespace mosaro;
using mosaro::testing::Counter;
using mosaro::testing::message_of;
using mosaro::testing::Log;

namespace {

using Items = std::vector<std::string>;

// prefix + number (spelled out: GCC 12 warns falsely on "literal" + std::string).
std::string numbered(std::string prefix, int n) {
    // prefix is a copy, so appending leaves the caller's string alone: "k" and 7 give "k7".
    prefix += std::to_string(n);
    return prefix;
}

TEST(Dispatcher, InterfaceLaneCoalescesByKeyAndKeepsFirstPosition) {
    struct Step {
        const char* key;
        const char* name;
    };
    struct Case {
        const char* what;
        std::vector<Step> submits;
        Items ran;
    };
    // In the second case k1 brings a, k2 brings b, and k1 then brings c. c takes over the slot a
    // had, so c runs before b and ui_executed is 2 after 3 submissions.
    const Case cases[] = {
        {"same key twice: the newer runs once", {{"k", "a"}, {"k", "b"}}, {"b"}},
        {"replacement keeps the key's place", {{"k1", "a"}, {"k2", "b"}, {"k1", "c"}}, {"c", "b"}},
        {"distinct keys in submission order", {{"x", "1"}, {"y", "2"}, {"z", "3"}}, {"1", "2", "3"}},
        {"the empty key is a key", {{"", "a"}, {"", "b"}, {"e", "c"}}, {"b", "c"}},
    };
    for (const auto& c : cases) {
        CoalescingDispatcher d;
        Log log;
        for (const auto& s : c.submits) d.submit_ui(s.key, [&log, name = std::string(s.name)] { log.add(name); });
        d.drain_ui();
        EXPECT_EQ(log.take(), c.ran) << c.what;
        EXPECT_EQ(d.stats().ui_executed, c.ran.size()) << c.what;
        // A second drain must find nothing: a task that ran has left the lane.
        d.drain_ui();
        EXPECT_TRUE(log.take().empty()) << c.what;
    }
}

TEST(Dispatcher, TaskSubmittingDuringDrainWaitsForTheNextDrain) {
    CoalescingDispatcher d;
    Log log;
    d.submit_ui("a", [&] {
        log.add("a");
        // The key of a running task no longer counts as waiting, so this makes a new entry instead
        // of touching the task that is running. ui_executed ends at 3: a, then "a again" and b.
        d.submit_ui("a", [&] { log.add("a again"); });  // its own key
        d.submit_ui("b", [&] { log.add("b"); });
    });
    d.drain_ui();
    EXPECT_EQ(log.take(), (Items{"a"}));
    d.drain_ui();
    EXPECT_EQ(log.take(), (Items{"a again", "b"}));
    EXPECT_EQ(d.stats(), (DispatchStats{.bg_executed = 0, .ui_executed = 3}));
}

// A key comes back as often as it is submitted again, placed by its new first
// submission, and nothing keeps a task alive once it ran; also over rounds of
// many keys followed by rounds of few.
TEST(Dispatcher, KeysComeBackAfterTheirTaskRanAndRunTasksAreReleased) {
    CoalescingDispatcher d;
    Log log;
    auto held = std::make_shared<int>(0);
    // A weak_ptr does not keep the int alive. held is moved into the task below, so watch expires
    // only when the dispatcher has destroyed the closure, not merely run it.
    const std::weak_ptr<int> watch = held;
    d.submit_ui("a", [&log, held = std::move(held)] { log.add("a"); });
    d.drain_ui();
    EXPECT_EQ(log.take(), (Items{"a"}));
    EXPECT_TRUE(watch.expired());

    for (const int keys : {300, 300, 2, 2, 300, 1}) {
        Items expected;
        // Keys go in from highest to lowest, so in a round of 300 the first is k299. It is
        // submitted again at the end of the round and must still run first, which is why
        // expected.front() becomes "newest" while "a" stays last. In the round of 1 that leaves
        // just "newest" and "a".
        for (int i = keys - 1; i >= 0; --i) {
            d.submit_ui(numbered("k", i), [&log, i] { log.add(numbered("k", i)); });
            expected.push_back(numbered("k", i));
        }
        d.submit_ui("a", [&log] { log.add("a"); });
        d.submit_ui(numbered("k", keys - 1), [&log] { log.add("newest"); });  // replaces in place
        expected.front() = "newest";
        expected.push_back("a");
        // The largest round holds 301 entries, 300 numbered keys and "a", so this limit empties
        // the lane in one drain whatever the default limit is.
        d.drain_ui({.max_tasks = 100000});
        EXPECT_EQ(log.take(), expected) << keys << " keys";
    }

    // Tasks left waiting by drains of a few at a time are never lost.
    Items expected;
    for (int i = 0; i < 300; ++i) {
        d.submit_ui(numbered("w", i), [&log, i] { log.add(numbered("w", i)); });
        expected.push_back(numbered("w", i));
    }
    // Three drains of 100 take exactly the 300 tasks. The log is read only afterwards, so one
    // comparison covers both completeness and order across the drains.
    for (int drain = 0; drain < 3; ++drain) d.drain_ui({.max_tasks = 100});
    EXPECT_EQ(log.take(), expected);
}

TEST(Dispatcher, EmptyDrainLeavesStatsAlone) {
    CoalescingDispatcher d;
    d.drain_ui();
    // A limit of 0 still lets one task run when one is waiting; with an empty lane there is
    // nothing to run or count.
    d.drain_ui({.max_tasks = 0});
    EXPECT_EQ(d.stats(), DispatchStats{});
}

TEST(Dispatcher, MaxTasksRunsAtLeastOneAndKeepsTheRestQueuedInOrder) {
    struct Case {
        int max_tasks;
        Items first, second;
    };
    // Limits below 1 act as 1: both 0 and -5 run task 0 and leave four waiting. A limit above the
    // queue length, such as 1000 for 5 tasks, runs them all and leaves the second drain empty.
    const Case cases[] = {
        {2, {"0", "1"}, {"2", "3", "4"}},
        {0, {"0"}, {"1", "2", "3", "4"}},
        {-5, {"0"}, {"1", "2", "3", "4"}},
        {5, {"0", "1", "2", "3", "4"}, {}},
        {1000, {"0", "1", "2", "3", "4"}, {}},
    };
    for (const auto& c : cases) {
        CoalescingDispatcher d;
        Log log;
        for (int i = 0; i < 5; ++i) d.submit_ui(numbered("k", i), [&log, i] { log.add(std::to_string(i)); });
        d.drain_ui({.max_tasks = c.max_tasks});
        EXPECT_EQ(log.take(), c.first) << "max_tasks " << c.max_tasks;
        EXPECT_EQ(d.stats().ui_executed, c.first.size());
        d.drain_ui();
        EXPECT_EQ(log.take(), c.second) << "max_tasks " << c.max_tasks;
        EXPECT_EQ(d.stats().ui_executed, 5u);
    }
}

TEST(Dispatcher, LeftoverTasksStayAheadAndANewerTaskReplacesInPlace) {
    CoalescingDispatcher d;
    Log log;
    d.submit_ui("a", [&] {
        log.add("a");
        d.submit_ui("e", [&] { log.add("e"); });   // new key: after the leftovers
        d.submit_ui("c", [&] { log.add("c'"); });  // replaces the waiting c at its place
    });
    d.submit_ui("b", [&] { log.add("b"); });
    d.submit_ui("c", [&] { log.add("c"); });
    d.submit_ui("d", [&] { log.add("d"); });
    // The limit of 1 keeps b, c and d waiting while a submits its two tasks. The lane then holds
    // b, c', d, e, in that order.
    d.drain_ui({.max_tasks = 1});
    EXPECT_EQ(log.take(), (Items{"a"}));
    d.drain_ui();
    EXPECT_EQ(log.take(), (Items{"b", "c'", "d", "e"}));
}

TEST(Dispatcher, FailingInterfaceTaskIsReportedAndTheBatchGoesOn) {
    CoalescingDispatcher d;
    Log log;
    std::vector<std::string> errors;
    // The hook gets the exception in place of the caller of drain_ui; message_of turns it into its
    // kind and text.
    d.set_on_error([&](std::exception_ptr e) { errors.push_back(message_of(e)); });
    d.submit_ui("1", [&] { log.add("1"); });
    d.submit_ui("2", [] { throw ValueError("bad value"); });
    d.submit_ui("3", [&] { log.add("3"); });
    EXPECT_NO_THROW(d.drain_ui());
    EXPECT_EQ(log.take(), (Items{"1", "3"}));
    EXPECT_EQ(errors, (Items{"ValueError: bad value"}));
    EXPECT_EQ(d.stats().ui_executed, 2u);  // only tasks that returned

    // Without a hook the failure goes to standard error; so does a failing hook.
    d.set_on_error(nullptr);
    // A plain std::runtime_error is reported under the general kind Exception, while ValueError
    // and KeyError keep their own names.
    d.submit_ui("x", [] { throw std::runtime_error("plain"); });
    ::testing::internal::CaptureStderr();
    d.drain_ui();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception: plain\n");

    // The hook's own error is what gets printed, not the 42 the task threw. Throwing an int also
    // shows that a task's exception need not derive from std::exception, and y must still run
    // after both failures.
    d.set_on_error([](std::exception_ptr) { throw KeyError("in hook"); });
    d.submit_ui("x", [] { throw 42; });
    d.submit_ui("y", [&] { log.add("y"); });
    ::testing::internal::CaptureStderr();
    d.drain_ui();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KeyError: in hook\n");
    EXPECT_EQ(log.take(), (Items{"y"}));
}

TEST(Dispatcher, IntervalOption) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative and NaN intervals become 0. The comparison would catch a NaN passed through
    // unchanged, since NaN equals nothing.
    const std::pair<double, double> cases[] = {{0.002, 0.002}, {0.5, 0.5}, {0.0, 0.0}, {-1.0, 0.0}, {nan, 0.0}};
    for (auto [given, used] : cases) {
        CoalescingDispatcher d({.bg_thread_interval_s = given});
        EXPECT_EQ(d.bg_min_interval_s(), used) << given;
    }
}

TEST(Dispatcher, WorkerRunsTheBackgroundLaneOnItsOwnNamedThread) {
    CoalescingDispatcher d;
    Counter done;
    std::thread::id worker_id;
    std::string name;
    d.submit_bg("k", [&] {
        worker_id = std::this_thread::get_id();
#if defined(__linux__)
        // Linux limits a thread name to 15 characters and a terminating null, so 16 bytes hold any
        // name; pthread_getname_np fails if the buffer is too small for it.
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
#else
        // On other platforms the name is not read from the thread, so the check below only
        // compares this constant with its expected text.
        name = CoalescingDispatcher::WORKER_NAME;
#endif
        done.bump();
    });
    d.start();
    ASSERT_TRUE(done.wait_for(1));
    // done is bumped inside the task, before the batch is counted. Stopping first lets the worker
    // finish, so bg_executed is settled when it is read.
    d.stop();
    EXPECT_NE(worker_id, std::this_thread::get_id());
    EXPECT_EQ(name, "mosaro-bg");
    EXPECT_EQ(d.stats(), (DispatchStats{.bg_executed = 1, .ui_executed = 0}));
}

TEST(Dispatcher, SameKeyInBothLanesDoesNotCoalesce) {
    CoalescingDispatcher d;
    Counter bg_done;
    Log log;
    d.submit_ui("k", [&] { log.add("ui"); });
    d.submit_bg("k", [&] { bg_done.bump(); });
    d.start();
    ASSERT_TRUE(bg_done.wait_for(1));
    // The interface task must still be waiting here. If the lanes shared their keys, submit_bg
    // would have replaced it and the log would stay empty.
    d.drain_ui();
    EXPECT_EQ(log.take(), (Items{"ui"}));
}

TEST(Dispatcher, BackgroundCoalescesWhileTheWorkerIsStopped) {
    CoalescingDispatcher d;
    Log log;
    Counter done;
    d.submit_bg("a", [&] { log.add("a1"); });
    d.submit_bg("b", [&] { log.add("b"); });
    d.submit_bg("a", [&] { log.add("a2"); });
    // This task has a key of its own and comes last, so once it has run, a and b are done and the
    // log can be read.
    d.submit_bg("end", [&] { done.bump(); });
    d.start();
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_EQ(log.take(), (Items{"a2", "b"}));
}

TEST(Dispatcher, StartAndStopAreIdempotentAndQueuedWorkSurvivesAStop) {
    CoalescingDispatcher d;
    d.stop();  // before any start
    d.stop();

    std::mutex ids_lock;
    std::vector<std::thread::id> ids;
    Counter ran;
    auto record = [&] {
        {
            std::lock_guard lk(ids_lock);
            ids.push_back(std::this_thread::get_id());
        }
        ran.bump();
    };
    d.start();
    d.start();  // no second worker
    // Waiting after each submission keeps the tasks from piling up into one batch on one thread,
    // so a second worker would have many chances to show its id.
    for (int i = 0; i < 20; ++i) {
        d.submit_bg(numbered("k", i), record);
        ASSERT_TRUE(ran.wait_for(i + 1));
    }
    {
        std::lock_guard lk(ids_lock);
        for (const auto& id : ids) EXPECT_EQ(id, ids.front());
    }
    d.stop();
    d.stop();

    // A stopped dispatcher keeps background work for the next start.
    d.submit_bg("later", record);
    // drain_ui serves only the interface lane, so the count stays at 20 until the next start.
    d.drain_ui();
    EXPECT_EQ(ran.value(), 20);
    d.start();
    EXPECT_TRUE(ran.wait_for(21));
    d.stop();  // the counter grows once the batch is over
    EXPECT_EQ(d.stats().bg_executed, 21u);
}

TEST(Dispatcher, FailingBackgroundTaskIsReportedOnTheWorkerAndTheWorkerGoesOn) {
    CoalescingDispatcher d;
    Counter reported, ran;
    std::string error;
    std::thread::id error_thread;
    // error and error_thread need no lock: the hook writes them before it bumps reported, and the
    // test reads them after the worker has been stopped.
    d.set_on_error([&](std::exception_ptr e) {
        error = message_of(e);
        error_thread = std::this_thread::get_id();
        reported.bump();
    });
    d.submit_bg("1", [&] { ran.bump(); });
    d.submit_bg("2", [] { throw RuntimeError("worker task failed"); });
    d.submit_bg("3", [&] { ran.bump(); });
    d.start();
    ASSERT_TRUE(reported.wait_for(1));
    ASSERT_TRUE(ran.wait_for(2));
    d.submit_bg("4", [&] { ran.bump(); });  // a later batch runs too
    ASSERT_TRUE(ran.wait_for(3));
    d.stop();
    EXPECT_EQ(error, "RuntimeError: worker task failed");
    EXPECT_NE(error_thread, std::this_thread::get_id());
    // Tasks 1, 3 and 4 are counted; the one that threw is not.
    EXPECT_EQ(d.stats().bg_executed, 3u);
}

TEST(Dispatcher, ActivityHookAfterEverySubmissionAndEveryBatch) {
    CoalescingDispatcher d;
    std::mutex lock;
    int on_this_thread = 0, on_other_threads = 0;
    Counter calls;
    const auto me = std::this_thread::get_id();
    // The hook runs on the submitting thread and on the worker, so the lock guards both tallies.
    d.set_on_bg_activity([&] {
        {
            std::lock_guard lk(lock);
            (std::this_thread::get_id() == me ? on_this_thread : on_other_threads) += 1;
        }
        calls.bump();
    });
    d.submit_ui("a", [] {});
    // This replaces the waiting task but is still a submission, so the hook is called for it too.
    d.submit_ui("a", [] {});
    d.submit_bg("b", [] {});
    EXPECT_EQ(calls.value(), 3);  // on the submitting thread, before submit returns
    d.drain_ui();                 // draining is no activity
    EXPECT_EQ(calls.value(), 3);
    d.start();
    ASSERT_TRUE(calls.wait_for(4));  // the worker's batch
    d.stop();
    std::lock_guard lk(lock);
    EXPECT_EQ(on_this_thread, 3);
    EXPECT_EQ(on_other_threads, 1);
}

TEST(Dispatcher, FailingActivityHookAfterSubmitReachesTheSubmitterAndTheTaskStays) {
    CoalescingDispatcher d;
    bool fail = true;
    d.set_on_bg_activity([&] {
        if (fail) throw ValueError("hook");
    });
    int ran = 0;
    // The task is queued before the hook is called. The exception therefore comes out of submit_ui
    // although the submission took effect, and the drain below still finds the task.
    EXPECT_THROW(d.submit_ui("k", [&] { ++ran; }), ValueError);
    fail = false;
    d.drain_ui();
    EXPECT_EQ(ran, 1);
}

TEST(Dispatcher, BatchesStartAtLeastTheIntervalApartWhileWorkKeepsArriving) {
    const double interval = 0.05;
    CoalescingDispatcher d({.bg_thread_interval_s = interval});
    using Clock = std::chrono::steady_clock;
    Clock::time_point second;
    Counter done;
    // The first task submits the second from inside its own batch, so work is already waiting when
    // that batch ends and the second has to sit out the interval.
    d.submit_bg("first", [&] {
        d.submit_bg("second", [&] {
            second = Clock::now();
            done.bump();
        });
    });
    // The first batch starts after this; the second at least one interval after that.
    const auto before_start = Clock::now();
    // The clock was read before this call, not in the first task: a first task that began late
    // would make the measured gap shorter than the real distance between batches.
    d.start();
    ASSERT_TRUE(done.wait_for(1));
    d.stop();
    // A lower bound only: a loaded machine can make the gap longer, never shorter.
    EXPECT_GE(std::chrono::duration<double>(second - before_start).count(), interval - 0.001);
}

TEST(Dispatcher, StopFromATaskOnTheWorkerDoesNotJoinItself) {
    CoalescingDispatcher d;
    Counter stopped;
    // A thread that joins itself gets an error from std::thread::join, so stop must notice that it
    // runs on the worker and return without waiting.
    d.submit_bg("stop", [&] {
        d.stop();
        stopped.bump();
    });
    d.start();
    ASSERT_TRUE(stopped.wait_for(1));
    // The worker has been told to end; a new one can be started and serves the lane.
    Counter ran;
    d.start();
    d.submit_bg("after", [&] { ran.bump(); });
    EXPECT_TRUE(ran.wait_for(1));
}

TEST(Dispatcher, StopGivesUpOnAStuckTaskAndTheStuckWorkerNeverServesAgain) {
    // The stuck task's state outlives the dispatcher: the worker keeps running after it.
    struct Shared {
        Counter entered, release, finished;
        std::thread::id stuck_thread;
        std::mutex lock;
        std::vector<std::thread::id> later_threads;
    };
    // The stuck task holds its own shared_ptr to this state, so the state lives as long as the
    // closure does, whatever happens to the test's locals.
    auto shared = std::make_shared<Shared>();
    {
        CoalescingDispatcher d;
        d.set_on_bg_activity([shared] {});  // the worker calls it after the stuck batch
        d.submit_bg("stuck", [shared] {
            shared->stuck_thread = std::this_thread::get_id();
            shared->entered.bump();
            shared->release.wait_for(1);
            shared->finished.bump();
        });
        d.start();
        ASSERT_TRUE(shared->entered.wait_for(1));

        const auto t0 = std::chrono::steady_clock::now();
        // The task waits on release, which is bumped only further down, so stop has to run into
        // its time-out. finished still being 0 proves that it returned while the task was running.
        d.stop();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(waited, CoalescingDispatcher::JOIN_TIMEOUT_S * 0.9);
        EXPECT_EQ(shared->finished.value(), 0);

        // A new worker serves the lane while the old one is still stuck.
        d.start();
        Counter ran;
        auto record = [shared, &ran] {
            {
                std::lock_guard lk(shared->lock);
                shared->later_threads.push_back(std::this_thread::get_id());
            }
            ran.bump();
        };
        d.submit_bg("a", record);
        ASSERT_TRUE(ran.wait_for(1));
        shared->release.bump();
        ASSERT_TRUE(shared->finished.wait_for(1));
        // The old worker is free again from here on. Submitting and awaiting one task at a time
        // gives it repeated chances to take one, which the id check would reveal. The a task
        // already counts as 1, so i = 0 waits for 2 and i = 4 for 6.
        for (int i = 0; i < 5; ++i) {
            d.submit_bg(numbered("b", i), record);
            ASSERT_TRUE(ran.wait_for(2 + i));
        }
        d.stop();
        std::lock_guard lk(shared->lock);
        for (const auto& id : shared->later_threads) EXPECT_NE(id, shared->stuck_thread);
    }
}

TEST(Dispatcher, DestroyingTheDispatcherWhileAWorkerIsStuckIsSafe) {
    struct Shared {
        Counter entered, release, finished;
    };
    auto shared = std::make_shared<Shared>();
    {
        CoalescingDispatcher d;
        d.set_on_bg_activity([shared] { shared->finished.bump(); });
        d.submit_bg("stuck", [shared] {
            shared->entered.bump();
            // release is bumped only after the enclosing scope has closed, so the destructor meets
            // a worker that is still busy.
            shared->release.wait_for(1);
        });
        d.start();
        ASSERT_TRUE(shared->entered.wait_for(1));
    }  // the destructor stops, waits its time-out, and leaves the worker behind
    shared->release.bump();
    // The late worker finishes its batch and calls its hook on the shared state.
    EXPECT_TRUE(shared->finished.wait_for(1));
}

TEST(Dispatcher, ConcurrentSubmittersLoseNothing) {
    CoalescingDispatcher d({.bg_thread_interval_s = 0.0});
    Counter ran;
    d.start();
    // Keys such as "t2:17" differ across threads and rounds, so nothing coalesces and all 4 * 200
    // = 800 tasks must run. With shared keys, replaced tasks would make the count fall short.
    constexpr int THREADS = 4, PER_THREAD = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                d.submit_bg(numbered(numbered("t", t) + ":", i), [&] { ran.bump(); });
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(ran.wait_for(THREADS * PER_THREAD));
    d.stop();
    EXPECT_EQ(d.stats().bg_executed, static_cast<std::uint64_t>(THREADS * PER_THREAD));
}

}  // namespace
