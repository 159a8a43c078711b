// Input widgets driven as a user drives them: drag, click, type, pick.

#include "mosaro/widgets/inputs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/widgets/pickers.hpp"
#include "widget_bench.hpp"  // first: it sets up Dear ImGui's vector operators
#include "support/text_contrast.hpp"

using namespace mosaro;
using widget_test::Bench;
using widget_test::filled_rects;
using widget_test::style_colour;

namespace {

// Records the values a change callback received.
struct Changes {
    std::vector<Value> seen;
    OnChange on(Thread lane = Thread::Ui) {
        return OnChange([this](const Value& v) { seen.push_back(v); }, lane);
    }
};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(SliderFloat, DraggingStoresTheValueAndQueuedChangesReachTheCallbackOnce) {
    CoalescingDispatcher lanes;  // not started: the interface lane runs when drained
    Changes changes;
    Bench b({make_widget<SliderFloat>({.label = "Gain", .key = "gain", .on_change = changes.on()})});
    b.dispatcher = &lanes;
    b.gui.step();

    b.gui.drag(b.frame_point(0, 0.25f), b.frame_point(0, 0.75f));
    const Value* gain = b.state->find("gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(gain->is_float());
    EXPECT_GT(gain->as_float(), 0.6);
    EXPECT_LT(gain->as_float(), 0.9);
    EXPECT_TRUE(changes.seen.empty());  // queued, not run

    lanes.drain_ui();
    ASSERT_EQ(changes.seen.size(), 1u);  // every frame's change coalesced into the newest
    EXPECT_EQ(changes.seen[0], *gain);
}

TEST(SliderInt, DraggingStoresAnIntegerAndRunsTheCallbackPerChangeWithoutADispatcher) {
    Changes changes;
    Bench b({make_widget<SliderInt>({.label = "Count", .key = "n", .max_value = 10, .on_change = changes.on()})});
    b.gui.step();
    b.gui.drag(b.frame_point(0, 0.05f), b.frame_point(0, 0.95f));
    const Value* n = b.state->find("n");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(n->is_int());
    EXPECT_EQ(n->as_int(), 10);
    ASSERT_FALSE(changes.seen.empty());
    EXPECT_EQ(changes.seen.back(), *n);
}

// A drag without bounds stops at the limits of the 64-bit integer instead of
// wrapping round to the other end.
TEST(DragInt, DraggingPastTheIntegerLimitsStopsAtThem) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Row {
        const char* name;
        std::int64_t min_value, max_value;  // the widget's bounds; min >= max: unbounded
        std::int64_t start;
        float dx;  // pixels dragged
        std::int64_t expected;
    };
    const Row rows[] = {
        {"right from near the top", 0, 0, MAX - 5, 40.0f, MAX},
        {"left from near the bottom", 0, 0, MIN + 5, -40.0f, MIN},
        {"reversed bounds, right", 10, 0, MAX - 5, 40.0f, MAX},
        {"within the limits", 0, 0, MAX - 100, 40.0f, MAX - 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Changes changes;
        Bench b({make_widget<DragInt>(
            {.label = "n", .key = "n", .min_value = row.min_value, .max_value = row.max_value, .on_change = changes.on()})});
        b.state->set("n", row.start);
        b.gui.step();
        b.gui.drag(b.frame_point(0), b.frame_point(0) + ImVec2(row.dx, 0.0f), 8);
        EXPECT_EQ(b.state->get("n"), Value(row.expected));
        ASSERT_FALSE(changes.seen.empty());
        EXPECT_EQ(changes.seen.back(), Value(row.expected));
    }
}

namespace {

// The text one frame of widget w draws in the bench's window.
std::string drawn_text(Bench& b, const WidgetPtr& w) {
    std::string text;
    b.gui.frame_in_window([&] {
        ImGui::LogToBuffer();
        render_widget(w, b.ctx());
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    return text;
}

}  // namespace

// Dear ImGui rounds a dragged value through its text in a 64-byte buffer: past
// 1e58 the text is cut, and the drag went on from the cut value to NaN. From
// an infinite value its running total is inf - inf.
TEST(FloatDragAndSlider, LargeValuesStayFiniteAndWhereTheyAre) {
    constexpr double MAX = std::numeric_limits<double>::max();
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double start;
        float dx;
        double expected;
    };
    const Row rows[] = {
        {"1e100 to the right", 1e100, 40.0f, 1e100},
        {"-1e300 to the left", -1e300, -40.0f, -1e300},
        {"the largest double to the right", MAX, 40.0f, MAX},
        {"the lowest double to the left", -MAX, -40.0f, -MAX},
        {"a small value still rounds to the format", 1.0, 40.0f, 41.0},
        {"-inf to the right", -INF, 40.0f, -INF},
        {"inf to the left", INF, -40.0f, INF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({make_widget<DragFloat>({.label = "x", .key = "x", .speed = 1.0})});
        b.state->set("x", row.start);
        b.gui.step();
        b.gui.drag(b.frame_point(0), b.frame_point(0) + ImVec2(row.dx, 0.0f), 8);
        b.gui.step(2);
        EXPECT_EQ(b.state->get("x"), Value(row.expected));
    }
    // Shown whole: as their six significant digits once "%.3f" would be cut.
    const struct {
        double value;
        const char* shown;
    } shown_rows[] = {{1e100, "1e+100"}, {-MAX, "-1.79769e+308"}, {1e40, "10000000000000000303786028427003666890752.000"}};
    for (const auto& row : shown_rows) {
        SCOPED_TRACE(row.shown);
        const WidgetPtr widgets[] = {make_widget<DragFloat>({.label = "x", .key = "x"}),
                                     make_widget<InputFloat>({.label = "x", .key = "x"}),
                                     make_widget<SliderFloat>({.label = "x", .key = "x", .min_value = -1e300,
                                                               .max_value = 1e300})};
        for (const WidgetPtr& w : widgets) {
            Bench b;
            b.state->set("x", row.value);
            const std::string text = drawn_text(b, w);
            EXPECT_NE(text.find(row.shown), std::string::npos) << text;
        }
    }

    // A slider as wide as 1e100 takes the value under the mouse, not one cut short.
    Bench b({make_widget<SliderFloat>({.label = "x", .key = "x", .min_value = 0.0, .max_value = 1e100})});
    b.gui.step();
    b.gui.click(b.frame_point(0));
    const double v = b.state->get_as<double>("x", 0.0);
    EXPECT_GT(v, 0.4e100);
    EXPECT_LT(v, 0.6e100);
}

// Showing a value never writes it: values that a float cannot hold exactly,
// values of another kind that convert, and absent keys with their defaults.
TEST(ValueWidgets, ShowingAStoredValueWritesNothingAndCallsNothing) {
    Changes changes;
    const OnChange cb = changes.on();
    Bench b({
        make_widget<SliderFloat>({.label = "a", .key = "slider", .on_change = cb}),
        make_widget<DragFloat>({.label = "b", .key = "drag", .on_change = cb}),
        make_widget<InputFloat>({.label = "c", .key = "input", .on_change = cb}),
        make_widget<SliderInt>({.label = "d", .key = "int_from_float", .on_change = cb}),
        make_widget<InputInt>({.label = "e", .key = "int_input", .on_change = cb}),
        make_widget<DragInt>({.label = "f", .key = "int_drag", .on_change = cb}),
        make_widget<InputText>({.label = "g", .key = "text_from_int", .on_change = cb}),
        make_widget<Checkbox>({.label = "h", .key = "flag", .on_change = cb}),
        make_widget<Combo>({.label = "i", .key = "choice", .options = {"a", "b", "c"}, .on_change = cb}),
        make_widget<ColorEdit3>({.label = "j", .key = "rgb", .on_change = cb}),
        make_widget<ColorEdit4>({.label = "k", .key = "rgba", .on_change = cb}),
        make_widget<ColorEdit3>({.label = "l", .key = "rgb_long", .on_change = cb}),
        make_widget<ColorEdit3>({.label = "m", .key = "rgb_bad", .on_change = cb}),
        make_widget<ColorEdit3>({.label = "n", .key = "rgb_nan", .on_change = cb}),
        make_widget<SliderFloat>({.label = "o", .key = "absent", .default_value = 0.3, .on_change = cb}),
        make_widget<ProgressBar>({.label = "p", .key = "progress"}),
    });
    StateMap& s = *b.state;
    s.set("slider", 0.1);
    s.set("drag", 0.2);
    s.set("input", "0.7");  // a numeral: shown as 0.7, kept as text
    s.set("int_from_float", 3.9);
    s.set("int_input", 2.7);
    s.set("int_drag", true);
    s.set("text_from_int", 5);
    s.set("flag", 1);
    s.set("choice", 7);  // shown clamped to the last option
    s.set("rgb", Value::list({0.1, 0.2, 0.3}));
    s.set("rgba", Value::list({1, 0, 0, 0.25}));
    s.set("rgb_long", Value::list({0.5, 0.5, 0.5, 0.9}));
    s.set("rgb_bad", Value::list({0.5, "red", 0.5}));
    s.set("rgb_nan", Value::list({std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}));
    s.set("progress", 1.7);
    const StateMap before = s;

    b.gui.step(3);
    b.rest();
    EXPECT_TRUE(changes.seen.empty());
    ASSERT_EQ(s.size(), before.size());
    for (const auto& [key, v] : before) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(s.contains(key));
        EXPECT_EQ(s.find(key)->kind(), v.kind());
        EXPECT_EQ(*s.find(key), v);
    }
}

// Dear ImGui shows a channel as an int of 255 times it: a channel far outside
// 0..1, or NaN, is shown as the nearest it can take, and kept until edited.
TEST(ColourEditors, AChannelTheEditorCannotShowIsShownAtItsNearestAndKept) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    const struct {
        double channel;
        const char* shown;
    } rows[] = {{NaN, "R:  0"},           {INF, "R:2147483520"},  {-INF, "R:-2147483520"},
                {1e300, "R:2147483520"}, {1e10, "R:2147483520"}, {-1e300, "R:-2147483520"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channel);
        const WidgetPtr editors[] = {make_widget<ColorEdit3>({.label = "c", .key = "c"}),
                                     make_widget<ColorEdit4>({.label = "c", .key = "c"})};
        for (const WidgetPtr& w : editors) {
            Bench b;
            const Value stored = Value::list({row.channel, 0.5, 0.0, 1.0});
            b.state->set("c", stored);
            drawn_text(b, w);
            const std::string text = drawn_text(b, w);
            EXPECT_NE(text.find(row.shown), std::string::npos) << text;
            EXPECT_EQ(b.state->get("c"), stored);
        }
    }
}

TEST(ValueWidgets, AStoredValueThatDoesNotConvertFailsTheFrameAndIsKept) {
    for (const WidgetPtr& w : std::vector<WidgetPtr>{
             make_widget<SliderFloat>({.label = "a", .key = "k"}),
             make_widget<InputInt>({.label = "b", .key = "k"}),
             make_widget<ProgressBar>({.label = "c", .key = "k"}),
             make_widget<Combo>({.label = "d", .key = "k", .options = {"x"}}),
         }) {
        Bench b({w});
        b.state->set("k", "not a number");
        EXPECT_THROW(b.gui.step(), ValueError);
        EXPECT_EQ(*b.state->find("k"), Value("not a number"));
    }
    // Without options a combo never reads its entry.
    Bench empty({make_widget<Combo>({.label = "Mode", .key = "k"})});
    empty.state->set("k", "not a number");
    EXPECT_NO_THROW(empty.gui.step());
}

TEST(InputText, TypedNonAsciiTextOfAnyLengthIsStoredExactly) {
    Changes changes;
    Bench b({make_widget<InputText>({.label = "Note", .key = "note", .on_change = changes.on()})});
    b.gui.step();
    b.gui.click(b.frame_point(0));
    const std::string typed = repeat("日本語のテキスト, ", 30);  // 690 bytes
    ASSERT_GT(typed.size(), 256u);
    b.gui.type_text(typed);
    ASSERT_NE(b.state->find("note"), nullptr);
    EXPECT_EQ(b.state->find("note")->as_string(), typed);
    ASSERT_EQ(changes.seen.size(), 1u);  // one edited frame, one change
    EXPECT_EQ(changes.seen[0], Value(typed));

    // A long stored text can still be extended, and comes back whole.
    b.gui.tap_key(GLFW_KEY_END);
    const std::string more = repeat("ÄÖÜ€", 40);
    b.gui.type_text(more);
    EXPECT_EQ(b.state->find("note")->as_string(), typed + more);
    EXPECT_EQ(changes.seen.back(), Value(typed + more));
}

// Dear ImGui's edit buffer holds 16-bit characters and stops at a NUL or at
// a byte it cannot read as UTF-8: a text it cannot hold exactly is shown
// read-only, with a tooltip saying why (on the display, which is narrower
// than the reason's one line), and typing never changes it.
TEST(TextFields, TextTheFieldCannotHoldIsShownReadOnlyAndNeverChanged) {
    const std::vector<std::string> texts = {"a\xF0\x9F\x98\x80" "b", "a\xFF" "b", std::string("a\0b", 3),
                                            "\xF0\x9F\x98\x80"};
    const std::vector<std::pair<const char*, std::function<WidgetPtr(OnChange)>>> kinds = {
        {"InputText", [](OnChange cb) { return make_widget<InputText>({.label = "Note", .key = "t", .on_change = cb}); }},
        {"FilePicker", [](OnChange cb) { return make_widget<FilePicker>({.label = "File", .key = "t", .on_change = cb}); }},
        {"DirectoryPicker",
         [](OnChange cb) { return make_widget<DirectoryPicker>({.label = "Dir", .key = "t", .on_change = cb}); }},
    };
    for (const auto& [kind, make] : kinds) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(kind) + " " + repr(Value(text)));
            Changes changes;
            const ImVec2 display(640.0f, 480.0f);
            Bench b({make(changes.on())}, {.display_size = display});
            b.state->set("t", text);
            b.rest();
            const std::vector<ImRect> fields = filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_FrameBg));
            ASSERT_EQ(fields.size(), 1u);
            const ImVec2 field = fields[0].GetCenter();

            b.gui.click(field);
            b.gui.type_text("c");
            b.gui.tap_key(GLFW_KEY_BACKSPACE);
            b.gui.type_text("d");
            b.gui.step();
            EXPECT_EQ(b.state->get("t").as_string(), text);
            EXPECT_TRUE(changes.seen.empty());

            b.gui.hover(field);
            b.gui.step();
            const ImGuiWindow* tooltip = b.gui.find_window("##Tooltip_00");
            ASSERT_TRUE(tooltip && tooltip->Active);
            EXPECT_GE(tooltip->Pos.x, 0.0f);
            EXPECT_LE(tooltip->Pos.x + tooltip->Size.x, display.x);
            EXPECT_LE(tooltip->Pos.y + tooltip->Size.y, display.y);
        }
    }
}

TEST(Combo, OptionsWithEqualTextsAreToldApart) {
    Changes changes;
    Bench b({make_widget<Combo>(
        {.label = "Pick", .key = "pick", .options = {"same", "same", "other"}, .on_change = changes.on()})});
    b.gui.step();

    // Open the list (it is placed once it has been measured), then click the second "same".
    b.gui.click(b.frame_point(0));
    b.gui.step(2);
    ImGuiWindow* popup = b.gui.find_window("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active);
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 first = popup->DC.CursorStartPos + ImVec2(20.0f, ImGui::GetFontSize() * 0.5f);
    b.gui.click(first + ImVec2(0.0f, row));

    ASSERT_NE(b.state->find("pick"), nullptr);
    EXPECT_EQ(*b.state->find("pick"), Value(1));
    EXPECT_THAT(changes.seen, ::testing::ElementsAre(Value(1)));

    // Picking the option already chosen stores and reports it again.
    b.gui.click(b.frame_point(0));
    b.gui.step(2);
    b.gui.click(first + ImVec2(0.0f, row));
    EXPECT_THAT(changes.seen, ::testing::ElementsAre(Value(1), Value(1)));
}

TEST(Checkbox, AClickStoresTheNegatedTruthValue) {
    Changes changes;
    Bench b({make_widget<Checkbox>({.label = "On", .key = "on", .on_change = changes.on()})});
    b.state->set("on", 1);
    b.gui.step();
    EXPECT_EQ(b.state->find("on")->kind(), Value::Kind::Int);  // shown ticked, kept as 1
    b.gui.click(b.frame_point(0, 0.02f));
    EXPECT_EQ(*b.state->find("on"), Value(false));
    EXPECT_EQ(b.state->find("on")->kind(), Value::Kind::Bool);
    EXPECT_THAT(changes.seen, ::testing::ElementsAre(Value(false)));
}

TEST(Button, ClicksGoToTheCallbackUnderTheButtonsOwnKey) {
    int plain = 0;
    std::vector<Entity> with_ctx;
    auto one = make_widget<Button>({.label = "Go", .on_click = [&] { ++plain; }});
    auto two = make_widget<Button>({.label = "Go##2", .on_click = OnClick(
                                                         [&](const WidgetRenderContext& c) { with_ctx.push_back(c.entity); },
                                                         Thread::Ui, "own key")});
    auto silent = make_widget<Button>({.label = "Nothing"});
    Bench b({one, two, silent});
    b.gui.step();

    b.gui.click(b.frame_point(0, 0.1f));
    b.gui.click(b.frame_point(1, 0.1f));
    b.gui.click(b.frame_point(2, 0.1f));
    EXPECT_EQ(plain, 1);
    EXPECT_THAT(with_ctx, ::testing::ElementsAre(7));

    // Equal records are two buttons with two keys.
    Button a({.label = "Go"});
    Button c({.label = "Go"});
    EXPECT_TRUE(a == c);
    EXPECT_EQ(a.click_key(7).rfind("btn:7:", 0), 0u);
    EXPECT_NE(a.click_key(7), c.click_key(7));

    // With a dispatcher, clicks are queued under the click key (the callback's
    // own key is replaced), so clicks before the first run lead to one run.
    CoalescingDispatcher lanes;
    b.dispatcher = &lanes;
    b.gui.click(b.frame_point(1, 0.1f));
    b.gui.click(b.frame_point(1, 0.1f));
    EXPECT_THAT(with_ctx, ::testing::ElementsAre(7));
    lanes.drain_ui();
    EXPECT_THAT(with_ctx, ::testing::ElementsAre(7, 7));
}

TEST(Button, ARowWidthIsTheButtonsWidthAndStays) {
    auto button = make_widget<Button>({.label = "Wide"});
    ASSERT_TRUE(button->fills_row_budget());
    button->set_row_width(120.0f);
    Bench b({button});
    b.gui.step();
    EXPECT_FLOAT_EQ(b.rects[0].GetWidth(), 120.0f);
    EXPECT_FLOAT_EQ(button->fields().width, 120.0f);
}

TEST(ColorEdit3, AnEditStoresThreeFloatsAndKeepsTheComponentsTheUserDidNotTouch) {
    Changes changes;
    Bench b({make_widget<ColorEdit3>({.label = "Tint", .key = "tint", .on_change = changes.on()})});
    // Four items under a three-channel editor: the fourth is ignored.
    b.state->set("tint", Value::list({0.2, 0.4, 0.6, 0.9}));
    b.gui.step();
    // The red field is the first third of the frame; drag it to the right.
    b.gui.drag(b.frame_point(0, 0.1f), b.frame_point(0, 0.1f) + ImVec2(30.0f, 0.0f));
    const Value* tint = b.state->find("tint");
    ASSERT_NE(tint, nullptr);
    ASSERT_EQ(tint->size(), 3u);
    EXPECT_GT(tint->at(0).as_float(), 0.2);
    EXPECT_EQ(tint->at(1).as_float(), 0.4);  // exactly the stored doubles
    EXPECT_EQ(tint->at(2).as_float(), 0.6);
    ASSERT_FALSE(changes.seen.empty());
    EXPECT_EQ(changes.seen.back(), *tint);
}

TEST(ProgressBar, TheFilledPartShowsTheClampedFraction) {
    struct Row {
        Value stored;
        double shown;
    };
    const std::vector<Row> rows = {{0.5, 0.5}, {1.7, 1.0}, {-0.3, 0.0},
                                   {std::numeric_limits<double>::quiet_NaN(), 1.0}, {Value(), -1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(to_text(row.stored));
        Bench b({make_widget<ProgressBar>({.label = "Load", .key = "load", .default_value = 0.25})});
        if (!row.stored.is_none()) b.state->set("load", row.stored);
        b.gui.step();
        const ImRect frame = b.rects[0];
        const std::vector<ImRect> fill =
            filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_PlotHistogram));
        const double expected = row.shown < 0 ? 0.25 : row.shown;
        const float inner = frame.GetWidth() - 2.0f * ImGui::GetStyle().FrameBorderSize;
        const float filled = fill.empty() ? 0.0f : fill[0].GetWidth();
        EXPECT_NEAR(filled, expected * inner, 1.0);
        EXPECT_EQ(b.state->contains("load"), !row.stored.is_none());  // never written
    }
}

// The label lies on the frame, then on the fill as the bar fills up to it:
// it reads on both, in every preset.
TEST(ProgressBar, TheLabelReadsOnTheFrameAndOnTheFillInEveryPreset) {
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        SCOPED_TRACE(mosaro::to_string(theme.fg));
        for (const double fraction : {0.3, 0.7, 1.0}) {
            SCOPED_TRACE(fraction);
            Bench b({make_widget<ProgressBar>({.label = "Loading 100%", .key = "load"})});
            b.theme = theme;
            b.apply_theme = true;
            b.state->set("load", fraction);
            ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // only glyphs are textured
            b.gui.step();
            const std::vector<mosaro::testing::TextOnFill> glyphs =
                mosaro::testing::text_on_fills(*b.gui.host_draw_list(), b.rects[0], theme.bg);
            ASSERT_GE(glyphs.size(), 10u);
            for (const mosaro::testing::TextOnFill& t : glyphs)
                EXPECT_GE(t.contrast, 4.5) << mosaro::testing::describe(t);
        }
    }
}

TEST(ValueWidgets, StateDefaultsAreTheKeyAndTheTypedDefault) {
    const std::vector<std::pair<WidgetPtr, Value>> rows = {
        {make_widget<Checkbox>({.label = "a", .key = "k", .default_value = true}), true},
        {make_widget<SliderFloat>({.label = "a", .key = "k", .default_value = 3.0, .max_value = 2.0}), 3.0},
        {make_widget<SliderInt>({.label = "a", .key = "k", .default_value = -4}), -4},
        {make_widget<DragFloat>({.label = "a", .key = "k", .default_value = 0.5}), 0.5},
        {make_widget<DragInt>({.label = "a", .key = "k", .default_value = 9}), 9},
        {make_widget<InputFloat>({.label = "a", .key = "k"}), 0.0},
        {make_widget<InputInt>({.label = "a", .key = "k"}), 0},
        {make_widget<InputText>({.label = "a", .key = "k", .default_value = "hi"}), "hi"},
        {make_widget<Combo>({.label = "a", .key = "k", .options = {"x"}, .default_index = 7}), 7},
        {make_widget<ColorEdit3>({.label = "a", .key = "k"}), Value::list({1.0, 1.0, 1.0})},
        {make_widget<ColorEdit4>({.label = "a", .key = "k", .default_value = {0.0, 0.5, 1.0, 0.25}}),
         Value::list({0.0, 0.5, 1.0, 0.25})},
        {make_widget<ProgressBar>({.label = "a", .key = "k", .default_value = 2.0}), 2.0},
    };
    for (const auto& [w, expected] : rows) {
        const std::optional<StateDefaults> items = w->state_default_items();
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front().first, "k");
        EXPECT_EQ(items->front().second, expected);
        EXPECT_EQ(items->front().second.kind(), expected.kind());
        EXPECT_EQ(w->label(), "a");
    }
    EXPECT_FALSE(make_widget<Button>({.label = "b"})->state_default_items().has_value());
}

TEST(ValueWidgets, RecordsCompareByFieldsAndCallbacksByIdentity) {
    const OnChange cb = [](const Value&) {};
    SliderFloat a({.label = "Gain", .key = "gain", .on_change = cb});
    SliderFloat same({.label = "Gain", .key = "gain", .on_change = cb});
    SliderFloat other_cb({.label = "Gain", .key = "gain", .on_change = [](const Value&) {}});
    SliderFloat other_max({.label = "Gain", .key = "gain", .max_value = 2.0, .on_change = cb});
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == other_cb);
    EXPECT_FALSE(a == other_max);
    EXPECT_NE(a.serial(), same.serial());  // two widgets nonetheless
}

TEST(Sliders, BoundsDearImGuiCannotTakeAreRefusedWhenBuilt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(SliderFloat({.label = "a", .key = "k", .min_value = nan}), ValueError);
    EXPECT_THROW(SliderFloat({.label = "a", .key = "k", .max_value = std::numeric_limits<double>::max()}), ValueError);
    EXPECT_THROW(SliderInt({.label = "a", .key = "k", .min_value = std::numeric_limits<std::int64_t>::min()}),
                 ValueError);
    // Reversed bounds are allowed and passed on.
    EXPECT_NO_THROW(SliderFloat({.label = "a", .key = "k", .min_value = 1.0, .max_value = 0.0}));
}
