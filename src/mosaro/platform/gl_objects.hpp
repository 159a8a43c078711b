#pragma once
// Owners of OpenGL objects: a texture name and an off-screen framebuffer.
// Each releases its objects when it goes away, so a tile that is closed or a
// framebuffer that is resized leaves nothing behind. Construction, resizing
// and destruction need the OpenGL context they were made in to be current
// (the interface thread, inside a frame or at shutdown before the window goes).

#include <string_view>

namespace mosaro::platform {

// The largest texture side (GL_MAX_TEXTURE_SIZE) and renderbuffer side
// (GL_MAX_RENDERBUFFER_SIZE) of the current context, in pixels.
int max_texture_size();
int max_renderbuffer_size();

// Throws ValueError "<what> of 1073741824x1 pixels exceeds the largest size
// OpenGL allows here (16384x16384)" when a side is above `limit`. Drivers
// fail on such sizes in ways that no OpenGL error reports (some smash their
// stack), so sizes are checked against the limits before any allocation.
void check_gl_size(std::string_view what, int width, int height, int limit);

// Scope for uploads from client memory with tightly packed rows of bytes:
// unbinds GL_PIXEL_UNPACK_BUFFER and sets GL_UNPACK_ROW_LENGTH,
// GL_UNPACK_SKIP_ROWS and GL_UNPACK_SKIP_PIXELS to 0 and GL_UNPACK_ALIGNMENT
// to 1: every unpack setting that decides which bytes a 2-D upload of 8-bit
// pixels reads. Other code in the context (a scene) may leave any of them
// set, and the upload would read past its buffer. On leaving, by any path,
// puts back everything it found.
class [[nodiscard]] TightUnpack {
public:
    TightUnpack();
    ~TightUnpack();
    TightUnpack(const TightUnpack&) = delete;
    TightUnpack& operator=(const TightUnpack&) = delete;

private:
    int _buffer = 0;
    int _row_length = 0;
    int _skip_rows = 0;
    int _skip_pixels = 0;
    int _alignment = 4;
};

// Owns one texture name (or none). Move-only.
class GlTexture {
public:
    GlTexture() = default;
    // Takes ownership of an existing texture name; 0 gives an empty owner.
    explicit GlTexture(unsigned id) noexcept : _id(id) {}
    ~GlTexture() { reset(); }
    GlTexture(GlTexture&& other) noexcept : _id(other.release()) {}
    GlTexture& operator=(GlTexture&& other) noexcept;
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    // A new texture name (glGenTextures).
    static GlTexture create();

    unsigned id() const noexcept { return _id; }
    explicit operator bool() const noexcept { return _id != 0; }
    // Gives up ownership without deleting; the owner is empty afterwards.
    unsigned release() noexcept;
    // Deletes the texture (if any); the owner is empty afterwards.
    void reset() noexcept;

private:
    unsigned _id = 0;
};

// An off-screen framebuffer: an RGB colour texture (8 bits per channel, linear
// filtering, clamped at the edges) that a tile can show, and a depth buffer
// for the scene drawn into it. Neither copyable nor movable: scene views hold
// it by unique_ptr.
class Framebuffer {
public:
    // Throws ValueError when a side is not positive or above what OpenGL
    // allows for textures and renderbuffers (checked before anything is
    // made), RuntimeError when OpenGL fails or cannot complete the
    // framebuffer (nothing is left allocated then).
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    int width() const noexcept { return _width; }
    int height() const noexcept { return _height; }
    // The colour texture's name. Stays the same across resizes.
    unsigned color_texture() const noexcept { return _color.id(); }
    unsigned id() const noexcept { return _fbo; }

    // Gives the colour and depth buffers a new size; their old storage is
    // released by OpenGL. Same errors as the constructor; on an error the
    // framebuffer keeps its old size.
    void resize(int width, int height);

    // Scope in which drawing lands in the framebuffer: binds it for drawing and
    // reading and sets the viewport to its size; on leaving (on every path) puts
    // back the framebuffer bindings and the viewport found on entry.
    class [[nodiscard]] Bind {
    public:
        explicit Bind(const Framebuffer& fbo);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

    private:
        int _draw = 0;
        int _read = 0;
        int _viewport[4] = {};
    };

private:
    void _allocate(int width, int height);
    void _delete_buffers() noexcept;

    unsigned _fbo = 0;
    unsigned _depth = 0;
    GlTexture _color;
    int _width = 0;
    int _height = 0;
};

}  // namespace mosaro::platform
