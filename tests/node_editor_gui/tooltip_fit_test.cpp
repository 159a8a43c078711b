// Tooltips on a display: whatever they hold, they stay within it, and one
// that cannot show all it holds ends, on the screen, with a mark saying that
// more follows (and how much, for a text).

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editor_fixture.hpp"
#include "mosaro/imgui_ctx.hpp"

using namespace mosaro;
using editor_test::glyphs;
using editor_test::grouped;
using editor_test::Gui;

namespace {

// The displays a tooltip is tried on: two of a desktop's (the smaller one's
// text lines fill its width to the last bit), and one smaller than the
// column a tooltip wraps text at.
const ImVec2 DISPLAYS[] = {{1600.0f, 1000.0f}, {960.0f, 600.0f}, {200.0f, 120.0f}};

// Where the pointer rests: near the top left corner, near the bottom right.
enum class Corner { TopLeft, BottomRight };

// Frames with the pointer on a small button near `corner` of a display of
// `display`, the button's tooltip drawn by body; the tooltip as the last
// frame left it (null when none).
const ImGuiWindow* hover_tooltip(Gui& gui, ImVec2 display, Corner corner, const std::function<void()>& body) {
    gui.h.set_display_size(display);
    const ImVec2 at = corner == Corner::TopLeft ? ImVec2(10.0f, 10.0f) : ImVec2(display.x - 40.0f, display.y - 30.0f);
    const auto ui = [&] {
        ImGui::SetCursorScreenPos(at);
        ImGui::Button("?", ImVec2(20.0f, 20.0f));
        if (!ImGui::IsItemHovered()) return;
        const ix::Tooltip tip;
        body();
    };
    gui.h.move_mouse(ImVec2(at.x + 10.0f, at.y + 10.0f));
    // The first frame lays out the button, the second opens the tooltip
    // unseen (Dear ImGui measures it first), the next ones show it.
    for (int i = 0; i < 4; ++i) gui.frame(ui);
    return Gui::tooltip();
}

// Checks that the tooltip, and the rectangle it clips what it draws to, lie
// within the display and returns the glyphs seen in it (those that reach
// into that rectangle, blanks left out), checking that the last one is seen
// whole: a mark that more follows is not itself cut.
std::string on_display(const ImGuiWindow* tip, ImVec2 display) {
    EXPECT_GE(tip->Pos.x, 0.0f);
    EXPECT_GE(tip->Pos.y, 0.0f);
    EXPECT_LE(tip->Pos.x + tip->Size.x, display.x);
    EXPECT_LE(tip->Pos.y + tip->Size.y, display.y);
    const ImRect seen = tip->InnerClipRect;
    const ImRect box(tip->Pos, ImVec2(tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y));
    EXPECT_TRUE(box.Contains(seen));
    EXPECT_FALSE(tip->ScrollbarX || tip->ScrollbarY) << "a scroll bar narrows what the content was fitted to";
    std::string out;
    ImRect last;
    const auto& v = tip->DrawList->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const ImFontGlyph* glyph = editor_test::glyph_quad(v, i);
        if (!glyph) continue;
        const ImRect quad(v[i].pos, v[i + 2].pos);
        i += 3;
        if (!quad.Overlaps(seen)) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, static_cast<unsigned>(glyph->Codepoint));
        out += utf8;
        last = quad;
    }
    if (!out.empty()) {
        EXPECT_TRUE(seen.Contains(last)) << "the last glyph is cut off";
    }
    return out;
}

// The room a tooltip holding only text has for it on the display.
float text_room(ImVec2 display) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return display.y - 2.0f * (style.DisplaySafeAreaPadding.y + style.WindowPadding.y);
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

std::string without_blanks(std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return s;
}

// How the mark reads (blanks left out) after a text of which `drawn`
// glyphs were shown: the count of what follows, or its size.
using MarkOf = std::function<std::string(std::size_t drawn)>;

}  // namespace

// A text of each kind, in a tooltip on a large and a small display with the
// pointer in either corner: the tooltip and every glyph lie on the display;
// a text that fits is drawn whole and unmarked; one that does not is drawn
// from its start as far as fits, then the mark, which says how much follows.
TEST(TooltipFit, ATextShowsWholeOrAsFarAsTheDisplayHoldsThenAMarkOfTheRest) {
    Gui gui;
    gui.frame([] {});  // the font's size is known from the first frame on
    const std::string any_count = "count";  // the mark counts, whatever the count is
    const std::string any_size = "size";    // the mark gives a size, whatever it is
    for (const ImVec2 display : DISPLAYS) {
        const float font = ImGui::GetFontSize();
        const auto lines_fitting = static_cast<std::size_t>(text_room(display) / font);
        struct Case {
            std::string name;
            std::string text;
            bool fits;
            MarkOf mark;  // for a text that does not fit
        };
        // The "ab" lines fit exactly; one more does not, and the mark counts
        // the lines' characters and line ends that follow what is drawn.
        const std::string exact = repeat("ab\n", lines_fitting - 1) + "ab";
        const std::size_t x64k = 65536;
        const std::vector<Case> cases = {
            {"short", "Grid: show/hide background grid lines.", true, {}},
            {"exactly fitting", exact, true, {}},
            {"a line more", exact + "\nab", false,
             [&](std::size_t drawn) {
                 const std::size_t rest_lines = lines_fitting + 1 - drawn / 2;
                 return "..." + grouped(3 * rest_lines - 1) + "morecharacters";
             }},
            {"64 KiB", std::string(x64k, 'x'), false,
             [&](std::size_t drawn) { return "..." + grouped(x64k - drawn) + "morecharacters"; }},
            {"10 MB", std::string(10'000'000, 'x'), false,
             [&](std::size_t drawn) {
                 return fmt::format("...{:.1f}MBmore", static_cast<double>(10'000'000 - drawn) / 1048576.0);
             }},
            {"many short lines", repeat("ab\n", 1'000'000), false, [&](std::size_t) { return any_size; }},
            {"long unbroken words", repeat(std::string(3000, 'w') + " ", 100), false,
             [&](std::size_t) { return any_size; }},
            // Each drawn with the font's fallback glyph; one character each.
            {"beyond U+FFFF", repeat("x\xF0\x9F\x98\x80", 13'000), false,
             [&](std::size_t drawn) { return "..." + grouped(26'000 - drawn) + "morecharacters"; }},
            {"words", repeat("word ", 6000), false, [&](std::size_t) { return any_count; }},
        };
        for (const Case& c : cases) {
            for (const Corner corner : {Corner::TopLeft, Corner::BottomRight}) {
                SCOPED_TRACE(c.name + " on " + std::to_string(static_cast<int>(display.x)) + "x" +
                             std::to_string(static_cast<int>(display.y)) +
                             (corner == Corner::TopLeft ? ", top left" : ", bottom right"));
                const ImGuiWindow* tip = hover_tooltip(gui, display, corner, [&] { draw_tooltip_text(c.text); });
                ASSERT_NE(tip, nullptr);
                const std::string drawn = on_display(tip, display);
                const std::string text = without_blanks(c.text);
                if (c.fits) {
                    EXPECT_EQ(drawn, text);
                    continue;
                }
                const std::size_t mark_at = drawn.rfind("...");
                ASSERT_NE(mark_at, std::string::npos) << drawn.substr(0, 200);
                const std::string mark = drawn.substr(mark_at);
                const std::string shown = drawn.substr(0, mark_at);
                const std::size_t shown_chars = utf8_length(shown);
                // What is drawn is the text's start ('?' for a character the font lacks).
                if (c.name == "beyond U+FFFF") EXPECT_EQ(shown, repeat("x?", shown_chars / 2) + (shown_chars % 2 ? "x" : ""));
                else EXPECT_TRUE(text.starts_with(shown)) << shown.substr(0, 200);
                EXPECT_GT(shown_chars, 0u);
                const std::string want = c.mark(shown_chars);
                if (want == any_count) EXPECT_TRUE(std::regex_match(mark, std::regex(R"(\.\.\.[0-9,]+morecharacters?)"))) << mark;
                else if (want == any_size) EXPECT_TRUE(std::regex_match(mark, std::regex(R"(\.\.\.[0-9.]+[KMG]Bmore)"))) << mark;
                else EXPECT_EQ(mark, want);
                EXPECT_EQ(drawn.find("morefollows"), std::string::npos) << "the text ran past what the tooltip holds";
            }
        }
    }
}

// Content that fits itself to nothing (rows, a long text item, something
// wider than the display, plots) in a tooltip on a large and a small
// display: the tooltip and its glyphs stay on the display; a text item wraps
// at its width; what the display cannot hold is cut off, and the last line
// on the screen then says that more follows.
TEST(TooltipFit, ContentTooLargeForTheDisplayIsCutThereUnderAMark) {
    Gui gui;
    gui.frame([] {});
    const std::string long_item(5000, 'u');
    const std::vector<double> wave = {0.0, 1.0, 0.5, 2.0, -1.0, 0.25};
    struct Case {
        std::string name;
        std::function<void()> body;
        bool fits_large;  // on a desktop's display
        bool fits_small;  // on the small one
    };
    const std::vector<Case> cases = {
        {"a short text", [] { ImGui::TextUnformatted("About x"); }, true, true},
        {"200 rows",
         [] {
             for (int i = 0; i < 200; ++i) ImGui::Text("row %d", i);
         },
         false, false},
        {"a long text item", [&] { ImGui::TextUnformatted(long_item.data(), long_item.data() + long_item.size()); },
         true, false},
        {"wider than the display", [] { ImGui::Dummy(ImVec2(5000.0f, 20.0f)); }, false, false},
        {"eight series plots",
         [&] {
             ImGui::TextDisabled("Last input");
             ImGui::Separator();
             for (int i = 0; i < 8; ++i) {
                 ImGui::Text("[%d]", i);
                 ImGui::SameLine();
                 _render_series_tooltip(wave, 280.0, 120.0);
             }
         },
         false, false},
    };
    for (const ImVec2 display : DISPLAYS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " on " + std::to_string(static_cast<int>(display.x)) + "x" +
                         std::to_string(static_cast<int>(display.y)));
            const ImGuiWindow* tip = hover_tooltip(gui, display, Corner::BottomRight, c.body);
            ASSERT_NE(tip, nullptr);
            const std::string drawn = on_display(tip, display);
            const bool fits = display.x > 500.0f ? c.fits_large : c.fits_small;
            EXPECT_EQ(drawn.ends_with("...morefollows"), !fits) << drawn.substr(drawn.size() - std::min<std::size_t>(drawn.size(), 40));
            if (c.name == "a long text item" && fits) {
                EXPECT_EQ(drawn, long_item);
            }
        }
    }
}
