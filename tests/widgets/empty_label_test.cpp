// Widgets labelled "": Dear ImGui takes a control's ID from its label, and an
// empty label has none of its own. Each kind is drawn twice, unlabelled, in
// a child process (Dear ImGui's assertions end the process); the user then
// works the first one, which must change its own value and not the second's.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/widgets/basic.hpp"
#include "mosaro/widgets/list_editor.hpp"
#include "mosaro/widgets/nodes.hpp"
#include "mosaro/widgets/plot.hpp"
#include "widget_bench.hpp"

using namespace mosaro;
using widget_test::Bench;

namespace {

namespace pc = mosaro::plot_canvas;

enum class Gesture {
    None,   // drawn only
    Click,  // a click in the middle of its control
    Drag,   // a drag from the middle of its control 40 pixels to the left
    Type,   // a click in its field, then "7" typed
    Pick,   // its list opened and the second option picked
    First,  // a click on its first item (the list editor's clear button)
};

struct Row {
    const char* name;
    // The widget under test with the given label, keeping its value under `key`.
    std::function<WidgetPtr(const std::string& label, const std::string& key)> make;
    Gesture gesture = Gesture::None;
    Value stored;  // under both keys before the first frame, unless none
};

[[noreturn]] void fail(const char* what) {
    std::fputs(what, stderr);
    std::exit(1);
}

// Two unlabelled widgets of the row's kind (keys "a" and "b") and one
// labelled "##" (Dear ImGui's hidden label), as a reference for the size.
[[noreturn]] void draw_unlabelled(const Row& row) {
    pc::SetCurrentContext(pc::CreateContext());
    Bench b({row.make("", "a"), row.make("", "b"), row.make("##", "c")});
    if (!row.stored.is_none()) {
        b.state->set("a", row.stored);
        b.state->set("b", row.stored);
    }
    b.gui.step(2);
    if (row.gesture != Gesture::First && b.rects[0].GetSize().x != b.rects[2].GetSize().x)
        fail("an unlabelled control is not drawn as one with a hidden label");

    const Value a = b.state->get("a");
    const Value other = b.state->get("b");
    const ImVec2 middle = b.rects[0].GetCenter();
    switch (row.gesture) {
        case Gesture::None: b.gui.hover(middle); break;
        case Gesture::Click: b.gui.click(middle); break;
        case Gesture::Drag: b.gui.drag(middle, middle - ImVec2(40.0f, 0.0f)); break;
        case Gesture::Type:
            b.gui.click(middle);
            b.gui.type_text("7");
            break;
        case Gesture::Pick: {
            b.gui.click(middle);
            b.gui.step(2);
            const ImGuiWindow* popup = b.gui.find_window("##Combo_00");
            if (!popup || !popup->Active) fail("the list did not open");
            const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
            b.gui.click(popup->DC.CursorStartPos + ImVec2(20.0f, ImGui::GetFontSize() * 0.5f + line));
            break;
        }
        case Gesture::First: b.gui.click(b.starts[0] + ImVec2(4.0f, 4.0f)); break;
    }
    b.gui.step(2);
    if (row.gesture != Gesture::None && b.state->get("a") == a) fail("working the control changed nothing");
    if (b.state->get("b") != other) fail("working one control changed another");
    std::exit(0);
}

// Writes true under `key` when run.
OnClick mark(const std::string& key) {
    return OnClick([key](const WidgetRenderContext& ctx) { ctx.state->set(key, true); }, Thread::Ui);
}

}  // namespace

TEST(EmptyLabelDeathTest, EveryKindDrawsUnlabelledWithAnIdentityOfItsOwn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using L = const std::string&;
    const std::vector<Row> rows = {
        {"Button", [](L l, L k) { return make_widget<Button>({.label = l, .on_click = mark(k)}); }, Gesture::Click},
        {"Checkbox", [](L l, L k) { return make_widget<Checkbox>({.label = l, .key = k}); }, Gesture::Click},
        {"SliderFloat", [](L l, L k) { return make_widget<SliderFloat>({.label = l, .key = k}); }, Gesture::Drag},
        {"SliderInt", [](L l, L k) { return make_widget<SliderInt>({.label = l, .key = k}); }, Gesture::Drag},
        {"DragFloat", [](L l, L k) { return make_widget<DragFloat>({.label = l, .key = k}); }, Gesture::Drag},
        {"DragInt", [](L l, L k) { return make_widget<DragInt>({.label = l, .key = k}); }, Gesture::Drag},
        {"InputFloat", [](L l, L k) { return make_widget<InputFloat>({.label = l, .key = k}); }, Gesture::Type},
        {"InputInt", [](L l, L k) { return make_widget<InputInt>({.label = l, .key = k}); }, Gesture::Type},
        {"InputText", [](L l, L k) { return make_widget<InputText>({.label = l, .key = k}); }, Gesture::Type},
        {"Combo", [](L l, L k) { return make_widget<Combo>({.label = l, .key = k, .options = {"x", "y"}}); },
         Gesture::Pick},
        {"ColorEdit3", [](L l, L k) { return make_widget<ColorEdit3>({.label = l, .key = k}); }, Gesture::Drag},
        {"ColorEdit4", [](L l, L k) { return make_widget<ColorEdit4>({.label = l, .key = k}); }, Gesture::Drag},
        {"ProgressBar", [](L l, L k) { return make_widget<ProgressBar>({.label = l, .key = k}); }},
        {"FilePicker", [](L l, L k) { return make_widget<FilePicker>({.label = l, .key = k}); }},
        {"DirectoryPicker", [](L l, L k) { return make_widget<DirectoryPicker>({.label = l, .key = k}); }},
        {"CollapsingHeader",
         [](L l, L k) {
             // Closed at first; its child marks the header's key once it is opened.
             return make_widget<CollapsingHeader>(
                 {.label = l,
                  .children = {widget([k](const WidgetRenderContext& ctx) { ctx.state->set(k, true); })},
                  .default_open = false});
         },
         Gesture::Click},
        {"ListEditor",
         [](L l, L k) {
             return make_widget<ListEditor>({.key = k, .table_col_label = l, .clear_label = l, .remove_label = l});
         },
         Gesture::First, Value::list({"x", "y"})},
        {"Plot",
         [](L l, L) {
             return std::make_shared<Plot>(
                 Plot({.title = l, .size = {200.0, 100.0}}).add(PlotLine{.label = l, .ys = std::vector{1.0, 2.0}}));
         }},
        {"NodeEditor", [](L l, L) { return make_widget<NodeEditor>({.title = l, .size = ImVec2(200.0f, 100.0f)}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(draw_unlabelled(row), ::testing::ExitedWithCode(0), "");
    }
}
