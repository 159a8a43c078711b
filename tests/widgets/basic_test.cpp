// Text, separator and spacer widgets, the row and the collapsible section:
// what they draw, measured in a real headless Dear ImGui frame.

#include "mosaro/widgets/basic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/inputs.hpp"
#include "support/gui_harness.hpp"
#include "support/test_widgets.hpp"

using namespace mosaro;
using mosaro::testing::GuiHarness;
using mosaro::testing::Probe;
using mosaro::testing::RowButton;
using mosaro::testing::stack_depths;
using mosaro::testing::ValueStub;

namespace {

// Runs `fn` inside a child of `width` x 200 pixels without padding, so that the
// available width is exactly `width`.
void in_box(float width, const std::function<void()>& fn, ImVec2 item_spacing = ImVec2(8, 4)) {
    // The styles go on the stack before the child begins, because Dear ImGui reads the window
    // padding at that moment. Both objects live until the function returns, so `fn` runs with the
    // given item spacing still in force, which is what a row with spacing 0 falls back on.
    // Destruction runs in reverse order: the child ends first, then the styles are popped.
    ix::Styles styles({}, {{ImGuiStyleVar_WindowPadding, ImVec2(0, 0)}, {ImGuiStyleVar_ItemSpacing, item_spacing}});
    ix::Child box("##box", ImVec2(width, 200));
    fn();
}

std::shared_ptr<Probe> probe(std::optional<std::string> label = std::nullopt) {
    return std::make_shared<Probe>(std::move(label));
}

// The colour of the last vertex drawn into the current window.
ImU32 last_vertex_colour() {
    // Must be called right after the widget under test, inside the same window, since any later
    // draw call would supply the last vertex. Text emits a quad per visible glyph, so the last
    // vertex carries the text colour. An empty list gives 0, which differs from the opaque colours
    // compared below.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    return list->VtxBuffer.empty() ? 0 : list->VtxBuffer.back().col;
}

}  // namespace

// ------------------------------------------------------------------ text

TEST(TextWidgets, DisplayTextFromLiteralStateAndFormat) {
    // Values of different types, so that the cases below cover number formatting, string
    // conversion and a stored None.
    StateMap state;
    state.set("speed", 3);
    state.set("name", "fast");
    state.set("k", 5);
    // A stored None counts as present: the case for this key expects "None" although a fallback is
    // given, while the key "missing" does use its fallback.
    state.set("none", Value());
    state.set("flag", true);
    state.set("ratio", 2.0);
    state.set("", "empty key");
    struct Case {
        TextFields binding;
        std::string expected;
    };
    // Fixes the precedence and the formatting rules. A literal text wins and its format is
    // ignored. For a key, the stored value beats the fallback, and the format sees both {key} and
    // {value}. The integer 3 under {value:.2f} becomes 3.00. A format that does not fit the value,
    // such as .2f on "fast", or that is malformed, such as an unclosed brace, yields the plain
    // value instead of an error. An empty format is still a format and gives empty text.
    const std::vector<Case> cases = {
        {{}, ""},
        {{.text = "plain", .format = "ignored {value}"}, "plain"},
        {{.key = "missing"}, ""},
        {{.key = "missing", .fallback = 0}, "0"},
        {{.key = "none", .fallback = "fallback"}, "None"},
        {{.key = "speed", .format = "{value:.2f} m/s"}, "3.00 m/s"},
        {{.key = "name", .format = "{value:.2f} m/s"}, "fast"},
        {{.key = "k", .format = "{key} = {value}"}, "k = 5"},
        {{.key = "k", .format = "{}"}, "5"},
        {{.key = "k", .format = "{0}"}, "5"},
        {{.key = "k", .format = ""}, ""},
        {{.key = "k", .format = "{value:>4}|{unclosed"}, "5"},
        {{.key = ""}, "empty key"},
        {{.key = "flag"}, "True"},
        {{.key = "ratio"}, "2.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_text(c.binding, &state), c.expected)
            << "key " << c.binding.key.value_or("<none>") << ", format " << c.binding.format.value_or("<none>");
    }
    // Without a state map the key cannot be looked up, so the fallback 1 is shown and not the 5
    // stored under "k" above.
    EXPECT_EQ(display_text({.key = "k", .fallback = 1}, nullptr), "1");
}

TEST(TextWidgets, TextIsDrawnVerbatimAndUncut) {
    GuiHarness gui;
    auto state = std::make_shared<StateMap>();
    // Long enough to expose cutting, should the text ever pass through a fixed-size formatting
    // buffer.
    const std::string long_text(5000, 'x');
    // These sequences would be expanded, or read arguments that do not exist, if the string
    // reached a printf-style call as its format. Text from the state must therefore be drawn
    // unformatted.
    state->set("percent", "100%d %s %n");
    const auto ctx = mosaro::testing::widget_context(state);
    const std::vector<std::pair<std::shared_ptr<Widget>, std::string>> widgets = {
        {make_widget<Text>({.key = "percent"}), "100%d %s %n"},
        {std::make_shared<Text>(long_text), long_text},
        {std::make_shared<TextDisabled>("50% off"), "50% off"},
        {make_widget<TextColored>({.text = "%s%s%s", .color = {1, 0, 0, 1}}), "%s%s%s"},
    };
    gui.frame_in_window([&] {
        for (const auto& [w, expected] : widgets) {
            render_widget(w, ctx);
            // The item is as wide as the measured string only if no character was expanded,
            // dropped or cut. The rectangle belongs to the last item, so it has to be read before
            // the next widget is drawn.
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ImGui::CalcTextSize(expected.c_str()).x) << expected.substr(0, 20);
        }
    });
}

TEST(TextWidgets, ColoursSpacingAndEquality) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    gui.frame_in_window([&] {
        render_widget(make_widget<TextColored>({.text = "red", .color = {1, 0, 0, 1}}), ctx);
        // Colour components run from 0 to 1 and are packed into bytes, so {1, 0, 0, 1} arrives in
        // the vertex as 255, 0, 0, 255.
        EXPECT_EQ(last_vertex_colour(), IM_COL32(255, 0, 0, 255));
        render_widget(std::make_shared<TextDisabled>("dim"), ctx);
        EXPECT_EQ(last_vertex_colour(), ImGui::GetColorU32(ImGuiCol_TextDisabled));
        // Drawn after the two coloured widgets, so a style colour that either of them left pushed
        // would show up here.
        render_widget(std::make_shared<Text>("plain"), ctx);
        EXPECT_EQ(last_vertex_colour(), ImGui::GetColorU32(ImGuiCol_Text));

        render_widget(std::make_shared<Spacer>(), ctx);
        EXPECT_EQ(ImGui::GetItemRectSize().x, 0.0f);
        EXPECT_EQ(ImGui::GetItemRectSize().y, 10.0f);
        const float before = ImGui::GetCursorPosY();
        render_widget(std::make_shared<Separator>(), ctx);
        EXPECT_GT(ImGui::GetCursorPosY(), before);
    });
    // A wide spacer inside a row pushes the next child along.
    auto after = probe();
    gui.frame_in_window([&] {
        // A width of -1 gives the children no budget, so the spacer keeps its own 100 pixels. The
        // row's default gap of 5 then puts the probe at 100 + 5 = 105.
        in_box(300, [&] { render_widget(make_widget<SameLine>({.widgets = {make_widget<Spacer>({.width = 100.0, .height = 0.0}), after}, .widths = -1.0}), ctx); });
    });
    EXPECT_FLOAT_EQ(after->cursor.x, 105.0f);

    EXPECT_EQ(Separator(), Separator());
    EXPECT_EQ(Spacer(), Spacer({.width = 0.0, .height = 10.0}));
    EXPECT_FALSE(Spacer({.width = 1.0}) == Spacer());
    // Equality compares the fields by value, and an integer fallback equals a floating-point one
    // of the same number.
    EXPECT_EQ(Text({.text = "a", .key = "k", .fallback = 1}), Text({.text = "a", .key = "k", .fallback = 1.0}));
    EXPECT_FALSE(Text("a") == Text("b"));
    // Both would display "a", since a literal text ignores the format, yet they are unequal: the
    // fields are compared, not the drawn result.
    EXPECT_FALSE(Text("a") == Text({.text = "a", .format = "{value}"}));
    EXPECT_EQ(TextColored({.text = "a", .color = {1, 0, 0, 1}}), TextColored({.text = "a", .color = {1.0, 0.0, 0.0, 1.0}}));
}

// ------------------------------------------------------------------ SameLine

TEST(SameLineRow, BudgetsFromWidthsClampAndEqualShare) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    // One row layout and the item width each child should see. The widths are either empty for
    // equal shares, one number for all children, or a list by position.
    struct Case {
        const char* name;
        float avail;
        int n;
        RowWidths widths;
        std::optional<double> min_width, max_width;
        double spacing;
        ImVec2 item_spacing;
        std::vector<float> expected;  // 0: no item width pushed
    };
    // Three children have two gaps between them: 300 - 2 * 5 = 290, and a third of that is about
    // 96.67.
    const float third = (300.0f - 10.0f) / 3.0f;
    // Spacing 0 takes the gap from the style, so 300 - 2 * 8 = 284 is shared. With 8 pixels and
    // gaps of 10 the share would be negative and ends at 0. A list is padded with zeros or cut to
    // the number of children, and negative entries become 0. The maximum is applied before the
    // minimum, so a minimum of 200 wins over a maximum of 100, and a missing list entry is still
    // raised to the minimum of 50.
    const std::vector<Case> cases = {
        {"equal share", 300, 3, {}, {}, {}, 5.0, {8, 4}, {third, third, third}},
        {"style spacing when spacing is 0", 300, 3, {}, {}, {}, 0.0, {8, 4}, {284.0f / 3, 284.0f / 3, 284.0f / 3}},
        {"one child takes everything", 300, 1, {}, {}, {}, 5.0, {8, 4}, {300}},
        {"gaps wider than the row", 8, 3, {}, {}, {}, 5.0, {8, 4}, {0, 0, 0}},
        {"one budget for all", 300, 3, 120.0, {}, {}, 5.0, {8, 4}, {120, 120, 120}},
        {"list padded with zeros", 300, 3, std::vector<double>{100}, {}, {}, 5.0, {8, 4}, {100, 0, 0}},
        {"list and minimum", 300, 3, std::vector<double>{100}, 50.0, {}, 5.0, {8, 4}, {100, 50, 50}},
        {"list cut to the children", 300, 2, std::vector<double>{100, 200, 300, 400}, {}, {}, 5.0, {8, 4}, {100, 200}},
        {"maximum alone", 300, 2, std::vector<double>{120, -5}, {}, 80.0, 5.0, {8, 4}, {80, 0}},
        {"minimum above maximum", 300, 2, {}, 200.0, 100.0, 5.0, {8, 4}, {200, 200}},
        {"a NaN budget ends at the minimum", 300, 1, std::nan(""), 30.0, {}, 5.0, {8, 4}, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Probe>> probes;
        WidgetList children;
        for (int i = 0; i < c.n; ++i) {
            // Each probe is held twice, once by its own type and once as a child, so that its
            // records can be read after the frame.
            probes.push_back(probe());
            children.push_back(probes.back());
        }
        const SameLine row({.widgets = children, .widths = c.widths, .min_width = c.min_width, .max_width = c.max_width, .spacing = c.spacing});
        // The row is copied into a shared pointer for drawing. The copy refers to the same
        // children, so the probes above record the call.
        gui.frame_in_window([&] { in_box(c.avail, [&] { render_widget(std::make_shared<SameLine>(row), ctx); }, c.item_spacing); });
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(probes[i]->renders, 1);
            // A budget of 0 must not be pushed, because Dear ImGui takes an item width of 0 as a
            // request for its default width, not as an empty item.
            EXPECT_EQ(probes[i]->width_pushed, c.expected[i] > 0) << "child " << i;
            if (c.expected[i] > 0) {
                EXPECT_NEAR(probes[i]->item_width, c.expected[i], 1e-3) << "child " << i;
            }
        }
    }
}

TEST(SameLineRow, ChildrenFollowOnOneLineWithTheRowsOffsetAndSpacing) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    auto a = probe();
    auto b = probe();
    auto c = probe();
    auto d = probe();
    // The null child takes a share and a SameLine call, and is skipped.
    const auto row = make_widget<SameLine>({.widgets = {a, nullptr, b}, .widths = -1.0, .spacing = 7.0});
    // The offset is passed on with the row's SameLine call and replaces the position after the
    // previous child, so d lands at exactly 50 whatever the width of c.
    const auto offset_row = make_widget<SameLine>({.widgets = {c, d}, .widths = -1.0, .spacing = 0.0, .offset = 50.0});
    gui.frame_in_window([&] {
        in_box(300, [&] {
            render_widget(row, ctx);
            render_widget(offset_row, ctx);
        });
    });
    EXPECT_FLOAT_EQ(a->cursor.x, 0.0f);
    // The null child's additional SameLine call starts again from the same previous item, so the
    // gap counts once: 10 + 7 = 17, not 24.
    EXPECT_FLOAT_EQ(b->cursor.x, 17.0f) << "after a's 10 pixels and a gap of 7";
    EXPECT_FLOAT_EQ(b->cursor.y, a->cursor.y);
    // The row must make no SameLine call after its last child, or the next row would continue on
    // the same line.
    EXPECT_GT(c->cursor.y, a->cursor.y);
    EXPECT_FLOAT_EQ(d->cursor.x, 50.0f) << "the offset counts from the start of the line";
    EXPECT_FLOAT_EQ(d->cursor.y, c->cursor.y);

    // An empty row makes no call at all: nothing drawn, the cursor where it was.
    gui.frame_in_window([&] {
        const ImVec2 before = ImGui::GetCursorPos();
        // The cursor alone would miss an item submitted without a net move, so the id of the last
        // item is compared as well.
        const ImGuiID last_item = ImGui::GetItemID();
        render_widget(std::make_shared<SameLine>(), ctx);
        EXPECT_EQ(ImGui::GetCursorPos().x, before.x);
        EXPECT_EQ(ImGui::GetCursorPos().y, before.y);
        EXPECT_EQ(ImGui::GetItemID(), last_item);
    });
}

TEST(SameLineRow, LabelledChildrenLeaveRoomForTheirLabelButtonsTakeTheWholeBudget) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    // Dear ImGui hides everything from "##" on, so only "Speed" takes up room here, and a label
    // that starts with "##" takes none.
    auto labelled = probe("Speed##slider");
    auto narrow = probe("Speed##other");
    auto hidden = probe("##hidden");
    auto unlabelled = probe();
    auto button = std::make_shared<RowButton>("A long button label");
    float label_w = 0.0f;
    float inner = 0.0f;
    gui.frame_in_window([&] {
        // Text can be measured only while a frame is running, so the two numbers are taken here
        // and used after the frame.
        label_w = ImGui::CalcTextSize("Speed").x;
        inner = ImGui::GetStyle().ItemInnerSpacing.x;
        in_box(1000, [&] {
            render_widget(make_widget<SameLine>({.widgets = {labelled, hidden, unlabelled, button}, .widths = 200.0}), ctx);
            render_widget(make_widget<SameLine>({.widgets = {narrow}, .widths = 30.0}), ctx);
        });
    });
    // Dear ImGui draws a field's label to its right, outside the item width. The row takes the
    // visible label and the inner spacing off the budget so that field and label together fill
    // 200.
    EXPECT_FLOAT_EQ(labelled->item_width, 200.0f - label_w - inner);
    // A budget of 30 less the label and the spacing falls under the limit, so the field is held at
    // 10 and the child runs past its budget.
    EXPECT_FLOAT_EQ(narrow->item_width, 10.0f) << "never below 10";
    // With no visible label nothing is subtracted, not even the inner spacing.
    EXPECT_FLOAT_EQ(hidden->item_width, 200.0f);
    EXPECT_FLOAT_EQ(unlabelled->item_width, 200.0f);
    // A button carries its label inside its frame, so it receives the full budget. It gets it
    // through its own width, not through a pushed item width.
    EXPECT_FLOAT_EQ(button->width, 200.0f);
    EXPECT_FLOAT_EQ(button->drawn_width, 200.0f);

    // The library's own button takes its budget the same way.
    auto go = make_widget<Button>({.label = "Go"});
    gui.frame_in_window([&] {
        in_box(1000, [&] { render_widget(make_widget<SameLine>({.widgets = {go}, .widths = 150.0}), ctx); });
    });
    // Drawing the row changes the button itself: the budget is written into its fields and can be
    // read after the frame. A button shared between rows therefore takes the width from whichever
    // row last gave it one.
    EXPECT_FLOAT_EQ(go->fields().width, 150.0f);

    // The width stays in the button; a row that gives it no budget leaves it.
    gui.frame_in_window([&] {
        in_box(1000, [&] { render_widget(make_widget<SameLine>({.widgets = {button}, .widths = -1.0}), ctx); });
    });
    EXPECT_FLOAT_EQ(button->width, 200.0f);
    EXPECT_FLOAT_EQ(button->drawn_width, 200.0f);
}

TEST(SameLineRow, AChildThatThrowsPopsItsWidthAndStopsTheRow) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    auto first = probe();
    auto third = probe();
    const auto row = make_widget<SameLine>(
        {.widgets = {first, std::make_shared<mosaro::testing::ThrowingWidget>(), third}, .widths = 50.0});
    gui.frame_in_window([&] {
        // Taken before the id scope opens and compared after the try block has unwound it, so an
        // item width left pushed by the row would show as a difference.
        const auto before = stack_depths();
        try {
            // The thrower leaves an id pushed; the enclosing guard cleans it up.
            ix::Id scope("row");
            render_widget(row, ctx);
            ADD_FAILURE() << "the error must leave the row";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "widget failed");
        }
        EXPECT_EQ(stack_depths(), before);
    });
    EXPECT_EQ(first->renders, 1);
    // The exception leaves the row's loop at once, so children after the failing one are not drawn
    // in that frame.
    EXPECT_EQ(third->renders, 0);
}

TEST(SameLineRow, AddReplacesChildrenAndDefaultsComeFromNestedContainers) {
    auto a = probe();
    auto b = probe();
    // Each option is set to a value of its own, so that one dropped or swapped while copying is
    // noticed.
    const SameLine row({.widgets = {probe(), probe(), probe()},
                        .widths = 120.0,
                        .min_width = 10.0,
                        .max_width = 300.0,
                        .spacing = 3.0,
                        .offset = 4.0});
    // The new row holds just the given children instead of appending them, and the original keeps
    // its three.
    const SameLine two = row.add({a, b});
    EXPECT_EQ(two.fields().widgets, (WidgetList{a, b}));
    EXPECT_EQ(row.fields().widgets.size(), 3u);
    // std::get throws if the copied widths hold another alternative, so this checks the kind of
    // value as well as the number.
    EXPECT_EQ(std::get<double>(two.fields().widths), 120.0);
    EXPECT_EQ(two.fields().min_width, 10.0);
    EXPECT_EQ(two.fields().max_width, 300.0);
    EXPECT_EQ(two.fields().spacing, 3.0);
    EXPECT_EQ(two.fields().offset, 4.0);
    // The derived callback key is built from the serial, so a shared serial would let the
    // callbacks of the two rows replace each other.
    EXPECT_NE(two.serial(), row.serial());
    EXPECT_TRUE(row.add({}).fields().widgets.empty());

    // Defaults are collected depth first in child order. The separator has none to offer, the null
    // child is skipped, and the nested row passes up those of its own children.
    const SameLine with_values({.widgets = {std::make_shared<ValueStub>("k", false), make_widget<Separator>(), nullptr,
                                            make_widget<SameLine>({.widgets = {std::make_shared<ValueStub>("n", true)}})}});
    EXPECT_EQ(with_values.state_default_items(), (StateDefaults{{"k", false}, {"n", true}}));
    // A container without children reports an empty list, whereas a plain text widget reports no
    // value at all. Callers have to handle the two results separately.
    EXPECT_EQ(SameLine().state_default_items(), StateDefaults{});
    EXPECT_FALSE(Text("no defaults").state_default_items().has_value());
}

// ------------------------------------------------------------------ CollapsingHeader

TEST(CollapsingSection, HeaderFlags) {
    struct Case {
        bool default_open;
        bool collapsable;
        ImGuiTreeNodeFlags flags;
    };
    // Leaf makes the header permanently open and removes its arrow. NoTreePushOnOpen keeps it from
    // pushing onto the tree stack, so no matching pop is due.
    const ImGuiTreeNodeFlags leaf = ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    for (const Case& c : {Case{true, true, ImGuiTreeNodeFlags_DefaultOpen}, Case{false, true, 0},
                          Case{true, false, ImGuiTreeNodeFlags_DefaultOpen | leaf}, Case{false, false, leaf}}) {
        EXPECT_EQ(CollapsingHeader({.label = "s", .default_open = c.default_open, .collapsable = c.collapsable}).header_flags(), c.flags)
            << c.default_open << " " << c.collapsable;
    }
}

TEST(CollapsingSection, OpenSectionsIndentTheirChildrenClosedOnesDrawNothing) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    auto open_child = probe();
    auto closed_child = probe();
    auto leaf_child = probe();
    auto flat_child = probe();
    auto wide_child = probe();
    // One section for each way the children can be shown or placed. Each label is different
    // because Dear ImGui derives the header's id from it and keeps the open state under that id.
    const WidgetList sections = {
        make_widget<CollapsingHeader>({.label = "Open", .children = {open_child, nullptr}}),
        make_widget<CollapsingHeader>({.label = "Closed", .children = {closed_child}, .default_open = false}),
        make_widget<CollapsingHeader>(
            {.label = "Leaf", .children = {leaf_child}, .default_open = false, .collapsable = false}),
        make_widget<CollapsingHeader>({.label = "Flat", .children = {flat_child}, .indent_size = 0.0}),
        make_widget<CollapsingHeader>({.label = "Wide", .children = {wide_child}, .indent_size = 12}),
    };
    // The installed function draws the sections in every later frame, including those that process
    // the click further down.
    gui.set_ui_in_window([&] {
        in_box(400, [&] {
            for (const auto& s : sections) render_widget(s, ctx);
        });
    });
    gui.step();
    EXPECT_EQ(open_child->renders, 1);
    // The default indent is 8 pixels, measured from the unpadded left edge of the box.
    EXPECT_FLOAT_EQ(open_child->cursor.x, 8.0f);
    EXPECT_EQ(closed_child->renders, 0);
    EXPECT_EQ(leaf_child->renders, 1) << "a section that does not collapse always draws its children";
    // An indent of 0 has to skip the call: Dear ImGui's Indent treats 0 as a request for the
    // style's indent spacing and would move the child.
    EXPECT_FLOAT_EQ(flat_child->cursor.x, 0.0f);
    EXPECT_FLOAT_EQ(wide_child->cursor.x, 12.0f);

    // Clicking the closed header opens it from the next frame on.
    ImVec2 header_centre;
    gui.frame_in_window([&] {
        in_box(400, [&] {
            for (const auto& s : sections) {
                render_widget(s, ctx);
                // This works because the section is closed: it draws no children, so the last item
                // is still its header.
                if (s == sections[1])
                    header_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            }
        });
    });
    gui.click(header_centre);
    gui.step();
    // How many frames the click runs is left open, so the child needs at least one render and not
    // an exact number.
    EXPECT_GE(closed_child->renders, 1);
    EXPECT_FLOAT_EQ(closed_child->cursor.x, 8.0f);
}

TEST(CollapsingSection, AThrowingChildLeavesTheIndentRestored) {
    GuiHarness gui;
    const auto ctx = mosaro::testing::widget_context();
    auto after = probe();
    const auto section = make_widget<CollapsingHeader>(
        {.label = "S", .children = {std::make_shared<mosaro::testing::ThrowingWidget>(), after}});
    gui.frame_in_window([&] {
        const auto before = stack_depths();
        // The indent is an offset stored in the window, so its value is compared in addition to
        // the stack depths. The section has to undo it while the exception passes through, or
        // everything drawn later in the window would stay shifted.
        const float indent = ImGui::GetCurrentWindow()->DC.Indent.x;
        try {
            ix::Id scope("section");
            render_widget(section, ctx);
            ADD_FAILURE() << "the error must leave the section";
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(stack_depths(), before);
        EXPECT_EQ(ImGui::GetCurrentWindow()->DC.Indent.x, indent);
    });
    EXPECT_EQ(after->renders, 0);
}

TEST(CollapsingSection, AddAndDefaultsWhateverTheOpenState) {
    // The options differ from the defaults seen above, an open section with an indent of 8 that
    // collapses, so the copy cannot pass by falling back on them.
    const CollapsingHeader section({.label = "S",
                                    .children = {probe(), probe(), probe()},
                                    .default_open = false,
                                    .indent_size = 3.0,
                                    .collapsable = false});
    auto a = probe();
    const CollapsingHeader one = section.add({a});
    EXPECT_EQ(one.fields().children, WidgetList{a});
    EXPECT_EQ(one.label(), "S");
    EXPECT_FALSE(one.fields().default_open);
    EXPECT_EQ(one.fields().indent_size, 3.0);
    EXPECT_FALSE(one.fields().collapsable);
    EXPECT_EQ(section.fields().children.size(), 3u);
    EXPECT_NE(one.serial(), section.serial());

    // The defaults of a closed section are still reported, nested ones included, although its
    // children are not drawn.
    const CollapsingHeader closed(
        {.label = "Closed",
         .children = {std::make_shared<ValueStub>("k", false),
                      make_widget<SameLine>({.widgets = {std::make_shared<ValueStub>("n", true)}})},
         .default_open = false});
    EXPECT_EQ(closed.state_default_items(), (StateDefaults{{"k", false}, {"n", true}}));
}

TEST(StateInt, IntegerValueOfAStateEntry) {
    EXPECT_EQ(state_int(Value(7)), 7);
    EXPECT_EQ(state_int(Value(3.0)), 3);
    // Fractions are cut towards zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(state_int(Value(-3.7)), -3);
    EXPECT_EQ(state_int(Value(true)), 1);
    // Text is parsed as an integer, with surrounding spaces allowed.
    EXPECT_EQ(state_int(Value(" 12 ")), 12);
    // The failures are kept apart by type: None has no integer form, "twelve" is of a convertible
    // type but does not parse, and a number can be too large for the result.
    EXPECT_THROW(state_int(Value()), TypeError);
    EXPECT_THROW(state_int(Value("twelve")), ValueError);
    // 2 to the power of 40 does not fit a 32-bit int. Plain narrowing would keep the low 32 bits
    // and quietly return 0, so the range has to be checked first.
    EXPECT_THROW(state_int(Value(std::int64_t{1} << 40)), OverflowError);
}
