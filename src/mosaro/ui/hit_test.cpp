/*
 * Maps pointer positions to drop zones and tab gaps by plain arithmetic on rectangles and spans.
 */
#include "mosaro/ui/hit_test.hpp"

#include "mosaro/core/text.hpp"

namespace mosaro {

std::string_view drop_zone_name(DropZone zone) noexcept {
    switch (zone) {
        case DropZone::Left: return "left";
        case DropZone::Right: return "right";
        case DropZone::Top: return "top";
        case DropZone::Bottom: return "bottom";
        case DropZone::Center: break;
    }
    return "center";
}

std::string record_text(DropZone zone) { return quote_string(drop_zone_name(zone)); }

DropZone drop_zone_from_point(double px, double py, const Rect& rect, double edge) {
    // Negated comparisons also turn away NaN sizes, and they keep the divisions below from
    // dividing by zero.
    if (!(rect.w > 0.0) || !(rect.h > 0.0)) return DropZone::Center;
    // With rect.x = 100 and rect.w = 200, px = 130 gives 0.15, which is inside a left band of
    // 0.25.
    const double rx = (px - rect.x) / rect.w;
    const double ry = (py - rect.y) / rect.h;
    // Written so that a NaN edge, which compares false both ways, gives 0.5.
    double e = 0.5;
    if (edge < 0.5) e = edge > 0.0 ? edge : 0.0;
    if (rx < e) return DropZone::Left;
    if (rx > 1.0 - e) return DropZone::Right;
    if (ry < e) return DropZone::Top;
    if (ry > 1.0 - e) return DropZone::Bottom;
    return DropZone::Center;
}

int tab_insertion_index(std::span<const TabSpan> tab_bounds, double px) {
    for (std::size_t i = 0; i < tab_bounds.size(); ++i) {
        // Spans (0, 100) and (100, 200) have centres 50 and 150, so px = 120 gives gap 1.
        if ((tab_bounds[i].first + tab_bounds[i].second) * 0.5 > px) return static_cast<int>(i);
    }
    return static_cast<int>(tab_bounds.size());
}

std::vector<TabSpan> tab_bounds_from_equal_width(const Rect& rect, int tab_count) {
    std::vector<TabSpan> spans;
    if (tab_count <= 0 || !(rect.w > 0.0)) return spans;
    const double width = rect.w / tab_count;
    spans.reserve(static_cast<std::size_t>(tab_count));
    // Both ends are computed from the index instead of by adding up widths, so rounding does not
    // accumulate and neighbours share the same boundary.
    for (int i = 0; i < tab_count; ++i) spans.emplace_back(rect.x + width * i, rect.x + width * (i + 1));
    return spans;
}

}  // namespace mosaro
