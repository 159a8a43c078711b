#include "demo_app.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "demo_scene.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/packs/loader.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"
#include "mosaro/tiles/text_tile.hpp"
#include "mosaro/widgets/basic.hpp"
#include "mosaro/widgets/custom/segment_annotator.hpp"
#include "mosaro/widgets/inputs.hpp"
#include "mosaro/widgets/list_editor.hpp"
#include "mosaro/widgets/nodes.hpp"
#include "mosaro/widgets/pickers.hpp"
#include "mosaro/widgets/plot.hpp"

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

// The graph editor's title: part of the tile state key its graph is kept under.
constexpr const char* GRAPH_EDITOR_TITLE = "Graph";

// A node of type `type` put into g at grid position (x, y): its ports take new
// attribute ids, its parameters the type's defaults with `params` over them. A
// type the registry does not hold yet (the editor's own "note" is added on its
// first frame) gets no ports and only `params`. Gives the node's id (a
// reference into g.nodes would not survive the next node).
std::int64_t place(GraphState& g, const NodeRegistry& reg, const std::string& type, double x, double y,
                   Dict params = {}) {
    NodeInstance node{.id = g.take_node_id(), .type = type, .label = type, .pos = {x, y}};
    if (const auto def = reg.find(type)) {
        node.label = def->schema.label;
        for (const PortSchema& port : def->schema.inputs) node.in_attr.insert_or_assign(port.name, g.take_attr_id());
        for (const PortSchema& port : def->schema.outputs) node.out_attr.insert_or_assign(port.name, g.take_attr_id());
        for (const ParamSchema& param : def->schema.params) node.params.insert_or_assign(param.name, param.default_value);
    }
    for (const auto& [name, value] : params) node.params.insert_or_assign(name, value);
    const std::int64_t id = node.id;
    g.nodes.insert_or_assign(id, std::move(node));
    return id;
}

// A link from node `from`'s output port to node `to`'s input port.
void connect(GraphState& g, std::int64_t from, const std::string& out, std::int64_t to, const std::string& in) {
    const std::int64_t id = g.take_link_id();
    const Link link{.id = id, .start_attr = g.nodes.at(from).out_attr.at(out), .end_attr = g.nodes.at(to).in_attr.at(in)};
    g.links.insert_or_assign(id, link);
}

// (3 + 4) * 2, laid out left to right, with a note below on what to try. Multiply's
// "b" is not linked: it takes the node's parameter of that name.
GraphState starting_graph(const NodeRegistry& reg) {
    GraphState g;
    const std::int64_t three = place(g, reg, "math.number", 10, 10, Dict{{"value", 3.0}});
    const std::int64_t four = place(g, reg, "math.number", 10, 100, Dict{{"value", 4.0}});
    const std::int64_t add = place(g, reg, "math.add", 140, 40);
    const std::int64_t times = place(g, reg, "math.multiply", 270, 60, Dict{{"b", 2.0}});
    connect(g, three, "value", add, "a");
    connect(g, four, "value", add, "b");
    connect(g, add, "result", times, "a");
    // Below the nodes, all of it in view in the default window beside the side panel.
    const std::int64_t note = place(
        g, reg, "note", 10, 190,
        Dict{{"text", "Run tab > Run computes (3 + 4) * 2.\nClick a node to edit it; right-click the canvas to add."},
             {"size", Value::list({370.0, 60.0})},
             {"color", Value::list({0.25, 0.22, 0.12, 0.9})}});
    g.nodes.at(note).label = "Note";
    return g;
}

// Words in colours of their own on one line (TextColored widgets), each
// colour moved toward the theme's text colour as far as it takes to read on
// the tile as body text does (contrast 4.5): the same hues in every theme.
class ColouredWords final : public Widget {
public:
    explicit ColouredWords(std::vector<TextColoredFields> words) : _words(std::move(words)) {}

    void render(const WidgetRenderContext& ctx) override {
        static const Theme fallback = theme_dark();
        const Theme& theme = ctx.theme ? *ctx.theme : fallback;
        if (!_row || theme != _for) {  // a new theme: the words made again, once
            WidgetList words;
            for (TextColoredFields word : _words) {
                word.color = readable(word.color, theme);
                words.push_back(make_widget<TextColored>(std::move(word)));
            }
            _row = make_widget<SameLine>({.widgets = std::move(words)});
            _for = theme;
        }
        render_widget(_row, ctx);
    }

private:
    static RGBA readable(const RGBA& colour, const Theme& theme) {
        const RGBA tile = blend_over(theme.tab.content_bg, theme.bg);
        for (int step = 0; step < 20; ++step) {
            const RGBA c = mix_rgba(colour, theme.fg, step / 20.0);
            if (contrast_ratio(blend_over(c, tile), tile) >= 4.5) return c;
        }
        return theme.fg;
    }

    std::vector<TextColoredFields> _words;
    Theme _for;
    WidgetPtr _row;
};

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
        std::make_shared<ColouredWords>(
            std::vector<TextColoredFields>{{.text = "red", .color = {0.95, 0.35, 0.3, 1.0}},
                                           {.text = "green", .color = {0.4, 0.85, 0.4, 1.0}},
                                           {.text = "blue", .color = {0.4, 0.6, 1.0, 1.0}},
                                           {.text = "\xe4\xb8\xad\xe6\x96\x87 CJK", .color = {0.95, 0.8, 0.35, 1.0}}}),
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

std::vector<TileLike> graph_tiles() {
    auto registry = std::make_shared<NodeRegistry>();
    load_pack(*registry, "math");
    return {WidgetTile{.id = "graph", .title = "Graph"}.add(
        {make_widget<NodeGraphEditor>({.title = GRAPH_EDITOR_TITLE, .registry = registry})})};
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

std::vector<TileLike> plot_tiles() {
    auto [xs, ys] = sine_wave({.n = 120, .cycles = 2});
    std::vector<double> coarse_x, coarse_y, envelope, steps;
    for (std::size_t i = 0; i < xs.size(); i += 12) {
        coarse_x.push_back(xs[i]);
        coarse_y.push_back(ys[i]);
    }
    for (const double x : xs) {
        envelope.push_back(1.2 * std::exp(-x));
        steps.push_back(std::round(3 * std::sin(2 * std::numbers::pi * x)) / 3);
    }
    std::vector<double> samples;  // a roughly normal spread for the histogram
    std::uint64_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        double sum = 0;
        for (int k = 0; k < 6; ++k) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            sum += static_cast<double>(seed >> 11) / 9007199254740992.0;
        }
        samples.push_back(sum - 3.0);
    }
    // Follows the "phase" slider: read from the tile state every frame.
    const SeriesSource shifted = [xs](const WidgetRenderContext& ctx) {
        const double phase = ctx.state ? ctx.state->get_as<double>("phase", 0.0) : 0.0;
        return sine_wave({.n = static_cast<std::int64_t>(xs.size()), .phase = phase, .cycles = 2}).second;
    };
    auto signals = std::make_shared<Plot>(Plot({.title = "Signals", .x_label = "t", .y_label = "value"})
                                              .add(PlotShaded{.label = "envelope", .ys = envelope, .xs = xs,
                                                              .color = PlotColor(80, 140, 255, 60)},
                                                   PlotLine{.label = "sine (smoothed)", .ys = coarse_y,
                                                            .xs = coarse_x, .color = PlotColor(255, 160, 40),
                                                            .smooth = true},
                                                   PlotLine{.label = "phase-shifted", .ys = shifted, .xs = xs},
                                                   PlotScatter{.label = "samples", .ys = coarse_y, .xs = coarse_x},
                                                   PlotStairs{.label = "steps", .ys = steps, .xs = xs}));
    auto counts = std::make_shared<Plot>(
        Plot({.title = "Counts", .x_label = "bin", .y_label = "count"})
            .add(PlotHistogram{.label = "spread", .values = samples, .bins = 24},
                 PlotBars{.label = "bars", .ys = {30, 90, 150, 120, 60}, .xs = {-2, -1, 0, 1, 2}, .bar_size = 0.5,
                          .color = PlotColor(0.3, 0.8, 0.4, 0.6)}));
    return {WidgetTile{.id = "plots", .title = "Plots"}.add(
        {make_widget<SliderFloat>({.label = "phase", .key = "phase", .max_value = 6.283}), signals, counts})};
}

std::vector<TileLike> annotator_tiles() {
    auto annotator = std::make_shared<SegmentAnnotator>(SegmentAnnotator::Fields{.key = "gait"});
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 3000; ++i) {
        const double t = i * 0.01;
        rows.push_back({std::sin(t), 0.6 * std::sin(2.1 * t + 1.0) + 2.5, 0.3 * std::cos(0.7 * t) - 2.5});
    }
    annotator->set_data(rows, std::vector<std::string>{"hip", "knee", "ankle"});
    annotator->set_label_for_range(400, 900, "stance");
    annotator->set_label_for_range(1600, 2100, "swing");
    auto label_button = [annotator](std::string label) {
        return make_widget<Button>(
            {.label = "Label " + label,
             .on_click = OnClick([annotator, label] { annotator->set_active_label(label); }, Thread::Ui)});
    };
    return {WidgetTile{.id = "annotator", .title = "Annotator"}.add(
        {std::make_shared<Text>("Right-drag: select; right-click: pick a segment; Ctrl+wheel: zoom; middle-drag: pan."),
         make_widget<SameLine>({.widgets = {label_button("stance"), label_button("swing")}}), annotator})};
}

// The graph editor spans the window: its side panel takes a third of the
// tile's width, which at the default size shows all five of its tabs and
// the Run tab's table, buttons and hints whole.
LayoutNodeSpec demo_layout() {
    return LayoutV({LayoutH({std::vector<std::string>{"widgets", "inputs"}, "scene", "image"}, {2.0, 2.0, 1.5}),
                    std::vector<std::string>{"graph", "plots", "annotator", "notes", "about"}},
                   {2.0, 3.0});
}

Blueprint demo_blueprint() {
    std::vector<TileLike> tiles;
    for (auto group : {widget_tiles, input_tiles, graph_tiles, media_tiles, plot_tiles, annotator_tiles, text_tiles})
        for (TileLike& t : group()) tiles.push_back(std::move(t));
    return Blueprint(std::move(tiles), demo_layout());
}

void start_demo(App& app) {
    app.set_blueprint(demo_blueprint());
    App::set_image("image", demo_image());
    // The editor keeps its graph in its tile's state, under
    // "__node_graph__:<entity>:<title>:<state key>"; a graph put there before
    // the first frame is the one it opens with (and its first undo step).
    if (const std::optional<Entity> graph_tile = App::get_tile_entity("graph")) {
        NodeRegistry reg;
        load_pack(reg, "math");
        App::get_state("graph")->set(
            "__node_graph__:" + std::to_string(*graph_tile) + ":" + GRAPH_EDITOR_TITLE + ":graph",
            Value(std::make_shared<GraphState>(starting_graph(reg))));
    }
}

}  // namespace demo
