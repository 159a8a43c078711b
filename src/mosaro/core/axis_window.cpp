#include "mosaro/core/axis_window.hpp"

#include <algorithm>
#include <cmath>

namespace mosaro::axis_window {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Where `at` lies in w, from lo (0) to hi (1), in halves so that no
// difference of opposite huge values overflows.
double share_of(const Window& w, double at) noexcept { return (at * 0.5 - w.lo * 0.5) / (w.hi * 0.5 - w.lo * 0.5); }

}  // namespace

bool usable(double lo, double hi) noexcept {
    return std::isfinite(lo) && std::isfinite(hi) && lo < hi && std::isfinite(hi - lo);
}

Window placed(double at, double share, double width) noexcept {
    if (std::isnan(at) || !std::isfinite(share) || !(width > 0)) return {NaN, NaN};
    width = std::min(width, LARGEST);
    at = std::clamp(at, -LARGEST, LARGEST);
    Window w{at - share * width, at + (1.0 - share) * width};
    if (!(w.lo >= -LARGEST)) {
        w = {-LARGEST, -LARGEST + width};
    } else if (!(w.hi <= LARGEST)) {
        w = {LARGEST - width, LARGEST};
    }
    // Ends of opposite signs whose rounding left their difference just past
    // the largest double: each comes in by a double until it fits.
    while (!std::isfinite(w.hi - w.lo)) {
        w.lo = std::nextafter(w.lo, 0.0);
        w.hi = std::nextafter(w.hi, 0.0);
    }
    return w;
}

Window zoomed(const Window& w, double at, double scale) noexcept {
    if (!usable(w) || !std::isfinite(at) || !(scale > 0) || !std::isfinite(scale)) return w;
    const Window plain{at - (at - w.lo) * scale, at + (w.hi - at) * scale};
    if (usable(plain)) return plain;
    // Past the doubles (or the width's rounding): as wide as they allow.
    const double width = (w.hi - w.lo) * scale;
    const Window wide = placed(at, share_of(w, at), std::isfinite(width) ? width : LARGEST);
    return usable(wide) ? wide : w;
}

Window shifted(const Window& w, double delta) noexcept {
    if (!usable(w) || std::isnan(delta)) return w;
    const Window plain{w.lo + delta, w.hi + delta};
    if (usable(plain)) return plain;
    // Up to the largest double of the side it moves to.
    const double width = w.hi - w.lo;
    const Window edge = delta > 0 ? placed(w.hi + delta, 1.0, width) : placed(w.lo + delta, 0.0, width);
    return usable(edge) ? edge : w;
}

Window at_most(const Window& w, double widest) noexcept {
    if (w.hi - w.lo <= widest) return w;
    return placed(w.lo * 0.5 + w.hi * 0.5, 0.5, widest);
}

}  // namespace mosaro::axis_window
