#include "mosaro/core/dispatcher.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "mosaro/core/ordered_map.hpp"

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace mosaro {

namespace {

using Task = CoalescingDispatcher::Task;
using Lane = OrderedMap<std::string, Task>;
using Clock = std::chrono::steady_clock;

void name_this_thread(const char* name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#elif defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(_WIN32)
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
    (void)name;
#endif
}

}  // namespace

struct CoalescingDispatcher::State {
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by `lock`:
    bool running = false;
    std::uint64_t generation = 0;  // of the worker that may serve the lane; a stale worker ends
    int idle_waiters = 0;          // workers waiting on cv: submissions notify only when needed
    Lane ui;
    Lane bg;
    std::shared_ptr<const ErrorHook> on_error;
    std::shared_ptr<const ActivityHook> on_bg_activity;

    const double interval_s;
    std::atomic<std::uint64_t> bg_executed{0};
    std::atomic<std::uint64_t> ui_executed{0};

    explicit State(double interval) : interval_s(interval) {}

    std::shared_ptr<const ErrorHook> error_hook() {
        std::lock_guard lk(lock);
        return on_error;
    }
    std::shared_ptr<const ActivityHook> activity_hook() {
        std::lock_guard lk(lock);
        return on_bg_activity;
    }

    // Runs the first `limit` tasks of `batch`, each inside its own guard.
    // Returns how many ran and how many of those returned normally.
    std::pair<std::size_t, std::uint64_t> run(Lane& batch, std::size_t limit) {
        std::size_t ran = 0;
        std::uint64_t ok = 0;
        for (auto& entry : batch) {
            if (ran >= limit) break;
            ++ran;
            try {
                entry.second();
                ++ok;
            } catch (...) {
                auto hook = error_hook();
                report_error(hook.get(), std::current_exception());
            }
        }
        return {ran, ok};
    }

    bool serves(std::uint64_t gen) const { return running && generation == gen; }

    // The body of the worker of generation `gen`.
    void work(std::uint64_t gen);
};

struct CoalescingDispatcher::Control {
    std::mutex lock;  // start() and stop(); never held by a submitter
    std::thread thread;
    std::future<void> exited;
};

CoalescingDispatcher::CoalescingDispatcher(const DispatcherOptions& options)
    : _state(std::make_shared<State>(options.bg_thread_interval_s > 0.0 ? options.bg_thread_interval_s : 0.0)),
      _control(std::make_unique<Control>()) {}

CoalescingDispatcher::~CoalescingDispatcher() { stop(); }

double CoalescingDispatcher::bg_min_interval_s() const { return _state->interval_s; }

DispatchStats CoalescingDispatcher::stats() const {
    return {.bg_executed = _state->bg_executed.load(), .ui_executed = _state->ui_executed.load()};
}

void CoalescingDispatcher::set_on_error(ErrorHook hook) {
    auto stored = hook ? std::make_shared<const ErrorHook>(std::move(hook)) : nullptr;
    std::lock_guard lk(_state->lock);
    _state->on_error.swap(stored);
}

void CoalescingDispatcher::set_on_bg_activity(ActivityHook hook) {
    auto stored = hook ? std::make_shared<const ActivityHook>(std::move(hook)) : nullptr;
    std::lock_guard lk(_state->lock);
    _state->on_bg_activity.swap(stored);
}

void CoalescingDispatcher::submit_ui(std::string_view key, Task task) { _submit(true, key, std::move(task)); }

void CoalescingDispatcher::submit_bg(std::string_view key, Task task) { _submit(false, key, std::move(task)); }

void CoalescingDispatcher::_submit(bool ui_lane, std::string_view key, Task task) {
    State& s = *_state;
    std::shared_ptr<const ActivityHook> hook;
    {
        std::lock_guard lk(s.lock);
        Lane& lane = ui_lane ? s.ui : s.bg;
        if (Task* waiting = lane.get(key))
            waiting->swap(task);  // the replaced task is destroyed below, outside the lock
        else
            lane.append_unchecked(key, std::move(task));
        // Only the worker waits, and only for its own lane.
        if (!ui_lane && s.idle_waiters > 0) s.cv.notify_one();
        hook = s.on_bg_activity;
    }
    task = nullptr;  // a destructor that submits must not find the lock held
    if (hook) (*hook)();
}

void CoalescingDispatcher::drain_ui(const DrainOptions& options) {
    State& s = *_state;
    Lane batch;
    {
        std::lock_guard lk(s.lock);
        if (s.ui.empty()) return;
        std::swap(batch, s.ui);
    }
    const std::size_t limit = options.max_tasks > 0 ? static_cast<std::size_t>(options.max_tasks) : 1;
    auto [ran, ok] = s.run(batch, limit);
    s.ui_executed += ok;
    if (ran == batch.size()) return;

    // Put what did not run back in front of the lane, in its order; a key
    // submitted again meanwhile keeps its place here with its newer task.
    Lane rest;
    rest.reserve(batch.size() - ran);
    auto it = batch.begin() + static_cast<std::ptrdiff_t>(ran);
    for (; it != batch.end(); ++it) rest.append_unchecked(std::move(it->first), std::move(it->second));
    {
        std::lock_guard lk(s.lock);
        for (auto& [key, task] : s.ui) {
            if (Task* older = rest.get(key))
                older->swap(task);
            else
                rest.append_unchecked(std::move(key), std::move(task));
        }
        std::swap(rest, s.ui);  // `rest` now holds the replaced tasks, destroyed after the lock
    }
}

void CoalescingDispatcher::start() {
    std::lock_guard control(_control->lock);
    std::uint64_t gen = 0;
    {
        std::lock_guard lk(_state->lock);
        if (_state->running) return;
        _state->running = true;
        gen = ++_state->generation;
    }
    std::promise<void> exited;
    std::future<void> exited_future = exited.get_future();
    try {
        _control->thread = std::thread([state = _state, gen, exited = std::move(exited)]() mutable {
            name_this_thread(WORKER_NAME);
            state->work(gen);
            exited.set_value();
        });
    } catch (...) {
        std::lock_guard lk(_state->lock);
        _state->running = false;
        throw;
    }
    _control->exited = std::move(exited_future);
}

void CoalescingDispatcher::stop() {
    std::lock_guard control(_control->lock);
    {
        std::lock_guard lk(_state->lock);
        _state->running = false;
    }
    _state->cv.notify_all();

    std::thread& thread = _control->thread;
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Called from a task or hook on the worker: it ends after this batch.
        thread.detach();
    } else if (_control->exited.wait_for(std::chrono::duration<double>(JOIN_TIMEOUT_S)) ==
               std::future_status::ready) {
        thread.join();
    } else {
        // Stuck in a task: let it finish on its own. It holds its own reference
        // to the shared state and ends at its next look at the lane.
        thread.detach();
    }
    _control->exited = {};
}

void CoalescingDispatcher::State::work(std::uint64_t gen) {
    const auto wait_timeout = std::chrono::duration<double>(WAIT_TIMEOUT_S);
    for (;;) {
        // Taken before waiting, so that waiting counts towards the pacing interval.
        const auto batch_t0 = Clock::now();
        Lane batch;
        {
            std::unique_lock lk(lock);
            while (serves(gen) && bg.empty()) {
                ++idle_waiters;
                cv.wait_for(lk, wait_timeout);
                --idle_waiters;
            }
            if (!serves(gen)) break;  // queued tasks stay for the next worker
            std::swap(batch, bg);
        }
        bg_executed += run(batch, batch.size()).second;
        batch.clear();

        if (auto hook = activity_hook()) {
            try {
                (*hook)();
            } catch (...) {
                auto error_hook = this->error_hook();
                report_error(error_hook.get(), std::current_exception());
            }
        }

        if (interval_s > 0.0) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - batch_t0).count();
            const double remaining = interval_s - elapsed;
            if (remaining > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
        }
    }
}

}  // namespace mosaro
