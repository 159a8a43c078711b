#pragma once
// The segment annotator's model, free of any GUI: labels, segments and the
// operations on segment lists, the colour rules, and the view window with its
// clamping and zooming. SegmentAnnotator (segment_annotator.hpp) builds on it.
//
// Segment lists. Within an annotator of n samples the segments always
//   1. are half-open ranges [start, end) with start < end,
//   2. are sorted by start,
//   3. cover [0, n) without gap or overlap,
//   4. never give two neighbours equal labels,
//   5. are an empty list when n is 0;
// apply_label keeps all five for any range and label.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <imgui.h>

#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

// Red, green, blue, alpha, each 0 to 1.
using Rgba = std::array<double, 4>;

// A segment label: none, a bool, an integer, a float or a text.
//
// Labels compare by value: numbers across kinds (1, 1.0 and true are one
// label), texts by their bytes, other kinds never equal. A NaN label equals
// every other NaN label, so that NaN labels merge, list once and keep one
// colour. The hash agrees with equality.
class Label {
public:
    Label() noexcept = default;  // none
    Label(std::nullptr_t) noexcept {}
    Label(bool b) noexcept : _v(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                            !std::is_same_v<I, char>, int> = 0>
    Label(I i) : _v(i) {}
    Label(double d) noexcept : _v(d) {}
    Label(std::string s) noexcept : _v(std::move(s)) {}
    Label(std::string_view s) : _v(s) {}
    Label(const char* s) : _v(s) {}

    // A label from a value of one of the five kinds; others are a TypeError.
    static Label from_value(const Value& v);

    // The label as a value (for the tile's state map).
    const Value& value() const noexcept { return _v; }
    // "NoneType", "bool", "int", "float" or "str".
    const char* kind_name() const noexcept;
    // "None", "True"/"False", decimal digits, the float's shortest text
    // ("2.5", "1e-05", "inf", "nan"), or the text itself.
    std::string text() const;

    friend bool operator==(const Label& a, const Label& b) { return a._v == b._v; }

private:
    Value _v;
};

std::string record_text(const Label& label);  // the text form inside record texts

// One labelled half-open range of samples [start, end).
struct Segment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    Label label;

    bool operator==(const Segment&) const = default;
    MOSARO_RECORD(Segment, start, end, label)
};

}  // namespace mosaro

template <>
struct std::hash<mosaro::Label> {
    std::size_t operator()(const mosaro::Label& l) const noexcept { return mosaro::hash_value(l.value()); }
};
template <>
struct std::hash<mosaro::Segment> {
    std::size_t operator()(const mosaro::Segment& s) const noexcept { return mosaro::record_hash(s); }
};

namespace mosaro::segments {

// v bounded to [lo, hi], lo tested first (so lo > hi gives lo below lo and hi otherwise).
std::int64_t clamp_int(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept;

// Position of the first segment holding idx (start <= idx < end), scanning from the front.
std::optional<std::size_t> find_segment_idx(std::span<const Segment> segs, std::int64_t idx) noexcept;

// Joins list neighbours that touch (end == next start) and carry equal labels;
// a joined run keeps the label of its first segment. Nothing is sorted.
std::vector<Segment> merge_adjacent(std::span<const Segment> segs);

// Gives [start, end) the label: n <= 0 gives an empty list; start and end are
// clamped to [0, n]; an empty or inverted range returns the list unchanged;
// otherwise overlapped segments keep only their parts outside the range, the
// new segment joins, the list is stably sorted by start and merged.
std::vector<Segment> apply_label(std::span<const Segment> segs, std::int64_t start, std::int64_t end,
                                 const Label& label, std::int64_t n);

// A segment list under the invariants above, relabelled in place: a
// relabelling finds its range in a logarithmic search and changes only the
// segments it touches, however long the list. Reading it as a list in order
// (begin, end, [], data, list) costs nothing until the next change; the first
// read after changes makes the list again, once. Not safe for reading from
// two threads at once.
class SegmentList {
public:
    using const_iterator = std::vector<Segment>::const_iterator;
    using iterator = const_iterator;
    using value_type = Segment;

    SegmentList() = default;
    // A list that keeps the invariants (starts distinct).
    explicit SegmentList(std::span<const Segment> segs);

    // What apply_label gives for this list, made in place.
    void apply_label(std::int64_t start, std::int64_t end, const Label& label, std::int64_t n);

    const std::vector<Segment>& list() const;
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const Segment* data() const { return list().data(); }
    const Segment& operator[](std::size_t i) const { return list()[i]; }
    std::size_t size() const noexcept { return _by_start.size(); }
    bool empty() const noexcept { return _by_start.empty(); }

    friend bool operator==(const SegmentList& a, const SegmentList& b) { return a._by_start == b._by_start; }
    friend bool operator==(const SegmentList& a, const std::vector<Segment>& b) { return a.list() == b; }

private:
    std::map<std::int64_t, Segment> _by_start;
    mutable std::vector<Segment> _list;  // _by_start in order, unless _stale
    mutable bool _stale = false;
};

// The distinct labels of the segments (of equal ones the first met), sorted
// by (kind name, text form) byte by byte: None, bools, floats, ints, texts;
// numbers of one kind by their text ("-1" < "10" < "2").
std::vector<Label> sorted_labels(std::span<const Segment> segs);

// ---------------------------------------------------------------- colours

struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Six-sector HSV to RGB. The hue wraps into [0, 1] (fmod, plus 1 when
// negative; a non-finite hue counts as 0); s and v are used as given.
Rgb hsv_to_rgb(double h, double s, double v) noexcept;

// The line colour of series idx: hues stepping by 0.61803398875 of a turn from
// 0.10, saturation 0.65, value 0.95, opaque.
Rgba series_color(std::int64_t idx) noexcept;

// Where a label's hue search starts: FNV-1a (64-bit) of its kind name, a zero
// byte and its text form; the low 32 bits modulo 360. The same label gives
// the same hue in every run.
int label_start_hue(const Label& label) noexcept;

// The first hue from start, stepping by 137 degrees, not in used (at most 360
// probes); start itself when all 360 are used.
int pick_hue(int start, const std::bitset<360>& used) noexcept;

// The colour of a hue in whole degrees: HSV(hue / 360, 0.8, 0.95), opaque.
Rgba hue_color(int hue) noexcept;

// ------------------------------------------------------------ view window

// The visible window: samples xmin..xmax (sample i at x = i), values ymin..ymax.
struct ViewWindow {
    double xmin = 0.0, xmax = 1.0, ymin = -1.0, ymax = 1.0;

    // Keeps the sample window on [0, n]: at least 2 samples wide (exactly
    // [0, n] when n < 2), at most n, keeping the left edge where it can;
    // [0, 1] when n <= 0.
    void clamp_x(std::int64_t n) noexcept;
    // Zooms about mouse_x by 0.85^wheel (a positive wheel zooms in), then clamps.
    void zoom_x(std::int64_t n, double mouse_x, double wheel) noexcept;
    // Zooms the value window about mouse_y (axis_window::zoomed): a zoom out
    // past the largest double gives the widest window it allows; a window
    // that is empty, inverted or not finite, or a result lost below the
    // spacing of doubles, stays unchanged.
    void zoom_y(double mouse_y, double wheel) noexcept;
    // Moves the value window down by dy, stopping at the largest double
    // (axis_window::shifted).
    void pan_y(double dy) noexcept;

    bool operator==(const ViewWindow&) const = default;
};

// The value window set_data fits to a table: the finite values' range (NaN
// and infinities ignored: no window shows them) with an eighth of its span
// added above and below, the span at least 1e-9 and at least a trillionth of
// the values' magnitude (so that its ends are distinct doubles, thousands
// apart); -1.25..1.25 when there is nothing to fit. The window's width is
// finite as computed and at most axis_window::FIT_WIDEST, so that a notch of
// zoom out still widens it: values spread wider show their middle. A window
// that would pass the largest double moves inwards.
void fit_y(std::span<const double> values, double& ymin, double& ymax) noexcept;

// The sample at plot x: x rounded half to even and limited to 0..n-1, in
// double before the conversion; none when x is not finite (a plot without
// width maps the mouse nowhere).
std::optional<std::int64_t> sample_index(double x, std::int64_t n) noexcept;

// Whether mouse lies in the rectangle at pos of the given size, edges
// included; NaN anywhere gives false.
bool mouse_in_rect(ImVec2 mouse, ImVec2 pos, ImVec2 size) noexcept;

}  // namespace mosaro::segments
