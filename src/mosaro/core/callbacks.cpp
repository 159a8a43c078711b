/*
 * Routes tasks to a dispatcher lane and turns failures into text for standard error when no hook
 * takes them, keeping no state between calls.
 */
#include "mosaro/core/callbacks.hpp"

#include <cstdio>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

namespace mosaro {

std::string_view thread_name(Thread thread) noexcept { return thread == Thread::Ui ? "ui" : "bg"; }

std::string record_text(Thread thread) { return quote_string(thread_name(thread)); }

void submit_to_lane(CoalescingDispatcher& dispatcher, Thread thread, std::string_view key,
                    std::function<void()> task) {
    if (thread == Thread::Ui)
        dispatcher.submit_ui(key, std::move(task));
    else
        dispatcher.submit_bg(key, std::move(task));
}

namespace {

std::string describe_error(const std::exception_ptr& error) {
    // std::rethrow_exception requires a non-null pointer.
    if (!error) return "Exception: unknown error";
    try {
        // Rethrowing makes the stored exception the current one, which the helper in the handler
        // describes.
        std::rethrow_exception(error);
    } catch (...) {
        return describe_current_exception();
    }
}

}  // namespace

void write_stderr_line(const std::string& text) {
    std::string line = text;
    line += '\n';
    // Written by length, so a NUL inside the text does not cut the line short.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void report_error(const ErrorHook* hook, std::exception_ptr error) noexcept {
    // Building the text can throw, and an exception leaving a noexcept function calls
    // std::terminate.
    try {
        if (hook && *hook) {
            try {
                (*hook)(error);
                return;
            } catch (...) {
                // The current exception here is the hook's own, so that is written, not `error`.
                write_stderr_line(describe_current_exception());
                return;
            }
        }
        write_stderr_line(describe_error(error));
    } catch (...) {
        // Out of memory while describing the failure: nothing sensible is left to do.
    }
}

}  // namespace mosaro
