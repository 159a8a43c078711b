#pragma once
// Plot: a two-dimensional plot in a widget tile, drawn with the plot canvas,
// holding items of six kinds: lines, scatters, bars, histograms, shaded areas
// and stairs.
//
//   auto [xs, ys] = sine_wave({.n = 200, .cycles = 2});
//   auto plot = std::make_shared<Plot>(
//       Plot({.title = "Signals", .y_label = "volts"})
//           .add(PlotLine{.label = "sin", .ys = ys, .xs = xs, .color = PlotColor(255, 128, 0)},
//                PlotScatter{.label = "samples", .y_key = "samples_y", .x_key = "samples_x"},
//                PlotLine{.label = "live", .ys = [](const WidgetRenderContext& ctx) { return latest(ctx); }}));
//   WidgetTile{.id = "scope"}.add({plot});
//
// Data. Every series of an item comes, each frame it is drawn, from one of
//   - the record: a series given when the item was made; a shared vector
//     (std::shared_ptr<std::vector<double>>) stays the caller's, and what it
//     holds when the plot is drawn is what is drawn;
//   - a function of the render context, called once per frame per series; it
//     returns std::vector<double>, std::optional of one, a shared vector, or
//     a Value (None: no data);
//   - the tile's state map, named by the item's key field: the entry as it is
//     (a list of numbers or numeric texts, or a 1-D array), read every frame.
//     A key, when given, wins over the value field, also when the map has no
//     such entry (then the series is absent). A function stored in the map is
//     not called: it is not a series.
// An item whose y series (histogram: values) is absent is skipped for the
// frame; a scatter needs x as well. An empty series is drawn with no points.
// Series of one item that differ in length are drawn over the shortest one.
//
// Items without xs are drawn against the index (line), at i + shift (bars),
// or as values over x = 0, 1, 2... (shaded, stairs).
//
// Colours: (r, g, b) or (r, g, b, a) on the 0..1 scale, or on the 0..255
// scale when any given component is above 1 (alpha included); a missing alpha
// is 1. Without a colour the canvas picks one per item.
//
// Smoothing (lines): resampled by a uniform Catmull-Rom spline through the
// points, or along straight segments with smooth_mode "linear" (any case),
// with smooth_samples points per segment, at least 2 and at most
// MAX_SMOOTH_SAMPLES. Only the segments in view are resampled, and with no
// more than SMOOTH_POINTS_PER_PIXEL points per pixel of the plot's width in
// all: more shows nothing more. Where that leaves fewer than 2 samples per
// segment, the points are drawn as they are.
//
// Fitting: with `fit` the axes are fitted to the data once per tile and
// title, in the first frame whose items have data to fit (remembered in the
// state map under "__plot_fit_once__:<entity>:<title>"; remove or falsify it
// to fit again); with `fit_always` every frame. Explicit limits win over
// fitting on their axis: applied once, or every frame with fit_always.
//
// Interaction: left drag pans, the wheel zooms (and never scrolls the tile),
// right drag zooms to a box, a double click fits; wheel_zoom = false locks
// both axes. While the user works the plot, it asks the application for
// another frame.
//
// Threads: records are values, shareable between threads; drawing, series
// functions and state reads happen on the interface thread.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/core/value.hpp"
#include "mosaro/widgets/base.hpp"

namespace mosaro {

// Smoothing never takes more points per segment than this.
inline constexpr int MAX_SMOOTH_SAMPLES = 256;
// Nor more points in all than this per pixel of the plot's width.
inline constexpr int SMOOTH_POINTS_PER_PIXEL = 4;

using SharedSeries = std::shared_ptr<const std::vector<double>>;

// A resolved series: none, a vector of doubles, or a value (a state-map entry
// or a function's result) still to be read as numbers.
using SeriesData = std::variant<std::monostate, SharedSeries, Value>;

// Where an item's series comes from: nothing, values held by the record, or a
// function of the render context. Copies share the values and the function;
// two sources are equal when they share them.
class SeriesSource {
public:
    using Fn = std::function<SeriesData(const WidgetRenderContext&)>;

    SeriesSource() = default;
    SeriesSource(std::nullopt_t) {}
    SeriesSource(std::vector<double> values) : _v(std::make_shared<const std::vector<double>>(std::move(values))) {}
    SeriesSource(std::initializer_list<double> values) : SeriesSource(std::vector<double>(values)) {}
    // Shared with the caller: the contents at drawing time are drawn.
    SeriesSource(std::shared_ptr<std::vector<double>> shared) : SeriesSource(SharedSeries(std::move(shared))) {}
    SeriesSource(SharedSeries shared) {
        if (shared) _v = std::move(shared);
    }
    // A function of the render context returning std::vector<double>,
    // std::optional<std::vector<double>>, a shared vector or a Value.
    template <class F>
        requires(std::is_invocable_v<F&, const WidgetRenderContext&> &&
                 !std::is_same_v<std::remove_cvref_t<F>, SeriesSource>)
    SeriesSource(F fn) {
        if constexpr (std::is_pointer_v<F> || _is_std_function<F>::value) {
            if (!fn) return;  // an empty std::function or a null pointer: no source
        }
        using R = std::invoke_result_t<F&, const WidgetRenderContext&>;
        if constexpr (std::is_same_v<R, SeriesData>) {
            _v = std::make_shared<const Fn>(std::move(fn));
        } else {
            _v = std::make_shared<const Fn>(
                [g = std::move(fn)](const WidgetRenderContext& ctx) mutable -> SeriesData { return _data(g(ctx)); });
        }
    }

    bool has_value() const noexcept { return _v.index() != 0; }
    bool is_function() const noexcept { return _v.index() == 2; }
    // The series for this frame: the held values, or the function's result.
    SeriesData resolve(const WidgetRenderContext& ctx) const;

    friend bool operator==(const SeriesSource& a, const SeriesSource& b) noexcept { return a._v == b._v; }

private:
    template <class T>
    struct _is_std_function : std::false_type {};
    template <class T>
    struct _is_std_function<std::function<T>> : std::true_type {};

    static SeriesData _data(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }
    static SeriesData _data(std::optional<std::vector<double>> v) {
        if (!v) return {};
        return _data(std::move(*v));
    }
    static SeriesData _data(SharedSeries v) {
        if (!v) return {};
        return v;
    }
    static SeriesData _data(std::shared_ptr<std::vector<double>> v) { return _data(SharedSeries(std::move(v))); }
    static SeriesData _data(Value v) {
        if (v.is_none()) return {};
        return v;
    }

    std::variant<std::monostate, SharedSeries, std::shared_ptr<const Fn>> _v;
};

// An item colour: three components (alpha 1) or four.
struct PlotColor {
    std::array<double, 4> c{0.0, 0.0, 0.0, 1.0};
    int n = 3;  // components given

    PlotColor(double r, double g, double b) : c{r, g, b, 1.0}, n(3) {}
    PlotColor(double r, double g, double b, double a) : c{r, g, b, a}, n(4) {}
    bool operator==(const PlotColor&) const = default;
};

// The items. In the kinds with x and y data, ys comes before xs.

struct PlotLine {
    std::string label;
    SeriesSource ys;
    SeriesSource xs;  // absent: x = 0, 1, 2...
    std::optional<std::string> y_key;
    std::optional<std::string> x_key;
    int flags = 0;  // plot_canvas::ItemFlags
    std::optional<PlotColor> color;
    bool smooth = false;
    int smooth_samples = 8;
    std::string smooth_mode = "catmull";  // or "linear"
    bool operator==(const PlotLine&) const = default;
};

struct PlotScatter {
    std::string label;
    SeriesSource ys;
    SeriesSource xs;  // required: a scatter is never drawn against the index
    std::optional<std::string> y_key;
    std::optional<std::string> x_key;
    int flags = 0;
    std::optional<PlotColor> color;
    bool operator==(const PlotScatter&) const = default;
};

struct PlotBars {
    std::string label;
    SeriesSource ys;
    SeriesSource xs;  // absent: bar i at x = i + shift
    std::optional<std::string> y_key;
    std::optional<std::string> x_key;
    double bar_size = 0.67;  // plot units
    double shift = 0.0;
    int flags = 0;
    std::optional<PlotColor> color;
    bool operator==(const PlotBars&) const = default;
};

struct PlotHistogram {
    std::string label;
    SeriesSource values;
    std::optional<std::string> key;
    int bins = -2;  // a count, or a rule: -1 square root, -2 Sturges, -3 Rice, -4 Scott
    double bar_scale = 1.0;
    int flags = 0;
    std::optional<PlotColor> color;
    bool operator==(const PlotHistogram&) const = default;
};

struct PlotShaded {
    std::string label;
    SeriesSource ys;
    SeriesSource xs;   // absent: values over x = 0, 1, 2... against yref (ys2 unused)
    SeriesSource ys2;  // with xs: the area between ys and ys2 (yref unused)
    std::optional<std::string> y_key;
    std::optional<std::string> x_key;
    std::optional<std::string> y2_key;
    double yref = 0.0;
    int flags = 0;
    std::optional<PlotColor> color;
    bool operator==(const PlotShaded&) const = default;
};

struct PlotStairs {
    std::string label;
    SeriesSource ys;
    SeriesSource xs;  // absent: values over x = 0, 1, 2...
    std::optional<std::string> y_key;
    std::optional<std::string> x_key;
    int flags = 0;
    std::optional<PlotColor> color;
    bool operator==(const PlotStairs&) const = default;
};

using PlotItem = std::variant<PlotLine, PlotScatter, PlotBars, PlotHistogram, PlotShaded, PlotStairs>;

struct PlotFields {
    std::string title;  // shown (text before "##") and the plot's identity in its tile
    std::vector<PlotItem> items;
    std::pair<double, double> size{0.0, 260.0};  // pixels; a side <= 0 takes the available width or height
    std::string x_label = "x";
    std::string y_label = "y";
    bool fit = true;
    bool fit_always = false;
    bool wheel_zoom = true;
    int plot_flags = 0;  // plot_canvas::PlotFlags
    int x_flags = 0;     // plot_canvas::AxisFlags
    int y_flags = 0;
    std::optional<std::pair<double, double>> x_limits;
    std::optional<std::pair<double, double>> y_limits;
    std::optional<std::vector<std::string>> x_ticks;  // labels of manual ticks
    std::optional<std::vector<double>> x_tick_positions;
    std::optional<std::vector<std::string>> y_ticks;
    std::optional<std::vector<double>> y_tick_positions;
    bool x_ticks_manual = false;  // use the manual ticks (both lists, paired up to the shorter)
    bool y_ticks_manual = false;
    bool operator==(const PlotFields&) const = default;
};

class Plot : public Widget {
public:
    using Fields = PlotFields;

    explicit Plot(Fields fields) : _f(std::move(fields)) {}

    const Fields& fields() const noexcept { return _f; }

    // A new plot with the items appended; this one is unchanged.
    template <class... Items>
    Plot add(Items&&... items) const {
        Fields f = _f;
        (f.items.emplace_back(std::forward<Items>(items)), ...);
        return Plot(std::move(f));
    }

    void render(const WidgetRenderContext& ctx) override;

    friend bool operator==(const Plot& a, const Plot& b) { return a._f == b._f; }

private:
    // Storage for the smoothed lines, the tick texts and the fit flag's key of
    // a frame, kept to be filled again in the next: never copied with the plot.
    // The key is made from the title too, so a plot assigned other fields
    // makes it again.
    struct Scratch {
        std::vector<double> xs, ys;
        std::vector<const char*> tick_texts;
        std::string fit_key;
        std::optional<Entity> fit_key_entity;
        Scratch() = default;
        Scratch(const Scratch&) {}
        Scratch& operator=(const Scratch&) {
            fit_key_entity.reset();
            return *this;
        }
    };

    // The state key of the "fitted once" flag for this entity.
    const std::string& _fit_key(Entity entity);

    Fields _f;
    Scratch _scratch;
};

// The number of points of sine_wave; it has no default.
struct SineWaveCount {
    std::int64_t value;
    SineWaveCount(std::int64_t n) : value(n) {}
};
struct SineWaveOptions {
    SineWaveCount n;
    double phase = 0.0;   // radians
    double cycles = 1.0;
};

// Sample data: x from 0 to 1 in n points (at least 2), y = sin(2 pi cycles x + phase).
std::pair<std::vector<double>, std::vector<double>> sine_wave(const SineWaveOptions& options);

}  // namespace mosaro
