/*
 * Runs build_runtime on small blueprints and checks the RuntimeLayout it returns: the node tree
 * with tile ids replaced by entities, and the maps keyed by id and by entity. A fresh World
 * numbers entities from 1 and tiles are built in blueprint order, so expected layouts are written
 * with literal entity numbers. The build functions registered here record what they were called
 * with, which shows the order of builds, the sharing of the environment and how far a failed build
 * got. The last test reads the shorthands' props back inside the build functions.
 */
#include "mosaro/build.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/integrations/prismo.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/registry.hpp"
#include "support/stub_scene.hpp"

using namespace mosaro;

namespace {

// The kinds "text", "image", "widget" and "scene", whose build functions
// record the tile ids they build, in order, and the env map they were handed.
struct Rig {
    // Each Rig has its own world, so numbering restarts at 1 with every new Rig, but continues
    // across several build() calls on the same one.
    World world;
    TileRegistry registry;
    std::vector<std::string> built;
    // Addresses for comparison only: the map belongs to the build, so the tests do not read
    // through these pointers afterwards.
    std::vector<const Dict*> envs;

    // The registered functions capture `this`, so a copied Rig would go on recording into the
    // original; the tests construct each one in place.
    Rig() {
        for (const char* kind : {"text", "image", "widget", "scene"}) {
            registry.register_kind(
                kind,
                [this](TileBuildContext& ctx) {
                    built.push_back(ctx.spec.id);
                    envs.push_back(&ctx.env);
                    return ctx.world.create();
                },
                [](TileRenderContext&) {});
        }
    }

    // The defaulted env is a temporary that lives until the call has finished.
    RuntimeLayout build(const Blueprint& bp, const Dict& env = {}) { return build_runtime(world, registry, bp, env); }
};

TEST(BuildRuntime, WorkedExample) {
    Rig rig;
    const Blueprint bp({TextTile{.id = "a", .title = "Alpha"}, ImageTile{.id = "b"}, TileSpec{.id = "c", .kind = "widget"}},
                       LayoutH({"a", Tabs({"b", "c"}, 1)}));
    const RuntimeLayout layout = rig.build(bp);
    EXPECT_EQ(rig.built, (std::vector<std::string>{"a", "b", "c"}));
    // Numbers follow the blueprint's tile list, not the places in the layout.
    const Entity ea = 1, eb = 2, ec = 3;

    // The bare id "a" becomes a group of one tab with index 0, and the two children of LayoutH
    // share an X split at 0.5. The index 1 given to Tabs picks c.
    EXPECT_EQ(layout.node, LayoutNode(SplitNode{Axis::X, 0.5, TabsNode{{ea}, 0}, TabsNode{{eb, ec}, 1}}))
        << record_text(layout.node);
    EXPECT_EQ(layout.entity_by_tile_id, (std::unordered_map<std::string, Entity>{{"a", ea}, {"b", eb}, {"c", ec}}));
    EXPECT_EQ(layout.tile_id_by_entity, (std::unordered_map<Entity, std::string>{{ea, "a"}, {eb, "b"}, {ec, "c"}}));
    EXPECT_EQ(layout.tile_kind_by_entity,
              (std::unordered_map<Entity, std::string>{{ea, "text"}, {eb, "image"}, {ec, "widget"}}));
    // A shorthand's title falls back to the id in its spec, a spec's at build.
    EXPECT_EQ(layout.title_by_entity, (std::unordered_map<Entity, std::string>{{ea, "Alpha"}, {eb, "b"}, {ec, "c"}}));
    // Tiles without an override get no entry at all, rather than an empty one.
    EXPECT_TRUE(layout.theme_override_by_entity.empty());

    // Panes are addressed by path.
    EXPECT_EQ(node_at(layout.node, {PathStep::Second})->as_tabs()->active_entity(), ec);
}

// The expected index is the given one less the unknown ids before it, then limited to the tabs
// that remain. For a, ghost, b with index 2, one id is dropped before b, giving 1. With index 1
// nothing is dropped before the ghost, so 1 stays and now names b.
TEST(BuildRuntime, UnknownIdsAreLeftOutAndTheActiveTabStaysOnItsTile) {
    struct Case {
        std::vector<std::string> ids;
        int active;
        // The entities expected in the group, in tab order; expected_active indexes this list, not
        // `ids`.
        std::vector<Entity> tabs;
        int expected_active;
    };
    // a and b are built as entities 1 and 2; "ghost" and "nobody" name no tile.
    const Case cases[] = {
        {{"a", "ghost", "b"}, 2, {1, 2}, 1},         // b stays shown
        {{"ghost", "a", "b"}, 1, {1, 2}, 0},         // a stays shown
        {{"a", "ghost", "b"}, 1, {1, 2}, 1},         // the ghost was active: the tab after it
        {{"ghost", "a"}, 5, {1}, 0},                 // out of range: clamped once ids are left out
        {{"a", "b"}, 5, {1, 2}, 5},                  // nothing left out: kept as given
        {{"ghost", "nobody"}, 1, {}, 1},             // an empty group keeps its index
        {{"b", "a", "b"}, 2, {2, 1, 2}, 2},          // a duplicated id appears twice
    };
    // A new Rig for each case keeps a at entity 1 and b at entity 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(TabsSpec{c.ids, c.active}));
        Rig rig;
        const Blueprint bp({TextTile{.id = "a"}, TextTile{.id = "b"}}, Tabs(c.ids, c.active));
        EXPECT_EQ(rig.build(bp).node, LayoutNode(TabsNode{c.tabs, c.expected_active}));
    }
}

// Both tiles named "t" are built and get their own entities, 1 and 2, but an id can lead to only
// one of them. The tile that no pane mentions is built as entity 3.
TEST(BuildRuntime, DuplicateAndUnplacedTiles) {
    Rig rig;
    const Blueprint bp({TextTile{.id = "t", .title = "First"}, TextTile{.id = "t", .title = "Second"},
                        TextTile{.id = "loose"}},
                       LayoutV({"t", Tabs({"t", "t"})}));
    const RuntimeLayout layout = rig.build(bp);
    EXPECT_EQ(rig.built, (std::vector<std::string>{"t", "t", "loose"}));
    EXPECT_EQ(layout.entity_by_tile_id.at("t"), 2);  // the later tile
    // All three mentions of "t" resolve through the id to entity 2, so entity 1 exists without
    // being shown in any pane.
    EXPECT_EQ(layout.node, LayoutNode(SplitNode{Axis::Y, 0.5, TabsNode{{2}}, TabsNode{{2, 2}}}));
    // Every built tile is in the entity-keyed maps, shown or not.
    for (Entity e : {1, 2, 3}) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(layout.tile_id_by_entity.contains(e));
        EXPECT_TRUE(layout.tile_kind_by_entity.contains(e));
        EXPECT_TRUE(layout.title_by_entity.contains(e));
    }
    // The id is shared, but the titles are kept per entity, so the second tile does not overwrite
    // the first one's.
    EXPECT_EQ(layout.title_by_entity.at(1), "First");
    EXPECT_EQ(layout.tile_id_by_entity.at(3), "loose");
}

TEST(BuildRuntime, SplitsAndOverridesAreCarriedOver) {
    Rig rig;
    // Both ratios lie outside 0 to 1 and are expected back unchanged: the build neither clamps nor
    // rejects a finite ratio. The empty Tabs({}) likewise stays as an empty group.
    const LayoutNodeSpec layout = SplitSpec{Axis::Y, 1.7, Tabs({"a"}), SplitSpec{Axis::X, -0.2, Tabs({"b"}), Tabs({})}};
    const Blueprint bp({TextTile{.id = "a", .theme_override = Dict{}},
                        TileSpec{.id = "b", .kind = "text", .theme_override = Dict{{"rounding", 0}}},
                        TextTile{.id = "c"}},
                       layout);
    const RuntimeLayout built = rig.build(bp);
    EXPECT_EQ(built.node, LayoutNode(SplitNode{Axis::Y, 1.7, TabsNode{{1}},
                                               SplitNode{Axis::X, -0.2, TabsNode{{2}}, TabsNode{}}}));
    // An override that is set but empty is kept for entity 1, while c, which sets none, has no
    // entry. This keeps the two situations distinguishable.
    EXPECT_EQ(built.theme_override_by_entity,
              (std::unordered_map<Entity, Dict>{{1, Dict{}}, {2, Dict{{"rounding", 0}}}}));
}

// LayoutH and LayoutV refuse such ratios; a SplitSpec made directly is caught
// here, at any depth, before a tile is built.
TEST(BuildRuntime, NonFiniteSplitRatiosAreRefusedBeforeAnyTileIsBuilt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        LayoutNodeSpec layout;
        const char* message;
    };
    // The bad ratio sits in turn at the root, in the second child, in the first child, and two
    // levels down below helpers whose own ratios are finite. A check of the root alone would pass
    // only the first case.
    const Case cases[] = {
        {SplitSpec{Axis::X, nan, Tabs({"a"}), Tabs({"b"})}, "split ratio must be finite, not nan"},
        {SplitSpec{Axis::Y, 0.5, Tabs({"a"}), SplitSpec{Axis::X, inf, Tabs({"b"}), Tabs({})}},
         "split ratio must be finite, not inf"},
        {SplitSpec{Axis::Y, 0.5, SplitSpec{Axis::X, -inf, Tabs({"a"}), Tabs({})}, Tabs({"b"})},
         "split ratio must be finite, not -inf"},
        {LayoutH({"a", LayoutV({SplitSpec{Axis::X, nan, Tabs({"b"}), Tabs({})}, "c"})}),
         "split ratio must be finite, not nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(record_text(c.layout));
        Rig rig;
        const Blueprint bp({TextTile{.id = "a"}, TextTile{.id = "b"}, TextTile{.id = "c"}}, c.layout);
        // Caught by hand rather than with EXPECT_THROW, because the message is compared as well;
        // ADD_FAILURE is reached only if the build returns.
        try {
            rig.build(bp);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(rig.built.empty());
        // create() itself makes an entity here. Getting number 1 shows that the refused build had
        // not used one up.
        EXPECT_EQ(rig.world.create(), 1) << "no entity was made";
    }
}

// The build functions communicate through ctx.env: what one writes, those after it read. The
// caller's map must stay out of this, so the test compares addresses as well as contents.
TEST(BuildRuntime, OneCopyOfTheEnvironmentIsSharedByTheBuilds) {
    Rig rig;
    // The first build function leaves a note for the ones after it.
    rig.registry.register_kind(
        "first",
        [&](TileBuildContext& ctx) {
            rig.envs.push_back(&ctx.env);
            EXPECT_EQ(ctx.env, (Dict{{"window", 1}}));
            ctx.env.insert_or_assign("note", "from first");
            return ctx.world.create();
        },
        [](TileRenderContext&) {});
    std::vector<Dict> seen;
    rig.registry.register_kind(
        "later",
        [&](TileBuildContext& ctx) {
            rig.envs.push_back(&ctx.env);
            // Copies the contents at the time of the build, since the recorded address alone would
            // not show what a later tile could read.
            seen.push_back(ctx.env);
            return ctx.world.create();
        },
        [](TileRenderContext&) {});

    const Dict env{{"window", 1}};
    const Blueprint bp({TileSpec{.id = "a", .kind = "first"}, TileSpec{.id = "b", .kind = "later"},
                        TileSpec{.id = "c", .kind = "later"}},
                       Tabs({"a", "b", "c"}));
    rig.build(bp, env);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(rig.envs.size(), 3u);
    EXPECT_EQ(rig.envs[0], rig.envs[1]);
    EXPECT_EQ(rig.envs[1], rig.envs[2]);
    // A different address from the caller's map shows that the builds worked on a copy.
    EXPECT_NE(rig.envs[0], &env);
    EXPECT_EQ(seen, (std::vector<Dict>{{{"window", 1}, {"note", "from first"}}, {{"window", 1}, {"note", "from first"}}}));
    EXPECT_EQ(env, (Dict{{"window", 1}}));  // the caller's map is untouched

    // A second build starts again from the caller's map and makes new entities.
    rig.envs.clear();
    // The first build used entities 1 to 3, so "a" is now 4. The check inside "first" runs again
    // too and would fail if the note had survived from the first build.
    const RuntimeLayout again = rig.build(bp, env);
    EXPECT_EQ(again.entity_by_tile_id.at("a"), 4);
}

TEST(BuildRuntime, AFailureLeavesTheTilesBuiltBeforeIt) {
    struct Cmp {};
    // The first name is never registered, so looking up the kind fails; the second is registered
    // below with a build function that throws. Both must leave the same state behind.
    for (const char* failing : {"no such kind", "throws"}) {
        SCOPED_TRACE(failing);
        Rig rig;
        // Takes the place of the Rig's own "text" function, so that each text tile also gets a
        // component to look for after the failure.
        rig.registry.register_kind(
            "text",
            [&](TileBuildContext& ctx) {
                rig.built.push_back(ctx.spec.id);
                const Entity e = ctx.world.create();
                ctx.world.add(e, std::make_shared<Cmp>());
                return e;
            },
            [](TileRenderContext&) {});
        rig.registry.register_kind(
            "throws", [](TileBuildContext&) -> Entity { throw ValueError("bad props"); }, [](TileRenderContext&) {});
        // The failing tile stands in the middle, with one tile to be built before it and one that
        // must not be reached.
        const Blueprint bp({TextTile{.id = "a"}, TileSpec{.id = "b", .kind = failing}, TextTile{.id = "c"}},
                           LayoutH({"a", "b", "c"}));
        try {
            rig.build(bp);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Both error types are caught through their base Error, and describe() puts the type's
            // name in front, so one comparison checks type and message.
            EXPECT_EQ(describe(e), std::string(failing) == "throws" ? "ValueError: bad props"
                                                                    : "LookupError: Unknown tile kind: no such kind");
        }
        EXPECT_EQ(rig.built, (std::vector<std::string>{"a"}));  // c was never built
        // Nothing is rolled back: entity 1 still has its component after the exception. The next
        // free number, 2, shows that the failing tile made no entity.
        EXPECT_NE(rig.world.try_get<Cmp>(1), nullptr);
        EXPECT_EQ(rig.world.create(), 2);
    }
}

// ------------------------------------------------------------ the props contract

using mosaro::testing::StubScene;

// The shorthands' props read back the way their comment in core/blueprint.hpp
// promises the tile kinds: kinds that do just that, over a real build.
TEST(BuildRuntime, ShorthandPropsReadBackInTheirDocumentedForm) {
    World world;
    TileRegistry registry;
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    ThemePtr theme = std::make_shared<const Theme>();
    std::vector<std::string> log;

    // Kept in a variable so that the build function can compare pointers and prove the tile
    // carries this object, not a copy.
    const auto scene = std::make_shared<StubScene>();
    const SceneTile scene_tile{.id = "s", .scene = scene};
    const TextTile text_tile{.id = "t", .read_only = false,
                             .on_change = [&](TileRenderContext& ctx, const std::string& text) {
                                 log.push_back(text + " in " + *ctx.tile_id);
                             }};
    const ImageTile image_tile{.id = "i", .on_press = [&](const ImageMouseEvent& e) { log.push_back(e.kind); }};

    // The text callback expects a render context, which does not exist during a build, so one is
    // put together from the build's entity and id.
    auto make_render_ctx = [&](Entity e, const std::string& id) {
        return TileRenderContext{.world = world, .entity = e, .tile_id = id, .state = state, .theme = theme};
    };
    registry.register_kind(
        "scene",
        [&](TileBuildContext& ctx) {
            // The prop holds an object whose type must be named to get it back, here SceneSource;
            // std::get then throws if that variant holds something other than a scene pointer.
            const auto source = ctx.spec.props.at("scene").object_as<SceneSource>();
            EXPECT_EQ(std::get<std::shared_ptr<Scene>>(*source), scene);  // the very scene
            // The window goes in through make_tile_env and comes out through env_window. The
            // address belongs to no window and is only compared.
            EXPECT_EQ(env_window(ctx.env), reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x2000}));
            return ctx.world.create();
        },
        {});
    registry.register_kind(
        "text",
        [&](TileBuildContext& ctx) {
            const Entity e = ctx.world.create();
            EXPECT_FALSE(ctx.spec.props.at("read_only").truthy());
            auto on_change = ctx.spec.props.at("on_change").object_as<TextChangeFn>();
            // The callback takes the context by reference, so it needs a named object rather than
            // the function's result directly.
            TileRenderContext rctx = make_render_ctx(e, ctx.spec.id);
            (*on_change)(rctx, "edited");
            return e;
        },
        {});
    registry.register_kind(
        "image",
        [&](TileBuildContext& ctx) {
            (*ctx.spec.props.at("on_press").object_as<ImageMouseHandler>())(ImageMouseEvent{.kind = "press"});
            return ctx.world.create();
        },
        {});

    // The order of this list decides the order of the log entries below, as the callbacks are
    // called from within the builds.
    const Blueprint bp({scene_tile, text_tile, image_tile}, LayoutH({"s", "t", "i"}));
    build_runtime(world, registry, bp, make_tile_env(reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x2000}), nullptr));
    // Both entries come from the test's own lambdas, so they show that the callbacks survived the
    // trip through the props. The tile id "t" arrives by way of the render context.
    EXPECT_EQ(log, (std::vector<std::string>{"edited in t", "press"}));
}

}  // namespace
