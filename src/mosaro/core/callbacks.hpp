#pragma once
// Callbacks with an execution policy: which dispatcher lane runs them and under
// which coalescing key.
//
// Everything an application hands to the library as a callback (a timer's
// callback, a key binding's action, a widget's change callback) is a
// BasicCallback. A plain callable converts to one implicitly and then runs on
// the background lane without a key of its own; `ui(fn)` and `bg(fn)` attach a
// lane and an optional key:
//
//   keymap.bind({.key = GLFW_KEY_W, .mods = KEY_MOD_CTRL}, ui([&] { close_tab(); }));
//   scheduler.every(1.0, [] { poll_sensors(); });              // background, key "timer:<id>"
//   scheduler.every(0.5, bg(refresh, "refresh"));              // background, key "refresh"
//
// The argument list a callback is called with is part of its type
// (BasicCallback<A...> calls fn(A...)); whether a callable fits is decided when
// it is wrapped, at compile time, never by trying a call.
//
// A consumer submits a callback like this: its own key when present and
// non-empty, otherwise a key the consumer composes; the interface lane for
// Thread::Ui, the background lane otherwise (submit_to_lane).
//
// Thread safety: a BasicCallback is a value; once built it is only read, and
// copies may be read and run from any thread. The callable itself runs on the
// thread of its lane: background callables concurrently with the frame loop
// (they must not touch Dear ImGui, GLFW or OpenGL), interface callables on the
// interface thread.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace mosaro {

class CoalescingDispatcher;

// The lane a callback runs on. Written out as "bg" and "ui".
enum class Thread { Bg, Ui };

// "bg" or "ui".
std::string_view thread_name(Thread thread) noexcept;
// Text form inside records (see compat.hpp).
std::string record_text(Thread thread);

template <class... A>
struct BasicCallback {
    using Fn = std::function<void(A...)>;

    Fn fn;                            // what runs; its result, if any, is ignored
    Thread thread = Thread::Bg;       // the lane that runs it
    std::optional<std::string> key;   // coalescing key; absent or empty: the consumer's own

    BasicCallback() = default;

    // Any callable that can be called with (A...) converts implicitly and keeps
    // the default policy: background lane, no key.
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, BasicCallback> && std::is_invocable_v<F&, A...>)
    BasicCallback(F&& f, Thread lane = Thread::Bg, std::optional<std::string> own_key = std::nullopt)
        : fn(std::forward<F>(f)), thread(lane), key(std::move(own_key)) {}

    // True when a callable is held.
    explicit operator bool() const noexcept { return static_cast<bool>(fn); }

    // The key to submit under: the callback's own when present and non-empty,
    // otherwise the one `make_default()` composes (called only then).
    template <class MakeKey>
    std::string key_or(MakeKey&& make_default) const {
        if (key && !key->empty()) return *key;
        return std::forward<MakeKey>(make_default)();
    }
};

// Timer callbacks and key-binding actions take no arguments.
using Callback = BasicCallback<>;

// The interface lane, with an optional coalescing key. For callbacks that take
// arguments name them: ui<const Value&>(on_change).
template <class... A, class F>
BasicCallback<A...> ui(F&& fn, std::optional<std::string> key = std::nullopt) {
    return BasicCallback<A...>(std::forward<F>(fn), Thread::Ui, std::move(key));
}

// The background lane (also the default of a plain callable), with an optional key.
template <class... A, class F>
BasicCallback<A...> bg(F&& fn, std::optional<std::string> key = std::nullopt) {
    return BasicCallback<A...>(std::forward<F>(fn), Thread::Bg, std::move(key));
}

// Submits a task to the lane that `thread` names: submit_ui for Thread::Ui,
// submit_bg otherwise. Thread-safe like the dispatcher's submit operations.
void submit_to_lane(CoalescingDispatcher& dispatcher, Thread thread, std::string_view key, std::function<void()> task);

// Writes `text` and a line break to standard error in one write, so that lines
// from the worker and the interface thread never interleave mid-line. Any
// thread.
void write_stderr_line(const std::string& text);

// The hook that receives the failure of a task or a timer callback.
using ErrorHook = std::function<void(std::exception_ptr)>;

// Hands a failure to `hook` when it is set (non-null and non-empty), otherwise
// writes "kind: message" to standard error, since the library has no logging
// facility. A hook that fails itself is written to standard error too.
// Never throws; callable from any thread.
void report_error(const ErrorHook* hook, std::exception_ptr error) noexcept;

}  // namespace mosaro
