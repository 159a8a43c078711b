#pragma once
// Owners of OpenGL objects: a texture name and an off-screen framebuffer.
// Each releases its objects when it goes away, so a tile that is closed or a
// framebuffer that is resized leaves nothing behind. Construction, resizing
// and destruction need the OpenGL context they were made in to be current
// (the interface thread, inside a frame or at shutdown before the window goes).

namespace mosaro::platform {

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
    // Throws ValueError when a side is not positive, RuntimeError when OpenGL
    // fails or cannot complete the framebuffer (nothing is left allocated then).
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
