#pragma once
// mosaro's immediate-mode plot layer, drawn into Dear ImGui draw lists.
//
// Calls keep Dear ImGui's naming style so that plotting code reads like any
// other Dear ImGui code:
//
//   if (plot_canvas::BeginPlot("##series", {w, h}, plot_canvas::PlotFlags_NoInputs)) {
//       plot_canvas::SetupAxisLimits(plot_canvas::Axis_X1, 0, n, plot_canvas::Cond_Always);
//       plot_canvas::PlotLine("##line", values, n);
//       plot_canvas::EndPlot();
//   }
//
// Everything runs on the interface thread inside a Dear ImGui frame and window.
// "Pixels" are Dear ImGui screen coordinates (y grows downwards); "plot units"
// are axis values. The current plot is the one between a BeginPlot that
// returned true and its EndPlot. Items draw at once, in call order, clipped to
// the plot area. What an item draws is bounded by the plot's pixels, not by
// its points, without changing the picture: a million-point line is decimated
// per pixel column, a scatter leaves out the markers that land on others of
// the same item, and bars and shaded areas in x order (a point whose x is not
// finite being a gap) and histograms are painted per pixel column as their
// shapes paint it (fills are not anti-aliased: a pixel shows the shapes
// holding its centre). Pixel columns are the framebuffer's: on a HiDPI screen
// a pixel is 1 / io.DisplayFramebufferScale units.
//
// Where an item cannot be drawn as asked (a histogram asked for more than
// MAX_HISTOGRAM_BINS bins, a scatter with more markers than the draw list
// takes), the plot says so in a note over its items.
//
// Misuse (a call needing a plot outside one, set-up after the plot locked, an
// unbalanced stack...) asserts with IM_ASSERT and is otherwise ignored. With no
// current context every call does nothing and returns a zero value.

#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace mosaro::plot_canvas {

struct Context;  // opaque: per-plot states, style, stacks, scratch buffers

// ---------- flags and enumerations (plain ints, as in Dear ImGui) ----------
using PlotFlags = int;
using AxisFlags = int;
using ItemFlags = int;
using Axis = int;
using Cond = int;
using Col = int;
using StyleVar = int;
using Bin = int;

enum PlotFlags_ {
    PlotFlags_None = 0,
    PlotFlags_NoTitle = 1 << 0,      // no title, even when title_id has visible text
    PlotFlags_NoLegend = 1 << 1,     // no legend box
    PlotFlags_NoMouseText = 1 << 2,  // no mouse-coordinate read-out
    PlotFlags_NoInputs = 1 << 3,     // no pan, zoom, box zoom or double-click fit; wheel not claimed
    PlotFlags_NoMenus = 1 << 4,      // accepted; the layer has no menus
    PlotFlags_NoBoxSelect = 1 << 5,  // no right-drag box zoom
    PlotFlags_NoFrame = 1 << 6,      // no frame background
    PlotFlags_CanvasOnly = PlotFlags_NoTitle | PlotFlags_NoLegend | PlotFlags_NoMenus |
                           PlotFlags_NoBoxSelect | PlotFlags_NoMouseText,
};
enum AxisFlags_ {
    AxisFlags_None = 0,
    AxisFlags_NoLabel = 1 << 0,
    AxisFlags_NoGridLines = 1 << 1,
    AxisFlags_NoTickMarks = 1 << 2,
    AxisFlags_NoTickLabels = 1 << 3,
    AxisFlags_NoMenus = 1 << 4,  // accepted; no effect
    AxisFlags_Lock = 1 << 5,     // user input cannot change this axis (programmatic calls can)
    AxisFlags_NoDecorations =
        AxisFlags_NoLabel | AxisFlags_NoGridLines | AxisFlags_NoTickMarks | AxisFlags_NoTickLabels,
};
enum ItemFlags_ {
    ItemFlags_None = 0,
    ItemFlags_NoLegend = 1 << 0,    // no legend entry
    ItemFlags_NoFit = 1 << 1,       // not counted when fitting
    LineFlags_SkipNaN = 1 << 10,    // PlotLine: drop non-finite points and join their neighbours
    StairsFlags_PreStep = 1 << 10,  // PlotStairs: y[i] is held to the left of x[i] instead of to the right
};  // unknown bits are ignored
enum Axis_ { Axis_X1 = 0, Axis_Y1 = 1, Axis_COUNT };
enum Cond_ { Cond_None = 0, Cond_Always = 1, Cond_Once = 2 };  // same values as ImGuiCond_
enum Col_ {
    Col_Line, Col_Fill, Col_MarkerOutline, Col_MarkerFill,  // item slots
    Col_FrameBg, Col_PlotBg, Col_PlotBorder, Col_LegendBg, Col_LegendBorder, Col_LegendText,
    Col_TitleText, Col_InlayText, Col_AxisText, Col_AxisGrid, Col_Selection, Col_COUNT
};
enum StyleVar_ {
    StyleVar_LineWeight, StyleVar_MarkerSize, StyleVar_MarkerWeight, StyleVar_FillAlpha,  // float
    StyleVar_PlotPadding, StyleVar_LabelPadding, StyleVar_LegendPadding,                  // ImVec2
    StyleVar_COUNT
};
enum Bin_ { Bin_Sqrt = -1, Bin_Sturges = -2, Bin_Rice = -3, Bin_Scott = -4 };  // histogram bin rules
// The most bins a histogram takes: its counts take 4 bytes a bin (64 MB at
// most), and they are kept for the next frame. A histogram asked for more,
// or given more by its rule, is drawn in this many bins, so its bars are
// wider and taller than those asked for: the plot says so over its items.
constexpr int MAX_HISTOGRAM_BINS = 1 << 24;

struct PlotPoint {
    double x = 0, y = 0;
};
struct Range {
    double min = 0, max = 0;
    constexpr Range() = default;
    constexpr Range(double mn, double mx) : min(mn), max(mx) {}
};
struct Rect {
    Range x, y;
};

struct Style {  // defaults; the stacks override them
    float line_weight = 1.0f, marker_size = 4.0f, marker_weight = 1.0f, fill_alpha = 1.0f;
    ImVec2 plot_padding{10, 10}, label_padding{5, 5}, legend_padding{10, 10};
    ImVec4 colors[Col_COUNT];      // w < 0 means "automatic": derived from the Dear ImGui theme or the colour map
    std::vector<ImVec4> colormap;  // never empty

    Style();
};

// ---------- context ----------
Context* CreateContext();                         // new context; becomes current when none is current
void DestroyContext(Context* ctx = nullptr);      // nullptr = the current one; current becomes null if it was ctx
Context* GetCurrentContext();                     // current context or nullptr
void SetCurrentContext(Context* ctx);
bool TakeRedrawRequest();                         // true once after EndPlot changed limits by fitting; clears it
void ErrorCheckEndFrameRecover();                 // closes a plot left open, empties both style stacks

// ---------- plot ----------
void SetNextAxesToFit();  // the next BeginPlot fits X1 and Y1 to its items' data
// title_id: the title up to "##", the whole text the plot's ID (as Dear ImGui
// labels are). An untitled plot ("" or null) gets a hidden ID of its own,
// from its place among the untitled plots of the ID scope in the frame.
bool BeginPlot(const char* title_id, const ImVec2& size, PlotFlags flags = 0);  // false: nothing drawn, no EndPlot
void EndPlot();  // only after BeginPlot returned true, on every path

// ---------- set-up: after BeginPlot, before the first call that locks ----------
void SetupAxis(Axis axis, const char* label = nullptr, AxisFlags flags = 0);
void SetupAxes(const char* x_label, const char* y_label, AxisFlags x_flags = 0, AxisFlags y_flags = 0);
void SetupAxisLimits(Axis axis, double v_min, double v_max, Cond cond = Cond_Once);
void SetupAxisTicks(Axis axis, const double* values, int n_ticks, const char* const labels[] = nullptr,
                    bool keep_default = false);

// ---------- queries: inside the current plot; each locks the set-up ----------
ImVec2 GetPlotPos();         // top-left of the plot area, pixels
ImVec2 GetPlotSize();        // size of the plot area, pixels, both >= 0
bool IsPlotHovered();        // mouse over the plot area and the plot hoverable
// Claims the mouse wheel for the current plot in this frame, when Dear ImGui
// has it hovered: the window under the plot does not scroll. For plots with
// PlotFlags_NoInputs that read the wheel themselves (plots with inputs claim
// it on their own). Dear ImGui scrolls by the previous frame's claim, so
// claim in every frame the plot should keep the wheel.
void SetPlotUsingMouseWheel();
PlotPoint GetPlotMousePos(); // PixelsToPlot(ImGui::GetMousePos()); NaN if no mouse
Rect GetPlotLimits();        // this frame's axis ranges
PlotPoint PixelsToPlot(float x, float y);
PlotPoint PixelsToPlot(const ImVec2& pix);
ImVec2 PlotToPixels(double x, double y);
ImVec2 PlotToPixels(const PlotPoint& p);
ImDrawList* GetPlotDrawList();            // the draw list of the plot's window
void PushPlotClipRect(float expand = 0.0f);  // clip to the plot area grown by expand pixels
void PopPlotClipRect();

// ---------- items: inside the current plot; each locks the set-up, draws at once ----------
void PlotLine(const char* label_id, const double* values, int count, double xscale = 1, double xstart = 0,
              ItemFlags flags = 0, int offset = 0);
void PlotLine(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags = 0,
              int offset = 0);
void PlotScatter(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags = 0,
                 int offset = 0);
void PlotBars(const char* label_id, const double* values, int count, double bar_size = 0.67, double shift = 0,
              ItemFlags flags = 0, int offset = 0);
void PlotBars(const char* label_id, const double* xs, const double* ys, int count, double bar_size,
              ItemFlags flags = 0, int offset = 0);
// bins: that many (up to MAX_HISTOGRAM_BINS), or a rule (Bin_*). Returns the tallest bar.
double PlotHistogram(const char* label_id, const double* values, int count, int bins = Bin_Sturges,
                     double bar_scale = 1, Range range = Range(), ItemFlags flags = 0);
void PlotShaded(const char* label_id, const double* values, int count, double yref = 0, double xscale = 1,
                double xstart = 0, ItemFlags flags = 0, int offset = 0);
void PlotShaded(const char* label_id, const double* xs, const double* ys, int count, double yref = 0,
                ItemFlags flags = 0, int offset = 0);
void PlotShaded(const char* label_id, const double* xs, const double* ys1, const double* ys2, int count,
                ItemFlags flags = 0, int offset = 0);
void PlotStairs(const char* label_id, const double* values, int count, double xscale = 1, double xstart = 0,
                ItemFlags flags = 0, int offset = 0);
void PlotStairs(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags = 0,
                int offset = 0);

// ---------- line summaries ----------
// Minima and maxima of a series by blocks of samples, for lines over many more
// points than the plot has pixel columns: each column then finds its lowest
// and highest point from a few blocks instead of reading every point, so a
// frame costs O(columns x log(points)). The picture is the same as without it.
//
// Building reads the data once (about a fifth of its size is kept). A summary
// speaks for the data it was built from as long as that data neither changes
// nor goes away: its owner builds it again after every change (a stale summary
// draws the old data's extremes). PlotLine ignores a summary built from
// another address or from fewer points.
class LineSummary {
public:
    LineSummary() = default;  // summarises nothing
    explicit LineSummary(std::span<const double> ys);

    // Whether it was built from ys[0, count) or more, at this address.
    bool covers(const double* ys, int count) const noexcept {
        return ys && ys == _data && count >= 0 && count <= _size;
    }
    struct Extremes {
        long long kmin = 0, kmax = 0;  // first index of the lowest value and of the highest
        double min = 0, max = 0;       // the values there
    };
    // For ys[b, e) of the data it was built from (which must still be there):
    // its lowest and highest value. False, setting nothing, when the range
    // holds a value that is not finite, or is empty or outside the data.
    // Ranges asked for in increasing order, as a line's columns are, go fastest.
    bool extremes(long long b, long long e, Extremes& out) const;

private:
    struct Node {
        double lo, hi;
        std::int32_t klo, khi;  // klo < 0: the block holds a non-finite value
    };
    const double* _data = nullptr;
    int _size = 0;
    int _blocks = 0;
    std::vector<Node> _tree;  // leaves (one per block) at [_blocks, 2 * _blocks), joins below
};

// A values-form line drawn with the summary of ys (see LineSummary).
void PlotLine(const char* label_id, std::span<const double> ys, const LineSummary& summary, double xscale = 1,
              double xstart = 0, ItemFlags flags = 0);

// span forms: same meaning; the count is the length of the shortest span; no offset
using Span = std::span<const double>;
void PlotLine(const char* label_id, Span ys, double xscale = 1, double xstart = 0, ItemFlags flags = 0);
void PlotLine(const char* label_id, Span xs, Span ys, ItemFlags flags = 0);
void PlotScatter(const char* label_id, Span xs, Span ys, ItemFlags flags = 0);
void PlotBars(const char* label_id, Span ys, double bar_size = 0.67, double shift = 0, ItemFlags flags = 0);
void PlotBars(const char* label_id, Span xs, Span ys, double bar_size, ItemFlags flags = 0);
double PlotHistogram(const char* label_id, Span values, int bins = Bin_Sturges, double bar_scale = 1,
                     Range range = Range(), ItemFlags flags = 0);
void PlotShaded(const char* label_id, Span ys, double yref = 0, double xscale = 1, double xstart = 0,
                ItemFlags flags = 0);
void PlotShaded(const char* label_id, Span xs, Span ys, double yref = 0, ItemFlags flags = 0);
void PlotShaded(const char* label_id, Span xs, Span ys1, Span ys2, ItemFlags flags = 0);
void PlotStairs(const char* label_id, Span ys, double xscale = 1, double xstart = 0, ItemFlags flags = 0);
void PlotStairs(const char* label_id, Span xs, Span ys, ItemFlags flags = 0);

// ---------- style ----------
Style& GetStyle();                                // the current context's defaults
void PushStyleColor(Col idx, ImU32 col);          // explicit colour for one slot until popped
void PushStyleColor(Col idx, const ImVec4& col);
void PopStyleColor(int count = 1);
void PushStyleVar(StyleVar idx, float val);         // float variables only
void PushStyleVar(StyleVar idx, const ImVec2& val); // ImVec2 variables only
void PopStyleVar(int count = 1);
int GetStyleColorStackDepth();                    // entries currently pushed (balance checks, tests)
int GetStyleVarStackDepth();
int GetColormapSize();
ImVec4 GetColormapColor(int idx);                 // idx taken modulo the size

// ---------- the pixel grid ----------
// Renderers place vertices on a grid of 1/256 pixel (the sub-pixel precision
// GPUs commonly have, Mesa's included) and fill a pixel when its centre lies
// in a shape, a left edge through the centre counting in and a right edge
// out. So a filled shape from x = a to x = b (pixels, a <= b) paints the
// pixel columns [FirstPixelAt(a), FirstPixelAt(b)), where column k spans
// [k, k + 1): one narrower than a pixel paints one column or none, whatever
// it would cover. Shapes drawn per pixel column, with sides on whole pixels,
// show what such shapes show wherever the grid moves their edges.
// These are the framebuffer's pixels: at io.DisplayFramebufferScale s, a
// vertex at x units lies at pixel x * s, and the plot layer's fills count
// their columns in those pixels.
long long FirstPixelAt(double x);

// Ranges along x, sorted and not overlapping: range i spans [start(i), end(i))
// in plot units, with start(i) <= end(i) <= start(i + 1).
class XRanges {
public:
    // What range i paints: rows from y0 to y1 (plot units, either order; an
    // infinite end reaches the plot area's edge), in color.
    struct Fill {
        double y0, y1;
        ImU32 color;
    };
    virtual long long count() const = 0;
    virtual double start(long long i) const = 0;
    virtual double end(long long i) const = 0;
    virtual Fill fill(long long i) const = 0;

protected:
    ~XRanges() = default;
};
// Paints the ranges into the current plot's draw list, within the plot area
// and a pixel around it (clip to the plot area to keep within it): each
// framebuffer pixel column shows the range holding its centre, as drawing
// every range would show them, with sides on whole pixels. At most one
// rectangle is drawn per pixel column however many ranges there are, and only
// ranges that show are asked for their fill. Draws nothing outside a plot.
void FillRanges(const XRanges& ranges);

// ---------- introspection (legend source; tests) ----------
enum ItemKind_ { ItemKind_Line, ItemKind_Scatter, ItemKind_Bars, ItemKind_Histogram, ItemKind_Shaded, ItemKind_Stairs };
enum ItemForm_ { ItemForm_Values, ItemForm_XY, ItemForm_XYY };  // values-only; xs+ys; xs+ys1+ys2
struct ItemRecord {
    int kind, form;        // ItemKind_, ItemForm_
    const char* label_id;  // full label as passed; valid until the next BeginPlot
    int count;             // points used after the count and offset rules
    ItemFlags flags;
    ImU32 color;           // packed primary colour actually used (the legend swatch colour)
    float line_weight;     // line and stairs; 0 for the other kinds
    bool in_legend;        // has a legend entry this frame
    Rect extents;          // fit contribution over finite data; empty (min > max) when none. Lines, stairs,
                           // bars and shaded areas work it out only in a frame that fits (a fit request or a
                           // double-click), so that they read only what they show: in other frames theirs is
                           // empty
};
std::span<const ItemRecord> GetLastPlotItems();  // calls of the last ended plot, in call order

// ---------- pure helpers, exposed for tests ----------
namespace detail {

// Smallest 1, 2 or 5 x 10^k that is at least span / n.
double nice_tick_step(double span, int n);
// Decimals that show every multiple of step exactly: max(0, -k) for step = m x 10^k.
int tick_decimals(double step);
// The range an axis takes from (lo, hi): previous when a bound is not finite;
// swapped when reversed; widened when empty; the middle of it, as wide as the
// doubles allow, when wider than that (its width stays finite as computed).
Range sanitize_range(double lo, double hi, Range previous);
// The range a fit gives an axis over data from lo to hi: sanitize_range's, at
// most axis_window::FIT_WIDEST wide (the middle of data spread wider), so
// that a notch of zoom out still widens it.
Range fit_range(double lo, double hi, Range previous);

struct HistogramBins {
    int count = 0;            // B, the number of bins; 0 when no value was counted
    double asked = 0;         // the bins asked for or given by the rule; more than B when cut to MAX_HISTOGRAM_BINS
    double lo = 0, hi = 0;    // the binned range
    std::vector<int> counts;  // B counts; capacity is kept between calls
};
// Bins the finite values (bins > 0: that many, up to MAX_HISTOGRAM_BINS;
// Bin_*: a rule; anything else: Sturges).
void histogram_bins(std::span<const double> values, int bins, Range range, HistogramBins& out);

// Reduces a polyline in pixels, consecutive points sharing a 1-px column, to
// the points that keep each column's vertical extent and every segment between
// columns. A NaN point is a break: it ends a run and is copied to out once.
// Appends to out.
void decimate_columns(std::span<const ImVec2> points_px, std::vector<ImVec2>& out);

}  // namespace detail

}  // namespace mosaro::plot_canvas
