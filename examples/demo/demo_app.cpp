#include "demo_app.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>

#include "demo_scene.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/tiles/text_tile.hpp"
#include "mosaro/widgets/basic.hpp"
#include "mosaro/widgets/inputs.hpp"
#include "mosaro/widgets/list_editor.hpp"
#include "mosaro/widgets/nodes.hpp"
#include "mosaro/widgets/pickers.hpp"

namespace demo {

using namespace mosaro;

namespace {

// A 256 x 128 test picture: colour ramps with a checker in the middle.
Value demo_image() {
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
    return Value(make_array(std::move(rgb), {H, W, 3}));
}

}  // namespace

std::vector<TileLike> widget_tiles() {
    const WidgetList widgets = {
        std::make_shared<Text>("Widgets bound to the tile's state"),
        std::make_shared<TextDisabled>("Rows, sections, formatted values"),
        make_widget<Separator>(),
        make_widget<SameLine>(
            {.widgets = {make_widget<Button>({.label = "Reset",
                                              .on_click = OnClick([](const WidgetRenderContext& ctx) {
                                                  ctx.state->set("speed", 1.0);
                                                  ctx.state->set("ratio", 0.2);
                                              })}),
                         // The slider drives the progress shown under "Details".
                         make_widget<SliderFloat>({.label = "Speed",
                                                   .key = "speed",
                                                   .default_value = 1.0,
                                                   .max_value = 5.0,
                                                   .on_change = OnChange(
                                                       [](const WidgetRenderContext& ctx, const Value& v) {
                                                           ctx.state->set("ratio", to_float(v) / 5.0);
                                                       },
                                                       Thread::Ui)})}}),
        make_widget<Text>({.key = "speed", .format = "Speed: {value:.2f} m/s"}),
        make_widget<SameLine>({.widgets = {make_widget<TextColored>({.text = "red", .color = {0.95, 0.35, 0.3, 1.0}}),
                                           make_widget<TextColored>({.text = "green", .color = {0.4, 0.85, 0.4, 1.0}}),
                                           make_widget<TextColored>({.text = "blue", .color = {0.4, 0.6, 1.0, 1.0}}),
                                           make_widget<TextColored>({.text = "\xe4\xb8\xad\xe6\x96\x87 CJK",
                                                                     .color = {0.95, 0.8, 0.35, 1.0}})}}),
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
    return {WidgetTile{.id = "widgets", .title = "Widgets", .widgets = widgets,
                       .state_defaults = Dict{{"ratio", 0.2}}}};
}

std::vector<TileLike> input_tiles() {
    // Files chosen in the picker (or added with the button) land in the list
    // editor; push() is safe from the background lane the picker's callback runs on.
    auto files = make_widget<ListEditor>(
        {.key = "files", .table_col_label = "File", .header_text = "Chosen files", .multi_select = true});
    auto added = std::make_shared<int>(0);
    const WidgetList widgets = {
        make_widget<Button>({.label = "Add an item",
                             .on_click = OnClick([files, added] { files->push({"item " + std::to_string(++*added)}); },
                                                 Thread::Ui)}),
        make_widget<Checkbox>({.label = "Enabled", .key = "enabled", .default_value = true}),
        // Gain drives the progress bar below: an interface-lane callback may write the tile state.
        make_widget<SliderFloat>({.label = "Gain",
                                  .key = "gain",
                                  .default_value = 0.5,
                                  .max_value = 2.0,
                                  .on_change = OnChange(
                                      [](const WidgetRenderContext& ctx, const Value& v) {
                                          ctx.state->set("gain_half", to_float(v) / 2.0);
                                      },
                                      Thread::Ui)}),
        make_widget<SliderInt>({.label = "Count", .key = "count", .default_value = 10}),
        make_widget<DragFloat>({.label = "Offset", .key = "offset", .speed = 0.05}),
        make_widget<DragInt>(
            {.label = "Steps", .key = "steps", .default_value = 3, .speed = 0.25, .min_value = 0, .max_value = 20}),
        make_widget<InputFloat>({.label = "Threshold", .key = "threshold", .default_value = 0.1}),
        make_widget<InputInt>({.label = "Seed", .key = "seed", .default_value = 42}),
        make_widget<InputText>({.label = "Name", .key = "name", .default_value = "mosaro"}),
        make_widget<Combo>({.label = "Mode", .key = "mode", .options = {"fast", "balanced", "exact"}, .default_index = 1}),
        make_widget<ColorEdit3>({.label = "Tint", .key = "tint", .default_value = {0.2, 0.6, 1.0}}),
        make_widget<ColorEdit4>({.label = "Overlay", .key = "overlay", .default_value = {1.0, 0.5, 0.0, 0.5}}),
        make_widget<ProgressBar>({.label = "Gain / 2", .key = "gain_half", .default_value = 0.25}),
        make_widget<FilePicker>({.label = "Image file",
                                 .key = "image_path",
                                 .filetypes = FileTypes{{"Images", "*.png; *.jpg"}, {"All files", "*"}},
                                 .on_change = [files](const Value& path) { files->push({path}); }}),
        make_widget<DirectoryPicker>({.label = "Output folder", .key = "out_dir"}),
        // Drag from "out" to "in" to link; Alt+click on a link deletes it.
        make_widget<NodeEditor>({.title = "Demo graph", .size = ImVec2(0.0f, 260.0f)}),
        files,  // last: its list fills the rest of the tile
    };
    return {WidgetTile{.id = "inputs", .title = "Inputs", .widgets = widgets}};
}

std::vector<TileLike> media_tiles() {
    return {
        SceneTile{.id = "scene",
                  .title = "Scene",
                  .scene = SceneFactory([](const SceneParent& parent) { return std::make_shared<DemoScene>(parent); })},
        ImageTile{.id = "image",
                  .title = "Image",
                  .on_click =
                      [](const ImageMouseEvent& e) {
                          const std::shared_ptr<StateMap> state = App::get_state("widgets");
                          state->set("clicks", state->get_as<std::int64_t>("clicks", 0) + 1);
                          const auto notes = App::text_tile("notes");
                          if (!notes) return;
                          App::set_text_tile("notes", notes->content() + "Image clicked at (" +
                                                          std::to_string(static_cast<int>(e.x)) + ", " +
                                                          std::to_string(static_cast<int>(e.y)) + ")\n");
                      }},
    };
}

std::vector<TileLike> text_tiles() {
    return {
        TextTile{.id = "notes",
                 .title = "Notes",
                 .content = "An editable text tile.\nType here; Tab inserts a tab.\nClicks on the image are noted below.\n",
                 .read_only = false},
        TextTile{.id = "about",
                 .title = "About",
                 .content = "mosaro demo: every tile kind in a layout you can rearrange. Drag a tab onto another "
                            "pane or onto a pane's edge, drag the splitters, close a tile with Ctrl+W, cycle tabs "
                            "with Ctrl+Tab, move between panes with Ctrl+F6. The Theme menu switches between dark "
                            "and light; Layout > Reset Layout brings the layout back."},
    };
}

LayoutNodeSpec demo_layout() {
    return LayoutH({std::vector<std::string>{"widgets", "inputs"},
                    LayoutV({LayoutH({"scene", "image"}, {3.0, 2.0}), std::vector<std::string>{"notes", "about"}},
                            {3.0, 2.0})},
                   {2.0, 3.0});
}

Blueprint demo_blueprint() {
    std::vector<TileLike> tiles;
    for (auto group : {widget_tiles, input_tiles, media_tiles, text_tiles})
        for (TileLike& t : group()) tiles.push_back(std::move(t));
    return Blueprint(std::move(tiles), demo_layout());
}

void start_demo(App& app) {
    app.set_blueprint(demo_blueprint());
    App::set_image("image", demo_image());
}

}  // namespace demo
