// What scatters, lines and stairs look like on screen at every framebuffer
// scale, against every marker and every segment drawn (see
// plot_picture_support.hpp).

#include "plot_picture_support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/canvas/plot_canvas_markers.hpp"

namespace {

using namespace mosaro::testing::pictures;
namespace platform = mosaro::platform;
using mosaro::testing::gl_int;

// Each test runs at every framebuffer scale.
class ScaledPictureGl : public PlotPictureGl, public ::testing::WithParamInterface<Scale> {};

INSTANTIATE_TEST_SUITE_P(AtEveryScale, ScaledPictureGl, ::testing::ValuesIn(SCALES), scale_name);

// ---------- tables of small plots ------------------------------------------------------------------

// The rows of a table are drawn side by side, each in a small plot of its
// own, all in one frame: one frame of the layer's pictures, one of the empty
// plots, and every marker of every row drawn (over as many frames as the
// largest row needs pieces), so that a table costs a few frames whatever its
// rows. A row sized for the whole plot area keeps its density: it has the
// points that fall on its share of the area.
constexpr int TABLE_GAP_PX = 8;  // between the plots

// A plot's place in a frame, in framebuffer pixels: those whose centres lie in its area.
struct Region {
    int x0 = 0, y0 = 0, w = 0, h = 0;
};

// Puts pictures back into the framebuffer from within a frame's drawing, a
// region at a time, so that what the frame draws after it there lands on
// the picture as on the frame it was read from.
class PictureBack {
public:
    PictureBack() {
        glGenTextures(1, &_texture);
        glGenFramebuffers(1, &_framebuffer);
    }
    ~PictureBack() {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteTextures(1, &_texture);
    }
    PictureBack(const PictureBack&) = delete;
    PictureBack& operator=(const PictureBack&) = delete;

    // Loads the picture for the next frame.
    void load(const platform::Image& picture) {
        _h = picture.height;
        const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
        std::vector<std::uint8_t> bottom_up(picture.rgba.size());
        for (int y = 0; y < _h; ++y)
            std::copy_n(&picture.rgba[static_cast<std::size_t>(_h - 1 - y) * row], row, &bottom_up[y * row]);
        const GLint texture = gl_int(GL_TEXTURE_BINDING_2D);
        glBindTexture(GL_TEXTURE_2D, _texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, _h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        _regions.clear();
        _regions.reserve(64);
    }
    // Has the draw list put the region of the picture back where it stands.
    void add(ImDrawList* dl, const Region& r) {
        if (_regions.size() == _regions.capacity()) {  // their addresses are handed out
            ADD_FAILURE() << "more plots than PictureBack keeps regions for";
            return;
        }
        _regions.push_back({this, r});
        dl->AddCallback(&PictureBack::put_back, &_regions.back());
        dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }

private:
    struct Back {
        PictureBack* self;
        Region r;
    };
    static void put_back(const ImDrawList*, const ImDrawCmd* cmd) {
        const Back& b = *static_cast<const Back*>(cmd->UserCallbackData);
        const GLint read = gl_int(GL_READ_FRAMEBUFFER_BINDING);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.self->_framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, b.self->_texture, 0);
        glDisable(GL_SCISSOR_TEST);
        const int y0 = b.self->_h - (b.r.y0 + b.r.h), y1 = b.self->_h - b.r.y0;  // rows from the bottom
        glBlitFramebuffer(b.r.x0, y0, b.r.x0 + b.r.w, y1, b.r.x0, y0, b.r.x0 + b.r.w, y1, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }

    GLuint _texture = 0, _framebuffer = 0;
    int _h = 0;
    std::vector<Back> _regions;
};

// A frame of a table and where its plots lie.
struct TableFrame {
    platform::Image image;
    std::vector<Region> plots;
    const std::uint8_t* at(int x, int y) const {
        return &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4];
    }
};

// A grid of small plots over the area of PlotWindow's plot, without
// decorations or borders (a border drawn again over each piece would pile up).
class PlotTable {
public:
    PlotTable(PlotWindow& pw, int columns, int rows) : _pw(pw), _columns(columns), _rows(rows) {}

    int size() const { return _columns * _rows; }
    // A plot's size in framebuffer pixels.
    double plot_w_px() const { return PLOT_W_PX / _columns - TABLE_GAP_PX; }
    double plot_h_px() const { return PLOT_H_PX / _rows - TABLE_GAP_PX; }
    // The share of the whole plot area that one plot has.
    double share() const { return plot_w_px() * plot_h_px() / (static_cast<double>(PLOT_W_PX) * PLOT_H_PX); }

    // One frame with plot k (< count) showing views[k] in areas[k] of its
    // cell, body(k) drawn inside it.
    TableFrame frame(const std::vector<View>& views, const std::vector<double>& areas,
                     const std::function<void(int)>& body) {
        TableFrame f;
        f.plots.resize(views.size());
        f.image = _pw.frame([&] {
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            pc::PushStyleColor(pc::Col_PlotBorder, ImVec4(0, 0, 0, 0));
            for (std::size_t k = 0; k < views.size(); ++k) {
                const int c = static_cast<int>(k) % _columns, r = static_cast<int>(k) / _columns;
                ImGui::SetCursorPos(ImVec2(_pw.units_x(static_cast<float>(PLOT_AT_PX + c * PLOT_W_PX / _columns)),
                                           _pw.units_y(static_cast<float>(PLOT_AT_PX + r * PLOT_H_PX / _rows))));
                const std::string id = "##table" + std::to_string(k);
                const double side = std::sqrt(areas[k]);
                const ImVec2 plot_size(_pw.units_x(static_cast<float>(std::floor(plot_w_px() * side))),
                                       _pw.units_y(static_cast<float>(std::floor(plot_h_px() * side))));
                if (!pc::BeginPlot(id.c_str(), plot_size, pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) continue;
                const View& v = views[k];
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
                pc::SetupAxisLimits(pc::Axis_X1, v.x0, v.x1, pc::Cond_Always);
                pc::SetupAxisLimits(pc::Axis_Y1, v.y0, v.y1, pc::Cond_Always);
                const ImVec2 pos = pc::GetPlotPos(), size = pc::GetPlotSize();
                const ImVec2 at(pos.x + size.x, pos.y + size.y);
                Region& g = f.plots[k];
                g.x0 = static_cast<int>(std::lround(_pw.px_x(pos.x)));
                g.y0 = static_cast<int>(std::lround(_pw.px_y(pos.y)));
                g.w = static_cast<int>(std::lround(_pw.px_x(at.x))) - g.x0;
                g.h = static_cast<int>(std::lround(_pw.px_y(at.y))) - g.y0;
                body(static_cast<int>(k));
                pc::EndPlot();
            }
            pc::PopStyleColor();
            pc::PopStyleVar();
        });
        return f;
    }

private:
    PlotWindow& _pw;
    int _columns, _rows;
};

// ---------- data ----------------------------------------------------------------------------------

// The order of a signal's points: as they come, each twice in a row, or
// shuffled (later markers then land all over the earlier ones).
enum Order { IN_ORDER, TWICE, SHUFFLED };

// An ordinary noisy signal: x = i, y = sin(k i) plus noise drawn uniformly
// from [0, noise].
struct Signal {
    std::vector<double> xs, ys;
    double last = 0;  // the largest x
    Signal(int n, Order order, double k, double noise) {
        unsigned long long state = 11;
        for (int i = 0; xs.size() < static_cast<std::size_t>(n); ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double y = std::sin(k * i) + static_cast<double>(state >> 11) / 9007199254740992.0 * noise;
            for (int j = 0; j < (order == TWICE ? 2 : 1) && xs.size() < static_cast<std::size_t>(n); ++j) {
                xs.push_back(i);
                ys.push_back(y);
            }
            last = i;
        }
        if (order != SHUFFLED) return;
        const std::vector<double> at = shuffled_indices(n);
        const std::vector<double> x0 = xs, y0 = ys;
        for (std::size_t j = 0; j < at.size(); ++j) {
            xs[j] = x0[static_cast<std::size_t>(at[j])];
            ys[j] = y0[static_cast<std::size_t>(at[j])];
        }
    }
    int size() const { return static_cast<int>(xs.size()); }
    // Every point in view, and room about them.
    View view() const { return View{-0.02 * last, 1.02 * last, -1.5, 2.0}; }
};

// ---------- scatter -------------------------------------------------------------------------------

// Marker colours and sizes; a colour with w < 0 is the item's own.
struct MarkerStyle {
    ImVec4 fill{0, 0, 0, -1}, outline{0, 0, 0, -1};
    float size = 4, weight = 1;

    void push() const {
        if (fill.w >= 0) pc::PushStyleColor(pc::Col_MarkerFill, fill);
        if (outline.w >= 0) pc::PushStyleColor(pc::Col_MarkerOutline, outline);
        pc::PushStyleVar(pc::StyleVar_MarkerSize, size);
        pc::PushStyleVar(pc::StyleVar_MarkerWeight, weight);
    }
    void pop() const {
        pc::PopStyleVar(2);
        pc::PopStyleColor((fill.w >= 0) + (outline.w >= 0));
    }
    ImU32 fill_u32() const { return ImGui::GetColorU32(fill.w >= 0 ? fill : pc::GetColormapColor(0)); }
    ImU32 outline_u32() const { return ImGui::GetColorU32(outline.w >= 0 ? outline : pc::GetColormapColor(0)); }
};

// A scatter of the noisy signal. Its size is given for the whole plot
// area: in a table's small plot it has the points of its share, and the
// sine runs as many pixels a period as over the whole area.
struct ScatterRow {
    const char* name;
    int n;  // points over the whole plot area
    MarkerStyle style;
    Order order = IN_ORDER;
    int threshold = MARKED;
    double k = 0.001;    // over the whole plot area: radians a point
    double noise = 0.5;  // of y, whose view is 3.5 high
    double area = 1;     // of the table's cell that the row's plot takes (dense rows draw less so)
};

// Each row of the table's plots against every one of its markers drawn.
// Returns the vertices each row's item took.
std::vector<int> expect_scatters_alike(Scale scale, std::span<const ScatterRow> rows, platform::GlWindow& window,
                                       int columns, int table_rows, bool anti_aliased = true) {
    PlotWindow pw(window, scale);
    ImGui::GetStyle().AntiAliasedLines = ImGui::GetStyle().AntiAliasedFill = anti_aliased;
    PlotTable table(pw, columns, table_rows);
    std::vector<int> vertices(rows.size(), -1);
    EXPECT_LE(static_cast<int>(rows.size()), table.size());
    if (static_cast<int>(rows.size()) > table.size()) return vertices;
    std::vector<Signal> signals;
    std::vector<View> views;
    std::vector<double> areas;
    for (const ScatterRow& row : rows) {
        const int n = std::max(1, static_cast<int>(std::lround(row.n * table.share() * row.area)));
        signals.emplace_back(n, row.order, row.k * PLOT_H_PX / (table.plot_h_px() * std::sqrt(row.area)), row.noise);
        views.push_back(signals.back().view());
        areas.push_back(row.area);
    }
    const TableFrame got = table.frame(views, areas, [&](int k) {
        const ScatterRow& row = rows[static_cast<std::size_t>(k)];
        const Signal& s = signals[static_cast<std::size_t>(k)];
        const ImDrawList* dl = pc::GetPlotDrawList();
        const int before = dl->VtxBuffer.Size;
        row.style.push();
        pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
        row.style.pop();
        vertices[static_cast<std::size_t>(k)] = dl->VtxBuffer.Size - before;
    });
    const TableFrame blank = table.frame(views, areas, [](int) {});
    // Every marker drawn, as Dear ImGui draws one, a piece of each row a
    // frame over the picture of the pieces before.
    constexpr int PIECE = 100'000;
    TableFrame want = blank;
    PictureBack back;
    int largest = 0;
    for (const Signal& s : signals) largest = std::max(largest, s.size());
    for (int begin = 0; begin < largest; begin += PIECE) {
        back.load(want.image);
        want = table.frame(views, areas, [&](int k) {
            const ScatterRow& row = rows[static_cast<std::size_t>(k)];
            const Signal& s = signals[static_cast<std::size_t>(k)];
            if (begin >= s.size()) return;
            ImDrawList* dl = pc::GetPlotDrawList();
            back.add(dl, blank.plots[static_cast<std::size_t>(k)]);
            pc::PushPlotClipRect();
            const Pixels px = Pixels::current();
            const ImU32 fill = row.style.fill_u32(), outline = row.style.outline_u32();
            for (int i = begin; i < std::min(s.size(), begin + PIECE); ++i) {
                const ImVec2 c = v2(px.x(s.xs[static_cast<std::size_t>(i)]), px.y(s.ys[static_cast<std::size_t>(i)]));
                dl->AddCircleFilled(c, row.style.size, fill);
                if (row.style.weight > 0) dl->AddCircle(c, row.style.size, outline, 0, row.style.weight);
            }
            pc::PopPlotClipRect();
        });
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ScatterRow& row = rows[k];
        const std::string name = at_scale(row.name, scale);
        SCOPED_TRACE(name);
        const Region& g = got.plots[k];
        EXPECT_GT(g.w * g.h, 0);
        if (g.w * g.h <= 0) continue;
        // In one pass: pixels every marker drawn paints, and those the layer's picture has otherwise.
        int shown = 0, off = 0;
        for (int y = g.y0; y < g.y0 + g.h; ++y) {
            for (int x = g.x0; x < g.x0 + g.w; ++x) {
                const std::uint8_t* w = want.at(x, y);
                shown += channel_gap(w, blank.at(x, y)) > 16;
                off += channel_gap(got.at(x, y), w) > row.threshold;
            }
        }
        const int pixels = g.w * g.h;
        std::printf("[picture] %s: %d of %d pixels differ by more than %d levels (every marker shows %d; %d points; "
                    "%d vertices)\n",
                    name.c_str(), off, pixels, row.threshold, shown, signals[k].size(), vertices[k]);
        EXPECT_GT(shown, pixels * AT_MOST) << "every marker drawn shows next to nothing: a poor test";
        EXPECT_LE(off, pixels * AT_MOST) << off << " of " << pixels << " pixels differ by more than "
                                         << row.threshold << " levels from every marker drawn";
        if (off > pixels * AT_MOST) {
            auto shot = [&](const TableFrame& f) { return Shot{f.image, g.x0, g.y0, g.w, g.h}; };
            keep_pictures(PlotWindow::Pictures{shot(got), shot(want), shot(blank)}, name);
        }
    }
    return vertices;
}

// The share of its cell that a row of a million points' density draws in:
// as dense, for half the markers to draw every one of.
constexpr double DENSE = 0.5;

const ImVec4 RED(0.9f, 0.1f, 0.1f, 1.0f), WHITE(1, 1, 1, 1), BLUE(0.2f, 0.3f, 0.9f, 1.0f),
    GREEN_SEE_THROUGH(0.2f, 0.8f, 0.3f, 0.5f),
    GREEN_FAINT(0.2f, 0.8f, 0.3f, 0.3f);

// Markers of the plot's own colour, of every size and outline: small ones
// (radius 0.5 to 3, outlines up to a unit wide, as a dense scatter takes
// them), the default, big ones with a thick outline. Rows of 100k points
// and more are dense enough for the layer to leave out the markers that
// others hide; a thin band is a dense curve.
TEST_P(ScaledPictureGl, OneColourScatterLooksLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"10k points, radius 0.5, no outline", 10'000, {.size = 0.5f, .weight = 0}},
        {"10k points, radius 0.5, outline 0.5 wide", 10'000, {.size = 0.5f, .weight = 0.5f}},
        {"10k points, radius 0.5, outline 1 wide", 10'000, {.size = 0.5f, .weight = 1}},
        {"10k points, radius 1, no outline", 10'000, {.size = 1, .weight = 0}},
        {"10k points, radius 1, outline 0.5 wide", 10'000, {.size = 1, .weight = 0.5f}},
        {"10k points, radius 1, outline 1 wide", 10'000, {.size = 1, .weight = 1}},
        {"10k points, radius 1.5, no outline", 10'000, {.size = 1.5f, .weight = 0}},
        {"10k points, radius 1.5, outline 0.5 wide", 10'000, {.size = 1.5f, .weight = 0.5f}},
        {"10k points, radius 1.5, outline 1 wide", 10'000, {.size = 1.5f, .weight = 1}},
        {"10k points, radius 2, no outline", 10'000, {.size = 2, .weight = 0}},
        {"10k points, radius 2, outline 0.5 wide", 10'000, {.size = 2, .weight = 0.5f}},
        {"10k points, radius 2, outline 1 wide", 10'000, {.size = 2, .weight = 1}},
        {"10k points, radius 3, no outline", 10'000, {.size = 3, .weight = 0}},
        {"10k points, radius 3, outline 0.5 wide", 10'000, {.size = 3, .weight = 0.5f}},
        {"10k points, radius 3, outline 1 wide", 10'000, {.size = 3, .weight = 1}},
        {"10k points, default markers", 10'000, {}},
        {"10k points, no outline", 10'000, {.weight = 0}},
        {"10k points, big markers, thick outline", 10'000, {.size = 9, .weight = 3}},
        {"10k points, small markers, outline 1.5 wide", 10'000, {.size = 2, .weight = 1.5f}},
        {"100k points, default markers", 100'000, {}},
        {"100k points, radius 1", 100'000, {.size = 1}},
        {"100k points in a thin band, one period", 100'000, {}, IN_ORDER, MARKED, 6.283185307179586 / 100'000, 0.05},
        {"1M points, default markers", 1'000'000, {}},
        {"1M points, radius 1", 1'000'000, {.size = 1}},
    };
    expect_scatters_alike(GetParam(), rows, *window, 6, 4);
}

// A smooth curve of one opaque colour: its markers left in their quarter
// pixels are too few to hide one another, and are drawn as they are; the
// same points scattered about the curve are many enough to be counted.
TEST_P(ScaledPictureGl, SmoothCurveOfOneColourLooksLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"100k points of a smooth curve, radius 2", 100'000, {.size = 2}, IN_ORDER, MARKED, 1e-5, 0.0},
        {"100k points about a smooth curve, radius 2", 100'000, {.size = 2}, IN_ORDER, MARKED, 1e-5, 0.5},
        {"100k points about a smooth curve", 100'000, {}, IN_ORDER, MARKED, 1e-5, 0.5},
    };
    expect_scatters_alike(GetParam(), rows, *window, 2, 2);
}

// Outlines of another colour: the markers on top show theirs over the fills
// of those under them. Shuffled, later markers land on earlier ones; in x
// order, every marker shows the edge of its outline beside the markers after
// it.
TEST_P(ScaledPictureGl, TwoColourScatterLooksLikeEveryMarkerDrawn) {
    const MarkerStyle white{.outline = WHITE};
    const ScatterRow rows[] = {
        {"10k points, outline of another colour", 10'000, {.outline = RED}},
        {"100k points in shuffled order, outline of another colour", 100'000, {.outline = RED}, SHUFFLED},
        {"100k big see-through markers under an opaque outline, shuffled", 100'000,
         {.fill = GREEN_SEE_THROUGH, .outline = RED, .size = 9}, SHUFFLED},
        {"10k points, radius 1, white outline", 10'000, {.outline = WHITE, .size = 1}},
        {"10k points, radius 2, white outline", 10'000, {.outline = WHITE, .size = 2}},
        {"100k points, white outline", 100'000, white},
        {"100k points, radius 2, white outline", 100'000, {.outline = WHITE, .size = 2}},
        {"1M points, white outline", 1'000'000, white, IN_ORDER, MARKED, 0.001, 0.5, DENSE},
        {"1M points of a smooth curve, white outline", 1'000'000, white, IN_ORDER, MARKED, 1e-5, 0.0, DENSE},
        {"1M points, radius 1, white outline", 1'000'000, {.outline = WHITE, .size = 1}, IN_ORDER, MARKED, 0.001, 0.5,
         DENSE},
        {"1M points, see-through fill under a white outline", 1'000'000, {.fill = GREEN_SEE_THROUGH, .outline = WHITE},
         IN_ORDER, MARKED, 0.001, 0.5, DENSE},
    };
    expect_scatters_alike(GetParam(), rows, *window, 6, 4);
}

// See-through markers, layer on layer: every marker darkens what lies under
// it. Where thousands of faint fringes pile up on a pixel (a dense curve, or
// a dense cloud of small markers, all fringe), every marker drawn rounds
// each to a level of the framebuffer as it blends it, where the layer adds
// them up: there the rule of opaque markers holds.
TEST_P(ScaledPictureGl, SeeThroughScatterLooksLikeEveryMarkerDrawn) {
    const MarkerStyle half{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH};
    const MarkerStyle faint{.fill = GREEN_FAINT, .outline = GREEN_FAINT};
    MarkerStyle big = half, small = half;
    big.size = 9;
    small.size = 1;
    // Markers reaching 66 pixels at every scale, too many for the cell to
    // draw one by one: laid from coarser tables than small ones.
    const MarkerStyle far{.fill = GREEN_SEE_THROUGH, .outline = WHITE, .size = 66.0f / GetParam().x};
    const ScatterRow rows[] = {
        {"10k see-through points", 10'000, half, IN_ORDER, 8},
        {"100k see-through points", 100'000, half, IN_ORDER, 8},
        {"100k big see-through markers", 100'000, big, IN_ORDER, 8},
        {"100k see-through points, each twice", 100'000, half, TWICE, 8},
        {"100k see-through points in shuffled order", 100'000, half, SHUFFLED, 8},
        {"100k small see-through markers", 100'000, small, IN_ORDER, 8},
        {"20k see-through points in a wide cloud", 20'000, {.fill = SEE_THROUGH, .outline = SEE_THROUGH}, IN_ORDER, 24,
         6.283185307179586 / 20'000, 2.4},
        {"1M see-through points, alpha 0.5", 1'000'000, half, IN_ORDER, 8, 0.001, 0.5, DENSE},
        {"1M faint points of a smooth curve", 1'000'000, faint, IN_ORDER, MARKED, 1e-5, 0.0, DENSE},
        {"1M small see-through markers", 1'000'000, small, IN_ORDER, MARKED, 0.001, 0.5, DENSE},
        {"1M faint points in shuffled order", 1'000'000, faint, SHUFFLED, 8, 0.001, 0.5, DENSE},
        {"120k see-through markers reaching 66 pixels under a white outline", 120'000, far},
    };
    expect_scatters_alike(GetParam(), rows, *window, 6, 4);
}

// Large see-through markers, whose rows the layers lay by their ends alone,
// at the plot's edges too, where their pixels begin beyond those shown.
TEST_P(ScaledPictureGl, LargeSeeThroughScatterLooksLikeEveryMarkerDrawn) {
    const MarkerStyle r10{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH, .size = 10};
    const MarkerStyle r20{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH, .size = 20};
    const MarkerStyle faint10{.fill = GREEN_FAINT, .outline = GREEN_FAINT, .size = 10};
    const ScatterRow rows[] = {
        {"150k see-through markers of radius 10", 150'000, r10, IN_ORDER, 8, 0.001, 0.5, DENSE},
        {"120k see-through markers of radius 20", 120'000, r20, IN_ORDER, 8, 0.001, 0.5, DENSE},
        {"150k faint markers of radius 10 in shuffled order", 150'000, faint10, SHUFFLED, 8, 0.001, 0.5, DENSE},
    };
    expect_scatters_alike(GetParam(), rows, *window, 2, 2);
}

// Large markers of two colours, laid from the top down: most of each
// marker's rows lie under those laid before it.
TEST_P(ScaledPictureGl, LargeTwoColourScatterLooksLikeEveryMarkerDrawn) {
    const MarkerStyle white{.outline = WHITE, .size = 20};
    const MarkerStyle see_through{.fill = GREEN_SEE_THROUGH, .outline = WHITE, .size = 20};
    const ScatterRow rows[] = {
        {"120k markers of radius 20, white outline", 120'000, white, IN_ORDER, MARKED, 0.001, 0.5, DENSE},
        {"120k markers of radius 20, see-through fill under a white outline", 120'000, see_through, IN_ORDER, MARKED,
         0.001, 0.5, DENSE},
    };
    expect_scatters_alike(GetParam(), rows, *window, 2, 2);
}

// Without anti-aliasing every edge of a marker is hard: markers too many to
// draw are laid one by one from their triangles, in every style and size.
TEST_P(ScaledPictureGl, ScatterWithoutAntiAliasingLooksLikeEveryMarkerDrawn) {
    const MarkerStyle half{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH};
    MarkerStyle small = half;
    small.size = 1.5f;
    const ScatterRow rows[] = {
        {"10k points, radius 2, without anti-aliasing", 10'000, {.size = 2}},
        {"100k points, without anti-aliasing", 100'000, {}},
        {"1M points, radius 1, without anti-aliasing", 1'000'000, {.size = 1}, IN_ORDER, MARKED, 0.001, 0.5, DENSE},
        {"1M points, white outline, without anti-aliasing", 1'000'000, {.outline = WHITE}, IN_ORDER, MARKED, 0.001,
         0.5, DENSE},
        {"100k points in shuffled order, white outline, without anti-aliasing", 100'000, {.outline = WHITE},
         SHUFFLED},
        {"1M see-through points, radius 1.5, without anti-aliasing", 1'000'000, small, IN_ORDER, MARKED, 0.001, 0.5,
         DENSE},
        {"100k big see-through markers under a white outline, without anti-aliasing", 100'000,
         {.fill = GREEN_SEE_THROUGH, .outline = WHITE, .size = 9}},
        {"1M faint points, without anti-aliasing", 1'000'000, {.fill = GREEN_FAINT, .outline = GREEN_FAINT}, IN_ORDER,
         MARKED, 0.001, 0.5, DENSE},
    };
    expect_scatters_alike(GetParam(), rows, *window, 6, 4, false);
}

// A million points over the whole plot, each style alone, against every
// marker drawn (those without anti-aliasing laid from tables of fine
// places, past the draw list's bound): some 20-40 s of processor time a
// style, too long for the suite; run by hand
// (--gtest_also_run_disabled_tests) to read the figures.
TEST_P(ScaledPictureGl, DISABLED_AMillionMarkersOverThePlotLookLikeEveryMarkerDrawn) {
    struct Case {
        ScatterRow row;
        bool anti_aliased;
    };
    const MarkerStyle half2{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH, .size = 2};
    const Case cases[] = {
        {{"1M points, radius 1", 1'000'000, {.size = 1}}, true},
        {{"1M points, radius 2", 1'000'000, {.size = 2}}, true},
        {{"1M see-through points, radius 2", 1'000'000, half2}, true},
        {{"1M points, radius 1, white outline", 1'000'000, {.outline = WHITE, .size = 1}}, true},
        {{"1M see-through points, without anti-aliasing", 1'000'000,
          {.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH}},
         false},
        {{"1M points, white outline, without anti-aliasing", 1'000'000, {.outline = WHITE}}, false},
        {{"1M see-through points, radius 2, without anti-aliasing", 1'000'000, half2}, false},
    };
    for (const Case& c : cases) expect_scatters_alike(GetParam(), std::span(&c.row, 1), *window, 1, 1, c.anti_aliased);
}

// Hard-edged markers laid from their fine tables over the whole plot, each
// row alone, against every marker drawn. Past the real bounds that takes a
// million markers, whose reference costs the GPU too long for the suite
// (the test above); with the markers drawn one by one held to a few
// thousand (`drawn_up_to` vertices), a few hundred thousand take the same
// way: the first of them are drawn, the rest laid, and what those add up
// to is painted over them, in vertices by the plot's pixels.
void expect_laid_from_fine_tables(Scale scale, std::span<const ScatterRow> rows, platform::GlWindow& window,
                                  bool anti_aliased, long long drawn_up_to = 1 << 16) {
    const mosaro::plot_canvas::internal::MarkersDrawnUpTo lowered(drawn_up_to);
    for (const ScatterRow& row : rows) {
        SCOPED_TRACE(at_scale(row.name, scale));
        const std::vector<int> vertices = expect_scatters_alike(scale, std::span(&row, 1), window, 1, 1, anti_aliased);
        // Fewer than every marker drawn, and more than the markers drawn
        // one by one may take: painted.
        EXPECT_GT(vertices[0], drawn_up_to) << "drawn, not painted";
        EXPECT_LT(vertices[0], drawn_up_to + 2 * PLOT_W_PX * PLOT_H_PX) << "not laid";
    }
}

// Without anti-aliasing, outlined in another colour: laid from the top
// down, the pixels a marker's place leaves undecided settled about its own
// centre. Spread over the plot's height, so that many edges show.
TEST_P(ScaledPictureGl, TwoColourMarkersWithoutAntiAliasingLaidFromFineTablesLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"250k points, radius 2, blue fill, white outline, without anti-aliasing", 250'000,
         {.fill = BLUE, .outline = WHITE, .size = 2}, IN_ORDER, MARKED, 0.001, 1.0},
    };
    expect_laid_from_fine_tables(GetParam(), rows, *window, false);
}

// See-through without anti-aliasing: under an outline of another colour,
// and in one colour, whose layers are summed in any order.
TEST_P(ScaledPictureGl, SeeThroughMarkersWithoutAntiAliasingLaidFromFineTablesLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"250k points, radius 2, see-through fill under a white outline, without anti-aliasing", 250'000,
         {.fill = GREEN_SEE_THROUGH, .outline = WHITE, .size = 2}, IN_ORDER, MARKED, 0.001, 1.0},
        {"150k see-through points, radius 2, without anti-aliasing", 150'000,
         {.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH, .size = 2}},
    };
    expect_laid_from_fine_tables(GetParam(), rows, *window, false);
}

// Anti-aliased small markers whose outline, of another colour, folds over
// their middle: their edges are hard too.
TEST_P(ScaledPictureGl, FoldingOutlinesLaidFromFineTablesLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"150k points, radius 1, white outline", 150'000, {.outline = WHITE, .size = 1}},
        {"150k points, radius 2, white outline", 150'000, {.outline = WHITE, .size = 2}},
    };
    expect_laid_from_fine_tables(GetParam(), rows, *window, true);
}

// Hard-edged markers drawn ahead of those laid over them: the first of an
// item's markers drawn, held here to about a hundred thousand (half the
// item or so), and the rest laid from their fine tables and painted over
// them, against every marker drawn, in one colour, two and see-through
// under an outline.
void expect_drawn_ahead_of_laid(Scale scale, std::span<const ScatterRow> rows, platform::GlWindow& window,
                                bool anti_aliased) {
    expect_laid_from_fine_tables(scale, rows, window, anti_aliased, 2'000'000);
}

// Radius 2 in one colour: many enough to cover what shows, too small to
// hide one another, left out only where they share a quarter pixel.
TEST_P(ScaledPictureGl, MarkersDrawnAheadOfThoseLaidLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"250k points, radius 1", 250'000, {.size = 1}, IN_ORDER, MARKED, 0.001, 1.0},
    };
    expect_drawn_ahead_of_laid(GetParam(), rows, *window, true);
}

// Radius 2 over a noisy cloud: too few hidden to count, so not counted
// before they are split.
TEST_P(ScaledPictureGl, UncountedMarkersDrawnAheadOfThoseLaidLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"300k points, radius 2", 300'000, {.size = 2}},
    };
    expect_drawn_ahead_of_laid(GetParam(), rows, *window, true);
}

TEST_P(ScaledPictureGl, SeeThroughMarkersDrawnAheadOfThoseLaidLookLikeEveryMarkerDrawn) {
    const ImVec4 green(0.2f, 0.8f, 0.3f, 1.0f);
    const ScatterRow rows[] = {
        {"250k points, radius 1, see-through fill under an outline", 250'000,
         {.fill = GREEN_SEE_THROUGH, .outline = green, .size = 1}, IN_ORDER, MARKED, 0.001, 1.0},
    };
    expect_drawn_ahead_of_laid(GetParam(), rows, *window, true);
}

TEST_P(ScaledPictureGl, TwoColourMarkersDrawnAheadOfThoseLaidWithoutAntiAliasingLookLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"250k points, radius 2, blue fill, white outline, without anti-aliasing", 250'000,
         {.fill = BLUE, .outline = WHITE, .size = 2}, IN_ORDER, MARKED, 0.001, 1.0},
    };
    expect_drawn_ahead_of_laid(GetParam(), rows, *window, false);
}

// Markers [begin, end) of every marker drawn.
using DrawPiece = std::function<void(ImDrawList*, const Pixels&, int begin, int end)>;

// The item drawn by the layer, against every one of its n markers drawn: a
// frame for each piece of them, drawn over the picture of the pieces before,
// so that no frame holds more than a piece's vertices.
PlotWindow::Pictures against_every_marker(PlotWindow& pw, const View& view, const std::function<void()>& item,
                                          int n, const DrawPiece& draw) {
    constexpr int PIECE = 100'000;
    PlotWindow::Pictures p;
    p.got = pw.plot(view, item);
    p.blank = pw.plot(view, [] {});
    p.want = p.blank;
    PictureBack back;
    for (int begin = 0; begin < n; begin += PIECE) {
        back.load(p.want.image);
        const Region whole{0, 0, p.want.image.width, p.want.image.height};
        p.want = pw.plot(view, [&] {
            ImDrawList* dl = pc::GetPlotDrawList();
            back.add(dl, whole);
            pc::PushPlotClipRect();
            draw(dl, Pixels::current(), begin, std::min(n, begin + PIECE));
            pc::PopPlotClipRect();
        });
    }
    return p;
}

// A plot without a border: one drawn again over each piece would pile up.
void no_border() { pc::GetStyle().colors[pc::Col_PlotBorder] = ImVec4(0, 0, 0, 0); }

// ---------- lines and stairs ---------------------------------------------------------------------

// Lines and stairs also draw at fractional desktop scales (1.2, 1.6), where
// a line's width is no neat number of pixels, and at 1.25, where it is a
// whole number of quarters of one.
constexpr Scale LINE_SCALES[] = {{1, 1, "1"},         {1.2f, 1.2f, "1_2"}, {1.25f, 1.25f, "1_25"}, {1.5f, 1.5f, "1_5"},
                                 {1.6f, 1.6f, "1_6"}, {2, 2, "2"},         ODD_WINDOW};

class LinePicturesGl : public ScaledPictureGl {};

INSTANTIATE_TEST_SUITE_P(AtEveryScale, LinePicturesGl, ::testing::ValuesIn(LINE_SCALES), scale_name);

// Anti-aliased, a column whose points span more than a couple of pixels is
// one stroke over their extent, whose fringe lies on every row where the
// column's outermost segment crosses, while each segment's lies where it
// crosses that row: beside such a column the pictures differ by a fringe,
// row by row. There the item covers what every segment drawn covers, within
// a pixel: the pixels that show the line's colour at half its strength or
// more in the one picture, and nowhere about them in the other, are at most
// AT_MOST of the plot's pixels either way.
void expect_alike_within_a_pixel(const PlotWindow::Pictures& p, const std::string& name) {
    const Shot& s = p.got;
    const int pixels = s.w * s.h;
    int strongest = 0;  // the line's colour against the plot's background
    for (int y = s.y0; y < s.y0 + s.h; ++y)
        for (int x = s.x0; x < s.x0 + s.w; ++x)
            strongest = std::max(strongest, channel_gap(p.want.at(x, y), p.blank.at(x, y)));
    auto shows = [&](const Shot& a, int x, int y) {
        return x >= s.x0 && y >= s.y0 && x < s.x0 + s.w && y < s.y0 + s.h &&
               2 * channel_gap(a.at(x, y), p.blank.at(x, y)) >= strongest;
    };
    auto shows_about = [&](const Shot& a, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (shows(a, x + dx, y + dy)) return true;
        return false;
    };
    int missing = 0, extra = 0;
    for (int y = s.y0; y < s.y0 + s.h; ++y) {
        for (int x = s.x0; x < s.x0 + s.w; ++x) {
            missing += shows(p.want, x, y) && !shows_about(p.got, x, y);
            extra += shows(p.got, x, y) && !shows_about(p.want, x, y);
        }
    }
    const int shown = differing(p.want, p.blank, 16);
    std::printf("[picture] %s: %d of %d pixels differ by more than %d levels; at half strength, %d that every "
                "segment drawn shows are missing, %d are extra (every shape shows %d)\n",
                name.c_str(), differing(p.got, p.want, MARKED), pixels, MARKED, missing, extra, shown);
    EXPECT_GT(shown, pixels * AT_MOST) << "every shape drawn shows next to nothing: a poor test";
    EXPECT_LE(missing, pixels * AT_MOST) << "pixels every segment drawn shows that the line leaves out";
    EXPECT_LE(extra, pixels * AT_MOST) << "pixels the line shows where every segment drawn shows none";
    if (missing > pixels * AT_MOST || extra > pixels * AT_MOST) keep_pictures(p, name);
}

// Lines and stairs drawn by the layer against every segment drawn as a line
// of its own (in frames of a piece each, as markers are), with and without
// anti-aliasing, in and out of zoom.
TEST_P(LinePicturesGl, LinesAndStairsLookLikeEverySegmentDrawn) {
    struct Row {
        const char* name;
        bool stairs;
        Form form;
        int n;
        float weight = 1.0f;
        bool anti_aliased = false;
        std::optional<std::pair<double, double>> x = {};  // the view across, else every point
    };
    const Row rows[] = {
        {"10k points against the index", false, VALUES, 10'000},
        {"1M points against the index", false, VALUES, 1'000'000},
        {"1M points at sorted xs", false, XS, 1'000'000},
        {"1M points at sorted xs, zoomed in", false, XS, 1'000'000, 1.0f, false, std::pair(500'000.25, 502'000.5)},
        {"10k points, 2 wide", false, VALUES, 10'000, 2.0f},
        {"10k points, 3 wide", false, VALUES, 10'000, 3.0f},
        {"10k points at sorted xs, 1.7 wide", false, XS, 10'000, 1.7f},
        {"10k stairs against the index", true, VALUES, 10'000},
        {"10k stairs, 3 wide", true, VALUES, 10'000, 3.0f},
        {"1M stairs at sorted xs", true, XS, 1'000'000},
        {"10k points, anti-aliased", false, VALUES, 10'000, 1.0f, true},
        {"10k points, 2 wide, anti-aliased", false, VALUES, 10'000, 2.0f, true},
        {"10k points, 3 wide, anti-aliased", false, VALUES, 10'000, 3.0f, true},
        {"1M points against the index, anti-aliased", false, VALUES, 1'000'000, 1.0f, true},
        {"10k stairs, anti-aliased", true, VALUES, 10'000, 1.0f, true},
    };
    PlotWindow pw(*window, GetParam());
    no_border();
    // Rows whose segments are those of the row before (x = i in either form)
    // take its picture of every segment drawn.
    const Row* before = nullptr;
    Shot every_before;
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        ImGui::GetStyle().AntiAliasedLines = row.anti_aliased;
        const Points pts(row.form, row.n, 5);
        const Bounds b = bounds(pts.ys);
        const View view{row.x ? row.x->first : -1.0, row.x ? row.x->second : static_cast<double>(row.n), b.lo - 1.3,
                        b.hi + 1.7};
        const double* xs = pts.xs.empty() ? nullptr : pts.xs.data();
        const double* ys = pts.ys.data();
        auto item = [&] {
            pc::PushStyleVar(pc::StyleVar_LineWeight, row.weight);
            if (row.stairs)
                xs ? pc::PlotStairs("stairs", xs, ys, row.n) : pc::PlotStairs("stairs", ys, row.n);
            else
                xs ? pc::PlotLine("line", xs, ys, row.n) : pc::PlotLine("line", ys, row.n);
            pc::PopStyleVar();
        };
        PlotWindow::Pictures p;
        if (before && before->stairs == row.stairs && before->n == row.n && before->weight == row.weight &&
            before->anti_aliased == row.anti_aliased && before->x == row.x) {
            p.got = pw.plot(view, item);
            p.blank = pw.plot(view, [] {});
            p.want = every_before;
        } else {
            // Point q of the polyline; stairs step at each x, from the y before to their own.
            auto point = [&](const Pixels& px, int q) {
                const auto i = static_cast<std::size_t>(row.stairs ? (q + 1) / 2 : q);
                return v2(px.x(pts.x(i)), px.y(pts.ys[row.stairs && q % 2 ? i - 1 : i]));
            };
            const int points = row.stairs ? 2 * row.n - 1 : row.n;
            auto every = [&](ImDrawList* dl, const Pixels& px, int begin, int end) {
                // Segments beside the plot do not show.
                const double reach = row.weight + 2.0, lo = px.left - reach, hi = px.left + px.w + reach;
                const ImU32 col = fill_color(nullptr);
                ImVec2 ab[2] = {{}, point(px, begin)};
                for (int s = begin; s < end; ++s) {
                    ab[0] = ab[1];
                    ab[1] = point(px, s + 1);
                    if (std::max(ab[0].x, ab[1].x) < lo || std::min(ab[0].x, ab[1].x) > hi) continue;
                    dl->AddPolyline(ab, 2, col, 0, row.weight);
                }
            };
            p = against_every_marker(pw, view, item, points - 1, every);
        }
        before = &row;
        every_before = p.want;
        if (row.anti_aliased)
            expect_alike_within_a_pixel(p, name);
        else
            expect_alike(p, name);
    }
}

}  // namespace
