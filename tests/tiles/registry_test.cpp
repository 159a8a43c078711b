/*
 * Checks the registry that maps a tile kind to a build and a render function, and the environment
 * that carries the window and dispatcher to builds. The tests register small lambdas that note
 * their calls, then go through build() and render() with contexts made on the spot. Contexts refer
 * to their world and dispatcher instead of owning them, so those are declared first and outlive
 * them. Errors are compared as text that holds both type and message. No window or OpenGL is
 * needed.
 */
#include "mosaro/tiles/registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/theme.hpp"

using namespace mosaro;

namespace {

// A made-up address that differs from null. The tests only pass it along and compare it.
GLFWwindow* fake_window() { return reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x1000}); }

// Everything a render context refers to, for one tile.
struct RenderRig {
    // The contexts made by context() refer to this world and to the dispatcher below, so the rig
    // must outlive them.
    World world;
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    ThemePtr theme = std::make_shared<const Theme>(theme_light());
    // Three functions that do nothing: the tests compare only which AppActions object arrives.
    std::shared_ptr<const AppActions> actions = std::make_shared<const AppActions>([] {}, [] {}, [](const Theme&) {});
    CoalescingDispatcher dispatcher;

    // input_blocked is set to true, the opposite of the default, so a test can tell a value that
    // was passed on from one that was merely left alone.
    TileRenderContext context(Entity e) {
        return TileRenderContext{.world = world, .entity = e, .tile_id = "t", .window = fake_window(),
                                 .available = ImVec2(320, 200), .state = state, .theme = theme,
                                 .actions = actions, .dispatcher = &dispatcher, .input_blocked = true};
    }
};

// Turns an exception into text of the form "ValueError: no pixels", so one comparison covers type
// and message. When nothing is thrown the result is "no error", which makes a comparison with an
// expected message fail.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return describe(e);
    }
    return "no error";
}

TEST(TileRegistry, BuildAndRenderHandTheVeryContextOn) {
    World world;
    Dict env;
    const TileSpec spec{.id = "a", .kind = "text"};
    TileBuildContext build_ctx{.world = world, .spec = spec, .env = env};
    RenderRig rig;
    // Entity 7 was never created in the rig's world. The registry passes the context on without
    // looking the entity up.
    TileRenderContext render_ctx = rig.context(7);

    TileRegistry registry;
    // Addresses are kept rather than copies: if they equal those of the contexts above, the
    // functions got the very same objects.
    const TileBuildContext* built_with = nullptr;
    const TileRenderContext* rendered_with = nullptr;
    registry.register_kind(
        "text",
        [&](TileBuildContext& ctx) {
            built_with = &ctx;
            return ctx.world.create();
        },
        [&](TileRenderContext& ctx) { rendered_with = &ctx; });

    // The first entity of a fresh world is 1, and build() returns what the build function
    // returned.
    EXPECT_EQ(registry.build(build_ctx), 1);
    EXPECT_EQ(built_with, &build_ctx);
    registry.render("text", render_ctx);
    // An ASSERT, because the lines below read through this pointer.
    ASSERT_EQ(rendered_with, &render_ctx);

    // What the render function reads is what the pane manager put in.
    EXPECT_EQ(&rendered_with->world, &rig.world);
    EXPECT_EQ(rendered_with->entity, 7);
    EXPECT_EQ(rendered_with->tile_id, "t");
    EXPECT_EQ(rendered_with->window, fake_window());
    EXPECT_EQ(rendered_with->available.x, 320);
    EXPECT_EQ(rendered_with->available.y, 200);
    EXPECT_EQ(rendered_with->state, rig.state);
    EXPECT_EQ(*rendered_with->theme, theme_light());
    EXPECT_EQ(rendered_with->actions, rig.actions);
    EXPECT_EQ(rendered_with->dispatcher, &rig.dispatcher);
    EXPECT_TRUE(rendered_with->input_blocked);

    // Made with only what it needs, a context has no actions or dispatcher and input is not blocked.
    const TileRenderContext bare{.world = rig.world, .state = rig.state, .theme = rig.theme};
    EXPECT_EQ(bare.actions, nullptr);
    EXPECT_EQ(bare.dispatcher, nullptr);
    EXPECT_FALSE(bare.input_blocked);
}

TEST(TileRegistry, RegisteringAgainReplacesBothFunctions) {
    std::vector<std::string> calls;
    TileRegistry registry;
    registry.register_kind(
        "text", [&](TileBuildContext&) { calls.push_back("old build"); return Entity{1}; },
        [&](TileRenderContext&) { calls.push_back("old render"); });
    // Registering a kind twice is no error. The two build functions return different entities, 1
    // and 2, so the result also shows which one ran.
    registry.register_kind(
        "text", [&](TileBuildContext&) { calls.push_back("new build"); return Entity{2}; },
        [&](TileRenderContext&) { calls.push_back("new render"); });

    World world;
    Dict env;
    const TileSpec spec{.id = "a", .kind = "text"};
    TileBuildContext ctx{.world = world, .spec = spec, .env = env};
    EXPECT_EQ(registry.build(ctx), 2);
    RenderRig rig;
    TileRenderContext render_ctx = rig.context(2);
    registry.render("text", render_ctx);
    EXPECT_EQ(calls, (std::vector<std::string>{"new build", "new render"}));
}

TEST(TileRegistry, UnknownKinds) {
    // Counts the calls of every function registered here, so 0 after the failing lookups shows
    // that none of them ran.
    int calls = 0;
    TileRegistry registry;
    registry.register_kind(
        "text", [&](TileBuildContext& ctx) { ++calls; return ctx.world.create(); },
        [&](TileRenderContext&) { ++calls; });
    // A kind whose render function is empty can be built but not rendered.
    registry.register_kind("headless", [&](TileBuildContext& ctx) { ++calls; return ctx.world.create(); }, {});
    // The reverse case: it can be rendered but not built.
    registry.register_kind("unbuildable", {}, [&](TileRenderContext&) { ++calls; });

    World world;
    Dict env;
    RenderRig rig;
    // Uses the one shared world, so any entity created by mistake would show up in the numbering
    // checked below.
    auto build = [&](const std::string& kind) {
        const TileSpec spec{.id = "x", .kind = kind};
        TileBuildContext ctx{.world = world, .spec = spec, .env = env};
        registry.build(ctx);
    };
    auto render = [&](const std::string& kind) {
        TileRenderContext ctx = rig.context(1);
        registry.render(kind, ctx);
    };

    EXPECT_EQ(error_of([&] { build("image"); }), "LookupError: Unknown tile kind: image");
    EXPECT_EQ(error_of([&] { render("image"); }), "LookupError: Unknown tile kind: image");
    EXPECT_EQ(error_of([&] { build("Text"); }), "LookupError: Unknown tile kind: Text");  // exact match
    EXPECT_EQ(error_of([&] { build(""); }), "LookupError: Unknown tile kind: ");
    // A missing function gives the same error as a kind that was never registered, so the message
    // alone can't tell the two apart.
    EXPECT_EQ(error_of([&] { render("headless"); }), "LookupError: Unknown tile kind: headless");
    EXPECT_EQ(error_of([&] { build("unbuildable"); }), "LookupError: Unknown tile kind: unbuildable");
    EXPECT_EQ(calls, 0);
    // A fresh world numbers from 1, so getting 1 here means no build took an entity.
    EXPECT_EQ(world.create(), 1);  // nothing was built

    // Each half that was registered does work, which adds one call apiece.
    build("headless");
    render("unbuildable");
    EXPECT_EQ(calls, 2);

    TileRegistry empty;
    TileRenderContext ctx = rig.context(1);
    EXPECT_EQ(error_of([&] { empty.render("text", ctx); }), "LookupError: Unknown tile kind: text");
}

TEST(TileRegistry, FailuresOfTheFunctionsPassThrough) {
    struct Marker {};
    TileRegistry registry;
    registry.register_kind(
        "bad",
        [](TileBuildContext& ctx) -> Entity {
            // Stores a component before failing, to show that the registry doesn't undo what a
            // build function has already done.
            ctx.world.add(ctx.world.create(), std::make_shared<Marker>());
            throw ValueError("no pixels");
        },
        [](TileRenderContext&) { throw RuntimeError("lost context"); });
    World world;
    Dict env;
    const TileSpec spec{.id = "x", .kind = "bad"};
    TileBuildContext ctx{.world = world, .spec = spec, .env = env};
    // Errors keep their own type and text and are not turned into the LookupError used for unknown
    // kinds.
    EXPECT_EQ(error_of([&] { registry.build(ctx); }), "ValueError: no pixels");
    // Entity 1 is the one the failed build created in this fresh world.
    EXPECT_NE(world.try_get<Marker>(1), nullptr);  // what it stored stays
    RenderRig rig;
    TileRenderContext render_ctx = rig.context(1);
    EXPECT_EQ(error_of([&] { registry.render("bad", render_ctx); }), "RuntimeError: lost context");
}

TEST(TileEnv, WindowAndDispatcherRoundTrip) {
    CoalescingDispatcher dispatcher;
    // The pointers that went in must come out unchanged through the two readers.
    const Dict env = make_tile_env(fake_window(), &dispatcher);
    EXPECT_EQ(env_window(env), fake_window());
    EXPECT_EQ(env_dispatcher(env), &dispatcher);

    // Before a window exists: both keys, holding none.
    const Dict early = make_tile_env(nullptr, nullptr);
    EXPECT_TRUE(early.at("window").is_none());
    EXPECT_TRUE(early.at("dispatcher").is_none());
    EXPECT_EQ(env_window(early), nullptr);
    EXPECT_EQ(env_dispatcher(early), nullptr);

    // Absent keys and values of another type read as null.
    EXPECT_EQ(env_window(Dict{}), nullptr);
    // A wrong type does not throw, so a caller sees it just like a missing window and needs only
    // one null check.
    EXPECT_EQ(env_window(Dict{{"window", 42}}), nullptr);
    EXPECT_EQ(env_dispatcher(Dict{{"dispatcher", "d"}}), nullptr);
}

}  // namespace
