// The widget tile: build from props, seeding the state map once, drawing its
// widgets in a padded child, and widget callbacks through the dispatcher.

#include "mosaro/tiles/widget_tile.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/basic.hpp"
#include "support/gui_harness.hpp"
#include "support/test_widgets.hpp"
#include "tiles/tile_rig.hpp"

using namespace mosaro;
using mosaro::testing::FiringButton;
using mosaro::testing::GuiHarness;
using mosaro::testing::object_value;
using mosaro::testing::Probe;
using mosaro::testing::spec_with;
using mosaro::testing::stack_depths;
using mosaro::testing::TileRig;
using mosaro::testing::ValueStub;

namespace {

// Builds a widget tile the way a spec does, through its props. An argument left at nullopt leaves
// its key out, so the build sees a missing prop and not a none.
Entity build_widgets(TileRig& rig, WidgetList widgets, std::optional<Value> defaults = std::nullopt,
                     std::optional<WidgetTileDrawFn> draw = std::nullopt) {
    Dict props;
    props.insert_or_assign("widgets", object_value(std::move(widgets)));
    if (defaults) props.insert_or_assign("state_defaults", *defaults);
    if (draw) props.insert_or_assign("render_fn", object_value(*draw));
    return rig.build(build_widget_tile, spec_with("widget", std::move(props)));
}

// The child window a widget tile drew into in this frame (the last child of
// the current window).
ImGuiWindow* last_child() {
    // Ask for it inside the frame, right after rendering the tile and with the same window
    // current; a later child would take its place. The result is null when the window has no
    // child.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return window->DC.ChildWindows.empty() ? nullptr : window->DC.ChildWindows.back();
}

}  // namespace

TEST(WidgetTile, BuildMergesDefaultsFirstValueWinning) {
    TileRig rig;
    // Each key tests one rule: "a" is 1 here and 2 in a widget, "" must be dropped, and "c" and
    // "d" meet values that the state already holds.
    const Value given = Value::dict({{"a", 1}, {"", "dropped"}, {"c", 1}, {"d", 1}});
    const Entity e = build_widgets(rig,
                                   {std::make_shared<ValueStub>("a", 2), std::make_shared<ValueStub>("b", "first"),
                                    std::make_shared<ValueStub>("b", "second"), std::make_shared<ValueStub>("", 9),
                                    std::make_shared<Text>("no defaults")},
                                   given);
    // Set after the build but before the first frame, which is when the defaults are applied, so
    // seeding has to look at the state as it is then.
    rig.state->set("c", 5);
    rig.state->set("d", Value());
    GuiHarness gui;
    auto ctx = rig.context(e);
    gui.frame_in_window([&] { render_widget_tile(ctx); });
    EXPECT_EQ(rig.state->get("a"), Value(1)) << "the spec's defaults win over a widget's";
    EXPECT_EQ(rig.state->get("b"), Value("first")) << "the first widget wins";
    EXPECT_EQ(rig.state->get("c"), Value(5)) << "a value already there stays";
    // The key is present with a none, which is not the same as missing: the default of 1 would
    // fill in only a missing key.
    EXPECT_TRUE(rig.state->contains("d"));
    EXPECT_TRUE(rig.state->get("d").is_none()) << "a none already there stays";
    EXPECT_FALSE(rig.state->contains("")) << "empty keys never reach the state";

    // Seeded once: a key removed later is not put back.
    rig.state->erase("a");
    gui.frame_in_window([&] { render_widget_tile(ctx); });
    EXPECT_FALSE(rig.state->contains("a"));
    // This flag belongs to the tile's component, so what counts is whether this tile has seeded,
    // not whether its keys are still in the state.
    EXPECT_TRUE(rig.world.get<WidgetTileCmp>(e).defaults_applied);

    // Defaults that are not a dict are ignored; without any, nothing is seeded.
    const Entity plain = build_widgets(rig, {std::make_shared<Text>("t")}, Value::list({Value::list({"x", 1})}));
    const auto& cmp = rig.world.get<WidgetTileCmp>(plain);
    // The list holds the pair "x", 1 and could pass for the items of a dict, but it is not
    // converted. The optional stays empty.
    EXPECT_FALSE(cmp.state_defaults.has_value());
    auto plain_ctx = rig.context(plain);
    gui.frame_in_window([&] { render_widget_tile(plain_ctx); });
    // The flag is set only when there was something to seed, so a tile without defaults keeps it
    // false after being drawn.
    EXPECT_FALSE(cmp.defaults_applied);
}

TEST(WidgetTile, BuildKeepsItsOwnListAndRefusesWidgetsOfAnotherType) {
    TileRig rig;
    WidgetList mine = {std::make_shared<Text>("a")};
    const Entity e = build_widgets(rig, mine);
    mine.push_back(std::make_shared<Text>("b"));
    EXPECT_EQ(rig.world.get<WidgetTileCmp>(e).widgets.size(), 1u);

    // A spec without a "widgets" prop is valid and gives an empty list, unlike a prop of the wrong
    // type below.
    const Entity empty = rig.build(build_widget_tile, spec_with("widget", {}));
    EXPECT_TRUE(rig.world.get<WidgetTileCmp>(empty).widgets.empty());

    Dict bad;
    bad.insert_or_assign("widgets", Value(3));
    EXPECT_THROW(rig.build(build_widget_tile, spec_with("widget", bad)), TypeError);
    // This relies on ids rising by one, so that the id before the new one is the entity the failed
    // build had created. If the build threw before creating one, that id would be the tile named
    // empty, which has a component, and the check would fail.
    const Entity after = rig.world.create();
    EXPECT_EQ(rig.world.try_get<WidgetTileCmp>(after - 1), nullptr) << "the failed build's entity has no component";
}

TEST(WidgetTile, DrawsWidgetsElseTheDrawingFunctionElseTheHint) {
    TileRig rig;
    GuiHarness gui;
    std::vector<Entity> with_ctx_entities;
    int plain_calls = 0;
    // The same type holds a function with or without a context parameter; wants_context tells
    // which form it was given.
    const WidgetTileDrawFn with_ctx = [&](const WidgetRenderContext& c) { with_ctx_entities.push_back(c.entity); };
    const WidgetTileDrawFn plain = [&] { ++plain_calls; };
    EXPECT_TRUE(with_ctx.wants_context());
    EXPECT_FALSE(plain.wants_context());

    auto probe = std::make_shared<Probe>();
    const Entity both = build_widgets(rig, {probe}, std::nullopt, with_ctx);
    const Entity fn_only = build_widgets(rig, {}, std::nullopt, with_ctx);
    const Entity plain_only = build_widgets(rig, {}, std::nullopt, plain);
    const Entity neither = build_widgets(rig, {});
    Dict odd_fn;
    odd_fn.insert_or_assign("render_fn", Value("not callable"));
    const Entity odd = rig.build(build_widget_tile, spec_with("widget", odd_fn));

    // Draws the tile and counts the vertices its child window got.
    auto draw = [&](Entity e) {
        // Starts at -1 so that a frame in which the UI function never ran cannot be mistaken for
        // an empty child.
        int vertices = -1;
        gui.frame_in_window([&] {
            auto ctx = rig.context(e);
            render_widget_tile(ctx);
            // Read inside the frame and without a null check, so this helper only suits tiles that
            // open a child window.
            vertices = last_child()->DrawList->VtxBuffer.Size;
        });
        return vertices;
    };
    draw(both);
    EXPECT_EQ(probe->renders, 1);
    EXPECT_TRUE(with_ctx_entities.empty()) << "widgets take precedence";
    // The function draws nothing itself, so 0 vertices also shows that the hint is left out when a
    // drawing function exists.
    EXPECT_EQ(draw(fn_only), 0);
    // Holds one entry although two tiles share this function, because the tile that also has a
    // widget never called it.
    EXPECT_EQ(with_ctx_entities, std::vector<Entity>{fn_only});
    EXPECT_EQ(draw(plain_only), 0);
    EXPECT_EQ(plain_calls, 1);
    EXPECT_GT(draw(neither), 0) << "the empty hint";
    EXPECT_GT(draw(odd), 0) << "a render_fn that is not a drawing function is dropped";
}

TEST(WidgetTile, ChildIsPaddedButTheContextHasTheWholeSize) {
    TileRig rig;
    // The theme has to be replaced before rig.context is called, since the context takes the
    // pointer the rig holds at that moment.
    rig.theme = std::make_shared<const Theme>([] {
        Theme t = theme_dark();
        // Values that differ from ImGui's defaults where they are checked: its window padding is 8
        // by 8 and its vertical item spacing is 4. A theme that was not applied would therefore
        // show.
        t.widget.padding = {10.0, 6.0};
        t.widget.item_spacing = {8.0, 6.0};
        return t;
    }());
    ImVec2 available;
    ImVec2 cursor;
    float spacing = 0.0f;
    const Entity e = build_widgets(rig, {widget([&](const WidgetRenderContext& c) {
                                       available = c.available;
                                       // Relative to the child window, so for the first widget it
                                       // equals the padding.
                                       cursor = ImGui::GetCursorPos();
                                       spacing = ImGui::GetStyle().ItemSpacing.y;
                                   })});
    GuiHarness gui;
    auto ctx = rig.context(e, ImVec2(300, 150));
    gui.frame_in_window([&] {
        const auto before = stack_depths();
        render_widget_tile(ctx);
        EXPECT_EQ(stack_depths(), before);
    });
    // The size handed to the tile, not the 280 by 138 that remain after taking 10 and 6 from each
    // side.
    EXPECT_EQ(available.x, 300.0f);
    EXPECT_EQ(available.y, 150.0f);
    EXPECT_EQ(cursor.x, 10.0f);
    EXPECT_EQ(cursor.y, 6.0f);
    EXPECT_EQ(spacing, 6.0f);
}

TEST(WidgetTile, AnErrorFromAWidgetLeavesEveryScopeClosed) {
    TileRig rig;
    // Placed before and after the widget that throws: the first must have been drawn and the third
    // never reached.
    auto first = std::make_shared<Probe>();
    auto third = std::make_shared<Probe>();
    const Entity e = build_widgets(rig, {first, std::make_shared<mosaro::testing::ThrowingWidget>(), third});
    // A null widget passes the build; it is refused only when the tile is drawn.
    const Entity with_null = build_widgets(rig, {nullptr});
    GuiHarness gui;
    auto ctx = rig.context(e);
    auto null_ctx = rig.context(with_null);
    gui.frame_in_window([&] {
        const auto before = stack_depths();
        // Caught inside the UI function so that the frame itself can finish. The depths are
        // compared right afterwards, which shows that the tile closed its scopes while the
        // exception passed through.
        EXPECT_THROW(render_widget_tile(ctx), std::runtime_error);
        EXPECT_EQ(stack_depths(), before);
        // A try block and not EXPECT_THROW, because the message is checked too. The line after the
        // call is reached only if nothing was thrown.
        try {
            render_widget_tile(null_ctx);
            ADD_FAILURE() << "a null widget is not drawable";
        } catch (const TypeError& err) {
            EXPECT_STREQ(err.what(), "Object is not renderable as a widget: NoneType");
        }
        EXPECT_EQ(stack_depths(), before);
    });
    EXPECT_EQ(first->renders, 1);
    EXPECT_EQ(third->renders, 0);

    // An entity without the component draws nothing and opens nothing.
    gui.frame_in_window([&] {
        const int children = ImGui::GetCurrentWindow()->DC.ChildWindows.Size;
        // The rig has built two entities, so no widget tile has this id.
        auto none = rig.context(999);
        render_widget_tile(none);
        EXPECT_EQ(ImGui::GetCurrentWindow()->DC.ChildWindows.Size, children);
    });
}

// A tile with a row and a section: the layout, and state that widgets change
// and read across frames.
TEST(WidgetTile, RowsAndSectionsLayOutAndKeepStateAcrossFrames) {
    TileRig rig;
    CoalescingDispatcher dispatcher;  // never started: its interface lane runs when drained
    // Set before any context is made, because rig.context copies the pointer; otherwise the
    // widgets would get a null dispatcher.
    rig.dispatcher = &dispatcher;
    auto left = std::make_shared<Probe>();
    auto right = std::make_shared<Probe>();
    auto inside = std::make_shared<Probe>();
    auto count = make_widget<Text>({.key = "count", .format = "Count: {value}"});
    // Interface-lane callbacks may change the state.
    auto add = std::make_shared<FiringButton>("Add", OnChange(
                                                         [](const WidgetRenderContext& c, const Value&) {
                                                             c.state->set("count", c.state->get("count").as_int() + 1);
                                                         },
                                                         Thread::Ui));
    auto section = make_widget<CollapsingHeader>({.label = "Details", .children = {inside}});
    ImVec2 header_at;
    // The section is wrapped in a function widget so that the cursor can be noted just before it
    // draws; that is the header's top left corner, needed later to click it.
    const Entity e = build_widgets(rig,
                                   {count, make_widget<SameLine>({.widgets = {left, right, add}, .widths = 80.0}),
                                    widget([&](const WidgetRenderContext& c) {
                                        header_at = ImGui::GetCursorScreenPos();
                                        section->render(c);
                                    })},
                                   Value::dict({{"count", 0}}));

    GuiHarness gui;
    std::string shown;
    gui.set_ui_in_window([&] {
        // Draining comes before drawing, so a callback queued in one frame changes the state
        // before the next frame draws its text.
        dispatcher.drain_ui();
        auto ctx = rig.context(e);
        render_widget_tile(ctx);
        // Read after rendering because the first render is what puts the count of 0 into the
        // state.
        shown = display_text(count->fields(), rig.state.get());
    });
    gui.step();
    EXPECT_EQ(shown, "Count: 0");
    EXPECT_FLOAT_EQ(left->cursor.y, right->cursor.y) << "the row's children share a line";
    // The second child starts 15 pixels on, not 80: the width given to the row reaches its
    // children as their item width, checked next, and does not space them out.
    EXPECT_FLOAT_EQ(right->cursor.x - left->cursor.x, 10.0f + 5.0f);
    EXPECT_FLOAT_EQ(left->item_width, 80.0f);
    EXPECT_GT(inside->cursor.y, left->cursor.y);
    EXPECT_FLOAT_EQ(inside->cursor.x, left->cursor.x + 8.0f) << "the section indents";

    // Every frame drains first, so the first click's callback has run before the second is queued
    // and the two are not merged into one. The extra step afterwards handles what the last click
    // left in the queue.
    gui.click(add->centre);
    gui.click(add->centre);
    gui.step();
    EXPECT_EQ(add->clicks, 2);
    EXPECT_EQ(rig.state->get("count"), Value(2));
    EXPECT_EQ(shown, "Count: 2") << "the text shows what the button's callback stored";

    // Closing the section hides its child in the following frames; the state stays.
    gui.click(ImVec2(header_at.x + 40.0f, header_at.y + 8.0f));
    // Taken after the click, because the section may still draw its child in the frames that the
    // click itself needs.
    const int renders = inside->renders;
    gui.step(2);
    EXPECT_EQ(inside->renders, renders);
    EXPECT_EQ(rig.state->get("count"), Value(2));
    EXPECT_TRUE(rig.world.get<WidgetTileCmp>(e).defaults_applied);
}

TEST(WidgetTile, ChangeCallbacksReachEachLaneOnceAndNeverDropEachOther) {
    TileRig rig;
    CoalescingDispatcher dispatcher;
    rig.dispatcher = &dispatcher;
    std::vector<std::string> ui_calls;
    // A promise accepts one value and throws on a second, so the callback sets it only on its
    // first call and counts the rest in bg_calls.
    std::promise<std::pair<std::string, std::thread::id>> bg_call;
    auto bg_future = bg_call.get_future();
    int bg_calls = 0;
    auto button = std::make_shared<FiringButton>(
        "Fire",
        OnChange([&](const Value& v) { ui_calls.push_back("select " + to_text(v)); }, Thread::Ui),
        OnChange([&](const Value& v) { ui_calls.push_back("remove " + to_text(v)); }, Thread::Ui));
    // No lane is named here, unlike for the button above, so this callback takes the default one,
    // which is the background lane.
    auto bg_button = std::make_shared<FiringButton>("Background", OnChange([&](const Value& v) {
                                                        if (++bg_calls == 1)
                                                            bg_call.set_value({to_text(v), std::this_thread::get_id()});
                                                    }));
    const Entity e = build_widgets(rig, {button, bg_button});
    GuiHarness gui;
    // Does not drain, unlike the test before, so that the test itself decides when queued
    // callbacks run and can look at the queue's effect in between.
    gui.set_ui_in_window([&] {
        auto ctx = rig.context(e);
        render_widget_tile(ctx);
    });
    gui.step();
    const ImVec2 fire = button->centre;
    const ImVec2 background = bg_button->centre;

    // Two callbacks of one widget fired in one frame: both run, each once.
    gui.click(fire);
    EXPECT_TRUE(ui_calls.empty()) << "the interface lane runs when drained";
    dispatcher.drain_ui();
    EXPECT_EQ(ui_calls, (std::vector<std::string>{"select 1", "remove -1"}));
    // A second drain finds nothing, since the first removed what it ran.
    dispatcher.drain_ui();
    EXPECT_EQ(ui_calls.size(), 2u);

    // Repeats of one callback before the drain coalesce to the newest value.
    ui_calls.clear();
    // These are clicks 2 and 3. Value 3 replaces 2 for each callback, but "select" does not
    // replace "remove": merging goes by callback and not by widget alone.
    gui.click(fire);
    gui.click(fire);
    dispatcher.drain_ui();
    EXPECT_EQ(ui_calls, (std::vector<std::string>{"select 3", "remove -3"}));

    // The background lane runs on the worker.
    dispatcher.start();
    gui.click(background);
    // The limit keeps a lost callback from hanging the test, and the ASSERT stops it before get,
    // which would wait forever.
    ASSERT_EQ(bg_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [value, thread] = bg_future.get();
    EXPECT_EQ(value, "1");
    EXPECT_NE(thread, std::this_thread::get_id());
    // Stop the worker before reading bg_calls, a plain int that the background callback writes.
    dispatcher.stop();
    EXPECT_EQ(bg_calls, 1);
}
