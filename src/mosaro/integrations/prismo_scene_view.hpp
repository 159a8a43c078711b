#pragma once
// A scene drawn off screen for a tile to show: the tile calls ensure_scene_fbo
// with its size and then render_scene_to_fbo once a frame, and draws
// `texture_id` (flipped vertically: OpenGL's rows start at the bottom).
// Interface thread only, with the window's OpenGL context current.

#include <array>
#include <memory>
#include <optional>

#include "mosaro/integrations/prismo.hpp"
#include "mosaro/platform/gl_objects.hpp"

namespace mosaro {

// The clear colour of a scene that names none.
inline constexpr std::array<float, 4> DEFAULT_SCENE_CLEAR_COLOR = {0.1f, 0.1f, 0.1f, 1.0f};

// The embedding state of one scene: the scene, the framebuffer it is drawn
// into (owned: released with the view), the framebuffer's colour texture and
// the size it was made or last resized to.
struct SceneView {
    std::shared_ptr<Scene> scene;
    std::unique_ptr<platform::Framebuffer> fbo;
    std::optional<unsigned> texture_id;
    FramebufferSize size;
};

// Gives the view a framebuffer of width x height: made on first need, resized
// when the size differs from `size`, untouched otherwise; `texture_id` and
// `size` follow. A width or height of 0 or less changes nothing. A framebuffer
// put into the view from outside is resized, not replaced. A side above what
// OpenGL allows (ValueError, before anything is allocated) and errors of
// OpenGL (RuntimeError) leave the view as it was.
void ensure_scene_fbo(SceneView& view, int width, int height);

// Draws the view's scene into its framebuffer; does nothing without a
// framebuffer, a scene or a positive size. The call sequence is Scene's.
// The framebuffer binding and viewport are put back afterwards and depth
// testing is left off, on every path (an exception from the scene passes on);
// the context current on entry is current again after each scene call.
void render_scene_to_fbo(SceneView& view);

}  // namespace mosaro
