// Histogram binning: the finite values counted into bins (a count asked for,
// or one a rule gives), and the bins painted as ranges along x, each from 0
// to its count.
#include "mosaro/canvas/plot_canvas_context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mosaro::plot_canvas {

namespace {

using internal::finite;
using internal::INF;

// Histogram bins as ranges along x: bin j from edge j to edge j + 1, from 0
// to its count times the scale.
class HistogramRanges final : public XRanges {
public:
    HistogramRanges(const detail::HistogramBins& h, double bar_scale, ImU32 color)
        : _h(h), _scale(bar_scale), _color(color), _width((h.hi - h.lo) / h.count) {}
    long long count() const override { return _h.count; }
    double start(long long j) const override { return edge(j); }
    double end(long long j) const override { return edge(j + 1); }
    Fill fill(long long j) const override {
        const double h = height(j);
        return {0.0, finite(h) ? h : 0.0, _color};
    }
    double height(long long j) const { return _h.counts[static_cast<std::size_t>(j)] * _scale; }

private:
    // Edges of a range too wide to subtract in double are taken from its two ends.
    double edge(long long j) const {
        if (j <= 0) return _h.lo;
        if (j >= _h.count) return _h.hi;
        const double e = _h.lo + static_cast<double>(j) * _width;
        if (finite(e)) return std::min(e, _h.hi);
        const double t = static_cast<double>(j) / _h.count;
        return _h.lo * (1.0 - t) + _h.hi * t;
    }

    const detail::HistogramBins& _h;
    double _scale;
    ImU32 _color;
    double _width;
};

}  // namespace

namespace internal {

double draw_histogram(const FillJob& job, std::span<const double> values, int bins, double bar_scale, Range range,
                      detail::HistogramBins& h, Rect& extents) {
    detail::histogram_bins(values, bins, range, h);
    if (h.count == 0) return 0;
    const HistogramRanges ranges(h, bar_scale, job.color);
    double largest = -INF;
    include(extents.x, h.lo);
    include(extents.x, h.hi);
    include(extents.y, 0.0);
    for (int j = 0; j < h.count; ++j) {
        const double height = ranges.height(j);
        if (!finite(height)) continue;
        largest = std::max(largest, height);
        include(extents.y, height);
    }
    draw_ranges(job, ranges);
    return largest == -INF ? 0.0 : largest;
}

}  // namespace internal

namespace detail {

void histogram_bins(std::span<const double> values, int bins, Range range, HistogramBins& out) {
    out.count = 0;
    out.asked = 0;
    out.lo = out.hi = 0;
    out.counts.clear();
    const bool given = finite(range.min) && finite(range.max) && range.min < range.max;
    double lo = given ? range.min : INF;
    double hi = given ? range.max : -INF;
    auto counted = [&](double v) { return finite(v) && (!given || (v >= lo && v <= hi)); };
    long long n = 0;
    double sum = 0;
    for (double v : values) {
        if (!counted(v)) continue;
        ++n;
        sum += v;
        if (!given) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (n == 0) return;
    if (lo == hi) {
        const Range r = internal::widen_point(lo, std::numeric_limits<double>::max());
        lo = r.min;
        hi = r.max;
    }
    const double dn = static_cast<double>(n);
    double b;
    switch (bins > 0 ? 1 : bins) {
        case 1: b = bins; break;
        case Bin_Sqrt: b = std::ceil(std::sqrt(dn)); break;
        case Bin_Rice: b = std::ceil(2.0 * std::cbrt(dn)); break;
        case Bin_Scott: {
            const double mean = sum / dn;
            double ss = 0;
            for (double v : values)
                if (counted(v)) ss += (v - mean) * (v - mean);
            const double w = 3.49 * std::sqrt(ss / dn) / std::cbrt(dn);
            b = (w > 0 && finite(w)) ? std::ceil((hi - lo) / w) : 1.0;
            break;
        }
        default: b = std::ceil(std::log2(dn)) + 1.0; break;  // Sturges, also for 0 and unknown rules
    }
    if (!(b >= 1)) b = 1;
    out.asked = b;
    const int count = static_cast<int>(std::min<double>(b, MAX_HISTOGRAM_BINS));
    out.count = count;
    out.lo = lo;
    out.hi = hi;
    out.counts.assign(static_cast<std::size_t>(count), 0);
    // Halved coordinates when the range is too wide to subtract in double.
    const bool halve = !finite(hi - lo);
    const double width = halve ? (hi / 2 - lo / 2) / count : (hi - lo) / count;
    const double origin = halve ? lo / 2 : lo;
    const double last = count - 1;
    for (double v : values) {
        if (!counted(v)) continue;
        const double t = std::floor(((halve ? v / 2 : v) - origin) / width);
        const double j = std::clamp(t, 0.0, last);  // t is finite: v lies in [lo, hi] and width > 0
        ++out.counts[static_cast<std::size_t>(j)];
    }
}

}  // namespace detail

}  // namespace mosaro::plot_canvas
