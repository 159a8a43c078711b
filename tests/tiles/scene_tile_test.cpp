// The scene tile: making the scene at build, drawing it through the
// framebuffer services, and the mouse handed on to it with injected input.

#include "mosaro/tiles/scene_tile.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/ui/texture.hpp"
#include "support/gui_harness.hpp"
#include "support/stub_scene.hpp"
#include "tiles/tile_rig.hpp"

using namespace mosaro;
using mosaro::testing::fake_window;
using mosaro::testing::GuiHarness;
using mosaro::testing::object_value;
using mosaro::testing::spec_with;
using mosaro::testing::TileRig;

namespace {

// Notes every mouse event with what its GLFW queries would see.
class RecordingScene final : public mosaro::testing::StubScene {
public:
    void mouse_press_event(GLFWwindow* window, int button, int action, int mods) override {
        // Noted before the throw below, so a press that fails is still on record. Any button but
        // the left is written as middle. The tests compare whole lists, so a right press handed on
        // by mistake would still show up as an extra event.
        note(window, fmt::format("{} {} mods {}", action == GLFW_PRESS ? "press" : "release",
                                 button == GLFW_MOUSE_BUTTON_LEFT ? "left" : "middle", mods));
        if (throw_on_press) throw std::runtime_error("scene failed");
    }
    void mouse_move_event(GLFWwindow* window, double x, double y) override { note(window, fmt::format("move {} {}", x, y)); }
    void wheel_event(GLFWwindow* window, double dx, double dy) override { note(window, fmt::format("wheel {} {}", dx, dy)); }

    // The events, each with the injected cursor and buttons (L, M: P or R).
    std::vector<std::string> events;
    // Makes the scene fail while it handles a press or a release, for the test of exceptions
    // during injection.
    bool throw_on_press = false;

private:
    // Reads the injection at the moment of the call, as a scene's own GLFW queries would. An
    // injection for another window counts as none. A button that is absent from the map reads as
    // R, just like a released one.
    void note(GLFWwindow* window, const std::string& event) {
        const InjectedInput* in = current_injection();
        std::string seen = "no injection";
        if (in && in->window == window) {
            auto state = [&](int b) {
                auto it = in->mouse_buttons.find(b);
                return it != in->mouse_buttons.end() && it->second == GLFW_PRESS ? 'P' : 'R';
            };
            seen = fmt::format("at {} {} L{} M{} R{} keys {}", in->cursor_pos.x, in->cursor_pos.y,
                               state(GLFW_MOUSE_BUTTON_LEFT), state(GLFW_MOUSE_BUTTON_MIDDLE),
                               state(GLFW_MOUSE_BUTTON_RIGHT), in->keys.size());
        }
        events.push_back(event + " [" + seen + "]");
    }
};

// Framebuffers without OpenGL: a texture id and the size asked for.
class FakeFramebuffers final : public SceneFramebuffers {
public:
    // Fills the view with whatever `texture` holds. Emptying `texture` therefore gives a view
    // without a texture, even though ensure() was called.
    void ensure(SceneView& view, int w, int h) override {
        calls.push_back(fmt::format("ensure {}x{}", w, h));
        view.texture_id = texture;
        view.size = {w, h};
    }
    void render(SceneView&) override { calls.push_back("render"); }
    std::vector<std::string> calls;
    std::optional<unsigned> texture = 42u;
};

// One scene tile drawn every frame at the top left of the host window.
struct SceneRig {
    TileRig rig;
    GuiHarness gui;
    FakeFramebuffers fbos;
    std::shared_ptr<RecordingScene> scene = std::make_shared<RecordingScene>();
    Entity entity = 0;
    std::shared_ptr<SceneTileCmp> cmp;
    ImVec2 area{300, 200};
    ImVec2 origin;
    // These three switches are read by draw(), so they take effect with the next frame.
    bool blocked = false;
    bool with_window = true;
    bool with_actions = true;

    // Runs one frame at once, so at() has a valid origin from the start. That frame already leaves
    // entries in fbos.calls, which tests clear before they count. The callback captures `this`, so
    // the rig must not move.
    SceneRig() {
        entity = rig.build(build_scene_tile, spec_with("scene", {{"scene", Value(std::shared_ptr<Scene>(scene))}}));
        cmp = rig.world.try_get<SceneTileCmp>(entity);
        gui.set_ui_in_window([this] { draw(); });
        gui.step();
    }
    void draw() {
        origin = ImGui::GetCursorScreenPos();
        auto ctx = rig.context(entity, area);
        ctx.input_blocked = blocked;
        // The context comes complete from the tile rig, and the parts a test wants missing are
        // taken out afterwards.
        if (!with_window) ctx.window = nullptr;
        if (!with_actions) ctx.actions = nullptr;
        render_scene_tile(ctx, fbos);
    }
    ImVec2 at(float x, float y) const { return ImVec2(origin.x + x, origin.y + y); }
    // Sums up the capture as text. Active input without a button would read "captured by -1".
    std::string capture() const {
        return cmp->input_active ? "captured by " + std::to_string(cmp->input_button.value_or(-1)) : "idle";
    }
};

}  // namespace

TEST(SceneTileBuild, ScenesFromObjectsAndFactories) {
    TileRig rig;
    // No scene: no window needed.
    rig.env = make_tile_env(nullptr, nullptr);
    // Three ways to give no scene: no key, a none value and an empty SceneSource. Each still
    // builds a component, with a null scene and no framebuffer or texture yet.
    for (const Dict& props : {Dict{}, Dict{{"scene", Value()}}, Dict{{"scene", object_value(SceneSource())}}}) {
        const auto cmp = rig.world.try_get<SceneTileCmp>(rig.build(build_scene_tile, spec_with("scene", props)));
        ASSERT_NE(cmp, nullptr);
        EXPECT_EQ(cmp->scene, nullptr);
        EXPECT_FALSE(cmp->fbo);
        EXPECT_FALSE(cmp->texture_id);
        EXPECT_EQ(cmp->size, FramebufferSize{});
        EXPECT_FALSE(cmp->input_active);
        EXPECT_FALSE(cmp->input_button);
    }

    // A scene without a window is refused, after the entity was taken.
    auto scene = std::make_shared<RecordingScene>();
    // Marks the numbering: the failed build takes before + 1, so the next create() gives before +
    // 2. No component was stored on the entity in between.
    const Entity before = rig.world.create();
    try {
        rig.build(build_scene_tile, spec_with("scene", {{"scene", Value(std::shared_ptr<Scene>(scene))}}));
        FAIL() << "a scene needs the window";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(),
                     "SceneTile requires build env['window'] (call App.set_blueprint after window creation).");
    }
    EXPECT_EQ(rig.world.create(), before + 2);
    EXPECT_EQ(rig.world.try_get<SceneTileCmp>(before + 1), nullptr);

    // The builds from here on need a window in the environment.
    rig.env = make_tile_env(fake_window(), nullptr);
    // An existing scene, in each form, is stored as it is.
    for (const Value& v : {Value(std::shared_ptr<Scene>(scene)), object_value(SceneSource(std::shared_ptr<Scene>(scene)))}) {
        const Entity e = rig.build(build_scene_tile, spec_with("scene", {{"scene", v}}));
        EXPECT_EQ(rig.world.get<SceneTileCmp>(e).scene, scene);
    }

    // A factory gets the window, the scenes' GLFW and the title; each build makes a new scene.
    std::vector<SceneParent> parents;
    const SceneFactory factory = [&](const SceneParent& p) {
        parents.push_back(p);
        return std::make_shared<RecordingScene>();
    };
    // The factory comes once inside a SceneSource and once bare, and both forms work. "Viewer"
    // reaches it as the title, while the second build gives no title and the factory gets an empty
    // one.
    const Entity a = rig.build(build_scene_tile, spec_with("scene", {{"scene", object_value(SceneSource(factory))}}, "Viewer"));
    const Entity b = rig.build(build_scene_tile, spec_with("scene", {{"scene", object_value(factory)}}));
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0].window, fake_window());
    EXPECT_EQ(parents[0].glfw, &scene_glfw());
    EXPECT_EQ(parents[0].title, "Viewer");
    EXPECT_EQ(parents[1].title, "");
    EXPECT_NE(rig.world.get<SceneTileCmp>(a).scene, rig.world.get<SceneTileCmp>(b).scene);

    // A factory that makes nothing, and a value that is no scene.
    try {
        // A factory that returns null is a ValueError naming the tile by its title, while a value
        // of the wrong type, like the 3 below, is a TypeError.
        rig.build(build_scene_tile, spec_with("scene", {{"scene", object_value(SceneFactory([](const SceneParent&) {
                                                            return std::shared_ptr<Scene>();
                                                        }))}},
                                              "Empty"));
        FAIL() << "a factory must make a scene";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "SceneTile 'Empty' is missing `scene`.");
    }
    EXPECT_THROW(rig.build(build_scene_tile, spec_with("scene", {{"scene", 3}})), TypeError);
}

TEST(SceneTileRender, DrawsTheFramebufferAtWholePixelsOrANotice) {
    SceneRig r;
    // Fractions are cut off: 300.9 by 200.5 asks for a framebuffer of 300x200.
    r.area = ImVec2(300.9f, 200.5f);
    r.fbos.calls.clear();
    r.gui.step();
    // The order matters: the framebuffer must have its size before the scene is rendered into it.
    EXPECT_EQ(r.fbos.calls, (std::vector<std::string>{"ensure 300x200", "render"}));
    bool found = false;
    for (const ImDrawCmd& cmd : r.gui.host_draw_list()->CmdBuffer)
        found = found || cmd.TextureId == texture_from_gl_id(42);
    EXPECT_TRUE(found) << "the framebuffer's texture is drawn";

    // A negative or zero side is raised to 1, so the framebuffer never gets an empty size.
    r.area = ImVec2(-4, 0);
    r.fbos.calls.clear();
    r.gui.step();
    EXPECT_EQ(r.fbos.calls, (std::vector<std::string>{"ensure 1x1", "render"}));

    // No texture after the framebuffer calls: a notice, and no input handled.
    r.area = ImVec2(300, 200);
    r.fbos.texture.reset();
    r.cmp->texture_id.reset();
    r.fbos.calls.clear();
    r.gui.click(r.at(50, 50));
    // Three frames of ensure and render. A missing texture doesn't stop the calls, so the tile can
    // recover as soon as one is there.
    EXPECT_EQ(r.fbos.calls.size(), 6u);
    EXPECT_TRUE(r.scene->events.empty());

    // No scene: a notice, no framebuffer call.
    r.cmp->scene.reset();
    r.fbos.calls.clear();
    r.gui.step();
    EXPECT_TRUE(r.fbos.calls.empty());

    // No component: nothing at all.
    GuiHarness gui;
    gui.frame_in_window([&] {
        const ImVec2 before = ImGui::GetCursorPos();
        // No component belongs to this entity. The layout cursor staying put shows that the tile
        // took up no space.
        auto ctx = r.rig.context(12345);
        render_scene_tile(ctx, r.fbos);
        EXPECT_EQ(ImGui::GetCursorPos().x, before.x);
        EXPECT_EQ(ImGui::GetCursorPos().y, before.y);
    });
    EXPECT_TRUE(r.fbos.calls.empty());
}

TEST(SceneTileInput, PressesMovesAndReleasesReachTheSceneWithInjectedInput) {
    SceneRig r;
    r.gui.hover(r.at(30, 40));
    r.gui.mouse_down();
    r.gui.step();
    EXPECT_EQ(r.capture(), "captured by 0");
    // The position is relative to the tile, not the screen, and the injected state already shows
    // the left button down.
    ASSERT_EQ(r.scene->events, (std::vector<std::string>{"press left mods 0 [at 30 40 LP MR RR keys 0]"}));
    EXPECT_EQ(r.rig.redraws, 1);

    // Dragging sends the cursor every frame; a right press is not handed on.
    r.gui.mouse_down(ImGuiMouseButton_Right);
    r.gui.move_mouse(r.at(50, 40));
    r.gui.step();
    r.gui.move_mouse(r.at(60, 45));
    r.gui.step();
    r.gui.mouse_up(ImGuiMouseButton_Right);
    r.gui.mouse_up();
    r.gui.step();
    // On the release the left button already reads R: the scene sees the state after the change.
    EXPECT_EQ(r.scene->events, (std::vector<std::string>{"press left mods 0 [at 30 40 LP MR RR keys 0]",
                                                         "move 50 40 [at 50 40 LP MR RR keys 0]",
                                                         "move 60 45 [at 60 45 LP MR RR keys 0]",
                                                         "release left mods 0 [at 60 45 LR MR RR keys 0]"}));
    EXPECT_EQ(r.capture(), "idle");
    // One redraw for each event handed on: the press, two moves and the release.
    EXPECT_EQ(r.rig.redraws, 4);

    // The wheel, with or without a capture.
    r.scene->events.clear();
    // No button is down here, so the wheel alone is enough to reach the scene.
    r.gui.wheel(r.at(10, 10), 1.0f);
    r.gui.hover(r.at(10, 10));
    r.gui.mouse_down(ImGuiMouseButton_Middle);
    r.gui.add_wheel(-1.0f);
    r.gui.step();
    // Press and second wheel step fall in one frame, and the press is sent first.
    EXPECT_EQ(r.scene->events, (std::vector<std::string>{"wheel 0 1 [at 10 10 LR MR RR keys 0]",
                                                         "press middle mods 0 [at 10 10 LR MP RR keys 0]",
                                                         "wheel 0 -1 [at 10 10 LR MP RR keys 0]"}));
    EXPECT_EQ(r.capture(), "captured by 2");

    // Leaving the image ends the capture with a release; coming back with the
    // button still held sends nothing until a new press.
    r.scene->events.clear();
    // The area is 300 wide, so x = 400 lies outside it.
    r.gui.hover(r.at(400, 10));
    r.gui.hover(r.at(20, 20));
    r.gui.hover(r.at(40, 20));
    // Unlike a real release, this one still shows the middle button as P, because the user is
    // holding it. The position is the one outside the image.
    EXPECT_EQ(r.scene->events, (std::vector<std::string>{"release middle mods 0 [at 400 10 LR MP RR keys 0]"}));
    EXPECT_EQ(r.capture(), "idle");
    r.gui.mouse_up(ImGuiMouseButton_Middle);
    r.gui.step();
    EXPECT_EQ(r.scene->events.size(), 1u);
}

TEST(SceneTileInput, BothButtonsInOneFrameAndEveryPressIsReleased) {
    SceneRig r;
    r.gui.hover(r.at(5, 5));
    r.gui.mouse_down(ImGuiMouseButton_Left);
    r.gui.mouse_down(ImGuiMouseButton_Middle);
    r.gui.step();
    // Only one button can hold the capture. The middle press takes it over, so the left button is
    // released first, although it is still down, and the scene gets a release for every press.
    EXPECT_EQ(r.scene->events, (std::vector<std::string>{"press left mods 0 [at 5 5 LP MP RR keys 0]",
                                                         "release left mods 0 [at 5 5 LP MP RR keys 0]",
                                                         "press middle mods 0 [at 5 5 LP MP RR keys 0]"}));
    EXPECT_EQ(r.capture(), "captured by 2");
    r.gui.mouse_up(ImGuiMouseButton_Left);
    r.gui.step();
    EXPECT_EQ(r.scene->events.size(), 3u) << "the left button no longer holds the capture";
    // Now the button that holds the capture comes up, and its release is sent.
    r.gui.mouse_up(ImGuiMouseButton_Middle);
    r.gui.step();
    EXPECT_EQ(r.scene->events.back(), "release middle mods 0 [at 5 5 LR MR RR keys 0]");
}

TEST(SceneTileInput, NothingWhileBlockedOrWithoutAWindow) {
    for (const char* condition : {"blocked", "no window"}) {
        SCOPED_TRACE(condition);
        SceneRig r;
        r.blocked = std::string(condition) == "blocked";
        r.with_window = std::string(condition) != "no window";
        r.gui.click(r.at(20, 20));
        r.gui.wheel(r.at(20, 20), 1.0f);
        EXPECT_TRUE(r.scene->events.empty());
        EXPECT_EQ(r.capture(), "idle");
        // A capture is set by hand, then the pointer leaves the area. In a normal frame that would
        // end the capture with a release, but these frames must not touch it.
        r.cmp->input_active = true;
        r.cmp->input_button = 0;
        r.gui.hover(r.at(500, 20));
        EXPECT_EQ(r.capture(), "captured by 0") << "the capture is left as it was";
    }

    // Without actions events still go through, without redraw requests.
    SceneRig quiet;
    quiet.with_actions = false;
    // The area is 300x200, so 299, 199 is the last whole pixel inside it.
    quiet.gui.click(quiet.at(299, 199));
    EXPECT_EQ(quiet.scene->events.size(), 2u) << "a press and its release, near the far corner";
    EXPECT_EQ(quiet.rig.redraws, 0);
}

TEST(SceneTileInput, AThrowingSceneLeavesTheOuterInjectionInForce) {
    SceneRig r;
    r.scene->throw_on_press = true;
    // Differs from the window in the tile's context, so the two injections can be told apart. It
    // is only compared.
    GLFWwindow* other = reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x2000});
    // Replaces the callback set by the rig, so that the tile is drawn inside an injection that is
    // already in force.
    r.gui.set_ui_in_window([&] {
        InjectInput outer({.window = other, .cursor_pos = {1, 2}});
        try {
            r.draw();
        } catch (const std::runtime_error&) {
            // By the time this handler runs, the tile's own injection has been unwound, while
            // `outer` is still alive. The current one must therefore be the outer one again.
            ASSERT_NE(current_injection(), nullptr);
            EXPECT_EQ(current_injection()->window, other);
            // Thrown on so that step() fails visibly, as the EXPECT_THROW below demands.
            throw;
        }
    });
    r.gui.hover(r.at(20, 20));
    r.gui.mouse_down();
    EXPECT_THROW(r.gui.step(), std::runtime_error);
    // With the callback left, the outer injection has ended too.
    EXPECT_EQ(current_injection(), nullptr);
    EXPECT_EQ(r.capture(), "captured by 0") << "the capture was set before the scene was told";
}
