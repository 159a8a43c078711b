// The plot's axes: their set-up, their ranges as a frame starts, the plot
// area laid out around their labels, the user's pan and zoom, fitting them
// to the items' data, their ticks (steps, labels, number format) and what
// they draw: grid lines under the items, tick marks and labels over them.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "mosaro/canvas/plot_canvas_context.hpp"

#include "mosaro/core/axis_window.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace mosaro::plot_canvas {

namespace internal {

namespace {

constexpr int MAX_TICKS = 1000;            // per axis, manual or automatic
constexpr double ZOOM_RATE = 0.85;         // per wheel step
constexpr float BOX_MIN_PX = 4.0f;         // smaller boxes are accidental right clicks
constexpr float TICK_MARK_PX = 5.0f;
constexpr double TICK_TOLERANCE = 1e-9;    // relative to the step
constexpr double MIN_ZOOM_STEP = 1e-290;   // far above subnormal numbers, whose digits mean little

// ---------- ticks ----------------------------------------------------------------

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

// The whole pixel a grid line or tick mark at coordinate v goes on, kept on
// the area's pixels [lo, hi - 1] (AddLine centres it on that pixel).
float pixel_column(double v, float lo, float hi) {
    return static_cast<float>(std::clamp(std::floor(v), static_cast<double>(lo), std::max<double>(lo, hi - 1)));
}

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

}  // namespace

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

namespace {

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

}  // namespace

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

void draw_grid(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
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

void draw_zoom_box(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const PlotState& st = *p.state;
    if (st.box_active && !(p.flags & PlotFlags_NoInputs) && ImGui::IsMousePosValid()) {
        const ImVec2 b0 = ImClamp(st.box_start, a.Min, a.Max);
        const ImVec2 b1 = ImClamp(ImGui::GetMousePos(), a.Min, a.Max);
        const ImVec2 mn(std::min(b0.x, b1.x), std::min(b0.y, b1.y));
        const ImVec2 mx(std::max(b0.x, b1.x), std::max(b0.y, b1.y));
        add_rect_filled(dl, mn, mx, chrome_color(c, Col_Selection, 0.25f));
        add_rect(dl, mn, mx, chrome_color(c, Col_Selection));
    }
}

void draw_tick_marks(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const AxisState& x = p.axes[Axis_X1];
    const AxisState& y = p.axes[Axis_Y1];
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
}

void draw_axis_labels(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const ImRect& f = p.frame_rect;
    const AxisState& x = p.axes[Axis_X1];
    const AxisState& y = p.axes[Axis_Y1];
    const ImVec2 lp = p.label_padding;
    const float th = ImGui::GetFontSize();
    const ImU32 axis_text = chrome_color(c, Col_AxisText);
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

}  // namespace internal

// ---------- set-up -----------------------------------------------------------------------------

namespace {

using internal::AxisState;
using internal::finite;
using internal::MAX_TICKS;
using internal::TICK_TOLERANCE;

AxisState* setup_axis(Axis axis) {
    Context* c = internal::open_plot();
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
        ax->label.assign(label, internal::visible_end(label));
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
            text = internal::append_text(ax->manual.text, labels[i], labels[i] + std::strlen(labels[i]));
        } else {
            text = internal::append_format(ax->manual.text, "%g", values[i]);
        }
        internal::add_tick(ax->manual, values[i], text, static_cast<int>(std::strlen(ax->manual.text.data() + text)));
    }
    ax->has_manual = true;
    ax->keep_default = keep_default;
}

// ---------- pure helpers -------------------------------------------------------------------------------

namespace detail {

double nice_tick_step(double span, int n) { return internal::nice_step_parts(span, n).value(); }

int tick_decimals(double step) {
    if (!(step > 0) || !finite(step)) return 0;
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + TICK_TOLERANCE)));
}

Range sanitize_range(double lo, double hi, Range previous) {
    if (!finite(lo) || !finite(hi)) return previous;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) return internal::widen_point(lo, axis_window::LARGEST);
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

}  // namespace detail

}  // namespace mosaro::plot_canvas
