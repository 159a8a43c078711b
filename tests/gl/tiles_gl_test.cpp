// The image and scene tiles in a real window: what reaches the screen, and
// the OpenGL objects they own going away with their components.

#include "gl_test_support.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/core/state_map.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/builtin.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "mosaro/tiles/scene_tile.hpp"
#include "support/gui_harness.hpp"
#include "support/stub_scene.hpp"

namespace {

using mosaro::testing::count_framebuffers;
using mosaro::testing::count_renderbuffers;
using mosaro::testing::count_textures;
using mosaro::testing::GlTest;

class OrangeScene final : public mosaro::testing::StubScene {
public:
    // 0.6 * 255 is 153, or 0x99, so the scene must appear on screen as exactly 0xff9900ff.
    std::optional<std::array<float, 4>> bg_color() const override { return std::array<float, 4>{1.0f, 0.6f, 0.0f, 1.0f}; }
};

// A scene that leaves no context current whenever it is made or handed an event.
class ContextDroppingScene final : public mosaro::testing::StubScene {
public:
    // Runs inside the SceneFactory while the tile is being built, so the context is lost in the
    // middle of build_scene_tile.
    ContextDroppingScene() { glfwMakeContextCurrent(nullptr); }
    // Calls GLFW directly and not through a GlfwApi, so no wrapper can catch the switch and the
    // tile itself has to restore the context. An action other than GLFW_PRESS is noted as a
    // release.
    void mouse_press_event(GLFWwindow*, int, int action, int) override {
        glfwMakeContextCurrent(nullptr);
        events.push_back(action == GLFW_PRESS ? "press" : "release");
    }
    void wheel_event(GLFWwindow*, double, double) override {
        glfwMakeContextCurrent(nullptr);
        events.push_back("wheel");
    }
    std::vector<std::string> events;
};

// A 4 x 2 image: the top row red, the bottom row blue.
mosaro::Value red_over_blue() {
    // The bytes are appended row by row with the top row first, red for y = 0 and blue for y = 1.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::array<std::uint8_t, 3> c = y == 0 ? std::array<std::uint8_t, 3>{255, 0, 0}
                                                         : std::array<std::uint8_t, 3>{0, 0, 255};
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    // The shape is height, width, channels: 2 * 4 * 3 = 24 bytes, just what the loops appended.
    return mosaro::Value(mosaro::make_array(std::move(rgb), {2, 4, 3}));
}

// Packs a colour the way the pixel checks write theirs, red in the highest byte and alpha in the
// lowest. Alpha is fixed at 0xff whatever the colour holds. Components are rounded, so 0.5 becomes
// 128, or 0x80.
std::uint32_t rgba(const mosaro::RGBA& c) {
    auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255.0 + 0.5); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | 0xffu;
}

using TilesGl = GlTest;

TEST_F(TilesGl, ImageAndSceneTilesReachTheScreenAndReleaseWhatTheyOwn) {
    mosaro::platform::ImGuiOnGlWindow gui(*window);
    ImGui::GetIO().IniFilename = nullptr;
    mosaro::World world;
    mosaro::TileRegistry registry;
    mosaro::register_builtin_tiles(registry);
    mosaro::Dict env = mosaro::make_tile_env(window->handle(), nullptr);
    const mosaro::TileSpec image_spec{.id = "image", .kind = "image"};
    // A finished scene is passed here, while the other test passes a SceneFactory, so both forms
    // of the prop are used.
    const mosaro::TileSpec scene_spec{
        .id = "scene",
        .kind = "scene",
        .props = {{"scene", mosaro::Value(std::shared_ptr<mosaro::Scene>(std::make_shared<OrangeScene>()))}}};
    mosaro::TileBuildContext image_build{.world = world, .spec = image_spec, .env = env};
    mosaro::TileBuildContext scene_build{.world = world, .spec = scene_spec, .env = env};
    const mosaro::Entity image = registry.build(image_build);
    const mosaro::Entity scene = registry.build(scene_build);
    world.try_get<mosaro::ImageTileCmp>(image)->set_pending_image(red_over_blue());

    const auto theme = std::make_shared<const mosaro::Theme>(mosaro::theme_dark());
    auto state = std::make_shared<mosaro::StateMap>();
    // The tiles are rendered before the window is cleared, which works because Dear ImGui only
    // records its drawing until gui.render. The pixels are read last, once everything is on the
    // framebuffer.
    auto draw_frame = [&] {
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
        // With no padding the host's contents start at (0, 0), so tile positions equal screen
        // pixels. Begin reads the padding, so the style can be popped right after it and the tiles
        // do not inherit it.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // Without a background, whatever the tiles leave uncovered shows the black clear colour,
        // which the check below the scene relies on.
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar();
        mosaro::TileRenderContext image_ctx{.world = world, .entity = image, .tile_id = "image",
                                            .window = window->handle(), .available = ImVec2(150, 150),
                                            .state = state, .theme = theme};
        registry.render("image", image_ctx);
        // Leaves ten pixels between the tiles: the image takes x from 0 to 150, the scene x from
        // 160 to 260 and y from 0 to 80.
        ImGui::SetCursorPos(ImVec2(160, 0));
        mosaro::TileRenderContext scene_ctx{.world = world, .entity = scene, .tile_id = "scene",
                                            .window = window->handle(), .available = ImVec2(100, 80),
                                            .state = state, .theme = theme};
        registry.render("scene", scene_ctx);
        ImGui::End();
        window->clear(0.0f, 0.0f, 0.0f);
        gui.render();
        return mosaro::platform::read_framebuffer(WIDTH, HEIGHT);
    };
    // The first picture is thrown away, since Dear ImGui takes some window measurements from the
    // frame before.
    draw_frame();
    const auto shot = draw_frame();

    // This handle shares ownership of the component, which matters for the release checks at the
    // end.
    auto cmp = world.try_get<mosaro::ImageTileCmp>(image);
    EXPECT_TRUE(cmp->error.empty()) << cmp->error;
    EXPECT_EQ(cmp->size, (mosaro::ImageSize{4, 2}));
    // The 4 x 2 image is drawn 150 x 75, centred 37.5 down, upright.
    EXPECT_EQ(shot.pixel(75, 10), rgba(theme->tab.content_bg)) << "the tile's background above the image";
    EXPECT_EQ(shot.pixel(75, 140), rgba(theme->tab.content_bg)) << "and below it";
    // The image covers rows 37.5 to 112.5 and changes colour at 75, so row 45 is well inside the
    // red half and row 105 inside the blue.
    EXPECT_EQ(shot.pixel(20, 45), 0xff0000ffu) << "the first row on top";
    EXPECT_EQ(shot.pixel(130, 105), 0x0000ffffu) << "the second row below";
    EXPECT_EQ(shot.pixel(210, 40), 0xff9900ffu) << "the scene";
    EXPECT_EQ(shot.pixel(210, 100), 0x000000ffu) << "nothing below the scene's 80 rows";

    // The image texture and the scene's framebuffer go with their components.
    const int textures = count_textures();
    // These baselines are taken after drawing, while both tiles hold their OpenGL objects, so each
    // release shows as a drop.
    const int framebuffers = count_framebuffers();
    const int renderbuffers = count_renderbuffers();
    EXPECT_EQ(world.remove(image), 1u);
    EXPECT_EQ(count_textures(), textures) << "still held here";
    cmp.reset();
    // The world gave up its share in remove, but the texture goes only with the last owner, which
    // was cmp.
    EXPECT_EQ(count_textures(), textures - 1);
    EXPECT_EQ(world.remove(scene), 1u);
    // Nothing here holds the scene's component, so its colour texture goes at once. The baseline
    // was not renewed, hence minus two: the image's texture and this one.
    EXPECT_EQ(count_textures(), textures - 2);
    EXPECT_EQ(count_framebuffers(), framebuffers - 1);
    EXPECT_EQ(count_renderbuffers(), renderbuffers - 1);
}

TEST_F(TilesGl, TheApplicationsContextIsCurrentAgainAfterTheSceneIsMadeOrHandedEvents) {
    mosaro::World world;
    mosaro::Dict env = mosaro::make_tile_env(window->handle(), nullptr);
    // Filled in by the factory below, which captures it by reference; it lets the test read the
    // events of a scene that the tile made for itself.
    std::shared_ptr<ContextDroppingScene> scene;
    const mosaro::TileSpec spec{
        .id = "scene",
        .kind = "scene",
        .props = {{"scene", mosaro::Value(std::make_shared<mosaro::SceneFactory>([&](const mosaro::SceneParent&) {
                       scene = std::make_shared<ContextDroppingScene>();
                       return scene;
                   }))}}};
    mosaro::TileBuildContext build{.world = world, .spec = spec, .env = env};
    const mosaro::Entity e = mosaro::build_scene_tile(build);
    // Shows that the factory ran during the build and not at the first frame. It stops the test on
    // failure, because scene is dereferenced later.
    ASSERT_TRUE(scene);
    EXPECT_EQ(glfwGetCurrentContext(), window->handle()) << "after the scene was made";

    // Input through a headless Dear ImGui context; the framebuffer is real.
    mosaro::testing::GuiHarness gui;
    // The UI callback writes origin on each run, so the variable must live as long as the harness
    // may call it.
    ImVec2 origin;
    gui.set_ui_in_window([&] {
        // Taken before the tile is submitted, while the cursor still marks the tile's top left
        // corner.
        origin = ImGui::GetCursorScreenPos();
        mosaro::TileRenderContext ctx{.world = world, .entity = e, .window = window->handle(),
                                      .available = ImVec2(64, 48), .state = std::make_shared<mosaro::StateMap>()};
        mosaro::render_scene_tile(ctx);
    });
    // One frame has to run first, or origin would still be zero when the click position is worked
    // out from it.
    gui.step();
    // Ten pixels in from the corner lies inside the 64x48 tile, so the scene and not the area
    // around it gets the input.
    gui.click(ImVec2(origin.x + 10, origin.y + 10));
    gui.wheel(ImVec2(origin.x + 10, origin.y + 10), 1.0f);
    // Comparing the whole list checks the order as well, and that no event arrived twice.
    EXPECT_EQ(scene->events, (std::vector<std::string>{"press", "release", "wheel"}));
    EXPECT_EQ(glfwGetCurrentContext(), window->handle()) << "after the scene's events";
}

}  // namespace
