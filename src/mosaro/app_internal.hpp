#pragma once
// Shared by the application's sources; not part of the library's interface.

#include <atomic>
#include <memory>
#include <mutex>

#include "mosaro/app.hpp"

namespace mosaro {

// The application as the actions it hands out reach it. A task may keep the
// actions past the application's end; it then finds the application gone and
// the action does nothing. A call holds the lock, so the application cannot
// go while one runs (from the worker, a call only posts to the interface lane).
struct App::ActionsLink {
    explicit ActionsLink(App* app) : _app(app) {}

    template <class F>
    void with_app(F&& f) {
        std::lock_guard lock(_mutex);
        if (_app) f(*_app);
    }
    void cut() {
        std::lock_guard lock(_mutex);
        _app = nullptr;
    }

private:
    std::recursive_mutex _mutex;  // an action that leads to another on the same thread
    App* _app;
};

// The plot contexts applications made for themselves, one each: an
// application draws its plots with its own, or with one the program made,
// never with another application's.
struct AppPlotContexts {
    static plot_canvas::Context* make();
    static bool is_apps(plot_canvas::Context* ctx);
    // Forgets and destroys one that make() gave.
    static void destroy(plot_canvas::Context* ctx);
};

// The redraw request, and the wake-up of the frame loop's wait for events.
// Set from any thread (the dispatcher's worker among them); taken by the
// interface thread once per frame.
struct App::RedrawSignal {
    explicit RedrawSignal(std::shared_ptr<platform::WindowSystem> ws) : _ws(std::move(ws)) {}

    // Raises the request and, when the loop waits for events, ends the wait.
    void request() {
        requested.store(true);
        // Paired with wait(): either wait() sees the request before it
        // blocks, or this sees `waiting` and wakes it.
        if (waiting.load()) {
            std::lock_guard lock(_mutex);
            if (_live) _ws->post_empty_event();
        }
    }

    // Takes the request: a request made after this survives to the next frame.
    bool take() { return requested.exchange(false); }
    // Puts back a request taken by a frame that failed.
    void restore(bool taken) {
        if (taken) requested.store(true);
    }

    // Waits for window events, at most `timeout_s`, unless a request is up.
    // Interface thread, while the window system is live.
    void wait(double timeout_s) {
        waiting.store(true);
        if (!requested.load()) _ws->wait_events_timeout(timeout_s);
        waiting.store(false);
    }

    // Whether the window system may be woken: from its initialisation to its
    // termination. Interface thread.
    void set_live(bool live) {
        std::lock_guard lock(_mutex);
        _live = live;
    }

    std::atomic<bool> requested{true};
    std::atomic<bool> waiting{false};

private:
    std::shared_ptr<platform::WindowSystem> _ws;
    std::mutex _mutex;
    bool _live = false;  // guarded
};

}  // namespace mosaro
