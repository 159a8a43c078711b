/*
 * Checks how layouts and tiles written in short form become the plain specs that a Blueprint
 * holds. The layout builders turn a list of children into a binary tree of splits with tab groups
 * as leaves, compared here with trees put together by hand. Tile records go through to_spec(),
 * which leaves out optional entries that were not set and stores callbacks, scenes and widget
 * lists as objects, read back by type with object_as. The Blueprint tests join both halves: mixed
 * tiles become specs in list order, and tile_map() indexes them by id.
 */
#include "mosaro/core/blueprint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

using namespace mosaro;

namespace {

// Makes the expected leaf from the spec type itself, so the builders under test do not also
// produce the value they are compared with.
LayoutNodeSpec tab(std::vector<std::string> ids, int active = 0) { return TabsSpec{std::move(ids), active}; }
LayoutNodeSpec split(Axis axis, double ratio, LayoutNodeSpec first, LayoutNodeSpec second) {
    return SplitSpec{axis, ratio, std::move(first), std::move(second)};
}

// ------------------------------------------------------------ layout builders

TEST(LayoutBuilders, Shapes) {
    struct Case {
        const char* name;
        LayoutNodeSpec built;
        LayoutNodeSpec expected;
    };
    // Longer lists nest to the right: the first child takes its ratio over the sum of those still
    // left, and the rest go into the second half, where the sum is taken again. So {1, 2, 1}
    // splits at 1/4 = 0.25, and the remaining {2, 1} at 2/3. Without ratios, three children split
    // at 1/3 and then 1/2, which gives each a third of the whole.
    const Case cases[] = {
        {"one child", LayoutH({"a"}), tab({"a"})},
        {"one child ignores its ratios", LayoutH({"a"}, {1, 2, 3}), tab({"a"})},
        {"one child ignores even bad ratios", LayoutV({"a"}, {-1}), tab({"a"})},
        {"two stacked", LayoutV({"a", "b"}), split(Axis::Y, 0.5, tab({"a"}), tab({"b"}))},
        {"three in equal shares", LayoutH({"a", "b", "c"}),
         split(Axis::X, 1.0 / 3.0, tab({"a"}), split(Axis::X, 0.5, tab({"b"}), tab({"c"})))},
        {"each level divides by its own sum", LayoutH({"a", "b", "c"}, {1, 2, 1}),
         split(Axis::X, 0.25, tab({"a"}), split(Axis::X, 2.0 / 3.0, tab({"b"}), tab({"c"})))},
        {"ratios 3:1", LayoutH({"a", "b"}, {3, 1}), split(Axis::X, 0.75, tab({"a"}), tab({"b"}))},
        {"a zero share", LayoutH({"a", "b"}, {0, 2}), split(Axis::X, 0.0, tab({"a"}), tab({"b"}))},
        // {"b", "c"} is one child, a tab group: not a string built from two pointers.
        {"braced ids are one tab group", LayoutH({"a", {"b", "c"}}),
         split(Axis::X, 0.5, tab({"a"}), tab({"b", "c"}))},
        {"a vector of ids is one tab group", LayoutH({"a", std::vector<std::string>{"b", "c"}}),
         split(Axis::X, 0.5, tab({"a"}), tab({"b", "c"}))},
        {"a lone group", LayoutH({{"a", "b"}}), tab({"a", "b"})},
        {"Tabs keeps its active index", LayoutH({"a", Tabs({"b", "c"}, 1)}),
         split(Axis::X, 0.5, tab({"a"}), tab({"b", "c"}, 1))},
        {"nested builders keep their own axis and ratios", LayoutH({LayoutV({"a", "b"}, {1, 3}), "c"}),
         split(Axis::X, 0.5, split(Axis::Y, 0.25, tab({"a"}), tab({"b"})), tab({"c"}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected) << record_text(c.built);
    }
}

// is_same_node tests identity, which == cannot show, since two trees built apart also compare
// equal. A lone spec comes back as that very node, with no split around it.
TEST(LayoutBuilders, SpecsAreTakenOverUnchanged) {
    const LayoutNodeSpec inner = LayoutV({"a", "b"});
    EXPECT_TRUE(LayoutV({inner}).is_same_node(inner));
    EXPECT_TRUE(LayoutH({"c", inner}).as_split()->second.is_same_node(inner));

    // An empty tab group is accepted here, whereas LayoutH with no children throws.
    EXPECT_EQ(Tabs({}), (TabsSpec{{}, 0}));
    EXPECT_EQ(Tabs({"a"}, 5).active, 5);  // not checked against the tabs
}

// Some cases also fix the order of the checks. A bad child is reported before a wrong number of
// ratios, and a bad ratio before the sum: {1, -1} adds up to 0 but is refused for its negative
// value. With {1, 0, 0} the first level divides 1 by 1 and passes; only the remaining {0, 0} has a
// zero sum.
TEST(LayoutBuilders, Errors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        // Held as a function so that the throw happens inside the loop's try block, not while the
        // table is being filled.
        std::function<void()> build;
        std::string error;
    };
    const Case cases[] = {
        {"no children", [] { LayoutH({}); }, "ValueError: Layout requires at least one child"},
        {"an empty list child", [&] { LayoutH({"a", none}); },
         "ValueError: List children must be a non-empty list[str] of tile ids"},
        {"a lone empty list child", [&] { LayoutV({none}); },
         "ValueError: List children must be a non-empty list[str] of tile ids"},
        {"children are checked before ratios", [&] { LayoutH({"a", none}, {1}); },
         "ValueError: List children must be a non-empty list[str] of tile ids"},
        {"too few ratios", [] { LayoutH({"a", "b"}, {1}); }, "ValueError: ratios length must match children length"},
        {"an empty ratio list", [] { LayoutH({"a", "b"}, {}); },
         "ValueError: ratios length must match children length"},
        {"zero sum", [] { LayoutH({"a", "b"}, {0, 0}); }, "DivisionError: float division"},
        {"zero sum at the second level", [] { LayoutV({"a", "b", "c"}, {1, 0, 0}); }, "DivisionError: float division"},
        {"a negative ratio", [] { LayoutH({"a", "b"}, {-1, 3}); },
         "ValueError: ratios must be finite and non-negative"},
        {"negatives summing to zero", [] { LayoutH({"a", "b"}, {1, -1}); },
         "ValueError: ratios must be finite and non-negative"},
        {"NaN", [&] { LayoutH({"a", "b"}, {nan, 1}); }, "ValueError: ratios must be finite and non-negative"},
        {"infinity", [&] { LayoutV({"a", "b"}, {1, inf}); }, "ValueError: ratios must be finite and non-negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.build();
            // Reached only when the build returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The text carries the type name as well as the message, so a DivisionError in place
            // of a ValueError would fail too.
            EXPECT_EQ(describe(e), c.error);
        }
    }
}

// ------------------------------------------------------------ tile records

// Widgets are only carried here, never called: a handle onto an int stands in
// for one (the widget protocol is not part of the core).
std::shared_ptr<Widget> stand_in_widget() {
    // The returned pointer shares ownership of the int, so the last release frees an int and runs
    // no Widget destructor. Each live handle has its own address, which lets the tests tell
    // widgets apart.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<Widget>(owner, reinterpret_cast<Widget*>(owner.get()));
}

template <class Map>
std::vector<std::string> keys(const Map& map) {
    // Keeps the map's iteration order, so comparing the result with a list checks the order of the
    // keys as well as their presence.
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    return out;
}

TEST(TileRecords, TextTile) {
    const TileSpec bare = TextTile{.id = "notes"}.to_spec();
    // With no title given, the id takes its place. The unset on_change has no entry at all, not an
    // empty one.
    EXPECT_EQ(bare, (TileSpec{.id = "notes", .kind = "text", .title = "notes",
                              .props = Dict{{"content", ""}, {"read_only", true}}}));
    EXPECT_EQ(keys(bare.props), (std::vector<std::string>{"content", "read_only"}));
    EXPECT_EQ(TextTile{.id = "notes"}.to_spec(), bare);  // each call equal, with its own map

    const TextTile tile{.id = "notes", .title = "Notes", .content = "hi", .read_only = false,
                        .on_change = [](const std::string&) {},
                        .theme_override = Dict{{"rounding", 0}}};
    const TileSpec spec = tile.to_spec();
    EXPECT_EQ(spec.title, "Notes");
    // on_change comes after read_only, so the keys follow the order of insertion and are not
    // sorted.
    EXPECT_EQ(keys(spec.props), (std::vector<std::string>{"content", "read_only", "on_change"}));
    EXPECT_EQ(spec.props.at("content"), Value("hi"));
    EXPECT_EQ(spec.props.at("read_only"), Value(false));
    EXPECT_EQ(spec.theme_override, (Dict{{"rounding", 0}}));
    EXPECT_FALSE(spec.size_hint.has_value());

    // Called through the render context, with the tile kinds (tests/tiles).
    auto on_change = spec.props.at("on_change").object_as<TextChangeFn>();
    // Must be an ASSERT: the lines below dereference the pointer, so the test has to stop here on
    // null.
    ASSERT_NE(on_change, nullptr);
    EXPECT_TRUE(*on_change);
    EXPECT_FALSE(on_change->wants_context());
}

TEST(TileRecords, TextChangeFnPicksItsFormWhenWrapped) {
    const TextChangeFn with_context = [](TileRenderContext&, const std::string&) {};
    EXPECT_TRUE(with_context.wants_context());
    // A callable that takes either form gets the text only.
    const TextChangeFn generic = [](const auto&...) {};
    EXPECT_FALSE(generic.wants_context());
    EXPECT_FALSE(TextChangeFn());
    // Wrapping keeps the emptiness visible, so a bool test is enough to avoid calling a
    // std::function that holds nothing.
    EXPECT_FALSE(TextChangeFn(std::function<void(const std::string&)>()));  // an empty function is none
}

TEST(TileRecords, ImageTile) {
    const TileSpec bare = ImageTile{.id = "cam"}.to_spec();
    EXPECT_EQ(bare.kind, "image");
    EXPECT_EQ(bare.props, (Dict{{"flip_y", false}}));

    // The handlers hold this list by reference, so it has to outlive the spec's calls. One entry
    // for each call shows that the stored handlers really run.
    std::vector<std::string> kinds;
    const ImageTile tile{.id = "cam",
                         .on_click = [&](const ImageMouseEvent& e) { kinds.push_back(e.kind); },
                         .on_drag = [&](const ImageMouseEvent& e) { kinds.push_back(e.kind); },
                         .flip_y = true};
    const TileSpec spec = tile.to_spec();
    EXPECT_EQ(keys(spec.props), (std::vector<std::string>{"flip_y", "on_click", "on_drag"}));
    EXPECT_EQ(spec.props.at("flip_y"), Value(true));
    (*spec.props.at("on_click").object_as<ImageMouseHandler>())(ImageMouseEvent{.tile = "cam", .kind = "click"});
    (*spec.props.at("on_drag").object_as<ImageMouseHandler>())(ImageMouseEvent{.tile = "cam", .kind = "drag"});
    EXPECT_EQ(kinds, (std::vector<std::string>{"click", "drag"}));
}

TEST(TileRecords, SceneTile) {
    EXPECT_TRUE(SceneTile{.id = "3d"}.to_spec().props.empty());

    int made = 0;
    const SceneTile tile{.id = "3d", .scene = SceneFactory([&](const SceneParent&) {
                                         ++made;
                                         return std::shared_ptr<Scene>();
                                     })};
    const TileSpec spec = tile.to_spec();
    EXPECT_EQ(spec.kind, "scene");
    // The entry holds a variant, and the factory has to come through as a factory, not as the
    // scene it would return.
    auto source = spec.props.at("scene").object_as<SceneSource>();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(std::holds_alternative<SceneFactory>(*source));
    EXPECT_EQ(made, 0);  // nothing is made before the blueprint is built
}

TEST(TileRecords, WidgetTileListsAreCopiesAndAddReplaces) {
    const TileSpec bare = WidgetTile{.id = "w"}.to_spec();
    EXPECT_EQ(keys(bare.props), (std::vector<std::string>{"widgets"}));
    // Unlike state_defaults, the widgets entry is written even when there is nothing in it, so
    // readers find a list under that key.
    EXPECT_TRUE(bare.props.at("widgets").object_as<WidgetList>()->empty());

    const auto w1 = stand_in_widget(), w2 = stand_in_widget(), w3 = stand_in_widget();
    const WidgetTile tile{.id = "w", .title = "Controls", .widgets = {w1, w2},
                          .state_defaults = Dict{{"gain", 0.5}}, .theme_override = Dict{}};
    const TileSpec spec = tile.to_spec();
    EXPECT_EQ(spec.kind, "widget");
    EXPECT_EQ(keys(spec.props), (std::vector<std::string>{"widgets", "state_defaults"}));
    auto widgets = spec.props.at("widgets").object_as<WidgetList>();
    // Shared pointers compare by address: the list is copied, but it refers to the same two
    // widgets.
    EXPECT_EQ(*widgets, (WidgetList{w1, w2}));
    widgets->push_back(w3);  // the spec's list is its own
    EXPECT_EQ(tile.widgets, (WidgetList{w1, w2}));
    // Each to_spec() copies the tile's list again, so w3, pushed into the first spec's list, does
    // not show up: the size is 2, not 3.
    EXPECT_EQ(tile.to_spec().props.at("widgets").object_as<WidgetList>()->size(), 2u);
    EXPECT_EQ(spec.props.at("state_defaults"), Value(Dict{{"gain", 0.5}}));
    EXPECT_EQ(spec.theme_override, Dict{});  // an empty override is still one

    // add() returns a new tile whose widgets are just the given ones, {w3} and not {w1, w2, w3};
    // the other fields are carried over.
    const WidgetTile replaced = tile.add({w3});
    EXPECT_EQ(replaced.widgets, (WidgetList{w3}));
    EXPECT_EQ(tile.widgets, (WidgetList{w1, w2}));
    EXPECT_EQ(replaced.id, "w");
    EXPECT_EQ(replaced.title, "Controls");
    EXPECT_EQ(replaced.state_defaults, tile.state_defaults);
    EXPECT_EQ(replaced.theme_override, tile.theme_override);
    EXPECT_TRUE(tile.add({}).widgets.empty());
}

// ------------------------------------------------------------ blueprint

struct Clock {
    std::string id;
    // Having a to_spec() that returns a TileSpec is enough for a type to go into a Blueprint's
    // tile list; no base class is needed.
    TileSpec to_spec() const { return TileSpec{.id = id, .kind = "clock"}; }
};

TEST(Blueprint, KeepsTilesInOrderAsSpecs) {
    const TileSpec direct{.id = "raw", .kind = "custom", .props = Dict{{"texture_id", 5}}};
    // The layout names two of the four tiles. Construction accepts that and keeps the others in
    // the list.
    const Blueprint bp({TextTile{.id = "a"}, direct, Clock{"c"}, ImageTile{.id = "i", .title = "Image"}},
                       LayoutH({"a", "raw"}), Dict{{"rounding", 4}});
    ASSERT_EQ(bp.tiles.size(), 4u);
    EXPECT_EQ(bp.tiles[0], TextTile{.id = "a"}.to_spec());
    EXPECT_EQ(bp.tiles[1], direct);  // a spec is kept as given, its empty title too
    EXPECT_EQ(bp.tiles[2], (TileSpec{.id = "c", .kind = "clock"}));
    EXPECT_EQ(bp.tiles[3].title, "Image");
    EXPECT_EQ(bp.layout, LayoutH({"a", "raw"}));
    EXPECT_EQ(bp.theme, (Dict{{"rounding", 4}}));

    const Blueprint empty({}, Tabs({}));
    EXPECT_TRUE(empty.tiles.empty());
    EXPECT_TRUE(empty.tile_map().empty());
    EXPECT_FALSE(empty.theme.has_value());
}

TEST(Blueprint, TileMapLetsTheLaterDuplicateWin) {
    Blueprint bp({TextTile{.id = "t", .content = "first"}, TextTile{.id = "u"},
                  TextTile{.id = "t", .content = "second"}},
                 Tabs({"t"}));
    EXPECT_EQ(bp.tiles.size(), 3u);  // both kept
    auto map = bp.tile_map();
    // The repeated id gives one key, still ahead of "u", although its value comes from the third
    // tile.
    EXPECT_EQ(keys(map), (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(map.at("t").props.at("content"), Value("second"));

    // Made anew from the current tiles on every call.
    bp.tiles.pop_back();
    // Removing the last tile takes away the second "t", so the first one shows again; a map kept
    // from the earlier call would still say "second".
    EXPECT_EQ(bp.tile_map().at("t").props.at("content"), Value("first"));
}

}  // namespace
