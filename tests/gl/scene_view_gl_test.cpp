// Scenes drawn into real framebuffers: call order, pixels, resizing without
// leaks, and the OpenGL state the GUI pass finds afterwards.

#include "gl_test_support.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "demo_scene.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/integrations/prismo_scene_view.hpp"
#include "mosaro/ui/texture.hpp"

namespace {

using mosaro::SceneView;
using mosaro::testing::gl_int;
using mosaro::testing::GlTest;
using mosaro::testing::read_texture;
using ::testing::ElementsAre;

// A scene that notes each call with the OpenGL state it finds.
class RecordingScene final : public mosaro::Scene {
public:
    // Both arguments are handed back unchanged by has_camera and bg_color, so a test picks the
    // path through the renderer with them: without a camera no projection call is expected, and an
    // empty colour asks for the default one.
    RecordingScene(bool camera, std::optional<std::array<float, 4>> bg) : _camera(camera), _bg(bg) {}

    void set_embedded_size(int w, int h) override { note(fmt::format("set_embedded_size({}, {})", w, h)); }
    void flush_deferred_deletes() override { note("flush_deferred_deletes"); }
    std::optional<std::array<float, 4>> bg_color() const override { return _bg; }
    bool has_camera() const override { return _camera; }
    void set_proj_matrix(double aspect) override { note(fmt::format("set_proj_matrix({})", aspect)); }
    void render_shadows() override { note("render_shadows"); }
    void render_lights() override { note("render_lights"); }
    // The call is noted before the throw, so a failing scene still lists render_items as its last
    // entry.
    void render_items() override {
        note("render_items");
        if (throw_in_items) throw std::runtime_error("scene failed");
    }

    std::vector<std::string> calls;
    // Stays at -1 until a call finds a framebuffer bound; a later such call overwrites it, so it
    // ends as the binding the last drawing call saw.
    GLint framebuffer = -1;  // the binding while drawing
    bool throw_in_items = false;

private:
    // The binding decides what is stored. With framebuffer 0 bound the bare text goes in,
    // otherwise the viewport and depth state are added, so an entry without brackets proves that
    // the call came while the default framebuffer was bound.
    void note(const std::string& call) {
        const GLint bound = gl_int(GL_DRAW_FRAMEBUFFER_BINDING);
        if (bound == 0) {
            calls.push_back(call);
            return;
        }
        framebuffer = bound;
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The mask is read apart from the depth test because glClear leaves the depth buffer
        // untouched while the mask is off, whatever the test is set to.
        GLboolean depth_mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        calls.push_back(fmt::format("{} [bound, viewport {}x{}, depth test {}, depth mask {}]", call, viewport[2],
                                    viewport[3], glIsEnabled(GL_DEPTH_TEST) ? "on" : "off", depth_mask ? "on" : "off"));
    }
    bool _camera;
    std::optional<std::array<float, 4>> _bg;
};

// The state a GUI pass relies on: default framebuffer, its own viewport, no depth test.
struct GuiState {
    GLint draw = 0;
    GLint read = 0;
    std::array<GLint, 4> viewport{};
    bool depth_test = false;
    // The defaulted comparison covers every member, so a new field takes part in the checks once
    // gui_state fills it.
    bool operator==(const GuiState&) const = default;
};
// The draw and read bindings are queried separately because OpenGL can bind them to different
// framebuffers; comparing one alone would miss a restore that forgot the other.
GuiState gui_state() {
    GuiState s{.draw = gl_int(GL_DRAW_FRAMEBUFFER_BINDING), .read = gl_int(GL_READ_FRAMEBUFFER_BINDING)};
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    s.depth_test = glIsEnabled(GL_DEPTH_TEST);
    return s;
}

// Rounds the wanted value to a byte and accepts one step either way, since drivers may round
// differently when they store a float in 8 bits. For 0.2 the wanted byte is 51, and 50 to 52 pass.
// The cast cuts towards zero, so want must not be negative.
bool near(std::uint8_t got, float want) {
    return std::abs(int(got) - int(want * 255.0f + 0.5f)) <= 1;
}

using SceneViewGl = GlTest;

TEST_F(SceneViewGl, DrawsInTheSceneOrderInsideTheFramebufferAndPutsTheGuiStateBack) {
    // The offset and size differ from the scene's 64x48, so a viewport left behind by the scene,
    // or reset to an origin of zero, shows up in the comparison with the state saved next.
    glViewport(3, 4, 100, 50);
    const GuiState before = gui_state();

    auto scene = std::make_shared<RecordingScene>(true, std::nullopt);
    SceneView view{.scene = scene};
    // This size comes back in three places below: in set_embedded_size, in the viewport, and as
    // the aspect 64 / 48.
    mosaro::ensure_scene_fbo(view, 64, 48);
    ASSERT_TRUE(view.fbo);
    mosaro::render_scene_to_fbo(view);

    const char* bound = " [bound, viewport 64x48, depth test on, depth mask on]";
    // The long fraction is the shortest text that identifies the double 64.0 / 48.0, so an aspect
    // computed in float precision would not match. ElementsAre also fixes the order and the number
    // of calls.
    EXPECT_THAT(scene->calls, ElementsAre("set_embedded_size(64, 48)", "flush_deferred_deletes",
                                          std::string("set_proj_matrix(1.3333333333333333)") + bound,
                                          std::string("render_shadows") + bound, std::string("render_lights") + bound,
                                          std::string("render_items") + bound));
    EXPECT_EQ(scene->framebuffer, GLint(view.fbo->id()));
    EXPECT_EQ(gui_state(), before);

    // No camera: no projection; a failing scene still leaves the state as found.
    auto failing = std::make_shared<RecordingScene>(false, std::nullopt);
    failing->throw_in_items = true;
    // Only the scene is swapped. The framebuffer stays, so the same 64x48 suffix is expected from
    // the failing scene.
    view.scene = failing;
    EXPECT_THROW(mosaro::render_scene_to_fbo(view), std::runtime_error);
    // The five are the size, the flush, shadows, lights and items. With the projection left out,
    // render_shadows moves up to index 2.
    EXPECT_EQ(failing->calls.size(), 5u);
    EXPECT_EQ(failing->calls[2], std::string("render_shadows") + bound);
    EXPECT_EQ(gui_state(), before);
}

TEST_F(SceneViewGl, ClearsToTheSceneColourOrTheDefault) {
    const std::array<float, 4> blue = {0.0f, 0.2f, 0.8f, 1.0f};
    // The first round has a colour of its own; the second is empty, so value_or yields the default
    // that the renderer must have used too.
    for (const auto& bg : {std::optional(blue), std::optional<std::array<float, 4>>()}) {
        const std::array<float, 4> want = bg.value_or(mosaro::DEFAULT_SCENE_CLEAR_COLOR);
        // The drawing methods of this scene only take notes, so whatever the texture holds
        // afterwards comes from the clear.
        SceneView view{.scene = std::make_shared<RecordingScene>(false, bg)};
        mosaro::ensure_scene_fbo(view, 64, 48);
        mosaro::render_scene_to_fbo(view);
        const std::vector<std::uint8_t> rgb = read_texture(*view.texture_id, GL_RGB);
        // Three bytes for each of 3072 pixels make 9216. This is an assertion that stops the test,
        // because the loop reads three bytes at a time.
        ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
        int off = 0;
        // Wrong pixels are counted and reported once, instead of up to 3072 separate failures.
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            off += near(rgb[i], want[0]) && near(rgb[i + 1], want[1]) && near(rgb[i + 2], want[2]) ? 0 : 1;
        EXPECT_EQ(off, 0) << "pixels not of the clear colour";
    }
}

TEST_F(SceneViewGl, TheDemoSceneDrawsItsCubeOverItsBackground) {
    SceneView view{.scene = std::make_shared<demo::DemoScene>(mosaro::SceneParent{
                       .window = window->handle(), .glfw = &mosaro::scene_glfw(), .title = "Scene"})};
    mosaro::ensure_scene_fbo(view, 64, 48);
    mosaro::render_scene_to_fbo(view);
    const std::vector<std::uint8_t> rgb = read_texture(*view.texture_id, GL_RGB);
    // Rows are 64 pixels of three bytes without padding, so pixel(32, 24) starts at byte (24 * 64
    // + 32) * 3 = 4704. The pointer reaches into rgb and holds only while that vector is left
    // alone.
    auto pixel = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * 64 + x) * 3]; };
    const auto bg = demo::DemoScene::BACKGROUND;
    const std::uint8_t* corner = pixel(0, 0);
    EXPECT_TRUE(near(corner[0], bg[0]) && near(corner[1], bg[1]) && near(corner[2], bg[2]))
        << int(corner[0]) << " " << int(corner[1]) << " " << int(corner[2]);
    // The centre only has to differ from the background, so the cube's colours can change without
    // breaking the test.
    const std::uint8_t* centre = pixel(32, 24);
    EXPECT_FALSE(near(centre[0], bg[0]) && near(centre[1], bg[1]) && near(centre[2], bg[2])) << "no cube drawn";
}

TEST_F(SceneViewGl, ResizingReplacesStorageWithoutLeaking) {
    using namespace mosaro::testing;
    // The counts are baselines: the context may already hold objects, so the checks below compare
    // differences and not totals.
    const int textures = count_textures();
    const int renderbuffers = count_renderbuffers();
    const int framebuffers = count_framebuffers();
    {
        SceneView view;
        mosaro::ensure_scene_fbo(view, 640, 480);
        ASSERT_TRUE(view.texture_id);
        const unsigned texture = *view.texture_id;
        // Kept for comparing addresses only; the view goes on owning the framebuffer.
        const mosaro::platform::Framebuffer* fbo = view.fbo.get();
        EXPECT_EQ(view.size, (mosaro::FramebufferSize{640, 480}));

        mosaro::ensure_scene_fbo(view, 640, 480);
        EXPECT_EQ(view.fbo.get(), fbo) << "same size: nothing to do";
        // From 640x480 the first step grows the width alone, the second shrinks both sides, so
        // storage has to follow in both directions.
        for (const auto& [w, h] : {std::pair{800, 480}, {32, 16}}) {
            mosaro::ensure_scene_fbo(view, w, h);
            EXPECT_EQ(view.fbo.get(), fbo) << "resized in place";
            EXPECT_EQ(view.size, (mosaro::FramebufferSize{w, h}));
            EXPECT_EQ(*view.texture_id, view.fbo->color_texture());
            // Reading the texture back shows that the storage itself changed and not just the
            // recorded size: 32x16 must give 1536 bytes.
            EXPECT_EQ(read_texture(*view.texture_id, GL_RGB).size(), std::size_t(w) * h * 3);
        }
        // The texture name survives both resizes, so an id taken earlier still refers to the
        // view's current picture.
        EXPECT_EQ(*view.texture_id, texture);
        // Counted while the view is alive: one colour texture, one renderbuffer and one
        // framebuffer, however many resizes came before.
        EXPECT_EQ(count_textures(), textures + 1);
        EXPECT_EQ(count_renderbuffers(), renderbuffers + 1);
        EXPECT_EQ(count_framebuffers(), framebuffers + 1);
    }
    EXPECT_EQ(count_textures(), textures) << "the view releases its framebuffer";
    EXPECT_EQ(count_renderbuffers(), renderbuffers);
    EXPECT_EQ(count_framebuffers(), framebuffers);
}

// Sizes beyond the context's limits never reach the driver (some drivers
// smash their stack on them): a ValueError before anything is allocated, and
// the view and its framebuffer stay as they were.
TEST_F(SceneViewGl, SizesBeyondTheLimitAreRefusedAndLeakNothing) {
    using namespace mosaro::testing;
    // The framebuffer has a texture and a renderbuffer of the same size, so the smaller of the two
    // limits governs.
    const int limit = std::min(gl_int(GL_MAX_TEXTURE_SIZE), gl_int(GL_MAX_RENDERBUFFER_SIZE));
    // 1073741824 is 2^30; at four bytes a pixel that would be 2^32 bytes, one more than 32 bits
    // can hold. limit + 1 is the first size to be refused. Pairing a large side with 1 tests width
    // and height separately.
    const std::pair<int, int> sizes[] = {
        {1073741824, 1}, {1, 1073741824}, {INT_MAX, INT_MAX}, {limit + 1, 1}, {1, limit + 1}};
    const int textures = count_textures();
    const int renderbuffers = count_renderbuffers();
    const int framebuffers = count_framebuffers();
    auto nothing_leaked = [&] {
        EXPECT_EQ(count_textures(), textures);
        EXPECT_EQ(count_renderbuffers(), renderbuffers);
        EXPECT_EQ(count_framebuffers(), framebuffers);
    };
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(fmt::format("{}x{}", w, h));
        try {
            mosaro::platform::Framebuffer fbo(w, h);
            // Reached only when the constructor returns; without it, a size wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const mosaro::ValueError& e) {
            EXPECT_EQ(e.what(), fmt::format("framebuffer of {}x{} pixels exceeds the largest size OpenGL allows "
                                            "here ({}x{})",
                                            w, h, limit, limit));
        }
        nothing_leaked();

        // An empty view takes the path that creates a framebuffer, and a refusal must leave its
        // fields at their defaults. The block after this loop covers the path that resizes an
        // existing one.
        SceneView empty;
        EXPECT_THROW(mosaro::ensure_scene_fbo(empty, w, h), mosaro::ValueError);
        EXPECT_FALSE(empty.fbo);
        EXPECT_FALSE(empty.texture_id);
        EXPECT_EQ(empty.size, (mosaro::FramebufferSize{0, 0}));
        nothing_leaked();
    }
    {
        SceneView view{.scene = std::make_shared<RecordingScene>(false, std::nullopt)};
        mosaro::ensure_scene_fbo(view, 64, 48);
        const unsigned texture = *view.texture_id;
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(fmt::format("resized to {}x{}", w, h));
            EXPECT_THROW(mosaro::ensure_scene_fbo(view, w, h), mosaro::ValueError);
            EXPECT_EQ(view.size, (mosaro::FramebufferSize{64, 48}));
            EXPECT_EQ(*view.texture_id, texture);
            EXPECT_EQ(view.fbo->width(), 64);
            // The old storage must still be there at 9216 bytes, which the size fields alone could
            // not show.
            EXPECT_EQ(read_texture(texture, GL_RGB).size(), 64u * 48u * 3u);
        }
        mosaro::render_scene_to_fbo(view);  // still whole
        // The limit itself is allowed.
        mosaro::ensure_scene_fbo(view, limit, 1);
        // One row is enough to reach the limit. A full square would cost far more memory: with a
        // limit of 16384 and four bytes a pixel, 1 GiB.
        EXPECT_EQ(view.size, (mosaro::FramebufferSize{limit, 1}));
    }
    nothing_leaked();
}

TEST_F(SceneViewGl, TheGuiShowsTheSceneRightAfterItIsDrawn) {
    SceneView view{.scene = std::make_shared<RecordingScene>(false, std::array<float, 4>{1.0f, 0.6f, 0.0f, 1.0f})};
    mosaro::platform::ImGuiOnGlWindow gui(*window);
    // Without a file name Dear ImGui neither loads nor saves window settings, so no layout carries
    // over between runs. It has to be set before the first frame, which is when the settings are
    // loaded.
    ImGui::GetIO().IniFilename = nullptr;
    gui.new_frame();
    // What a scene tile does within its frame: draw the scene, then show it.
    mosaro::ensure_scene_fbo(view, 64, 48);
    mosaro::render_scene_to_fbo(view);
    // The rectangle is 64x48, one screen pixel for each texel. The texture's v runs from 1 down to
    // 0 because OpenGL stores the bottom row first while Dear ImGui counts downwards.
    ImGui::GetBackgroundDrawList()->AddImage(mosaro::texture_from_gl_id(*view.texture_id), ImVec2(10, 10),
                                             ImVec2(74, 58), ImVec2(0, 1), ImVec2(1, 0));
    // Clears whichever framebuffer is bound. Had the scene's stayed bound, its orange would be
    // wiped here and the first pixel check would fail.
    window->clear(0.0f, 0.0f, 1.0f);
    gui.render();
    const auto image = mosaro::platform::read_framebuffer(WIDTH, HEIGHT);
    // 0.6 * 255 is 153, or 0x99, which gives ff9900 with full alpha. The point lies inside the
    // image's area from (10, 10) to (74, 58); the next one lies well outside.
    EXPECT_EQ(image.pixel(40, 30), 0xff9900ffu) << "the scene, drawn by the GUI";
    EXPECT_EQ(image.pixel(200, 200), 0x0000ffffu) << "the window's own background";
}

// A scene that resets the clock and switches contexts as it likes, through
// the GLFW it was given.
class UnrulyScene final : public mosaro::Scene {
public:
    // Only a reference is kept, and the destructor still calls through it, so the GlfwApi object
    // must outlive the scene.
    explicit UnrulyScene(mosaro::GlfwApi& glfw) : _glfw(glfw) {}
    ~UnrulyScene() override { _glfw.terminate(); }

    void set_embedded_size(int, int) override { _glfw.set_time(0.0); }
    // Leaves no context current just before drawing begins, so the renderer must bring the
    // application's back before its next OpenGL call.
    void flush_deferred_deletes() override { _glfw.make_context_current(nullptr); }
    bool has_camera() const override { return false; }
    void set_proj_matrix(double) override {}
    void render_shadows() override {
        _glfw.window_hint(GLFW_VISIBLE, GLFW_FALSE);
        _own = _glfw.create_window(32, 32, "scene's own", nullptr, nullptr);
        // GLFW window hints last until they are changed, so the hint is put back for windows
        // created later.
        _glfw.window_hint(GLFW_VISIBLE, GLFW_TRUE);
        _glfw.make_context_current(_own);
    }
    // Asks GLFW and OpenGL directly, not through the wrapper, to see what is really current.
    // render_shadows has just switched to the scene's own window, so finding the application's
    // here means the switch was undone between the two calls.
    void render_lights() override {
        context_in_lights = glfwGetCurrentContext();
        framebuffer_in_lights = gl_int(GL_DRAW_FRAMEBUFFER_BINDING);
    }
    // The last drawing call ends on the scene's own context, so the renderer has to restore after
    // it as well.
    void render_items() override { _glfw.make_context_current(_own); }
    void mouse_move_event(GLFWwindow*, double, double) override { _glfw.make_context_current(_own); }

    GLFWwindow* context_in_lights = nullptr;
    GLint framebuffer_in_lights = -1;

private:
    mosaro::GlfwApi& _glfw;
    GLFWwindow* _own = nullptr;
};

TEST_F(SceneViewGl, ASceneKeepsItsClockAndContextSwitchesToItself) {
    // One frame is drawn first so that Dear ImGui has a time from before the scene resets its
    // clock; the frame at the end is measured against it.
    mosaro::platform::ImGuiOnGlWindow gui(*window);
    ImGui::GetIO().IniFilename = nullptr;
    gui.new_frame();
    gui.render();

    // Declared before the scene and the view, so it is destroyed after them and ~UnrulyScene can
    // still call it.
    mosaro::SceneGlfw scenes_glfw(mosaro::real_glfw());
    auto scene = std::make_shared<UnrulyScene>(scenes_glfw);
    SceneView view{.scene = scene};
    // Had the reset reached the real clock, glfwGetTime would restart near zero and fall below
    // this value. The scene's own clock does restart, and so reads less.
    const double before = glfwGetTime();
    mosaro::ensure_scene_fbo(view, 64, 48);
    mosaro::render_scene_to_fbo(view);
    EXPECT_EQ(scene->context_in_lights, window->handle()) << "the next scene call finds the application's context";
    EXPECT_EQ(scene->framebuffer_in_lights, GLint(view.fbo->id()));
    EXPECT_EQ(glfwGetCurrentContext(), window->handle());
    EXPECT_GE(glfwGetTime(), before) << "the application's clock runs on";
    EXPECT_LT(scenes_glfw.get_time(), before) << "the scene's clock was set back";

    {
        // The event is called directly here, without the renderer around it, so this guard is what
        // restores the context when the block ends.
        mosaro::KeepCurrentContext keep;
        scene->mouse_move_event(window->handle(), 1.0, 2.0);
    }
    EXPECT_EQ(glfwGetCurrentContext(), window->handle());

    // Dear ImGui's next frame finds time moving forward and its own context.
    gui.new_frame();
    ImGui::GetBackgroundDrawList()->AddImage(mosaro::texture_from_gl_id(*view.texture_id), ImVec2(0, 0),
                                             ImVec2(64, 48));
    gui.render();
    EXPECT_GT(ImGui::GetIO().DeltaTime, 0.0f);
}

TEST_F(SceneViewGl, TheDemoSceneOrbitsWhileTheLeftButtonDrags) {
    demo::DemoScene scene({.window = window->handle(), .glfw = &mosaro::scene_glfw(), .title = "Scene"});
    GLFWwindow* w = window->handle();
    // The injected cursor and button last for one event, since scope ends when the lambda returns.
    // Callers repeat the same position in the event's arguments, so the scene gets the same answer
    // from either source.
    auto with_input = [&](double x, double y, int left, auto&& events) {
        mosaro::InjectInput scope(
            {.window = w, .cursor_pos = {x, y}, .mouse_buttons = {{GLFW_MOUSE_BUTTON_LEFT, left}}});
        events();
    };
    const double yaw = scene.yaw();
    const double pitch = scene.pitch();
    with_input(10, 10, GLFW_PRESS, [&] { scene.mouse_press_event(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0); });
    with_input(30, 0, GLFW_PRESS, [&] { scene.mouse_move_event(w, 30, 0); });
    // The cursor went from (10, 10) to (30, 0), so 20 and -10 pixels at 0.01 a pixel give +0.2 and
    // -0.1.
    EXPECT_DOUBLE_EQ(scene.yaw(), yaw + 0.2);
    EXPECT_DOUBLE_EQ(scene.pitch(), pitch - 0.1);
    with_input(30, 0, GLFW_RELEASE, [&] { scene.mouse_press_event(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0); });
    with_input(90, 90, GLFW_RELEASE, [&] { scene.mouse_move_event(w, 90, 90); });
    // The move after the release covers 60 pixels sideways, which would have added another 0.6
    // while dragging.
    EXPECT_DOUBLE_EQ(scene.yaw(), yaw + 0.2) << "no orbit after the release";
    EXPECT_FALSE(scene.dragging());

    const double distance = scene.distance();
    with_input(0, 0, GLFW_RELEASE, [&] { scene.wheel_event(w, 0.0, 1.0); });
    EXPECT_DOUBLE_EQ(scene.distance(), distance * 0.9);
}

}  // namespace
