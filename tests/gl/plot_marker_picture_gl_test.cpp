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

namespace {

using namespace mosaro::testing::pictures;
namespace platform = mosaro::platform;
using mosaro::testing::gl_int;

// Each test runs at every framebuffer scale.
class ScaledPictureGl : public PlotPictureGl, public ::testing::WithParamInterface<Scale> {};

INSTANTIATE_TEST_SUITE_P(AtEveryScale, ScaledPictureGl, ::testing::ValuesIn(SCALES), scale_name);

// ---------- every marker drawn, in frames of a piece each ---------------------------------------

// Puts a picture back into the framebuffer from within a frame's drawing, so
// that what the frame draws after it lands on that picture as on the frame
// it was read from.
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

    // Loads the picture, then has the draw list put it back where it stands.
    void add(ImDrawList* dl, const platform::Image& picture) {
        _w = picture.width;
        _h = picture.height;
        const std::size_t row = static_cast<std::size_t>(_w) * 4;
        std::vector<std::uint8_t> bottom_up(picture.rgba.size());
        for (int y = 0; y < _h; ++y)
            std::copy_n(&picture.rgba[static_cast<std::size_t>(_h - 1 - y) * row], row, &bottom_up[y * row]);
        const GLint texture = gl_int(GL_TEXTURE_BINDING_2D);
        glBindTexture(GL_TEXTURE_2D, _texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, _w, _h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        dl->AddCallback(&PictureBack::put_back, this);
        dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }

private:
    static void put_back(const ImDrawList*, const ImDrawCmd* cmd) {
        auto* self = static_cast<PictureBack*>(cmd->UserCallbackData);
        const GLint read = gl_int(GL_READ_FRAMEBUFFER_BINDING);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, self->_framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, self->_texture, 0);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, self->_w, self->_h, 0, 0, self->_w, self->_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }

    GLuint _texture = 0, _framebuffer = 0;
    int _w = 0, _h = 0;
};

// Markers [begin, end) of every marker drawn.
using DrawPiece = std::function<void(ImDrawList*, const Pixels&, int begin, int end)>;
constexpr int PIECE = 100'000;

// The item drawn by the layer, against every one of its n markers drawn: a
// frame for each piece of them, drawn over the picture of the pieces before,
// so that no frame holds more than a piece's vertices.
PlotWindow::Pictures against_every_marker(PlotWindow& pw, const View& view, const std::function<void()>& item,
                                          int n, const DrawPiece& draw) {
    PlotWindow::Pictures p;
    p.got = pw.plot(view, item);
    p.blank = pw.plot(view, [] {});
    p.want = p.blank;
    PictureBack back;
    for (int begin = 0; begin < n; begin += PIECE) {
        p.want = pw.plot(view, [&] {
            ImDrawList* dl = pc::GetPlotDrawList();
            back.add(dl, p.want.image);
            pc::PushPlotClipRect();
            draw(dl, Pixels::current(), begin, std::min(n, begin + PIECE));
            pc::PopPlotClipRect();
        });
    }
    return p;
}

// A plot without a border: one drawn again over each piece would pile up.
void no_border() { pc::GetStyle().colors[pc::Col_PlotBorder] = ImVec4(0, 0, 0, 0); }

// ---------- data ----------------------------------------------------------------------------------

// The order of a signal's points: as they come, each twice in a row, or
// shuffled (later markers then land all over the earlier ones).
enum Order { IN_ORDER, TWICE, SHUFFLED };

// An ordinary noisy signal: x = i, y = sin(0.001 i) plus noise drawn
// uniformly from [0, 0.5].
struct Signal {
    std::vector<double> xs, ys;
    double last = 0;  // the largest x
    Signal(int n, Order order = IN_ORDER) {
        unsigned long long state = 11;
        for (int i = 0; xs.size() < static_cast<std::size_t>(n); ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double y = std::sin(0.001 * i) + static_cast<double>(state >> 11) / 9007199254740992.0 * 0.5;
            for (int k = 0; k < (order == TWICE ? 2 : 1) && xs.size() < static_cast<std::size_t>(n); ++k) {
                xs.push_back(i);
                ys.push_back(y);
            }
            last = i;
        }
        if (order != SHUFFLED) return;
        const std::vector<double> at = shuffled_indices(n);
        const std::vector<double> x0 = xs, y0 = ys;
        for (std::size_t k = 0; k < at.size(); ++k) {
            xs[k] = x0[static_cast<std::size_t>(at[k])];
            ys[k] = y0[static_cast<std::size_t>(at[k])];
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

struct ScatterRow {
    const char* name;
    int n;
    MarkerStyle style;
    Order order = IN_ORDER;
    int threshold = MARKED;
};

void expect_scatter_alike(PlotWindow& pw, const ScatterRow& row) {
    const std::string name = at_scale(row.name, pw.scale());
    SCOPED_TRACE(name);
    const Signal s(row.n, row.order);
    const auto p = against_every_marker(
        pw, s.view(),
        [&] {
            row.style.push();
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
            row.style.pop();
        },
        s.size(),
        [&](ImDrawList* dl, const Pixels& px, int begin, int end) {
            const ImU32 fill = row.style.fill_u32(), outline = row.style.outline_u32();
            for (int i = begin; i < end; ++i) {
                const ImVec2 c = v2(px.x(s.xs[static_cast<std::size_t>(i)]), px.y(s.ys[static_cast<std::size_t>(i)]));
                dl->AddCircleFilled(c, row.style.size, fill);
                if (row.style.weight > 0) dl->AddCircle(c, row.style.size, outline, 0, row.style.weight);
            }
        });
    expect_alike(p, name, row.threshold);
}

const ImVec4 RED(0.9f, 0.1f, 0.1f, 1.0f), GREEN_SEE_THROUGH(0.2f, 0.8f, 0.3f, 0.5f);

void expect_scatters_alike(Scale scale, std::span<const ScatterRow> rows, platform::GlWindow& window) {
    PlotWindow pw(window, scale);
    no_border();
    for (const ScatterRow& row : rows) expect_scatter_alike(pw, row);
}

// Markers of the plot's own colour, of every size and outline. Rows of 100k
// points, and of big markers, are dense enough for the layer to leave out
// the markers that others hide.
TEST_P(ScaledPictureGl, OneColourScatterLooksLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"10k points, default markers", 10'000, {}},
        {"100k points, default markers", 100'000, {}},
        {"10k points, no outline", 10'000, {.weight = 0}},
        {"10k points, big markers, thick outline", 10'000, {.size = 9, .weight = 3}},
        {"10k points, small markers, outline 1.5 wide", 10'000, {.size = 2, .weight = 1.5f}},
    };
    expect_scatters_alike(GetParam(), rows, *window);
}

// Outlines of another colour: the markers on top show theirs over the fills
// of those under them. Shuffled, later markers land on earlier ones.
TEST_P(ScaledPictureGl, TwoColourScatterLooksLikeEveryMarkerDrawn) {
    const ScatterRow rows[] = {
        {"10k points, outline of another colour", 10'000, {.outline = RED}},
        {"100k points in shuffled order, outline of another colour", 100'000, {.outline = RED}, SHUFFLED},
        {"100k big see-through markers under an opaque outline, shuffled", 100'000,
         {.fill = GREEN_SEE_THROUGH, .outline = RED, .size = 9}, SHUFFLED},
    };
    expect_scatters_alike(GetParam(), rows, *window);
}

// See-through markers, layer on layer: every marker darkens what lies under it.
TEST_P(ScaledPictureGl, SeeThroughScatterLooksLikeEveryMarkerDrawn) {
    const MarkerStyle style{.fill = GREEN_SEE_THROUGH, .outline = GREEN_SEE_THROUGH};
    MarkerStyle big = style;
    big.size = 9;
    const ScatterRow rows[] = {
        {"10k see-through points", 10'000, style, IN_ORDER, 8},
        {"100k see-through points", 100'000, style, IN_ORDER, 8},
        {"100k big see-through markers", 100'000, big, IN_ORDER, 8},
        {"100k see-through points, each twice", 100'000, style, TWICE, 8},
    };
    expect_scatters_alike(GetParam(), rows, *window);
}

// A million points: a cloud whose inside is solid, whose edges are spikes.
TEST_P(ScaledPictureGl, AMillionMarkersLookLikeEveryMarkerDrawn) {
    PlotWindow pw(*window, GetParam());
    no_border();
    expect_scatter_alike(pw, {"1M points, default markers", 1'000'000, {}});
}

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
