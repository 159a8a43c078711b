/*
 * Checks 8-bit image data and puts it into OpenGL textures. The normalize_image overloads turn an
 * array or a value into a view that borrows the pixels, and upload_image verifies such a view with
 * check_image before OpenGL gets the pointer. ensure_image_texture sets the sampling state, which
 * upload_image leaves alone, so a new texture needs both. Grey images are shown through a channel
 * swizzle, or expanded to three channels where OpenGL refuses it. Both OpenGL functions unbind
 * through UnbindTexture, also when they throw.
 */
#include "mosaro/platform/gl.hpp"

#include "mosaro/integrations/image_texture.hpp"

#include <climits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/platform/gl_objects.hpp"

namespace mosaro {

namespace {

// "(5,)", "(480, 640, 3)": the shape as the error messages show it.
template <class Extents>
std::string shape_text(const Extents& extents) {
    std::string out = "(";
    for (std::size_t i = 0; i < extents.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}", extents[i]);
    }
    return out + (extents.size() == 1 ? ",)" : ")");
}

[[noreturn]] void throw_bad_shape(const std::string& shape) {
    throw ValueError("unsupported image shape: " + shape);
}

// Takes long long so that an array extent can be tested before it is narrowed to int.
void check_channels(long long c) {
    if (c != 1 && c != 3 && c != 4) throw ValueError(fmt::format("unsupported channel count: {}", c));
}

// Relies on a checked channel count: whatever is neither 1 nor 3 becomes GL_RGBA, so an unchecked
// 2 would make OpenGL read four bytes a pixel.
GLenum format_of(int channels) {
    return channels == 1 ? GL_RED : channels == 3 ? GL_RGB : GL_RGBA;
}

// Sets the channel swizzle for the channel count; false when OpenGL refuses
// it (no OpenGL 3.3 nor ARB_texture_swizzle). The calls after a refused one
// are skipped, as they would fail alike.
bool set_swizzle(int channels) {
    // The swizzle is texture state and outlives an upload, so three and four channels set theirs
    // too: a texture that held grey before would otherwise still show red in every colour channel.
    static constexpr GLenum NAMES[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                        GL_TEXTURE_SWIZZLE_A};
    static constexpr GLint GREY[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    static constexpr GLint RGB[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    static constexpr GLint RGBA[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    const GLint* values = channels == 1 ? GREY : channels == 3 ? RGB : RGBA;
    // An error left by earlier code would otherwise be read below as a refused swizzle.
    platform::gl_clear_errors();
    for (int i = 0; i < 4; ++i) {
        glTexParameteri(GL_TEXTURE_2D, NAMES[i], values[i]);
        if (glGetError() != GL_NO_ERROR) return false;
    }
    return true;
}

// One channel repeated into three.
std::vector<std::uint8_t> expand_grey(const ImageView& image) {
    std::vector<std::uint8_t> rgb(image.size * 3);
    for (std::size_t i = 0; i < image.size; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = image.data[i];
    return rgb;
}

// Unbinds GL_TEXTURE_2D on every way out.
struct UnbindTexture {
    UnbindTexture() = default;
    UnbindTexture(const UnbindTexture&) = delete;
    UnbindTexture& operator=(const UnbindTexture&) = delete;
    ~UnbindTexture() { glBindTexture(GL_TEXTURE_2D, 0); }
};

}  // namespace

void check_image(const ImageView& image) {
    // Negative sides are refused first: cast to size_t below, -1 would turn into a huge extent.
    if (image.h < 0 || image.w < 0) throw_bad_shape(shape_text(std::vector<int>{image.h, image.w, image.c}));
    check_channels(image.c);
    std::size_t row_bytes = 0;
    std::size_t needed = 0;
    // A 480 x 640 image with 3 channels has 1920 bytes a row and needs 921600. Overflow is caught
    // because a wrapped product could match a small buffer.
    if (__builtin_mul_overflow(static_cast<std::size_t>(image.w), static_cast<std::size_t>(image.c), &row_bytes) ||
        __builtin_mul_overflow(static_cast<std::size_t>(image.h), row_bytes, &needed))
        throw ValueError(fmt::format("image too large: ({}, {}, {})", image.h, image.w, image.c));
    // The size must match exactly, not just suffice. An image with a zero side needs 0 bytes and
    // passes even with null data.
    if (needed != image.size || (needed > 0 && !image.data))
        throw ValueError(fmt::format("image data holds {} bytes, its shape ({}, {}, {}) needs {}",
                                     image.data ? image.size : 0, image.h, image.w, image.c, needed));
}

ImageView normalize_image(const NdArray& image) {
    const std::vector<std::size_t>& shape = image.shape();
    if (shape.empty()) throw TypeError("image must be an array with a shape of 2 or 3 extents");
    if (shape.size() != 2 && shape.size() != 3) throw_bad_shape(shape_text(shape));
    if (shape.size() == 3) check_channels(static_cast<long long>(shape[2]));
    // Bounds both sides before the casts to int below; a third extent is already known to be 1, 3
    // or 4.
    if (shape[0] > INT_MAX || shape[1] > INT_MAX) throw ValueError("image too large: " + shape_text(shape));
    if (image.dtype() != DType::UInt8)
        throw ValueError(std::string("unsupported image dtype: ") + dtype_name(image.dtype()) +
                         " (8-bit values needed)");
    const auto bytes = image.data<std::uint8_t>();
    return ImageView{.data = bytes.data(),
                     .size = bytes.size(),
                     .h = static_cast<int>(shape[0]),
                     .w = static_cast<int>(shape[1]),
                     .c = shape.size() == 3 ? static_cast<int>(shape[2]) : 1};
}

ImageView normalize_image(const Value& image) {
    if (!image.is_array())
        throw TypeError("image must be an array with a shape of 2 or 3 extents, not " + image.type_name());
    return normalize_image(image.as_array());
}

unsigned ensure_image_texture(unsigned texture_id) {
    // Stays empty for a caller's texture. A name created here belongs to it until release(), so
    // when gl_check throws, the new name is deleted but a caller's is not.
    platform::GlTexture made;
    if (texture_id == 0) made = platform::GlTexture::create();
    const GLuint tex = texture_id != 0 ? texture_id : made.id();
    {
        UnbindTexture unbind;
        platform::gl_clear_errors();
        glBindTexture(GL_TEXTURE_2D, tex);
        // The default minifying filter samples mipmaps; with level 0 alone, which is what
        // upload_image fills, such a texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        platform::gl_check("ensure_image_texture");
    }
    made.release();  // the caller owns it now
    return tex;
}

namespace detail {

std::pair<int, int> upload_image(unsigned texture_id, const ImageView& image, bool use_swizzle) {
    check_image(image);
    if (texture_id == 0) throw ValueError("upload_image needs a texture id, not 0");
    platform::check_gl_size("image", image.w, image.h, platform::max_texture_size());
    // Alignment 1 stays after the upload; every other unpack setting is put back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    platform::TightUnpack unpack;
    UnbindTexture unbind;
    glBindTexture(GL_TEXTURE_2D, texture_id);
    const bool swizzled = use_swizzle && set_swizzle(image.c);
    const void* pixels = image.data;
    GLenum format = format_of(image.c);
    // Declared outside the if block because pixels may point into it until glTexImage2D has copied
    // the data.
    std::vector<std::uint8_t> grey_as_rgb;
    if (image.c == 1 && !swizzled) {
        // Without the swizzle a red-only texture would show red: spell the grey out.
        grey_as_rgb = expand_grey(image);
        pixels = grey_as_rgb.data();
        format = GL_RGB;
    }
    // Makes gl_check below report on this upload and not on an older error.
    platform::gl_clear_errors();
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), image.w, image.h, 0, format, GL_UNSIGNED_BYTE, pixels);
    platform::gl_check("glTexImage2D");
    return {image.w, image.h};
}

}  // namespace detail

std::pair<int, int> upload_image(unsigned texture_id, const ImageView& image) {
    return detail::upload_image(texture_id, image, true);
}

// The array need only live through this call, as OpenGL copies the pixels.
std::pair<int, int> upload_image(unsigned texture_id, const NdArray& image) {
    return upload_image(texture_id, normalize_image(image));
}

}  // namespace mosaro
