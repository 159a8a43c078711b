// mosaro's first window: one Dear ImGui window over a cleared background, and
// the demo scene drawn off screen and shown in a second one (drag with the
// left button to orbit, turn the wheel to zoom).
//   mosaro_demo [--frames N] [--screenshot PATH]
// --frames N        exit after N frames (default: when the window is closed)
// --screenshot PATH save the last frame as PNG

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "demo_scene.hpp"
#include "mosaro/integrations/prismo_scene_view.hpp"
#include "mosaro/platform/gl_window.hpp"
#include "mosaro/ui/texture.hpp"

namespace {

struct Options {
    std::optional<long long> frames;  // none: until the window is closed
    std::string screenshot;
};

constexpr const char* USAGE = "usage: mosaro_demo [--frames N] [--screenshot PATH]\n";

// Parses the command line; an unusable one prints why and gives nothing.
std::optional<Options> parse_args(int argc, char** argv) {
    Options opts;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--frames" || arg == "--screenshot") && i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n%s", argv[i], USAGE);
            return std::nullopt;
        }
        if (arg == "--frames") {
            const std::string_view value = argv[++i];
            long long n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 1) {
                std::fprintf(stderr, "--frames needs a positive whole number, not '%s'\n", argv[i]);
                return std::nullopt;
            }
            opts.frames = n;
        } else if (arg == "--screenshot") {
            opts.screenshot = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "unknown option '%s'\n%s", argv[i], USAGE);
            return std::nullopt;
        }
    }
    return opts;
}

void draw_ui() {
    ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(320, 120), ImGuiCond_FirstUseEver);
    ImGui::Begin("mosaro");
    ImGui::TextUnformatted("mosaro");
    ImGui::End();
}

// The mouse button that dragging started on the scene, if any: it keeps
// the scene's attention until it is released, wherever the cursor goes.
struct SceneCapture {
    bool active = false;
    ImGuiMouseButton button = ImGuiMouseButton_Left;
};

int glfw_button(ImGuiMouseButton button) {
    return button == ImGuiMouseButton_Middle ? GLFW_MOUSE_BUTTON_MIDDLE : GLFW_MOUSE_BUTTON_LEFT;
}

int glfw_action(bool down) {
    return down ? GLFW_PRESS : GLFW_RELEASE;
}

// Hands the frame's mouse events to the scene in GLFW's callback form, with
// the cursor relative to the image at `origin`.
void forward_mouse(mosaro::Scene& scene, GLFWwindow* window, ImVec2 origin, bool hovered, SceneCapture& capture) {
    if (!hovered && !capture.active) return;
    const ImGuiIO& io = ImGui::GetIO();
    const double x = io.MousePos.x - origin.x;
    const double y = io.MousePos.y - origin.y;
    mosaro::InjectInput injected({.window = window,
                                  .cursor_pos = {x, y},
                                  .mouse_buttons = {{GLFW_MOUSE_BUTTON_LEFT, glfw_action(io.MouseDown[0])},
                                                    {GLFW_MOUSE_BUTTON_MIDDLE, glfw_action(io.MouseDown[2])}}});
    mosaro::KeepCurrentContext keep;  // the GUI draws with its own context afterwards
    for (const ImGuiMouseButton b : {ImGuiMouseButton_Left, ImGuiMouseButton_Middle})
        if (hovered && !capture.active && ImGui::IsMouseClicked(b)) {
            scene.mouse_press_event(window, glfw_button(b), GLFW_PRESS, 0);
            capture = {.active = true, .button = b};
        }
    if (capture.active && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) scene.mouse_move_event(window, x, y);
    if (capture.active && !ImGui::IsMouseDown(capture.button)) {
        scene.mouse_press_event(window, glfw_button(capture.button), GLFW_RELEASE, 0);
        capture.active = false;
    }
    if (hovered && io.MouseWheel != 0.0f) scene.wheel_event(window, 0.0, io.MouseWheel);
}

void draw_scene(mosaro::SceneView& view, GLFWwindow* window, SceneCapture& capture) {
    ImGui::SetNextWindowPos(ImVec2(420, 60), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(520, 400), ImGuiCond_FirstUseEver);
    // A collapsed window shows nothing and needs no drawing.
    if (ImGui::Begin("Scene")) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const int w = std::max(1, static_cast<int>(avail.x));
        const int h = std::max(1, static_cast<int>(avail.y));
        mosaro::ensure_scene_fbo(view, w, h);
        mosaro::render_scene_to_fbo(view);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ImVec2 size(static_cast<float>(w), static_cast<float>(h));
        // OpenGL's rows start at the bottom: show the texture upside down.
        ImGui::Image(mosaro::texture_from_gl_id(*view.texture_id), size, ImVec2(0, 1), ImVec2(1, 0));
        // Takes the mouse over the image, so that dragging orbits instead of moving the window.
        ImGui::SetCursorScreenPos(origin);
        ImGui::InvisibleButton("scene", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
        forward_mouse(*view.scene, window, origin, ImGui::IsItemHovered(), capture);
    }
    ImGui::End();
}

int run(const Options& opts) {
    // Declared in this order so that teardown runs in reverse: Dear ImGui's back
    // ends and context first, then the window and GLFW.
    mosaro::platform::GlWindow window({.width = 1280, .height = 720, .title = "mosaro"});
    mosaro::platform::ImGuiOnGlWindow gui(window);
    ImGui::GetIO().IniFilename = nullptr;
    // After the window: the scene's OpenGL objects go before its context does.
    mosaro::SceneView scene_view{.scene = std::make_shared<demo::DemoScene>(mosaro::SceneParent{
                                     .window = window.handle(), .glfw = &mosaro::scene_glfw(), .title = "Scene"})};
    SceneCapture capture;

    for (long long frame = 1;; ++frame) {
        glfwPollEvents();
        // A close request still gets its frame drawn, so the last frame is
        // always one that was rendered and can be saved.
        const bool last = window.should_close() || (opts.frames && frame >= *opts.frames);
        gui.new_frame();
        draw_ui();
        draw_scene(scene_view, window.handle(), capture);
        window.clear(0.12f, 0.14f, 0.17f);
        gui.render();
        if (last && !opts.screenshot.empty()) {
            const auto image = mosaro::platform::read_framebuffer(window.framebuffer_width(),
                                                                  window.framebuffer_height());
            mosaro::platform::write_png(opts.screenshot, image);
        }
        window.swap_buffers();
        if (last) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> opts = parse_args(argc, argv);
    if (!opts) return 2;
    try {
        return run(*opts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
