// The parameter editors: reset, each kind's editor driven by the mouse and
// the keyboard, limits, read-only parameters, tooltips, values an editor
// cannot read, and reset of a whole node.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "panel_fixture.hpp"

using namespace mosaro;
using namespace editor_test;

namespace {

using Result = PanelProbe::ParamEditResult;

// Drives one parameter's editor with simulated mouse and keyboard input, then checks what lands in
// the node and what each frame reported. A test calls use() to install a schema, and the frames
// drawn after that run draw(), which appends the frame's result and records where the row and its
// editor lie. The click helpers aim by those recorded positions, so a frame has to be drawn before
// they are used. An edit writes to node.params as it happens, while commit_now marks the frame
// that finishes it. The last test resets a whole node and draws nothing.
class ParamEditor : public ::testing::Test {
protected:
    Gui gui;
    PanelProbe ed;
    NodeInstance node{.id = 3, .type = "t", .label = "T"};
    ParamSchema prm;
    std::vector<Result> results;  // one per frame drawn
    ImVec2 start;                 // where the parameter's row begins
    ImRect editor;                // the editor's last item

    // The installed callback reads prm and node through this at draw time, so a test may change
    // either between frames without calling use() again. Calling it again swaps the schema but
    // keeps the node's parameters and the results so far.
    void use(ParamSchema p) {
        prm = std::move(p);
        gui.h.set_ui_in_window([this] { draw(); });
    }
    // The position is taken before the row is drawn and the rectangle straight after it, because
    // Dear ImGui keeps the rectangle of the last item alone.
    void draw() {
        start = ImGui::GetCursorScreenPos();
        results.push_back(ed._render_param(prm, node));
        editor = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    // One frame; the text it drew.
    std::string text() { return gui.frame([this] { draw(); }); }
    // A point a few pixels inside the reset button, which stands at the start of the row.
    ImVec2 reset_button() const { return start + ImVec2(4, 6); }
    // Measures dx from the editor's left edge and takes the middle of its height. A small dx lands
    // on a checkbox, a large one on the second component of a pair or behind a short text.
    ImVec2 in_editor(float dx = 12.0f) const { return ImVec2(editor.Min.x + dx, (editor.Min.y + editor.Max.y) / 2); }
    // Null means that the node holds no value of its own and the editor falls back on the schema's
    // default.
    const Value* stored() const { return node.params.get(prm.name); }
    // The results of the last n frames.
    std::vector<Result> last(std::size_t n) const { return {results.end() - static_cast<std::ptrdiff_t>(n), results.end()}; }
    // For edits whose finishing frame is not pinned down within a click. n must not exceed the
    // number of frames drawn, or the range would begin before the first result.
    bool any_commit(std::size_t n) const {
        const auto r = last(n);
        return std::any_of(r.begin(), r.end(), [](const Result& x) { return x.commit_now; });
    }
};

}  // namespace

// The editor reads the default of 2.5 and draws it with three decimals, but drawing must not write
// it: stored() stays null even after a click on the disabled button.
TEST_F(ParamEditor, AMissingValueShowsTheDefaultWithResetDisabledAndStoresNothing) {
    use(ParamSchema{.name = "gain", .kind = "float", .default_value = 2.5});
    EXPECT_NE(text().find("2.500"), std::string::npos);
    gui.h.click(reset_button());
    EXPECT_EQ(stored(), nullptr);
    EXPECT_EQ(results.back(), (Result{false, false}));
}

TEST_F(ParamEditor, ResetStoresTheDefaultAsItIsAndIsDisabledAfterwards) {
    // The kind is text and the default a list on purpose: the reset has to store the list itself,
    // not its text form.
    use(ParamSchema{.name = "size", .kind = "str", .default_value = Value::list({1, 2})});
    node.params.set("size", Value("other"));
    text();
    gui.h.click(reset_button());
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(*stored(), Value::list({1, 2}));
    // A reset is a whole edit in one frame, so it reports changed and commit_now together.
    EXPECT_EQ(results.back(), (Result{true, true}));
    node.params.set("size", Value::list({1.0, 2.0}));  // equal across int and float: nothing to reset
    gui.h.click(reset_button());
    EXPECT_EQ(results.back(), (Result{false, false}));
}

TEST_F(ParamEditor, AFloatDragChangesEveryFrameAndCommitsWhenReleased) {
    // With a step of 0.5 per pixel, the 40 pixels dragged below come to 20.0.
    use(ParamSchema{.name = "x", .kind = "float", .default_value = 0.0, .step = 0.5});
    text();
    const ImVec2 from = in_editor();
    gui.h.drag(from, from + ImVec2(40, 0), 4);  // hover, press, 4 moves, release
    ASSERT_NE(stored(), nullptr);
    EXPECT_TRUE(stored()->is_float());
    EXPECT_NEAR(stored()->as_float(), 20.0, 1e-9);
    // The seven frames are one hover, one press, four moves and one release, so frames[3] is the
    // second move and the last one the release.
    const auto frames = last(7);
    EXPECT_TRUE(frames[3].changed);
    EXPECT_FALSE(frames[3].commit_now) << "no commit while dragging";
    EXPECT_TRUE(frames.back().commit_now) << "the edit ends with the release";
    // A click without a move is no edit.
    gui.h.click(in_editor());
    // The last three results belong to the click just made; going further back would take in the
    // commit of the drag.
    EXPECT_FALSE(any_commit(3));
}

// A missing limit must not be taken for 0. If it were, -3 with only a maximum would jump to 0, and
// 3 with only a minimum could not rise to 8.
TEST_F(ParamEditor, AnAbsentLimitLeavesItsSideOpen) {
    struct Case {
        std::string what;
        std::optional<double> min, max;
        double value;
        float dx;
        double expected;
    };
    // No step is given, so the default of 0.1 per pixel applies and 50 pixels move the value by 5.
    // Thus -3 goes to -8, while 8 would reach 13 and stops at 10.
    const std::vector<Case> cases = {
        {"only a maximum keeps a negative value", std::nullopt, 10.0, -3.0, -50, -8.0},
        {"only a maximum still stops at it", std::nullopt, 10.0, 8.0, 50, 10.0},
        {"only a minimum lets the value pass 0", -5.0, std::nullopt, 3.0, 50, 8.0},
        {"both limits clamp", -1.0, 1.0, 0.0, 50, 1.0},
        {"no limits", std::nullopt, std::nullopt, 0.0, -50, -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(ParamSchema{.name = "x", .kind = "float", .default_value = 0.0, .min = c.min, .max = c.max});
        // The node outlives each case, so its value is set anew before the frame that the drag
        // starts from.
        node.params.set("x", Value(c.value));
        text();
        // Starting 60 pixels in keeps a drag of 50 to the left inside the editor, ending 10 pixels
        // from its edge.
        const ImVec2 from = in_editor(60);
        gui.h.drag(from, from + ImVec2(c.dx, 0), 5);
        gui.h.step(30);  // past the double-click time, so that the next press starts a new drag
        ASSERT_NE(stored(), nullptr);
        // The change adds up over five moves, so a small rounding error is allowed.
        EXPECT_NEAR(to_float(*stored()), c.expected, 1e-6);
    }
}

// A drag at the ends of what a number holds stays there: no integer wraps
// round to the other end, no large double turns into NaN; and the value is
// shown whole.
TEST_F(ParamEditor, ADragAtTheLimitsOfItsNumberStaysAtThem) {
    constexpr std::int64_t IMAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t IMIN = std::numeric_limits<std::int64_t>::min();
    constexpr double DMAX = std::numeric_limits<double>::max();
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Value, expected and shown are kept apart because the text is checked before the drag and the
    // stored value after it.
    struct Case {
        std::string what;
        std::string kind;
        Value value;
        float dx;
        Value expected;
        std::string shown;  // as the editor shows the value
    };
    // The integers start 5 away from their end and are dragged by 60, so plain addition would
    // overshoot by 55 and wrap. Doubles near 1e100 lie more than 1e84 apart, so adding 60 leaves
    // them as they are, and an infinity stays infinite. The texts show that such magnitudes are
    // drawn with an exponent, not with the three decimals of ordinary values.
    const std::vector<Case> cases = {
        {"an integer right from near the top", "int", Value(IMAX - 5), 60, Value(IMAX), "9223372036854775802"},
        {"an integer left from near the bottom", "int", Value(IMIN + 5), -60, Value(IMIN), "-9223372036854775803"},
        {"1e100 to the right", "float", Value(1e100), 60, Value(1e100), "1e+100"},
        {"the lowest double to the left", "float", Value(-DMAX), -60, Value(-DMAX), "-1.79769e+308"},
        {"a pair holding 1e100", "vec2", Value::list({1e100, 0.0}), 60, Value::list({1e100, 0.0}), "1e+100"},
        {"-inf to the right", "float", Value(-INF), 60, Value(-INF), "-inf"},
        {"a pair holding inf", "vec2", Value::list({INF, 0.0}), -60, Value::list({INF, 0.0}), "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The default of 0 is no pair, which does not matter to the vec2 cases: the node holds a
        // value, and nothing is reset.
        use(ParamSchema{.name = "x", .kind = c.kind, .default_value = 0, .step = 1.0});
        node.params.set("x", c.value);
        EXPECT_NE(text().find(c.shown), std::string::npos);
        const ImVec2 from = in_editor(60);
        gui.h.drag(from, from + ImVec2(c.dx, 0), 5);
        gui.h.step(30);
        ASSERT_NE(stored(), nullptr);
        // Compared exactly, without a tolerance: a NaN would equal nothing, and an integer one off
        // its end would fail.
        EXPECT_EQ(*stored(), c.expected);
    }
}

TEST_F(ParamEditor, AnIntegerWithTheDefaultStepDragsOneUnitPerTenPixels) {
    use(ParamSchema{.name = "n", .kind = "int", .default_value = 0});
    // A float under an integer editor is cut to 2 for display, and the drag counts from there.
    node.params.set("n", Value(2.7));  // shown as 2
    EXPECT_NE(text().find('2'), std::string::npos);
    const ImVec2 from = in_editor();
    // 100 pixels at the default 0.1 per pixel make 10 units, so 2 becomes 12. Each of the four
    // moves is worth 2.5 units, so the fractions have to carry over from move to move: dropping
    // them would give 2 + 4 * 2 = 10.
    gui.h.drag(from, from + ImVec2(100, 0), 4);
    ASSERT_NE(stored(), nullptr);
    // The edit replaces the stored float 2.7 with a real integer.
    EXPECT_TRUE(stored()->is_int());
    EXPECT_EQ(stored()->as_int(), 12);
    EXPECT_TRUE(results.back().commit_now);
}

TEST_F(ParamEditor, AnIntegerWithOnlyAMaximumKeepsANegativeValue) {
    use(ParamSchema{.name = "n", .kind = "int", .default_value = 0, .max = 10.0, .step = 1.0});
    node.params.set("n", Value(-3));
    text();
    const ImVec2 from = in_editor(60);
    gui.h.drag(from, from + ImVec2(-20, 0), 4);
    // One unit per pixel takes -3 down by 20. An absent minimum read as 0 would have lifted the
    // value to 0.
    EXPECT_EQ(stored()->as_int(), -23);
}

TEST_F(ParamEditor, ACheckboxEditIsFinishedAtOnce) {
    use(ParamSchema{.name = "on", .kind = "bool", .default_value = false});
    // The click unticks the box, so the text gives way to a plain bool false.
    node.params.set("on", Value("yes"));  // truthy: shown ticked
    text();
    gui.h.click(in_editor(6));
    EXPECT_EQ(*stored(), Value(false));
    // A tick has no drag or typing to wait for, so the change and its commit fall in the same
    // frame.
    EXPECT_EQ(results.back(), (Result{true, true}));
}

TEST_F(ParamEditor, AnEnumShowsItsFirstOptionForAnUnknownValueAndStoresThePickedText) {
    // Dear ImGui hides what follows "##" in a label, so the option "b##x" checks that options are
    // not passed to it as plain labels.
    use(ParamSchema{.name = "mode", .kind = "enum", .default_value = "a",
                    .options = std::vector<std::string>{"a", "b##x", "3"}});
    node.params.set("mode", Value("zzz"));
    EXPECT_NE(text().find("a"), std::string::npos);
    EXPECT_EQ(*stored(), Value("zzz")) << "showing the first option writes nothing";
    gui.h.click(in_editor(10));  // opens the list
    gui.h.step();                // which is laid out unseen in its first frame
    ImGuiWindow* list = nullptr;
    // The list is a popup window of its own. Closed popups may remain among the windows, so the
    // Active flag picks the one that is open now.
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) list = w;
    ASSERT_NE(list, nullptr);
    // Blanks draw nothing: "b# #x" reads "b##x" here.
    EXPECT_NE(glyphs(list->DrawList).find("ab##x3"), std::string::npos) << "an option's text is shown whole";
    // The second option's row.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Rows are counted from 0, so 1.5 row heights below the top is the middle of the second row.
    gui.h.click(ImVec2(list->InnerRect.Min.x + 10, list->InnerRect.Min.y + row * 1.5f));
    // The whole option is stored, including the part that a label would have hidden.
    EXPECT_EQ(*stored(), Value("b##x"));
    EXPECT_EQ(results.back(), (Result{true, true}));
}

// Options are text from data: one starting with NUL must still be a row of
// its own (Dear ImGui aborts for a row without an ID), in a child process.
TEST_F(ParamEditor, AnEnumOptionStartingWithNulIsARowOfItsOwn) {
    using namespace std::string_literals;
    // The s suffix keeps the leading NUL in the string; built from a plain literal, both options
    // would end at it and be empty.
    use(ParamSchema{.name = "mode", .kind = "enum", .default_value = "c",
                    .options = std::vector<std::string>{"\0a"s, "\0b"s, "c"}});
    // The first step draws a frame, so that in_editor() has a rectangle to aim at. Exit code 2
    // means that no list opened, 3 that the click stored something else, and 0 that the second
    // option was picked. The block has to end in std::exit, since a death test fails when its
    // statement returns.
    EXPECT_EXIT(
        {
            gui.h.step();
            gui.h.click(in_editor(10));
            gui.h.step();
            ImGuiWindow* list = nullptr;
            for (ImGuiWindow* w : GImGui->Windows)
                if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) list = w;
            if (!list) std::exit(2);
            const float row = ImGui::GetTextLineHeightWithSpacing();
            gui.h.click(ImVec2(list->InnerRect.Min.x + 10, list->InnerRect.Min.y + row * 1.5f));
            std::exit(*stored() == Value("\0b"s) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ParamEditor, AnEnumHoldingANumberMatchesTheOptionWithItsText) {
    use(ParamSchema{.name = "mode", .kind = "enum", .options = std::vector<std::string>{"1", "2", "3"}});
    // The integer 3 has to find the option "3" by its text. Finding no '1' in the drawing shows
    // that the editor did not fall back on the first option.
    node.params.set("mode", Value(3));
    const std::string drawn = text();
    EXPECT_NE(drawn.find('3'), std::string::npos);
    EXPECT_EQ(drawn.find('1'), std::string::npos);
}

TEST_F(ParamEditor, AReadOnlyParameterIsDisabledAndShowsNoTooltip) {
    use(ParamSchema{.name = "x", .kind = "float", .default_value = 0.0, .tooltip = "about x", .readonly = true});
    // The value differs from the default, so without the read-only flag a reset would be possible
    // here.
    node.params.set("x", Value(1.0));
    text();
    const ImVec2 from = in_editor();
    gui.h.drag(from, from + ImVec2(40, 0));
    EXPECT_EQ(*stored(), Value(1.0));
    // Hovering for a second time gives a tooltip the time to appear, so that its absence means
    // something.
    gui.h.hover(in_editor());
    gui.h.hover(in_editor());
    EXPECT_EQ(Gui::tooltip(), nullptr);
    EXPECT_EQ(results.back(), (Result{false, false}));
}

TEST_F(ParamEditor, TheTooltipShowsOverTheEditorAndOverTheEnabledResetButton) {
    // The "%s" has to come out literally: the tooltip is text, not a format string. The glyphs
    // leave out blanks, hence "about%sx" below.
    use(ParamSchema{.name = "x", .kind = "float", .default_value = 0.0, .tooltip = "about %s x"});
    text();
    gui.h.hover(in_editor());
    gui.h.hover(in_editor());
    ASSERT_NE(Gui::tooltip(), nullptr);
    EXPECT_EQ(glyphs(Gui::tooltip()->DrawList), "about%sx");
    gui.h.hover(reset_button());
    gui.h.hover(reset_button());
    EXPECT_EQ(Gui::tooltip(), nullptr) << "a disabled reset button is not hovered";
    // 4.0 differs from the default 0.0, which enables the reset button and lets it be hovered.
    node.params.set("x", Value(4.0));
    gui.h.hover(reset_button());
    gui.h.hover(reset_button());
    EXPECT_NE(Gui::tooltip(), nullptr);
}

TEST_F(ParamEditor, AValueTheEditorCannotReadIsShownWithAMarkAndResetRepairsIt) {
    for (const std::string kind : {"float", "int", "vec2", "rgba"}) {
        SCOPED_TRACE(kind);
        const Value def = kind == "vec2" ? Value::list({1.0, 2.0}) : kind == "rgba" ? Value::list({0, 0, 0, 1}) : Value(1);
        const Value bad = kind == "vec2" ? Value::list({"a", 2}) : kind == "rgba" ? Value::list({1, 1, "x", 1}) : Value("abc");
        use(ParamSchema{.name = "p", .kind = kind, .default_value = def});
        node.params.set("p", bad);
        std::string drawn;
        // A failed conversion must stay inside the editor, since an exception would leave the
        // frame half drawn.
        ASSERT_NO_THROW(drawn = text());
        EXPECT_NE(drawn.find("(!)"), std::string::npos);
        // The mark comes with the value's own text, so the user sees what is wrong. Texts inside a
        // list appear in quotes.
        EXPECT_NE(drawn.find(kind == "rgba" ? "\"x\"" : kind == "vec2" ? "\"a\"" : "abc"), std::string::npos) << drawn;
        gui.h.click(reset_button());
        EXPECT_EQ(*stored(), def);
        // The mark depends on the current value alone, so it is gone in the first frame after the
        // repair.
        EXPECT_EQ(text().find("(!)"), std::string::npos);
    }
}

// The mark reads in every theme: it takes the theme's error colour.
TEST_F(ParamEditor, TheMarkOfAValueTheEditorCannotReadTakesTheThemesErrorColour) {
    use(ParamSchema{.name = "p", .kind = "float", .default_value = 1.0});
    node.params.set("p", Value("abc"));
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        gui.frame([&] {
            // The result is kept in a named variable so that it lives until draw() is done.
            const auto applied = apply_imgui_theme(theme);
            draw();
        });
        // Just the glyphs drawn in the error colour are collected, so this also checks that the
        // value's own text does not take that colour.
        EXPECT_EQ(glyphs_in(gui.h.host_draw_list(), to_imvec4(theme.error_fg)), "(!)")
            << mosaro::to_string(theme.error_fg);
    }
}

TEST_F(ParamEditor, AVec2ShowsItsPairStoresDoublesAndAResetOfANonPairDefaultStoresZeros) {
    use(ParamSchema{.name = "size", .kind = "vec2", .default_value = Value::list({260.0, 140.0}), .step = 5.0});
    const std::string drawn = text();
    EXPECT_NE(drawn.find("260.000"), std::string::npos);
    EXPECT_NE(drawn.find("140.000"), std::string::npos);
    EXPECT_EQ(stored(), nullptr);
    const ImVec2 from = in_editor(200);  // the second component
    // 8 pixels at 5 per pixel add 40, so the second component goes from 140 to 180 while the first
    // keeps 260.
    gui.h.drag(from, from + ImVec2(8, 0), 2);
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(*stored(), Value::list({260.0, 180.0}));
    EXPECT_TRUE(stored()->at(std::size_t{0}).is_float());

    node.params.set("size", Value(7));  // not a pair: shown as (0, 0)
    EXPECT_NE(text().find("0.000"), std::string::npos);
    // Changed in place, since draw() reads prm anew in each frame. A text cannot serve as a pair,
    // so the reset stores zeros in its stead, unlike the text parameter above, which takes any
    // default as it is.
    prm.default_value = Value("wide");
    gui.h.click(reset_button());
    EXPECT_EQ(*stored(), Value::list({0.0, 0.0}));
    EXPECT_EQ(results.back(), (Result{true, true}));
}

TEST_F(ParamEditor, AColourOfTheWrongLengthShowsWhiteAndStaysUntilEdited) {
    use(ParamSchema{.name = "color", .kind = "rgba", .default_value = Value::list({0.2, 0.2, 0.2, 0.85})});
    node.params.set("color", Value::list({1, 0, 0}));
    text();
    // Three channels are not a colour with alpha. The replacement is for display: writing it back
    // would destroy the value just by looking at it.
    EXPECT_EQ(*stored(), Value::list({1, 0, 0}));
    EXPECT_EQ(results.back(), (Result{false, false}));
}

// The colour editor shows each channel times 255 as an int: a channel that
// is no number it can turn into one is a value it cannot read.
TEST_F(ParamEditor, AColourChannelTheColourEditorCannotShowIsMarkedAndResetRepairsIt) {
    use(ParamSchema{.name = "color", .kind = "rgba", .default_value = Value::list({0.2, 0.2, 0.2, 0.85})});
    const double inf = std::numeric_limits<double>::infinity();
    // An int ends at 2147483647. 1e7 * 255 is 2550000000 and does not fit, while the 8000000 used
    // further down gives 2040000000 and does.
    for (const Value& channel : {Value(std::nan("")), Value(inf), Value(-inf), Value(1e300), Value(1e7), Value(-1e7),
                                 Value("nan")}) {
        SCOPED_TRACE(to_text(channel));
        // The other three channels are fine, so the mark can come from the second one alone.
        node.params.set("color", Value::list({0.5, channel, 0.5, 1.0}));
        std::string drawn;
        ASSERT_NO_THROW(drawn = text());
        EXPECT_NE(drawn.find("(!)"), std::string::npos) << drawn;
        // No "G:" in the drawing means that the colour editor was not given the value at all.
        EXPECT_EQ(drawn.find("G:"), std::string::npos) << drawn;
        EXPECT_EQ(results.back(), (Result{false, false}));
        gui.h.click(reset_button());
        EXPECT_EQ(*stored(), prm.default_value);
    }
    // Channels outside 0..1 that it can show are shown.
    node.params.set("color", Value::list({1.5, -0.25, 0.0, 8000000.0}));
    const std::string drawn = text();
    EXPECT_EQ(drawn.find("(!)"), std::string::npos) << drawn;
    // 1.5 * 255 is 382.5, which is rounded to 383 and not clamped to 255.
    EXPECT_NE(drawn.find("R:383"), std::string::npos) << drawn;
}

TEST_F(ParamEditor, TextFollowsEveryKeystrokeAndCommitsWhenTheFieldIsLeft) {
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline);
        use(ParamSchema{.name = "note", .kind = "mystery", .default_value = "", .multiline = multiline});
        node.params.set("note", Value(5));  // an unknown kind: a text field holding the text form
        text();
        // The click lands to the right of the single "5", which puts the caret behind it, so that
        // "x" gives "5x".
        gui.h.click(in_editor(60));
        gui.h.type_text("x");
        EXPECT_EQ(*stored(), Value("5x"));
        // A keystroke is stored at once but not committed, as the field is still active.
        EXPECT_EQ(results.back(), (Result{true, false}));
        gui.h.type_text("y");
        EXPECT_EQ(*stored(), Value("5xy"));
        gui.h.click(ImVec2(1200, 700));  // somewhere else
        // Any frame of the click may carry the commit; which one is left open.
        EXPECT_TRUE(any_commit(3));
        if (multiline) {
            EXPECT_NEAR(editor.GetHeight(), 140.0f, 1.0f);
        }
    }
}

TEST_F(ParamEditor, ALongTextIsEditedWholeNeverCut) {
    use(ParamSchema{.name = "note", .kind = "str", .default_value = "", .multiline = true});
    const std::string long_text(10000, 'a');
    node.params.set("note", Value(long_text));
    text();
    gui.h.click(in_editor(60));
    // The click put the caret somewhere inside the text; Ctrl+End moves it behind the last
    // character.
    gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_END);
    gui.h.type_text("!");
    // All 10000 characters have to survive the edit, which an edit buffer of a smaller fixed size
    // would cut.
    EXPECT_EQ(*stored(), Value(long_text + "!"));
}

TEST(ParamReset, AllDeclaredDefaultsReplaceTheParametersAndUndeclaredOnesGo) {
    GraphState st;
    st.nodes.set(1, NodeInstance{.id = 1, .type = "t", .params = Dict{{"a", 5}, {"zzz", 1}}});
    // "a" is declared twice, and the later default wins: the result holds 2, not 1. The node's
    // "zzz" is not declared and is dropped.
    const NodeDefinition defn{.schema = NodeSchema{.type = "t",
                                                   .params = {ParamSchema{.name = "a", .default_value = 1},
                                                              ParamSchema{.name = "b", .default_value = "x"},
                                                              ParamSchema{.name = "a", .default_value = 2}}}};
    PanelProbe::_reset_node_params_to_defaults(st, 1, defn);
    EXPECT_EQ(Value(st.nodes.at(1).params), Value::dict({{"a", 2}, {"b", "x"}}));
    const GraphState before = st;
    // There is no node 99, so the call has to leave the state as it was and not add a node.
    PanelProbe::_reset_node_params_to_defaults(st, 99, defn);
    EXPECT_EQ(st, before);
}
