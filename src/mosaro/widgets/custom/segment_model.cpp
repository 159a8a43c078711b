#include "mosaro/widgets/custom/segment_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "mosaro/core/axis_window.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

namespace mosaro {

// ------------------------------------------------------------------ Label

Label Label::from_value(const Value& v) {
    Label out;
    switch (v.kind()) {
        case Value::Kind::None:
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::Float:
        case Value::Kind::String: out._v = v; return out;
        default: throw TypeError("a segment label is None, a bool, a number or a text, not " + v.type_name());
    }
}

const char* Label::kind_name() const noexcept { return mosaro::kind_name(_v.kind()); }

std::string Label::text() const { return to_text(_v); }

std::string record_text(const Label& label) { return repr(label.value()); }

namespace segments {

std::int64_t clamp_int(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

std::optional<std::size_t> find_segment_idx(std::span<const Segment> segs, std::int64_t idx) noexcept {
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (segs[i].start <= idx && idx < segs[i].end) return i;
    return std::nullopt;
}

std::vector<Segment> merge_adjacent(std::span<const Segment> segs) {
    std::vector<Segment> out;
    out.reserve(segs.size());
    for (const Segment& s : segs) {
        if (!out.empty() && out.back().end == s.start && out.back().label == s.label) {
            out.back().end = s.end;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

std::vector<Segment> apply_label(std::span<const Segment> segs, std::int64_t start, std::int64_t end,
                                 const Label& label, std::int64_t n) {
    if (n <= 0) return {};
    start = clamp_int(start, 0, n);
    end = clamp_int(end, 0, n);
    if (end <= start) return {segs.begin(), segs.end()};
    std::vector<Segment> out;
    out.reserve(segs.size() + 2);
    for (const Segment& s : segs) {
        if (s.end <= start || s.start >= end) {
            out.push_back(s);
            continue;
        }
        if (s.start < start) out.push_back(Segment{s.start, start, s.label});
        if (s.end > end) out.push_back(Segment{end, s.end, s.label});
    }
    out.push_back(Segment{start, end, label});
    std::stable_sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
    return merge_adjacent(out);
}

SegmentList::SegmentList(std::span<const Segment> segs) {
    for (const Segment& s : segs) _by_start.emplace_hint(_by_start.end(), s.start, s);
    _stale = true;
}

void SegmentList::apply_label(std::int64_t start, std::int64_t end, const Label& label, std::int64_t n) {
    if (n <= 0) {
        _by_start.clear();
        _stale = true;
        return;
    }
    start = clamp_int(start, 0, n);
    end = clamp_int(end, 0, n);
    if (end <= start) return;
    // The segments the range overlaps and a neighbour on either side: all that
    // relabelling the whole list changes, since the rest keeps its pieces and
    // its neighbours' labels differ. The segment that may hold start is the
    // last to begin at or before it; the first to begin at or after end is
    // the neighbour after.
    auto first = _by_start.upper_bound(start);
    for (int step = 0; step < 2 && first != _by_start.begin(); ++step) --first;
    auto last = _by_start.lower_bound(end);
    if (last != _by_start.end()) ++last;
    std::vector<Segment> around;
    for (auto it = first; it != last; ++it) around.push_back(it->second);
    // Made aside, so that a failed allocation leaves the list as it was; the
    // nodes then move in without allocating.
    std::map<std::int64_t, Segment> relabelled;
    for (Segment& s : segments::apply_label(around, start, end, label, n))
        relabelled.emplace_hint(relabelled.end(), s.start, std::move(s));
    _by_start.erase(first, last);
    _by_start.merge(relabelled);
    _stale = true;
}

const std::vector<Segment>& SegmentList::list() const {
    if (_stale) {
        _list.clear();
        _list.reserve(_by_start.size());
        for (const auto& entry : _by_start) _list.push_back(entry.second);
        _stale = false;
    }
    return _list;
}

std::vector<Label> sorted_labels(std::span<const Segment> segs) {
    std::vector<Label> labels;
    std::unordered_set<Label> seen;
    for (const Segment& s : segs)
        if (seen.insert(s.label).second) labels.push_back(s.label);
    struct Keyed {
        std::string_view kind;
        std::string text;
        const Label* label;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(labels.size());
    for (const Label& l : labels) keyed.push_back({l.kind_name(), l.text(), &l});
    // Byte order of UTF-8 text is code point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.text < b.text;
    });
    std::vector<Label> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(*k.label);
    return out;
}

// ----------------------------------------------------------------- colours

namespace {

// x wrapped into the unit interval: the remainder of division by 1, plus 1 when negative.
double unit_wrap(double x) noexcept {
    double r = std::fmod(x, 1.0);
    if (r < 0) r += 1.0;
    return r;
}

}  // namespace

Rgb hsv_to_rgb(double h, double s, double v) noexcept {
    double r = unit_wrap(h);
    if (!std::isfinite(r)) r = 0.0;  // keeps the sector index defined
    const double hh = r * 6.0;
    int i = static_cast<int>(hh);  // hh lies in [0, 6]: truncation is the floor
    const double f = hh - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    i %= 6;
    switch (i) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

Rgba series_color(std::int64_t idx) noexcept {
    const double hue = unit_wrap(unit_wrap(static_cast<double>(idx) * 0.61803398875) + 0.10);
    const Rgb c = hsv_to_rgb(hue, 0.65, 0.95);
    return {c.r, c.g, c.b, 1.0};
}

int label_start_hue(const Label& label) noexcept {
    std::uint64_t h = 14695981039346656037ULL;
    auto feed = [&h](std::string_view bytes) {
        for (const char ch : bytes) {
            h ^= static_cast<unsigned char>(ch);
            h *= 1099511628211ULL;
        }
    };
    feed(label.kind_name());
    feed(std::string_view("\0", 1));
    try {
        feed(label.text());
    } catch (...) {  // allocation failure only: the kind alone still gives a hue
    }
    return static_cast<int>(static_cast<std::uint32_t>(h) % 360u);
}

int pick_hue(int start, const std::bitset<360>& used) noexcept {
    int hue = ((start % 360) + 360) % 360;
    for (int probe = 0; probe < 360 && used.test(static_cast<std::size_t>(hue)); ++probe) hue = (hue + 137) % 360;
    return hue;
}

Rgba hue_color(int hue) noexcept {
    const Rgb c = hsv_to_rgb(hue / 360.0, 0.8, 0.95);
    return {c.r, c.g, c.b, 1.0};
}

// ------------------------------------------------------------ view window

void ViewWindow::clamp_x(std::int64_t n_samples) noexcept {
    const double n = static_cast<double>(n_samples);
    if (n <= 0) {
        xmin = 0.0;
        xmax = 1.0;
        return;
    }
    double lo = xmin;
    double hi = xmax;
    if (!(lo < hi)) hi = lo + 1.0;
    double width = hi - lo;
    width = std::min(width, n);
    width = std::max(width, 2.0);
    if (lo < 0) lo = 0.0;
    hi = lo + width;
    if (hi > n) {
        hi = n;
        lo = n - width;
        if (lo < 0) lo = 0.0;
    }
    // A NaN edge (never produced here, but a window is plain data) restarts at the whole range.
    if (!(lo < hi)) {
        lo = 0.0;
        hi = n;
    }
    xmin = lo;
    xmax = hi;
}

void ViewWindow::zoom_x(std::int64_t n, double mouse_x, double wheel) noexcept {
    if (wheel == 0.0) return;
    const double scale = std::pow(0.85, wheel);
    const double lo = mouse_x - (mouse_x - xmin) * scale;
    const double hi = mouse_x + (xmax - mouse_x) * scale;
    xmin = lo;
    xmax = hi;
    clamp_x(n);
}

void ViewWindow::zoom_y(double mouse_y, double wheel) noexcept {
    if (wheel == 0.0) return;
    const axis_window::Window w = axis_window::zoomed({ymin, ymax}, mouse_y, std::pow(0.85, wheel));
    ymin = w.lo;
    ymax = w.hi;
}

void ViewWindow::pan_y(double dy) noexcept {
    const axis_window::Window w = axis_window::shifted({ymin, ymax}, -dy);
    ymin = w.lo;
    ymax = w.hi;
}

void fit_y(std::span<const double> values, double& ymin, double& ymax) noexcept {
    constexpr double INF = std::numeric_limits<double>::infinity();
    double lo = INF;
    double hi = -INF;
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (!(lo <= hi)) {
        ymin = -1.25;
        ymax = 1.25;
        return;
    }
    // Worked out in halves, which never overflow: the centre and half the
    // span of any two doubles are doubles.
    const double centre = lo * 0.5 + hi * 0.5;
    // At least 1e-9 wide, and wide enough for its ends to lie thousands of
    // doubles apart, so that a zoom or a pan of a pixel still moves it.
    const double least_half = std::max(1e-9, std::fabs(centre) * 1e-12) * 0.5;
    const double half_span = std::max(hi * 0.5 - lo * 0.5, least_half);
    const double half = std::min(half_span * 1.25, axis_window::FIT_WIDEST * 0.5);
    const axis_window::Window w = axis_window::placed(centre, 0.5, half * 2.0);
    ymin = w.lo;
    ymax = w.hi;
}

std::optional<std::int64_t> sample_index(double x, std::int64_t n) noexcept {
    if (!std::isfinite(x) || n <= 0) return std::nullopt;
    return static_cast<std::int64_t>(std::clamp(std::nearbyint(x), 0.0, static_cast<double>(n - 1)));
}

bool mouse_in_rect(ImVec2 mouse, ImVec2 pos, ImVec2 size) noexcept {
    const double mx = mouse.x, my = mouse.y;
    const double x0 = pos.x, y0 = pos.y;
    const double x1 = x0 + static_cast<double>(size.x);
    const double y1 = y0 + static_cast<double>(size.y);
    return x0 <= mx && mx <= x1 && y0 <= my && my <= y1;
}

}  // namespace segments
}  // namespace mosaro
