// Line smoothing and sample data. The order of every operation is part of the
// result: the expected values are exact.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mosaro/widgets/plot_detail.hpp"

namespace mosaro {

namespace plot_detail {

double cr(double p0, double p1, double p2, double p3, double t) noexcept {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double a = 2.0 * p1;
    const double b = (p2 - p0) * t;
    const double c = (((2.0 * p0 - 5.0 * p1) + 4.0 * p2) - p3) * t2;
    const double d = (((3.0 * p1 - p0) - 3.0 * p2) + p3) * t3;
    return 0.5 * (((a + b) + c) + d);
}

namespace {

// Point i of a polyline: xs[i], or i when xs is empty.
double x_at(std::span<const double> xs, std::size_t i) { return xs.empty() ? static_cast<double>(i) : xs[i]; }

// The polyline through the first n points (n >= 2), with segment i (point i
// to point i + 1) resampled at s samples (t = k / s, k < s) where
// dense(i), and given only its first point elsewhere; then the last point.
// Along the Catmull-Rom spline (catmull, n >= 4) the first and the last
// segment stay straight: resampling gives their first point only.
template <class Dense>
void resample(std::span<const double> xs, std::span<const double> ys, std::size_t n, std::int64_t s, bool catmull,
              Dense dense, XY& out) {
    const std::size_t per = static_cast<std::size_t>(s);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const bool straight = catmull && (i == 0 || i + 2 == n);
        if (straight || !dense(i)) {
            out.first.push_back(x_at(xs, i));
            out.second.push_back(ys[i]);
            continue;
        }
        for (std::size_t k = 0; k < per; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(s);
            if (catmull) {
                out.first.push_back(cr(x_at(xs, i - 1), x_at(xs, i), x_at(xs, i + 1), x_at(xs, i + 2), t));
                out.second.push_back(cr(ys[i - 1], ys[i], ys[i + 1], ys[i + 2], t));
            } else {
                const double x0 = x_at(xs, i), y0 = ys[i], x1 = x_at(xs, i + 1), y1 = ys[i + 1];
                out.first.push_back(x0 + (x1 - x0) * t);
                out.second.push_back(y0 + (y1 - y0) * t);
            }
        }
    }
    out.first.push_back(x_at(xs, n - 1));
    out.second.push_back(ys[n - 1]);
}

XY resample_all(std::span<const double> xs, std::span<const double> ys, std::int64_t s, bool catmull) {
    const std::size_t n = std::min(xs.size(), ys.size());
    const std::size_t per = static_cast<std::size_t>(s);
    XY out;
    const std::size_t size = catmull ? (n - 3) * per + 3 : (n - 1) * per + 1;
    out.first.reserve(size);
    out.second.reserve(size);
    resample(xs, ys, n, s, catmull, [](std::size_t) { return true; }, out);
    return out;
}

}  // namespace

XY linear_smooth(std::span<const double> xs, std::span<const double> ys, std::int64_t s) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2 || s <= 1) return {std::vector<double>(xs.begin(), xs.end()), std::vector<double>(ys.begin(), ys.end())};
    return resample_all(xs, ys, s, false);
}

XY catmull_rom_spline(std::span<const double> xs, std::span<const double> ys, std::int64_t s) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 4 || s <= 1) return linear_smooth(xs, ys, s);
    return resample_all(xs, ys, s, true);
}

bool smooth_for_view(std::span<const double> xs, std::span<const double> ys, std::int64_t s, bool linear,
                     double view_lo, double view_hi, std::size_t budget, XY& out) {
    const std::size_t n = xs.empty() ? ys.size() : std::min(xs.size(), ys.size());
    if (n < 2 || s <= 1) return false;
    const bool catmull = !linear && n >= 4;
    // A segment shows when the points it is drawn from, widened by half
    // their spread (the spline can swing a little beyond them), meet the view.
    auto shows = [&](std::size_t i) {
        double lo = x_at(xs, i), hi = lo;
        for (std::size_t j = i > 0 ? i - 1 : 0; j <= std::min(i + 2, n - 1); ++j) {
            lo = std::min(lo, x_at(xs, j));
            hi = std::max(hi, x_at(xs, j));
        }
        const double margin = (hi - lo) * 0.5;
        return hi + margin >= view_lo && lo - margin <= view_hi;
    };
    std::size_t shown = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) shown += shows(i);
    const std::int64_t per = std::min<std::int64_t>(s, static_cast<std::int64_t>(budget / std::max<std::size_t>(shown, 1)));
    if (per <= 1) return false;
    out.first.clear();
    out.second.clear();
    resample(xs, ys, n, per, catmull, shows, out);
    return true;
}

}  // namespace plot_detail

std::pair<std::vector<double>, std::vector<double>> sine_wave(const SineWaveOptions& options) {
    const std::int64_t m = options.n.value > 2 ? options.n.value : 2;
    std::vector<double> xs(static_cast<std::size_t>(m));
    std::vector<double> ys(static_cast<std::size_t>(m));
    const double turn = (2.0 * std::numbers::pi) * options.cycles;
    for (std::int64_t i = 0; i < m; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(m - 1);
        xs[static_cast<std::size_t>(i)] = x;
        ys[static_cast<std::size_t>(i)] = std::sin(turn * x + options.phase);
    }
    return {std::move(xs), std::move(ys)};
}

}  // namespace mosaro
