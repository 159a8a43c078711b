// The widget protocol: how objects are drawn, how callbacks choose their
// argument form when wrapped, and under which keys and lanes they run.

#include "mosaro/widgets/base.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

using namespace mosaro;

namespace {

WidgetRenderContext make_ctx(CoalescingDispatcher* dispatcher = nullptr, Entity entity = 7) {
    return WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                               .tile_id = "panel",
                               .entity = entity,
                               .available = ImVec2(300, 200),
                               .state = std::make_shared<StateMap>(),
                               .dispatcher = dispatcher};
}

struct Recorder : Widget {
    int renders = 0;
    void render(const WidgetRenderContext&) override { ++renders; }
};

struct Thrower : Widget {
    void render(const WidgetRenderContext&) override { throw std::logic_error("inside the widget"); }
};

// A dispatcher that is never started: its interface lane runs when drained.
struct Lanes {
    CoalescingDispatcher dispatcher;
};

}  // namespace

TEST(WidgetProtocol, RenderWidgetDrawsObjectsAndCallablesAndRefusesNull) {
    auto ctx = make_ctx();
    Recorder object;
    render_widget(&object, ctx);
    EXPECT_EQ(object.renders, 1);

    const WidgetRenderContext* seen = nullptr;
    WidgetPtr fn = widget([&](const WidgetRenderContext& c) { seen = &c; });
    render_widget(fn, ctx);
    EXPECT_EQ(seen, &ctx);

    Widget plain;  // the interface's own render draws nothing
    render_widget(&plain, ctx);

    try {
        render_widget(static_cast<Widget*>(nullptr), ctx);
        FAIL() << "a null widget must be refused";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "Object is not renderable as a widget: NoneType");
    }
    EXPECT_THROW(widget(nullptr), ValueError);

    Thrower thrower;
    EXPECT_THROW(render_widget(&thrower, ctx), std::logic_error);  // passes through unchanged
}

TEST(WidgetProtocol, SerialsIdentifyWidgetObjectsNotAddresses) {
    Recorder a;
    Recorder b;
    Recorder copy = a;
    EXPECT_NE(a.serial(), b.serial());
    EXPECT_NE(copy.serial(), a.serial());
    const auto before = a.serial();
    a = b;
    EXPECT_EQ(a.serial(), before);
}

TEST(WidgetCallbacks, TheArgumentFormIsChosenWhenWrapped) {
    auto ctx = make_ctx();
    std::vector<std::string> calls;
    OnChange value_only = [&](const Value& v) { calls.push_back("value " + v.as_string()); };
    OnChange with_ctx = [&](const WidgetRenderContext& c, const Value& v) {
        calls.push_back("ctx " + std::to_string(c.entity) + " " + v.as_string());
    };
    OnClick click_plain = [&] { calls.push_back("click"); };
    OnClick click_ctx = [&](const WidgetRenderContext& c) { calls.push_back("click " + *c.tile_id); };
    // A callable that throws a TypeError from its body runs once: the form is
    // never chosen by retrying.
    int throwing_runs = 0;
    OnChange throwing = [&](const Value&) {
        ++throwing_runs;
        throw TypeError("inside the callback");
    };

    _call_on_change(value_only, ctx, "a");
    _call_on_change(with_ctx, ctx, "b");
    _call_maybe(click_plain, ctx);
    _call_maybe(click_ctx, ctx);
    EXPECT_THROW(_call_on_change(throwing, ctx, "c"), TypeError);  // no dispatcher: errors reach the caller
    EXPECT_EQ(calls, (std::vector<std::string>{"value a", "ctx 7 b", "click", "click panel"}));
    EXPECT_EQ(throwing_runs, 1);

    // Empty callbacks fire nothing, whatever wraps them.
    _call_on_change(OnChange(), ctx, 1);
    _call_on_change(OnChange(std::function<void(const Value&)>()), ctx, 1);
    _call_maybe(OnClick(BasicCallback<>()), ctx);
}

TEST(WidgetCallbacks, KeysAndLanes) {
    Lanes lanes;
    auto ctx = make_ctx(&lanes.dispatcher, 12);
    Recorder source;
    std::vector<std::string> ran;
    auto record = [&](std::string tag) { return [&ran, tag](const Value& v) { ran.push_back(tag + "=" + to_text(v)); }; };

    // The key a callback is found under is the one a later submission replaces.
    EXPECT_EQ(widget_callback_key(12, source.serial(), "change"), "widget:12:" + std::to_string(source.serial()) + ":change");

    // Interface lane with the derived key: several changes before the drain
    // reach the callback once, with the newest value.
    OnChange ui_cb(record("ui"), Thread::Ui);
    for (int v = 1; v <= 5; ++v) _call_on_change(ui_cb, ctx, v, &source);
    EXPECT_TRUE(ran.empty());
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(ran, (std::vector<std::string>{"ui=5"}));

    // Two callbacks of one widget, distinguished by their event, never drop each other.
    ran.clear();
    OnChange select(record("select"), Thread::Ui);
    OnChange remove(record("remove"), Thread::Ui);
    _call_on_change(remove, ctx, 1, &source, "remove");
    _call_on_change(select, ctx, 2, &source, "select");
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(ran, (std::vector<std::string>{"remove=1", "select=2"}));

    // An own key wins over the derived one: two widgets sharing it coalesce.
    ran.clear();
    Recorder other;
    OnChange keyed(record("keyed"), Thread::Ui, "speed");
    _call_on_change(keyed, ctx, 1, &source);
    _call_on_change(keyed, ctx, 2, &other);
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(ran, (std::vector<std::string>{"keyed=2"}));

    // Without a source the callback's own identity keys it, shared by its copies.
    ran.clear();
    OnChange copy = ui_cb;
    EXPECT_EQ(copy.serial(), ui_cb.serial());
    _call_on_change(ui_cb, ctx, 1);
    _call_on_change(copy, ctx, 2);
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(ran, (std::vector<std::string>{"ui=2"}));

    // Click callbacks coalesce only under a key; without one they run at once.
    int clicks = 0;
    OnClick click([&] { ++clicks; }, Thread::Ui);
    _call_maybe(click, ctx);
    EXPECT_EQ(clicks, 1);
    _call_maybe(click, ctx, "reload");
    _call_maybe(click, ctx, "reload");
    EXPECT_EQ(clicks, 1);
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(clicks, 2);
    OnClick own_key([&] { ++clicks; }, Thread::Ui, "mine");
    _call_maybe(own_key, ctx);
    EXPECT_EQ(clicks, 2);
    lanes.dispatcher.drain_ui();
    EXPECT_EQ(clicks, 3);
}

TEST(WidgetCallbacks, BackgroundCallbacksGetAContextCopyThatOutlivesTheFrame) {
    CoalescingDispatcher dispatcher;
    dispatcher.start();
    std::promise<std::pair<std::string, std::thread::id>> got;
    auto future = got.get_future();
    {
        auto ctx = make_ctx(&dispatcher);
        ctx.state->set("k", 3);
        OnChange cb = [&](const WidgetRenderContext& c, const Value& v) {
            // The copy keeps its members alive after the frame's context is gone.
            got.set_value({*c.tile_id + ":" + to_text(v) + ":" + std::to_string(c.theme != nullptr),
                           std::this_thread::get_id()});
        };
        _call_on_change(cb, ctx, "x");
    }  // the frame's context is gone before the worker runs
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto [text, thread] = future.get();
    EXPECT_EQ(text, "panel:x:1");
    EXPECT_NE(thread, std::this_thread::get_id());
    dispatcher.stop();
}
