// The tile accessors, reached through the active application: every accessor
// against no application, an unknown id, a tile of another kind and its own
// kind; the live objects they hand out; calls from other threads.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "mosaro/core/errors.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "mosaro/tiles/scene_tile.hpp"
#include "mosaro/tiles/text_tile.hpp"
#include "support/stub_scene.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;

namespace {

using A = AppTestAccess;

// Builds a 2 by 3 array of six bytes, all equal to v. The tests compare a taken image with a
// freshly built one, so a distinct v for each call is what tells one image from another.
Value image(std::uint8_t v) {
    return Value(make_array(std::vector<std::uint8_t>(2 * 3, v), {2, 3}));
}

// One tile of every built-in kind.
struct AccessRig {
    // Members are destroyed in reverse order, so the scene held here is let go before the
    // application. The tests keep the pointer to compare it with what App::scene() hands out.
    FakeApp app;
    std::shared_ptr<mosaro::testing::StubScene> stub = std::make_shared<mosaro::testing::StubScene>();

    AccessRig() {
        app->set_blueprint(Blueprint({TextTile{.id = "text", .content = "hello"},
                                      ImageTile{.id = "image"},
                                      SceneTile{.id = "scene", .scene = std::shared_ptr<Scene>(stub)},
                                      SceneTile{.id = "empty_scene"},
                                      WidgetTile{.id = "widgets"}},
                                     LayoutH({LayoutChild{std::vector<std::string>{"text", "image"}},
                                              LayoutChild{std::vector<std::string>{"scene", "empty_scene", "widgets"}}})));
        // Installing a blueprint raises the redraw flag by itself. It is lowered here so that a
        // raised flag later in a test can only come from the call being tested.
        A::set_redraw_flag(*app, false);
    }
};

TEST(TileAccessors, EveryAccessorFailsWithoutALiveApplication) {
    // Runs before any FakeApp exists in this test, so each lambda meets the state without an
    // active application. A new static accessor belongs in this list too.
    const std::vector<std::function<void()>> calls = {
        [] { App::get_tile_entity("t"); },        [] { App::text_tile("t"); },
        [] { App::set_text_tile("t", "x"); },     [] { App::image_tile("t"); },
        [] { App::set_image("t", image(1)); },    [] { App::scene("t"); },
        [] { App::get_state("t"); },
    };
    // Catching by hand checks the type and the message together. ADD_FAILURE does not stop the
    // loop, so one accessor that fails to throw does not hide the others; an exception of another
    // type leaves the test and fails it.
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), "No active App instance. Create App() first.");
        }
    }
    // The object is still alive after shutdown(), yet the accessors refuse: what counts is the
    // active place, which shutdown gives up, not the lifetime of the App.
    FakeApp gone;
    gone->shutdown();
    EXPECT_THROW(App::get_state("t"), RuntimeError) << "after its shutdown too";
}

TEST(TileAccessors, LookupsByKind) {
    AccessRig rig;
    // The ids double as the names of the kinds, so each expectation is worked out from the id. For
    // "image" only image_tile() gives a pointer; "empty_scene" and "widgets" match none of the
    // three, although both have an entity.
    for (const char* id : {"text", "image", "scene", "empty_scene", "widgets"}) {
        SCOPED_TRACE(id);
        const std::string kind = id;
        EXPECT_TRUE(App::get_tile_entity(id));
        EXPECT_EQ(App::text_tile(id) != nullptr, kind == "text");
        EXPECT_EQ(App::image_tile(id) != nullptr, kind == "image");
        EXPECT_EQ(App::scene(id) != nullptr, kind == "scene") << "a scene tile without a scene gives none";
    }
    // Compares pointers: the scene comes back as the same object the blueprint was given, not a
    // copy.
    EXPECT_EQ(App::scene("scene"), rig.stub);
    // An unknown id is no error while an application is active: the entity lookup gives nullopt
    // and the others null. The empty id counts as unknown as well.
    for (const char* unknown : {"nope", ""}) {
        EXPECT_EQ(App::get_tile_entity(unknown), std::nullopt);
        EXPECT_EQ(App::text_tile(unknown), nullptr);
        EXPECT_EQ(App::image_tile(unknown), nullptr);
        EXPECT_EQ(App::scene(unknown), nullptr);
    }
    // Live objects: the very component the world holds.
    EXPECT_EQ(App::text_tile("text"), rig.app->world.try_get<TextTileCmp>(*App::get_tile_entity("text")));
}

TEST(TileAccessors, SettersChangeTheirKindOnlyAndAskForAFrame) {
    AccessRig rig;
    // Another kind or an unknown id: nothing changes, no redraw.
    for (const char* id : {"image", "widgets", "nope"}) App::set_text_tile(id, "changed");
    // Text, scene and unknown ids are all passed over without an exception, so a caller learns of
    // a wrong id only by looking the tile up.
    for (const char* id : {"text", "scene", "nope"}) App::set_image(id, image(9));
    EXPECT_FALSE(A::redraw_flag(*rig.app));
    EXPECT_EQ(App::text_tile("text")->content(), "hello");
    EXPECT_FALSE(App::image_tile("image")->has_pending_image());

    App::set_text_tile("text", "new text");
    EXPECT_EQ(App::text_tile("text")->content(), "new text");
    EXPECT_TRUE(App::text_tile("text")->read_only()) << "no flag given: it keeps its value";
    EXPECT_TRUE(A::redraw_flag(*rig.app));
    App::set_text_tile("text", "new text", false);
    EXPECT_FALSE(App::text_tile("text")->read_only());
    // The setters above left the flag raised; without lowering it the next expectation would pass
    // on their request.
    A::set_redraw_flag(*rig.app, false);
    App::set_text_tile("text", "new text");
    EXPECT_TRUE(A::redraw_flag(*rig.app)) << "the same text still asks for a frame";

    // Two images are set with no frame in between. The second replaces the first instead of
    // queueing behind it, so taking the pending image gives the one filled with 2.
    App::set_image("image", image(1));
    App::set_image("image", image(2));
    EXPECT_EQ(App::image_tile("image")->take_pending_image(), image(2)) << "only the newest waits";
}

TEST(TileAccessors, StateMapsForAnyIdAndTheSameMapEachTime) {
    AccessRig rig;
    // A state map is made on first request for whatever id is asked, tile or not, and kept: the
    // later request compares equal as a pointer, so the value set in between is in the same map.
    const std::shared_ptr<StateMap> state = App::get_state("not a tile");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->size(), 0u);
    state->set("k", 1);
    EXPECT_EQ(App::get_state("not a tile"), state);
    EXPECT_EQ(App::get_state("widgets"), rig.app->ui.get_tile_state("widgets")) << "the map the tile's renders get";
}

TEST(TileAccessors, ClosedTilesStayReachableAndComeBackWithReset) {
    AccessRig rig;
    // The entity is noted before closing, since closing must keep it: the tile leaves the layout
    // while its component still takes new text.
    const Entity e = *App::get_tile_entity("text");
    rig.app->ui.close_tile("text");
    EXPECT_EQ(App::get_tile_entity("text"), e);
    App::set_text_tile("text", "while closed");
    rig.app->ui.reset_layout();
    EXPECT_EQ(App::text_tile("text")->content(), "while closed");
    // The content alone would not show that the tile is back, because accessors reach closed tiles
    // too. So each tabs node of the runtime layout is searched for the entity.
    bool back = false;
    for (const NodePath& p : rig.app->ui.get_tabs_paths())
        for (Entity tab : node_at(rig.app->ui.get_runtime_layout()->node, p)->as_tabs()->tabs) back = back || tab == e;
    EXPECT_TRUE(back);
}

TEST(TileAccessors, SettersFromOtherThreadsRunAtTheNextFrame) {
    AccessRig rig;
    // The thread is joined before anything is checked, so the old content seen below means that
    // the calls were posted, not that the worker was still running.
    std::thread([] {
        App::set_text_tile("text", "from a worker", false);
        App::set_image("image", image(5));
        App::set_text_tile("nope", "ignored");
    }).join();
    EXPECT_EQ(App::text_tile("text")->content(), "hello") << "posted to the interface thread";
    EXPECT_FALSE(App::image_tile("image")->has_pending_image());
    EXPECT_TRUE(A::redraw_flag(*rig.app)) << "the posting asks for the frame that runs it";
    // Runs the posted calls on this thread, without drawing a frame. The call for the unknown id
    // runs here as well and is passed over as it would be on the interface thread.
    A::dispatcher(*rig.app).drain_ui();
    EXPECT_EQ(App::text_tile("text")->content(), "from a worker");
    EXPECT_FALSE(App::text_tile("text")->read_only());
    EXPECT_EQ(App::image_tile("image")->take_pending_image(), image(5));
}

TEST(TileAccessors, TheBuiltInKindsAreRegistered) {
    FakeApp app;
    // Building each kind through the application's registry works; an
    // unregistered one is refused.
    EXPECT_NO_THROW(app->set_blueprint(Blueprint({TextTile{.id = "t"}, WidgetTile{.id = "w"}, ImageTile{.id = "i"},
                                                  SceneTile{.id = "s"}},
                                                 LayoutH({"t", "w", "i", "s"}))));
    // The kind is looked up by its string when the blueprint is installed, so a name nobody
    // registered ends in LookupError there rather than at the first drawing.
    EXPECT_THROW(app->set_blueprint(Blueprint({TileSpec{.id = "x", .kind = "Text"}}, LayoutH({"x"}))), LookupError);
}

}  // namespace
