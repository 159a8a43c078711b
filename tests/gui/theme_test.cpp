// Theme presets, merging of override maps, and the theme pushed onto Dear
// ImGui's style.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/node_canvas_theme.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/theme.hpp"
#include "support/gui_harness.hpp"

namespace {

using namespace mosaro;
using mosaro::testing::GuiHarness;
using mosaro::testing::stack_depths;
using mosaro::testing::StackDepths;

// Every token of a record, by dotted path, as a list of doubles.
void collect(const auto& record, const std::string& prefix, std::vector<std::pair<std::string, std::vector<double>>>& out,
             const std::function<bool(const std::string&, std::size_t)>& want) {
    // Walks the record's fields depth first and picks a branch by static type, so the output
    // follows declaration order. A leaf is offered to `want` with its component count: 1 for a
    // real, 2 for a pair, 4 for a colour. The count is what lets a caller tell the kinds apart.
    // Fields of a base theme yield paths such as "rounding", while those of a group yield
    // "tab.height".
    record.for_each_field([&](std::string_view name, const auto& v) {
        using T = std::decay_t<decltype(v)>;
        const std::string path = prefix + std::string(name);
        if constexpr (std::is_same_v<T, double>) {
            if (want(path, 1)) out.push_back({path, {v}});
        } else if constexpr (std::is_same_v<T, Pair>) {
            if (want(path, 2)) out.push_back({path, {v.x, v.y}});
        } else if constexpr (std::is_same_v<T, RGBA>) {
            if (want(path, 4)) out.push_back({path, {v.r, v.g, v.b, v.a}});
        } else {
            // A field that is not a double, Pair or RGBA is taken for a group and entered with its
            // name and a dot as the new prefix. A new leaf type therefore needs its own branch
            // above, or it must offer for_each_field to compile here.
            collect(v, path + ".", out, want);
        }
    });
}

using Tokens = std::vector<std::pair<std::string, std::vector<double>>>;

Tokens sizes_of(const Theme& t) {  // every real and pair token
    Tokens out;
    // Colours are the tokens reported with four components, so refusing 4 leaves the reals and the
    // pairs.
    collect(t, "", out, [](const std::string&, std::size_t n) { return n != 4; });
    return out;
}

Tokens colours_of(const Theme& t) {
    Tokens out;
    collect(t, "", out, [](const std::string&, std::size_t n) { return n == 4; });
    return out;
}

ThemePtr ptr(Theme t) {
    // Each call makes a fresh object, so two results with equal themes are still different
    // pointers. The identity checks of the merge tests depend on that.
    return std::make_shared<const Theme>(std::move(t));
}

Value rgba(double r, double g, double b, double a) {
    return Value::list({r, g, b, a});
}

TEST(Theme, PresetsCompareByValue) {
    // The dark preset is the default-constructed record. Other tests lean on this when they use a
    // plain `Theme` as the dark one.
    EXPECT_EQ(theme_dark(), Theme{});
    EXPECT_EQ(theme_light(), theme_light());
    EXPECT_EQ(theme_debug(), theme_debug());
    EXPECT_NE(theme_dark(), theme_light());
    EXPECT_NE(theme_dark(), theme_debug());
    EXPECT_NE(theme_light(), theme_debug());

    // Designated initialisers leave the unnamed members at their defaults, so this theme differs
    // from dark in the accent alone and the inequality below can come from nowhere else.
    Theme only_accent{.accent = {1, 0, 0, 1}};
    EXPECT_EQ(only_accent.tab, TabTheme{});
    EXPECT_NE(only_accent, theme_dark());

    Theme thicker;
    thicker.tab.underline_thickness = 2.5;
    EXPECT_NE(thicker, theme_dark());  // equality reaches into the groups
}

TEST(Theme, LightKeepsEverySizeOfDarkButTheUnderline) {
    const Tokens dark = sizes_of(theme_dark());
    const Tokens light = sizes_of(theme_light());
    // Must be an ASSERT: the loop indexes both lists with one counter and would read past the end
    // of a shorter one. Pairing by position is sound because both lists come from the same walk
    // over the same type.
    ASSERT_EQ(dark.size(), light.size());
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < dark.size(); ++i)
        if (dark[i] != light[i]) differing.push_back(dark[i].first);
    // Comparing the whole list of paths checks two things at once: the underline does differ, and
    // no other size does. On failure the offending paths are printed.
    EXPECT_EQ(differing, std::vector<std::string>{"tab.underline_thickness"});
    EXPECT_EQ(theme_light().tab.underline_thickness, 2.0);
}

TEST(Theme, OnlySplitterHighlightsAreTranslucent) {
    for (const Theme& t : {theme_dark(), theme_light(), theme_debug()}) {
        for (const auto& [path, c] : colours_of(t)) {
            // The comparison of two booleans works in both directions. The two splitter highlights
            // must have an alpha below 1, and a colour at any other path must not.
            const bool translucent = path == "splitter.hover_color" || path == "splitter.active_color";
            EXPECT_EQ(c[3] < 1.0, translucent) << path;
        }
    }
}

TEST(Theme, DebugKeepsTheDefaultsItDoesNotName) {
    // Fields the debug preset leaves alone are compared with a default record rather than with
    // literals, so changing a default does not break this test. Rounding and splitter thickness
    // are pinned to numbers instead.
    const Theme d = theme_debug();
    const Theme dark;
    EXPECT_EQ(d.framepadding, dark.framepadding);
    EXPECT_EQ(d.windowpadding, dark.windowpadding);
    EXPECT_EQ(d.itemspacing, dark.itemspacing);
    // Compares the group as a whole, so a token added to it is covered here without a new line,
    // provided the group's equality includes it.
    EXPECT_EQ(d.widget, dark.widget);
    EXPECT_EQ(d.status.height, dark.status.height);
    EXPECT_EQ(d.status.padding, dark.status.padding);
    EXPECT_EQ(d.tab.rounding, dark.tab.rounding);
    EXPECT_EQ(d.tab.height, dark.tab.height);
    EXPECT_EQ(d.tab.title_framepadding, dark.tab.title_framepadding);
    EXPECT_EQ(d.rounding, 0.0);
    EXPECT_EQ(d.splitter.thickness, 10.0);
}

TEST(ThemeColour, ContrastAndBlendingAsAReaderSeesThem) {
    const RGBA black{0, 0, 0, 1};
    const RGBA white{1, 1, 1, 1};
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance. White on black gives
    // 1.05 / 0.05 = 21, the largest value, and a colour against itself gives 1. The order of the
    // arguments does not matter.
    EXPECT_DOUBLE_EQ(contrast_ratio(black, white), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(theme_light().fg, theme_light().fg), 1.0);
    // The channels are linearised before they are weighted: ((0.5 + 0.055) / 1.055) ^ 2.4 is about
    // 0.2140, well below the 0.5 that a plain average would give.
    EXPECT_NEAR(relative_luminance({0.5, 0.5, 0.5, 1}), 0.2140, 1e-4);
    // Red 2 is cut to 1 and contributes its full weight of 0.2126. Green -1 is cut to 0 and adds
    // nothing.
    EXPECT_DOUBLE_EQ(relative_luminance({2, -1, 0, 0}), 0.2126);  // channels clamped, alpha ignored

    // A quarter of red over black gives 0.25 * 1 + 0.75 * 0 = 0.25, and the result is opaque.
    // These inputs are exact in binary, so plain equality can be used.
    EXPECT_EQ(blend_over({1, 0, 0, 0.25}, black), (RGBA{0.25, 0, 0, 1}));
    EXPECT_EQ(blend_over({1, 0, 0, 1}, white), (RGBA{1, 0, 0, 1}));
    EXPECT_EQ(blend_over({1, 0, 0, 0}, white), white);
}

TEST(ThemeMerge, NoOverrideHandsBackTheBaseItself) {
    const ThemePtr base = ptr(theme_light());
    // Both sides are shared pointers, so this compares addresses: with nothing to override, the
    // same object comes back, not an equal copy.
    EXPECT_EQ(merge_theme(base, Value()), base);
    EXPECT_EQ(merge_theme(base, Value(Dict{})), base);
    // A null base is accepted as long as there is nothing to merge. With a real override it is a
    // TypeError, as the end of BadOverridesFailWithTheirPath shows.
    EXPECT_EQ(merge_theme(nullptr, Value()), nullptr);
}

TEST(ThemeMerge, OverridesChangeOnlyTheTokensTheyName) {
    struct Case {
        const char* name;
        Value overrides;
        std::function<void(Theme&)> expected_change;  // applied to a copy of the base
    };
    // The members not named here take TabTheme's defaults. When this record replaces light's tab
    // group, the underline thickness drops from light's 2.0 back to the default, which shows that
    // a whole record replaces the group instead of being merged into it.
    const TabTheme whole_tab{.content_bg = {0, 0, 1, 1}, .height = 40.0};
    // Each case states its effect twice: once as an override and once as a direct edit of a Theme.
    // Integers such as 30 or 5 are expected to arrive as doubles, and a list may mix both, as in
    // {4, 2.5}.
    const std::vector<Case> cases = {
        {"accent", Value::dict({{"accent", rgba(1, 0, 0, 1)}}), [](Theme& t) { t.accent = {1, 0, 0, 1}; }},
        {"empty group", Value::dict({{"tab", Value(Dict{})}}), [](Theme&) {}},
        {"nested token", Value::dict({{"splitter", Value::dict({{"hover_color", rgba(0, 1, 0, 0.5)}})}}),
         [](Theme& t) { t.splitter.hover_color = {0, 1, 0, 0.5}; }},
        {"tokens at two levels",
         Value::dict({{"accent", rgba(0, 0, 0, 1)},
                      {"tab", Value::dict({{"content_bg", rgba(1, 1, 1, 1)}, {"height", 30}})},
                      {"framepadding", Value::list({4, 2.5})}}),
         [](Theme& t) {
             t.accent = {0, 0, 0, 1};
             t.tab.content_bg = {1, 1, 1, 1};
             t.tab.height = 30.0;
             t.framepadding = {4.0, 2.5};
         }},
        {"whole group record", Value::dict({{"tab", Value(std::make_shared<TabTheme>(whole_tab))}}),
         [whole_tab](Theme& t) { t.tab = whole_tab; }},
        {"integer rounding", Value::dict({{"rounding", 5}}), [](Theme& t) { t.rounding = 5.0; }},
    };
    // Dark equals a default record, so a merge that started from defaults instead of the base
    // would still pass on it. Starting from light as well exposes that.
    for (const Theme& start : {theme_dark(), theme_light()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ThemePtr base = ptr(start);
            const ThemePtr merged = merge_theme(base, c.overrides);
            // The expected theme is built from a copy of the start without going through
            // merge_theme, so equality also proves that tokens the override does not name kept
            // their values.
            Theme expected = start;
            c.expected_change(expected);
            EXPECT_EQ(*merged, expected);
            EXPECT_EQ(*base, start);  // the base is never changed
        }
    }
}

TEST(ThemeMerge, BadOverridesFailWithTheirPath) {
    struct Case {
        const char* name;
        Value overrides;
        const char* kind;
        const char* message;
    };
    // The cases also fix which error wins when there are several. Unknown keys of one level are
    // reported together, sorted, before any group is entered, so "zzz" beats "tab.q". Groups are
    // then visited in declaration order: tab is reported before splitter although splitter is
    // written first here and also sorts first.
    const std::vector<Case> cases = {
        {"case matters", Value::dict({{"Accent", rgba(1, 0, 0, 1)}}), "KeyError",
         "Unknown theme keys at theme: ['Accent']"},
        {"sorted nested keys", Value::dict({{"tab", Value::dict({{"colour", 1}, {"bgx", 2}})}}), "KeyError",
         "Unknown theme keys at theme.tab: ['bgx', 'colour']"},
        {"top level before nested", Value::dict({{"tab", Value::dict({{"q", 1}})}, {"zzz", 1}}), "KeyError",
         "Unknown theme keys at theme: ['zzz']"},
        {"first group in declaration order",
         Value::dict({{"splitter", Value::dict({{"r", 1}})}, {"tab", Value::dict({{"q", 1}})}}), "KeyError",
         "Unknown theme keys at theme.tab: ['q']"},
        {"group token at the top", Value::dict({{"hover_color", rgba(0, 0, 0, 1)}}), "KeyError",
         "Unknown theme keys at theme: ['hover_color']"},
        {"one-word name in a group", Value::dict({{"widget", Value::dict({{"itemspacing", Value::list({1, 1})}})}}),
         "KeyError", "Unknown theme keys at theme.widget: ['itemspacing']"},
        {"text for a size", Value::dict({{"rounding", "3"}}), "ValueError",
         "Invalid theme value at theme.rounding: expected a number, got str"},
        {"bool for a size", Value::dict({{"tab", Value::dict({{"height", true}})}}), "ValueError",
         "Invalid theme value at theme.tab.height: expected a number, got bool"},
        {"three numbers for a colour", Value::dict({{"accent", Value::list({1, 0, 0})}}), "ValueError",
         "Invalid theme value at theme.accent: expected a colour (a list of four numbers), got a list of 3 items"},
        {"text inside a pair", Value::dict({{"widget", Value::dict({{"padding", Value::list({1, "2"})}})}}),
         "ValueError",
         "Invalid theme value at theme.widget.padding: expected a pair (a list of two numbers), got a list of 2 items"},
        {"number for a group", Value::dict({{"status", 5}}), "ValueError",
         "Invalid theme value at theme.status: expected a dict of tokens or a StatusTheme, got int"},
        {"wrong record for a group", Value::dict({{"status", Value(std::make_shared<TabTheme>())}}), "ValueError",
         "Invalid theme value at theme.status: expected a dict of tokens or a StatusTheme, got mosaro::TabTheme"},
        {"map for a colour", Value::dict({{"bg", Value::dict({{"r", 1}})}}), "ValueError",
         "Invalid theme value at theme.bg: expected a colour (a list of four numbers), got dict"},
        {"not a map", Value::list({1, 2}), "TypeError", "a theme override must be a dict, not list"},
    };
    const ThemePtr base = ptr(theme_dark());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped on purpose, since the call must throw. ADD_FAILURE below is
            // non-fatal, so the remaining cases still run if this one does not.
            merge_theme(base, c.overrides);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The handler catches the common base class, so one table can hold several error
            // types. kind() is what tells a KeyError from a ValueError or a TypeError.
            EXPECT_STREQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(*base, theme_dark());
    }
    try {
        // The override is not empty, so the null base cannot simply be handed back as it is in
        // NoOverrideHandsBackTheBaseItself.
        merge_theme(nullptr, Value::dict({{"accent", rgba(0, 0, 0, 1)}}));
        ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "theme is not a dataclass");
    }
}

// Values Dear ImGui cannot draw with (NaN, infinite or huge roundings and
// paddings crash it; negative paddings trip its assertions) are refused at
// merge, by dotted path, whether given token by token or in a whole group.
TEST(ThemeMerge, OutOfRangeValuesFailWithTheirPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases put together the dotted path, one of these three texts and the rejected value. The
    // limit of 10000 is spelled out here, so a change to it must be made in these strings too.
    const std::string size = "expected a size from 0 to 10000 pixels, got ";
    const std::string pair = "expected a pair of sizes from 0 to 10000 pixels, got ";
    const std::string colour = "expected a colour of four finite numbers, got ";
    // One bad half inside an otherwise default record. A group passed whole has no single tokens
    // to parse, yet its members must be checked, and the error must still name the token and not
    // just the group.
    TabTheme nan_tab;
    nan_tab.title_framepadding = {5.0, nan};
    struct Case {
        Value overrides;
        std::string message;
    };
    // Rejected values are printed as doubles, so the integers 10001 and -1 show up as "10001.0"
    // and "-1.0". 10001 lies just past the upper bound. A pair or colour with one bad component is
    // printed in full, as in "[4.0, inf]".
    const std::vector<Case> cases = {
        {Value::dict({{"rounding", nan}}), "theme.rounding: " + size + "nan"},
        {Value::dict({{"rounding", inf}}), "theme.rounding: " + size + "inf"},
        {Value::dict({{"rounding", 1e38}}), "theme.rounding: " + size + "1e+38"},
        {Value::dict({{"rounding", 1e300}}), "theme.rounding: " + size + "1e+300"},
        {Value::dict({{"rounding", 10001}}), "theme.rounding: " + size + "10001.0"},
        {Value::dict({{"tab", Value::dict({{"height", -1}})}}), "theme.tab.height: " + size + "-1.0"},
        {Value::dict({{"splitter", Value::dict({{"thickness", -inf}})}}), "theme.splitter.thickness: " + size + "-inf"},
        {Value::dict({{"framepadding", Value::list({1e300, 1e300})}}),
         "theme.framepadding: " + pair + "[1e+300, 1e+300]"},
        {Value::dict({{"windowpadding", Value::list({nan, nan})}}), "theme.windowpadding: " + pair + "[nan, nan]"},
        {Value::dict({{"framepadding", Value::list({-100, 0})}}), "theme.framepadding: " + pair + "[-100.0, 0.0]"},
        {Value::dict({{"widget", Value::dict({{"item_spacing", Value::list({4, inf})}})}}),
         "theme.widget.item_spacing: " + pair + "[4.0, inf]"},
        {Value::dict({{"accent", rgba(0, nan, 0, 1)}}), "theme.accent: " + colour + "[0.0, nan, 0.0, 1.0]"},
        {Value::dict({{"splitter", Value::dict({{"hover_color", rgba(0, 0, 0, -inf)}})}}),
         "theme.splitter.hover_color: " + colour + "[0.0, 0.0, 0.0, -inf]"},
        {Value::dict({{"tab", Value(std::make_shared<TabTheme>(nan_tab))}}),
         "theme.tab.title_framepadding: " + pair + "[5.0, nan]"},
    };
    const ThemePtr base = ptr(theme_dark());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            merge_theme(base, c.overrides);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            // One side is a std::string, so this compares the text. With two C strings EXPECT_EQ
            // would compare pointers, which is why the tests with literal messages use
            // EXPECT_STREQ.
            EXPECT_EQ(e.what(), "Invalid theme value at " + c.message);
        }
        EXPECT_EQ(*base, theme_dark());
    }
}

// The bounds themselves are accepted, and Dear ImGui draws with them; colours
// are not clamped (Dear ImGui saturates them).
TEST(ThemeMerge, ValuesAtTheBoundsAreAcceptedAndDrawn) {
    // Both ends of the range appear, 0 and MAX_THEME_SIZE, also side by side within one pair. The
    // accent's channels lie far outside 0 to 1, because a colour is required to be finite and
    // nothing more.
    const Value overrides = Value::dict({
        {"rounding", MAX_THEME_SIZE},
        {"framepadding", Value::list({MAX_THEME_SIZE, 0})},
        {"windowpadding", Value::list({0, MAX_THEME_SIZE})},
        {"itemspacing", Value::list({MAX_THEME_SIZE, MAX_THEME_SIZE})},
        {"accent", rgba(2.0, -1.0, 0.5, 1e30)},
        {"tab", Value::dict({{"rounding", 0}, {"height", MAX_THEME_SIZE}})},
    });
    const ThemePtr t = merge_theme(ptr(theme_dark()), overrides);
    EXPECT_EQ(t->rounding, MAX_THEME_SIZE);
    EXPECT_EQ(t->accent, (RGBA{2.0, -1.0, 0.5, 1e30}));
    GuiHarness h;
    // Dear ImGui sizes some items from what it measured in the frame before, so the second pass
    // draws with a layout the first one did not have yet.
    for (int i = 0; i < 2; ++i) {
        h.frame_in_window([&] {
            // The returned scope must be kept in a named variable. As an unused temporary it would
            // be destroyed at the end of this statement, and the widgets below would be drawn
            // without the theme.
            auto scope = apply_imgui_theme(*t);
            ImGui::Button("b");
            ImGui::Text("text");
            // The calls follow Dear ImGui's pairing rules: EndTabBar and EndTabItem are called
            // only if their Begin returned true, while EndChild must follow BeginChild whatever
            // that returned.
            if (ImGui::BeginTabBar("tabs")) {
                if (ImGui::BeginTabItem("one")) ImGui::EndTabItem();
                ImGui::EndTabBar();
            }
            ImGui::BeginChild("child", ImVec2(100, 100), true);
            ImGui::TextUnformatted("inside");
            ImGui::EndChild();
        });
    }
}

bool same(const ImVec4& a, const RGBA& b) {
    // The style stores floats and the theme doubles. The theme's side is narrowed first, because a
    // value such as 0.35 differs between the two types and would fail an exact comparison.
    return a.x == static_cast<float>(b.r) && a.y == static_cast<float>(b.g) && a.z == static_cast<float>(b.b) &&
           a.w == static_cast<float>(b.a);
}

TEST(ApplyImguiTheme, PushesColoursAndSizesForOneScope) {
    GuiHarness h;
    const Theme t = theme_debug();  // distinct colours: a token mapped to the wrong colour shows
    h.frame_in_window([&] {
        // A copy, not a reference: GetStyle returns the live style, which the pushes below change,
        // so the old values have to be saved for the comparison at the end.
        const ImGuiStyle before = ImGui::GetStyle();
        // Depths are compared with this starting point and not with zero, so whatever the harness
        // itself has pushed does not matter.
        const StackDepths outside = stack_depths();
        {
            auto scope = apply_imgui_theme(t);
            const StackDepths inside = stack_depths();
            // The exact numbers of pushes. They must be updated together with apply_imgui_theme
            // whenever it pushes one more or one fewer colour or style variable.
            EXPECT_EQ(inside.colors, outside.colors + 45);
            EXPECT_EQ(inside.style_vars, outside.style_vars + 10);

            // A reference to the live style, so it follows later pushes and pops. The nested scope
            // below is checked through this same name.
            const ImGuiStyle& s = ImGui::GetStyle();
            struct Expect {
                ImGuiCol idx;
                RGBA token;
            };
            // Several slots share one token: frame_bg, for instance, feeds FrameBg, Button,
            // Header, Tab and TabUnfocused. Only the first entry spells out its type, and the
            // element type of the whole list is deduced from it.
            for (const Expect& e : {Expect{ImGuiCol_Text, t.fg}, {ImGuiCol_TextDisabled, t.fg_dim},
                                    {ImGuiCol_ChildBg, t.bg}, {ImGuiCol_MenuBarBg, t.menubar_bg},
                                    {ImGuiCol_FrameBg, t.frame_bg}, {ImGuiCol_FrameBgHovered, t.frame_hover_bg},
                                    {ImGuiCol_ButtonHovered, t.frame_hover_bg}, {ImGuiCol_HeaderHovered, t.frame_hover_bg},
                                    {ImGuiCol_FrameBgActive, t.frame_active_bg}, {ImGuiCol_Button, t.frame_bg},
                                    {ImGuiCol_ButtonActive, t.frame_active_bg}, {ImGuiCol_HeaderActive, t.frame_active_bg},
                                    {ImGuiCol_Header, t.frame_bg}, {ImGuiCol_CheckMark, t.accent},
                                    {ImGuiCol_TextSelectedBg, t.selection_bg}, {ImGuiCol_PlotHistogram, t.selection_bg},
                                    {ImGuiCol_ScrollbarGrabHovered, t.fg_dim}, {ImGuiCol_ScrollbarGrabActive, t.fg},
                                    {ImGuiCol_TableHeaderBg, t.tab.title_bg}, {ImGuiCol_TableRowBgAlt, t.panel},
                                    {ImGuiCol_TableBorderLight, t.border}, {ImGuiCol_Tab, t.frame_bg},
                                    {ImGuiCol_TabHovered, t.frame_hover_bg}, {ImGuiCol_TabActive, t.frame_active_bg},
                                    {ImGuiCol_TabUnfocused, t.frame_bg}, {ImGuiCol_TabUnfocusedActive, t.frame_active_bg}})
                EXPECT_TRUE(same(s.Colors[e.idx], e.token)) << ImGui::GetStyleColorName(e.idx);
            // The debug preset sets rounding to 0.0, so square corners are expected for windows
            // and grabs. Tabs have a rounding token of their own, checked separately below.
            EXPECT_EQ(s.WindowRounding, 0.0f);
            EXPECT_EQ(s.GrabRounding, 0.0f);
            EXPECT_EQ(s.TabRounding, static_cast<float>(t.tab.rounding));
            EXPECT_EQ(s.FramePadding.x, static_cast<float>(t.framepadding.x));
            EXPECT_EQ(s.WindowPadding.y, static_cast<float>(t.windowpadding.y));
            EXPECT_EQ(s.ItemSpacing.x, static_cast<float>(t.itemspacing.x));

            {
                // A scope entered inside another pops only its own pushes.
                auto inner = apply_imgui_theme(theme_light());
                EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], theme_light().fg));
            }
            // The inner scope has just ended. Equal depths show that it popped as much as it
            // pushed, and the text colour shows that the outer theme is in force again, not the
            // style from before both.
            EXPECT_EQ(stack_depths(), inside);
            EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], t.fg));
        }
        EXPECT_EQ(stack_depths(), outside);
        const ImGuiStyle& after = ImGui::GetStyle();
        // Goes over all colour slots, not just those in the table above, so a slot that was
        // changed without being restored is noticed as well.
        for (int i = 0; i < ImGuiCol_COUNT; ++i) {
            EXPECT_EQ(after.Colors[i].x, before.Colors[i].x) << ImGui::GetStyleColorName(i);
            EXPECT_EQ(after.Colors[i].w, before.Colors[i].w) << ImGui::GetStyleColorName(i);
        }
        EXPECT_EQ(after.WindowRounding, before.WindowRounding);
        EXPECT_EQ(after.ItemSpacing.x, before.ItemSpacing.x);
    });
}

TEST(ApplyImguiTheme, ThrowingBodyLeavesTheStacksAsTheyWere) {
    GuiHarness h;
    h.frame_in_window([] {
        const StackDepths outside = stack_depths();
        // The throw comes after the pushes, so only the scope's destructor, run while the stack
        // unwinds, can bring the depths back. EXPECT_THROW catches the exception here, so it does
        // not travel on through the harness's frame.
        EXPECT_THROW(
            {
                auto scope = apply_imgui_theme(theme_light());
                throw std::runtime_error("boom");
            },
            std::runtime_error);
        EXPECT_EQ(stack_depths(), outside);
    });
}

// A record built in code skips merge_theme: the scope checks it by the same
// rules before pushing anything.
TEST(ApplyImguiTheme, RefusesARecordOutOfRangeBeforePushing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::function<void(Theme&)> spoil;
        const char* message;
    };
    // Each case spoils a single token of a dark theme. The other numbers in a message are dark's
    // own: 0.264, 0.295 and 1.0 are the untouched channels of its tab.hover_bg, so changing that
    // colour in the preset means changing this text.
    const Case cases[] = {
        {[&](Theme& t) { t.rounding = nan; },
         "Invalid theme value at theme.rounding: expected a size from 0 to 10000 pixels, got nan"},
        {[](Theme& t) { t.windowpadding = {1e300, 2.0}; },
         "Invalid theme value at theme.windowpadding: expected a pair of sizes from 0 to 10000 pixels, got "
         "[1e+300, 2.0]"},
        {[&](Theme& t) { t.tab.hover_bg.g = nan; },
         "Invalid theme value at theme.tab.hover_bg: expected a colour of four finite numbers, got "
         "[0.264, nan, 0.295, 1.0]"},
        // Not pushed, but read by what paints the panes.
        {[](Theme& t) { t.status.height = -30.0; },
         "Invalid theme value at theme.status.height: expected a size from 0 to 10000 pixels, got -30.0"},
    };
    GuiHarness h;
    h.frame_in_window([&] {
        const ImGuiStyle before = ImGui::GetStyle();
        const StackDepths outside = stack_depths();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            // A new copy for each case, so that the damage done by one `spoil` does not carry over
            // and get reported in place of the next.
            Theme t = theme_dark();
            c.spoil(t);
            try {
                // If this throws, no scope object exists and no destructor will pop anything. A
                // push made before the check would stay on the stack, and the depth comparison
                // below would reveal it.
                auto scope = apply_imgui_theme(t);
                ADD_FAILURE() << "no error";
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            EXPECT_EQ(stack_depths(), outside);
            EXPECT_EQ(ImGui::GetStyle().FrameRounding, before.FrameRounding);
        }
    });
}

TEST(ApplyImguiTheme, MergedIntegerRoundingIsPushedAsItsFloat) {
    GuiHarness h;
    // Two different integers, 3 and 7, so that mixing up the general rounding with the one for
    // tabs would show. Both have to end up as floats in the style.
    const ThemePtr t = merge_theme(ptr(theme_dark()), Value::dict({{"rounding", 3}, {"tab", Value::dict({{"rounding", 7}})}}));
    h.frame_in_window([&] {
        auto scope = apply_imgui_theme(*t);
        EXPECT_EQ(ImGui::GetStyle().FrameRounding, 3.0f);
        EXPECT_EQ(ImGui::GetStyle().TabRounding, 7.0f);
    });
}

// ---------------------------------------------------------------------------
// What a user sees: contrasts of the applied style in every preset.

struct Preset {
    const char* name;
    Theme theme;
};

std::vector<Preset> presets() {
    // The contrast tests below loop over this list, so a preset added here is covered by them. The
    // tests at the top of the file name their presets themselves.
    return {{"dark", theme_dark()}, {"light", theme_light()}, {"debug", theme_debug()}};
}

RGBA rgba_of(const ImVec4& v) {
    // Widens floats to doubles, so the result may differ slightly from the theme's token. That is
    // harmless for contrasts, which are compared with thresholds, but it does not suit an exact
    // comparison with a token.
    return RGBA{v.x, v.y, v.z, v.w};
}

struct Surface {
    std::string name;
    RGBA colour;  // opaque: blended over what it lies on
};

// How far text blended over a surface stands from it.
double text_contrast(const RGBA& text, const RGBA& surface) {
    // The text is blended first, so translucent text counts with the fainter colour that is really
    // seen. The surface must already be opaque for the ratio to mean anything.
    return contrast_ratio(blend_over(text, surface), surface);
}

constexpr double TEXT_CONTRAST = 4.5;   // body text
constexpr double FRAME_CONTRAST = 1.3;  // a control's fill, seen at once

RGBA style_colour(ImGuiCol i) {
    // Reads whatever style is live at the moment of the call, so it yields a theme's colour only
    // while that theme's scope is open.
    return rgba_of(ImGui::GetStyle().Colors[i]);
}

// What controls, rows and text lie on, with the style of the theme in force.
// Every frame is cleared with bg; the pane renderer fills tiles with tab.content_bg.
std::vector<Surface> backgrounds_of(const Theme& t) {
    // Layers are blended from the bottom up: bg, then the window, then a tile or another surface
    // on top. The results are opaque and can serve as the ground for further fills.
    const RGBA window = blend_over(style_colour(ImGuiCol_WindowBg), t.bg);
    const RGBA tile = blend_over(t.tab.content_bg, window);
    // The window must stay the first entry, because the tests take it with backgrounds.front().
    std::vector<Surface> backgrounds = {
        {"window", window},
        {"child window", blend_over(style_colour(ImGuiCol_ChildBg), window)},
        {"tile content", tile},
        {"popup", blend_over(style_colour(ImGuiCol_PopupBg), window)},
    };
    // Table rows are listed on the window and again in a tile, since a translucent row colour
    // gives a different result on each. With the four surfaces above, that makes eight
    // backgrounds. The suffix serves the failure messages.
    for (const RGBA& under : {window, tile}) {
        const std::string where = under == window ? "" : " in a tile";
        backgrounds.push_back({"table row" + where, blend_over(style_colour(ImGuiCol_TableRowBg), under)});
        backgrounds.push_back({"alternate table row" + where, blend_over(style_colour(ImGuiCol_TableRowBgAlt), under)});
    }
    return backgrounds;
}

// How far a fill drawn over `under` stands from it.
double fill_contrast(const RGBA& fill, const RGBA& under) {
    // A fully transparent fill leaves `under` unchanged and so scores 1.0, which fails
    // FRAME_CONTRAST. An invisible control is therefore caught as well.
    return contrast_ratio(blend_over(fill, under), under);
}

// check(theme, backgrounds) in a frame of each preset, inside its theme scope.
void in_every_preset(const std::function<void(const Theme&, const std::vector<Surface>&)>& check) {
    GuiHarness h;
    for (const Preset& preset : presets()) {
        SCOPED_TRACE(preset.name);
        h.frame_in_window([&] {
            // The scope has to be opened before backgrounds_of runs, because that function reads
            // the live style. It closes at the end of the lambda, so the next preset starts from
            // the plain style.
            const auto scope = apply_imgui_theme(preset.theme);
            check(preset.theme, backgrounds_of(preset.theme));
        });
    }
}

TEST(ThemeContrast, ControlsStandOutAndTextReadsInEveryPreset) {
    in_every_preset([](const Theme& t, const std::vector<Surface>& backgrounds) {
        const auto style = style_colour;
        const RGBA window = backgrounds.front().colour;

        const std::pair<const char*, ImGuiCol> controls[] = {{"FrameBg", ImGuiCol_FrameBg},
                                                             {"Button", ImGuiCol_Button}};
        // Checks the two fills at rest. Their hovered and held states are checked in
        // StateFillsStandOutFromWhatTheyLieOnInEveryPreset.
        for (const Surface& bg : backgrounds)
            for (const auto& [name, idx] : controls)
                EXPECT_GE(fill_contrast(style(idx), bg.colour), FRAME_CONTRAST) << name << " on " << bg.name;

        // Text on every background, on every fill of a control in any
        // state, and on the bars; disabled text (hints) on the backgrounds.
        std::vector<Surface> under_text = backgrounds;
        const std::pair<const char*, ImGuiCol> fills[] = {
            {"FrameBg", ImGuiCol_FrameBg},         {"FrameBgHovered", ImGuiCol_FrameBgHovered},
            {"FrameBgActive", ImGuiCol_FrameBgActive}, {"Button", ImGuiCol_Button},
            {"ButtonHovered", ImGuiCol_ButtonHovered}, {"ButtonActive", ImGuiCol_ButtonActive},
            {"Header", ImGuiCol_Header},           {"HeaderHovered", ImGuiCol_HeaderHovered},
            {"HeaderActive", ImGuiCol_HeaderActive}, {"TableHeaderBg", ImGuiCol_TableHeaderBg},
            {"Tab", ImGuiCol_Tab},                 {"TabHovered", ImGuiCol_TabHovered},
            {"TabActive", ImGuiCol_TabActive},     {"TabUnfocused", ImGuiCol_TabUnfocused},
            {"TabUnfocusedActive", ImGuiCol_TabUnfocusedActive}};
        // Loops over `backgrounds` and not over `under_text`: appending to the vector being
        // iterated would invalidate its iterators, and it would also pile fills upon fills.
        for (const Surface& bg : backgrounds)
            for (const auto& [name, idx] : fills)
                under_text.push_back({std::string(name) + " on " + bg.name, blend_over(style(idx), bg.colour)});
        // Selected text in a field, and a progress bar's label where the fill
        // has reached it.
        for (const auto& [name, idx] : {std::pair{"TextSelectedBg", ImGuiCol_TextSelectedBg},
                                        std::pair{"PlotHistogram (a progress bar's fill)", ImGuiCol_PlotHistogram}})
            for (const Surface& bg : backgrounds)
                under_text.push_back({std::string(name) + " on a field on " + bg.name,
                                      blend_over(style(idx), blend_over(style(ImGuiCol_FrameBg), bg.colour))});
        under_text.push_back({"menu bar", blend_over(style(ImGuiCol_MenuBarBg), window)});
        // The status bar's fill is taken straight from the theme, whereas the menu bar's comes
        // from the style.
        under_text.push_back({"status bar", blend_over(t.status.status_bg, window)});
        // By now the list holds 8 backgrounds, 15 * 8 = 120 control fills, 2 * 8 = 16 fills inside
        // fields and 2 bars, 146 surfaces in total. The surface's name in the message tells which
        // combination failed.
        for (const Surface& surface : under_text)
            EXPECT_GE(text_contrast(style(ImGuiCol_Text), surface.colour), TEXT_CONTRAST) << surface.name;
        // Hints are held to the same 4.5 as body text, but on the bare backgrounds only, not on
        // the fills of controls.
        for (const Surface& bg : backgrounds)
            EXPECT_GE(text_contrast(style(ImGuiCol_TextDisabled), bg.colour), TEXT_CONTRAST)
                << "disabled text on " << bg.name;
    });
}

// A fill that marks a state (selected, hovered, held, ticked, a grab, a
// progress bar's fill) must be seen at once against what it is drawn on.
TEST(ThemeContrast, StateFillsStandOutFromWhatTheyLieOnInEveryPreset) {
    in_every_preset([](const Theme&, const std::vector<Surface>& backgrounds) {
        const auto style = style_colour;
        const RGBA window = backgrounds.front().colour;
        // Rows, headers and tabs (a tab bar's tabs lie on what is under the
        // bar, with no strip of their own): on every background, and menu
        // items on the menu bar.
        std::vector<Surface> row_grounds = backgrounds;
        row_grounds.push_back({"menu bar", blend_over(style(ImGuiCol_MenuBarBg), window)});
        // FrameBg and Button at rest are absent because the test above holds them to the same
        // threshold. The hovered and active fills are compared with the ground around the control,
        // not with the control's own resting fill.
        const std::pair<const char*, ImGuiCol> on_backgrounds[] = {
            {"Header (a selected row, a section header)", ImGuiCol_Header},
            {"HeaderHovered", ImGuiCol_HeaderHovered},
            {"HeaderActive", ImGuiCol_HeaderActive},
            {"FrameBgHovered", ImGuiCol_FrameBgHovered},
            {"FrameBgActive", ImGuiCol_FrameBgActive},
            {"ButtonHovered", ImGuiCol_ButtonHovered},
            {"ButtonActive", ImGuiCol_ButtonActive},
            {"Tab", ImGuiCol_Tab},
            {"TabHovered", ImGuiCol_TabHovered},
            {"TabActive", ImGuiCol_TabActive},
            {"TabUnfocused", ImGuiCol_TabUnfocused},
            {"TabUnfocusedActive", ImGuiCol_TabUnfocusedActive},
            {"SeparatorHovered", ImGuiCol_SeparatorHovered},
            {"SeparatorActive", ImGuiCol_SeparatorActive},
            {"ResizeGrip", ImGuiCol_ResizeGrip},
            {"ResizeGripHovered", ImGuiCol_ResizeGripHovered},
            {"ResizeGripActive", ImGuiCol_ResizeGripActive},
        };
        for (const Surface& bg : row_grounds)
            for (const auto& [name, idx] : on_backgrounds)
                EXPECT_GE(fill_contrast(style(idx), bg.colour), FRAME_CONTRAST) << name << " on " << bg.name;

        // Marks inside a control, on the control's fill in the states they are drawn in.
        struct Mark {
            const char* name;
            ImGuiCol mark;
            // The fills this mark can lie on. Each one is checked separately, so a mark has to
            // stand out in all the states listed for it.
            std::vector<ImGuiCol> under;
        };
        // A mark is paired with the states it appears in. A slider's grab changes to
        // SliderGrabActive while held, when the field has its active fill too, so that pair is
        // checked together and the resting grab is not tested on FrameBgActive.
        const Mark marks[] = {
            {"CheckMark", ImGuiCol_CheckMark, {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}},
            {"SliderGrab", ImGuiCol_SliderGrab, {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered}},
            {"SliderGrabActive", ImGuiCol_SliderGrabActive, {ImGuiCol_FrameBgActive}},
            {"PlotHistogram (a progress bar's fill)", ImGuiCol_PlotHistogram, {ImGuiCol_FrameBg}},
            {"TextSelectedBg", ImGuiCol_TextSelectedBg, {ImGuiCol_FrameBg}},
            {"ScrollbarGrabHovered", ImGuiCol_ScrollbarGrabHovered, {ImGuiCol_ScrollbarBg}},
            {"ScrollbarGrabActive", ImGuiCol_ScrollbarGrabActive, {ImGuiCol_ScrollbarBg}},
        };
        for (const Surface& bg : backgrounds)
            for (const Mark& m : marks)
                for (const ImGuiCol under : m.under) {
                    // Blends in two steps: the control's fill over the background first, then,
                    // inside fill_contrast, the mark over that result. A tick in a hovered box on
                    // a popup is thus measured against FrameBgHovered over the popup's colour.
                    EXPECT_GE(fill_contrast(style(m.mark), blend_over(style(under), bg.colour)), FRAME_CONTRAST)
                        << m.name << " on " << ImGui::GetStyleColorName(under) << " on " << bg.name;
                }
    });
}

// A pane's tab bar: every title reads on its tab, hovered or not, and a tab
// that marks something (the shown one, the shown one of a pane that is not
// the active one, the one under the mouse) stands out from the bar. The other
// tabs lie flat on the bar: their titles mark them.
TEST(ThemeContrast, PaneTabsReadAndStandOutFromTheirBarInEveryPreset) {
    const std::pair<const char*, PaneTab> tabs[] = {
        {"the active pane's shown tab", PaneTab::Active},
        {"another pane's shown tab", PaneTab::Unfocused},
        {"another tab", PaneTab::Inactive},
    };
    // Needs no harness or frame: the colours are computed from the theme alone, without reading
    // Dear ImGui's style.
    for (const Preset& preset : presets()) {
        SCOPED_TRACE(preset.name);
        const Theme& t = preset.theme;
        const RGBA bar = blend_over(t.tab.title_bg, t.bg);
        for (const auto& [name, tab] : tabs) {
            SCOPED_TRACE(name);
            // The two fills may be translucent, so they are blended over the bar before the title
            // is measured against them.
            const PaneTabColours c = pane_tab_colours(t, tab);
            EXPECT_GE(text_contrast(c.text, blend_over(c.fill, bar)), TEXT_CONTRAST) << "title";
            EXPECT_GE(text_contrast(c.text, blend_over(c.hovered, bar)), TEXT_CONTRAST) << "title under the mouse";
            EXPECT_GE(fill_contrast(c.hovered, bar), FRAME_CONTRAST) << "fill under the mouse";
            // Other tabs may have a resting fill that matches the bar, so they are exempt here.
            // Their fill under the mouse was already checked above, like that of the rest.
            if (tab != PaneTab::Inactive) {
                EXPECT_GE(fill_contrast(c.fill, bar), FRAME_CONTRAST) << "fill";
            }
        }
    }
}

// Error text keeps the dark look's red there and reads at 4.5 on every
// background of the other presets, tooltips (popups) and table rows included.
TEST(ThemeContrast, ErrorTextReadsInEveryPreset) {
    // Dark is left out of the contrast check below, so its red is pinned by value here instead.
    EXPECT_EQ(theme_dark().error_fg, (RGBA{1.0, 0.35, 0.35, 1.0}));
    in_every_preset([](const Theme& t, const std::vector<Surface>& backgrounds) {
        EXPECT_TRUE(same(error_text_color(), t.error_fg));
        // Leaves the callback for this preset only, and in_every_preset goes on with the others.
        // The colour comparison above has already run for dark too.
        if (t == theme_dark()) return;
        for (const Surface& bg : backgrounds)
            EXPECT_GE(text_contrast(t.error_fg, bg.colour), TEXT_CONTRAST) << "error text on " << bg.name;
    });
}

TEST(ApplyImguiTheme, ErrorTextTakesTheColourOfTheInnermostScope) {
    GuiHarness h;
    h.frame_in_window([] {
        EXPECT_TRUE(same(error_text_color(), theme_dark().error_fg));  // outside any scope
        {
            auto outer = apply_imgui_theme(theme_light());
            EXPECT_TRUE(same(error_text_color(), theme_light().error_fg));
            {
                // Leaving this scope must bring back light's colour, not the dark one used outside
                // all scopes. So the previous value has to be restored, not reset to a default.
                auto inner = apply_imgui_theme(theme_debug());
                EXPECT_TRUE(same(error_text_color(), theme_debug().error_fg));
            }
            EXPECT_TRUE(same(error_text_color(), theme_light().error_fg));
        }
        EXPECT_TRUE(same(error_text_color(), theme_dark().error_fg));
    });
}

TEST(ThemeContrast, NodeCanvasColoursFollowEveryPreset) {
    namespace nc = node_canvas;
    for (const Preset& preset : presets()) {
        SCOPED_TRACE(preset.name);
        const Theme& t = preset.theme;
        const NodeCanvasColors colours = node_canvas_colors(t);
        // The variant is added to the slot's index, which relies on the hovered and selected slots
        // following the resting one in the enum, in that order. Reordering the enum would make
        // this read unrelated colours.
        const auto slot = [&](nc::Col c, int variant = 0) { return colours[static_cast<std::size_t>(c) + variant]; };
        // The editor sits in a tile; text on a node is the style's text, fg.
        const RGBA grid = blend_over(slot(nc::Col::GridBackground), blend_over(t.tab.content_bg, t.bg));
        for (const int variant : {0, 1, 2}) {  // at rest, hovered, selected
            SCOPED_TRACE(variant);
            // The body is blended over the grid and the title bar over the body, as they are
            // stacked on screen. For variant 1 both use their hovered colours, for variant 2 their
            // selected ones.
            const RGBA body = blend_over(slot(nc::Col::NodeBackground, variant), grid);
            const RGBA title = blend_over(slot(nc::Col::TitleBar, variant), body);
            EXPECT_GE(text_contrast(t.fg, body), TEXT_CONTRAST) << "text on a node body";
            EXPECT_GE(text_contrast(t.fg, title), TEXT_CONTRAST) << "text on a title bar";
            // Pins are read without a variant, since their hovered colour is a slot named on its
            // own. Both are measured against the node body in each of its three states.
            for (const nc::Col pin : {nc::Col::Pin, nc::Col::PinHovered})
                EXPECT_GE(contrast_ratio(blend_over(slot(pin), body), body), FRAME_CONTRAST) << "a pin on a node body";
        }
        // A node under the mouse, and a selected one, stand out from one at rest.
        const RGBA resting = blend_over(slot(nc::Col::NodeBackground), grid);
        // The comparison is with a resting node and not with the grid, because the highlight has
        // to tell one node from its neighbours. Both colours are already blended over the grid, so
        // contrast_ratio is applied to them directly.
        for (const auto& [name, c] : {std::pair{"hovered", nc::Col::NodeBackgroundHovered},
                                      std::pair{"selected", nc::Col::NodeBackgroundSelected}})
            EXPECT_GE(contrast_ratio(blend_over(slot(c), grid), resting), FRAME_CONTRAST) << "a " << name << " node body";
        EXPECT_GE(contrast_ratio(blend_over(slot(nc::Col::NodeOutline), grid), grid), FRAME_CONTRAST) << "node outline";
        // Links and pins are also measured on the bare grid. The message prints the slot's number,
        // as no name is at hand here.
        for (const nc::Col c : {nc::Col::Link, nc::Col::LinkHovered, nc::Col::LinkSelected, nc::Col::Pin})
            EXPECT_GE(contrast_ratio(blend_over(slot(c), grid), grid), FRAME_CONTRAST) << static_cast<int>(c);
    }
}

}  // namespace
