// The segment annotator's model without a GUI: labels, segment lists, colours
// and the view window, mostly as tables of cases.

#include "mosaro/widgets/custom/segment_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mosaro/core/axis_window.hpp"
#include "mosaro/core/errors.hpp"
#include "support/extreme_doubles.hpp"

using namespace mosaro;
using namespace mosaro::segments;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double BIGGEST = std::numeric_limits<double>::max();

// Segments written compactly: {start, end, label}.
std::vector<Segment> segs(std::initializer_list<Segment> s) { return s; }

std::string show(const std::vector<Segment>& list) {
    std::string out;
    for (const Segment& s : list) out += to_string(s) + " ";
    return out;
}

}  // namespace

// ------------------------------------------------------------------ labels

TEST(Label, EqualityHashTextAndKindAcrossKinds) {
    struct Row {
        Label label;
        const char* kind;
        const char* text;
    };
    const Row rows[] = {
        {Label(1), "int", "1"},          {Label(1.0), "float", "1.0"},   {Label(true), "bool", "True"},
        {Label("1"), "str", "1"},        {Label(), "NoneType", "None"},  {Label(2.5), "float", "2.5"},
        {Label(1e16), "float", "1e+16"}, {Label(-1), "int", "-1"},       {Label(1e-5), "float", "1e-05"},
        {Label(-INF), "float", "-inf"},  {Label(NaN), "float", "nan"},   {Label(false), "bool", "False"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_STREQ(r.label.kind_name(), r.kind);
        EXPECT_EQ(r.label.text(), r.text);
        EXPECT_EQ(r.label, r.label);
    }
    // 1, 1.0 and true are one label (and hash alike); the text "1" is another.
    const std::hash<Label> h;
    EXPECT_EQ(Label(1), Label(1.0));
    EXPECT_EQ(Label(1), Label(true));
    EXPECT_EQ(h(Label(1)), h(Label(1.0)));
    EXPECT_EQ(h(Label(1)), h(Label(true)));
    EXPECT_NE(Label(1), Label("1"));
    EXPECT_NE(Label(), Label(0));
    // NaN labels are one label, so they merge, list once and keep one colour.
    EXPECT_EQ(Label(NaN), Label(-NaN));
    EXPECT_EQ(h(Label(NaN)), h(Label(-NaN)));

    EXPECT_EQ(Label::from_value(Value(3)), Label(3));
    EXPECT_THROW(Label::from_value(Value::list({1})), TypeError);
    EXPECT_EQ((Segment{0, 5, 1}), (Segment{0, 5, 1.0}));
    EXPECT_EQ(std::hash<Segment>{}(Segment{0, 5, 1}), std::hash<Segment>{}(Segment{0, 5, 1.0}));
    EXPECT_NE((Segment{0, 5, 1}), (Segment{0, 5, "1"}));
    EXPECT_EQ(to_string(Segment{0, 5, "a"}), "Segment(start=0, end=5, label='a')");
}

// ------------------------------------------------------------ segment lists

TEST(SegmentLists, ClampAndFind) {
    EXPECT_EQ(clamp_int(-3, 0, 9), 0);
    EXPECT_EQ(clamp_int(12, 0, 9), 9);
    EXPECT_EQ(clamp_int(9, 0, 9), 9);
    EXPECT_EQ(clamp_int(5, 0, -1), -1);  // lo > hi: lo below lo, hi otherwise
    EXPECT_EQ(clamp_int(-2, 0, -1), 0);

    const auto list = segs({{0, 4, "a"}, {4, 10, "b"}});
    EXPECT_EQ(find_segment_idx(list, 4), 1u);
    EXPECT_EQ(find_segment_idx(list, 0), 0u);
    EXPECT_EQ(find_segment_idx(list, 10), std::nullopt);
    EXPECT_EQ(find_segment_idx(list, -1), std::nullopt);
    EXPECT_EQ(find_segment_idx({}, 0), std::nullopt);
}

TEST(SegmentLists, MergeJoinsTouchingEqualNeighboursKeepingTheFirstLabel) {
    EXPECT_EQ(merge_adjacent(segs({{0, 3, "a"}, {3, 5, "a"}, {5, 8, "b"}, {9, 10, "b"}})),
              segs({{0, 5, "a"}, {5, 8, "b"}, {9, 10, "b"}}));
    EXPECT_TRUE(merge_adjacent({}).empty());
    const auto merged = merge_adjacent(segs({{0, 3, 1}, {3, 10, 1.0}}));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_STREQ(merged[0].label.kind_name(), "int");
    const auto nan = merge_adjacent(segs({{0, 3, NaN}, {3, 10, NaN}}));
    EXPECT_EQ(nan.size(), 1u);
}

TEST(SegmentLists, ApplyLabelTable) {
    struct Row {
        std::vector<Segment> in;
        std::int64_t start, end;
        Label label;
        std::int64_t n;
        std::vector<Segment> out;
    };
    const auto abc = segs({{0, 3, "a"}, {3, 6, "b"}, {6, 10, "c"}});
    const Row rows[] = {
        {segs({{0, 10, "a"}}), 3, 6, "b", 10, segs({{0, 3, "a"}, {3, 6, "b"}, {6, 10, "a"}})},
        {segs({{0, 10, "a"}}), 3, 6, "a", 10, segs({{0, 10, "a"}})},
        {abc, 2, 8, "d", 10, segs({{0, 2, "a"}, {2, 8, "d"}, {8, 10, "c"}})},
        {abc, 3, 6, "a", 10, segs({{0, 6, "a"}, {6, 10, "c"}})},
        {abc, 0, 10, "e", 10, segs({{0, 10, "e"}})},
        {abc, 4, 4, "x", 10, abc},   // empty range: unchanged
        {abc, 6, 3, "x", 10, abc},   // inverted: not swapped
        {abc, -5, 4, "x", 10, segs({{0, 4, "x"}, {4, 6, "b"}, {6, 10, "c"}})},
        {abc, 8, 99, "x", 10, segs({{0, 3, "a"}, {3, 6, "b"}, {6, 8, "c"}, {8, 10, "x"}})},
        {abc, 12, 20, "x", 10, abc},  // both clamp to 10
        {abc, 0, 5, "x", 0, {}},      // no samples: empty
        {abc, 0, 5, "x", -3, {}},
        {segs({{0, 3, 1}, {3, 10, 2}}), 3, 10, 1.0, 10, segs({{0, 10, 1}})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(r.in) + "[" + std::to_string(r.start) + ", " + std::to_string(r.end) + ") " + r.label.text());
        const auto out = apply_label(r.in, r.start, r.end, r.label, r.n);
        EXPECT_EQ(out, r.out) << show(out);
        SegmentList in_place(r.in);
        in_place.apply_label(r.start, r.end, r.label, r.n);
        EXPECT_EQ(in_place, r.out) << show(in_place.list()) << " in place";
    }
    // The merged run keeps the integer label of its first segment.
    EXPECT_STREQ(apply_label(segs({{0, 3, 1}, {3, 10, 2}}), 3, 10, 1.0, 10)[0].label.kind_name(), "int");
}

// Random relabelling keeps the list invariant and gives every sample the
// label of the last range that covered it.
TEST(SegmentLists, RandomRelabellingKeepsTheInvariant) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        const std::int64_t n = std::uniform_int_distribution<std::int64_t>(0, 40)(rng);
        std::vector<Segment> list;
        if (n > 0) list.push_back({0, n, -1});
        std::vector<int> truth(static_cast<std::size_t>(n), -1);
        for (int step = 0; step < 30; ++step) {
            const std::int64_t a = std::uniform_int_distribution<std::int64_t>(-5, n + 5)(rng);
            const std::int64_t b = std::uniform_int_distribution<std::int64_t>(-5, n + 5)(rng);
            const int label = std::uniform_int_distribution<int>(0, 3)(rng);
            list = apply_label(list, a, b, label, n);
            for (std::int64_t i = std::max<std::int64_t>(a, 0); i < std::min(b, n); ++i)
                truth[static_cast<std::size_t>(i)] = label;

            SCOPED_TRACE(show(list));
            if (n == 0) {
                ASSERT_TRUE(list.empty());
                continue;
            }
            ASSERT_FALSE(list.empty());
            ASSERT_EQ(list.front().start, 0);
            ASSERT_EQ(list.back().end, n);
            for (std::size_t k = 0; k < list.size(); ++k) {
                ASSERT_LT(list[k].start, list[k].end);
                if (k > 0) {
                    ASSERT_EQ(list[k - 1].end, list[k].start);
                    ASSERT_FALSE(list[k - 1].label == list[k].label);
                }
                for (std::int64_t i = list[k].start; i < list[k].end; ++i)
                    ASSERT_EQ(list[k].label, Label(truth[static_cast<std::size_t>(i)])) << "sample " << i;
            }
        }
    }
}

// A list relabelled in place holds what apply_label gives, segment for
// segment and label kind for kind (a run merged across 1, 1.0 and true keeps
// its first segment's), whether it is read after every change or seldom.
TEST(SegmentLists, RelabellingInPlaceGivesWhatApplyLabelGives) {
    const Label labels[] = {-1, 0, 1, 1.0, true, "a", "b", NaN, Label()};
    std::mt19937 rng(7);
    auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
    auto same = [](const std::vector<Segment>& got, const std::vector<Segment>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (got[k].start != want[k].start || got[k].end != want[k].end ||
                std::string_view(got[k].label.kind_name()) != want[k].label.kind_name() ||
                got[k].label.text() != want[k].label.text())
                return false;
        }
        return true;
    };
    for (int round = 0; round < 300; ++round) {
        const std::int64_t n = pick(0, 60);
        std::vector<Segment> reference;
        if (n > 0) reference.push_back({0, n, -1});
        SegmentList in_place(reference);
        const bool read_often = round % 2 == 0;
        for (int step = 0; step < 80; ++step) {
            // Mostly short ranges, as labelling goes; now and then beyond the samples or inverted.
            const std::int64_t a = pick(-3, n + 3);
            const std::int64_t b = step % 7 == 0 ? pick(-3, n + 3) : a + pick(0, 6);
            const Label& label = labels[pick(0, std::size(labels) - 1)];
            reference = apply_label(reference, a, b, label, n);
            in_place.apply_label(a, b, label, n);
            if (read_often || step == 79) {
                ASSERT_TRUE(same(in_place.list(), reference))
                    << "n " << n << " step " << step << ": " << show(in_place.list()) << "\nwant " << show(reference);
                ASSERT_EQ(in_place.size(), reference.size());
            }
        }
        // A copy is a list of its own.
        SegmentList copy = in_place;
        copy.apply_label(0, n, "copy", n);
        EXPECT_TRUE(same(in_place.list(), reference));
    }
}

TEST(SegmentLists, LabelsSortByKindNameThenText) {
    auto texts = [](const std::vector<Label>& labels) {
        std::vector<std::string> out;
        for (const Label& l : labels) out.push_back(std::string(l.kind_name()) + ":" + l.text());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(sorted_labels(segs({{0, 1, 2}, {1, 2, 10}, {2, 3, -1}}))), (V{"int:-1", "int:10", "int:2"}));
    EXPECT_EQ(texts(sorted_labels(segs({{0, 1, "b"}, {1, 2, 1.5}, {2, 3, 3}, {3, 4, true}}))),
              (V{"bool:True", "float:1.5", "int:3", "str:b"}));
    EXPECT_EQ(texts(sorted_labels(segs({{0, 1, 1}, {1, 2, "x"}, {2, 3, 1.0}, {3, 4, Label()}}))),
              (V{"NoneType:None", "int:1", "str:x"}));  // 1.0 is the label 1, met first as an int
    EXPECT_EQ(texts(sorted_labels(segs({{0, 1, NaN}, {1, 2, 0}, {2, 3, NaN}}))), (V{"float:nan", "int:0"}));
    EXPECT_TRUE(sorted_labels({}).empty());
}

// ------------------------------------------------------------------ colours

TEST(Colours, HsvTable) {
    struct Row {
        double h, s, v;
        Rgb rgb;
    };
    const Row rows[] = {
        {0.0, 1.0, 1.0, {1.0, 0.0, 0.0}},   {1.0, 1.0, 1.0, {1.0, 0.0, 0.0}},
        {-0.25, 1.0, 1.0, {0.5, 0.0, 1.0}}, {0.75, 1.0, 1.0, {0.5, 0.0, 1.0}},
        {0.5, 1.0, 1.0, {0.0, 1.0, 1.0}},   {-1e-17, 1.0, 1.0, {1.0, 0.0, 0.0}},  // wraps to exactly 1.0: sector 0
        {0.3, 0.0, 0.7, {0.7, 0.7, 0.7}},   {0.9, 0.0, 0.2, {0.2, 0.2, 0.2}},
        {NaN, 1.0, 1.0, {1.0, 0.0, 0.0}},   // not finite: hue 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.h);
        const Rgb c = hsv_to_rgb(r.h, r.s, r.v);
        EXPECT_DOUBLE_EQ(c.r, r.rgb.r);
        EXPECT_DOUBLE_EQ(c.g, r.rgb.g);
        EXPECT_DOUBLE_EQ(c.b, r.rgb.b);
    }
}

TEST(Colours, SeriesHuesAndLabelHues) {
    const Rgba expected[] = {
        {0.95, 0.703, 0.3325, 1.0}, {0.5228, 0.3325, 0.95, 1.0}, {0.3325, 0.95, 0.3426, 1.0}, {0.95, 0.3325, 0.5026, 1.0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(series_color(i)[k], expected[i][k], 1e-3) << "series " << i;

    // Probing: 137 degrees at a time past used hues; all used gives the start.
    std::bitset<360> used;
    EXPECT_EQ(pick_hue(300, used), 300);
    used.set(300);
    EXPECT_EQ(pick_hue(300, used), 77);
    used.set(77);
    EXPECT_EQ(pick_hue(300, used), 214);
    used.set();
    EXPECT_EQ(pick_hue(300, used), 300);

    const Rgba red = hue_color(0);
    EXPECT_DOUBLE_EQ(red[0], 0.95);
    EXPECT_NEAR(red[1], 0.19, 1e-12);
    EXPECT_NEAR(red[2], 0.19, 1e-12);
    EXPECT_EQ(red[3], 1.0);

    // Start hues are fixed (FNV-1a of kind, NUL, text), the same in every run.
    EXPECT_EQ(label_start_hue(Label(-1)), 276);
    EXPECT_EQ(label_start_hue(Label(1)), 257);
    EXPECT_EQ(label_start_hue(Label("1")), 115);
    EXPECT_EQ(label_start_hue(Label("walk")), 185);
    EXPECT_EQ(label_start_hue(Label(1.5)), 299);
}

// ------------------------------------------------------------- view window

TEST(ViewWindow, ClampTable) {
    struct Row {
        std::int64_t n;
        double lo, hi, want_lo, want_hi;
    };
    const Row rows[] = {
        {100, 10, 20, 10, 20},  {100, 20, 10, 20, 22},    {100, -5, 5, 0, 10},    {100, 95, 110, 85, 100},
        {100, 0, 500, 0, 100},  {100, 10, 10.5, 10, 12},  {100, 99.5, 100, 98, 100},
        {1, 0.2, 0.7, 0, 1},    {1, -4, 9, 0, 1},         {3, 0, 1, 0, 2},        {0, 5, 7, 0, 1},
        {-2, 5, 7, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n=" << r.n << " (" << r.lo << ", " << r.hi << ")");
        ViewWindow v{r.lo, r.hi, -1, 1};
        v.clamp_x(r.n);
        EXPECT_DOUBLE_EQ(v.xmin, r.want_lo);
        EXPECT_DOUBLE_EQ(v.xmax, r.want_hi);
    }
}

TEST(ViewWindow, ZoomTable) {
    struct Row {
        double lo, hi, mouse, wheel, want_lo, want_hi;
    };
    const Row x_rows[] = {
        {0, 100, 50, 1, 7.5, 92.5},       {0, 100, 50, 2, 13.875, 86.125}, {0, 100, 50, -1, 0, 100},
        {0, 100, 50, 0, 0, 100},          {0, 100, 120, 1, 15, 100},
        {40, 41, 40.5, 3, 40.1929375, 42.1929375},  // below the minimum width the left edge stays
    };
    for (const Row& r : x_rows) {
        SCOPED_TRACE(testing::Message() << "x (" << r.lo << ", " << r.hi << ") at " << r.mouse << " wheel " << r.wheel);
        ViewWindow v{r.lo, r.hi, -1, 1};
        v.zoom_x(100, r.mouse, r.wheel);
        EXPECT_NEAR(v.xmin, r.want_lo, 1e-6);
        EXPECT_NEAR(v.xmax, r.want_hi, 1e-6);
    }
    ViewWindow y{0, 1, -1, 1};
    y.zoom_y(0.5, 2);
    EXPECT_NEAR(y.ymin, -0.58375, 1e-12);
    EXPECT_NEAR(y.ymax, 0.86125, 1e-12);
    ViewWindow inverted{0, 1, 1, -1};
    inverted.zoom_y(0, 1);
    inverted.zoom_y(0, -3);
    EXPECT_EQ(inverted.ymin, 1);
    EXPECT_EQ(inverted.ymax, -1);
}

// The value window only ever becomes another usable window: finite ends, a
// finite width, the lower end below the upper. A zoom that cannot give one
// leaves the window as it was, so a later zoom can still bring it back.
TEST(ViewWindow, ZoomingTheValueAxisNeverLeavesUsableWindows) {
    auto usable = [](const ViewWindow& v) { return std::isfinite(v.ymax - v.ymin) && v.ymin < v.ymax; };

    ViewWindow out{0, 1, -1.25, 1.25};
    for (int notch = 0; notch < 5000; ++notch) {
        out.zoom_y(0.3, -1);
        ASSERT_TRUE(usable(out)) << "after " << notch + 1 << " notches out: (" << out.ymin << ", " << out.ymax << ")";
    }
    const ViewWindow widest = out;
    out.zoom_y(0.3, 1);
    EXPECT_LT(out.ymax - out.ymin, widest.ymax - widest.ymin) << "and it zooms back in";

    struct Turn {
        double wheel;
        double mouse;
    };
    const Turn refused[] = {{-100000, 0.3}, {-1e300, 0.3}, {-5000, 0.3}, {100000, 0.3},
                            {1e300, 0.3},   {-1, INF},     {-1, NaN}};
    for (const Turn& t : refused) {
        ViewWindow v{0, 1, -1.25, 1.25};
        v.zoom_y(t.mouse, t.wheel);
        EXPECT_EQ(v.ymin, -1.25) << "wheel " << t.wheel << " at " << t.mouse;
        EXPECT_EQ(v.ymax, 1.25) << "wheel " << t.wheel << " at " << t.mouse;
    }
}

TEST(ViewWindow, FitAndMouseRectangle) {
    struct Fit {
        std::vector<double> values;
        double lo, hi;
    };
    const Fit fits[] = {
        {{0, 10, 5, 2}, -1.25, 11.25},
        {{3, 3, 3}, 3.0 - 6.25e-10, 3.0 + 6.25e-10},
        {{NaN, NaN}, -1.25, 1.25},
        {{NaN, 1, NaN, 3}, 0.75, 3.25},
        {{}, -1.25, 1.25},
        // Infinite values are left out like NaN: no window can show them.
        {{1, INF, 3}, 0.75, 3.25},
        {{-INF, 1, 3, INF}, 0.75, 3.25},
        {{INF, -INF, NaN}, -1.25, 1.25},
        {{INF}, -1.25, 1.25},
        // The span of the largest values does not overflow.
        {{1e308, 1.5e308}, 0.9375e308, 1.5625e308},
        {{-1.5e308, -1e308}, -1.5625e308, -0.9375e308},
        // At most a notch of zoom narrower than the largest double: the middle
        // of data spread wider.
        {{1e308, -1e308}, -0.425 * BIGGEST, 0.425 * BIGGEST},
        {{BIGGEST, -BIGGEST}, -0.425 * BIGGEST, 0.425 * BIGGEST},
        {{0, BIGGEST}, 0.075 * BIGGEST, 0.925 * BIGGEST},
        // Near the largest double it moves inwards, keeping its width.
        {{0.5 * BIGGEST, BIGGEST}, 0.375 * BIGGEST, BIGGEST},
        // Large values: a trillionth of their size at least.
        {{1e8, 1e8}, 1e8 - 6.25e-5, 1e8 + 6.25e-5},
    };
    for (const Fit& f : fits) {
        SCOPED_TRACE(testing::Message() << "fitting " << testing::PrintToString(f.values));
        double lo = 0, hi = 0;
        fit_y(f.values, lo, hi);
        EXPECT_DOUBLE_EQ(lo, f.lo);
        EXPECT_DOUBLE_EQ(hi, f.hi);
    }

    struct Hit {
        ImVec2 mouse, pos, size;
        bool inside;
    };
    const Hit hits[] = {
        {{5, 5}, {0, 0}, {10, 10}, true},    {{10, 10}, {0, 0}, {10, 10}, true},  // edges count
        {{10.01f, 5}, {0, 0}, {10, 10}, false}, {{-0.01f, 5}, {0, 0}, {10, 10}, false},
        {{3, 4}, {3, 4}, {0, 0}, true},      {{3, 4.5f}, {3, 4}, {0, 0}, false},
        {{NAN, 5}, {0, 0}, {10, 10}, false},  {{5, 5}, {0, 0}, {NAN, 10}, false},
        {{5, 5}, {0, 0}, {-4, 10}, false},
    };
    for (const Hit& h : hits) EXPECT_EQ(mouse_in_rect(h.mouse, h.pos, h.size), h.inside) << h.mouse.x << "," << h.mouse.y;
}

// For any finite data the fitted value window has distinct ends and a width
// that is finite as computed, holds the data (or, for data spread wider than
// a fitted window gets, the middle of it, that wide), and one notch of zoom
// either way and a pan of one pixel either way move it (a pan towards the
// largest double stops there).
TEST(ViewWindow, TheFittedValueWindowOfAnyFiniteDataZoomsAndPans) {
    namespace wc = window_checks;
    const wc::WindowSteps steps{[](wc::ValueWindow w, double at, double wheel) {
                                    ViewWindow v{0, 1, w.lo, w.hi};
                                    v.zoom_y(at, wheel);
                                    return wc::ValueWindow{v.ymin, v.ymax};
                                },
                                [](wc::ValueWindow w, double up) {
                                    ViewWindow v{0, 1, w.lo, w.hi};
                                    v.pan_y(-up);
                                    return wc::ValueWindow{v.ymin, v.ymax};
                                }};
    auto fault_of = [&](const std::vector<double>& values) -> std::string {
        double lo = 0, hi = 0;
        fit_y(values, lo, hi);
        std::string fault = wc::window_fault({lo, hi}, steps);
        if (!fault.empty()) return fault;
        double data_lo = INF, data_hi = -INF;
        for (const double v : values)
            if (std::isfinite(v)) data_lo = std::min(data_lo, v), data_hi = std::max(data_hi, v);
        if (!(data_lo <= data_hi)) return lo == -1.25 && hi == 1.25 ? "" : "no data, yet not the default window";
        // An eighth of the span on either side: 1.25 times the span in all.
        if ((data_hi * 0.5 - data_lo * 0.5) * 2.5 <= axis_window::FIT_WIDEST) {
            if (lo > data_lo || hi < data_hi) return "the window does not hold the data";
        } else {
            const double centre = data_lo * 0.5 + data_hi * 0.5;
            if (std::fabs((hi - lo) - axis_window::FIT_WIDEST) > axis_window::FIT_WIDEST * 1e-12)
                return "data spread wide, a window of another width";
            if (!(lo <= centre && centre <= hi)) return "data spread wide, a window off its middle";
        }
        return "";
    };

    constexpr double DENORM = std::numeric_limits<double>::denorm_min();
    std::vector<wc::NamedData> table = wc::named_extremes();
    table.insert(table.end(), {
                                  {"constant 1e8", {1e8, 1e8, 1e8}},
                                  {"constant -3e15", {-3e15, -3e15}},
                                  {"constant 1e300", {1e300}},
                                  {"1e8 and the next double", {1e8, std::nextafter(1e8, INF)}},
                                  {"+-1e308", {1e308, -1e308}},
                                  {"a sine of amplitude 1e308", wc::sine(1e308, 0.0)},
                                  {"denormals", {DENORM, 3 * DENORM, 1e-310}},
                                  {"zero and a denormal", {0.0, -DENORM}},
                                  {"mixed", {-1e308, 1e-300, 7.0, DENORM, 1e8, NaN, INF}},
                                  {"nothing finite", {NaN, -INF}},
                              });
    for (const auto& row : table) EXPECT_EQ(fault_of(row.values), "") << row.name;
    wc::ExtremeData data(2024);
    EXPECT_EQ(wc::faults_over(data, 100'000, fault_of), "");
}

TEST(ViewWindow, SampleUnderAPlotX) {
    struct Row {
        double x;
        std::optional<std::int64_t> index;
    };
    const Row rows[] = {{2.5, 2},  {3.5, 4},  {-0.5, 0}, {2.4, 2},           {2.6, 3},          {-7.0, 0},
                        {9.4, 9},  {9.6, 9},  {1e300, 9}, {-1e300, 0},       {NaN, std::nullopt}, {INF, std::nullopt},
                        {-INF, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(sample_index(r.x, 10), r.index) << r.x;
    EXPECT_EQ(sample_index(0.0, 0), std::nullopt);
}
