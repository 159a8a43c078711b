#pragma once
// Helpers for the core tests.
//
// Waiting on other threads without sleeping: a counter that threads bump and
// the test waits on, with a generous time-out so that a loaded CI machine
// cannot make a correct program fail.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro::testing {

inline constexpr double WAIT_S = 20.0;

class Counter {
public:
    // Notifies under the lock: once a waiter has seen the count, bump() no
    // longer touches the counter, so the waiter may destroy it.
    void bump(int n = 1) {
        std::lock_guard lk(_lock);
        _count += n;
        _cv.notify_all();
    }
    int value() const {
        std::lock_guard lk(_lock);
        return _count;
    }
    // True when the count reached `n` within `timeout_s`.
    bool wait_for(int n, double timeout_s = WAIT_S) const {
        std::unique_lock lk(_lock);
        return _cv.wait_for(lk, std::chrono::duration<double>(timeout_s), [&] { return _count >= n; });
    }

private:
    mutable std::mutex _lock;
    mutable std::condition_variable _cv;
    int _count = 0;
};

// What ran, in order, from any thread.
class Log {
public:
    void add(std::string s) {
        std::lock_guard lk(_lock);
        _items.push_back(std::move(s));
    }
    std::vector<std::string> take() {
        std::lock_guard lk(_lock);
        return std::exchange(_items, {});
    }

private:
    std::mutex _lock;
    std::vector<std::string> _items;
};

// "kind: message" of a failure handed to an error hook.
inline std::string message_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (...) {
        return describe_current_exception();
    }
}

}  // namespace mosaro::testing
