#pragma once
// What keeps Dear ImGui's number drags and sliders from changing a value
// behind the user's back, shared by the value widgets and the node editor's
// parameter editors.

#include <cstdint>

#include <imgui.h>

namespace mosaro {

// Bounds for a drag of a 64-bit integer. Dear ImGui keeps such a drag from
// wrapping round past the limits of its type only while it is bounded, so
// unbounded bounds (lo >= hi) become those limits. Not without speed: such a
// drag never moves, and Dear ImGui would derive a speed from the width of the
// bounds, which overflows.
struct IntDragBounds {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};
IntDragBounds int_drag_bounds(std::int64_t lo, std::int64_t hi, double speed) noexcept;

// The format a double of `magnitude` is shown in: "%.3f", as Dear ImGui's
// float widgets show theirs, while that text fits Dear ImGui's 64-byte
// buffers; from 1e50 on, where it would be cut to a number of a fraction of
// the value, its six significant digits and exponent ("%.6g").
const char* float_format(double magnitude) noexcept;

// Flags for a drag or slider of doubles shown with float_format whose values
// reach `magnitude`. Dear ImGui rounds such a value to the format's precision
// through its text, in a 64-byte buffer that the format overflows from 1e58
// on: the value was cut to a fraction of itself, and a drag went on from
// there to NaN. A double has no digits below that precision from 2^53 / 1000
// on, so there the rounding changes nothing and is left out.
ImGuiSliderFlags float_rounding(double magnitude) noexcept;

// Dear ImGui's colour editor shows a channel as channel x 255 in an int,
// whatever the channel: beyond this (or NaN) that conversion is undefined.
inline constexpr double COLOUR_CHANNEL_LIMIT = 2147483647 / 255;

// A channel as the colour editor can be handed it: NaN as 0, the rest within
// COLOUR_CHANNEL_LIMIT.
float colour_channel_shown(double channel) noexcept;

// After a drag of a double from `before`: a NaN the drag made is put back to
// `before` (Dear ImGui adds up the mouse's moves, and from an infinite value
// that gives inf - inf). Whether the value now differs from `before`.
bool settle_drag(double before, double& after) noexcept;

}  // namespace mosaro
