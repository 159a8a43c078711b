/*
 * Creates, resizes and deletes OpenGL objects, and puts context state back around that work. The
 * scope classes read bindings or settings in their constructors and write the same values back in
 * their destructors. Framebuffer's constructor and resize check the size first, then hold a
 * KeepBindings, empty the error queue and allocate through _allocate, where gl_check turns an
 * OpenGL error into an exception. Their catch blocks then free or reallocate the storage before
 * the exception goes on.
 */
#include "mosaro/platform/gl.hpp"

#include "mosaro/platform/gl_objects.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mosaro/core/errors.hpp"

namespace mosaro::platform {

namespace {

GLint get_int(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

// --------------------------------------------------------------- size limits

int max_texture_size() {
    return get_int(GL_MAX_TEXTURE_SIZE);
}

int max_renderbuffer_size() {
    return get_int(GL_MAX_RENDERBUFFER_SIZE);
}

void check_gl_size(std::string_view what, int width, int height, int limit) {
    // A side equal to the limit passes: with 16384, 16384x1 is accepted and 16385x1 throws. Zero
    // and negative sides pass as well, which is why check_size tests those itself.
    if (width > limit || height > limit)
        throw ValueError(fmt::format("{} of {}x{} pixels exceeds the largest size OpenGL allows here ({}x{})", what,
                                     width, height, limit, limit));
}

// ---------------------------------------------------------------- TightUnpack

TightUnpack::TightUnpack()
    : _buffer(get_int(GL_PIXEL_UNPACK_BUFFER_BINDING)),
      _row_length(get_int(GL_UNPACK_ROW_LENGTH)),
      _skip_rows(get_int(GL_UNPACK_SKIP_ROWS)),
      _skip_pixels(get_int(GL_UNPACK_SKIP_PIXELS)),
      _alignment(get_int(GL_UNPACK_ALIGNMENT)) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // With alignment 4, a row of three RGB pixels (9 bytes) would be read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

TightUnpack::~TightUnpack() {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(_buffer));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, _row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, _skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, _skip_pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, _alignment);
}

// ------------------------------------------------------------------ GlTexture

GlTexture& GlTexture::operator=(GlTexture&& other) noexcept {
    // Without this test, assigning an owner to itself would delete its texture.
    if (this != &other) {
        reset();
        _id = other.release();
    }
    return *this;
}

GlTexture GlTexture::create() {
    gl_clear_errors();
    GLuint id = 0;
    glGenTextures(1, &id);
    // Owned before the check, so that a throw deletes the name.
    GlTexture texture(id);
    gl_check("glGenTextures");
    return texture;
}

unsigned GlTexture::release() noexcept {
    const unsigned id = _id;
    _id = 0;
    return id;
}

void GlTexture::reset() noexcept {
    // An empty owner makes no OpenGL call, so it can go away without a current context.
    if (_id != 0) {
        const GLuint id = _id;
        glDeleteTextures(1, &id);
        _id = 0;
    }
}

// ---------------------------------------------------------------- Framebuffer

namespace {

// Puts back the texture and renderbuffer bindings that set-up code changes.
class KeepBindings {
public:
    KeepBindings()
        : _texture(get_int(GL_TEXTURE_BINDING_2D)),
          _renderbuffer(get_int(GL_RENDERBUFFER_BINDING)),
          _framebuffer(get_int(GL_FRAMEBUFFER_BINDING)) {}
    ~KeepBindings() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_texture));
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(_renderbuffer));
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_framebuffer));
    }
    KeepBindings(const KeepBindings&) = delete;
    KeepBindings& operator=(const KeepBindings&) = delete;

private:
    GLint _texture;
    GLint _renderbuffer;
    GLint _framebuffer;
};

void check_size(int width, int height) {
    if (width <= 0 || height <= 0)
        throw ValueError(fmt::format("framebuffer size must be positive, not {}x{}", width, height));
    // Colour is a texture and depth a renderbuffer, so the smaller limit rules: with 16384 and
    // 8192, a width of 10000 is refused.
    check_gl_size("framebuffer", width, height, std::min(max_texture_size(), max_renderbuffer_size()));
}

}  // namespace

Framebuffer::Framebuffer(int width, int height) {
    check_size(width, height);
    KeepBindings keep;
    gl_clear_errors();
    try {
        _color = GlTexture::create();
        glBindTexture(GL_TEXTURE_2D, _color.id());
        // The default minifying filter needs mipmaps; with level 0 alone the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLuint depth = 0;
        glGenRenderbuffers(1, &depth);
        // Each name goes into its member at once, so that _delete_buffers finds it if a later step
        // throws.
        _depth = depth;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        _fbo = fbo;
        gl_check("framebuffer creation");

        _allocate(width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
        // Attachments refer to the objects by name, so resize can give them new storage without
        // attaching again.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _color.id(), 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depth);
        gl_check("framebuffer attachment");
        // An incomplete framebuffer queues no OpenGL error by itself, so gl_check would miss it.
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw RuntimeError(fmt::format("framebuffer incomplete: 0x{:04X}", status));
    } catch (...) {
        // The destructor does not run for a half-built object.
        _delete_buffers();
        throw;
    }
}

Framebuffer::~Framebuffer() {
    // Deleting a bound framebuffer binds the default one; a caller that still had
    // it bound loses nothing it could use.
    _delete_buffers();
    // _color deletes the colour texture.
}

// OpenGL ignores the name 0 in both deletes, so this works however far construction got. _color is
// left to its own destructor, which runs even when the constructor throws.
void Framebuffer::_delete_buffers() noexcept {
    const GLuint fbo = _fbo;
    const GLuint depth = _depth;
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
}

void Framebuffer::_allocate(int width, int height) {
    // With an unpack buffer bound, the null pixels would be an offset into it.
    TightUnpack unpack;
    glBindTexture(GL_TEXTURE_2D, _color.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    gl_check("glTexImage2D (framebuffer colour)");
    glBindRenderbuffer(GL_RENDERBUFFER, _depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl_check("glRenderbufferStorage (framebuffer depth)");
    // Recorded only once both allocations have passed, so a failed one leaves the earlier size in
    // place.
    _width = width;
    _height = height;
}

void Framebuffer::resize(int width, int height) {
    check_size(width, height);
    KeepBindings keep;
    gl_clear_errors();
    const int old_width = _width;
    const int old_height = _height;
    try {
        _allocate(width, height);
    } catch (...) {
        // Colour and depth must keep one size: put the old storage back.
        try {
            // The old pixels are not recovered, only storage of the old size. A second failure is
            // swallowed so that the caller sees the first.
            _allocate(old_width, old_height);
        } catch (...) {
        }
        throw;
    }
}

Framebuffer::Bind::Bind(const Framebuffer& fbo)
    : _draw(get_int(GL_DRAW_FRAMEBUFFER_BINDING)), _read(get_int(GL_READ_FRAMEBUFFER_BINDING)) {
    // The viewport belongs to the context, not to the framebuffer, so binding alone would neither
    // change nor restore it.
    glGetIntegerv(GL_VIEWPORT, _viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
    glViewport(0, 0, fbo.width(), fbo.height());
}

Framebuffer::Bind::~Bind() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(_draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(_read));
    glViewport(_viewport[0], _viewport[1], _viewport[2], _viewport[3]);
}

}  // namespace mosaro::platform
