// mosaro's first window: one Dear ImGui window over a cleared background.
//   mosaro_demo [--frames N] [--screenshot PATH]
// --frames N        exit after N frames (default: when the window is closed)
// --screenshot PATH save the last frame as PNG

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "mosaro/platform/gl_window.hpp"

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

int run(const Options& opts) {
    // Declared in this order so that teardown runs in reverse: Dear ImGui's back
    // ends and context first, then the window and GLFW.
    mosaro::platform::GlWindow window({.width = 1280, .height = 720, .title = "mosaro"});
    mosaro::platform::ImGuiOnGlWindow gui(window);
    ImGui::GetIO().IniFilename = nullptr;

    for (long long frame = 1;; ++frame) {
        glfwPollEvents();
        // A close request still gets its frame drawn, so the last frame is
        // always one that was rendered and can be saved.
        const bool last = window.should_close() || (opts.frames && frame >= *opts.frames);
        gui.new_frame();
        draw_ui();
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
