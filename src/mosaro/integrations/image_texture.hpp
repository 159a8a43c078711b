#pragma once
// Images into OpenGL textures. An image is 8-bit pixel data shaped (height,
// width) or (height, width, channels) with 1, 3 or 4 channels, rows from the
// top, no gaps; the first row lands at texture coordinate t = 0. One channel
// shows as opaque grey, three as opaque colour, four with their own alpha.
//
// Everything that reads pixel data checks its size against the shape first,
// so OpenGL never reads past the end of a buffer.
// The OpenGL calls run on the interface thread with the window's context current.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace mosaro {

class NdArray;
class Value;

// Pixel data and the shape it claims. `size` is the number of bytes readable
// at `data`; it must be exactly h * w * c.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int h = 0;
    int w = 0;
    int c = 1;
};

// Throws ValueError unless the view can be uploaded: h and w >= 0, c one of
// 1, 3, 4 ("unsupported image shape: (h, w, c)", "unsupported channel count: c"),
// and size == h * w * c.
void check_image(const ImageView& image);

// The view of an image array: shape (h, w) is one channel, (h, w, c) needs c
// in {1, 3, 4}, elements must be uint8. Throws ValueError "unsupported image
// shape: (5,)" for one extent or four and more, "unsupported channel count: 2",
// or for another element type; TypeError for an array without extents. The
// view points into the array, which must outlive it.
ImageView normalize_image(const NdArray& image);
// The same for a value, which must hold an array (TypeError otherwise).
ImageView normalize_image(const Value& image);

// Readies a texture for images: 0 makes a new texture name, any other id is
// used as given. Sets linear filtering and clamping at the edges, leaves
// nothing bound to GL_TEXTURE_2D and returns the id. Throws RuntimeError when
// OpenGL refuses (a name that is not a texture, in a core profile); a name it
// made is released then.
unsigned ensure_image_texture(unsigned texture_id);

// Replaces the texture's image (level 0: size, format and pixels) with this
// one and returns (width, height). The image is checked first (check_image):
// on a bad one, or a texture id of 0 (ValueError), no OpenGL call is made; a
// side above GL_MAX_TEXTURE_SIZE is a ValueError before any upload. The rows
// are read tightly packed whatever unpack state other code left (unpack
// buffer, row length, skips): that state is put back afterwards, except
// GL_UNPACK_ALIGNMENT, which stays 1. Leaves nothing bound to GL_TEXTURE_2D.
// Throws RuntimeError when OpenGL rejects the upload (out of memory, not a
// texture).
std::pair<int, int> upload_image(unsigned texture_id, const ImageView& image);
std::pair<int, int> upload_image(unsigned texture_id, const NdArray& image);

}  // namespace mosaro

namespace mosaro::detail {
// upload_image with the channel swizzle optionally left out, as on a context
// that lacks it (tests prove the one-channel fallback with it).
std::pair<int, int> upload_image(unsigned texture_id, const ImageView& image, bool use_swizzle);
}  // namespace mosaro::detail
