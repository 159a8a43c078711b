#pragma once
// The plot widget's pieces below the frame, exposed for tests: data
// resolution and conversion, colour normalisation, size resolution and
// smoothing. Pure except where they read the render context.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/widgets/plot.hpp"

namespace mosaro::plot_detail {

inline bool absent(const SeriesData& d) noexcept { return d.index() == 0; }

// One series under a key: the state entry as it is (absent when missing or
// None) when the key is given, whatever the source; else the source resolved.
SeriesData resolve_keyed(const WidgetRenderContext& ctx, const std::optional<std::string>& key,
                         const SeriesSource& source);

// (x, y), x resolved first.
std::pair<SeriesData, SeriesData> resolve_xy(const WidgetRenderContext& ctx, const SeriesSource& xs,
                                             const SeriesSource& ys, const std::optional<std::string>& x_key,
                                             const std::optional<std::string>& y_key);

// A series as contiguous doubles: vectors and 1-D float64 arrays without a
// copy, lists and other arrays converted element by element ("taken as a
// float": numbers, bools, numeric texts). Anything else, absent included, is a
// TypeError; a text that is no number a ValueError. Not copyable.
class DoubleSeries {
public:
    explicit DoubleSeries(const SeriesData& data);
    // n doubles 0, 1, ..., n - 1.
    static DoubleSeries indices(std::size_t n);
    DoubleSeries(DoubleSeries&&) noexcept = default;
    DoubleSeries(const DoubleSeries&) = delete;
    DoubleSeries& operator=(const DoubleSeries&) = delete;

    std::span<const double> span() const noexcept { return _view; }
    std::size_t size() const noexcept { return _view.size(); }

private:
    DoubleSeries() = default;
    std::shared_ptr<const void> _keep;  // the borrowed storage
    std::vector<double> _owned;
    std::span<const double> _view;
};

// A colour on the 0..1 scale: divided by 255 when any given component
// (alpha included) is above 1; a missing alpha is 1. Not clamped.
std::array<double, 4> as_rgba(const PlotColor& color) noexcept;

// The plot's size: a side <= 0 takes the available region's (queried once,
// only then); then both are at least 0, NaN counting as 0.
ImVec2 resolve_plot_size(std::pair<double, double> size, const std::function<ImVec2()>& available);

using XY = std::pair<std::vector<double>, std::vector<double>>;

// Resampling of a polyline with s points per segment over the common length
// n; copies of both whole inputs when n < 2 or s <= 1.
XY linear_smooth(std::span<const double> xs, std::span<const double> ys, std::int64_t s);
// Uniform Catmull-Rom through the points, straight first and last segments;
// linear_smooth when n < 4 or s <= 1.
XY catmull_rom_spline(std::span<const double> xs, std::span<const double> ys, std::int64_t s);
// The uniform Catmull-Rom cubic between p1 (t = 0) and p2 (t = 1).
double cr(double p0, double p1, double p2, double p3, double t) noexcept;

// Smoothing for one frame of a plot: the segments that show in the x range
// [view_lo, view_hi] are resampled as above (linear, or Catmull-Rom with
// straight first and last segments when there are 4 points or more) with s
// samples each, lowered so that together they take at most `budget` points;
// the others keep their points. xs empty: x = 0, 1, 2... Writes into out,
// whose storage is reused; false, leaving out alone, when fewer than 2
// samples per segment would be left (then the points are drawn as they are).
bool smooth_for_view(std::span<const double> xs, std::span<const double> ys, std::int64_t s, bool linear,
                     double view_lo, double view_hi, std::size_t budget, XY& out);

}  // namespace mosaro::plot_detail
