#include "mosaro/core/scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace detail {

struct SchedulerTimer {
    std::int64_t id = 0;
    double interval = 0.0;  // a one-shot timer keeps its delay here, unused after creation
    Callback callback;
    double next_t = 0.0;    // read and written by tick() only
    bool repeat = true;
    bool catch_up = false;
    int max_calls_per_tick = 1;
    // Set by cancel() from any thread, and by tick() right after a one-shot call.
    std::atomic<bool> cancelled{false};
};

}  // namespace detail

using Timer = detail::SchedulerTimer;

void TimerHandle::cancel() const noexcept {
    if (auto timer = _timer.lock()) timer->cancelled.store(true);
}

struct Scheduler::State {
    mutable std::mutex lock;
    // Guarded by `lock`:
    std::vector<std::shared_ptr<Timer>> timers;  // creation order
    std::int64_t next_id = 1;                    // never reset, so ids are never reused
    std::shared_ptr<const ErrorHook> on_error;

    CoalescingDispatcher* dispatcher = nullptr;
    std::function<double()> clock;

    void fire(const Timer& t) {
        try {
            const Callback& cb = t.callback;
            if (!dispatcher) {
                cb.fn();
            } else {
                std::string key = cb.key_or([&] { return "timer:" + std::to_string(t.id); });
                submit_to_lane(*dispatcher, cb.thread, key, cb.fn);
            }
        } catch (...) {
            std::shared_ptr<const ErrorHook> hook;
            {
                std::lock_guard lk(lock);
                hook = on_error;
            }
            report_error(hook.get(), std::current_exception());
        }
    }
};

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Scheduler::Scheduler(SchedulerOptions options) : _state(std::make_shared<State>()) {
    _state->dispatcher = options.dispatcher;
    _state->clock = options.clock ? std::move(options.clock) : std::function<double()>(steady_seconds);
}

Scheduler::~Scheduler() = default;

TimerHandle Scheduler::every(double interval_s, Callback callback, const EveryOptions& options) {
    return _add(interval_s, std::move(callback), true, options);
}

TimerHandle Scheduler::once(double delay_s, Callback callback) {
    return _add(delay_s, std::move(callback), false, {});
}

TimerHandle Scheduler::_add(double interval_s, Callback callback, bool repeat, const EveryOptions& options) {
    if (!callback) throw ValueError("Timer callback is empty");
    const double now = _state->clock();
    auto timer = std::make_shared<Timer>();
    timer->interval = interval_s;
    timer->callback = std::move(callback);
    timer->next_t = now + interval_s;
    timer->repeat = repeat;
    timer->catch_up = repeat && options.catch_up;
    timer->max_calls_per_tick = repeat ? std::max(1, options.max_calls_per_tick) : 1;

    std::lock_guard lk(_state->lock);
    timer->id = _state->next_id++;
    _state->timers.push_back(timer);
    return TimerHandle(timer->id, timer);
}

void Scheduler::tick() {
    State& s = *_state;
    const double now = s.clock();
    std::vector<std::shared_ptr<Timer>> keep;
    std::vector<std::shared_ptr<Timer>> dropped;  // destroyed outside the lock
    // By position over the live list, re-reading its length, so that timers
    // created during the walk are visited in it. The last length test and the
    // replacement of the list happen under one lock, so no timer created
    // meanwhile is lost.
    for (std::size_t i = 0;; ++i) {
        std::shared_ptr<Timer> t;
        {
            std::lock_guard lk(s.lock);
            if (i >= s.timers.size()) {
                dropped = std::exchange(s.timers, std::move(keep));
                break;
            }
            t = s.timers[i];
        }
        if (t->cancelled.load()) continue;
        if (now < t->next_t) {
            keep.push_back(std::move(t));
            continue;
        }
        int calls = 0;
        while (now >= t->next_t && !t->cancelled.load()) {
            s.fire(*t);
            ++calls;
            if (!t->repeat) {
                t->cancelled.store(true);
                break;
            }
            // Fixed rate: the grid counts from the previous due time, not from now.
            t->next_t += t->interval;
            if (!t->catch_up || calls >= t->max_calls_per_tick) break;
        }
        if (t->repeat && !t->cancelled.load()) keep.push_back(std::move(t));
    }
}

void Scheduler::set_on_error(ErrorHook hook) {
    auto stored = hook ? std::make_shared<const ErrorHook>(std::move(hook)) : nullptr;
    std::lock_guard lk(_state->lock);
    _state->on_error.swap(stored);
}

std::size_t Scheduler::timer_count() const {
    std::lock_guard lk(_state->lock);
    return _state->timers.size();
}

}  // namespace mosaro
