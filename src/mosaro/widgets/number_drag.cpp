/*
 * Stateless helpers that choose bounds, formats and flags for Dear ImGui number widgets and tidy
 * the values passed to or returned by them.
 */
#include "mosaro/widgets/number_drag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mosaro {

IntDragBounds int_drag_bounds(std::int64_t lo, std::int64_t hi, double speed) noexcept {
    if (lo < hi || speed == 0.0) return {lo, hi};
    return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
}

const char* float_format(double magnitude) noexcept { return std::fabs(magnitude) < 1e50 ? "%.3f" : "%.6g"; }

ImGuiSliderFlags float_rounding(double magnitude) noexcept {
    return std::fabs(magnitude) < 1e15 ? ImGuiSliderFlags_None : ImGuiSliderFlags_NoRoundToFormat;
}

float colour_channel_shown(double channel) noexcept {
    // Tested first, because clamp would let NaN through.
    if (std::isnan(channel)) return 0.0f;
    return static_cast<float>(std::clamp(channel, -COLOUR_CHANNEL_LIMIT, COLOUR_CHANNEL_LIMIT));
}

bool settle_drag(double before, double& after) noexcept {
    if (std::isnan(after) && !std::isnan(before)) after = before;
    // NaN compares unequal even to itself, so NaN before and after is tested separately to count
    // as unchanged.
    return !(after == before || (std::isnan(after) && std::isnan(before)));
}

}  // namespace mosaro
