// Line smoothing and sample data. The order of every operation is part of the
// result: the expected values are exact.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mosaro/widgets/plot_detail.hpp"

namespace mosaro {

namespace plot_detail {

XY linear_smooth(std::span<const double> xs, std::span<const double> ys, std::int64_t s) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2 || s <= 1) return {std::vector<double>(xs.begin(), xs.end()), std::vector<double>(ys.begin(), ys.end())};
    const std::size_t per = static_cast<std::size_t>(s);
    XY out;
    out.first.reserve((n - 1) * per + 1);
    out.second.reserve((n - 1) * per + 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double x0 = xs[i], y0 = ys[i], x1 = xs[i + 1], y1 = ys[i + 1];
        for (std::size_t k = 0; k < per; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(s);
            out.first.push_back(x0 + (x1 - x0) * t);
            out.second.push_back(y0 + (y1 - y0) * t);
        }
    }
    out.first.push_back(xs[n - 1]);
    out.second.push_back(ys[n - 1]);
    return out;
}

double cr(double p0, double p1, double p2, double p3, double t) noexcept {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double a = 2.0 * p1;
    const double b = (p2 - p0) * t;
    const double c = (((2.0 * p0 - 5.0 * p1) + 4.0 * p2) - p3) * t2;
    const double d = (((3.0 * p1 - p0) - 3.0 * p2) + p3) * t3;
    return 0.5 * (((a + b) + c) + d);
}

XY catmull_rom_spline(std::span<const double> xs, std::span<const double> ys, std::int64_t s) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 4 || s <= 1) return linear_smooth(xs, ys, s);
    const std::size_t per = static_cast<std::size_t>(s);
    XY out;
    out.first.reserve((n - 3) * per + 3);
    out.second.reserve((n - 3) * per + 3);
    out.first.push_back(xs[0]);
    out.second.push_back(ys[0]);
    for (std::size_t i = 1; i + 2 < n; ++i) {
        for (std::size_t k = 0; k < per; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(s);
            out.first.push_back(cr(xs[i - 1], xs[i], xs[i + 1], xs[i + 2], t));
            out.second.push_back(cr(ys[i - 1], ys[i], ys[i + 1], ys[i + 2], t));
        }
    }
    out.first.push_back(xs[n - 2]);
    out.second.push_back(ys[n - 2]);
    out.first.push_back(xs[n - 1]);
    out.second.push_back(ys[n - 1]);
    return out;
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
