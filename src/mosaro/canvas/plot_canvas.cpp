#define IMGUI_DEFINE_MATH_OPERATORS
#include "mosaro/canvas/plot_canvas.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/canvas/plot_canvas_items.hpp"
#include "mosaro/canvas/plot_canvas_line.hpp"
#include "mosaro/core/axis_window.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace mosaro::plot_canvas {

namespace {

using internal::Box;
using internal::FastMap;
using internal::finite;
using internal::INF;
using internal::LinePoints;
using internal::Mapping;
using internal::NaN;
using internal::Series;

constexpr int MAX_TICKS = 1000;            // per axis, manual or automatic
constexpr int MAX_HISTOGRAM_BINS = 65536;
constexpr double ZOOM_RATE = 0.85;         // per wheel step
constexpr float BOX_MIN_PX = 4.0f;         // smaller boxes are accidental right clicks
constexpr float TICK_MARK_PX = 5.0f;
constexpr double TICK_TOLERANCE = 1e-9;    // relative to the step
constexpr double MIN_ZOOM_STEP = 1e-290;   // far above subnormal numbers, whose digits mean little

// End of the visible part of a label: the text before the first "##".
const char* visible_end(const char* s) {
    const char* hash = std::strstr(s, "##");
    return hash ? hash : s + std::strlen(s);
}

bool is_empty(const Range& r) { return r.min > r.max; }
void include(Range& r, double v) {
    if (v < r.min) r.min = v;
    if (v > r.max) r.max = v;
}
void include(Range& r, const Range& o) {
    if (is_empty(o)) return;
    include(r, o.min);
    include(r, o.max);
}
// A range around the single value v: +-0.5, unless that is lost in v's
// precision; kept within +-bound.
Range widen_point(double v, double bound) {
    const double h = std::max(0.5, std::fabs(v) * 1e-6);
    return Range(std::max(v - h, -bound), std::min(v + h, bound));
}

// ---------- vertex budget: every shape checks for room first ----------------------

// Vertices Dear ImGui's shapes take at most, in any anti-aliasing mode.
constexpr int RECT_FILLED_VTX = 4;
constexpr int RECT_VTX = 16;
constexpr int LINE_VTX = 8;
int text_vtx(const char* begin, const char* end) { return 4 * static_cast<int>(end - begin); }

bool fits(const ImDrawList* dl, int vertices) { return internal::vertex_room(dl) >= vertices; }

void add_rect_filled(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, RECT_FILLED_VTX)) dl->AddRectFilled(a, b, col);
}
void add_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, RECT_VTX)) dl->AddRect(a, b, col);
}
void add_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, LINE_VTX)) dl->AddLine(a, b, col);
}
void add_text(ImDrawList* dl, ImVec2 pos, ImU32 col, const char* begin, const char* end) {
    if (fits(dl, text_vtx(begin, end))) dl->AddText(pos, col, begin, end);
}

// Appends printf-style text plus its terminator; returns where it starts.
// The format is always one of this file's literals, never data.
[[gnu::format(printf, 2, 3)]] int append_format(std::vector<char>& buf, const char* fmt, ...) {
    const int start = static_cast<int>(buf.size());
    std::va_list args;
    va_start(args, fmt);
    std::va_list again;
    va_copy(again, args);
    char local[64];
    const int n = std::vsnprintf(local, sizeof local, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        buf.push_back('\0');
        return start;
    }
    buf.resize(start + static_cast<std::size_t>(n) + 1);
    if (n < static_cast<int>(sizeof local))
        std::memcpy(buf.data() + start, local, static_cast<std::size_t>(n) + 1);
    else
        std::vsnprintf(buf.data() + start, static_cast<std::size_t>(n) + 1, fmt, again);
    va_end(again);
    return start;
}

int append_text(std::vector<char>& buf, const char* begin, const char* end) {
    const int start = static_cast<int>(buf.size());
    buf.insert(buf.end(), begin, end);
    buf.push_back('\0');
    return start;
}

// ---------- ticks ----------------------------------------------------------------

struct Tick {
    double value;
    int text;     // offset of the label in TickSet::text
    int length;   // label bytes
    float width;  // label width in pixels (0 until measured)
};

struct TickSet {
    std::vector<Tick> ticks;
    std::vector<char> text;
    void clear() {
        ticks.clear();
        text.clear();
    }
    const char* label(const Tick& t) const { return text.data() + t.text; }
};

// How an axis writes its values: fixed with `decimals`, or exponent form with
// `decimals` mantissa decimals.
struct NumberFormat {
    bool exponent = false;
    int decimals = 0;
};

// Appends v as the axis writes it (printf's %.*e or %.*f, the same text)
// plus a terminator; returns where it starts and sets its length.
int format_value(std::vector<char>& buf, double v, NumberFormat f, int extra, int& length) {
    const int d = std::min(f.decimals + extra, 17);
    char text[512];  // the longest double in fixed notation with 17 decimals is about 330 characters
    const auto r = std::to_chars(text, text + sizeof text, v,
                                 f.exponent ? std::chars_format::scientific : std::chars_format::fixed, d);
    if (r.ec != std::errc()) {
        const int start = f.exponent ? append_format(buf, "%.*e", d, v) : append_format(buf, "%.*f", d, v);
        length = static_cast<int>(std::strlen(buf.data() + start));
        return start;
    }
    length = static_cast<int>(r.ptr - text);
    return append_text(buf, text, r.ptr);
}

// 10^k, exact for 0 <= k <= 22 (as std::pow gives it), without calling it.
double power_of_ten(int k) {
    static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return k >= 0 && k <= 22 ? exact[k] : std::pow(10.0, k);
}

// A 1, 2 or 5 x 10^k step kept as its parts, so tick values come out as exact
// as the decimal notation they are printed in.
struct NiceStep {
    int mantissa = 1;  // 1, 2 or 5
    int exponent = 0;  // k
    double value() const { return mantissa * power_of_ten(exponent); }
    double tick(double i) const {
        return exponent >= 0 ? i * mantissa * power_of_ten(exponent) : (i * mantissa) / power_of_ten(-exponent);
    }
    NiceStep next() const {
        if (mantissa == 1) return {2, exponent};
        if (mantissa == 2) return {5, exponent};
        return {1, exponent + 1};
    }
};

NiceStep nice_step_parts(double span, int n) {
    const double target = span / std::max(n, 1);
    if (!(target > 0) || !finite(target)) return {};
    int k = static_cast<int>(std::floor(std::log10(target)));
    NiceStep s{1, k};
    // The tolerance keeps 0.6 / 3 from rounding up to 0.5 through 0.19999999999999998.
    while (s.value() < target * (1 - TICK_TOLERANCE)) s = s.next();
    return s;
}

int decimals_of(const NiceStep& s) { return std::max(0, -s.exponent); }

// Multiples of the step within [lo, hi], as (first i, count), at most MAX_TICKS.
bool tick_span(const NiceStep& s, const Range& r, double& first, int& count) {
    const double step = s.value();
    if (!(step > 0) || !finite(step)) return false;
    const double tol = step * TICK_TOLERANCE;
    const double a = std::ceil((r.min - tol) / step);
    const double b = std::floor((r.max + tol) / step);
    if (!finite(a) || !finite(b)) return false;
    first = a;
    const double n = b - a + 1;
    count = n <= 0 ? 0 : static_cast<int>(std::min(n, static_cast<double>(INT_MAX)));
    return true;
}

NumberFormat format_for(const NiceStep& s, const Range& r) {
    const double largest = std::max(std::fabs(r.min), std::fabs(r.max));
    NumberFormat f;
    if (largest >= 1e7 || s.exponent < -6) {
        f.exponent = true;
        const int magnitude = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
        f.decimals = std::clamp(magnitude - s.exponent, 0, 15);
    } else {
        f.decimals = decimals_of(s);
    }
    return f;
}

}  // namespace

// ---------- context ------------------------------------------------------------------

namespace {

struct ColorEntry {
    Col idx;
    ImVec4 color;
};
struct VarEntry {
    StyleVar idx;
    ImVec2 value;  // floats use x
};

struct PlotState {
    Range x{0, 1}, y{0, 1};
    bool initialised = false;
    bool box_active = false;
    ImVec2 box_start{};
};

struct AxisState {
    // set-up
    std::string label;
    AxisFlags flags = 0;
    bool has_limits = false;
    double limit_min = 0, limit_max = 0;
    Cond cond = Cond_Once;
    bool has_manual = false;
    bool keep_default = false;
    TickSet manual;
    // worked out at lock
    Range range{0, 1};
    bool explicit_ = false;
    bool eligible = false;
    TickSet ticks;
    NumberFormat format;
    float widest = 0;

    void reset() {
        label.clear();
        flags = 0;
        has_limits = false;
        has_manual = false;
        keep_default = false;
        manual.clear();
        explicit_ = eligible = false;
        ticks.clear();
        widest = 0;
    }
    bool shows(AxisFlags f) const { return !(flags & f); }
};

// Distinct items of the open plot, in first-submission order: colour position and legend row.
struct ItemEntry {
    ImGuiID id;
    int text;    // offset of the full label in Context::item_text
    int length;  // visible bytes
    ImU32 swatch;
    bool legend;
};

struct OpenPlot {
    bool open = false;
    int frame = -1;
    ImGuiID id = 0;
    PlotState* state = nullptr;
    PlotFlags flags = 0;
    ImRect frame_rect, area;
    ImDrawList* draw_list = nullptr;
    int clip_depth = 0, color_depth = 0, var_depth = 0, plot_clips = 0;
    bool locked = false;
    bool frame_hovered = false;
    bool hovered = false;
    bool fit[Axis_COUNT] = {};
    std::string title;
    AxisState axes[Axis_COUNT];
    Rect extents;
    Mapping map;
    ImVec2 label_padding, legend_padding;
    float x_tick_line = 0;  // height of the x tick-label line below the plot area
};

}  // namespace

struct Context {
    Style style;
    std::vector<ColorEntry> colors;
    std::vector<VarEntry> vars;
    bool next_fit = false;
    bool redraw = false;
    std::unordered_map<ImGuiID, PlotState> plots;
    OpenPlot plot;
    // items of the open plot and of the last ended one
    std::vector<ItemRecord> items, last_items;
    std::vector<int> item_labels;  // offset of each record's label in item_text
    std::vector<char> item_text, last_item_text;
    std::vector<ItemEntry> entries;
    // scratch
    detail::HistogramBins histogram;
    internal::MarkerGrid markers;
    internal::FillScratch fills;
    // Untitled plots of this frame so far, by ID scope (see plot_id).
    std::vector<std::pair<ImGuiID, int>> untitled;
    int untitled_frame = -1;
    std::vector<char> scratch_text;
    std::vector<float> label_at;  // tick label positions of the axis being drawn
};

namespace {

Context* g_current = nullptr;

ImVec4 hex_color(unsigned rgb) {
    return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

// The plot open in this frame, or null (with an assertion: the call needs one).
Context* open_plot() {
    Context* c = g_current;
    if (!c) return nullptr;
    IM_ASSERT(c->plot.open && "plot_canvas: this call needs a plot between BeginPlot and EndPlot");
    return c->plot.open ? c : nullptr;
}

float var_float(const Context& c, StyleVar idx) {
    for (auto it = c.vars.rbegin(); it != c.vars.rend(); ++it)
        if (it->idx == idx) return it->value.x;
    switch (idx) {
        case StyleVar_LineWeight: return c.style.line_weight;
        case StyleVar_MarkerSize: return c.style.marker_size;
        case StyleVar_MarkerWeight: return c.style.marker_weight;
        default: return c.style.fill_alpha;
    }
}

ImVec2 var_vec2(const Context& c, StyleVar idx) {
    for (auto it = c.vars.rbegin(); it != c.vars.rend(); ++it)
        if (it->idx == idx) return it->value;
    switch (idx) {
        case StyleVar_PlotPadding: return c.style.plot_padding;
        case StyleVar_LabelPadding: return c.style.label_padding;
        default: return c.style.legend_padding;
    }
}

bool explicit_color(const Context& c, Col idx, ImVec4& out) {
    for (auto it = c.colors.rbegin(); it != c.colors.rend(); ++it) {
        if (it->idx == idx) {
            out = it->color;
            return true;
        }
    }
    if (c.style.colors[idx].w >= 0) {
        out = c.style.colors[idx];
        return true;
    }
    return false;
}

ImVec4 colormap_color(const Context& c, int k) {
    const auto& map = c.style.colormap;
    if (map.empty()) return ImVec4(1, 1, 1, 1);
    const int n = static_cast<int>(map.size());
    return map[static_cast<std::size_t>(((k % n) + n) % n)];
}

// Chrome colours follow the Dear ImGui theme unless made explicit.
ImU32 chrome_color(const Context& c, Col idx, float alpha_scale = 1.0f) {
    ImVec4 col;
    if (!explicit_color(c, idx, col)) {
        switch (idx) {
            case Col_FrameBg: col = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg); break;
            case Col_PlotBg: col = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg); break;
            case Col_PlotBorder:
            case Col_LegendBorder: col = ImGui::GetStyleColorVec4(ImGuiCol_Border); break;
            case Col_LegendBg: col = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg); break;
            case Col_AxisGrid:
                col = ImGui::GetStyleColorVec4(ImGuiCol_Text);
                col.w = 0.25f;
                break;
            case Col_Selection: col = ImVec4(1, 1, 0, 1); break;
            default: col = ImGui::GetStyleColorVec4(ImGuiCol_Text); break;
        }
    }
    col.w *= alpha_scale;
    return ImGui::GetColorU32(col);
}

ImU32 item_color(const Context& c, Col idx, int position) {
    ImVec4 col;
    if (!explicit_color(c, idx, col)) col = colormap_color(c, position);
    if (idx == Col_Fill) col.w *= var_float(c, StyleVar_FillAlpha);
    return ImGui::GetColorU32(col);
}

double sanitize_size(float v) { return v > 0 ? v : 0.0; }  // NaN fails the test too

// ---------- ticks of one axis ---------------------------------------------------

void add_tick(TickSet& set, double v, int text, int length) { set.ticks.push_back({v, text, length, 0.0f}); }

void measure(TickSet& set) {
    for (Tick& t : set.ticks) t.width = ImGui::CalcTextSize(set.label(t), set.label(t) + t.length).x;
}

float widest_label(const TickSet& set) {
    float w = 0;
    for (const Tick& t : set.ticks) w = std::max(w, t.width);
    return w;
}

// The multiples of the step in r; their labels only when they are shown.
void automatic_ticks(TickSet& set, const NiceStep& s, const Range& r, NumberFormat f, bool labels) {
    double first = 0;
    int count = 0;
    if (!tick_span(s, r, first, count)) return;
    count = std::min(count, MAX_TICKS);
    const double zero = s.value() * TICK_TOLERANCE;
    for (int j = 0; j < count; ++j) {
        double v = s.tick(first + j);
        if (std::fabs(v) < zero) v = 0.0;
        int text = 0, length = 0;
        if (labels) text = format_value(set.text, v, f, 0, length);
        add_tick(set, v, text, length);
    }
}

// How many ticks an axis over `pixels` aims for.
int tick_target(double pixels, bool is_x) { return std::max(1, static_cast<int>(pixels / (is_x ? 100.0 : 50.0))); }

// Ticks of an axis for the range r over `pixels`: the manual ones in range,
// and the automatic ones unless manual ticks replace them.
void compute_ticks(AxisState& ax, const Range& r, double pixels, bool is_x, float label_padding_x) {
    ax.ticks.clear();
    const int n = tick_target(pixels, is_x);
    NiceStep step = nice_step_parts(r.max - r.min, n);
    ax.format = format_for(step, r);
    const bool labels = ax.shows(AxisFlags_NoTickLabels);
    // An axis that shows no grid line, mark or label has no use for ticks.
    const bool drawn = labels || ax.shows(AxisFlags_NoGridLines) || ax.shows(AxisFlags_NoTickMarks);
    const bool automatic = drawn && (!ax.has_manual || ax.keep_default);
    if (automatic) {
        automatic_ticks(ax.ticks, step, r, ax.format, labels);
        if (labels) measure(ax.ticks);
        // Wider steps on x while the labels would overlap.
        if (is_x && labels && pixels > 0) {
            for (int guard = 0; guard < 64; ++guard) {
                const double step_px = step.value() / (r.max - r.min) * pixels;
                if (!(step.value() < r.max - r.min)) break;
                if (widest_label(ax.ticks) + 2 * label_padding_x <= step_px) break;
                const NiceStep wider = step.next();
                if (!finite(wider.value())) break;
                step = wider;
                ax.format = format_for(step, r);
                ax.ticks.clear();
                automatic_ticks(ax.ticks, step, r, ax.format, true);
                measure(ax.ticks);
            }
        }
    }
    if (drawn && ax.has_manual) {
        const double tol = (r.max - r.min) * TICK_TOLERANCE;
        for (const Tick& t : ax.manual.ticks) {
            if (static_cast<int>(ax.ticks.ticks.size()) >= MAX_TICKS) break;
            if (!(t.value >= r.min - tol && t.value <= r.max + tol)) continue;
            const int text = append_text(ax.ticks.text, ax.manual.label(t), ax.manual.label(t) + t.length);
            add_tick(ax.ticks, t.value, text, t.length);
        }
        if (labels) measure(ax.ticks);
    }
    ax.widest = labels ? widest_label(ax.ticks) : 0.0f;
}

// ---------- lock: ranges, layout, hover, input, ticks, bottom layer ---------------

void update_mapping(OpenPlot& p) {
    p.map.x0 = p.axes[Axis_X1].range.min;
    p.map.x1 = p.axes[Axis_X1].range.max;
    p.map.y0 = p.axes[Axis_Y1].range.min;
    p.map.y1 = p.axes[Axis_Y1].range.max;
    p.map.left = p.area.Min.x;
    p.map.bottom = p.area.Max.y;
    p.map.w = p.area.GetWidth();
    p.map.h = p.area.GetHeight();
}

void start_ranges(OpenPlot& p) {
    const PlotState& st = *p.state;
    for (int a = 0; a < Axis_COUNT; ++a) {
        AxisState& ax = p.axes[a];
        const Range stored = a == Axis_X1 ? st.x : st.y;
        ax.range = stored;
        ax.explicit_ = false;
        const bool applies = ax.cond == Cond_Once ? !st.initialised : true;
        if (ax.has_limits && applies && finite(ax.limit_min) && finite(ax.limit_max)) {
            ax.range = detail::sanitize_range(ax.limit_min, ax.limit_max, stored);
            ax.explicit_ = true;
        }
        ax.eligible = !(ax.flags & AxisFlags_Lock) && !ax.explicit_;
    }
}

void layout(Context& c) {
    OpenPlot& p = c.plot;
    const ImVec2 pad = var_vec2(c, StyleVar_PlotPadding);
    p.label_padding = var_vec2(c, StyleVar_LabelPadding);
    p.legend_padding = var_vec2(c, StyleVar_LegendPadding);
    const ImVec2 lp = p.label_padding;
    const float th = ImGui::GetFontSize();
    AxisState& x = p.axes[Axis_X1];
    AxisState& y = p.axes[Axis_Y1];
    const ImRect& f = p.frame_rect;

    float top = f.Min.y + pad.y;
    if (!(p.flags & PlotFlags_NoTitle) && !p.title.empty()) top += th + lp.y;
    float bottom = f.Max.y - pad.y;
    const bool x_manual_only = x.has_manual && !x.keep_default;
    p.x_tick_line = 0;
    if (x.shows(AxisFlags_NoTickLabels) && !(x_manual_only && x.manual.ticks.empty())) p.x_tick_line = th + lp.y;
    bottom -= p.x_tick_line;
    if (x.shows(AxisFlags_NoLabel) && !x.label.empty()) bottom -= th + lp.y;
    float left = f.Min.x + pad.x;
    if (y.shows(AxisFlags_NoLabel) && !y.label.empty()) left += th + lp.x;
    // The y tick column is as wide as this frame's labels before input moves the range.
    if (y.shows(AxisFlags_NoTickLabels)) {
        compute_ticks(y, y.range, std::max(0.0f, bottom - top), false, lp.x);
        if (!y.ticks.ticks.empty()) left += y.widest + lp.x;
    }
    const float right = f.Max.x - pad.x;

    ImVec2 mn(std::floor(left + 0.5f), std::floor(top + 0.5f));
    ImVec2 mx(std::floor(right + 0.5f), std::floor(bottom + 0.5f));
    mx.x = std::max(mx.x, mn.x);
    mx.y = std::max(mx.y, mn.y);
    p.area = ImRect(mn, mx);
    update_mapping(p);
}

// A range from user input is taken only when it is a usable one: finite
// ends in order, a finite width.
void take_input_range(AxisState& ax, axis_window::Window w) {
    if (axis_window::usable(w)) ax.range = Range(w.lo, w.hi);
}

// The spacing of doubles at v >= 0: the step to the next one up, or down
// from the largest double.
double double_spacing(double v) {
    const double up = std::nextafter(v, INF);
    return finite(up) ? up - v : v - std::nextafter(v, 0.0);
}

// The narrowest an axis over `pixels` may be zoomed to around the values of
// r: narrower, its tick step would fall below what labels of 16 significant
// digits, or doubles themselves, tell apart, and its ticks would repeat.
double min_zoom_width(const Range& r, double pixels, bool is_x) {
    const double largest = std::max(std::fabs(r.min), std::fabs(r.max));
    double step = 2 * double_spacing(largest);
    if (largest > 0 && finite(largest))
        step = std::max(step, power_of_ten(static_cast<int>(std::floor(std::log10(largest))) - 15));
    step = std::max(step, MIN_ZOOM_STEP);
    return nice_step_parts(step, 1).value() * tick_target(pixels, is_x);
}

// A zoom of an axis to [lo, hi] around the value `anchor`, taken as far as
// min_zoom_width allows; an axis already that narrow zooms in no further.
void take_zoom_range(AxisState& ax, axis_window::Window zoom, double anchor, double pixels, bool is_x) {
    double lo = zoom.lo, hi = zoom.hi;
    const double width = hi - lo;
    const double least = min_zoom_width(Range(lo, hi), pixels, is_x);
    if (width < least) {
        // At the bound already (give or take the rounding of its ends): stay put.
        const double largest = std::max(std::fabs(lo), std::fabs(hi));
        if (ax.range.max - ax.range.min <= least + 4 * double_spacing(largest)) return;
        const double t = (anchor - lo) / width;
        lo = anchor - t * least;
        hi = lo + least;
    }
    take_input_range(ax, {lo, hi});
}

void handle_input(OpenPlot& p) {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    AxisState& x = p.axes[Axis_X1];
    AxisState& y = p.axes[Axis_Y1];
    const bool any = x.eligible || y.eligible;

    // Pan: the plot is the active item while the left button is held.
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(p.area, p.id, &hovered, &held);
    if (held && finite(io.MouseDelta.x) && finite(io.MouseDelta.y)) {
        const double w = p.area.GetWidth();
        const double h = p.area.GetHeight();
        // A pan that would pass the largest double stops there.
        if (x.eligible && w > 0) {
            const double d = io.MouseDelta.x * (x.range.max - x.range.min) / w;
            take_input_range(x, axis_window::shifted({x.range.min, x.range.max}, -d));
        }
        if (y.eligible && h > 0) {
            const double d = io.MouseDelta.y * (y.range.max - y.range.min) / h;
            take_input_range(y, axis_window::shifted({y.range.min, y.range.max}, d));
        }
        update_mapping(p);
    }

    // Wheel: claimed in every hovered frame, so the window under the plot never scrolls.
    if (p.hovered && any) {
        ImGui::SetItemUsingMouseWheel();
        const double wheel = io.MouseWheel;
        if (wheel != 0 && finite(wheel)) {
            const double s = std::pow(ZOOM_RATE, wheel);
            const double mx = p.map.x_of(io.MousePos.x);
            const double my = p.map.y_of(io.MousePos.y);
            // A zoom out past the largest double gives the widest window it allows.
            if (x.eligible) take_zoom_range(x, axis_window::zoomed({x.range.min, x.range.max}, mx, s), mx, p.map.w, true);
            if (y.eligible) take_zoom_range(y, axis_window::zoomed({y.range.min, y.range.max}, my, s), my, p.map.h, false);
            update_mapping(p);
        }
    }

    // Box zoom with the right button.
    PlotState& st = *p.state;
    if (!(p.flags & PlotFlags_NoBoxSelect) && any && p.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        st.box_active = true;
        st.box_start = io.MousePos;
    }
    if (st.box_active && (!io.MouseDown[ImGuiMouseButton_Right] || (p.flags & PlotFlags_NoBoxSelect))) {
        st.box_active = false;
        if (!(p.flags & PlotFlags_NoBoxSelect) && ImGui::IsMousePosValid(&io.MousePos)) {
            const ImVec2 a = ImClamp(st.box_start, p.area.Min, p.area.Max);
            const ImVec2 b = ImClamp(io.MousePos, p.area.Min, p.area.Max);
            if (std::fabs(b.x - a.x) >= BOX_MIN_PX && std::fabs(b.y - a.y) >= BOX_MIN_PX) {
                const Mapping m = p.map;
                const double x0 = m.x_of(std::min(a.x, b.x)), x1 = m.x_of(std::max(a.x, b.x));
                const double y0 = m.y_of(std::max(a.y, b.y)), y1 = m.y_of(std::min(a.y, b.y));
                if (x.eligible) take_zoom_range(x, {x0, x1}, x0 + (x1 - x0) * 0.5, m.w, true);
                if (y.eligible) take_zoom_range(y, {y0, y1}, y0 + (y1 - y0) * 0.5, m.h, false);
                update_mapping(p);
            }
        }
    }

    // Double-click: fit the axes the user may change, at EndPlot.
    if (p.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (x.eligible) p.fit[Axis_X1] = true;
        if (y.eligible) p.fit[Axis_Y1] = true;
    }
}

// The whole pixel a grid line or tick mark at coordinate v goes on, kept on
// the area's pixels [lo, hi - 1] (AddLine centres it on that pixel).
float pixel_column(double v, float lo, float hi) {
    return static_cast<float>(std::clamp(std::floor(v), static_cast<double>(lo), std::max<double>(lo, hi - 1)));
}

void draw_bottom_layer(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    if (!(p.flags & PlotFlags_NoFrame)) add_rect_filled(dl, p.frame_rect.Min, p.frame_rect.Max, chrome_color(c, Col_FrameBg));
    add_rect_filled(dl, p.area.Min, p.area.Max, chrome_color(c, Col_PlotBg));
    const ImU32 grid = chrome_color(c, Col_AxisGrid);
    const AxisState& x = p.axes[Axis_X1];
    const AxisState& y = p.axes[Axis_Y1];
    if (x.shows(AxisFlags_NoGridLines)) {
        for (const Tick& t : x.ticks.ticks) {
            const float px = pixel_column(p.map.px(t.value), p.area.Min.x, p.area.Max.x);
            add_line(dl, ImVec2(px, p.area.Min.y), ImVec2(px, p.area.Max.y), grid);
        }
    }
    if (y.shows(AxisFlags_NoGridLines)) {
        for (const Tick& t : y.ticks.ticks) {
            const float py = pixel_column(p.map.py(t.value), p.area.Min.y, p.area.Max.y);
            add_line(dl, ImVec2(p.area.Min.x, py), ImVec2(p.area.Max.x, py), grid);
        }
    }
}

void lock(Context& c) {
    OpenPlot& p = c.plot;
    if (p.locked) return;
    p.locked = true;
    start_ranges(p);
    layout(c);
    const ImVec2 mouse = ImGui::GetMousePos();
    p.hovered = p.frame_hovered && ImGui::IsMousePosValid(&mouse) && p.area.Contains(mouse);
    if (!(p.flags & PlotFlags_NoInputs)) handle_input(p);
    p.state->x = p.axes[Axis_X1].range;
    p.state->y = p.axes[Axis_Y1].range;
    update_mapping(p);
    compute_ticks(p.axes[Axis_X1], p.axes[Axis_X1].range, p.map.w, true, p.label_padding.x);
    compute_ticks(p.axes[Axis_Y1], p.axes[Axis_Y1].range, p.map.h, false, p.label_padding.x);
    draw_bottom_layer(c);
}

// ---------- top layer, at EndPlot ----------------------------------------------------

// Where each tick label of an axis starts along it (x: left edge, y: top
// edge), into `at`: centred on its tick; moved inside [lo, hi] (the frame)
// when it would stick out, so it is never cut into what reads as another
// number; left out (NaN) when it cannot be whole there or, moved, would come
// closer than `gap` to another label.
void place_labels(const TickSet& set, const Mapping& map, bool is_x, float text_height, float lo, float hi, float gap,
                  std::vector<float>& at) {
    const std::size_t n = set.ticks.size();
    at.resize(n);
    auto size = [&](std::size_t i) { return is_x ? set.ticks[i].width : text_height; };
    bool any_moved = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double centre = is_x ? map.px(set.ticks[i].value) : map.py(set.ticks[i].value);
        float start = std::floor(static_cast<float>(centre) - size(i) * 0.5f);
        const float wanted = start;
        start = std::min(start, hi - size(i));
        start = std::max(start, lo);
        if (start + size(i) > hi) start = NaN;  // wider than the frame
        any_moved = any_moved || start != wanted;
        at[i] = start;
    }
    if (!any_moved) return;
    // Labels in their own place keep it; a moved one gives way.
    for (std::size_t i = 0; i < n; ++i) {
        const double centre = is_x ? map.px(set.ticks[i].value) : map.py(set.ticks[i].value);
        if (at[i] != at[i] || at[i] == std::floor(static_cast<float>(centre) - size(i) * 0.5f)) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || at[j] != at[j]) continue;
            if (at[i] < at[j] + size(j) + gap && at[j] < at[i] + size(i) + gap) {
                at[i] = NaN;
                break;
            }
        }
    }
}

// Text rotated 90 degrees counter-clockwise about its centre c.
void add_vertical_text(ImDrawList* dl, ImVec2 center, ImU32 col, const char* begin, const char* end) {
    if (!fits(dl, text_vtx(begin, end))) return;
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    const int first = dl->VtxBuffer.Size;
    // Glyphs are culled against the clip rectangle before rotating; give them room.
    const ImVec4 no_cull(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
    ImGui::GetFont()->RenderText(dl, ImGui::GetFontSize(), ImVec2(center.x - size.x * 0.5f, center.y - size.y * 0.5f),
                                 col, no_cull, begin, end);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& v = dl->VtxBuffer[i].pos;
        const float dx = v.x - center.x;
        const float dy = v.y - center.y;
        v = ImVec2(center.x + dy, center.y - dx);
    }
}

void draw_legend(Context& c) {
    OpenPlot& p = c.plot;
    if (p.flags & PlotFlags_NoLegend) return;
    int rows = 0;
    float widest = 0;
    for (const ItemEntry& e : c.entries) {
        if (!e.legend) continue;
        ++rows;
        const char* text = c.item_text.data() + e.text;
        widest = std::max(widest, ImGui::CalcTextSize(text, text + e.length).x);
    }
    if (rows == 0) return;
    ImDrawList* dl = p.draw_list;
    const float th = ImGui::GetFontSize();
    const ImVec2 ip = p.label_padding;
    const float row_gap = 2.0f;
    const ImVec2 mn = p.area.Min + p.legend_padding;
    const ImVec2 mx(mn.x + ip.x + th + ip.x + widest + ip.x, mn.y + ip.y * 2 + rows * th + (rows - 1) * row_gap);
    dl->PushClipRect(p.area.Min, p.area.Max, true);
    add_rect_filled(dl, mn, mx, chrome_color(c, Col_LegendBg));
    add_rect(dl, mn, mx, chrome_color(c, Col_LegendBorder));
    const ImU32 text_col = chrome_color(c, Col_LegendText);
    float y = mn.y + ip.y;
    for (const ItemEntry& e : c.entries) {
        if (!e.legend) continue;
        const ImVec2 sw(mn.x + ip.x, y);
        add_rect_filled(dl, sw, sw + ImVec2(th, th), e.swatch);
        const char* text = c.item_text.data() + e.text;
        add_text(dl, ImVec2(sw.x + th + ip.x, y), text_col, text, text + e.length);
        y += th + row_gap;
    }
    dl->PopClipRect();
}

void draw_top_layer(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const ImRect& f = p.frame_rect;
    const AxisState& x = p.axes[Axis_X1];
    const AxisState& y = p.axes[Axis_Y1];
    const ImVec2 lp = p.label_padding;
    const float th = ImGui::GetFontSize();

    const PlotState& st = *p.state;
    if (st.box_active && !(p.flags & PlotFlags_NoInputs) && ImGui::IsMousePosValid()) {
        const ImVec2 b0 = ImClamp(st.box_start, a.Min, a.Max);
        const ImVec2 b1 = ImClamp(ImGui::GetMousePos(), a.Min, a.Max);
        const ImVec2 mn(std::min(b0.x, b1.x), std::min(b0.y, b1.y));
        const ImVec2 mx(std::max(b0.x, b1.x), std::max(b0.y, b1.y));
        add_rect_filled(dl, mn, mx, chrome_color(c, Col_Selection, 0.25f));
        add_rect(dl, mn, mx, chrome_color(c, Col_Selection));
    }
    add_rect(dl, a.Min, a.Max, chrome_color(c, Col_PlotBorder));

    const ImU32 axis_text = chrome_color(c, Col_AxisText);
    if (x.shows(AxisFlags_NoTickMarks)) {
        for (const Tick& t : x.ticks.ticks) {
            const float px = pixel_column(p.map.px(t.value), p.area.Min.x, p.area.Max.x);
            add_line(dl, ImVec2(px, a.Max.y), ImVec2(px, a.Max.y - TICK_MARK_PX), axis_text);
        }
    }
    if (y.shows(AxisFlags_NoTickMarks)) {
        for (const Tick& t : y.ticks.ticks) {
            const float py = pixel_column(p.map.py(t.value), p.area.Min.y, p.area.Max.y);
            add_line(dl, ImVec2(a.Min.x, py), ImVec2(a.Min.x + TICK_MARK_PX, py), axis_text);
        }
    }

    dl->PushClipRect(f.Min, f.Max, true);
    std::vector<float>& at = c.label_at;
    if (x.shows(AxisFlags_NoTickLabels)) {
        place_labels(x.ticks, p.map, true, th, f.Min.x, f.Max.x, lp.x, at);
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (at[i] != at[i]) continue;
            const Tick& t = x.ticks.ticks[i];
            const char* s = x.ticks.label(t);
            add_text(dl, ImVec2(at[i], a.Max.y + lp.y), axis_text, s, s + t.length);
        }
    }
    if (y.shows(AxisFlags_NoTickLabels)) {
        place_labels(y.ticks, p.map, false, th, f.Min.y, f.Max.y, 0.0f, at);
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (at[i] != at[i]) continue;
            const Tick& t = y.ticks.ticks[i];
            const char* s = y.ticks.label(t);
            add_text(dl, ImVec2(a.Min.x - lp.x - t.width, at[i]), axis_text, s, s + t.length);
        }
    }
    if (x.shows(AxisFlags_NoLabel) && !x.label.empty()) {
        const char* s = x.label.c_str();
        const char* e = s + x.label.size();
        const float w = ImGui::CalcTextSize(s, e).x;
        add_text(dl, ImVec2(std::floor((a.Min.x + a.Max.x - w) * 0.5f), a.Max.y + p.x_tick_line + lp.y), axis_text, s, e);
    }
    if (y.shows(AxisFlags_NoLabel) && !y.label.empty()) {
        const ImVec2 center(f.Min.x + var_vec2(c, StyleVar_PlotPadding).x + th * 0.5f, (a.Min.y + a.Max.y) * 0.5f);
        add_vertical_text(dl, center, axis_text, y.label.c_str(), y.label.c_str() + y.label.size());
    }
    if (!(p.flags & PlotFlags_NoTitle) && !p.title.empty()) {
        const char* s = p.title.c_str();
        const char* e = s + p.title.size();
        const float w = ImGui::CalcTextSize(s, e).x;
        add_text(dl, ImVec2(std::floor((f.Min.x + f.Max.x - w) * 0.5f), f.Min.y + var_vec2(c, StyleVar_PlotPadding).y),
                 chrome_color(c, Col_TitleText), s, e);
    }
    dl->PopClipRect();

    draw_legend(c);

    if (p.hovered && !(p.flags & PlotFlags_NoMouseText)) {
        const ImVec2 m = ImGui::GetMousePos();
        auto& buf = c.scratch_text;
        buf.clear();
        int length = 0;
        format_value(buf, p.map.x_of(m.x), x.format, 1, length);
        buf.pop_back();
        buf.push_back(',');
        buf.push_back(' ');
        format_value(buf, p.map.y_of(m.y), y.format, 1, length);
        const char* s = buf.data();
        const char* e = s + std::strlen(s);
        const ImVec2 size = ImGui::CalcTextSize(s, e);
        dl->PushClipRect(a.Min, a.Max, true);
        add_text(dl, ImVec2(a.Max.x - size.x - lp.x, a.Max.y - size.y - lp.y), chrome_color(c, Col_InlayText), s, e);
        dl->PopClipRect();
    }
}

void apply_fit(Context& c) {
    OpenPlot& p = c.plot;
    PlotState& st = *p.state;
    const Range* extents[Axis_COUNT] = {&p.extents.x, &p.extents.y};
    Range* stored[Axis_COUNT] = {&st.x, &st.y};
    for (int a = 0; a < Axis_COUNT; ++a) {
        if (!p.fit[a] || p.axes[a].explicit_ || is_empty(*extents[a])) continue;
        const Range r = detail::fit_range(extents[a]->min, extents[a]->max, *stored[a]);
        if (r.min != stored[a]->min || r.max != stored[a]->max) {
            *stored[a] = r;
            c.redraw = true;
        }
    }
}

// Drops a plot that will not be ended; restores the draw list only while it is still this frame's.
void close_plot(Context& c) {
    OpenPlot& p = c.plot;
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g && g->WithinFrameScope && p.frame == g->FrameCount && p.draw_list) {
        while (p.draw_list->_ClipRectStack.Size > p.clip_depth) p.draw_list->PopClipRect();
    }
    p.open = false;
    p.state = nullptr;
    p.draw_list = nullptr;
}

// ---------- items --------------------------------------------------------------------

// What an item call has in common: identity, colour position, legend entry,
// record, clipping to the plot area and the fit contribution.
class ItemScope {
public:
    ItemScope(int kind, int form, const char* label_id, ItemFlags flags, int count) : _c(open_plot()) {
        if (!_c) return;
        Context& c = *_c;
        OpenPlot& p = c.plot;
        lock(c);
        if (!label_id) label_id = "";
        const ImGuiID id = ImHashStr(label_id, 0, p.id);
        const int text = append_text(c.item_text, label_id, label_id + std::strlen(label_id));
        _position = -1;
        for (int i = 0; i < static_cast<int>(c.entries.size()); ++i) {
            if (c.entries[static_cast<std::size_t>(i)].id == id) {
                _position = i;
                break;
            }
        }
        if (_position < 0) {
            _position = static_cast<int>(c.entries.size());
            c.entries.push_back({id, text, static_cast<int>(visible_end(label_id) - label_id), 0, false});
        }
        ItemRecord r{};
        r.kind = kind;
        r.form = form;
        r.label_id = nullptr;
        r.count = count;
        r.flags = flags;
        r.extents = internal::empty_rect();
        c.items.push_back(r);
        c.item_labels.push_back(text);
        _entry_legend = c.entries[static_cast<std::size_t>(_position)].length > 0 && !(flags & ItemFlags_NoLegend) &&
                        !(p.flags & PlotFlags_NoLegend);
        p.draw_list->PushClipRect(p.area.Min, p.area.Max, true);
    }

    ~ItemScope() {
        if (!_c) return;
        Context& c = *_c;
        OpenPlot& p = c.plot;
        p.draw_list->PopClipRect();
        ItemRecord& r = c.items.back();
        ItemEntry& e = c.entries[static_cast<std::size_t>(_position)];
        if (_entry_legend && !e.legend) {
            e.legend = true;
            e.swatch = r.color;
        }
        r.in_legend = e.legend;
        if (!(r.flags & ItemFlags_NoFit)) {
            include(p.extents.x, r.extents.x);
            include(p.extents.y, r.extents.y);
        }
    }

    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

    explicit operator bool() const { return _c != nullptr; }
    Context& ctx() const { return *_c; }
    OpenPlot& plot() const { return _c->plot; }
    ItemRecord& record() const { return _c->items.back(); }
    ImU32 color(Col slot) const { return item_color(*_c, slot, _position); }
    // Whether a fit this frame needs the bounds of the item's data.
    bool fitting() const {
        const OpenPlot& p = _c->plot;
        return (p.fit[Axis_X1] || p.fit[Axis_Y1]) && !(record().flags & ItemFlags_NoFit);
    }

private:
    Context* _c;
    int _position = 0;
    bool _entry_legend = false;
};

int normalize_offset(int offset, int count) { return count > 0 ? ((offset % count) + count) % count : 0; }

int usable_count(int count, std::initializer_list<const double*> series) {
    if (count <= 0) return 0;
    for (const double* s : series)
        if (!s) return 0;
    return count;
}

int shortest(std::initializer_list<Span> spans) {
    std::size_t n = SIZE_MAX;
    for (const Span& s : spans) n = std::min(n, s.size());
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// Lines and stairs: the record here, the drawing in the line renderer.
void plot_polyline(int kind, const char* label_id, const LinePoints& pts, int form, ItemFlags flags) {
    ItemScope item(kind, form, label_id, flags, pts.ys.count);
    if (!item) return;
    Context& c = item.ctx();
    OpenPlot& p = item.plot();
    ItemRecord& rec = item.record();
    rec.line_weight = var_float(c, StyleVar_LineWeight);
    rec.color = item.color(Col_Line);
    internal::LineShape shape = internal::LineShape::Line;
    if (kind == ItemKind_Stairs)
        shape = (flags & StairsFlags_PreStep) ? internal::LineShape::StairsPre : internal::LineShape::StairsPost;
    const internal::LineJob job{p.draw_list, p.area, p.map, rec.line_weight, rec.color, shape,
                                kind == ItemKind_Line && (flags & LineFlags_SkipNaN) != 0, item.fitting()};
    rec.extents = internal::draw_line(job, pts);
}

LinePoints values_points(const double* values, int count, double xscale, double xstart, int offset) {
    const int n = usable_count(count, {values});
    return LinePoints{Series{nullptr, 0, 0}, Series{values, n, normalize_offset(offset, n)}, xscale, xstart, true};
}

LinePoints xy_points(const double* xs, const double* ys, int count, int offset) {
    const int n = usable_count(count, {xs, ys});
    const int off = normalize_offset(offset, n);
    return LinePoints{Series{xs, n, off}, Series{ys, n, off}, 1.0, 0.0, false};
}

// Bars, shaded areas and histograms: where they draw, and whether this frame fits.
internal::FillJob fill_job(const ItemScope& item) {
    const OpenPlot& p = item.plot();
    return internal::fill_job(p.draw_list, p.area, p.map, item.record().color, item.fitting(), item.ctx().fills);
}

void plot_bars(const char* label_id, const Series& xs, const Series& ys, bool values_form, double bar_size,
               double shift, ItemFlags flags) {
    ItemScope item(ItemKind_Bars, values_form ? ItemForm_Values : ItemForm_XY, label_id, flags, ys.count);
    if (!item) return;
    ItemRecord& rec = item.record();
    rec.color = item.color(Col_Fill);
    rec.extents = internal::draw_bars(fill_job(item), xs, ys, values_form, bar_size, shift);
}

// Shaded area between a curve and a second curve or a reference line.
// ys2 null: against yref; values_form: x from xscale and xstart.
void plot_shaded(const char* label_id, int form, const Series& xs, const Series& ys, const Series* ys2, double yref,
                 double xscale, double xstart, ItemFlags flags) {
    ItemScope item(ItemKind_Shaded, form, label_id, flags, ys.count);
    if (!item) return;
    ItemRecord& rec = item.record();
    rec.color = item.color(Col_Fill);
    rec.extents = internal::draw_shaded(fill_job(item), form, xs, ys, ys2, yref, xscale, xstart);
}

// Histogram bins as ranges along x: bin j from edge j to edge j + 1, from 0
// to its count times the scale.
class HistogramRanges final : public XRanges {
public:
    HistogramRanges(const detail::HistogramBins& h, double bar_scale, ImU32 color)
        : _h(h), _scale(bar_scale), _color(color), _width((h.hi - h.lo) / h.count) {}
    long long count() const override { return _h.count; }
    double start(long long j) const override { return edge(j); }
    double end(long long j) const override { return edge(j + 1); }
    Fill fill(long long j) const override {
        const double h = height(j);
        return {0.0, finite(h) ? h : 0.0, _color};
    }
    double height(long long j) const { return _h.counts[static_cast<std::size_t>(j)] * _scale; }

private:
    // Edges of a range too wide to subtract in double are taken from its two ends.
    double edge(long long j) const {
        if (j <= 0) return _h.lo;
        if (j >= _h.count) return _h.hi;
        const double e = _h.lo + static_cast<double>(j) * _width;
        if (finite(e)) return std::min(e, _h.hi);
        const double t = static_cast<double>(j) / _h.count;
        return _h.lo * (1.0 - t) + _h.hi * t;
    }

    const detail::HistogramBins& _h;
    double _scale;
    ImU32 _color;
    double _width;
};

double plot_histogram(const char* label_id, std::span<const double> values, int bins, double bar_scale, Range range,
                      ItemFlags flags) {
    ItemScope item(ItemKind_Histogram, ItemForm_Values, label_id, flags, static_cast<int>(values.size()));
    if (!item) return 0;
    Context& c = item.ctx();
    ItemRecord& rec = item.record();
    rec.color = item.color(Col_Fill);
    detail::HistogramBins& h = c.histogram;
    detail::histogram_bins(values, bins, range, h);
    if (h.count == 0) return 0;
    const HistogramRanges ranges(h, bar_scale, rec.color);
    double largest = -INF;
    include(rec.extents.x, h.lo);
    include(rec.extents.x, h.hi);
    include(rec.extents.y, 0.0);
    for (int j = 0; j < h.count; ++j) {
        const double height = ranges.height(j);
        if (!finite(height)) continue;
        largest = std::max(largest, height);
        include(rec.extents.y, height);
    }
    internal::draw_ranges(fill_job(item), ranges);
    return largest == -INF ? 0.0 : largest;
}

}  // namespace

// ---------- Style ------------------------------------------------------------------------

Style::Style() {
    for (ImVec4& c : colors) c = ImVec4(0, 0, 0, -1);
    for (unsigned rgb : {0x1F77B4u, 0xFF7F0Eu, 0x2CA02Cu, 0xD62728u, 0x9467BDu, 0x8C564Bu, 0xE377C2u, 0x7F7F7Fu,
                         0xBCBD22u, 0x17BECFu})
        colormap.push_back(hex_color(rgb));
}

// ---------- context -------------------------------------------------------------------------

Context* CreateContext() {
    auto* c = new Context();
    if (!g_current) g_current = c;
    return c;
}

void DestroyContext(Context* ctx) {
    if (!ctx) ctx = g_current;
    if (!ctx) return;
    IM_ASSERT(!ctx->plot.open && "plot_canvas: DestroyContext with a plot open");
    if (ctx->plot.open) return;
    if (g_current == ctx) g_current = nullptr;
    delete ctx;
}

Context* GetCurrentContext() { return g_current; }

void SetCurrentContext(Context* ctx) { g_current = ctx; }

bool TakeRedrawRequest() {
    Context* c = g_current;
    if (!c) return false;
    return std::exchange(c->redraw, false);
}

void ErrorCheckEndFrameRecover() {
    Context* c = g_current;
    if (!c) return;
    if (c->plot.open) close_plot(*c);
    c->colors.clear();
    c->vars.clear();
}

// ---------- plot -------------------------------------------------------------------------------

void SetNextAxesToFit() {
    if (Context* c = g_current) c->next_fit = true;
}

namespace {

// The ID of a plot titled title_id in the window's current ID scope. A title
// is hashed into the scope's ID, as Dear ImGui does with labels; "" adds
// nothing to it, and the plot would take the scope's own ID (at a window's
// root the window's, which Dear ImGui refuses by aborting). An untitled plot
// takes a hidden ID of its own instead: its place among the untitled plots
// of the scope in this frame, the same from frame to frame while they are
// drawn in the same order.
ImGuiID plot_id(Context& c, ImGuiWindow* window, const char* title_id, int frame) {
    if (*title_id) return window->GetID(title_id);
    if (c.untitled_frame != frame) {
        c.untitled.clear();
        c.untitled_frame = frame;
    }
    const ImGuiID scope = window->IDStack.back();
    auto it = std::find_if(c.untitled.begin(), c.untitled.end(), [&](const auto& e) { return e.first == scope; });
    if (it == c.untitled.end()) it = c.untitled.insert(c.untitled.end(), {scope, 0});
    const int place = it->second++;
    return ImHashData(&place, sizeof place, window->GetID("##untitled plot"));
}

}  // namespace

bool BeginPlot(const char* title_id, const ImVec2& size, PlotFlags flags) {
    Context* c = g_current;
    if (!c) return false;
    const bool fit = std::exchange(c->next_fit, false);
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope || !g->CurrentWindow) return false;
    OpenPlot& p = c->plot;
    if (p.open) {
        if (p.frame != g->FrameCount) {
            close_plot(*c);  // left open by an earlier frame that never reached EndPlot
        } else {
            IM_ASSERT(false && "plot_canvas: BeginPlot while a plot is open");
            return false;
        }
    }
    if (!title_id) title_id = "";
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 sz(static_cast<float>(sanitize_size(size.x)), static_cast<float>(sanitize_size(size.y)));
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + sz);
    // Layout first, always: auto-sized windows and scroll extents must count the plot.
    ImGui::ItemSize(frame);
    const ImGuiID id = plot_id(*c, window, title_id, g->FrameCount);
    if (!ImGui::ItemAdd(frame, id) || window->SkipItems) return false;
    const bool hovered = ImGui::ItemHoverable(frame, id);

    p.open = true;
    p.frame = g->FrameCount;
    p.id = id;
    p.state = &c->plots[id];
    p.flags = flags;
    p.frame_rect = frame;
    p.area = frame;
    p.draw_list = window->DrawList;
    p.clip_depth = p.draw_list->_ClipRectStack.Size;
    p.color_depth = static_cast<int>(c->colors.size());
    p.var_depth = static_cast<int>(c->vars.size());
    p.plot_clips = 0;
    p.locked = false;
    p.frame_hovered = hovered;
    p.hovered = false;
    p.fit[Axis_X1] = p.fit[Axis_Y1] = fit;
    p.title.assign(title_id, visible_end(title_id));
    for (AxisState& ax : p.axes) ax.reset();
    p.extents = internal::empty_rect();
    p.map = Mapping{};
    c->items.clear();
    c->item_labels.clear();
    c->item_text.clear();
    c->entries.clear();
    return true;
}

void EndPlot() {
    Context* c = open_plot();
    if (!c) return;
    OpenPlot& p = c->plot;
    if (p.frame != ImGui::GetFrameCount()) {  // ended in a later frame: its draw list is gone
        IM_ASSERT(false && "plot_canvas: EndPlot in a later frame than its BeginPlot");
        close_plot(*c);
        return;
    }
    lock(*c);
    draw_top_layer(*c);
    apply_fit(*c);
    p.state->initialised = true;
    IM_ASSERT(static_cast<int>(c->colors.size()) == p.color_depth && "plot_canvas: PushStyleColor/PopStyleColor unbalanced in the plot");
    IM_ASSERT(static_cast<int>(c->vars.size()) == p.var_depth && "plot_canvas: PushStyleVar/PopStyleVar unbalanced in the plot");
    IM_ASSERT(p.plot_clips == 0 && "plot_canvas: PushPlotClipRect without PopPlotClipRect");

    // The last ended plot's records, with labels that stay put until the next BeginPlot.
    std::swap(c->items, c->last_items);
    std::swap(c->item_text, c->last_item_text);
    for (std::size_t i = 0; i < c->last_items.size(); ++i)
        c->last_items[i].label_id = c->last_item_text.data() + c->item_labels[i];
    close_plot(*c);
}

// ---------- set-up -----------------------------------------------------------------------------

namespace {

AxisState* setup_axis(Axis axis) {
    Context* c = open_plot();
    if (!c) return nullptr;
    IM_ASSERT(!c->plot.locked && "plot_canvas: set-up call after the plot locked its set-up");
    IM_ASSERT((axis == Axis_X1 || axis == Axis_Y1) && "plot_canvas: only Axis_X1 and Axis_Y1 exist");
    if (c->plot.locked || (axis != Axis_X1 && axis != Axis_Y1)) return nullptr;
    return &c->plot.axes[axis];
}

}  // namespace

void SetupAxis(Axis axis, const char* label, AxisFlags flags) {
    AxisState* ax = setup_axis(axis);
    if (!ax) return;
    if (label)
        ax->label.assign(label, visible_end(label));
    else
        ax->label.clear();
    ax->flags = flags;
}

void SetupAxes(const char* x_label, const char* y_label, AxisFlags x_flags, AxisFlags y_flags) {
    SetupAxis(Axis_X1, x_label, x_flags);
    SetupAxis(Axis_Y1, y_label, y_flags);
}

void SetupAxisLimits(Axis axis, double v_min, double v_max, Cond cond) {
    AxisState* ax = setup_axis(axis);
    if (!ax) return;
    if (!finite(v_min) || !finite(v_max)) return;  // ignored, as if never called
    ax->has_limits = true;
    ax->limit_min = v_min;
    ax->limit_max = v_max;
    ax->cond = cond;
}

void SetupAxisTicks(Axis axis, const double* values, int n_ticks, const char* const labels[], bool keep_default) {
    AxisState* ax = setup_axis(axis);
    if (!ax || !values || n_ticks <= 0) return;
    ax->manual.clear();
    const int n = std::min(n_ticks, MAX_TICKS);
    for (int i = 0; i < n; ++i) {
        int text;
        if (labels && labels[i]) {
            text = append_text(ax->manual.text, labels[i], labels[i] + std::strlen(labels[i]));
        } else {
            text = append_format(ax->manual.text, "%g", values[i]);
        }
        add_tick(ax->manual, values[i], text, static_cast<int>(std::strlen(ax->manual.text.data() + text)));
    }
    ax->has_manual = true;
    ax->keep_default = keep_default;
}

// ---------- queries ---------------------------------------------------------------------------

namespace {
Context* locked_plot() {
    Context* c = open_plot();
    if (c) lock(*c);
    return c;
}
}  // namespace

ImVec2 GetPlotPos() {
    Context* c = locked_plot();
    return c ? c->plot.area.Min : ImVec2();
}

ImVec2 GetPlotSize() {
    Context* c = locked_plot();
    return c ? c->plot.area.GetSize() : ImVec2();
}

bool IsPlotHovered() {
    Context* c = locked_plot();
    return c && c->plot.hovered;
}

void SetPlotUsingMouseWheel() {
    Context* c = open_plot();
    if (!c) return;
    ImGuiContext& g = *GImGui;
    if (g.HoveredId == c->plot.id) g.HoveredIdUsingMouseWheel = true;
    if (g.ActiveId == c->plot.id) g.ActiveIdUsingMouseWheel = true;
}

PlotPoint GetPlotMousePos() {
    Context* c = locked_plot();
    if (!c) return {};
    if (!ImGui::IsMousePosValid()) return {NaN, NaN};
    const ImVec2 m = ImGui::GetMousePos();
    return {c->plot.map.x_of(m.x), c->plot.map.y_of(m.y)};
}

Rect GetPlotLimits() {
    Context* c = locked_plot();
    if (!c) return {};
    return {c->plot.axes[Axis_X1].range, c->plot.axes[Axis_Y1].range};
}

PlotPoint PixelsToPlot(float x, float y) {
    Context* c = locked_plot();
    if (!c) return {};
    return {c->plot.map.x_of(x), c->plot.map.y_of(y)};
}

PlotPoint PixelsToPlot(const ImVec2& pix) { return PixelsToPlot(pix.x, pix.y); }

ImVec2 PlotToPixels(double x, double y) {
    Context* c = locked_plot();
    if (!c) return {};
    return ImVec2(static_cast<float>(c->plot.map.px(x)), static_cast<float>(c->plot.map.py(y)));
}

ImVec2 PlotToPixels(const PlotPoint& p) { return PlotToPixels(p.x, p.y); }

ImDrawList* GetPlotDrawList() {
    Context* c = locked_plot();
    return c ? c->plot.draw_list : nullptr;
}

void FillRanges(const XRanges& ranges) {
    Context* c = locked_plot();
    if (!c) return;
    const OpenPlot& p = c->plot;
    internal::draw_ranges(internal::fill_job(p.draw_list, p.area, p.map, 0, false, c->fills), ranges);
}

void PushPlotClipRect(float expand) {
    Context* c = locked_plot();
    if (!c) return;
    const ImVec2 e(expand, expand);
    c->plot.draw_list->PushClipRect(c->plot.area.Min - e, c->plot.area.Max + e, true);
    ++c->plot.plot_clips;
}

void PopPlotClipRect() {
    Context* c = open_plot();
    if (!c) return;
    IM_ASSERT(c->plot.plot_clips > 0 && "plot_canvas: PopPlotClipRect without PushPlotClipRect");
    if (c->plot.plot_clips <= 0) return;
    c->plot.draw_list->PopClipRect();
    --c->plot.plot_clips;
}

// ---------- items ---------------------------------------------------------------------------------

void PlotLine(const char* label_id, const double* values, int count, double xscale, double xstart, ItemFlags flags,
              int offset) {
    plot_polyline(ItemKind_Line, label_id, values_points(values, count, xscale, xstart, offset), ItemForm_Values, flags);
}

void PlotLine(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    plot_polyline(ItemKind_Line, label_id, xy_points(xs, ys, count, offset), ItemForm_XY, flags);
}

void PlotScatter(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    ItemScope item(ItemKind_Scatter, ItemForm_XY, label_id, flags, pts.ys.count);
    if (!item) return;
    Context& c = item.ctx();
    OpenPlot& p = item.plot();
    ItemRecord& rec = item.record();
    const ImU32 fill = item.color(Col_MarkerFill);
    const ImU32 outline = item.color(Col_MarkerOutline);
    rec.color = fill;
    // The item's clip rectangle: the plot area within the window's.
    const internal::MarkerJob job{p.draw_list,
                                  ImRect(p.draw_list->GetClipRectMin(), p.draw_list->GetClipRectMax()),
                                  p.map,
                                  var_float(c, StyleVar_MarkerSize),
                                  var_float(c, StyleVar_MarkerWeight),
                                  fill,
                                  outline};
    rec.extents = internal::draw_markers(job, pts.xs, pts.ys, c.markers);
}

void PlotBars(const char* label_id, const double* values, int count, double bar_size, double shift, ItemFlags flags,
              int offset) {
    const int n = usable_count(count, {values});
    plot_bars(label_id, Series{nullptr, 0, 0}, Series{values, n, normalize_offset(offset, n)}, true, bar_size, shift,
              flags);
}

void PlotBars(const char* label_id, const double* xs, const double* ys, int count, double bar_size, ItemFlags flags,
              int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    plot_bars(label_id, pts.xs, pts.ys, false, bar_size, 0.0, flags);
}

double PlotHistogram(const char* label_id, const double* values, int count, int bins, double bar_scale, Range range,
                     ItemFlags flags) {
    const int n = usable_count(count, {values});
    return plot_histogram(label_id, std::span<const double>(values, static_cast<std::size_t>(n)), bins, bar_scale,
                          range, flags);
}

void PlotShaded(const char* label_id, const double* values, int count, double yref, double xscale, double xstart,
                ItemFlags flags, int offset) {
    const LinePoints pts = values_points(values, count, xscale, xstart, offset);
    plot_shaded(label_id, ItemForm_Values, pts.xs, pts.ys, nullptr, yref, xscale, xstart, flags);
}

void PlotShaded(const char* label_id, const double* xs, const double* ys, int count, double yref, ItemFlags flags,
                int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    plot_shaded(label_id, ItemForm_XY, pts.xs, pts.ys, nullptr, yref, 1.0, 0.0, flags);
}

void PlotShaded(const char* label_id, const double* xs, const double* ys1, const double* ys2, int count,
                ItemFlags flags, int offset) {
    const int n = usable_count(count, {xs, ys1, ys2});
    const int off = normalize_offset(offset, n);
    const Series lower{ys2, n, off};
    plot_shaded(label_id, ItemForm_XYY, Series{xs, n, off}, Series{ys1, n, off}, &lower, 0.0, 1.0, 0.0, flags);
}

void PlotStairs(const char* label_id, const double* values, int count, double xscale, double xstart, ItemFlags flags,
                int offset) {
    plot_polyline(ItemKind_Stairs, label_id, values_points(values, count, xscale, xstart, offset), ItemForm_Values, flags);
}

void PlotStairs(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    plot_polyline(ItemKind_Stairs, label_id, xy_points(xs, ys, count, offset), ItemForm_XY, flags);
}

void PlotLine(const char* label_id, Span ys, const LineSummary& summary, double xscale, double xstart,
              ItemFlags flags) {
    LinePoints pts = values_points(ys.data(), shortest({ys}), xscale, xstart, 0);
    if (summary.covers(pts.ys.data, pts.ys.count)) pts.summary = &summary;
    plot_polyline(ItemKind_Line, label_id, pts, ItemForm_Values, flags);
}
void PlotLine(const char* label_id, Span ys, double xscale, double xstart, ItemFlags flags) {
    PlotLine(label_id, ys.data(), shortest({ys}), xscale, xstart, flags, 0);
}
void PlotLine(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotLine(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}
void PlotScatter(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotScatter(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}
void PlotBars(const char* label_id, Span ys, double bar_size, double shift, ItemFlags flags) {
    PlotBars(label_id, ys.data(), shortest({ys}), bar_size, shift, flags, 0);
}
void PlotBars(const char* label_id, Span xs, Span ys, double bar_size, ItemFlags flags) {
    PlotBars(label_id, xs.data(), ys.data(), shortest({xs, ys}), bar_size, flags, 0);
}
double PlotHistogram(const char* label_id, Span values, int bins, double bar_scale, Range range, ItemFlags flags) {
    return PlotHistogram(label_id, values.data(), shortest({values}), bins, bar_scale, range, flags);
}
void PlotShaded(const char* label_id, Span ys, double yref, double xscale, double xstart, ItemFlags flags) {
    PlotShaded(label_id, ys.data(), shortest({ys}), yref, xscale, xstart, flags, 0);
}
void PlotShaded(const char* label_id, Span xs, Span ys, double yref, ItemFlags flags) {
    PlotShaded(label_id, xs.data(), ys.data(), shortest({xs, ys}), yref, flags, 0);
}
void PlotShaded(const char* label_id, Span xs, Span ys1, Span ys2, ItemFlags flags) {
    PlotShaded(label_id, xs.data(), ys1.data(), ys2.data(), shortest({xs, ys1, ys2}), flags, 0);
}
void PlotStairs(const char* label_id, Span ys, double xscale, double xstart, ItemFlags flags) {
    PlotStairs(label_id, ys.data(), shortest({ys}), xscale, xstart, flags, 0);
}
void PlotStairs(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotStairs(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}

// ---------- style ------------------------------------------------------------------------------------

Style& GetStyle() {
    if (Context* c = g_current) return c->style;
    static Style fallback;  // no context: a harmless stand-in
    return fallback;
}

void PushStyleColor(Col idx, ImU32 col) { PushStyleColor(idx, ImGui::ColorConvertU32ToFloat4(col)); }

void PushStyleColor(Col idx, const ImVec4& col) {
    Context* c = g_current;
    if (!c) return;
    IM_ASSERT(idx >= 0 && idx < Col_COUNT && "plot_canvas: unknown colour slot");
    if (idx < 0 || idx >= Col_COUNT) return;
    c->colors.push_back({idx, col});
}

namespace {
// Removes the count most recent entries; popping more than is there pops what is there.
template <class Entry>
void pop_entries(std::vector<Entry>& stack, int count) {
    IM_ASSERT(count <= static_cast<int>(stack.size()) && "plot_canvas: style stack popped below empty");
    const int n = std::clamp(count, 0, static_cast<int>(stack.size()));
    stack.resize(stack.size() - static_cast<std::size_t>(n));
}
}  // namespace

void PopStyleColor(int count) {
    if (Context* c = g_current) pop_entries(c->colors, count);
}

void PushStyleVar(StyleVar idx, float val) {
    Context* c = g_current;
    if (!c) return;
    const bool is_float = idx >= StyleVar_LineWeight && idx <= StyleVar_FillAlpha;
    IM_ASSERT(is_float && "plot_canvas: PushStyleVar(float) on a variable that is not a float");
    if (is_float) c->vars.push_back({idx, ImVec2(val, 0)});
}

void PushStyleVar(StyleVar idx, const ImVec2& val) {
    Context* c = g_current;
    if (!c) return;
    const bool is_vec2 = idx >= StyleVar_PlotPadding && idx <= StyleVar_LegendPadding;
    IM_ASSERT(is_vec2 && "plot_canvas: PushStyleVar(ImVec2) on a variable that is not an ImVec2");
    if (is_vec2) c->vars.push_back({idx, val});
}

void PopStyleVar(int count) {
    if (Context* c = g_current) pop_entries(c->vars, count);
}

int GetStyleColorStackDepth() {
    Context* c = g_current;
    return c ? static_cast<int>(c->colors.size()) : 0;
}

int GetStyleVarStackDepth() {
    Context* c = g_current;
    return c ? static_cast<int>(c->vars.size()) : 0;
}

int GetColormapSize() {
    Context* c = g_current;
    return c ? static_cast<int>(c->style.colormap.size()) : 0;
}

ImVec4 GetColormapColor(int idx) {
    Context* c = g_current;
    return c ? colormap_color(*c, idx) : ImVec4();
}

std::span<const ItemRecord> GetLastPlotItems() {
    Context* c = g_current;
    if (!c) return {};
    return {c->last_items.data(), c->last_items.size()};
}

// ---------- pure helpers -------------------------------------------------------------------------------

namespace detail {

double nice_tick_step(double span, int n) { return nice_step_parts(span, n).value(); }

int tick_decimals(double step) {
    if (!(step > 0) || !finite(step)) return 0;
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + TICK_TOLERANCE)));
}

Range sanitize_range(double lo, double hi, Range previous) {
    if (!finite(lo) || !finite(hi)) return previous;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) return widen_point(lo, axis_window::LARGEST);
    // Wider than the largest double: the middle of it, as wide as the
    // doubles allow, so that the width stays finite.
    const axis_window::Window w = axis_window::at_most({lo, hi}, axis_window::LARGEST);
    return Range(w.lo, w.hi);
}

Range fit_range(double lo, double hi, Range previous) {
    const Range r = sanitize_range(lo, hi, previous);
    const axis_window::Window w = axis_window::at_most({r.min, r.max}, axis_window::FIT_WIDEST);
    return Range(w.lo, w.hi);
}

void histogram_bins(std::span<const double> values, int bins, Range range, HistogramBins& out) {
    out.count = 0;
    out.lo = out.hi = 0;
    out.counts.clear();
    const bool given = finite(range.min) && finite(range.max) && range.min < range.max;
    double lo = given ? range.min : INF;
    double hi = given ? range.max : -INF;
    auto counted = [&](double v) { return finite(v) && (!given || (v >= lo && v <= hi)); };
    long long n = 0;
    double sum = 0;
    for (double v : values) {
        if (!counted(v)) continue;
        ++n;
        sum += v;
        if (!given) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (n == 0) return;
    if (lo == hi) {
        const Range r = widen_point(lo, std::numeric_limits<double>::max());
        lo = r.min;
        hi = r.max;
    }
    const double dn = static_cast<double>(n);
    double b;
    switch (bins > 0 ? 1 : bins) {
        case 1: b = bins; break;
        case Bin_Sqrt: b = std::ceil(std::sqrt(dn)); break;
        case Bin_Rice: b = std::ceil(2.0 * std::cbrt(dn)); break;
        case Bin_Scott: {
            const double mean = sum / dn;
            double ss = 0;
            for (double v : values)
                if (counted(v)) ss += (v - mean) * (v - mean);
            const double w = 3.49 * std::sqrt(ss / dn) / std::cbrt(dn);
            b = (w > 0 && finite(w)) ? std::ceil((hi - lo) / w) : 1.0;
            break;
        }
        default: b = std::ceil(std::log2(dn)) + 1.0; break;  // Sturges, also for 0 and unknown rules
    }
    if (!(b >= 1)) b = 1;
    if (b > MAX_HISTOGRAM_BINS) b = MAX_HISTOGRAM_BINS;
    const int count = static_cast<int>(b);
    out.count = count;
    out.lo = lo;
    out.hi = hi;
    out.counts.assign(static_cast<std::size_t>(count), 0);
    // Halved coordinates when the range is too wide to subtract in double.
    const bool halve = !finite(hi - lo);
    const double width = halve ? (hi / 2 - lo / 2) / count : (hi - lo) / count;
    const double origin = halve ? lo / 2 : lo;
    const double last = count - 1;
    for (double v : values) {
        if (!counted(v)) continue;
        const double t = std::floor(((halve ? v / 2 : v) - origin) / width);
        const double j = std::clamp(t, 0.0, last);  // t is finite: v lies in [lo, hi] and width > 0
        ++out.counts[static_cast<std::size_t>(j)];
    }
}

}  // namespace detail

}  // namespace mosaro::plot_canvas
