// File and folder pickers with a fake dialog program first on PATH: it
// records its arguments and answers what the test tells it to.

#include "mosaro/widgets/pickers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/fake_dialog.hpp"
#include "widget_bench.hpp"

namespace fs = std::filesystem;
using namespace mosaro;
using ::testing::ElementsAre;
using mosaro::testing::FakeDialog;
using widget_test::Bench;
using widget_test::filled_rects;
using widget_test::style_colour;

namespace {

struct Changes {
    std::vector<Value> seen;
    OnChange on() {
        return OnChange([this](const Value& v) { seen.push_back(v); }, Thread::Ui);
    }
};

// Clicks the picker's Browse button, the one button of the bench.
void click_browse(Bench& b) {
    b.rest();
    const std::vector<ImRect> buttons = filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_Button));
    ASSERT_EQ(buttons.size(), 1u);
    b.gui.click(buttons[0].GetCenter());
}

// Whether the last frame drew anything in the error colour (by default the
// dark theme's, which the bench gives its widgets).
bool shows_error_line(Bench& b, const RGBA& red = theme_dark().error_fg) {
    const ImU32 colour = ImGui::GetColorU32(to_imvec4(red));
    for (const ImDrawVert& v : b.gui.host_draw_list()->VtxBuffer)
        if (v.col == colour) return true;
    return false;
}

}  // namespace

TEST(FilePicker, ChoosingCancellingAndAMissingDialog) {
    Changes changes;
    Bench b({make_widget<FilePicker>({.label = "Image",
                                      .key = "path",
                                      .start_dir = "/data/$(touch pwned); rm -rf ~",
                                      .filetypes = FileTypes{{"Images", "*.png; *.jpg"}},
                                      .on_change = changes.on()})});
    b.gui.step();
    EXPECT_FALSE(b.state->contains("path"));  // nothing typed or chosen: nothing written

    {
        SCOPED_TRACE("dialog program missing");
        FakeDialog missing(false, FakeDialog::Path::Only);
        click_browse(b);
        EXPECT_EQ(b.state->get("path__file_dialog_error"), Value("Missing dependency: zenity. Please install it."));
        EXPECT_TRUE(shows_error_line(b));
        EXPECT_FALSE(b.state->contains("path"));
        EXPECT_TRUE(changes.seen.empty());
    }
    {
        SCOPED_TRACE("cancelled");
        FakeDialog dialog;
        dialog.answer("", 1);
        click_browse(b);
        EXPECT_FALSE(b.state->contains("path"));
        EXPECT_TRUE(changes.seen.empty());
        EXPECT_TRUE(b.state->contains("path__file_dialog_error"));  // stays until a path is chosen
        b.gui.step();
        EXPECT_TRUE(shows_error_line(b));
    }
    {
        SCOPED_TRACE("chosen");
        FakeDialog dialog;
        dialog.answer("/home/me/a picture.png\n", 0);
        click_browse(b);
        EXPECT_EQ(b.state->get("path"), Value("/home/me/a picture.png"));
        EXPECT_THAT(changes.seen, ElementsAre(Value("/home/me/a picture.png")));
        EXPECT_FALSE(b.state->contains("path__file_dialog_error"));
        b.gui.step();
        EXPECT_FALSE(shows_error_line(b));
        // Each value reached the program as one argument, whatever it holds.
        EXPECT_THAT(dialog.args(), ElementsAre("--file-selection", "--title=Select file",
                                               "--filename=/data/$(touch pwned); rm -rf ~/",
                                               "--file-filter=Images | *.png *.jpg"));
        EXPECT_FALSE(fs::exists("pwned"));
    }
}

// The error line reads in every theme: it takes the theme's error colour.
TEST(FilePicker, TheErrorLineTakesTheThemesErrorColour) {
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        Bench b({make_widget<FilePicker>({.label = "Image", .key = "path"})});
        b.theme = theme;
        b.apply_theme = true;
        b.state->set("path__file_dialog_error", "Missing dependency: zenity. Please install it.");
        b.gui.step();
        EXPECT_TRUE(shows_error_line(b, theme.error_fg)) << mosaro::to_string(theme.error_fg);
    }
}

TEST(DirectoryPicker, TypingAndChoosingAFolder) {
    Changes changes;
    Bench b({make_widget<DirectoryPicker>({.label = "Output", .key = "out", .on_change = changes.on()})});
    b.gui.step();

    // Typing in the field stores and reports the whole path per edited frame.
    b.rest();
    const std::vector<ImRect> fields = filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_FrameBg));
    ASSERT_EQ(fields.size(), 1u);
    b.gui.click(fields[0].GetCenter());
    b.gui.type_text("/tmp/ü");
    EXPECT_EQ(b.state->get("out"), Value("/tmp/ü"));
    EXPECT_THAT(changes.seen, ElementsAre(Value("/tmp/ü")));

    FakeDialog dialog;
    dialog.answer("/srv/folder\n", 0);
    click_browse(b);
    EXPECT_EQ(b.state->get("out"), Value("/srv/folder"));
    EXPECT_EQ(changes.seen.back(), Value("/srv/folder"));
    EXPECT_THAT(dialog.args(), ElementsAre("--file-selection", "--directory", "--title=Select folder"));
}

TEST(FilePicker, TheFieldLeavesRoomForTheButton) {
    struct Row {
        float available;
        float field;
    };
    for (const Row& row : {Row{300.0f, 222.0f}, Row{150.0f, 80.0f}}) {
        SCOPED_TRACE(row.available);
        // The host window's content is the display less its padding on both sides.
        const float padding = 2.0f * ImGuiStyle().WindowPadding.x;
        Bench b({make_widget<FilePicker>({.label = "File", .key = "f"})},
                {.display_size = ImVec2(row.available + padding, 400.0f)});
        b.rest();
        const std::vector<ImRect> fields = filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_FrameBg));
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_FLOAT_EQ(fields[0].GetWidth(), row.field);
    }
}

TEST(FilePicker, FilterMaps) {
    using F = std::vector<std::pair<std::string, std::vector<std::string>>>;
    auto items = [](const FileFilters& f) {
        F out;
        for (const auto& [k, v] : f) out.emplace_back(k, v);
        return out;
    };
    EXPECT_EQ(items(_file_filters(std::nullopt)), (F{{"All files", {"*.*"}}}));
    EXPECT_EQ(items(_file_filters(FileTypes{})), F{});
    EXPECT_EQ(items(_file_filters(FileTypes{{"A", "a; b ;"}, {"B", " ; "}, {"C", " *.x "}, {"A", "*.z"}})),
              (F{{"A", {"*.z"}}, {"B", {" ; "}}, {"C", {" *.x "}}}));
    EXPECT_EQ(items(_file_filters(FileTypes{{"Images", " *.png ;*.jpg;; "}})), (F{{"Images", {"*.png", "*.jpg"}}}));
}

TEST(FileDialogs, AnswersOfTheProgram) {
    FakeDialog dialog;
    struct Row {
        std::string out;
        int status;
        std::optional<std::string> chosen;
    };
    const std::vector<Row> rows = {
        {"/a/b\n", 0, "/a/b"},            // one trailing newline removed
        {"/a/b\n\n", 0, "/a/b\n"},        // only one
        {"", 0, std::nullopt},            // nothing chosen
        {"/a/b\n", 1, std::nullopt},      // cancelled
        {"/a/b\n", 5, std::nullopt},      // any other failure to show a dialog
    };
    for (const Row& row : rows) {
        dialog.answer(row.out, row.status);
        EXPECT_EQ(choose_folder("T", std::nullopt), row.chosen) << row.out << " " << row.status;
    }
    // An empty start folder is left out.
    dialog.answer("", 1);
    choose_folder("T", std::string());
    EXPECT_THAT(dialog.args(), ElementsAre("--file-selection", "--directory", "--title=T"));
}
