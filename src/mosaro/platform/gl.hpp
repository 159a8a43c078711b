#pragma once
// The one way into OpenGL for the library's sources. Entry points beyond
// OpenGL 1.1 (framebuffers, shaders, vertex arrays, swizzles) are declared
// through <GL/glext.h>'s prototypes and linked from the system libGL, which
// exports them on Linux (Mesa, through libglvnd). A platform whose libGL does
// not export them would need a loader here, and only here.
//
// Include this header before <GLFW/glfw3.h> or any other header that pulls
// in <GL/gl.h>: once <GL/glext.h> has been read without prototypes, they
// cannot be had in that translation unit any more.

#if defined(__gl_glext_h_) && !defined(GL_GLEXT_PROTOTYPES)
#error "include mosaro/platform/gl.hpp before <GLFW/glfw3.h> and other OpenGL headers"
#endif

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace mosaro::platform {

// Discards the errors OpenGL has queued so far, so that the next gl_check
// reports only what happens after it. Stops after a bounded number, as a lost
// context may report an error forever.
void gl_clear_errors();

// Throws RuntimeError "OpenGL error 0x0501 in <what>" when OpenGL has queued
// an error since the last check (the first queued error is named; the rest are
// discarded).
void gl_check(const char* what);

}  // namespace mosaro::platform
