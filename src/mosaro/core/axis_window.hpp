#pragma once
// Windows onto the doubles, as the plot axes and the annotator's value axis
// show them. Near the largest double the plain arithmetic of a window (a
// centre plus or minus half a width, both ends moved by a step, the ends of
// a zoom) rounds past it: an end becomes infinite, or the ends stay finite
// while their difference, the width every pixel step divides, does not.
// These steps never do: every window they give has finite ends in order and
// a width that is finite as computed (hi - lo).

#include <limits>

namespace mosaro::axis_window {

// The widest window: its ends lie within the doubles and so does its width.
constexpr double LARGEST = std::numeric_limits<double>::max();
// The widest a window fitted to data gets: one notch of zoom out (a factor
// of 1 / 0.85) short of LARGEST, so that from a fitted window a zoom out
// always widens. Data spread wider shows its middle.
constexpr double FIT_WIDEST = LARGEST * 0.85;

struct Window {
    double lo = 0, hi = 0;
    bool operator==(const Window&) const = default;
};

// Finite ends in order and a finite width as computed.
bool usable(double lo, double hi) noexcept;
inline bool usable(const Window& w) noexcept { return usable(w.lo, w.hi); }

// The window `width` wide (at most LARGEST) that holds `at` at `share` of its
// width from its low end, moved as little as it takes to lie within the
// doubles; where its ends' difference would round past LARGEST they come in
// by a double or two. An `at` beyond the doubles counts as the largest double
// of its sign. A NaN argument, an infinite share or a width that is not
// positive gives NaN ends (not usable).
Window placed(double at, double share, double width) noexcept;

// The window zoomed by `scale` (below 1 narrower) about `at`, which keeps its
// place: at - (at - lo) * scale to at + (hi - at) * scale. Where that passes
// the doubles, the window `at` keeps its share of, as wide as the doubles
// allow and moved within them. A window that is not usable, or a result that
// is not (a width lost below the spacing of doubles), gives w unchanged.
Window zoomed(const Window& w, double at, double scale) noexcept;

// The window moved by delta (added to both ends); a move past the largest
// double stops there. A window that is not usable, or a NaN delta, gives w
// unchanged.
Window shifted(const Window& w, double delta) noexcept;

// The middle of w, at most `widest` wide (w itself when it is no wider).
Window at_most(const Window& w, double widest) noexcept;

}  // namespace mosaro::axis_window
