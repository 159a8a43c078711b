// What a scatter of millions of points takes, in every marker style: its
// draw list grows with the plot's pixels, not with the points; and where
// the draw list cannot take what the markers need (16-bit indices without
// vertex offsets, memory that cannot be had), they are cut evenly, the plot
// says so, and nothing crashes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/canvas/plot_canvas_marker_layers.hpp"
#include "mosaro/canvas/plot_canvas_markers.hpp"
#include "rig.hpp"

namespace {

using namespace plot_test;

// An ordinary noisy signal in x order: x = i, y = sin(0.001 i) plus noise
// drawn uniformly from [0, 0.5]; shuffled, the same points in another order;
// without the wave, the noise alone (a dense band).
struct Signal {
    std::vector<double> xs, ys;
    Signal(int n, bool shuffled, double wave = 1) : xs(static_cast<std::size_t>(n)), ys(xs.size()) {
        unsigned long long state = 7;
        auto uniform = [&] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(state >> 11) / 9007199254740992.0;
        };
        for (std::size_t i = 0; i < xs.size(); ++i) {
            xs[i] = static_cast<double>(i);
            ys[i] = wave * std::sin(0.001 * static_cast<double>(i)) + 0.5 * uniform();
        }
        for (std::size_t i = xs.size(); shuffled && i > 1; --i) {
            const auto j = static_cast<std::size_t>(uniform() * static_cast<double>(i));
            std::swap(xs[i - 1], xs[j]);
            std::swap(ys[i - 1], ys[j]);
        }
    }
    int size() const { return static_cast<int>(xs.size()); }
};

struct Style {
    ImVec4 fill{0, 0, 0, -1}, outline{0, 0, 0, -1};  // w < 0: the item's own colour
    void push() const {
        if (fill.w >= 0) pc::PushStyleColor(pc::Col_MarkerFill, fill);
        if (outline.w >= 0) pc::PushStyleColor(pc::Col_MarkerOutline, outline);
    }
    void pop() const { pc::PopStyleColor((fill.w >= 0) + (outline.w >= 0)); }
};

const ImVec4 WHITE(1, 1, 1, 1), RED(0.9f, 0.1f, 0.1f, 1), GREEN_HALF(0.2f, 0.8f, 0.3f, 0.5f),
    GREEN_FAINT(0.2f, 0.8f, 0.3f, 0.3f);
const ImVec2 PLOT(700, 400);
const ImU32 NOTE = IM_COL32(250, 240, 230, 255);  // the plot's notes, in a colour nothing else takes

// What one scatter item adds, drawn in a plot of PLOT units at a
// framebuffer scale (markers of the given radius, else the default): its
// vertices, the bytes its vertices and indices take, what the plot's draw
// list holds room for (bytes), and the plot's note.
struct Added {
    int vertices = -1;
    long long bytes = 0, capacity = 0;
    std::string note;
};
Added draw_item(const Signal& s, const Style& style, float scale, float radius = 0, bool anti_aliased = true,
                ImVec2 plot = PLOT) {
    Rig rig(ImVec2(std::max(800.0f, plot.x + 100), std::max(600.0f, plot.y + 100)));
    rig.h.io().DisplayFramebufferScale = ImVec2(scale, scale);
    ImGui::GetStyle().AntiAliasedLines = anti_aliased;
    ImGui::GetStyle().AntiAliasedFill = anti_aliased;
    Added added;
    rig.frame([&] {
        pc::PushStyleColor(pc::Col_InlayText, NOTE);
        exact_plot("##bounded", plot, Limits{0, static_cast<double>(s.size()), -1, 1.5}, [&] {
            const ImDrawList* dl = pc::GetPlotDrawList();
            const int before = dl->VtxBuffer.Size, idx_before = dl->IdxBuffer.Size;
            style.push();
            if (radius > 0) pc::PushStyleVar(pc::StyleVar_MarkerSize, radius);
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
            if (radius > 0) pc::PopStyleVar();
            style.pop();
            added.vertices = dl->VtxBuffer.Size - before;
            added.bytes = static_cast<long long>(added.vertices) * sizeof(ImDrawVert) +
                          static_cast<long long>(dl->IdxBuffer.Size - idx_before) * sizeof(ImDrawIdx);
            added.capacity = static_cast<long long>(dl->VtxBuffer.Capacity) * sizeof(ImDrawVert) +
                             static_cast<long long>(dl->IdxBuffer.Capacity) * sizeof(ImDrawIdx);
        });
        pc::PopStyleColor();
    });
    for (const Label& word : read_labels(rig.host_list(), NOTE)) added.note += word.text + " ";
    return added;
}

// A million markers of every style, every point in view, take no more
// vertices than ten a pixel of the plot (markers drawn, or what they add up
// to painted), and none is left out: those whose outline has another
// colour in x order (every marker shows an edge beside those after it),
// see-through ones at alpha 0.5 and 0.3, and the default.
TEST(ScatterBounds, AMillionMarkersOfEveryStyleTakeVerticesByThePlotsPixels) {
    struct Row {
        const char* name;
        Style style;
        bool shuffled;
    };
    const Row rows[] = {
        {"default markers", {}, false},
        {"white outline, in x order", {.outline = WHITE}, false},
        {"white outline, shuffled", {.outline = WHITE}, true},
        {"see-through, alpha 0.5", {.fill = GREEN_HALF, .outline = GREEN_HALF}, false},
        {"see-through, alpha 0.3", {.fill = GREEN_FAINT, .outline = GREEN_FAINT}, false},
        {"see-through fill under an opaque outline", {.fill = GREEN_HALF, .outline = RED}, false},
    };
    const Signal ordered(1'000'000, false), shuffled(1'000'000, true);
    for (const float scale : {1.0f, 2.0f}) {
        const double pixels = PLOT.x * PLOT.y * scale * scale;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(scale));
            const Added added = draw_item(row.shuffled ? shuffled : ordered, row.style, scale);
            EXPECT_GT(added.vertices, 0);
            EXPECT_LE(added.vertices, 10 * pixels) << "vertices for " << pixels << " pixels";
            EXPECT_EQ(added.note, "") << "markers were left out";
        }
    }
}

// What hard-edged markers drawn ahead of those laid over them may take of
// the draw list (bytes) in a plot of `plot` units at a scale: 240 MB less
// 40 bytes a pixel that shows it (and one about them), at least 32 MB; the
// paint of those laid takes at most 64 bytes a pixel more, and the room
// held for it (untouched past what is painted) 80.
long long drawn_ahead_budget(ImVec2 plot, float scale) {
    const long long pixels = static_cast<long long>(std::ceil(plot.x * scale) + 2) *
                             static_cast<long long>(std::ceil(plot.y * scale) + 2);
    return std::max(32LL << 20, (240LL << 20) - 40 * pixels);
}
constexpr long long PAINT_A_PIXEL = 64, PAINT_ROOM_A_PIXEL = 80;
// Hard-edged markers whose vertices and indices take no more than this are
// drawn whole, however little their budget: no layers are held beside them.
constexpr long long DRAWN_WHOLE = 192LL << 20;

// Markers whose edges are hard (small ones whose outline folds over their
// middle, and any without anti-aliasing) too many to lay one by one are
// drawn, every one, while their vertices and indices take no more than
// their budget; past it the first of them are drawn within it, and the
// rest laid from tables of fine places over them, none left out, the draw
// list grown once. Those too big for such tables are drawn while the draw
// list takes them, past that one in so many, and the plot says so. In a
// small plot and a full-size one, at a million points and three.
enum class Way { Drawn, Split, Laid, Cut };
struct WayRow {
    const char* name;
    Style style;
    int n;
    float radius, scale;
    bool anti_aliased;
    ImVec2 plot;
    Way way;
};
const Style HALF{.fill = GREEN_HALF, .outline = GREEN_HALF};
const ImVec2 FULL(1400, 800);

void expect_ways(std::span<const WayRow> rows) {
    const Signal million(1'000'000, false), three_million(3'000'000, false);
    for (const WayRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Added added = draw_item(row.n == 1'000'000 ? million : three_million, row.style, row.scale, row.radius,
                                      row.anti_aliased, row.plot);
        const double pixels = row.plot.x * row.plot.y * row.scale * row.scale;
        const long long budget = drawn_ahead_budget(row.plot, row.scale);
        const long long paint = PAINT_A_PIXEL * static_cast<long long>(pixels);
        EXPECT_GT(added.vertices, 0);
        switch (row.way) {
            case Way::Drawn:
                EXPECT_EQ(added.note, "") << "markers were left out";
                EXPECT_LE(added.bytes, budget);
                EXPECT_GT(added.vertices, 10 * pixels) << "not drawn one by one";
                break;
            case Way::Split:
                EXPECT_EQ(added.note, "") << "markers were left out";
                EXPECT_LE(added.bytes, budget + paint);
                EXPECT_GT(added.bytes, budget / 2) << "not drawn ahead";
                // Grown once, for what it holds, not by half again.
                EXPECT_LE(added.capacity, budget + PAINT_ROOM_A_PIXEL * static_cast<long long>(pixels) + (1LL << 20));
                break;
            case Way::Laid:
                EXPECT_EQ(added.note, "") << "markers were left out";
                EXPECT_LE(added.vertices, 10 * pixels) << "vertices for " << pixels << " pixels";
                break;
            case Way::Cut:
                EXPECT_THAT(added.note,
                            ::testing::MatchesRegex("signal: 1 marker in [0-9]+ drawn, too many for the draw list "));
                break;
        }
    }
}

TEST(ScatterBounds, HardEdgedMarkersAreDrawnWithinTheirBudgetAndLaidPastIt) {
    const WayRow rows[] = {
        {"default markers, radius 1", {}, 1'000'000, 1, 1, true, PLOT, Way::Split},
        {"default markers, radius 1, scale 2, 3M", {}, 3'000'000, 1, 2, true, PLOT, Way::Split},
        {"see-through, radius 1.5, without anti-aliasing", HALF, 1'000'000, 1.5f, 1, false, PLOT, Way::Laid},
        {"white outline, radius 4, scale 2, without anti-aliasing", {.outline = WHITE}, 1'000'000, 4, 2, false, PLOT,
         Way::Split},
        {"white outline, radius 8, without anti-aliasing", {.outline = WHITE}, 1'000'000, 8, 1, false, PLOT,
         Way::Split},
        {"white outline, radius 10, without anti-aliasing", {.outline = WHITE}, 1'000'000, 10, 1, false, PLOT,
         Way::Cut},
    };
    expect_ways(rows);
}

// ...in a full-size plot, where the budget is less by the plot's pixels.
TEST(ScatterBounds, HardEdgedMarkersInAFullSizePlotAreDrawnWithinTheirBudgetAndLaidPastIt) {
    const WayRow rows[] = {
        {"default markers, radius 1", {}, 1'000'000, 1, 1, true, FULL, Way::Split},
        {"default markers, radius 2, scale 2", {}, 1'000'000, 2, 2, true, FULL, Way::Split},
        {"default markers, radius 1, scale 2, 3M", {}, 3'000'000, 1, 2, true, FULL, Way::Split},
        {"white outline, radius 1", {.outline = WHITE}, 1'000'000, 1, 1, true, FULL, Way::Split},
        {"see-through, radius 1, scale 2", HALF, 1'000'000, 1, 2, true, FULL, Way::Split},
        {"see-through under an outline, radius 2, scale 2", {.fill = GREEN_HALF, .outline = RED}, 1'000'000, 2, 2,
         true, FULL, Way::Split},
        {"white outline, radius 2, without anti-aliasing, 3M", {.outline = WHITE}, 3'000'000, 2, 1, false, FULL,
         Way::Split},
    };
    expect_ways(rows);
}

// Counting which markers others hide pays only where it leaves many out:
// the grid counts every marker in view, or none. In a full-size plot at the
// scales users have.
struct CountedRow {
    const char* name;
    Style style;
    int n;
    bool shuffled;
    float radius, scale;
    bool anti_aliased;
    bool band = false;  // the noise alone
};
void expect_counted(std::span<const CountedRow> rows, bool counted) {
    const Signal ordered(1'000'000, false), shuffled(1'000'000, true), few(100'000, true), few_ordered(100'000, false),
        band(1'000'000, true, 0.0);
    for (const CountedRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Signal& s = row.band                ? band
                          : row.n == 100'000 ? (row.shuffled ? few : few_ordered)
                          : row.shuffled     ? shuffled
                                             : ordered;
        const mosaro::plot_canvas::internal::MarkersCounted probe;
        const Added added = draw_item(s, row.style, row.scale, row.radius, row.anti_aliased, FULL);
        EXPECT_EQ(added.note, "") << "markers were left out";
        if (counted)
            EXPECT_GE(probe.count(), row.n * 99LL / 100);
        else
            EXPECT_EQ(probe.count(), 0);
    }
}
const Style WHITE_OUTLINE{.outline = WHITE};

// A million small markers of a noisy signal (radius 2, in one colour or
// under a white outline, in x order or shuffled) cover what shows a few
// times over, yet each reaches past what the others cover: the grid would
// hide almost none of them, and counts none.
TEST(ScatterBounds, SmallMarkersThatHideFewAreNotCounted) {
    const CountedRow rows[] = {
        {"default, radius 2", {}, 1'000'000, false, 2, 1, true},
        {"default, radius 2, shuffled, scale 2", {}, 1'000'000, true, 2, 2, true},
        {"white outline, radius 2", WHITE_OUTLINE, 1'000'000, false, 2, 1, true},
        {"white outline, radius 2, shuffled, scale 2", WHITE_OUTLINE, 1'000'000, true, 2, 2, true},
    };
    expect_counted(rows, false);
}

// Markers under a white outline that cover their neighbours' reach, of a
// noisy signal in x order: counted from the top down, each reaches to its
// left past all those drawn after it, and none is hidden however many
// cover what shows. Counted in no order (one colour), they are.
TEST(ScatterBounds, TwoColourMarkersInOrderThatHideNoneAreNotCounted) {
    const CountedRow rows[] = {
        {"white outline, radius 4, 100k", WHITE_OUTLINE, 100'000, false, 4, 1, true},
        {"white outline, radius 4, 100k, scale 2", WHITE_OUTLINE, 100'000, false, 4, 2, true},
    };
    expect_counted(rows, false);
    const CountedRow one_colour[] = {
        {"default, radius 4, 100k", {}, 100'000, false, 4, 1, true},
        {"default, radius 4, 100k, scale 2", {}, 100'000, false, 4, 2, true},
    };
    expect_counted(one_colour, true);
}

// Markers that cover their neighbours' reach (radius 4; radius 2 without
// anti-aliasing, whose edge lies close to its cover; a shuffled cloud under
// a white outline, whose later markers cover the earlier), and small ones
// packed densely enough to cover it (the noise alone, a band a fifth of the
// plot high, shuffled), are counted.
TEST(ScatterBounds, MarkersThatHideManyAreCounted) {
    const CountedRow rows[] = {
        {"default, radius 2, a dense band", {}, 1'000'000, true, 2, 1, true, true},
        {"default, radius 2, a dense band, scale 2", {}, 1'000'000, true, 2, 2, true, true},
        {"white outline, radius 2, a dense band, scale 2", WHITE_OUTLINE, 1'000'000, true, 2, 2, true, true},
        {"default, radius 4, scale 2", {}, 1'000'000, false, 4, 2, true},
        {"default, radius 2, without anti-aliasing", {}, 1'000'000, false, 2, 1, false},
        {"white outline, radius 4, 100k shuffled", WHITE_OUTLINE, 100'000, true, 4, 1, true},
        {"white outline, radius 4, 100k shuffled, scale 2", WHITE_OUTLINE, 100'000, true, 4, 2, true},
    };
    expect_counted(rows, true);
}

// The sample tells what counting hides only from enough markers in the
// middles of its bands: a cloud of a million in the bottom rows of a
// full-size plot, between the bands, and in the middle of the points a row
// of markers well apart (none hides another), on which the bands are laid.
// One marker too few there to tell, and the cloud is counted as ever; just
// enough, and the sample's word (none hidden) holds.
TEST(ScatterBounds, MarkersAreCountedWhereTheirSampleIsTooFewToTell) {
    for (const auto& [in_row, counted] : {std::pair{255, true}, std::pair{256, false}}) {
        SCOPED_TRACE(in_row);
        Signal s(1'000'000 + in_row, true, 0.0);
        for (double& y : s.ys) y = -0.95 + 0.6 * y;  // rows 688-784 of 800
        const int middle = s.size() / 2;
        for (int k = 0; k < in_row; ++k) {
            s.xs[static_cast<std::size_t>(middle + k)] = s.size() * (k + 1.0) / (in_row + 1.0);  // 5.4 px apart
            s.ys[static_cast<std::size_t>(middle + k)] = -0.5;                                   // row 640
        }
        const mosaro::plot_canvas::internal::MarkersCounted probe;
        const Added added = draw_item(s, {}, 1, 2, true, FULL);
        EXPECT_EQ(added.note, "") << "markers were left out";
        if (counted)
            EXPECT_GE(probe.count(), s.size() * 99LL / 100);
        else
            EXPECT_EQ(probe.count(), 0);
    }
}

// Points that are not numbers, and points out of view, among hard-edged
// markers drawn ahead of those laid: neither drawn nor laid, and the rest
// split as ever, none left out.
TEST(ScatterBounds, HardEdgedMarkersSplitPastTheirBudgetLeaveOutPointsNotShown) {
    Signal s(1'000'000, false);
    for (std::size_t i = 0; i < s.xs.size(); i += 7) s.ys[i] = std::nan("");
    for (std::size_t i = 3; i < s.xs.size(); i += 7) s.ys[i] = 100.0;  // far above the view
    const long long budget = drawn_ahead_budget(FULL, 1);
    const Added added = draw_item(s, {.outline = WHITE}, 1, 1, false, FULL);
    EXPECT_EQ(added.note, "") << "markers were left out";
    EXPECT_GT(added.bytes, budget * 9 / 10) << "not drawn ahead";
    EXPECT_LE(added.bytes, budget + PAINT_A_PIXEL * static_cast<long long>(FULL.x * FULL.y));
}

// Hard-edged markers (in two colours, and see-through ones that the grid
// does not count) `off` markers about what they may take drawn whole in a
// full-size plot (DRAWN_WHOLE, or their budget where the plot's pixels
// leave more), at the scales users have: within it, drawn every one; past
// it, the first of them drawn within their budget and the rest laid.
void expect_about_drawn_whole(long long off) {
    struct Row {
        const char* name;
        Style style;
        float radius;
        bool anti_aliased;
    };
    const Row rows[] = {
        {"white outline, radius 1, without anti-aliasing", {.outline = WHITE}, 1, false},
        {"see-through, radius 1", HALF, 1, true},
    };
    const Signal thousand_points(1000, false);
    // At scale 3 the plot's pixels leave the budget at its least.
    for (const float scale : {1.0f, 2.0f, 3.0f}) {
        const long long budget = drawn_ahead_budget(FULL, scale);
        for (const Row& row : rows) {
            // What a marker drawn takes, from a few.
            auto few = [&](int count) {
                Signal s = thousand_points;
                s.xs.resize(static_cast<std::size_t>(count));
                s.ys.resize(s.xs.size());
                return draw_item(s, row.style, scale, row.radius, row.anti_aliased, FULL);
            };
            const Added one = few(1), thousand = few(1000);
            const long long a_marker = one.bytes, vertices = one.vertices;
            ASSERT_EQ(thousand.bytes, 1000 * a_marker) << "markers left out";
            const long long n = std::max(DRAWN_WHOLE, budget) / a_marker + off;
            SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(scale) + ", " + std::to_string(n));
            const Signal s(static_cast<int>(n), false);
            const Added added = draw_item(s, row.style, scale, row.radius, row.anti_aliased, FULL);
            EXPECT_EQ(added.note, "") << "markers were left out";
            if (off < 0) {
                EXPECT_EQ(added.bytes, n * a_marker) << "not every marker drawn";
            } else {
                EXPECT_NE(added.vertices, n * vertices) << "every marker drawn";
                EXPECT_GT(added.bytes, budget * 9 / 10) << "too few drawn ahead of those laid";
                EXPECT_LE(added.bytes, budget + PAINT_A_PIXEL * (FULL.x * scale + 2) * (FULL.y * scale + 2));
            }
        }
    }
}
TEST(ScatterBounds, HardEdgedMarkersJustWithinWhatTheyMayTakeWholeAreDrawnWhole) { expect_about_drawn_whole(-1000); }
TEST(ScatterBounds, HardEdgedMarkersAreSplitJustPastWhatTheyMayTakeWhole) { expect_about_drawn_whole(1000); }

// A hundred thousand hard-edged markers of the default size in a
// full-size plot at scale 2 take well over their budget beside the layers
// of its pixels, but fit DRAWN_WHOLE: drawn every one, none laid.
TEST(ScatterBounds, HardEdgedMarkersThatFitWholeAreDrawnWhole) {
    struct Row {
        const char* name;
        Style style;
    };
    const Row rows[] = {
        {"see-through, without anti-aliasing", HALF},
        {"white outline, without anti-aliasing", {.outline = WHITE}},
        {"see-through fill under an opaque outline, without anti-aliasing", {.fill = GREEN_HALF, .outline = RED}},
    };
    const Signal s(100'000, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Signal one = s;
        one.xs.resize(1);
        one.ys.resize(1);
        const Added a_marker = draw_item(one, row.style, 2, 4, false, FULL);
        const Added added = draw_item(s, row.style, 2, 4, false, FULL);
        ASSERT_GT(s.size() * a_marker.bytes, drawn_ahead_budget(FULL, 2)) << "not past the budget";
        EXPECT_EQ(added.vertices, s.size() * a_marker.vertices) << "not every marker drawn";
        EXPECT_EQ(added.bytes, s.size() * a_marker.bytes);
        EXPECT_EQ(added.note, "") << "markers were left out";
    }
}

// Soft-edged markers of two colours past their budget of vertices are
// drawn whole, none laid, while their vertices and indices take no more than
// the layers and their paint would for the plot's pixels (64 bytes a
// pixel), at most SOFT_DRAWN_WHOLE: about a hundred thousand of radius 20 in
// a full-size plot at scale 2 (by SOFT_DRAWN_WHOLE), or in one a little
// lower (by its pixels). A thousand more, and they are laid as before; at
// scale 1, whose pixels leave them less, so are a hundred thousand.
constexpr long long SOFT_DRAWN_WHOLE = 256LL << 20, SOFT_WHOLE_A_PIXEL = 64;
TEST(ScatterBounds, SoftEdgedMarkersOfTwoColoursAreDrawnWholeWhereTheyTakeNoMoreThanLaid) {
    struct Row {
        const char* name;
        Style style;
    };
    const Row rows[] = {
        {"white outline", {.outline = WHITE}},
        {"see-through fill under an opaque outline", {.fill = GREEN_HALF, .outline = RED}},
    };
    struct Plot {
        float scale;
        ImVec2 size;
        bool about_whole;  // else a hundred thousand markers
    };
    const Plot plots[] = {{2, FULL, true}, {2, ImVec2(1400, 700), true}, {1, FULL, false}};
    constexpr float RADIUS = 20;
    for (const Row& row : rows) {
        for (const Plot& plot : plots) {
            const Added a_marker = draw_item(Signal(1, false), row.style, plot.scale, RADIUS, true, plot.size);
            const long long pixels = static_cast<long long>(plot.size.x * plot.scale + 2) *
                                     static_cast<long long>(plot.size.y * plot.scale + 2);
            const long long whole = std::min(SOFT_DRAWN_WHOLE, SOFT_WHOLE_A_PIXEL * pixels) / a_marker.bytes;
            const std::vector<long long> counts =
                plot.about_whole ? std::vector<long long>{whole - 1000, whole + 1000} : std::vector<long long>{100'000};
            for (const long long n : counts) {
                SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(plot.scale) + " in a plot " +
                             std::to_string(plot.size.y) + " high, " + std::to_string(n));
                const Signal s(static_cast<int>(n), false);
                ASSERT_GT(n * a_marker.vertices, 8LL << 20) << "not past the budget";
                const Added added = draw_item(s, row.style, plot.scale, RADIUS, true, plot.size);
                EXPECT_EQ(added.note, "") << "markers were left out";
                if (n <= whole) {
                    EXPECT_EQ(added.vertices, n * a_marker.vertices) << "not every marker drawn";
                    EXPECT_EQ(added.bytes, n * a_marker.bytes);
                } else {
                    EXPECT_NE(added.vertices, n * a_marker.vertices) << "every marker drawn";
                    EXPECT_LE(added.vertices, 10 * pixels) << "vertices for " << pixels << " pixels";
                }
            }
        }
    }
}

// See-through hard-edged markers of one colour that the grid would count
// are drawn (past their budget, the first of them ahead of the rest laid
// over them) while their vertices and indices would take no more than 300 MB
// (radius 2 without anti-aliasing: 30 vertices and 48 indices a marker, at
// most 451,972 of them), and laid from their fine tables past it, none left
// out. Those the grid would not count (radius 1, covering too little) stay
// drawn past it, up to the draw list's bound.
TEST(ScatterBounds, CountedSeeThroughHardEdgedMarkersAreLaidPastThreeHundredMegabytesDrawn) {
    enum class Way { Drawn, Laid };
    struct Row {
        const char* name;
        Style style;
        int n;
        float radius, scale;
        Way way;
    };
    const Style half{.fill = GREEN_HALF, .outline = GREEN_HALF};
    const Row rows[] = {
        {"radius 2, 440k", half, 440'000, 2, 1, Way::Drawn},
        {"radius 2, 465k", half, 465'000, 2, 1, Way::Laid},
        {"radius 2, 1M", half, 1'000'000, 2, 1, Way::Laid},
        {"radius 2, 1M, scale 2", half, 1'000'000, 2, 2, Way::Laid},
        {"radius 1, 1M", half, 1'000'000, 1, 1, Way::Drawn},
    };
    const Signal million(1'000'000, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Signal s = million;
        s.xs.resize(static_cast<std::size_t>(row.n));
        s.ys.resize(s.xs.size());
        const Added added = draw_item(s, row.style, row.scale, row.radius, false);
        const double pixels = PLOT.x * PLOT.y * row.scale * row.scale;
        EXPECT_EQ(added.note, "") << "markers were left out";
        if (row.way == Way::Drawn)
            EXPECT_GT(added.vertices, 10 * pixels) << "not drawn one by one";
        else
            EXPECT_LE(added.vertices, 10 * pixels) << "vertices for " << pixels << " pixels";
    }
}

// Markers too many to draw one by one that reach further than fine tables
// are kept for (60k of them reaching 70 pixels) are laid from coarser ones:
// none is left out, and the draw list still grows with the plot's pixels.
TEST(ScatterBounds, MarkersReachingFarAreLaidNotCut) {
    const Signal s(60'000, false);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Added added = draw_item(s, Style{.fill = GREEN_HALF, .outline = WHITE}, scale, 70.0f / scale);
        EXPECT_EQ(added.note, "") << "markers were left out";
        EXPECT_GT(added.vertices, 0);
        EXPECT_LE(added.vertices, 10 * PLOT.x * PLOT.y * scale * scale);
    }
}

// Without vertex offsets, a draw list past 65,536 vertices corrupts its
// 16-bit indices: markers that need more are cut evenly, from the first
// marker on, so that every part of the plot keeps its markers, and the
// plot says so over its items.
TEST(ScatterBounds, MarkersTheDrawListCannotTakeAreCutEvenlyAndThePlotSaysSo) {
    const Signal s(30'000, false);
    Rig rig;
    rig.h.io().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::GetStyle().AntiAliasedLines = true;
    ImGui::GetStyle().AntiAliasedFill = true;
    ImVec2 pos{}, size{};
    int before = 0;
    rig.frame([&] {
        pc::PushStyleColor(pc::Col_InlayText, NOTE);
        exact_plot("##cut", PLOT, Limits{0, static_cast<double>(s.size()), -1, 1.5}, [&] {
            pos = pc::GetPlotPos();
            size = pc::GetPlotSize();
            before = pc::GetPlotDrawList()->VtxBuffer.Size;
            const Style red{.outline = RED};
            red.push();
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
            red.pop();
        });
        pc::PopStyleColor();
    });
    const ImDrawList* dl = rig.host_list();
    ASSERT_LT(dl->VtxBuffer.Size, 65'536);
    // The outlines' vertices across the plot, in tenths of its width.
    std::vector<int> tenths(10, 0);
    const ImU32 outline = ImGui::GetColorU32(RED);
    for (int v = before; v < dl->VtxBuffer.Size; ++v) {
        const ImDrawVert& vtx = dl->VtxBuffer[v];
        if (vtx.col == outline) {
            const int tenth = static_cast<int>((vtx.pos.x - pos.x) / size.x * 10);
            if (tenth >= 0 && tenth < 10) ++tenths[static_cast<std::size_t>(tenth)];
        }
    }
    const auto [fewest, most] = std::minmax_element(tenths.begin(), tenths.end());
    EXPECT_GT(*fewest, 0) << "a tenth of the plot without markers";
    EXPECT_LT(*most, 2 * *fewest) << "markers cut unevenly";
    std::string note;
    for (const Label& word : read_labels(dl, NOTE)) {
        note += (note.empty() ? "" : " ") + word.text;
        EXPECT_GE(word.y0, pos.y);
        EXPECT_LE(word.y1, pos.y + size.y);
    }
    EXPECT_THAT(note, ::testing::MatchesRegex("signal: 1 marker in [0-9]+ drawn, too many for the draw list"));
}

// Dear ImGui's vectors take what malloc gives, null included: a scatter
// whose markers need more memory than can be had is cut to what can, and
// the frame ends (in a child process, whose exit code says so).
std::size_t g_limit = 0;
void* limited_alloc(std::size_t size, void*) { return size > g_limit ? nullptr : std::malloc(size); }
void plain_free(void* p, void*) { std::free(p); }

[[noreturn]] void draw_with_memory_limit() {
    const Signal s(1'000'000, false);
    Rig rig;
    // Laid pixel by pixel, what the markers add up to takes some 5 MB to
    // paint; drawn, those that show would take 300 MB.
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    g_limit = 1u << 20;
    ImGui::SetAllocatorFunctions(limited_alloc, plain_free);
    int drawn = 0;
    rig.frame([&] {
        pc::PushStyleColor(pc::Col_InlayText, NOTE);
        exact_plot("##limited", PLOT, Limits{0, static_cast<double>(s.size()), -1, 1.5}, [&] {
            const ImDrawList* dl = pc::GetPlotDrawList();
            const int before = dl->VtxBuffer.Size;
            const Style red{.outline = RED};
            red.push();
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
            red.pop();
            drawn = dl->VtxBuffer.Size - before;
        });
        pc::PopStyleColor();
    });
    std::string note;
    for (const Label& word : read_labels(rig.host_list(), NOTE)) note += word.text;
    std::exit(drawn > 10'000 && note.starts_with("signal:") ? 0 : 3);
}

TEST(ScatterBoundsDeathTest, MarkersNeedingMoreMemoryThanCanBeHadAreCutWithoutACrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(draw_with_memory_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The layers keep at most 2^25 pixels of a plot (with their margin): a
// plot just under that (790 x 590 units at scale 8) lays a million markers
// of two colours and leaves none out; just over it (scale 8.4) they are
// drawn, as far as the draw list's bound, and the plot says what was left
// out.
const ImVec2 TALL_PLOT(790, 590);
TEST(ScatterBounds, MarkersOverJustFewerPixelsThanTheLayersKeepAreLaid) {
    const Added under = draw_item(Signal(1'000'000, false), Style{.outline = WHITE}, 8.0f, 0, true, TALL_PLOT);
    EXPECT_EQ(under.note, "") << "markers were left out";
    EXPECT_LE(under.vertices, 2 * TALL_PLOT.x * TALL_PLOT.y * 64) << "not laid";
}
TEST(ScatterBounds, MarkersOverMorePixelsThanTheLayersKeepAreDrawnAndTheCutSaid) {
    const Added over = draw_item(Signal(1'000'000, false), Style{.outline = WHITE}, 8.4f, 0, true, TALL_PLOT);
    EXPECT_THAT(over.note, ::testing::MatchesRegex("signal: 1 marker in [0-9]+ drawn, too many for the draw list "));
}

// Markers of two colours laid from the top down in bands of rows lay every
// pixel as laid one by one in their order: the item's draw list is the
// same to the bit as laid one by one, where they are laid in bands as they
// are chosen to be (scattered see-through markers over a full-size plot at
// scale 2) or not (in order, at scale 1, opaque fills), and where they are
// laid in bands everywhere: over a noisy signal in order and shuffled, and
// over points shuffled onto a coarse grid, where spots come again and again
// (and those found all hidden are left out as they come).
namespace {
using BandsWay = mosaro::plot_canvas::internal::MarkersInBands::Way;

// A hash of what one scatter item adds to the draw list, drawn in a
// full-size plot; the items laid in bands.
struct Drawn {
    std::uint64_t hash = 0;
    int vertices = 0, in_bands = 0;
};
Drawn draw_hashed(const Signal& s, const Style& style, float scale, float radius, BandsWay way, ImVec2 size = FULL) {
    const mosaro::plot_canvas::internal::MarkersInBands bands(way);
    Rig rig(ImVec2(size.x + 100, size.y + 100));
    rig.h.io().DisplayFramebufferScale = ImVec2(scale, scale);
    ImGui::GetStyle().AntiAliasedLines = true;
    ImGui::GetStyle().AntiAliasedFill = true;
    Drawn drawn;
    rig.frame([&] {
        exact_plot("##banded", size, Limits{0, static_cast<double>(s.size()), -1, 1.5}, [&] {
            const ImDrawList* dl = pc::GetPlotDrawList();
            const int before = dl->VtxBuffer.Size, idx_before = dl->IdxBuffer.Size;
            style.push();
            pc::PushStyleVar(pc::StyleVar_MarkerSize, radius);
            pc::PushStyleVar(pc::StyleVar_MarkerWeight, 1.0f);
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), s.size());
            pc::PopStyleVar(2);
            style.pop();
            drawn.vertices = dl->VtxBuffer.Size - before;
            const auto mix = [&](const void* data, std::size_t bytes) {
                const auto* at = static_cast<const unsigned char*>(data);
                for (std::size_t k = 0; k + 8 <= bytes; k += 8) {
                    std::uint64_t word;
                    std::memcpy(&word, at + k, 8);
                    drawn.hash = (drawn.hash ^ word) * 0x100000001B3ULL + (drawn.hash >> 29);
                }
                for (std::size_t k = bytes & ~std::size_t{7}; k < bytes; ++k) drawn.hash = drawn.hash * 31 + at[k];
            };
            mix(dl->VtxBuffer.Data + before, static_cast<std::size_t>(drawn.vertices) * sizeof(ImDrawVert));
            mix(dl->IdxBuffer.Data + idx_before, static_cast<std::size_t>(dl->IdxBuffer.Size - idx_before) * sizeof(ImDrawIdx));
        });
    });
    drawn.in_bands = bands.items();
    return drawn;
}

// The noisy signal's points moved onto a grid of 1000 x 250 places, shuffled.
Signal on_a_grid(Signal s) {
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
        s.xs[i] = std::round(s.xs[i] / 1000) * 1000;
        s.ys[i] = std::round(s.ys[i] * 100) / 100;
    }
    return s;
}

// Shuffled points, one in a thousand of them laid again just after one
// other point, always the same: that spot, soon all hidden, is left out as
// it comes, and the markers laid before it and after it at one spot are
// laid together.
Signal twice_about_one(const Signal& s) {
    Signal out(0, false);
    const auto add = [&](std::size_t k) {
        out.xs.push_back(s.xs[k]);
        out.ys.push_back(s.ys[k]);
    };
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
        add(i);
        if (i % 1000 == 999) add(0), add(i);
    }
    return out;
}

struct BandsRow {
    const char* name;
    const Signal& s;
    Style style;
    float scale;
    bool chosen;  // laid in bands where that pays
    float radius = 4;
    ImVec2 size = FULL;
};
// Each as chosen, against the other way: one by one where bands were
// chosen, else in bands.
void expect_bands_alike(std::span<const BandsRow> rows) {
    for (const BandsRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Drawn chosen = draw_hashed(row.s, row.style, row.scale, row.radius, BandsWay::WherePays, row.size);
        const Drawn other = draw_hashed(row.s, row.style, row.scale, row.radius,
                                        row.chosen ? BandsWay::Never : BandsWay::Always, row.size);
        EXPECT_EQ(chosen.in_bands, row.chosen ? 1 : 0);
        EXPECT_EQ(other.in_bands, row.chosen ? 0 : 1);
        EXPECT_GT(chosen.vertices, 0);
        EXPECT_EQ(chosen.vertices, other.vertices);
        EXPECT_EQ(chosen.hash, other.hash);
    }
}
const Style UNDER_OUTLINE{.fill = GREEN_HALF, .outline = RED};
}  // namespace

TEST(ScatterBounds, ScatteredMarkersOfTwoColoursLaidInBandsDrawAsLaidOneByOne) {
    const Signal shuffled(1'000'000, true);
    const Signal grid = on_a_grid(shuffled);
    const BandsRow rows[] = {
        {"shuffled, see-through under an outline, scale 2", shuffled, UNDER_OUTLINE, 2, true},
        {"on a grid, see-through under an outline, scale 2", grid, UNDER_OUTLINE, 2, true},
        {"on a grid, see-through under an outline, scale 1", grid, UNDER_OUTLINE, 1, false},
        {"twice about one, see-through under an outline, scale 2", twice_about_one(shuffled), UNDER_OUTLINE, 2, true},
    };
    expect_bands_alike(rows);
}
// Hard-edged ones, the first drawn and the rest laid from fine tables over
// them; and opaque ones whose soft rims hide less than they cover alone
// (radius 1 and 2; at radius 4 a marker hides most of what it covers, and
// is laid in turn: see MarkersOfTwoColoursNotChosenForBandsDrawAlikeInBands).
TEST(ScatterBounds, ScatteredHardEdgedMarkersOfTwoColoursLaidInBandsDrawAsLaidOneByOne) {
    const Signal shuffled(1'000'000, true);
    const BandsRow rows[] = {
        {"shuffled, see-through under an outline, radius 2, scale 2", shuffled, UNDER_OUTLINE, 2, true, 2},
        {"shuffled, white outline, radius 1, scale 2", shuffled, Style{.outline = WHITE}, 2, true, 1},
        {"shuffled, white outline, radius 2, scale 2", shuffled, Style{.outline = WHITE}, 2, true, 2},
    };
    expect_bands_alike(rows);
}
// A plot so wide that a band of the bytes it may take would be fewer rows
// than a band keeps, and one just narrower, whose bands are those bytes.
TEST(ScatterBounds, MarkersOfTwoColoursLaidInBandsOfTheirLeastRowsDrawAsLaidOneByOne) {
    const Signal shuffled(1'000'000, true);
    const BandsRow rows[] = {
        {"bands of their bytes, 8,000 pixels wide", shuffled, UNDER_OUTLINE, 2, true, 4, ImVec2(4000, 300)},
        {"bands of their least rows, 9,600 pixels wide", shuffled, UNDER_OUTLINE, 2, true, 4, ImVec2(4800, 300)},
    };
    expect_bands_alike(rows);
}
TEST(ScatterBounds, MarkersOfTwoColoursNotChosenForBandsDrawAlikeInBands) {
    const Signal ordered(1'000'000, false), shuffled(1'000'000, true);
    const BandsRow rows[] = {
        {"shuffled, see-through under an outline, scale 1", shuffled, UNDER_OUTLINE, 1, false},
        {"in order, see-through under an outline, scale 2", ordered, UNDER_OUTLINE, 2, false},
        {"shuffled, white outline, scale 2", shuffled, Style{.outline = WHITE}, 2, false},
    };
    expect_bands_alike(rows);
}

// Markers of two colours whose rows are all looked at before any is laid
// (over pixels more than the caches keep) draw the same to the bit as those
// laid row by row, where either is chosen: shuffled and in order, opaque
// and see-through (in bands), at scales 1 and 2.
TEST(ScatterBounds, MarkersOfTwoColoursDrawAlikeTheirRowsLookedAtFirstOrNot) {
    using RowsFirst = mosaro::plot_canvas::internal::MarkerLayers::RowsFirst;
    struct Knob {
        explicit Knob(RowsFirst way) { mosaro::plot_canvas::internal::MarkerLayers::rows_first = way; }
        ~Knob() { mosaro::plot_canvas::internal::MarkerLayers::rows_first = RowsFirst::WherePays; }
    };
    const Signal ordered(1'000'000, false), shuffled(1'000'000, true);
    const struct {
        const char* name;
        const Signal& s;
        Style style;
        float scale, radius;
    } rows[] = {
        {"shuffled, white outline, radius 2, scale 2", shuffled, Style{.outline = WHITE}, 2, 2},
        {"shuffled, see-through under an outline, scale 2", shuffled, UNDER_OUTLINE, 2, 4},
        {"in order, white outline, scale 1", ordered, Style{.outline = WHITE}, 1, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Drawn first, by_row;
        {
            const Knob knob(RowsFirst::Always);
            first = draw_hashed(row.s, row.style, row.scale, row.radius, BandsWay::WherePays);
        }
        {
            const Knob knob(RowsFirst::Never);
            by_row = draw_hashed(row.s, row.style, row.scale, row.radius, BandsWay::WherePays);
        }
        EXPECT_GT(first.vertices, 0);
        EXPECT_EQ(first.vertices, by_row.vertices);
        EXPECT_EQ(first.hash, by_row.hash);
    }
}
