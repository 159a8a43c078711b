#pragma once
// Internal to the plot layer: the context and the state of the open plot,
// which the plot's scope (plot_canvas.cpp), its axes (plot_canvas_axes.cpp)
// and its histograms (plot_canvas_histogram.cpp) share, and what each of
// them offers the others. Not part of the public API.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/canvas/plot_canvas_markers.hpp"
#include "mosaro/canvas/plot_canvas_line.hpp"

namespace mosaro::plot_canvas {

namespace internal {

// End of the visible part of a label: the text before the first "##".
inline const char* visible_end(const char* s) {
    const char* hash = std::strstr(s, "##");
    return hash ? hash : s + std::strlen(s);
}

// ---------- ranges -------------------------------------------------------------------

inline bool is_empty(const Range& r) { return r.min > r.max; }
inline void include(Range& r, double v) {
    if (v < r.min) r.min = v;
    if (v > r.max) r.max = v;
}
inline void include(Range& r, const Range& o) {
    if (is_empty(o)) return;
    include(r, o.min);
    include(r, o.max);
}
// A range around the single value v: +-0.5, unless that is lost in v's
// precision; kept within +-bound.
inline Range widen_point(double v, double bound) {
    const double h = std::max(0.5, std::fabs(v) * 1e-6);
    return Range(std::max(v - h, -bound), std::min(v + h, bound));
}

// ---------- vertex budget: every shape checks for room first ----------------------

// Vertices Dear ImGui's shapes take at most, in any anti-aliasing mode.
constexpr int RECT_FILLED_VTX = 4;
constexpr int RECT_VTX = 16;
constexpr int LINE_VTX = 8;
inline int text_vtx(const char* begin, const char* end) { return 4 * static_cast<int>(end - begin); }

inline bool fits(const ImDrawList* dl, int vertices) { return vertex_room(dl) >= vertices; }

inline void add_rect_filled(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, RECT_FILLED_VTX)) dl->AddRectFilled(a, b, col);
}
inline void add_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, RECT_VTX)) dl->AddRect(a, b, col);
}
inline void add_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col) {
    if (fits(dl, LINE_VTX)) dl->AddLine(a, b, col);
}
inline void add_text(ImDrawList* dl, ImVec2 pos, ImU32 col, const char* begin, const char* end) {
    if (fits(dl, text_vtx(begin, end))) dl->AddText(pos, col, begin, end);
}

// Appends printf-style text plus its terminator; returns where it starts.
// The format is always one of the layer's literals, never data.
[[gnu::format(printf, 2, 3)]] int append_format(std::vector<char>& buf, const char* fmt, ...);
int append_text(std::vector<char>& buf, const char* begin, const char* end);

// ---------- the open plot ---------------------------------------------------------------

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

}  // namespace internal

struct Context {
    Style style;
    std::vector<internal::ColorEntry> colors;
    std::vector<internal::VarEntry> vars;
    bool next_fit = false;
    bool redraw = false;
    std::unordered_map<ImGuiID, internal::PlotState> plots;
    internal::OpenPlot plot;
    // items of the open plot and of the last ended one
    std::vector<ItemRecord> items, last_items;
    std::vector<int> item_labels;  // offset of each record's label in item_text
    std::vector<char> item_text, last_item_text;
    std::vector<internal::ItemEntry> entries;
    // scratch
    detail::HistogramBins histogram;
    internal::MarkerGrid markers;
    internal::FillScratch fills;
    // Untitled plots of this frame so far, by ID scope (see plot_id).
    std::vector<std::pair<ImGuiID, int>> untitled;
    int untitled_frame = -1;
    std::vector<char> scratch_text;
    std::vector<float> label_at;  // tick label positions of the axis being drawn
    // What the open plot's items could not draw as asked: a line each (with
    // its terminator), shown over the items.
    std::vector<char> notes;
};

namespace internal {

// ---------- the plot's scope (plot_canvas.cpp) -----------------------------------------

// The plot open in this frame, or null (with an assertion: the call needs one).
Context* open_plot();
ImVec2 var_vec2(const Context& c, StyleVar idx);
// Chrome colours follow the Dear ImGui theme unless made explicit.
ImU32 chrome_color(const Context& c, Col idx, float alpha_scale = 1.0f);

// ---------- the axes (plot_canvas_axes.cpp) ---------------------------------------------

// This frame's mapping from the axes' ranges and the plot area.
void update_mapping(OpenPlot& p);
// The axes' ranges as the frame starts: the stored ones, or the limits set up.
void start_ranges(OpenPlot& p);
// The plot area: the frame less the title, the axis labels and the tick labels.
void layout(Context& c);
// Pan, wheel zoom, box zoom and double-click fit of the axes the user may change.
void handle_input(OpenPlot& p);
// Ticks of an axis for the range r over `pixels`: the manual ones in range,
// and the automatic ones unless manual ticks replace them.
void compute_ticks(AxisState& ax, const Range& r, double pixels, bool is_x, float label_padding_x);
// Grid lines, under the items.
void draw_grid(Context& c);
// Over the items: the box of a box zoom under way; the tick marks; the tick
// labels and axis labels (within the clip rectangle the caller pushed).
void draw_zoom_box(Context& c);
void draw_tick_marks(Context& c);
void draw_axis_labels(Context& c);
// The fits asked for in this frame, from the items' data.
void apply_fit(Context& c);
// Appends v as the axis writes it, with `extra` more decimals, plus a
// terminator; returns where it starts and sets its length.
int format_value(std::vector<char>& buf, double v, NumberFormat f, int extra, int& length);

// ---------- histograms (plot_canvas_histogram.cpp) ------------------------------------

// Bins the values into h and paints the bins, each from 0 to its count
// times bar_scale; extends extents by the bins' range and heights. Returns
// the tallest bar (0 when none).
double draw_histogram(const FillJob& job, std::span<const double> values, int bins, double bar_scale, Range range,
                      detail::HistogramBins& h, Rect& extents);

}  // namespace internal

}  // namespace mosaro::plot_canvas
