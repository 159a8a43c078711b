// Labels built from text that comes from data: id_label shows the text whole
// and takes the control's identity from its id alone, whatever bytes either
// holds. Drawn at a window's root in a child process, where Dear ImGui aborts
// for a control without an ID.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/widgets/item_label.hpp"
#include "support/gui_harness.hpp"

using namespace mosaro;
using namespace std::string_literals;

namespace {

const std::vector<std::string> TEXTS = {""s,     "\0first"s, "a\0b"s, "a##b"s, "a###b"s,
                                        "ends#"s, "###"s,     "plain"s, "\xE4\xB8\xAD"s};
const std::vector<std::string> IDS = {""s, "0"s, "a###b"s, "a##b"s, "\0"s, "\0\0"s, "#"s, "\\"s, "\\#"s, "x\0y"s};

TEST(IdLabel, ShowsTheTextWholeAndTakesItsIdentityFromTheIdAlone) {
    EXPECT_EQ(shown_text("a##b"), "a# #b");
    EXPECT_EQ(shown_text("###"), "# # #");
    EXPECT_EQ(shown_text("\0x"s), "\xEF\xBF\xBDx");
    EXPECT_EQ(id_label("Browse", "file_key"), "Browse###file_key");

    mosaro::testing::GuiHarness h;
    h.frame_in_window([] {
        for (const std::string& text : TEXTS) {
            SCOPED_TRACE(::testing::PrintToString(text));
            for (std::size_t i = 0; i < IDS.size(); ++i) {
                const std::string label = id_label(text, IDS[i]);
                // Dear ImGui reads the label up to its first NUL: there is none.
                ASSERT_EQ(label.find('\0'), std::string::npos);
                const char* end = ImGui::FindRenderedTextEnd(label.c_str());
                std::string shown = shown_text(text);
                if (!shown.empty() && shown.back() == '#') shown += ' ';
                EXPECT_EQ(std::string(label.c_str(), end), shown);
                EXPECT_EQ(ImGui::GetID(label.c_str()), ImGui::GetID(id_label("other", IDS[i]).c_str()));
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_NE(ImGui::GetID(label.c_str()), ImGui::GetID(id_label(text, IDS[j]).c_str()))
                        << ::testing::PrintToString(IDS[i]) << " and " << ::testing::PrintToString(IDS[j]);
            }
        }
    });
}

[[noreturn]] void draw_buttons_at_a_windows_root() {
    mosaro::testing::GuiHarness h;
    h.frame([] {
        ImGui::Begin("root");
        for (const std::string& text : TEXTS)
            for (const std::string& id : IDS) ImGui::Button(id_label(text, id).c_str());
        ImGui::End();
    });
    std::exit(0);
}

TEST(IdLabel, EveryLabelIsAControlOfItsOwnAtAWindowsRoot) {
    EXPECT_EXIT(draw_buttons_at_a_windows_root(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
