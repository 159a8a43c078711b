// The mosaro demo: the four built-in tile kinds side by side, each built and
// drawn through the tile registry: a widget tile, an editable text tile, the
// demo scene (drag with the left button to orbit, turn the wheel to zoom) and
// an image tile whose clicks are written into the text tile.
//   mosaro_demo [--frames N] [--screenshot PATH]
// --frames N        exit after N frames (default: when the window is closed)
// --screenshot PATH save the last frame as PNG

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "demo_scene.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/platform/gl_window.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/builtin.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/tiles/text_tile.hpp"
#include "mosaro/widgets/basic.hpp"
#include "mosaro/widgets/inputs.hpp"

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

// The demo's four tiles, built through the registry as an application's
// blueprint would build them.
struct DemoTiles {
    mosaro::World world;  // owns the tiles' components, with their textures and framebuffer
    mosaro::TileRegistry registry;
    mosaro::ThemePtr theme = std::make_shared<const mosaro::Theme>(mosaro::theme_dark());
    mosaro::AppActions actions{[] {}, [] {}, [](const mosaro::Theme&) {}};

    struct Tile {
        mosaro::TileSpec spec;
        mosaro::Entity entity = 0;
        std::shared_ptr<mosaro::StateMap> state = std::make_shared<mosaro::StateMap>();
    };
    std::vector<Tile> tiles;

    DemoTiles(GLFWwindow* window, std::vector<mosaro::TileSpec> specs) {
        mosaro::register_builtin_tiles(registry);
        mosaro::Dict env = mosaro::make_tile_env(window, nullptr);
        for (mosaro::TileSpec& spec : specs) {
            mosaro::TileBuildContext ctx{.world = world, .spec = spec, .env = env};
            const mosaro::Entity e = registry.build(ctx);
            tiles.push_back(Tile{.spec = std::move(spec), .entity = e});
        }
    }

    Tile& tile(std::string_view id) {
        for (Tile& t : tiles)
            if (t.spec.id == id) return t;
        throw mosaro::KeyError("no tile " + std::string(id));
    }

    // One pane: the tile's title over the tile, which fills the rest.
    void draw_pane(Tile& t, GLFWwindow* window, ImVec2 pos, ImVec2 size) {
        ImGui::SetCursorPos(pos);
        mosaro::ix::Child pane(("##pane_" + t.spec.id).c_str(), size, {.child_flags = mosaro::ix::ChildFlags::Border});
        ImGui::TextUnformatted(t.spec.title.c_str());
        ImGui::Separator();
        mosaro::TileRenderContext ctx{.world = world,
                                      .entity = t.entity,
                                      .tile_id = t.spec.id,
                                      .window = window,
                                      .available = ImGui::GetContentRegionAvail(),
                                      .state = t.state,
                                      .theme = theme,
                                      .actions = &actions};
        registry.render(t.spec.kind, ctx);
    }

    // Four panes in two columns over the whole window.
    void draw(GLFWwindow* window) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        auto style = mosaro::apply_imgui_theme(*theme);
        mosaro::ix::Window root("##mosaro_root", nullptr,
                                ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImVec2 origin = ImGui::GetCursorPos();
        const float gap = 6.0f;
        const float left_w = std::floor(avail.x * 0.42f);
        const float right_w = avail.x - left_w - gap;
        const float top_h = std::floor(avail.y * 0.55f);
        const float bottom_h = avail.y - top_h - gap;
        draw_pane(tile("controls"), window, origin, ImVec2(left_w, top_h));
        draw_pane(tile("notes"), window, ImVec2(origin.x, origin.y + top_h + gap), ImVec2(left_w, bottom_h));
        draw_pane(tile("scene"), window, ImVec2(origin.x + left_w + gap, origin.y), ImVec2(right_w, top_h));
        draw_pane(tile("image"), window, ImVec2(origin.x + left_w + gap, origin.y + top_h + gap),
                  ImVec2(right_w, bottom_h));
    }
};

// A 256 x 128 test picture: colour ramps with a checker in the middle.
mosaro::Value demo_image() {
    constexpr int W = 256;
    constexpr int H = 128;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool checker = x > 96 && x < 160 && y > 32 && y < 96 && ((x / 8 + y / 8) % 2 == 0);
            rgb.push_back(checker ? 240 : static_cast<std::uint8_t>(x));
            rgb.push_back(checker ? 240 : static_cast<std::uint8_t>(y * 2));
            rgb.push_back(checker ? 240 : static_cast<std::uint8_t>(255 - x));
        }
    return mosaro::Value(mosaro::make_array(std::move(rgb), {H, W, 3}));
}

std::vector<mosaro::TileSpec> demo_specs() {
    using namespace mosaro;
    const WidgetList widgets = {
        std::make_shared<Text>("Widgets bound to the tile's state"),
        std::make_shared<TextDisabled>("Rows, sections, formatted values"),
        make_widget<Separator>(),
        make_widget<Text>({.key = "frame", .format = "Frame {value:,}"}),
        make_widget<SameLine>(
            {.widgets = {make_widget<Button>({.label = "Reset",
                                              .on_click = OnClick([](const WidgetRenderContext& ctx) {
                                                  ctx.state->set("speed", 1.0);
                                              })}),
                         make_widget<SliderFloat>({.label = "Speed", .key = "speed", .default_value = 1.0,
                                                   .max_value = 5.0})}}),
        make_widget<Text>({.key = "speed", .format = "Speed: {value:.2f} m/s"}),
        make_widget<SameLine>({.widgets = {make_widget<TextColored>({.text = "red", .color = {0.95, 0.35, 0.3, 1.0}}),
                                           make_widget<TextColored>({.text = "green", .color = {0.4, 0.85, 0.4, 1.0}}),
                                           make_widget<TextColored>({.text = "blue", .color = {0.4, 0.6, 1.0, 1.0}})}}),
        make_widget<Spacer>({.height = 6.0}),
        make_widget<CollapsingHeader>(
            {.label = "Details",
             .children = {make_widget<Text>({.key = "clicks", .fallback = 0, .format = "Image clicks: {value}"}),
                          make_widget<Checkbox>({.label = "Show progress", .key = "show_progress", .default_value = true}),
                          make_widget<Text>({.key = "ratio", .format = "Progress {value:.1%}"}),
                          widget([](const WidgetRenderContext& ctx) {
                              if (ctx.state->get("show_progress").truthy())
                                  ImGui::ProgressBar(static_cast<float>(ctx.state->get_as<double>("ratio", 0.0)));
                          })}}),
        make_widget<CollapsingHeader>(
            {.label = "Closed section", .children = {std::make_shared<Text>("hidden")}, .default_open = false}),
    };
    return {
        WidgetTile{.id = "controls", .title = "Widget tile", .widgets = widgets,
                   .state_defaults = Dict{{"frame", 0}, {"ratio", 0.0}}}
            .to_spec(),
        TextTile{.id = "notes",
                 .title = "Text tile",
                 .content = "An editable text tile.\nType here; Tab inserts a tab.\n",
                 .read_only = false}
            .to_spec(),
        SceneTile{.id = "scene", .title = "Scene tile (drag to orbit, wheel to zoom)",
                  .scene = SceneFactory([](const SceneParent& parent) { return std::make_shared<demo::DemoScene>(parent); })}
            .to_spec(),
        ImageTile{.id = "image", .title = "Image tile (click it)"}.to_spec(),
    };
}

int run(const Options& opts) {
    // Declared in this order so that teardown runs in reverse: the tiles and
    // their OpenGL objects first, then Dear ImGui's back ends and context,
    // then the window and GLFW.
    mosaro::platform::GlWindow window({.width = 1280, .height = 720, .title = "mosaro"});
    mosaro::platform::ImGuiOnGlWindow gui(window);
    ImGui::GetIO().IniFilename = nullptr;
    DemoTiles tiles(window.handle(), demo_specs());
    auto& image = tiles.world.get<mosaro::ImageTileCmp>(tiles.tile("image").entity);
    image.set_pending_image(demo_image());
    auto& notes = tiles.world.get<mosaro::TextTileCmp>(tiles.tile("notes").entity);
    const auto controls_state = tiles.tile("controls").state;
    image.on_click = [&](const mosaro::ImageMouseEvent& e) {
        controls_state->set("clicks", controls_state->get_as<std::int64_t>("clicks", 0) + 1);
        notes.set_content(notes.content() + "Image clicked at (" + std::to_string(static_cast<int>(e.x)) + ", " +
                          std::to_string(static_cast<int>(e.y)) + ")\n");
    };

    for (long long frame = 1;; ++frame) {
        glfwPollEvents();
        // A close request still gets its frame drawn, so the last frame is
        // always one that was rendered and can be saved.
        const bool last = window.should_close() || (opts.frames && frame >= *opts.frames);
        controls_state->set("frame", frame * 1000);
        controls_state->set("ratio", static_cast<double>(frame % 240) / 240.0);
        gui.new_frame();
        tiles.draw(window.handle());
        window.clear(0.12f, 0.14f, 0.17f);
        gui.render();
        if (last && !opts.screenshot.empty()) {
            const auto shot = mosaro::platform::read_framebuffer(window.framebuffer_width(),
                                                                 window.framebuffer_height());
            mosaro::platform::write_png(opts.screenshot, shot);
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
