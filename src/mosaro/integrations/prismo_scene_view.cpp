#include "mosaro/platform/gl.hpp"

#include "mosaro/integrations/prismo_scene_view.hpp"

namespace mosaro {

namespace {

// The GUI pass that follows the scene draws without depth testing.
struct DepthTestOff {
    DepthTestOff() = default;
    DepthTestOff(const DepthTestOff&) = delete;
    DepthTestOff& operator=(const DepthTestOff&) = delete;
    ~DepthTestOff() { glDisable(GL_DEPTH_TEST); }
};

// One call into the scene. A scene may switch to a context of its own; the
// framebuffer work between its calls and the GUI pass after them need the
// application's.
template <class Call>
decltype(auto) call_scene(Call&& call) {
    KeepCurrentContext keep;
    return call();
}

}  // namespace

void ensure_scene_fbo(SceneView& view, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const FramebufferSize wanted{width, height};
    if (!view.fbo) {
        view.fbo = std::make_unique<platform::Framebuffer>(width, height);
    } else if (view.size != wanted) {
        view.fbo->resize(width, height);
    } else {
        return;
    }
    view.texture_id = view.fbo->color_texture();
    view.size = wanted;
}

void render_scene_to_fbo(SceneView& view) {
    if (!view.fbo || !view.scene) return;
    // Named copies, not a structured binding: lambdas below capture them (clang 14 refuses bindings there).
    const auto width = view.size.width, height = view.size.height;
    if (width <= 0 || height <= 0) return;
    Scene& scene = *view.scene;
    call_scene([&] { scene.set_embedded_size(width, height); });
    call_scene([&] { scene.flush_deferred_deletes(); });

    platform::Framebuffer::Bind bind(*view.fbo);
    DepthTestOff depth_test_off;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    const std::array<float, 4> bg = call_scene([&] { return scene.bg_color(); }).value_or(DEFAULT_SCENE_CLEAR_COLOR);
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (call_scene([&] { return scene.has_camera(); }))
        call_scene([&] { scene.set_proj_matrix(static_cast<double>(width) / static_cast<double>(height)); });
    call_scene([&] { scene.render_shadows(); });
    call_scene([&] { scene.render_lights(); });
    call_scene([&] { scene.render_items(); });
}

}  // namespace mosaro
