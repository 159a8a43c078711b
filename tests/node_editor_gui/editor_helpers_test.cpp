// Palette memory, the editor centre, the texture cache entry and the value
// coercions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "mosaro/imgui_ctx.hpp"

using namespace mosaro;
using editor_test::StateProbe;
using editor_test::Tile;

using Names = std::vector<std::string>;

// Each row seeds the stored list, records one type and compares the whole list afterwards, so
// order, duplicates and length are checked together.
TEST(EditorPalette, RecordingATypeMovesItToTheFrontAndKeepsTwelve) {
    struct Row {
        const char* what;
        Names before;
        const char* recorded;
        Names after;
    };
    Names twelve, twelve_after, fifteen;
    for (int i = 0; i < 12; ++i) twelve.push_back("t" + std::to_string(i));
    // Recording into a full list gives "new", t0 to t10: the insert makes thirteen entries and the
    // pop drops t11, the one at the back.
    twelve_after = twelve;
    twelve_after.insert(twelve_after.begin(), "new");
    twelve_after.pop_back();
    for (int i = 0; i < 15; ++i) fifteen.push_back("t" + std::to_string(i));
    // Eleven old entries plus "x" make twelve, so t11 to t14 all go in a single record, not just
    // one of them.
    Names fifteen_after(fifteen.begin(), fifteen.begin() + 11);
    fifteen_after.insert(fifteen_after.begin(), "x");

    // Only one match is removed before the insert: {"a", "b", "a"} loses its first "a", leaving
    // {"b", "a"}, and gets "a" in front again.
    const std::vector<Row> rows = {
        {"into nothing", {}, "a", {"a"}},
        {"an older one moves up", {"a", "b", "c"}, "b", {"b", "a", "c"}},
        {"already first", {"a"}, "a", {"a"}},
        {"only the first copy goes", {"a", "b", "a"}, "a", {"a", "b", "a"}},
        {"the thirteenth pushes out the oldest", twelve, "new", twelve_after},
        {"a long stored list is cut at the next record", fifteen, "x", fifteen_after},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh tile and editor for each row keep one row's list from reaching the next.
        Tile tile;
        StateProbe ed;
        const auto ctx = tile.ctx();
        *ed._recent_types(ctx) = row.before;
        // Reading does not trim: the fifteen-entry list comes back whole here and is cut only by
        // the record below.
        EXPECT_EQ(*ed._recent_types(ctx), row.before);
        ed._record_recent(ctx, row.recorded);
        EXPECT_EQ(*ed._recent_types(ctx), row.after);
    }
}

TEST(EditorPalette, TheStoredListsAreHandedOutThemselves) {
    Tile tile;
    StateProbe ed;
    const auto ctx = tile.ctx();
    // The insert goes through the returned pointer with no write back, so the next call sees it
    // only if both reach the same set.
    ed._favorite_types(ctx)->insert("blur");
    EXPECT_EQ(*ed._favorite_types(ctx), std::set<std::string>{"blur"});
    EXPECT_EQ(ed._recent_types(ctx), ed._recent_types(ctx));

    // A plain list is not the kind of entry the editor keeps here; it yields an empty set and its
    // "blur" is not converted.
    tile.state->set(ed._palette_key(ctx, "favorite_types"), Value::list({"blur"}));
    EXPECT_TRUE(ed._favorite_types(ctx)->empty());
}

TEST(EditorCentre, TheCentreOfTheCanvasRegionIsStoredAndTheMouseStandsInForIt) {
    editor_test::Gui gui;
    Tile tile;
    StateProbe ed;
    const auto ctx = tile.ctx();

    // No centre has been stored yet, so the mouse position is the answer.
    gui.h.move_mouse(ImVec2(33, 44));
    std::array<double, 2> centre{};
    gui.frame([&] { centre = ed._editor_center(ctx); });
    EXPECT_EQ(centre, (std::array<double, 2>{33, 44}));

    // The metrics are taken inside the window they measure. Without padding or decoration its
    // content region is the full 800 x 600 at (100, 50), so the centre is 100 + 400 = 500 and 50 +
    // 300 = 350.
    gui.h.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(100, 50));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ix::StyleVar no_padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ix::Window w("##canvas", nullptr, ImGuiWindowFlags_NoDecoration);
        ed._update_editor_metrics(ctx);
    });
    EXPECT_EQ(tile.state->get(ed._editor_center_key(ctx)), Value::list({500.0, 350.0}));
    // The mouse is still at (33, 44), so this shows that a stored centre takes precedence.
    gui.frame([&] { centre = ed._editor_center(ctx); });
    EXPECT_EQ(centre, (std::array<double, 2>{500, 350}));

    tile.state->set(ed._editor_center_key(ctx), Value::list({1, 2}));
    gui.frame([&] { centre = ed._editor_center(ctx); });
    EXPECT_EQ(centre, (std::array<double, 2>{1, 2}));
    // A list with one coordinate is no usable centre, and the mouse position is returned again.
    tile.state->set(ed._editor_center_key(ctx), Value::list({1.0}));
    gui.frame([&] { centre = ed._editor_center(ctx); });
    EXPECT_EQ(centre, (std::array<double, 2>{33, 44}));
}

TEST(EditorTextures, TheCacheIsMadeOnceWithTheEditorsBackend) {
    Tile tile;
    const auto backend = std::make_shared<editor_test::FlakyTextures>();
    StateProbe ed({.textures = backend});
    const auto ctx = tile.ctx();
    const auto cache = ed._preview_tex_cache(ctx);
    EXPECT_EQ(ed._preview_tex_cache(ctx), cache);
    EXPECT_EQ(&cache->backend(), backend.get());
    EXPECT_EQ(ed._find_entry<PreviewTextureCache>(ctx, ed._preview_textures_key(ctx)), cache);

    // A value of another type under the key does not count as a cache, so a new one is made.
    tile.state->set(ed._preview_textures_key(ctx), "junk");
    EXPECT_NE(ed._preview_tex_cache(ctx), cache);
}

TEST(EditorCoercions, VectorsAndColoursReadFromValues) {
    using V2 = std::array<double, 2>;
    using V4 = std::array<double, 4>;
    // None reads as zeros, extra elements are ignored, and numeric strings and booleans convert to
    // numbers.
    EXPECT_EQ(StateProbe::_vec2_xy(Value()), (V2{0, 0}));
    EXPECT_EQ(StateProbe::_vec2_xy(Value::list({1, 2, 3})), (V2{1, 2}));
    EXPECT_EQ(StateProbe::_vec2_xy(Value::list({"1.5", 2})), (V2{1.5, 2}));
    EXPECT_EQ(StateProbe::_vec2_xy(Value::list({true, 2.5})), (V2{1, 2.5}));
    EXPECT_EQ(StateProbe::_vec2_xy(ImVec2(3, 4)), (V2{3, 4}));
    // The error tells the cause: too few elements, not a sequence at all, or an element that is no
    // number.
    EXPECT_THROW(StateProbe::_vec2_xy(Value::list({1})), IndexError);
    EXPECT_THROW(StateProbe::_vec2_xy(Value(0)), TypeError);
    EXPECT_THROW(StateProbe::_vec2_xy(Value::list({"x", 1})), ValueError);

    EXPECT_EQ(StateProbe::_vec4_rgba(Value()), (V4{0, 0, 0, 0}));
    EXPECT_EQ(StateProbe::_vec4_rgba(Value::list({0.2, 0.2, 0.2, 0.85})), (V4{0.2, 0.2, 0.2, 0.85}));
    EXPECT_EQ(StateProbe::_vec4_rgba(Value::list({1, 0, 0, 1, 9})), (V4{1, 0, 0, 1}));
    EXPECT_EQ(StateProbe::_vec4_rgba(ImVec4(0.5f, 0.25f, 0, 1)), (V4{0.5, 0.25, 0, 1}));
    EXPECT_THROW(StateProbe::_vec4_rgba(Value::list({1, 0, 0})), IndexError);
    // A string is refused as a whole with a TypeError; it is not read as a sequence of three
    // characters, which would be too short and give an IndexError.
    EXPECT_THROW(StateProbe::_vec4_rgba(Value("red")), TypeError);
}
