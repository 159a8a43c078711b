// Images uploaded into real OpenGL textures, read back and drawn.

#include "gl_test_support.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include <fmt/format.h>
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
}

// Sizes beyond the context's limits never reach the driver (some drivers
// smash their stack on them): a ValueError, and no texture is left behind.
TEST_F(ImageTextureGl, SizesBeyondTheLimitAreRefusedBeforeTheDriverSeesThem) {
    const int max = gl_int(GL_MAX_TEXTURE_SIZE);
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(max) + 1, 0);
    struct Case {
        ImageView image;
        std::string message;
    };
    const std::string limit = fmt::format(" pixels exceeds the largest size OpenGL allows here ({}x{})", max, max);
    const Case cases[] = {
        {ImageView{row.data(), row.size(), 1, max + 1, 1}, fmt::format("image of {}x1", max + 1) + limit},
        {ImageView{row.data(), row.size(), max + 1, 1, 1}, fmt::format("image of 1x{}", max + 1) + limit},
        // No bytes to read, but the driver is asked for the storage.
        {ImageView{nullptr, 0, 0, 1073741824, 1}, "image of 1073741824x0" + limit},
        {ImageView{nullptr, 0, 2147483647, 0, 4}, "image of 0x2147483647" + limit},
    };
    mosaro::platform::GlTexture texture(mosaro::ensure_image_texture(0));
    const int before = mosaro::testing::count_textures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            mosaro::upload_image(texture.id(), c.image);
            ADD_FAILURE() << "no error";
        } catch (const mosaro::ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        mosaro::platform::GlTextureBackend backend;
        EXPECT_THROW(backend.load_texture(c.image), mosaro::ValueError);
        EXPECT_EQ(mosaro::testing::count_textures(), before) << "no texture taken";
        EXPECT_EQ(gl_int(GL_TEXTURE_BINDING_2D), 0);
    }
    // The limit itself is allowed.
    EXPECT_EQ(mosaro::upload_image(texture.id(), ImageView{row.data(), row.size() - 1, 1, max, 1}),
              (std::pair{max, 1}));
}

// Unpack state that other code in the context left behind (a scene draws
// with the same context) would make the upload read other bytes than the
// image's, past the end of its buffer: the upload sets every such setting and
// puts each back afterwards.
TEST_F(ImageTextureGl, UploadsReadTheirOwnBytesWhateverUnpackStateOthersLeft) {
    GLuint unpack_buffer = 0;
    glGenBuffers(1, &unpack_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    struct Case {
        const char* what;
        GLenum name;  // a pixel store setting, or the unpack buffer binding
        GLint value;
    };
    const Case cases[] = {
        {"row length", GL_UNPACK_ROW_LENGTH, 1000},
        {"skipped rows", GL_UNPACK_SKIP_ROWS, 1000},
        {"skipped pixels", GL_UNPACK_SKIP_PIXELS, 1000},
        {"alignment", GL_UNPACK_ALIGNMENT, 8},
        {"a bound unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, GLint(unpack_buffer)},
    };
    auto set = [](const Case& c, GLint value) {
        if (c.name == GL_PIXEL_UNPACK_BUFFER_BINDING)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(value));
        else
            glPixelStorei(c.name, value);
    };
    mosaro::platform::GlTexture texture(mosaro::ensure_image_texture(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLint before = gl_int(c.name);
        set(c, c.value);
        // Exactly the image's bytes on the heap; rows of 9 bytes.
        const std::vector<std::uint8_t> bytes = ramp(3, 2, 3);
        EXPECT_EQ(mosaro::upload_image(texture.id(), NdArray(bytes, {2, 3, 3})), (std::pair{3, 2}));
        if (c.name != GL_UNPACK_ALIGNMENT) {
            EXPECT_EQ(gl_int(c.name), c.value) << "put back";
        }
        EXPECT_EQ(gl_int(GL_UNPACK_ALIGNMENT), 1);
        set(c, before);
        EXPECT_EQ(read_texture(texture.id(), GL_RGB), bytes);

        // A framebuffer's storage is made from no pixels, not from the unpack buffer.
        set(c, c.value);
        {
            mosaro::platform::Framebuffer fbo(8, 4);
            EXPECT_EQ(read_texture(fbo.color_texture(), GL_RGB).size(), 8u * 4u * 3u);
        }
        EXPECT_EQ(gl_int(c.name), c.value) << "put back";
        set(c, before);
    }
    glDeleteBuffers(1, &unpack_buffer);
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
