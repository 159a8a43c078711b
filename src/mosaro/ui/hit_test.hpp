#pragma once
// Where a dragged tab would land: the plain geometry the layout controller
// uses while a tab is dragged over the panes. A point in a pane falls into one
// of five zones (an edge band splits the pane, the centre adds the tab to the
// pane's group), and a point over a tab bar falls into one of the gaps
// between tab buttons.
//
// Free functions without state or GUI calls; safe from any thread.

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "mosaro/core/layout.hpp"

namespace mosaro {

// A zone of a pane's rectangle: one of the four edge bands, or the centre.
enum class DropZone { Left, Right, Top, Bottom, Center };
// "left", "right", "top", "bottom" or "center".
std::string_view drop_zone_name(DropZone zone) noexcept;
std::string record_text(DropZone zone);

// One tab button's left and right screen x.
using TabSpan = std::pair<double, double>;

// The zone of `rect` that (px, py) lies in. Each edge band is `edge` of the
// rectangle's width (left, right) or height (top, bottom) thick; `edge` is
// taken in [0, 0.5] (below 0 or NaN: 0 and 0.5 respectively, 0.5 and above:
// 0.5). The point is read as fractions of the rectangle and not limited to
// it, so points outside fall into the band on their side. Tests are strict
// and run left, right, top, bottom, so a corner belongs to the left or right
// band and a point on a band's inner boundary is not in the band. A rectangle
// without area is all centre.
DropZone drop_zone_from_point(double px, double py, const Rect& rect, double edge = 0.25);

// The gap among `tab_bounds` at which a tab dropped at x = px goes: the index
// of the first span, in sequence order, whose centre lies strictly right of
// px; the number of spans when there is none (0 for no spans).
int tab_insertion_index(std::span<const TabSpan> tab_bounds, double px);

// `tab_count` equal spans across `rect`, without rounding; none for a count
// of 0 or less or a rectangle without width.
std::vector<TabSpan> tab_bounds_from_equal_width(const Rect& rect, int tab_count);

}  // namespace mosaro
