#pragma once
// Frame-driven timers.
//
// The scheduler has no thread: tick(), called once a frame by the application
// shell, fires what is due by one reading of the clock. With a dispatcher a
// due callback is submitted to the lane its policy names, under its own
// non-empty key or else "timer:<id>"; without one it is called inside tick().
//
// Timing rules:
//   - every(interval, f) first fires one interval after creation, then on a
//     fixed grid (creation + k * interval), however late the ticks come;
//   - a reading equal to the due time counts as due;
//   - a timer that fell behind fires once per tick (or up to
//     max_calls_per_tick times with catch_up) until it is back on the grid:
//     missed calls are spread over the following ticks, not dropped;
//   - a zero or negative interval or delay is due at every tick.
// Within one tick timers fire in creation order, each timer's calls before the
// next timer's.
//
// Failures while firing (the callback itself when there is no dispatcher, or
// the submission) go to on_error when set, otherwise to standard error; the
// timer carries on as if the call had succeeded. A callback that fails later
// in a lane is the dispatcher's to report.
//
// Thread safety: tick() belongs to one thread (the interface thread). every(),
// once(), set_on_error() and TimerHandle::cancel() may be called from any
// thread, callbacks on the background lane included, also while tick() runs:
// a timer created during a tick is visited later in the same tick (it fires
// there only if it is already due), and a cancellation stops the timer's
// calls at once and removes it at the end of the tick (or of the next one,
// when the walk had already passed it).

#include <cstdint>
#include <functional>
#include <memory>

#include "mosaro/core/callbacks.hpp"

namespace mosaro {

class CoalescingDispatcher;

namespace detail {
struct SchedulerTimer;
}

// Names one timer and can cancel it. Cheap to copy. Cancelling twice, after a
// one-shot timer fired, or after the scheduler ended does nothing.
class TimerHandle {
public:
    TimerHandle() = default;  // names no timer
    std::int64_t id() const noexcept { return _id; }
    // Thread-safe; safe from inside the timer's own callback, on either lane.
    void cancel() const noexcept;

private:
    friend class Scheduler;
    TimerHandle(std::int64_t id, std::weak_ptr<detail::SchedulerTimer> timer)
        : _id(id), _timer(std::move(timer)) {}

    std::int64_t _id = 0;
    std::weak_ptr<detail::SchedulerTimer> _timer;
};

struct SchedulerOptions {
    // Where due callbacks go; null: they are called inside tick(). Not owned:
    // it must outlive the scheduler.
    CoalescingDispatcher* dispatcher = nullptr;
    // Monotonic time in seconds; empty: std::chrono::steady_clock. Called on
    // the threads that call tick(), every() and once().
    std::function<double()> clock;
};

struct EveryOptions {
    bool catch_up = false;       // may one tick make several calls of a late timer?
    int max_calls_per_tick = 1;  // with catch_up; values below 1 count as 1
};

class Scheduler {
public:
    explicit Scheduler(SchedulerOptions options = {});
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // A repeating timer, first due interval_s from now. Throws ValueError for
    // an empty callback.
    TimerHandle every(double interval_s, Callback callback, const EveryOptions& options = {});
    // A one-shot timer, due delay_s from now (at the next tick when <= 0).
    // Throws ValueError for an empty callback.
    TimerHandle once(double delay_s, Callback callback);

    // Fires what is due. Never throws for a failing callback.
    void tick();

    // Receives failures while firing; empty: standard error.
    void set_on_error(ErrorHook hook);

    // Timers that a tick() has not dropped yet (fired one-shots and cancelled
    // timers leave at a tick).
    std::size_t timer_count() const;

private:
    struct State;
    TimerHandle _add(double interval_s, Callback callback, bool repeat, const EveryOptions& options);

    std::shared_ptr<State> _state;
};

}  // namespace mosaro
