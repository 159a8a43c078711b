/*
 * Checks that a callable wrapped as a callback carries the thread it is meant for and an optional
 * key, and that its argument types are settled by conversion at compile time. Plain callables get
 * the bg thread and no key; ui() and bg() set both explicitly.
 */
#include "mosaro/core/callbacks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mosaro/compat.hpp"

using namespace mosaro;

namespace {

// The argument list is decided when a callable is wrapped, at compile time.
static_assert(std::is_convertible_v<void (*)(), Callback>);
// The mismatch has to show up as a missing conversion; an error raised inside the constructor's
// body would stop this line from compiling.
static_assert(!std::is_convertible_v<void (*)(int), Callback>);
static_assert(std::is_convertible_v<void (*)(int), BasicCallback<int>>);
static_assert(std::is_convertible_v<int (*)(double), BasicCallback<int>>);  // result ignored
static_assert(!std::is_convertible_v<void (*)(const std::string&), BasicCallback<int>>);

TEST(Callbacks, PolicyOfEachForm) {
    int calls = 0;
    auto f = [&] { ++calls; };
    struct Case {
        const char* what;
        Callback cb;
        Thread thread;
        std::optional<std::string> key;
        const char* resolved_key;  // own key if non-empty, else the consumer's
    };
    const Case cases[] = {
        {"plain callable", f, Thread::Bg, std::nullopt, "consumer"},
        {"ui with a key", ui(f, "k"), Thread::Ui, "k", "k"},
        {"ui without a key", ui(f), Thread::Ui, std::nullopt, "consumer"},
        {"bg without a key", bg(f), Thread::Bg, std::nullopt, "consumer"},
        {"bg with a key", bg(f, "b"), Thread::Bg, "b", "b"},
        {"an empty key is kept as given", ui(f, ""), Thread::Ui, "", "consumer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cb.thread, c.thread) << c.what;
        EXPECT_EQ(c.cb.key, c.key) << c.what;
        // The fallback comes from a function. A missing key and an empty one both lead to it,
        // though cb.key itself keeps them apart.
        EXPECT_EQ(c.cb.key_or([] { return std::string("consumer"); }), c.resolved_key) << c.what;
        ASSERT_TRUE(c.cb) << c.what;
        c.cb.fn();
    }
    // All six cases wrap the same f, so each one ran it once.
    EXPECT_EQ(calls, 6);
    EXPECT_FALSE(Callback{});
    EXPECT_EQ(thread_name(Thread::Bg), "bg");
    EXPECT_EQ(thread_name(Thread::Ui), "ui");
}

TEST(Callbacks, ArgumentsReachTheCallable) {
    std::string got;
    BasicCallback<const std::string&, int> cb = ui<const std::string&, int>(
        [&](const std::string& s, int n) { got = s + std::to_string(n); }, "key");
    cb.fn("x", 3);
    EXPECT_EQ(got, "x3");
    EXPECT_EQ(cb.thread, Thread::Ui);
}

}  // namespace
