// The mosaro demo: an application built with App from a blueprint holding
// every tile kind (widgets, inputs, the 3-D scene, an image, text), with the
// menu bar (view, layout reset, themes) and the status bar. Drag tabs and
// splitters to rearrange it; drag in the scene to orbit, wheel to zoom.
//   mosaro_demo [--frames N] [--screenshot PATH] [--on-demand]
// --frames N        exit after N frames (default: when the window is closed)
// --screenshot PATH save the last frame as PNG (with --frames)
// --on-demand       draw only when something changes (AppConfig render_mode "on_demand")

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "mosaro/platform/gl.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "demo_app.hpp"
#include "mosaro/app.hpp"
#include "mosaro/platform/gl_window.hpp"

namespace {

struct Options {
    std::optional<long long> frames;  // none: until the window is closed
    std::string screenshot;
    bool on_demand = false;
};

constexpr const char* USAGE = "usage: mosaro_demo [--frames N] [--screenshot PATH] [--on-demand]\n";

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
        } else if (arg == "--on-demand") {
            opts.on_demand = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "unknown option '%s'\n%s", argv[i], USAGE);
            return std::nullopt;
        }
    }
    if (!opts.screenshot.empty() && !opts.frames) {
        std::fprintf(stderr, "--screenshot needs --frames\n%s", USAGE);
        return std::nullopt;
    }
    return opts;
}

// The frame just shown, drawn once more into the back buffer (its draw data
// stays valid until the next frame begins) and read back: after a swap the
// back buffer's content is undefined, and a window's front buffer cannot
// always be read.
void save_shown_frame(const mosaro::App& app, const std::string& path) {
    GLFWwindow* window = glfwGetCurrentContext();
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    const mosaro::RGBA bg = app.ui.theme()->bg;
    glViewport(0, 0, w, h);
    glClearColor(static_cast<float>(bg.r), static_cast<float>(bg.g), static_cast<float>(bg.b),
                 static_cast<float>(bg.a));
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    mosaro::platform::write_png(path, mosaro::platform::read_framebuffer(w, h));
}

int run(const Options& opts) {
    mosaro::App app({.title = "mosaro demo", .render_mode = opts.on_demand ? "on_demand" : "continuous"});
    demo::start_demo(app);
    if (!opts.frames) {
        app.run();
        return 0;
    }
    // A fixed number of frames, driven one by one.
    for (long long frame = 0; frame < *opts.frames; ++frame)
        if (!app.update()) break;
    if (!opts.screenshot.empty()) save_shown_frame(app, opts.screenshot);
    app.shutdown();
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
