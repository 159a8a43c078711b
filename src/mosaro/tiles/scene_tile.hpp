#pragma once
// The scene tile (kind "scene"): a 3-D scene drawn off screen into a
// framebuffer the size of the tile, shown as an image, with the mouse over
// the image handed on to the scene.
//
// Props and environment read by build_scene_tile:
//   "scene"   the scene: an Object of type SceneSource (core/blueprint.hpp:
//             an existing scene or a factory), of type Scene (an existing
//             scene) or of type SceneFactory; absent or none: no scene, and
//             the tile shows a notice
//   env "window" (tiles/registry.hpp make_tile_env): the application window,
//             needed only when a scene is given
// A factory is called once per build with a SceneParent holding the window,
// scene_glfw() and the tile's title.
//
// Input, on frames the tile is drawn, input is not blocked and a window
// exists, while the pointer is over the image: a left or middle press starts
// a capture and is sent as mousePress(PRESS); while the captured button drags
// the cursor is sent as mouseMove; the wheel as wheel(0, amount). A capture
// ends, and the scene receives mousePress(RELEASE) for its button, when that
// button is released, when the pointer leaves the image, or when another
// press starts a capture: every press is followed by its release. During
// these calls the scene's GLFW queries for the window see the image-local
// cursor and the left and middle buttons as held (inject_input). The right
// button is not handed on. Each event asks for a redraw. Whatever context a
// scene makes current while it is made or handed an event, the one current
// before is current again afterwards.
//
// Everything runs on the interface thread with the window's OpenGL context current.

#include <optional>

#include "mosaro/core/world.hpp"
#include "mosaro/integrations/prismo_scene_view.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

// The component of a scene tile: the scene view (scene, framebuffer, its
// texture and size; the framebuffer is owned and released with the component,
// which must go on the interface thread while the context is current) and
// the mouse capture.
struct SceneTileCmp : SceneView {
    bool input_active = false;        // a button pressed over the image is held
    std::optional<int> input_button;  // the Dear ImGui button holding the capture: 0 left, 2 middle
};

// Where a scene tile's framebuffer comes from: the OpenGL one
// (gl_scene_framebuffers) calls ensure_scene_fbo and render_scene_to_fbo;
// tests hand render_scene_tile a fake.
class SceneFramebuffers {
public:
    virtual ~SceneFramebuffers() = default;
    virtual void ensure(SceneView& view, int width, int height) = 0;
    virtual void render(SceneView& view) = 0;
};

SceneFramebuffers& gl_scene_framebuffers();

// Creates the tile's entity, then the scene and its SceneTileCmp, and returns
// the entity. Throws RuntimeError "SceneTile requires build env['window'] (call
// App.set_blueprint after window creation)." when a scene is given without a
// window, TypeError for a "scene" prop of another type, ValueError "SceneTile
// '<title>' is missing `scene`." for a factory that makes none, and what the
// factory throws; the entity then stays without a component.
Entity build_scene_tile(TileBuildContext& ctx);

// Draws the scene into its framebuffer (whole pixels of the available size,
// at least 1 x 1) and shows it; hands the mouse on as described above.
// Without a scene, or without a framebuffer texture, it shows a dimmed notice
// instead. Without a SceneTileCmp nothing is drawn.
void render_scene_tile(TileRenderContext& ctx, SceneFramebuffers& framebuffers);
// The same with gl_scene_framebuffers().
void render_scene_tile(TileRenderContext& ctx);

}  // namespace mosaro
