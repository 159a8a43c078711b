// Key bindings driven through real Dear ImGui input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/keymap.hpp"
#include "mosaro/ui/imgui_keys.hpp"
#include "support/gui_harness.hpp"

using namespace mosaro;
using mosaro::testing::GuiHarness;

namespace {

using Log = std::vector<std::string>;

// A window with an optional text field; the key map processes every frame,
// the interface lane is drained only when the test says so.
struct KeyFixture {
    GuiHarness h;
    CoalescingDispatcher d;
    KeyMap keys{&d};
    Log log;
    bool with_field = false;
    std::string text;
    ImVec2 field_center{0, 0};

    KeyFixture() {
        h.set_ui_in_window([this] {
            if (with_field) {
                ImGui::SetCursorPos({40, 40});
                ImGui::SetNextItemWidth(200);
                ImGui::InputText("##field", &text);
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                field_center = {(a.x + b.x) / 2, (a.y + b.y) / 2};
            }
            keys.process(key_frame_state());
        });
    }
    auto logger(const char* s) {
        return [this, s] { log.push_back(s); };
    }
    Log drained() {
        d.drain_ui();
        return std::exchange(log, {});
    }
};

TEST(KeyMapGui, CtrlWSubmitsTheActionUnderItsKey) {
    KeyFixture f;
    f.keys.bind({GLFW_KEY_W, ImGuiKeyModFlags_Ctrl}, ui(f.logger("close tab")));
    f.h.step();

    f.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_W);
    // Queued on the interface lane under the default key: a marker under that key replaces it.
    f.d.submit_ui("key:87:1:global", f.logger("marker"));
    EXPECT_EQ(f.drained(), (Log{"marker"}));

    f.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_W);
    EXPECT_EQ(f.drained(), (Log{"close tab"}));

    f.h.tap_key(GLFW_KEY_W);  // without Ctrl
    f.h.chord(ImGuiKeyModFlags_Alt, GLFW_KEY_W);
    EXPECT_EQ(f.drained(), Log{});
}

TEST(KeyMapGui, AKeyFiresOnceInTheFrameItGoesDown) {
    KeyFixture f;
    f.keys.bind({GLFW_KEY_W, ImGuiKeyModFlags_Ctrl}, ui(f.logger("ctrl+W")));
    f.keys.bind({GLFW_KEY_F6}, ui(f.logger("F6")));

    f.h.key_down(GLFW_KEY_LEFT_CONTROL);
    f.h.key_down(GLFW_KEY_W);
    f.h.step();
    EXPECT_EQ(f.drained(), (Log{"ctrl+W"}));
    f.h.step(30);  // held: no repeat
    EXPECT_EQ(f.drained(), Log{});
    f.h.key_up(GLFW_KEY_W);
    f.h.key_up(GLFW_KEY_LEFT_CONTROL);
    f.h.step();

    // The modifier has to be held when the key goes down.
    f.h.key_down(GLFW_KEY_W);
    f.h.step();
    f.h.key_down(GLFW_KEY_LEFT_CONTROL);
    f.h.step(2);
    EXPECT_EQ(f.drained(), Log{});
    f.h.key_up(GLFW_KEY_W);
    f.h.key_up(GLFW_KEY_LEFT_CONTROL);

    f.h.tap_key(GLFW_KEY_F6);
    EXPECT_EQ(f.drained(), (Log{"F6"}));
}

TEST(KeyMapGui, TypingInATextFieldHoldsBackPlainAndShiftChords) {
    KeyFixture f;
    f.with_field = true;
    f.keys.bind({GLFW_KEY_W}, ui(f.logger("W")));
    f.keys.bind({GLFW_KEY_W, ImGuiKeyModFlags_Shift}, ui(f.logger("shift+W")));
    f.keys.bind({GLFW_KEY_W, ImGuiKeyModFlags_Ctrl}, ui(f.logger("ctrl+W")));
    f.h.step();
    f.h.click(f.field_center);
    f.h.type_text("hello");
    ASSERT_EQ(f.text, "hello");
    ASSERT_TRUE(f.h.io().WantTextInput);

    f.h.tap_key(GLFW_KEY_W);
    f.h.chord(ImGuiKeyModFlags_Shift, GLFW_KEY_W);
    EXPECT_EQ(f.drained(), Log{});
    f.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_W);
    EXPECT_EQ(f.drained(), (Log{"ctrl+W"}));

    // Once the field lets go of the keyboard, plain keys work again.
    f.h.click({600, 600});
    f.h.step();
    ASSERT_FALSE(f.h.io().WantTextInput);
    f.h.tap_key(GLFW_KEY_W);
    EXPECT_EQ(f.drained(), (Log{"W"}));
}

}  // namespace
