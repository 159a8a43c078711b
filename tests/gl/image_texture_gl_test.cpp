// Images uploaded into real OpenGL textures, read back and drawn.

#include "gl_test_support.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/integrations/image_texture.hpp"
#include "mosaro/platform/gl_objects.hpp"
#include "mosaro/platform/texture_backend.hpp"
#include "mosaro/ui/texture.hpp"

namespace {

using mosaro::ImageView;
using mosaro::NdArray;
using mosaro::testing::gl_int;
using mosaro::testing::GlTest;
using mosaro::testing::read_texture;

// w x h x c distinct bytes.
std::vector<std::uint8_t> ramp(int w, int h, int c) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * c);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(10 + 7 * i);
    return bytes;
}

std::vector<GLint> swizzle_of(unsigned id) {
    glBindTexture(GL_TEXTURE_2D, id);
    std::vector<GLint> swizzle(4);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return swizzle;
}

using ImageTextureGl = GlTest;

TEST_F(ImageTextureGl, UploadsReadBackAsTheirSourceForEachChannelCount) {
    mosaro::platform::GlTexture texture(mosaro::ensure_image_texture(0));
    ASSERT_NE(texture.id(), 0u);
    struct Case {
        int channels;
        GLenum format;
        std::vector<GLint> swizzle;
    };
    // One texture for all three: each upload replaces format and swizzle, so
    // four channels after one show their own colours and alpha.
    const Case cases[] = {
        {1, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}},
        {3, GL_RGB, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
        {4, GL_RGBA, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // 3 pixels a row: rows of 3 or 9 bytes are not 4-aligned.
        const std::vector<std::uint8_t> bytes = ramp(3, 2, c.channels);
        const std::vector<std::size_t> shape =
            c.channels == 1 ? std::vector<std::size_t>{2, 3} : std::vector<std::size_t>{2, 3, std::size_t(c.channels)};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, texture.id());
        EXPECT_EQ(mosaro::upload_image(texture.id(), NdArray(bytes, shape)), (std::pair{3, 2}));
        EXPECT_EQ(gl_int(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(gl_int(GL_UNPACK_ALIGNMENT), 1);
        EXPECT_EQ(read_texture(texture.id(), c.format), bytes);
        EXPECT_EQ(swizzle_of(texture.id()), c.swizzle);
    }
}

TEST_F(ImageTextureGl, EnsureMakesOrReadiesATexture) {
    mosaro::platform::GlTexture a(mosaro::ensure_image_texture(0));
    mosaro::platform::GlTexture b(mosaro::ensure_image_texture(0));
    EXPECT_NE(a.id(), b.id());
    EXPECT_TRUE(glIsTexture(a.id()));

    glBindTexture(GL_TEXTURE_2D, a.id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    EXPECT_EQ(mosaro::ensure_image_texture(a.id()), a.id());
    EXPECT_EQ(gl_int(GL_TEXTURE_BINDING_2D), 0);
    glBindTexture(GL_TEXTURE_2D, a.id());
    GLint min_filter = 0;
    GLint mag_filter = 0;
    GLint wrap_s = 0;
    GLint wrap_t = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ((std::vector{min_filter, mag_filter, wrap_s, wrap_t}),
              (std::vector<GLint>{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}));
}

TEST_F(ImageTextureGl, OpenGLRefusalsAreErrors) {
    if (window->context_version().core_profile) {
        // A core profile binds only names that glGenTextures gave out.
        const int before = mosaro::testing::count_textures();
        EXPECT_THROW(mosaro::ensure_image_texture(3999), mosaro::RuntimeError);
        EXPECT_EQ(mosaro::testing::count_textures(), before);
    }
    mosaro::platform::GlTexture texture(mosaro::ensure_image_texture(0));
    const int too_wide = gl_int(GL_MAX_TEXTURE_SIZE) + 1;
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(too_wide), 0);
    EXPECT_THROW(mosaro::upload_image(texture.id(), ImageView{row.data(), row.size(), 1, too_wide, 1}),
                 mosaro::RuntimeError);
    EXPECT_EQ(gl_int(GL_TEXTURE_BINDING_2D), 0);
}

// Draws the texture over the whole window with Dear ImGui and reads the
// middle pixel as 0xRRGGBBAA.
std::uint32_t shown_through_imgui(mosaro::platform::GlWindow& window, unsigned texture) {
    mosaro::platform::ImGuiOnGlWindow gui(window);
    ImGui::GetIO().IniFilename = nullptr;
    gui.new_frame();
    ImGui::GetBackgroundDrawList()->AddImage(
        mosaro::texture_from_gl_id(texture), ImVec2(0, 0),
        ImVec2(float(window.framebuffer_width()), float(window.framebuffer_height())));
    window.clear(0.0f, 0.0f, 1.0f);
    gui.render();
    const auto image = mosaro::platform::read_framebuffer(window.framebuffer_width(), window.framebuffer_height());
    return image.pixel(image.width / 2, image.height / 2);
}

TEST_F(ImageTextureGl, OneChannelShowsGreyWithOrWithoutTheSwizzle) {
    const std::vector<std::uint8_t> grey(4, 0x80);
    for (const bool use_swizzle : {true, false}) {
        SCOPED_TRACE(use_swizzle ? "swizzle" : "expanded on the CPU");
        mosaro::platform::GlTexture texture(mosaro::ensure_image_texture(0));
        mosaro::detail::upload_image(texture.id(), ImageView{grey.data(), 4, 2, 2, 1}, use_swizzle);
        EXPECT_EQ(shown_through_imgui(*window, texture.id()), 0x808080ffu);
    }
}

TEST_F(ImageTextureGl, BackendLoadsAndReleasesItsOwnTexturesOnly) {
    const int before = mosaro::testing::count_textures();
    mosaro::platform::GlTexture foreign(mosaro::ensure_image_texture(0));
    unsigned kept = 0;
    {
        mosaro::platform::GlTextureBackend backend;
        const std::vector<std::uint8_t> bytes = ramp(3, 2, 3);
        const unsigned id = backend.load_texture(NdArray(bytes, {2, 3, 3}));
        kept = backend.load_texture(ImageView{bytes.data(), bytes.size(), 2, 3, 3});
        EXPECT_EQ(read_texture(id, GL_RGB), bytes);
        EXPECT_EQ(mosaro::testing::count_textures(), before + 3);

        EXPECT_THROW(backend.load_texture(ImageView{bytes.data(), bytes.size(), 3, 3, 3}), mosaro::ValueError);
        EXPECT_EQ(mosaro::testing::count_textures(), before + 3) << "a refused image takes no texture";

        backend.unload_texture(id);
        EXPECT_FALSE(glIsTexture(id));
        backend.unload_texture(id);            // twice: nothing more happens
        backend.unload_texture(foreign.id());  // not the backend's
        backend.unload_texture(0);
        EXPECT_TRUE(glIsTexture(foreign.id()));
        EXPECT_TRUE(glIsTexture(kept));
    }
    EXPECT_FALSE(glIsTexture(kept)) << "the backend releases what is still loaded";
    foreign.reset();
    EXPECT_EQ(mosaro::testing::count_textures(), before);
}

}  // namespace
