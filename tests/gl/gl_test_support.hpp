#pragma once
// Shared by the OpenGL tests: a fixture with a real window whose context is
// current, and read-back helpers.

#include "mosaro/platform/gl.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mosaro/platform/gl_window.hpp"

#include <GLFW/glfw3.h>

namespace mosaro::testing {

inline bool have_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

class GlTest : public ::testing::Test {
protected:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;

    GlTest() = default;
    // A window of another size.
    GlTest(int width, int height) : _width(width), _height(height) {}

    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no display";
        // Says why GLFW fails, when it does.
        glfwSetErrorCallback(
            [](int code, const char* text) { std::fprintf(stderr, "GLFW error 0x%x: %s\n", code, text); });
        window = std::make_unique<platform::GlWindow>(
            platform::GlWindowOptions{.width = _width, .height = _height, .title = "mosaro gl test", .vsync = false});
        platform::gl_clear_errors();
    }
    void TearDown() override {
        if (window) {
            EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "the test left an OpenGL error behind";
        }
    }

    std::unique_ptr<platform::GlWindow> window;

private:
    int _width = WIDTH;
    int _height = HEIGHT;
};

inline GLint gl_int(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Level 0 of a texture in `format` (GL_RED, GL_RGB, GL_RGBA), rows from t = 0.
inline std::vector<std::uint8_t> read_texture(unsigned id, GLenum format) {
    const GLint previous = gl_int(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0;
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    const int channels = format == GL_RED ? 1 : format == GL_RGB ? 3 : 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return pixels;
}

// How many of the names 1..max_name are objects of one kind (glIsTexture ...):
// leaks show as a growing count.
inline int count_gl_objects(GLboolean(APIENTRY* is_object)(GLuint), unsigned max_name = 4096) {
    int n = 0;
    for (GLuint id = 1; id <= max_name; ++id) n += is_object(id) ? 1 : 0;
    return n;
}

inline int count_textures() { return count_gl_objects(glIsTexture); }
inline int count_renderbuffers() { return count_gl_objects(glIsRenderbuffer); }
inline int count_framebuffers() { return count_gl_objects(glIsFramebuffer); }

}  // namespace mosaro::testing
