// The node palette: label search, grouping by category, the add cascade,
// favourites and recent types; and the label helpers it shares with the
// canvas menu.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "panel_fixture.hpp"

using namespace mosaro;
using namespace editor_test;

// Each typed text goes through _search_query before _label_matches sees it, as the palette's
// search does. Case is ignored beyond ASCII: "ÄPFEL" finds "Grüne Äpfel" and a tab plus "σ" finds
// "ΣΥΝΟΛΟ". "ß" must not find "STRASSE", so letters are lowered, not expanded to "ss". An empty
// query passes any label.
TEST(PaletteSearch, AQueryIsTrimmedLowerCaseAndMatchesLabelsInAnyCase) {
    struct Case {
        std::string typed, label;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"", "Anything", true},       {"  ROUTE ", "Reroute", true}, {"route", "Note", false},
        {"ÄPFEL", "Grüne Äpfel", true}, {"\tσ", "ΣΥΝΟΛΟ", true},       {"ß", "STRASSE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelProbe::_label_matches(PanelProbe::_search_query(c.typed), c.label), c.passes)
            << '"' << c.typed << "\" in \"" << c.label << '"';
}

// ImGui hides what follows "##" in a label and takes the id from "###", so runs of hashes in the
// text are split by blanks before "###" and the id are appended. A text ending in "#" gets a blank
// too; otherwise its hash would join the separator and be hidden.
TEST(PaletteSearch, LabelsShowTheirTextWholeWhateverHashesItHolds) {
    EXPECT_EQ(PanelProbe::_imgui_label("Sum", "item"), "Sum###item");
    EXPECT_EQ(PanelProbe::_imgui_label("C## and ###x", "item"), "C# # and # # #x###item");
    EXPECT_EQ(PanelProbe::_imgui_label("ends #", "row"), "ends # ###row");
    // The percent sign is not doubled, so this result has to be drawn as plain text, not passed as
    // a format string.
    EXPECT_EQ(PanelProbe::_imgui_display_text("100%"), "100%");
}

// Code point order puts capitals first: "B" (66), "O" (79), "a" (97). Within "alpha", "First"
// precedes both "Same" labels, and that tie goes to type "a" although "z" was registered earlier.
TEST(PaletteGrouping, CategoriesInCodePointOrderLabelsSortedTiesInTypeOrder) {
    NodeRegistry reg;
    reg.register_node(NodeSchema{.type = "z", .label = "Same", .category = "alpha"});
    reg.register_node(NodeSchema{.type = "a", .label = "Same", .category = "alpha"});
    reg.register_node(NodeSchema{.type = "m", .label = "First", .category = "alpha"});
    reg.register_node(NodeSchema{.type = "b", .label = "B", .category = "Beta"});
    // With no category of its own, this type lands under the fallback name given to
    // _types_by_category.
    reg.register_node(NodeSchema{.type = "o", .label = "Loose"});
    std::vector<std::string> seen;
    for (const auto& [category, defs] : PanelProbe::_types_by_category(reg, "Other"))
        for (const auto& d : defs) seen.push_back(category + ":" + d->schema.type);
    EXPECT_EQ(seen, (std::vector<std::string>{"Beta:b", "Other:o", "alpha:m", "alpha:a", "alpha:z"}));
    EXPECT_TRUE(PanelProbe::_types_by_category(reg, "").contains(""));
}

// The offset is 24 times (count - 1) modulo 6: count 6 gives 5 * 24 = 120 and count 7 is back at
// 0. Count 0 has to wrap to 120 as well, where a plain C++ remainder of -1 would give -24.
TEST(PaletteCascade, EveryAddedNodeMovesTwentyFourPixelsFurtherUntilTheSeventh) {
    const std::array<double, 2> c{100.0, 50.0};
    const std::vector<std::pair<std::int64_t, double>> offsets = {{1, 0},  {2, 24},  {3, 48}, {4, 72},
                                                                   {5, 96}, {6, 120}, {7, 0},  {0, 120}};
    for (const auto& [count, offset] : offsets)
        EXPECT_EQ(PanelProbe::_palette_spawn_pos(c, count), (std::array<double, 2>{100.0 + offset, 50.0 + offset}))
            << count;
}

namespace {

// The palette alone in the host window.
class Palette : public CanvasTest {
protected:
    void SetUp() override {
        gui.h.set_ui_in_window([this] {
            const auto frame = ed._begin_frame(ctx);
            ed._render_palette(ctx, *frame.reg, *frame.graph);
        });
        gui.h.step(2);
    }
    const ImDrawList* drawn() const { return gui.h.host_draw_list(); }
    std::string text() const { return glyphs(drawn()); }
    // The "Add" button of the row that ends with "(type)" (the nth such row).
    ImVec2 add_button(const std::string& type, std::size_t nth = 0) {
        // Rows come in draw order, so a type listed in Recent has its row there at index 0 and its
        // row in All later.
        const auto rows = text_positions(drawn(), "(" + type + ")");
        const auto adds = text_positions(drawn(), "Add");
        EXPECT_GT(rows.size(), nth);
        // An "Add" belongs to the row when it lies left of the "(type)" text and within 2 pixels
        // of its height. The nth check is repeated because a failed EXPECT_GT does not leave the
        // function.
        for (const ImVec2& a : adds)
            if (nth < rows.size() && std::abs(a.y - rows[nth].y) < 2 && a.x < rows[nth].x) return a + ImVec2(3, 5);
        ADD_FAILURE() << "no Add button for " << type;
        return ImVec2(-100, -100);
    }
    // The click lands on the first place the name is drawn; the extra frame lets the opened rows
    // be drawn before a test reads them.
    void open_category(const char* name) {
        gui.h.click(on_text(drawn(), name));
        gui.h.step();
    }
    Value stored(const char* name) { return tile.state->get(ed._palette_key(ctx, name)); }
};

}  // namespace

TEST_F(Palette, WithNothingRecentOrFavouriteOnlyTheSearchAndAllAreDrawn) {
    const std::string t = text();
    EXPECT_EQ(t.find("Recent"), std::string::npos);
    EXPECT_EQ(t.find("Favorites"), std::string::npos);
    EXPECT_NE(t.find("SearchAllMathMetaStrings"), std::string::npos) << t;
}

TEST_F(Palette, SearchNarrowsTheListInTheFrameItIsTypedAndIsKept) {
    open_category("Math");
    EXPECT_NE(text().find("Number(num)"), std::string::npos);
    // ImGui draws an input's label to the right of its field, so 60 pixels left of "Search" is
    // inside the field.
    gui.h.click(on_text(drawn(), "Search") - ImVec2(60, 0));
    gui.h.type_text(" UMB");
    const std::string t = text();
    EXPECT_NE(t.find("Number(num)"), std::string::npos);
    EXPECT_EQ(t.find("Sink"), std::string::npos);
    EXPECT_EQ(t.find("Meta"), std::string::npos) << "a category with nothing passing has no header";
    // The stored text keeps its leading blank; trimming and lowering apply to the query alone,
    // which is how " UMB" finds "Number".
    EXPECT_EQ(stored("search"), Value(" UMB"));

    // Only labels are searched: neither type names nor categories.
    gui.h.tap_key(GLFW_KEY_ENTER);  // leaves the field, which holds its own text while active
    tile.state->set(ed._palette_key(ctx, "search"), Value("math"));
    gui.h.step();
    EXPECT_EQ(text().find("Math"), std::string::npos);
}

TEST_F(Palette, AStoredSearchThatIsNoTextIsUsedAndKeptInItsTextForm) {
    tile.state->set(ed._palette_key(ctx, "search"), Value(5));
    gui.h.step();
    EXPECT_EQ(stored("search"), Value("5"));
}

TEST_F(Palette, EachAddCountsOnSharedAcrossSectionsAndNeverReset) {
    ed._record_recent(ctx, "sink");
    gui.h.step();
    open_category("Math");
    gui.h.click(add_button("num"));
    EXPECT_EQ(stored("spawn_n"), Value(1));
    gui.h.click(add_button("sink", 0));  // in Recent
    gui.h.click(add_button("sink", 1));  // in All
    EXPECT_EQ(stored("spawn_n"), Value(3));
    tile.state->set(ed._palette_key(ctx, "spawn_n"), Value("many"));
    gui.h.step();
    gui.h.click(add_button("num"));
    EXPECT_EQ(stored("spawn_n"), Value(1)) << "a count that is no integer starts again from 0";
}

TEST_F(Palette, AStarClickedInRecentShowsInFavoritesInTheSameFrame) {
    ed._record_recent(ctx, "text");
    gui.h.step();
    ASSERT_NE(text().find("Recent+AddText(text)"), std::string::npos) << text();
    const ImVec2 star = on_text(drawn(), "+");
    gui.h.hover(star);
    // Press and release are stepped separately so that the frame in which the click takes effect
    // can be read.
    gui.h.mouse_down();
    gui.h.step();
    gui.h.mouse_up();
    gui.h.step();  // the click: the toggle still reads "+", the section is drawn
    EXPECT_NE(text().find("Recent+AddText(text)FavoritesAddUnfavText(text)"), std::string::npos) << text();
    gui.h.step();
    EXPECT_NE(text().find("Recent*AddText(text)"), std::string::npos);
    EXPECT_TRUE(ed._favorite_types(ctx)->contains("text"));

    gui.h.click(on_text(drawn(), "Unfav"));
    EXPECT_FALSE(ed._favorite_types(ctx)->contains("text"));
    gui.h.step();
    EXPECT_EQ(text().find("Favorites"), std::string::npos);
}

TEST_F(Palette, StoredTypesThatAreNotRegisteredAreSkippedAndKept) {
    ed._record_recent(ctx, "gone");
    ed._favorite_types(ctx)->insert("vanished");
    gui.h.step();
    const std::string t = text();
    // Both headers are drawn with no row between them: the stored names keep their sections
    // present while their rows are left out.
    EXPECT_NE(t.find("RecentFavoritesAll"), std::string::npos) << t;
    EXPECT_EQ(*ed._recent_types(ctx), std::vector<std::string>{"gone"});
    EXPECT_TRUE(ed._favorite_types(ctx)->contains("vanished"));
}

// Used raw as an ImGui label, this name would be cut at "##". The expected text has no blanks
// because blanks draw no glyph, neither the name's own nor those put between hashes.
TEST_F(Palette, ACategoryNameIsShownWhole) {
    ed._get_registry()->register_node(NodeSchema{.type = "odd", .label = "Odd", .category = "C## %d"});
    gui.h.step();
    EXPECT_NE(text().find("C##%d"), std::string::npos) << text();
}
