// The previews in a headless Dear ImGui frame: inline previews in a tooltip,
// hover plots and hover text, the panel's plot, image and wrapped text, and
// malformed values drawn as messages, never thrown out of the frame.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "editor_fixture.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/imgui_ctx.hpp"

using namespace mosaro;
using editor_test::content_width;
using editor_test::draws_texture;
using editor_test::glyphs;
using editor_test::FlakyTextures;
using editor_test::Gui;
using editor_test::image;
namespace pc = mosaro::plot_canvas;

namespace {

class PreviewGuiTest : public ::testing::Test {
protected:
    std::shared_ptr<FlakyTextures> backend = std::make_shared<FlakyTextures>();
    PreviewTextureCache cache{backend};
    Gui gui;
    ImRect last_item;  // the last item of the last frame's ui

    // Runs ui once to lay it out, then hovers the centre of its last item.
    std::string hover_last_item(const std::function<void()>& ui) {
        const auto framed = [&] {
            ui();
            last_item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
        gui.frame(framed);
        return gui.hover(last_item.GetCenter(), framed);
    }
};

ImVec2 last_item_size() { return ImGui::GetItemRectSize(); }

}  // namespace

// Nothing inside a tooltip can be hovered: what a hover would show (the
// series' plot, an image error's message, the whole of a cut text) is drawn
// in the tooltip at once, wrapped to stay on the screen.
TEST_F(PreviewGuiTest, InsideATooltipWhatAHoverWouldShowIsDrawnAtOnce) {
    const ArrayPtr img = image(480, 640, 3);
    const std::string long_text(1000, 'x');
    const Value floats(make_array(std::vector<double>(12, 0.5), {2, 2, 3}));
    hover_last_item([&] {
        ImGui::Button("values");
        if (!ImGui::IsItemHovered()) return;
        ix::Tooltip tip;
        render_value_inline(Value(img), cache, "hover:image");
        render_value_inline(Value::list({2.0, 4.0, 3.0}), cache, "hover:series");
        render_value_inline(Value(long_text), cache, "hover:text");
        render_value_inline(floats, cache, "hover:floats");
    });

    const ImGuiWindow* tooltip = Gui::tooltip();
    ASSERT_NE(tooltip, nullptr);
    ASSERT_EQ(backend->fake.loads.size(), 1u);
    EXPECT_TRUE(draws_texture(tooltip->DrawList, backend->fake.loads[0]));
    const auto items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].count, 3);
    const std::string text = glyphs(tooltip->DrawList);
    EXPECT_TRUE(text.starts_with("640x480series[3]")) << text;
    EXPECT_NE(text.find("\"" + long_text + "\""), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("imagepreviewerror:TypeErrorimagedtypemustbeuint8forpreview(gotfloat64)")) << text;
    EXPECT_LE(tooltip->Size.x, ImGui::GetFontSize() * TOOLTIP_WRAP_EMS + 2.0f * ImGui::GetStyle().WindowPadding.x);
}

TEST_F(PreviewGuiTest, HoveringASeriesPlotsItInATooltip) {
    const Value series = Value::list({2.0, 4.0, 3.0, 1.0, 0.0});
    hover_last_item([&] { render_value_inline(series, cache, "k"); });
    EXPECT_EQ(glyphs(gui.h.host_draw_list()), "series[5]");
    ASSERT_NE(Gui::tooltip(), nullptr);
    const auto items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, pc::ItemKind_Line);
    EXPECT_STREQ(items[0].label_id, "##line");
    EXPECT_EQ(items[0].count, 5);
    EXPECT_FALSE(items[0].in_legend);

    // Not hovered: no tooltip and no plot.
    gui.h.move_mouse(ImVec2(900, 700));
    gui.frame([&] { render_value_inline(series, cache, "k"); });
    EXPECT_EQ(Gui::tooltip(), nullptr);
}

TEST_F(PreviewGuiTest, HoveringACutTextShowsTheWholeText) {
    std::string whole = "\"";
    for (int i = 0; i < 60; ++i) whole += "word" + std::to_string(i) + " ";
    whole += "\"";
    const Value value(whole.substr(1, whole.size() - 2));

    const std::string drawn = gui.frame([&] { render_value_inline(value, cache, "k"); });
    EXPECT_EQ(drawn, whole.substr(0, 240) + "...");
    hover_last_item([&] { render_value_inline(value, cache, "k"); });
    ASSERT_NE(Gui::tooltip(), nullptr);
    std::string no_blanks = whole;
    std::erase(no_blanks, ' ');
    EXPECT_EQ(glyphs(Gui::tooltip()->DrawList), no_blanks);
    EXPECT_LE(content_width(Gui::tooltip()), ImGui::GetFontSize() * TOOLTIP_WRAP_EMS);  // wrapped

    // A text within the limit has no tooltip.
    hover_last_item([&] { render_value_inline(Value("short"), cache, "k"); });
    EXPECT_EQ(Gui::tooltip(), nullptr);
}

TEST_F(PreviewGuiTest, MalformedValuesAreDrawnAsMessagesAndNothingLeavesTheFrame) {
    List almost_series;
    for (int i = 0; i < 16; ++i) almost_series.emplace_back(i);
    almost_series.emplace_back("abc");
    Value deep;
    for (int i = 0; i < 5000; ++i) {
        List outer;
        outer.push_back(std::move(deep));
        deep = Value(std::move(outer));
    }
    const std::vector<Value> values = {
        Value(almost_series),
        Value(make_array(std::vector<double>(12, 0.5), {2, 2, 3})),
        Value(std::string("bad \xff utf-8")),
        deep,
        Value::list({Value(image(1, 1, 1)), Value(std::make_shared<int>(3))}),
        Value::list({1.0, std::numeric_limits<double>::infinity()}),
    };
    gui.frame([] {});
    const auto before = mosaro::testing::stack_depths();
    std::string text;
    EXPECT_NO_THROW(text = gui.frame([&] {
        const auto inside = mosaro::testing::stack_depths();
        for (std::size_t i = 0; i < values.size(); ++i) {
            render_value_inline(values[i], cache, "v" + std::to_string(i));
            render_value_panel(values[i], cache, "p" + std::to_string(i));
            EXPECT_EQ(mosaro::testing::stack_depths(), inside) << i;
        }
        backend->fail_loads = true;
        render_value_inline(Value(image(2, 2, 3)), cache, "failing");
    }));
    EXPECT_EQ(mosaro::testing::stack_depths(), before);
    EXPECT_NE(text.find("[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \"abc\"]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("image preview error: TypeError"), std::string::npos);
    EXPECT_NE(text.find("image preview error: RuntimeError"), std::string::npos);
    EXPECT_NE(text.find("'bad \\xff utf-8'"), std::string::npos);
    EXPECT_NE(text.find("series contains non-finite values"), std::string::npos);
}

TEST_F(PreviewGuiTest, AnImageErrorShowsItsMessageWhileHovered) {
    const Value floats(make_array(std::vector<double>(12, 0.5), {2, 2, 3}));
    hover_last_item([&] { render_value_inline(floats, cache, "k"); });
    ASSERT_NE(Gui::tooltip(), nullptr);
    EXPECT_EQ(glyphs(Gui::tooltip()->DrawList), "imagedtypemustbeuint8forpreview(gotfloat64)");
    EXPECT_TRUE(backend->fake.loads.empty());
}

// The error line of a preview reads in every theme: it takes the theme's error colour.
TEST_F(PreviewGuiTest, AnErrorLineTakesTheThemesErrorColour) {
    const Value floats(make_array(std::vector<double>(12, 0.5), {2, 2, 3}));
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        gui.frame([&] {
            const auto applied = apply_imgui_theme(theme);
            render_value_inline(floats, cache, "k");
        });
        EXPECT_EQ(editor_test::glyphs_in(gui.h.host_draw_list(), to_imvec4(theme.error_fg)),
                  "imagepreviewerror:TypeError")
            << mosaro::to_string(theme.error_fg);
    }
}

TEST_F(PreviewGuiTest, TheInlineImageFitsItsBounds) {
    ImVec2 size;
    gui.frame([&] {
        render_value_inline(Value(image(480, 640, 3)), cache, "k");
        size = last_item_size();
    });
    EXPECT_FLOAT_EQ(size.x, 280.0f);
    EXPECT_FLOAT_EQ(size.y, 210.0f);

    // In a column 140 wide, the image takes the width left.
    gui.frame([&] {
        ix::Child column("##narrow", ImVec2(140.0f, 400.0f));
        render_value_inline(Value(image(480, 640, 3)), cache, "k");
        size = last_item_size();
    });
    EXPECT_FLOAT_EQ(size.x, 140.0f);
    EXPECT_FLOAT_EQ(size.y, 105.0f);
}

TEST_F(PreviewGuiTest, ThePanelPlotsSeriesDrawsImagesLargeAndWrapsText) {
    ImVec2 size;
    gui.frame([&] {
        render_value_panel(Value::list({1.0, 0.5, 0.0, 1.0}), cache, "k");
        size = last_item_size();
    });
    const auto items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].count, 4);  // a colour is plotted in the panel
    EXPECT_FLOAT_EQ(size.x, 820.0f);
    EXPECT_FLOAT_EQ(size.y, 520.0f);

    gui.frame([&] {
        render_value_panel(Value(image(480, 640, 3)), cache, "k");
        size = last_item_size();
    });
    EXPECT_NEAR(size.x, 693.33f, 0.01f);
    EXPECT_FLOAT_EQ(size.y, 520.0f);

    // Indented JSON, wrapped to the window: a long line takes several rows.
    const Value words = Value::dict({{"text", std::string(3000, 'w') + " " + std::string(500, 'v')}});
    gui.frame([&] {
        render_value_panel(words, cache, "k");
        size = last_item_size();
    });
    EXPECT_LE(size.x, 1280.0f);
    EXPECT_GT(size.y, 3 * ImGui::GetTextLineHeight());
    EXPECT_EQ(Gui::tooltip(), nullptr);
}

// Hovered, the panel's text cut at 4096 characters shows whole in a
// tooltip: one of several thousand characters is wrapped to the display's
// width, so that all of it is on the screen.
TEST_F(PreviewGuiTest, APanelTextCutAt4096CharactersShowsWholeInATooltipOnHover) {
    const Value big(std::string(4000, 'z'));
    const std::string drawn = gui.frame([&] { render_value_panel(big, cache, "k"); });
    EXPECT_EQ(drawn.find("z..."), std::string::npos);
    hover_last_item([&] { render_value_panel(big, cache, "k"); });
    EXPECT_EQ(Gui::tooltip(), nullptr);

    for (const std::size_t n : {std::size_t{4100}, std::size_t{8000}}) {
        SCOPED_TRACE(n);
        const Value bigger(std::string(n, 'z'));
        gui.frame([&] { render_value_panel(bigger, cache, "k"); });
        EXPECT_EQ(glyphs(gui.h.host_draw_list()), "\"" + std::string(4095, 'z') + "...");
        hover_last_item([&] { render_value_panel(bigger, cache, "k"); });
        const ImGuiWindow* tip = Gui::tooltip();
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(glyphs(tip->DrawList), "\"" + std::string(n, 'z') + "\"");
        EXPECT_GE(tip->Pos.y, 0.0f);
        EXPECT_LE(tip->Pos.y + tip->Size.y, ImGui::GetIO().DisplaySize.y);
        EXPECT_LE(tip->Pos.x + tip->Size.x, ImGui::GetIO().DisplaySize.x);
    }
}

// However long a value's text is, a tooltip takes the first 65536
// characters of it, wrapped to the display's width, and shows of them what
// the display holds, with a mark under it of how much of the text follows.
TEST_F(PreviewGuiTest, ATooltipTakesTheFirst64KiCharactersOfAnyText) {
    const Value huge(std::string(10'000'000, 'y'));
    hover_last_item([&] { render_value_inline(huge, cache, "k"); });
    const ImGuiWindow* tip = Gui::tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(TOOLTIP_MAX_CHARS, 65536u);
    const std::string cut = "\"" + std::string(TOOLTIP_MAX_CHARS - 1, 'y') + "...";
    const float wrap = _tooltip_wrap_width(cut);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(wrap, 1280.0f - 2.0f * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x));
    // As wide as the display holds, and no taller.
    EXPECT_LE(content_width(tip), wrap);
    EXPECT_GT(content_width(tip), wrap - ImGui::GetFontSize());
    const std::string text = glyphs(tip->DrawList);
    EXPECT_TRUE(text.starts_with("\"yyyy"));
    const std::size_t mark = text.rfind("...");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(text.substr(mark), editor_test::size_mark(10'000'002 - mark)) << "the whole text less what is shown";
    EXPECT_GE(tip->Pos.y, 0.0f);
    EXPECT_LE(tip->Pos.y + tip->Size.y, ImGui::GetIO().DisplaySize.y);
    EXPECT_GE(tip->Pos.x, 0.0f);
    EXPECT_LE(tip->Pos.x + tip->Size.x, ImGui::GetIO().DisplaySize.x);
}

// A tooltip says how much of a value's text follows what it shows: the
// characters of a short rest, the size of a long one, of whatever value:
// a text, a list (its JSON text), and a list whose JSON text fails only
// past what a tooltip takes (shown in its general text form throughout).
// With an owner that keeps the value, the size is measured once; a value
// of another owner at the same place is measured anew.
TEST_F(PreviewGuiTest, ATooltipSaysHowMuchOfAValuesTextFollows) {
    List words(30'000, Value("a word of some length"));
    List ending_in_an_array(100'000, Value("w"));
    ending_in_an_array.emplace_back(make_array(std::vector<double>(3, 0.5)));
    struct Case {
        std::string name;
        Value value;
        std::string text;  // the whole text the tooltip shows of it
    };
    const std::vector<Case> cases = {
        {"64 KiB", Value(std::string(65536, 'x')), "\"" + std::string(65536, 'x') + "\""},
        {"a list of 30,000 words", Value(words), dumps_json(Value(words), {.indent = std::nullopt, .sort_keys = false, .spaced = true})},
        {"a list ending in an array", Value(ending_in_an_array), repr(Value(ending_in_an_array))},
    };
    for (const Case& c : cases) {
        for (const bool owned : {false, true}) {
            SCOPED_TRACE(c.name + (owned ? ", owned" : ""));
            const auto owner = owned ? std::make_shared<const Value>(c.value) : nullptr;
            const Value& value = owned ? *owner : c.value;
            for (int frame = 0; frame < 2; ++frame)
                hover_last_item([&] { render_value_inline(value, cache, "k", {.owner = owner}); });
            const ImGuiWindow* tip = Gui::tooltip();
            ASSERT_NE(tip, nullptr);
            const std::string drawn = glyphs(tip->DrawList);
            const std::size_t mark = drawn.rfind("...");
            ASSERT_NE(mark, std::string::npos);
            // What is shown: the text's start, its blanks left out.
            std::string start = c.text;
            std::erase(start, ' ');
            EXPECT_EQ(drawn.substr(0, mark), start.substr(0, mark));
            // The blanks shown count too: the text up to where it is cut.
            std::size_t shown = 0;
            for (std::size_t glyph = 0; glyph < mark; ++shown)
                if (c.text[shown] != ' ') ++glyph;
            const std::size_t rest = c.text.size() - shown;
            EXPECT_EQ(drawn.substr(mark),
                      rest <= 65536 ? editor_test::count_mark(rest) : editor_test::size_mark(rest));
        }
    }
    // One place, two owners: what is measured is the value the owner keeps.
    for (const std::size_t size : {std::size_t{4'000'000}, std::size_t{2'000'000}}) {
        const auto owner = std::make_shared<const int>(0);
        static Value place;
        place = Value(std::string(size, 'z'));
        for (int frame = 0; frame < 2; ++frame)
            hover_last_item([&] { render_value_inline(place, cache, "k", {.owner = owner}); });
        const std::string drawn = glyphs(Gui::tooltip()->DrawList);
        const std::size_t mark = drawn.rfind("...");
        EXPECT_EQ(drawn.substr(mark), editor_test::size_mark(size + 2 - mark)) << size;
    }
}

// A long text goes into a tooltip as items of whole lines, laid out as one
// wrapped text would be: every glyph on the screen in the same place, line
// ends, empty lines and blanks at a wrap included, and the cursor below it
// where it would be.
TEST_F(PreviewGuiTest, ALongTextInBlocksIsLaidOutAsOneWrappedText) {
    std::string body;
    for (int i = 0; body.size() < 3 * WRAPPED_BLOCK_BYTES; ++i) {
        body += std::string(static_cast<std::size_t>(i % 7), ' ') + "line " + std::to_string(i) + "\n";
        if (i % 5 == 0) body += "\n";
        if (i % 9 == 0) body += std::string(300, 'w') + "  " + std::string(60, 'v') + " " + std::string(40, 'u') + "\n";
    }
    const float wrap_w = 600.0f;
    std::string text;
    struct Drawn {
        std::vector<std::tuple<std::string, float, float>> glyphs;
        float below = 0.0f;
    };
    const auto draw = [&](bool blocks) {
        Drawn d;
        gui.frame([&] {
            const float top = ImGui::GetCursorPosY();
            if (blocks) {
                _draw_wrapped_in_blocks(text, wrap_w);
            } else {
                const ix::TextWrapPos wrap(ImGui::GetCursorPosX() + wrap_w);
                ImGui::TextUnformatted(text.data(), text.data() + text.size());
            }
            d.below = ImGui::GetCursorPosY() - top;
        });
        editor_test::for_each_glyph(gui.h.host_draw_list(), [&](const char* c, ImVec2 at) {
            if (at.y < ImGui::GetIO().DisplaySize.y) d.glyphs.emplace_back(c, at.x, at.y);
        });
        return d;
    };
    // Lines of several lengths before it move the blocks' ends over every
    // kind of line.
    for (std::size_t lead = 0; lead < 24; ++lead) {
        SCOPED_TRACE(lead);
        text = std::string(lead, 'x') + "\n" + std::string(lead * 7, 'y') + "\n" + body;
        const Drawn whole = draw(false);
        const Drawn blocks = draw(true);
        ASSERT_GT(whole.glyphs.size(), 1000u);
        EXPECT_TRUE(whole.glyphs == blocks.glyphs);
        EXPECT_EQ(whole.below, blocks.below);
    }
}

// The previews keep their texts and series from one call to the next: each
// value still draws its own text and plot, whatever was drawn before it.
TEST_F(PreviewGuiTest, EachPreviewDrawsItsOwnValueWhateverWasDrawnBefore) {
    List long_series;
    for (int i = 0; i < 5000; ++i) long_series.emplace_back(i);
    List almost_series(long_series.begin(), long_series.begin() + 16);
    almost_series.emplace_back("abc");
    const Value dict = Value::dict({{"name", "sensor 7"}, {"window", Value::list({0, 1, 2})}});
    const std::string text = gui.frame([&] {
        render_value_inline(Value(long_series), cache, "k");
        render_value_inline(Value(almost_series), cache, "k");
        render_value_inline(Value::list({0.25, 0.5, 0.75, 1.0}), cache, "k");
        render_value_inline(Value::list({1, 2}), cache, "k");
        render_value_inline(-7, cache, "k");
        render_value_inline(Value(std::string(300, 'x')), cache, "k");
        render_value_inline(dict, cache, "k");
        render_value_panel(Value(std::string(5000, 'y')), cache, "k");
        render_value_panel(dict, cache, "k");
        render_value_panel(Value::list({3.0, 1.0, 2.0}), cache, "k");
    });
    EXPECT_EQ(text, "series[2048]\n"
                    "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \"abc\"]\n"
                    "(0.250, 0.500, 0.750, 1.000)\n"
                    "(1.000, 2.000)\n"
                    "-7\n\"" +
                        std::string(239, 'x') + "...\n" + "{\"name\": \"sensor 7\", \"window\": [0, 1, 2]}\n\"" +
                        std::string(4095, 'y') + "...\n" +
                        "{\n  \"name\": \"sensor 7\",\n  \"window\": [\n    0,\n    1,\n    2\n  ]\n}");
    const auto items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].count, 3);
}
