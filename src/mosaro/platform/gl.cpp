#include "mosaro/platform/gl.hpp"

#include <fmt/format.h>

#include "mosaro/core/errors.hpp"

namespace mosaro::platform {

namespace {
// More queued errors than OpenGL has error flags means the context is lost.
constexpr int MAX_QUEUED_ERRORS = 16;
}  // namespace

void gl_clear_errors() {
    for (int i = 0; i < MAX_QUEUED_ERRORS && glGetError() != GL_NO_ERROR; ++i) {
    }
}

void gl_check(const char* what) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    gl_clear_errors();
    throw RuntimeError(fmt::format("OpenGL error 0x{:04X} in {}", error, what));
}

}  // namespace mosaro::platform
