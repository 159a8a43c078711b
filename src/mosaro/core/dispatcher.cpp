#include "mosaro/core/dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace mosaro {

namespace {

using Task = CoalescingDispatcher::Task;
using Clock = std::chrono::steady_clock;
using Batch = std::vector<Task>;

// One lane: at most one waiting task per key, keys in the order of their first
// submission since they last ran.
//
// A key's entry outlives its task. A key submitted again after its task was
// taken finds its entry, string included, where it was, so a steady set of
// keys costs no allocation per submission. Entries stay while their keys are
// in use: once idle entries outnumber waiting ones, a take drops those not
// submitted since the take before it, which keeps the table to about the keys
// of the last two batches.
//
// Not synchronised: the dispatcher's lock guards it.
class Lane {
public:
    bool empty() const noexcept { return _head == _order.size(); }

    // Queues `task` under `key`; a task already waiting under the key is
    // swapped out into `task` (the caller destroys it outside the lock).
    void put(std::string_view key, Task& task) {
        auto it = _entries.find(key);
        if (it == _entries.end()) it = _entries.try_emplace(std::string(key)).first;
        Entry& entry = it->second;
        if (!entry.waiting) {
            _order.push_back(&entry);
            entry.waiting = true;
        }
        entry.task.swap(task);
        entry.submitted = _takes;
    }

    // Moves the first `limit` waiting tasks, in order, to the end of `out`.
    void take(std::size_t limit, Batch& out) {
        _sweep();
        const std::size_t n = std::min(limit, _order.size() - _head);
        out.reserve(out.size() + n);
        for (std::size_t i = _head; i < _head + n; ++i) {
            Entry& entry = *_order[i];
            out.emplace_back().swap(entry.task);  // leaves the entry empty: nothing it held stays alive
            entry.waiting = false;
        }
        _head += n;
        if (_head == _order.size()) {
            _order.clear();
            _head = 0;
        } else if (_head >= _order.size() / 2) {
            _order.erase(_order.begin(), _order.begin() + static_cast<std::ptrdiff_t>(_head));
            _head = 0;
        }
        ++_takes;
    }

private:
    struct Entry {
        Task task;
        bool waiting = false;
        std::uint64_t submitted = 0;  // _takes at the latest submission
    };

    // Deliberately not noexcept: libstdc++ then keeps each key's hash in its
    // entry, so that probing compares hashes before strings.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    static constexpr std::size_t KEEP_IDLE = 64;  // idle entries always kept, beyond the waiting count

    void _sweep() {
        const std::size_t waiting = _order.size() - _head;
        if (_entries.size() - waiting <= waiting + KEEP_IDLE) return;
        for (auto it = _entries.begin(); it != _entries.end();) {
            const Entry& entry = it->second;
            if (!entry.waiting && entry.submitted + 1 < _takes)
                it = _entries.erase(it);
            else
                ++it;
        }
    }

    std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> _entries;
    std::vector<Entry*> _order;  // waiting entries from _head on, in order
    std::size_t _head = 0;
    std::uint64_t _takes = 0;
};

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

    // Runs the tasks of `batch`, each inside its own guard. Returns how many
    // returned normally.
    std::uint64_t run(Batch& batch) {
        std::uint64_t ok = 0;
        for (Task& task : batch) {
            try {
                task();
                ++ok;
            } catch (...) {
                auto hook = error_hook();
                report_error(hook.get(), std::current_exception());
            }
        }
        return ok;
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
        lane.put(key, task);  // a replaced task comes back in `task`, destroyed below, outside the lock
        // Only the worker waits, and only for its own lane.
        if (!ui_lane && s.idle_waiters > 0) s.cv.notify_one();
        hook = s.on_bg_activity;
    }
    task = nullptr;  // a destructor that submits must not find the lock held
    if (hook) (*hook)();
}

void CoalescingDispatcher::drain_ui(const DrainOptions& options) {
    State& s = *_state;
    const std::size_t limit = options.max_tasks > 0 ? static_cast<std::size_t>(options.max_tasks) : 1;
    // Only what runs leaves the lane: the rest keeps its place in front of
    // later submissions, where a newer task under its key replaces it.
    Batch batch;
    {
        std::lock_guard lk(s.lock);
        if (s.ui.empty()) return;
        s.ui.take(limit, batch);
    }
    s.ui_executed += s.run(batch);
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
    // Kept from batch to batch for its room, unless a burst made it large.
    constexpr std::size_t KEEP_BATCH_ROOM = 4096;
    Batch batch;
    for (;;) {
        // Taken before waiting, so that waiting counts towards the pacing interval.
        const auto batch_t0 = Clock::now();
        {
            std::unique_lock lk(lock);
            while (serves(gen) && bg.empty()) {
                ++idle_waiters;
                cv.wait_for(lk, wait_timeout);
                --idle_waiters;
            }
            if (!serves(gen)) break;  // queued tasks stay for the next worker
            bg.take(std::numeric_limits<std::size_t>::max(), batch);
        }
        bg_executed += run(batch);
        batch.clear();
        if (batch.capacity() > KEEP_BATCH_ROOM) Batch().swap(batch);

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
