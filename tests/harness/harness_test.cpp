// The headless harness drives real Dear ImGui widgets through injected input.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "support/gui_harness.hpp"

namespace {

using mosaro::testing::GuiHarness;
using mosaro::testing::stack_depths;
using mosaro::testing::StackDepths;

// Keeps a widget's screen rectangle after its frame has ended, so that a test can aim the mouse at
// it between frames. With min (100, 100) and max (220, 140), center() gives (160, 120).
struct ItemRect {
    ImVec2 min, max;
    ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    // Reads the rectangle of the item submitted last, so it has to be called inside the UI
    // callback, directly after the widget it is meant for. Another widget in between would be
    // measured instead.
    void capture() {
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    }
};

TEST(Harness, ContextIsOwnAndRestoresThePreviousOne) {
    ImGuiContext* outer = ImGui::GetCurrentContext();
    {
        // The harness lives in this inner block because the check after it needs the harness
        // destroyed: its end of life is what makes the outer context, null or not, current again.
        GuiHarness h;
        EXPECT_EQ(ImGui::GetCurrentContext(), h.context());
        EXPECT_EQ(h.io().IniFilename, nullptr);
        h.frame_in_window([] { ImGui::TextUnformatted("hello"); });
        ASSERT_NE(h.draw_data(), nullptr);
        EXPECT_GT(h.draw_data()->TotalVtxCount, 0);
        ASSERT_NE(h.host_draw_list(), nullptr);
        EXPECT_GT(h.host_draw_list()->VtxBuffer.Size, 0);
        const ImGuiWindow* host = h.find_window(GuiHarness::HOST_WINDOW);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->Size.x, 1280.0f);
        EXPECT_EQ(host->Size.y, 720.0f);
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), outer);
}

TEST(Harness, ClickOnButtonIsReportedOnceAndOnlyWhenPressStartsOnIt) {
    GuiHarness h;
    // Clicks add up over the whole test, so each expectation below is a running total: 1, 2, and
    // then still 2 after the three gestures that must not count.
    int clicks = 0;
    ItemRect button;
    h.set_ui_in_window([&] {
        ImGui::SetCursorPos({100, 100});
        if (ImGui::Button("Press me", {120, 40})) ++clicks;
        button.capture();
    });
    // The rectangle is empty until the callback has run once. Without this frame the first click
    // would go to (0, 0), and the assertion stops the test before that can happen.
    h.step();
    ASSERT_GT(button.max.x, button.min.x);

    h.click(button.center());
    EXPECT_EQ(clicks, 1);
    h.click(button.center());  // a second click right after is a click too
    EXPECT_EQ(clicks, 2);

    h.click({20, 20});
    EXPECT_EQ(clicks, 2);

    // Pressing outside and releasing over the button is not a click.
    h.drag({20, 20}, button.center());
    EXPECT_EQ(clicks, 2);
    // Pressing on it and releasing outside is not one either.
    h.drag(button.center(), {20, 20});
    EXPECT_EQ(clicks, 2);
}

TEST(Harness, DoubleClickIsSeenOnlyWhenAsked) {
    GuiHarness h;
    int doubles = 0;
    h.set_ui_in_window([&] {
        // Dear ImGui reports a double click just in the frame of the second press, so this counts
        // gestures and not the frames a button is held. The two plain clicks at one spot below
        // must leave it at 0.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++doubles;
    });
    h.step();
    h.click({50, 50});
    h.click({50, 50});
    EXPECT_EQ(doubles, 0);
    h.double_click({50, 50});
    EXPECT_EQ(doubles, 1);
}

TEST(Harness, KeyChordIsSeenByAFrameThenReleased) {
    GuiHarness h;
    int chord_frames = 0;
    int w_presses = 0;
    h.set_ui([&] {
        const ImGuiIO& io = ImGui::GetIO();
        // The merged flag, the raw key entries and the modifier mask have to agree within one
        // frame for it to count. A total of 1 therefore also shows that the chord is held for a
        // single frame.
        if (io.KeyCtrl && io.KeysDown[GLFW_KEY_W] && io.KeysDown[GLFW_KEY_LEFT_CONTROL] &&
            io.KeyMods == ImGuiKeyModFlags_Ctrl)
            ++chord_frames;
        if (ImGui::IsKeyPressed(GLFW_KEY_W)) ++w_presses;
    });
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_W);
    EXPECT_EQ(chord_frames, 1);
    EXPECT_EQ(w_presses, 1);
    EXPECT_FALSE(h.io().KeyCtrl);
    EXPECT_FALSE(h.io().KeysDown[GLFW_KEY_W]);

    // Modifiers held before a chord stay held after it.
    h.key_down(GLFW_KEY_RIGHT_SHIFT);
    EXPECT_TRUE(h.io().KeyShift);
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_W);
    EXPECT_TRUE(h.io().KeyShift);
    EXPECT_FALSE(h.io().KeyCtrl);
    h.key_up(GLFW_KEY_RIGHT_SHIFT);
    EXPECT_FALSE(h.io().KeyShift);

    // KeysDown has 512 entries, so 511 is the last valid index and 512 the first one refused.
    EXPECT_THROW(h.key_down(512), std::out_of_range);
    // Keys may not change while a frame is being built. The key used here is in range, which
    // matters because std::out_of_range is itself a std::logic_error and would satisfy this check
    // too.
    EXPECT_THROW(h.frame([&] { h.key_down(GLFW_KEY_A); }), std::logic_error);
}

TEST(Harness, TypingEditingAndTabReachInputText) {
    GuiHarness h;
    std::string first, second;
    ItemRect field;
    h.set_ui_in_window([&] {
        ImGui::InputText("first", &first);
        field.capture();
        ImGui::InputText("second", &second);
    });
    h.step();
    // The click gives the first field keyboard focus. Text typed without it would reach neither
    // string.
    h.click(field.center());
    h.type_text("h\xc3\xa9llo wor");  // UTF-8, grows past any initial capacity
    // Focus and caret survive between calls, so this continues the same word instead of starting
    // over.
    h.type_text("ld");
    EXPECT_EQ(first, "h\xc3\xa9llo world");

    h.tap_key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(first, "h\xc3\xa9llo worl");

    // Tab moves to the next field.
    h.tap_key(GLFW_KEY_TAB);
    h.type_text("x");
    EXPECT_EQ(second, "x");
    EXPECT_EQ(first, "h\xc3\xa9llo worl");
}

TEST(Harness, ClipboardStubServesCopyAndPaste) {
    GuiHarness h;
    // The text travels through Dear ImGui's clipboard hooks into the harness, which is where
    // clipboard() reads it back.
    h.frame([] { ImGui::SetClipboardText("from code"); });
    EXPECT_EQ(h.clipboard(), "from code");

    std::string text;
    ItemRect field;
    h.set_ui_in_window([&] {
        ImGui::InputText("field", &text);
        field.capture();
    });
    h.step();
    h.click(field.center());
    h.type_text("copied");
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_C);
    EXPECT_EQ(h.clipboard(), "copied");

    // The clipboard now differs from what the field holds, so the new text can have come from the
    // paste alone. It replaces the selection made by Ctrl+A.
    h.set_clipboard("pasted");
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_V);
    EXPECT_EQ(text, "pasted");

    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_X);
    EXPECT_EQ(text, "");
    EXPECT_EQ(h.clipboard(), "pasted");
    // Undo brings back the text that the cut removed, and redo removes it again, so the field goes
    // from empty to "pasted" to empty.
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
    EXPECT_EQ(text, "pasted");
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Y);
    EXPECT_EQ(text, "");
}

TEST(Harness, DragMovesSlider) {
    GuiHarness h;
    float value = 0.0f;
    ItemRect slider;
    h.set_ui_in_window([&] {
        // The fixed width ties pixels to values: 200 of 400 pixels is about the middle of 0 to
        // 100. The bounds of 40 and 60 leave room for the padding and the width of the grab.
        ImGui::SetNextItemWidth(400);
        ImGui::SliderFloat("value", &value, 0.0f, 100.0f);
        slider.capture();
    });
    h.step();
    const float y = slider.center().y;
    // Positions count from min.x because the item's rectangle also covers the label to the right
    // of the slider, so max.x is not the end of the track.
    h.drag({slider.min.x + 5, y}, {slider.min.x + 200, y});
    EXPECT_GT(value, 40.0f);
    EXPECT_LT(value, 60.0f);
    // The drag ends 1000 pixels from the left edge, far beyond the 400 pixel track, and the value
    // stops at exactly 100.
    h.drag({slider.min.x + 200, y}, {slider.min.x + 1000, y});
    EXPECT_EQ(value, 100.0f);
}

TEST(Harness, WheelScrollsHoveredWindow) {
    GuiHarness h({.display_size = {400, 300}});
    float scroll = 0.0f;
    h.set_ui_in_window([&] {
        for (int i = 0; i < 100; ++i) ImGui::Text("line %d", i);
        scroll = ImGui::GetScrollY();
    });
    // Dear ImGui learns the height of the content in one frame and derives the scroll range from
    // it in the next, hence two frames before the wheel turns.
    h.step(2);
    EXPECT_EQ(scroll, 0.0f);
    h.wheel({200, 150}, -2.0f);
    // A negative wheel step scrolls down. This extra frame lets the callback read the resulting
    // position.
    h.step();
    EXPECT_GT(scroll, 0.0f);
}

TEST(Harness, StackDepthsTrackScopesAndAThrowingFrameIsUnwound) {
    GuiHarness h;
    EXPECT_EQ(stack_depths(), StackDepths{});  // before the first frame
    h.frame([] {});
    const StackDepths outside_frame = stack_depths();
    EXPECT_EQ(outside_frame.windows, 0);

    StackDepths base, inner;
    h.frame_in_window([&] {
        base = stack_depths();
        ImGui::PushID("x");
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        ImGui::BeginGroup();
        // One scope is open on each of four stacks here, so inner must exceed base by exactly one
        // for ids, colors, style variables and groups. The calls below close them in reverse
        // order.
        inner = stack_depths();
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ImGui::PopID();
        EXPECT_EQ(stack_depths(), base);
    });
    EXPECT_EQ(base.windows, 2);  // the implicit fallback window and the host window
    EXPECT_EQ(inner.ids, base.ids + 1);
    EXPECT_EQ(inner.colors, base.colors + 1);
    EXPECT_EQ(inner.style_vars, base.style_vars + 1);
    EXPECT_EQ(inner.groups, base.groups + 1);

    // Scopes left open by an exception are unwound, fonts included, and the
    // exception reaches the test.
    EXPECT_THROW(h.frame_in_window([] {
        // One font is pushed outside the child window and another inside it, so unwinding has to
        // cross a window boundary with scopes open on both sides.
        ImGui::PushFont(ImGui::GetFont());
        ImGui::BeginChild("child", {100, 100}, true);
        ImGui::PushID(7);
        ImGui::PushFont(ImGui::GetFont());
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 255, 0, 255));
        ImGui::BeginGroup();
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(stack_depths(), outside_frame);
    StackDepths after;
    // An ordinary frame after the failed one must start from the same depths as before. A scope
    // left behind would show up as a difference from base.
    h.frame_in_window([&] { after = stack_depths(); });
    EXPECT_EQ(after, base);
}

}  // namespace
