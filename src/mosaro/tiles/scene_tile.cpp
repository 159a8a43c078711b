/*
 * Builds a scene tile from its "scene" prop and, on each frame, readies the framebuffer, draws the
 * scene into it, shows the texture and then passes the mouse on. The order counts: forward_input
 * asks Dear ImGui about the last item, so it has to follow ImGui::Image directly. The capture
 * fields of SceneTileCmp carry a press from frame to frame, and the code here changes them through
 * start_capture and end_capture alone, which keeps press and release paired.
 */
#include "mosaro/tiles/scene_tile.hpp"

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/integrations/prismo.hpp"
#include "mosaro/ui/texture.hpp"

namespace mosaro {

namespace {

class GlSceneFramebuffers final : public SceneFramebuffers {
public:
    void ensure(SceneView& view, int width, int height) override { ensure_scene_fbo(view, width, height); }
    void render(SceneView& view) override { render_scene_to_fbo(view); }
};

// What the "scene" prop names: nothing, an existing scene or a factory;
// nullopt for a value of another type.
std::optional<SceneSource> scene_source(const Value* v) {
    // A default SceneSource names no scene and builds an empty tile, unlike nullopt, which
    // build_scene_tile turns into a TypeError.
    if (!v || v->is_none()) return SceneSource();
    if (auto source = v->object_as<SceneSource>()) return *source;
    if (auto scene = v->object_as<Scene>()) return SceneSource(scene);
    if (auto factory = v->object_as<SceneFactory>()) return SceneSource(*factory);
    return std::nullopt;
}

// A null scene pointer or an empty factory counts as no scene, so such a tile builds without a
// window.
bool names_a_scene(const SceneSource& source) {
    if (const auto* scene = std::get_if<std::shared_ptr<Scene>>(&source)) return *scene != nullptr;
    if (const auto* factory = std::get_if<SceneFactory>(&source)) return static_cast<bool>(*factory);
    return false;
}

// Whole pixels of a size, at least 1.
int whole_pixels(float size) {
    // Negated so that NaN, which fails every comparison, also gives 1; 0.4 and negative sizes give
    // 1, while 640.7 is cut to 640.
    if (!(size >= 1.0f)) return 1;
    // INT_MAX as a float rounds up to 2147483648, so this test keeps values that do not fit an int
    // away from the cast, where they would be undefined behaviour.
    if (size >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(size);
}

int glfw_button(int imgui_button) {
    return imgui_button == ImGuiMouseButton_Middle ? GLFW_MOUSE_BUTTON_MIDDLE : GLFW_MOUSE_BUTTON_LEFT;
}

void request_redraw(const TileRenderContext& ctx) {
    if (ctx.actions) ctx.actions->request_redraw();
}

// Ends the capture, telling the scene that its button is released.
void end_capture(const TileRenderContext& ctx, SceneTileCmp& cmp) {
    if (!cmp.input_active) return;
    const int button = cmp.input_button.value_or(ImGuiMouseButton_Left);
    // Cleared before the scene is called, so a handler that throws is not sent the same release
    // again on the next frame.
    cmp.input_active = false;
    cmp.input_button.reset();
    if (cmp.scene) cmp.scene->mouse_press_event(ctx.window, glfw_button(button), GLFW_RELEASE, 0);
    request_redraw(ctx);
}

void start_capture(const TileRenderContext& ctx, SceneTileCmp& cmp, int button) {
    // One button holds the capture at a time: a middle press while left is held sends left's
    // release first, then middle's press.
    end_capture(ctx, cmp);
    cmp.input_active = true;
    cmp.input_button = button;
    if (cmp.scene) cmp.scene->mouse_press_event(ctx.window, glfw_button(button), GLFW_PRESS, 0);
    request_redraw(ctx);
}

// Hands the frame's mouse input over the image just drawn to the scene.
void forward_input(const TileRenderContext& ctx, SceneTileCmp& cmp) {
    const bool hovered = ImGui::IsItemHovered();
    // A running capture goes on without hover, because leaving the image is what ends it below.
    if (!hovered && !cmp.input_active) return;
    const ImVec2 mouse = ImGui::GetMousePos();
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    const bool inside = lo.x <= mouse.x && mouse.x <= hi.x && lo.y <= mouse.y && mouse.y <= hi.y;
    if (hovered && !inside) return;
    // Relative to the image's top left corner, y growing downwards: an image at (100, 50) and a
    // mouse at (130, 90) give (30, 40).
    const double x = static_cast<double>(mouse.x) - lo.x;
    const double y = static_cast<double>(mouse.y) - lo.y;
    const bool left = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const bool middle = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    // Has to live until the function returns, since the scene may query GLFW in any of the calls
    // below.
    InjectInput injected({.window = ctx.window,
                          .cursor_pos = {x, y},
                          .mouse_buttons = {{GLFW_MOUSE_BUTTON_LEFT, left ? GLFW_PRESS : GLFW_RELEASE},
                                            {GLFW_MOUSE_BUTTON_MIDDLE, middle ? GLFW_PRESS : GLFW_RELEASE}}});
    KeepCurrentContext keep;  // the GUI draws with the application's context afterwards
    // The capture ends even if the button is still down; coming back with it held starts none, as
    // that takes a new click.
    if (!hovered) {
        end_capture(ctx, cmp);
        return;
    }
    // Left goes first, so when both are clicked in one frame, left gets its press and release and
    // middle keeps the capture.
    for (const int button : {ImGuiMouseButton_Left, ImGuiMouseButton_Middle})
        if (ImGui::IsMouseClicked(button, false)) start_capture(ctx, cmp, button);
    if (cmp.input_active) {
        const int button = cmp.input_button.value_or(ImGuiMouseButton_Left);
        const bool held = button == ImGuiMouseButton_Middle ? middle : left;
        // Checked after the clicks, so a button already up again still sends its press before its
        // release. For a held one, -1.0f selects Dear ImGui's own drag threshold, and smaller
        // movements send nothing.
        if (!held) {
            end_capture(ctx, cmp);
        } else if (ImGui::IsMouseDragging(button, -1.0f)) {
            if (cmp.scene) cmp.scene->mouse_move_event(ctx.window, x, y);
            request_redraw(ctx);
        }
    }
    // The wheel needs hover but no capture.
    const float wheel = ImGui::GetIO().MouseWheel;
    if (wheel != 0.0f) {
        if (cmp.scene) cmp.scene->wheel_event(ctx.window, 0.0, wheel);
        request_redraw(ctx);
    }
}

}  // namespace

SceneFramebuffers& gl_scene_framebuffers() {
    static GlSceneFramebuffers framebuffers;
    return framebuffers;
}

Entity build_scene_tile(TileBuildContext& ctx) {
    const Entity entity = ctx.world.create();
    const Value* prop = ctx.spec.props.get("scene");
    const std::optional<SceneSource> source = scene_source(prop);
    auto cmp = std::make_shared<SceneTileCmp>();
    // A value of the wrong type enters here too, so a missing window is reported before the wrong
    // type.
    if (!source || names_a_scene(*source)) {
        GLFWwindow* window = env_window(ctx.env);
        if (!window)
            throw RuntimeError("SceneTile requires build env['window'] (call App.set_blueprint after window creation).");
        if (!source)
            throw TypeError("SceneTile \"scene\" must be a scene or a scene factory, not " + prop->type_name());
        if (const auto* factory = std::get_if<SceneFactory>(&*source)) {
            KeepCurrentContext keep;
            cmp->scene = (*factory)(SceneParent{.window = window, .glfw = &scene_glfw(), .title = ctx.spec.title});
            if (!cmp->scene) throw ValueError("SceneTile '" + ctx.spec.title + "' is missing `scene`.");
        } else {
            // names_a_scene has ruled out the empty cases, so what is not a factory holds a scene
            // pointer.
            cmp->scene = std::get<std::shared_ptr<Scene>>(*source);
        }
    }
    ctx.world.add(entity, std::move(cmp));
    return entity;
}

void render_scene_tile(TileRenderContext& ctx, SceneFramebuffers& framebuffers) {
    const auto cmp = ctx.world.try_get<SceneTileCmp>(ctx.entity);
    if (!cmp) return;
    const int w = whole_pixels(ctx.available.x);
    const int h = whole_pixels(ctx.available.y);
    if (!cmp->scene) {
        ImGui::TextDisabled("%s", "SceneTile: no scene (set TileSpec.props['scene'])");
        return;
    }
    framebuffers.ensure(*cmp, w, h);
    framebuffers.render(*cmp);
    const unsigned texture = cmp->texture_id.value_or(0);
    if (texture == 0) {
        ImGui::TextDisabled("%s", "SceneTile: no framebuffer texture");
        return;
    }
    // OpenGL's rows start at the bottom: show the texture upside down.
    ImGui::Image(texture_from_gl_id(texture), ImVec2(static_cast<float>(w), static_cast<float>(h)), ImVec2(0, 1),
                 ImVec2(1, 0));
    // A capture stays open while input is blocked; its release is sent on a later frame that
    // forwards input.
    if (ctx.input_blocked || !ctx.window) return;
    forward_input(ctx, *cmp);
}

void render_scene_tile(TileRenderContext& ctx) {
    render_scene_tile(ctx, gl_scene_framebuffers());
}

}  // namespace mosaro
