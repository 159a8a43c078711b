#pragma once
// Two-lane coalescing task dispatcher.
//
// Tasks (callables without arguments) are submitted under a string key to one
// of two lanes:
//   - the interface lane, run on the thread that calls drain_ui() (the frame
//     loop drains it twice a frame);
//   - the background lane, run by one worker thread named "mosaro-bg", which
//     start() launches and stop() ends.
// Within a lane at most one task per key waits: submitting under a waiting key
// replaces its task and keeps the key's place in the order, so a burst of
// submissions under one key costs one run, of the newest task. A lane runs its
// keys in the order of their first submission. The two lanes are independent:
// one key may wait in both.
//
// Failures. A task that throws never ends the process and never leaves
// drain_ui() or the worker: the failure goes to the on_error hook when one is
// set (otherwise "kind: message" is written to standard error) and the rest of
// the batch runs. The counters count tasks that returned normally.
//
// Pacing. The worker takes its whole lane as one batch; while work keeps
// arriving it starts batches at least bg_thread_interval_s apart, so that tiny
// tasks submitted meanwhile coalesce instead of busy-looping the worker.
//
// Thread safety: every operation may be called from any thread, tasks
// included (a task may submit to either lane, also to its own; the new task
// runs in a later batch). drain_ui() is meant for the interface thread; two
// threads draining at once each run what they took. Hooks run outside the
// lock: on_bg_activity after a submission on the submitting thread, after a
// batch on the worker; on_error on the thread whose task failed. Both must
// therefore bear being called from several threads at once.
//
// Lifetime. The destructor stops the worker. stop() waits for the worker at
// most 1 s; a worker stuck in a long task is then left to finish on its own.
// It owns the dispatcher's shared state, so it never touches a destroyed
// dispatcher, and it ends as soon as its task returns.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "mosaro/core/callbacks.hpp"

namespace mosaro {

// A snapshot of the counters of tasks that returned normally.
struct DispatchStats {
    std::uint64_t bg_executed = 0;  // background tasks
    std::uint64_t ui_executed = 0;  // interface tasks

    bool operator==(const DispatchStats&) const = default;
};

struct DispatcherOptions {
    // Minimum time between the starts of two background batches, in seconds.
    // 0, a negative value or NaN switches the pacing off.
    double bg_thread_interval_s = 0.002;
};

struct DrainOptions {
    // The most tasks one drain_ui() runs. A drain that finds work runs at
    // least one task, also for 0 or a negative value.
    int max_tasks = 1000;
};

class CoalescingDispatcher {
public:
    using Task = std::function<void()>;
    using ActivityHook = std::function<void()>;

    static constexpr const char* WORKER_NAME = "mosaro-bg";
    static constexpr double WAIT_TIMEOUT_S = 0.2;  // the idle worker re-checks its lane this often
    static constexpr double JOIN_TIMEOUT_S = 1.0;  // stop() waits this long for the worker

    explicit CoalescingDispatcher(const DispatcherOptions& options = {});
    ~CoalescingDispatcher();  // stop()
    CoalescingDispatcher(const CoalescingDispatcher&) = delete;
    CoalescingDispatcher& operator=(const CoalescingDispatcher&) = delete;

    // Launches the worker unless it runs. Queued background tasks are run by it.
    void start();
    // Stops the worker: an idle worker ends at once, a busy one after its
    // current batch (and pacing sleep). Waits for it at most JOIN_TIMEOUT_S.
    // Background tasks still queued stay queued for a later start(). Calling
    // it twice, before start(), or from a task on the worker itself is fine.
    void stop();

    // Queues `task` under `key`, replacing a waiting task of the same key in
    // place. Then calls on_bg_activity (on this thread, outside the lock); a
    // failure of that hook reaches the caller, and the task stays queued.
    void submit_ui(std::string_view key, Task task);
    void submit_bg(std::string_view key, Task task);

    // Runs the waiting interface tasks on the calling thread, in lane order, at
    // most options.max_tasks of them (at least one when there is work). Tasks
    // it does not run stay queued, in order, ahead of those submitted since
    // (unless a newer task under the same key replaced them meanwhile).
    // Tasks submitted while it runs wait for the next drain.
    void drain_ui(const DrainOptions& options = {});

    // Hooks; an empty function removes one. Safe to set at any time from any
    // thread; a hook call already under way finishes with the previous hook.
    void set_on_error(ErrorHook hook);
    void set_on_bg_activity(ActivityHook hook);

    DispatchStats stats() const;
    // The effective pacing interval: the option when > 0, else 0.
    double bg_min_interval_s() const;

private:
    struct State;
    void _submit(bool ui_lane, std::string_view key, Task task);

    // Lanes, hooks and counters; shared with the worker, which may outlive us.
    std::shared_ptr<State> _state;
    // The current worker thread, owned by start() and stop().
    struct Control;
    std::unique_ptr<Control> _control;
};

}  // namespace mosaro
