// A real window: OpenGL context with fallback, Dear ImGui drawn through its
// OpenGL back end, pixels read back.

#include "gl_test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/platform/gl_window.hpp"

namespace {

namespace platform = mosaro::platform;
using mosaro::testing::have_display;

// Background (0.2, 0.4, 0.6) as 8-bit RGBA.
constexpr std::uint32_t BACKGROUND = 0x336699ff;

// The pixels are judged by a few samples and a count instead of a stored picture, so the font and
// the driver's rounding of glyph edges do not matter.
TEST(GlWindow, ClearsAndDrawsImGuiWindow) {
    if (!have_display()) GTEST_SKIP() << "no display";
    platform::GlWindow window({.width = 320, .height = 240, .title = "mosaro test", .vsync = false});
    std::printf("OpenGL: %s (%s), GLSL line \"%s\"\n", window.gl_version_text().c_str(),
                window.renderer_text().c_str(), window.context_version().glsl_version.c_str());
    EXPECT_FALSE(window.gl_version_text().empty());

    platform::ImGuiOnGlWindow gui(window);
    // Without a settings file no window position is loaded from or left in the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    const int w = window.framebuffer_width();
    const int h = window.framebuffer_height();
    // The coordinates below are framebuffer pixels, so they hold only at a framebuffer scale of 1.
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);

    platform::Image image;
    for (int frame = 0; frame < 3; ++frame) {  // the first frames settle window sizes
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(150, 100));
        ImGui::Begin("mosaro");
        ImGui::TextUnformatted("mosaro");
        ImGui::End();
        window.clear(0.2f, 0.4f, 0.6f);
        gui.render();
        // Read before the swap, since OpenGL leaves the back buffer undefined after it.
        image = platform::read_framebuffer(w, h);
        window.swap_buffers();
    }
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    // Away from the ImGui window, including the bottom row (rows are flipped).
    EXPECT_EQ(image.pixel(300, 200), BACKGROUND);
    EXPECT_EQ(image.pixel(0, h - 1), BACKGROUND);
    EXPECT_EQ(image.pixel(w - 1, 0), BACKGROUND);

    int drawn = 0;
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 160; ++x)
            if (image.pixel(x, y) != BACKGROUND) ++drawn;
    // The window covers 150 * 100 = 15000 pixels, so more than 7500 of them must differ from the
    // background.
    EXPECT_GT(drawn, 150 * 100 / 2);  // the window's own background covers it

    const auto png = std::filesystem::path(MOSARO_BUILD_DIR) / "gl_window_test.png";
    platform::write_png(png.string(), image);
    std::ifstream in(png, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // A PNG file starts with one non-text byte and then the letters, so the comparison skips the
    // first.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::filesystem::remove(png);
}

TEST(GlWindow, WritePngReportsUnwritablePath) {
    platform::Image image{.width = 1, .height = 1, .rgba = {1, 2, 3, 255}};
    EXPECT_THROW(platform::write_png("/nonexistent-dir/x.png", image), mosaro::OSError);
    // One pixel needs 4 bytes of RGBA and 3 are left, which must be reported as a bad value and
    // not as a file error.
    image.rgba.pop_back();
    EXPECT_THROW(platform::write_png("/tmp/never-written.png", image), mosaro::ValueError);
}

}  // namespace
