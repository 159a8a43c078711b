// The plot widget: records, data resolution, colours and smoothing as tables;
// the frame (fitting, limits, redraws, failures) and the items in a headless
// tile, read back through the plot canvas's record of the items it drew.

#include "mosaro/widgets/plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/widgets/plot_detail.hpp"
#include "plot_tile.hpp"

using namespace mosaro;
using widget_test::PlotTile;
namespace pc = mosaro::plot_canvas;
namespace pd = mosaro::plot_detail;

namespace {

// Tests the plot widget at two levels. The tables call the helpers for data, colours, size and
// smoothing directly and mostly compare exact doubles. The frame and item tests put a Plot in a
// headless tile, step frames, and then read the canvas's record of the last plot's items, the tile
// state and the number of redraws asked for. Axis limits are sampled from inside the frame, by a
// series function that the plot calls while it resolves its items. A frame must therefore have run
// before items or limits mean anything.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using Doubles = std::vector<double>;

// Conversion happens in DoubleSeries, so its exceptions come out of this helper. The values are
// copied because the span may point into the series, which ends here.
Doubles doubles(const SeriesData& d) {
    const pd::DoubleSeries s(d);
    return Doubles(s.span().begin(), s.span().end());
}

// Depends on the order of the alternatives in SeriesData: nothing, a vector of doubles, then a
// state value. A reordered variant would make the resolution table report the wrong kinds.
const char* kind_of(const SeriesData& d) {
    switch (d.index()) {
        case 0: return "absent";
        case 1: return "vector";
        default: return "value";
    }
}

// Bitwise equality, so that NaN matches NaN and -0.0 does not match 0.0.
void expect_same(const Doubles& got, const Doubles& want) {
    // A length mismatch stops this helper before it indexes past the shorter vector. The calling
    // test still goes on, because a fatal assertion returns from the helper alone.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
        } else {
            EXPECT_EQ(got[i], want[i]) << "at " << i;
        }
    }
}

// A plot tile holding one plot; the plot's frame is its widget's rectangle.
struct PlotBench {
    // Shared with the tile, so assigning through this pointer changes the plot already on show,
    // while set() puts a new object there. It is declared before the tile because the tile's
    // initialiser uses it.
    std::shared_ptr<Plot> plot;
    PlotTile tile;

    explicit PlotBench(Plot p) : plot(std::make_shared<Plot>(std::move(p))), tile({plot}) {}

    void set(Plot p) {
        plot = std::make_shared<Plot>(std::move(p));
        tile.show({plot});
    }
    std::vector<pc::ItemRecord> items() const {
        const auto last = pc::GetLastPlotItems();
        return {last.begin(), last.end()};
    }
    // A point in the middle of the plot's data area.
    ImVec2 middle() const { return ImVec2(tile.widget_pos[0].x + tile.widget_avail[0].x * 0.5f, tile.widget_pos[0].y + 120); }
    // Builds the same key as the plot does when it notes that it has fitted: the tile's entity and
    // the title. Another title therefore means another flag and a fresh fit.
    std::string fit_key(const std::string& title) const {
        return "__plot_fit_once__:" + std::to_string(tile.entity) + ":" + title;
    }
};

// The x and y ranges the plot showed in its last frame, read from inside it.
struct Shown {
    // All zero until a probe function has run in a frame.
    pc::Rect limits{};
};

}  // namespace

// ------------------------------------------------------------------ records

TEST(PlotRecords, DefaultsFieldOrderAndAdd) {
    const Plot p({.title = "Signals"});
    const PlotFields& f = p.fields();
    EXPECT_TRUE(f.items.empty());
    EXPECT_EQ(f.size, (std::pair<double, double>{0.0, 260.0}));
    EXPECT_EQ(f.x_label, "x");
    EXPECT_EQ(f.y_label, "y");
    EXPECT_TRUE(f.fit);
    EXPECT_FALSE(f.fit_always);
    EXPECT_TRUE(f.wheel_zoom);
    EXPECT_EQ(f.plot_flags + f.x_flags + f.y_flags, 0);
    EXPECT_FALSE(f.x_limits || f.y_limits || f.x_ticks || f.x_tick_positions || f.y_ticks || f.y_tick_positions);
    EXPECT_FALSE(f.x_ticks_manual || f.y_ticks_manual);

    const PlotLine line{"l"};
    EXPECT_FALSE(line.ys.has_value() || line.xs.has_value() || line.y_key || line.x_key || line.color);
    EXPECT_EQ(line.flags, 0);
    EXPECT_FALSE(line.smooth);
    EXPECT_EQ(line.smooth_samples, 8);
    EXPECT_EQ(line.smooth_mode, "catmull");
    EXPECT_EQ(PlotBars{"b"}.bar_size, 0.67);
    EXPECT_EQ(PlotBars{"b"}.shift, 0.0);
    EXPECT_EQ(PlotHistogram{"h"}.bins, -2);
    EXPECT_EQ(PlotHistogram{"h"}.bar_scale, 1.0);
    EXPECT_EQ(PlotShaded{"s"}.yref, 0.0);
    EXPECT_FALSE(PlotShaded{"s"}.ys2.has_value());

    // ys comes before xs.
    const PlotStairs stairs{"st", {1, 2}, {3, 4}};
    EXPECT_EQ(doubles(stairs.ys.resolve({})), (Doubles{1, 2}));
    EXPECT_EQ(doubles(stairs.xs.resolve({})), (Doubles{3, 4}));

    const PlotLine a{"a"};
    const PlotScatter b{"b"};
    const PlotBars c{"c"};
    // add returns a new plot with the items appended in argument order, so `p`, `one` and `three`
    // can be compared side by side afterwards.
    const Plot one = p.add(a);
    const Plot three = one.add(b, c);
    EXPECT_TRUE(p.fields().items.empty()) << "add leaves the receiver alone";
    EXPECT_EQ(one.fields().items, (std::vector<PlotItem>{a}));
    EXPECT_EQ(three.fields().items, (std::vector<PlotItem>{a, b, c}));
    EXPECT_EQ(three.add().fields(), three.fields());
    EXPECT_EQ(three.fields().title, "Signals");
}

// ------------------------------------------------------------- resolution

TEST(PlotData, StateKeysWinOverGivenSourcesAndFunctionsRunOnce) {
    auto state = std::make_shared<StateMap>();
    state->set("ys", Value::list({1, 2}));
    // Stored as a plain object in the state. Only functions given as a source are called, so this
    // one must come back as a value.
    state->set("fn", Value(std::make_shared<SeriesSource::Fn>()));  // a function kept in the map
    state->set("none", Value());
    WidgetRenderContext ctx{.state = state};
    int calls = 0;
    const SeriesSource fn = [&](const WidgetRenderContext&) {
        ++calls;
        return Doubles{7, 8};
    };
    const SeriesSource nothing = [](const WidgetRenderContext&) { return std::optional<Doubles>(); };
    const SeriesSource given = Doubles{5, 6};

    struct Row {
        const char* what;
        SeriesSource source;
        std::optional<std::string> key;
        const char* kind;
    };
    // The kind shows which side was used: "value" came from the state, "vector" from the given
    // source. Once a key is named the given source is out of play, so {5, 6} with the key
    // "missing" gives "absent" and does not fall back to the vector.
    const Row rows[] = {
        {"value", given, std::nullopt, "vector"},
        {"key", {}, "ys", "value"},
        {"both: the key wins", given, "ys", "value"},
        {"key missing: absent, value ignored", given, "missing", "absent"},
        {"key holding None", given, "none", "absent"},
        {"function", fn, std::nullopt, "vector"},
        {"function answering nothing", nothing, std::nullopt, "absent"},
        {"neither", {}, std::nullopt, "absent"},
        {"a function in the map is not called", {}, "fn", "value"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_STREQ(kind_of(pd::resolve_keyed(ctx, r.key, r.source)), r.kind);
    }
    // One row uses `fn`, so one call in total means that resolving evaluates a source function a
    // single time.
    EXPECT_EQ(calls, 1);
    // Resolving the stored function succeeds; it is the conversion to doubles that refuses it.
    EXPECT_THROW(doubles(pd::resolve_keyed(ctx, std::string("fn"), {})), TypeError);

    // x is resolved before y.
    std::string order;
    const SeriesSource xs = [&](const WidgetRenderContext&) {
        order += "x";
        return Doubles{};
    };
    const SeriesSource ys = [&](const WidgetRenderContext&) {
        order += "y";
        return Value::list({1});
    };
    const auto [x, y] = pd::resolve_xy(ctx, xs, ys, std::nullopt, std::nullopt);
    EXPECT_EQ(order, "xy");
    EXPECT_EQ(doubles(y), (Doubles{1}));
    // With no source at all x stays absent here. Numbering the points 0, 1, 2 is left to the items
    // that allow it, such as lines.
    const auto [kx, ky] = pd::resolve_xy(ctx, {}, {}, std::nullopt, std::nullopt);
    EXPECT_STREQ(kind_of(kx), "absent");
    EXPECT_STREQ(kind_of(ky), "absent");
}

TEST(PlotData, SeriesBecomeDoubles) {
    struct Row {
        Value v;
        Doubles want;
    };
    // List elements are converted one by one: true counts as 1, and text is parsed with
    // surrounding spaces allowed, "-inf" included. Integer arrays are widened to doubles.
    const Row rows[] = {
        {Value::list({1, 2.5, "3"}), {1.0, 2.5, 3.0}},
        {Value::list({}), {}},
        {Value::list({true, " 4 ", "-inf"}), {1.0, 4.0, -INF}},
        {Value(make_array(std::vector<std::int64_t>{1, 2})), {1.0, 2.0}},
        {Value(make_array(std::vector<double>{0.5, NaN})), {0.5, NaN}},
    };
    for (const Row& r : rows) expect_same(doubles(r.v), r.want);

    const ArrayPtr array = make_array(std::vector<double>{1, 2, 3});
    const pd::DoubleSeries borrowed{SeriesData(Value(array))};
    EXPECT_EQ(borrowed.span().data(), array->data<double>().data()) << "a float64 array is read without a copy";

    // Text that is no number is a ValueError. The other cases have the wrong shape or type and
    // give a TypeError: a nested list, a single number, a 2 by 2 array and absent data. "123" is
    // refused as a whole and not read as three digits.
    EXPECT_THROW(doubles(Value::list({1, "x"})), ValueError);
    EXPECT_THROW(doubles(Value::list({1, Value::list({})})), TypeError);
    EXPECT_THROW(doubles(Value(3)), TypeError);
    EXPECT_THROW(doubles(Value("123")), TypeError);
    EXPECT_THROW(doubles(Value(make_array(std::vector<double>{1, 2, 3, 4}, {2, 2}))), TypeError);
    EXPECT_THROW(doubles(SeriesData()), TypeError);
}

TEST(PlotData, ColoursOnEitherScale) {
    struct Row {
        PlotColor in;
        std::array<double, 4> out;
    };
    // One component above 1 puts the whole colour on the 0 to 255 scale. In (0.5, 0.5, 0.5, 2) the
    // alpha does that, so 0.5 becomes 0.5 / 255, about 0.00196, while (1, 1, 1) stays as it is. An
    // alpha left out is 1.0 on both scales. Values outside the range pass through: -0.5 stays, and
    // 510 becomes 2.0.
    const Row rows[] = {
        {PlotColor(1.0, 0.5, 0.0), {1.0, 0.5, 0.0, 1.0}},
        {PlotColor(255, 128, 0), {1.0, 0.5019607843137255, 0.0, 1.0}},
        {PlotColor(255, 0, 0, 128), {1.0, 0.0, 0.0, 0.5019607843137255}},
        {PlotColor(1, 1, 1), {1.0, 1.0, 1.0, 1.0}},
        {PlotColor(0.5, 0.5, 0.5, 2), {0.00196078431372549, 0.00196078431372549, 0.00196078431372549, 0.00784313725490196}},
        {PlotColor(-0.5, 0.2, 0.3), {-0.5, 0.2, 0.3, 1.0}},
        {PlotColor(510, 0, 0), {2.0, 0.0, 0.0, 1.0}},  // not clamped
    };
    for (const Row& r : rows) EXPECT_EQ(pd::as_rgba(r.in), r.out);
}

TEST(PlotData, SizeTakesTheRegionForSidesNotGiven) {
    struct Row {
        std::pair<double, double> size;
        ImVec2 region;
        ImVec2 want;
        int queries;
    };
    // A side of zero or less takes the region's value, and a region that is negative or NaN there
    // gives 0. A NaN side also gives 0 but does not ask for the region, and 1e300 is cut to 1e9.
    // The last number counts calls: two open sides share one query, and two given sides make none.
    const Row rows[] = {
        {{300, 0}, {500, 120}, {300, 120}, 1},      {{-1, -1}, {-4, 120}, {0, 120}, 1},
        {{300, 200}, {500, 120}, {300, 200}, 0},    {{NaN, 50}, {500, 120}, {0, 50}, 0},
        {{0, 260}, {NAN, 120}, {0, 260}, 1},        {{1e300, 10}, {0, 0}, {1e9f, 10}, 0},
    };
    for (const Row& r : rows) {
        int queries = 0;
        const ImVec2 got = pd::resolve_plot_size(r.size, [&] {
            ++queries;
            return r.region;
        });
        EXPECT_EQ(got.x, r.want.x) << r.size.first;
        EXPECT_EQ(got.y, r.want.y) << r.size.second;
        EXPECT_EQ(queries, r.queries);
    }
}

// -------------------------------------------------------------- smoothing

TEST(PlotSmoothing, ExactResults) {
    struct Row {
        const char* what;
        bool catmull;
        Doubles xs, ys;
        std::int64_t s;
        Doubles want_x, want_y;
    };
    // Catmull-Rom resamples inner segments only, as the first and last lack a neighbour. Points 0,
    // 1, 2, 3 at s = 2 give x = 0, 1, 1.5, 2, 3. With fewer than four common points it falls back
    // to linear. x is splined as well, so uneven spacing can make it run backwards: 10, 10.67,
    // 10.5, 10.33, 11. When there is nothing to resample the inputs come back uncut, even at
    // unequal lengths. The last row pins the formula at t = 0, where infinity times zero gives
    // NaN.
    const Row rows[] = {
        {"linear", false, {0, 2}, {0, 4}, 4, {0.0, 0.5, 1.0, 1.5, 2.0}, {0.0, 1.0, 2.0, 3.0, 4.0}},
        {"unequal lengths", false, {0, 1, 2}, {5, 7}, 3,
         {0.0, 0.3333333333333333, 0.6666666666666666, 1.0}, {5.0, 5.666666666666667, 6.333333333333333, 7.0}},
        {"copies keep their lengths", false, {0, 1, 2, 3, 4}, {9}, 8, {0, 1, 2, 3, 4}, {9}},
        {"s = 1 copies", false, {0, 1}, {2, 3}, 1, {0, 1}, {2, 3}},
        {"s = 0 copies", true, {0, 1, 2, 3}, {2, 3, 4, 5}, 0, {0, 1, 2, 3}, {2, 3, 4, 5}},
        {"s < 0 copies", true, {0, 1}, {2, 3}, -4, {0, 1}, {2, 3}},
        {"catmull with three points is linear", true, {0, 1, 2}, {0, 1, 0}, 4,
         {0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}, {0.0, 0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0}},
        {"common length three", true, {0, 1, 2, 3, 4}, {0, 1, 0}, 4,
         {0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}, {0.0, 0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0}},
        {"catmull four points", true, {0, 1, 2, 3}, {0, 1, 0, 1}, 2, {0.0, 1.0, 1.5, 2.0, 3.0}, {0.0, 1.0, 0.5, 0.0, 1.0}},
        {"uneven x", true, {0, 10, 11, 21}, {0, 0, 0, 0}, 4, {0.0, 10.0, 10.671875, 10.5, 10.328125, 11.0, 21.0},
         {0, 0, 0, 0, 0, 0, 0}},
        {"infinity at t = 0", false, {0, INF}, {0, 0}, 2, {NaN, INF, INF}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const pd::XY got = r.catmull ? pd::catmull_rom_spline(r.xs, r.ys, r.s) : pd::linear_smooth(r.xs, r.ys, r.s);
        expect_same(got.first, r.want_x);
        expect_same(got.second, r.want_y);
    }
}

// In one frame of a plot only the segments in view are resampled, at no more
// points in all than the budget: what shows is the same spline, and a big
// series costs what the plot's width does.
TEST(PlotSmoothing, ForAViewOnlyTheSegmentsInViewAreResampledWithinTheBudget) {
    // x equals the index here, so the run with an empty x span, which stands for the index, must
    // give the same result as the run with xs.
    const std::size_t n = 100;
    Doubles xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = static_cast<double>(i);
        ys[i] = std::sin(static_cast<double>(i) * 0.7) * static_cast<double>(i % 3);
    }
    // The view cuts through segments at both ends. It holds the five points 41 to 45 and touches
    // six segments, 40-41 up to 45-46.
    const double lo = 40.5, hi = 45.5;
    // The points with x in view, in order.
    auto in_view = [&](const pd::XY& xy) {
        pd::XY out;
        for (std::size_t i = 0; i < xy.first.size(); ++i) {
            if (xy.first[i] < lo || xy.first[i] > hi) continue;
            out.first.push_back(xy.first[i]);
            out.second.push_back(xy.second[i]);
        }
        return out;
    };
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "catmull");
        const pd::XY full = linear ? pd::linear_smooth(xs, ys, 8) : pd::catmull_rom_spline(xs, ys, 8);
        for (const bool index_x : {false, true}) {
            pd::XY got{{-1.0}, {-1.0}};  // what was there goes
            // The budget of 100'000 is ample, so the segments in view get all 8 samples and must
            // match the full spline exactly, not just nearly.
            ASSERT_TRUE(pd::smooth_for_view(index_x ? std::span<const double>() : xs, ys, 8, linear, lo, hi, 100'000, got));
            EXPECT_EQ(in_view(got), in_view(full));
            EXPECT_LT(got.first.size(), n + 20 * 8) << "the segments out of view keep their points";
            EXPECT_EQ(got.first.front(), 0.0);
            EXPECT_EQ(got.first.back(), 99.0);
        }
        // A small budget lowers the samples per segment; below 2 there is nothing to resample.
        pd::XY got;
        // Six segments at 8 samples need 48 points, more than the 40 allowed, so each gets fewer
        // samples. The result must still be denser than the raw points in view.
        ASSERT_TRUE(pd::smooth_for_view(xs, ys, 8, linear, lo, hi, 40, got));
        EXPECT_LE(got.first.size(), n + 40);
        EXPECT_GT(in_view(got).first.size(), in_view(pd::XY{xs, ys}).first.size());
        // Ten points over six segments leave one each, which is below 2, so the call answers
        // false.
        EXPECT_FALSE(pd::smooth_for_view(xs, ys, 8, linear, lo, hi, 10, got));
        // With everything in view there are 99 segments, and two samples for each need 198 points.
        // The budget here is 197, one short.
        EXPECT_FALSE(pd::smooth_for_view(xs, ys, 8, linear, -INF, INF, 2 * (n - 1) - 1, got)) << "all in view";
        EXPECT_FALSE(pd::smooth_for_view(xs, ys, 1, linear, lo, hi, 100'000, got)) << "one sample per segment";
    }
}

TEST(PlotSmoothing, SineWave) {
    const auto [xs, ys] = sine_wave({.n = 5});
    expect_same(xs, {0.0, 0.25, 0.5, 0.75, 1.0});
    // The tiny values are what sin gives for the doubles nearest pi and two pi. They are compared
    // exactly, so rearranging the arithmetic in sine_wave can break this line.
    expect_same(ys, {0.0, 1.0, 1.2246467991473532e-16, -1.0, -2.4492935982947064e-16});
    // Fewer than two points cannot span 0 to 1, so 1, 0 and negative counts all give the two end
    // points.
    for (const std::int64_t n : {1, 0, -3}) {
        const auto [x2, y2] = sine_wave({.n = n});
        expect_same(x2, {0.0, 1.0});
        expect_same(y2, {0.0, -2.4492935982947064e-16});
    }
    const auto [x3, y3] = sine_wave({.n = 3, .phase = std::numbers::pi / 2});
    ASSERT_EQ(y3.size(), 3u);
    // A quarter-turn phase turns the sine into a cosine: 1, -1, 1 at x = 0, 0.5, 1. These checks
    // allow for rounding.
    EXPECT_DOUBLE_EQ(y3[0], 1.0);
    EXPECT_DOUBLE_EQ(y3[1], -1.0);
    EXPECT_DOUBLE_EQ(y3[2], 1.0);
    EXPECT_EQ(sine_wave({.n = 4, .cycles = 2}).second.size(), 4u);
}

// ------------------------------------------------------------------ frame

TEST(PlotFrame, ALineFromTileStateIsDrawnAndHoveringItAsksForFrames) {
    PlotBench b(Plot({.title = "Signals", .items = {PlotLine{.label = "level", .y_key = "level", .color = PlotColor(255, 0, 0)}}}));
    b.tile.state->set("level", Value::list({1, 4, 9}));
    b.tile.gui.step();
    auto items = b.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, pc::ItemKind_Line);
    EXPECT_EQ(items[0].form, pc::ItemForm_XY);
    EXPECT_EQ(items[0].count, 3);
    EXPECT_STREQ(items[0].label_id, "level");
    EXPECT_EQ(items[0].color, IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(items[0].extents.x.min, 0.0) << "drawn at x = 0, 1, 2";
    EXPECT_EQ(items[0].extents.x.max, 2.0);
    EXPECT_EQ(items[0].extents.y.min, 1.0);
    EXPECT_EQ(items[0].extents.y.max, 9.0);
    // The line pushed its own colour, and an empty stack shows that it was popped again.
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
    EXPECT_EQ(b.tile.state->get(b.fit_key("Signals")), Value(true));

    // A new value written by a callback shows in the next frame.
    b.tile.state->set("level", Value::list({2, 3, 5, 8}));
    b.tile.gui.step();
    EXPECT_EQ(b.items()[0].count, 4);

    // Hovered: a frame is asked for while a button is down or the wheel turns, once per frame.
    b.tile.gui.hover(b.middle());
    // Reset after the pointer has moved, so that the counts below include only frames asked for
    // while it rests on the plot.
    b.tile.redraws = 0;
    b.tile.gui.step();
    EXPECT_EQ(b.tile.redraws, 0) << "hovered and idle";
    b.tile.gui.mouse_down(ImGuiMouseButton_Right);
    b.tile.gui.mouse_down(ImGuiMouseButton_Middle);
    b.tile.gui.step(3);
    // Two buttons held over three frames give 3 and not 6: a frame is asked for once, however many
    // reasons there are.
    EXPECT_EQ(b.tile.redraws, 3);
    b.tile.gui.mouse_up(ImGuiMouseButton_Right);
    b.tile.gui.mouse_up(ImGuiMouseButton_Middle);
    b.tile.gui.wheel(b.middle(), 1.0f);
    EXPECT_EQ(b.tile.redraws, 4);  // the wheel frame (buttons already up)
    // The next two presses must add nothing: the first is on the plot but without actions, the
    // second has actions but is away from the plot. The count therefore stays at 4.
    b.tile.with_actions = false;
    b.tile.gui.mouse_down();
    b.tile.gui.step();
    b.tile.gui.mouse_up();
    b.tile.gui.hover(ImVec2(5, 690));  // away from the plot
    b.tile.with_actions = true;
    b.tile.gui.mouse_down();
    b.tile.gui.step();
    b.tile.gui.mouse_up();
    b.tile.gui.step();
    EXPECT_EQ(b.tile.redraws, 4);
}

TEST(PlotFrame, FitsOncePerTileAndTitleOnceThereIsData) {
    // The plot holds this same vector, so the test can change the data between frames without
    // building a new plot.
    auto data = std::make_shared<Doubles>();
    PlotBench b(Plot({.title = "Fit", .items = {PlotLine{.label = "l", .ys = data}}}));
    Shown shown;
    // The probe answers nothing, so it adds no item and no data to fit. It is appended last and
    // runs while the plot is open, which is where the limits can be sampled.
    auto watch = [&](const Plot& p) {
        // The plot's limits as the items see them: read through a function series.
        Plot with = p.add(PlotLine{.label = "##probe", .ys = [&](const WidgetRenderContext&) {
                                        shown.limits = pc::GetPlotLimits();
                                        return std::optional<Doubles>();
                                    }});
        b.set(std::move(with));
    };
    watch(Plot({.title = "Fit", .items = {PlotLine{.label = "l", .ys = data}}}));
    const std::string key = b.fit_key("Fit");

    b.tile.gui.step(2);
    // Setting the flag on an empty frame would use up the one fit before any data arrived.
    EXPECT_FALSE(b.tile.state->contains(key)) << "nothing to fit yet: no flag";
    *data = {10, 20, 30};  // the shared series gains data
    b.tile.gui.step();
    EXPECT_EQ(b.tile.state->get(key), Value(true));
    // One more frame before reading, because the probe samples the limits while the items of a
    // frame are still being resolved.
    b.tile.gui.step();
    EXPECT_EQ(shown.limits.x.min, 0.0);
    EXPECT_EQ(shown.limits.x.max, 2.0);
    EXPECT_EQ(shown.limits.y.min, 10.0);
    EXPECT_EQ(shown.limits.y.max, 30.0);

    // No more fitting: the user's pan stays, new data does not refit.
    b.tile.gui.drag(b.middle(), ImVec2(b.middle().x - 100, b.middle().y), 2);
    b.tile.gui.step();
    const pc::Rect panned = shown.limits;
    // Dragging 100 pixels to the left moves the view to higher x, so the minimum leaves 0. This
    // also proves that the drag worked, without which the next check would mean little.
    EXPECT_GT(panned.x.min, 0.0);
    *data = {0, 100};
    b.tile.gui.step(2);
    EXPECT_EQ(shown.limits.x.min, panned.x.min);
    // A false flag fits again and is overwritten.
    b.tile.state->set(key, false);
    b.tile.gui.step(2);
    EXPECT_EQ(b.tile.state->get(key), Value(true));
    EXPECT_EQ(shown.limits.x.max, 1.0);
    EXPECT_EQ(shown.limits.y.max, 100.0);

    // fit_always: every frame, never a flag; limits set with Always win on their axis.
    b.tile.state->clear();
    watch(Plot({.title = "Fit", .items = {PlotLine{.label = "l", .ys = data}}, .fit = false, .fit_always = true,
                .x_limits = std::pair<double, double>{-5, 5}}));
    b.tile.gui.step(2);
    EXPECT_EQ(shown.limits.x.min, -5.0);
    EXPECT_EQ(shown.limits.x.max, 5.0);
    EXPECT_EQ(shown.limits.y.max, 100.0);
    *data = {0, 50};
    b.tile.gui.step(2);
    EXPECT_EQ(shown.limits.y.max, 50.0);
    EXPECT_FALSE(b.tile.state->contains(key));

    // Limits given once with fitting on: x keeps them, y is fitted.
    watch(Plot({.title = "Other", .items = {PlotLine{.label = "l", .ys = data}}, .x_limits = std::pair<double, double>{3, 4}}));
    b.tile.gui.step(2);
    // The data runs from x = 0 to 1, so a minimum of 3 can only come from the given limits. The
    // new title has no flag yet, which is why y is fitted.
    EXPECT_EQ(shown.limits.x.min, 3.0);
    EXPECT_EQ(shown.limits.y.max, 50.0);
}

// A plot given another title by assignment fits once under the new title.
TEST(PlotFrame, AnAssignedPlotFitsUnderItsNewTitle) {
    PlotBench b(Plot({.title = "Before", .items = {PlotLine{.label = "l", .ys = {1, 2}}}}));
    b.tile.gui.step();
    ASSERT_EQ(b.tile.state->get(b.fit_key("Before")), Value(true));
    *b.plot = Plot({.title = "After", .items = {PlotLine{.label = "l", .ys = {1, 2}}}});
    b.tile.gui.step();
    // The key has to be built from the title at the time of drawing. One remembered from
    // construction would still be "Before", whose flag is set.
    EXPECT_TRUE(b.tile.state->contains(b.fit_key("After")));
}

TEST(PlotFrame, APlotOutOfViewIsNotBegunAndFitsWhenItShows) {
    PlotBench b(Plot({.title = "Hidden", .items = {PlotLine{.label = "l", .ys = {1, 2}}}}));
    bool far = true;
    // The callback refers to `far` itself, so changing the variable later moves the child window
    // without installing a new callback.
    b.tile.gui.set_ui_in_window([&] {
        if (far) ImGui::SetCursorPosY(5000);  // below the window: the child is clipped, its items skipped
        ImGui::BeginChild("##holder", ImVec2(500, 400));
        b.tile.draw_widgets();
        ImGui::EndChild();
    });
    b.tile.gui.step(2);
    // A flag written while the plot was clipped would make it appear later with limits that were
    // never fitted.
    EXPECT_FALSE(b.tile.state->contains(b.fit_key("Hidden")));
    far = false;
    b.tile.gui.step();
    EXPECT_EQ(b.tile.state->get(b.fit_key("Hidden")), Value(true));
}

TEST(PlotFrame, LockedAxesDoNotMoveAndTicksAreSet) {
    Shown shown;
    // Serves as data and probe in one: it samples the limits each time the line asks for its
    // points.
    const SeriesSource probe = [&](const WidgetRenderContext&) {
        shown.limits = pc::GetPlotLimits();
        return Doubles{0, 1, 2};
    };
    // Turning wheel_zoom off must hold the axes against dragging as well as the wheel. The ticks
    // have three labels for five positions, and the frames must get through this mismatch.
    PlotBench b(Plot({.title = "Locked",
                      .items = {PlotLine{.label = "l", .ys = probe}},
                      .wheel_zoom = false,
                      .x_ticks = std::vector<std::string>{"a", "b", "c"},
                      .x_tick_positions = Doubles{0, 0.5, 1, 1.5, 2},
                      .x_ticks_manual = true}));
    // The first fit has to be over before the limits are noted, or it would look like movement.
    b.tile.gui.step(2);
    const pc::Rect before = shown.limits;
    b.tile.gui.drag(b.middle(), ImVec2(b.middle().x - 150, b.middle().y + 40), 3);
    b.tile.gui.wheel(b.middle(), 3.0f);
    b.tile.gui.step();
    EXPECT_EQ(shown.limits.x.min, before.x.min);
    EXPECT_EQ(shown.limits.x.max, before.x.max);
    EXPECT_EQ(shown.limits.y.min, before.y.min);
}

TEST(PlotFrame, AFailingItemClosesThePlotAndReachesTheCaller) {
    // The source reads this flag on every call, so the same plot can fail in one frame and recover
    // in the next.
    bool fail = true;
    const SeriesSource failing = [&](const WidgetRenderContext&) -> Doubles {
        if (fail) throw std::runtime_error("no data source");
        return Doubles{1};
    };
    PlotBench b(Plot({.title = "Failing",
                      .items = {PlotLine{.label = "ok", .ys = {1, 2, 3}},
                                PlotLine{.label = "bad", .ys = failing, .color = PlotColor(0, 1, 0)},
                                PlotLine{.label = "after", .ys = {4}}}}));
    EXPECT_THROW(b.tile.gui.step(), std::runtime_error);
    // The failing line has a colour of its own, so this would catch a colour left pushed when the
    // exception passes through.
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
    const auto items = b.items();
    ASSERT_EQ(items.size(), 1u) << "the plot ended after the first item; later items were not drawn";
    EXPECT_EQ(b.tile.state->get(b.fit_key("Failing")), Value(true)) << "the first item had data to fit";
    fail = false;
    // Drawing all three items now shows that the failed frame ended its plot properly and that a
    // new one can begin.
    b.tile.gui.step();
    EXPECT_EQ(b.items().size(), 3u);
}

// ------------------------------------------------------------------ items

// A smoothed line hands the canvas a few points per pixel of the plot's
// width at most, however many points and samples it has, and keeps the full
// samples on the segments in view when the plot is zoomed in.
TEST(PlotItems, ASmoothedLineTakesAFewPointsPerPixelAtMost) {
    const int n = 20'000;
    auto ys = std::make_shared<Doubles>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) (*ys)[static_cast<std::size_t>(i)] = std::sin(i * 0.01) + (i % 7) * 0.1;
    // The most samples a line may ask for. Resampling all 19,999 segments at that rate is the cost
    // that the limit below has to prevent.
    const PlotLine line{.label = "l", .ys = ys, .smooth = true, .smooth_samples = MAX_SMOOTH_SAMPLES};
    for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed to 10 segments" : "all in view");
        // Fitting is off in the zoomed run so that the given x limits decide the view. Each run
        // has its own bench and so starts with fresh state.
        PlotBench b(Plot({.title = "Smooth",
                          .items = {line},
                          .fit = !zoomed,
                          .x_limits = zoomed ? std::optional(std::pair(100.5, 110.5)) : std::nullopt}));
        b.tile.gui.step(2);
        const auto items = b.items();
        ASSERT_EQ(items.size(), 1u);
        const int width = static_cast<int>(b.tile.widget_avail[0].x);
        // The original points are all kept, and resampling may add at most the budget, which grows
        // with the plot's width in pixels.
        EXPECT_LE(items[0].count, n + SMOOTH_POINTS_PER_PIXEL * width);
        if (zoomed) {
            // The view from 100.5 to 110.5 touches 11 segments. A fully sampled segment adds
            // MAX_SMOOTH_SAMPLES - 1 points to the one it already has, and the check asks for ten
            // such segments.
            EXPECT_GE(items[0].count, n + 10 * (MAX_SMOOTH_SAMPLES - 1));
        }
    }
}

TEST(PlotItems, EachKindTakesItsCallFormFromTheDataItHas) {
    auto state = std::make_shared<StateMap>();
    struct Row {
        const char* what;
        PlotItem item;
        // A row that gives no kind expects the item to be left out. That differs from an item
        // drawn with count 0, as an empty ys gives.
        int kind = -1;  // -1: skipped
        int form = 0;
        int count = 0;
    };
    // The lengths differ on purpose, so that the count shows which series set it. x and y are cut
    // to the shorter: y3 with x5 gives 3, bars with y3 and y2 give 2. Shaded values without xs
    // ignore ys2 and keep 3.
    const Doubles y3{1, 4, 9}, x3{0, 1, 2}, x5{0, 1, 2, 3, 4}, y2{5, 6};
    // The smoothed counts follow from 8 samples by default. Four points have one inner segment for
    // Catmull-Rom, giving 3 + 8 = 11, while linear mode resamples all three, giving 3 * 8 + 1 =
    // 25. The mode's name is matched without regard to case. A sample count of -4 is raised to 2,
    // so two points become 3, and 100000 is cut to the maximum.
    const Row rows[] = {
        {"line against the index", PlotLine{.label = "l", .ys = y3}, pc::ItemKind_Line, pc::ItemForm_XY, 3},
        {"line, xs longer", PlotLine{.label = "l", .ys = y3, .xs = x5}, pc::ItemKind_Line, pc::ItemForm_XY, 3},
        {"line without ys", PlotLine{.label = "l", .xs = x3}},
        {"line, empty ys", PlotLine{.label = "l", .ys = Doubles{}}, pc::ItemKind_Line, pc::ItemForm_XY, 0},
        {"line smoothed", PlotLine{.label = "l", .ys = {0, 1, 0, 1}, .smooth = true}, pc::ItemKind_Line, pc::ItemForm_XY, 11},
        {"line smoothed linearly", PlotLine{.label = "l", .ys = {0, 1, 0, 1}, .smooth = true, .smooth_mode = "LiNeAr"},
         pc::ItemKind_Line, pc::ItemForm_XY, 25},
        {"line, one point, smooth", PlotLine{.label = "l", .ys = {3}, .smooth = true}, pc::ItemKind_Line, pc::ItemForm_XY, 1},
        {"line, samples capped", PlotLine{.label = "l", .ys = {0, 1, 0, 1}, .smooth = true, .smooth_samples = 100000},
         pc::ItemKind_Line, pc::ItemForm_XY, MAX_SMOOTH_SAMPLES + 3},
        {"line, samples below 2", PlotLine{.label = "l", .ys = {0, 1}, .smooth = true, .smooth_samples = -4},
         pc::ItemKind_Line, pc::ItemForm_XY, 3},
        {"scatter", PlotScatter{.label = "s", .ys = y3, .xs = x3}, pc::ItemKind_Scatter, pc::ItemForm_XY, 3},
        {"scatter without xs", PlotScatter{.label = "s", .ys = y3}},
        {"bars, values", PlotBars{.label = "b", .ys = y3, .shift = 0.5}, pc::ItemKind_Bars, pc::ItemForm_Values, 3},
        {"bars at xs", PlotBars{.label = "b", .ys = y3, .xs = y2}, pc::ItemKind_Bars, pc::ItemForm_XY, 2},
        {"histogram", PlotHistogram{.label = "h", .values = x5}, pc::ItemKind_Histogram, pc::ItemForm_Values, 5},
        {"histogram by key", PlotHistogram{.label = "h", .values = x5, .key = "hist"}, pc::ItemKind_Histogram,
         pc::ItemForm_Values, 2},
        {"histogram, key missing", PlotHistogram{.label = "h", .values = x5, .key = "nothing"}},
        {"histogram, absurd bins and NaN", PlotHistogram{.label = "h", .values = {NaN, 1, 1, INF}, .bins = 1 << 30},
         pc::ItemKind_Histogram, pc::ItemForm_Values, 4},
        {"histogram, empty, no bins", PlotHistogram{.label = "h", .values = Doubles{}, .bins = 0}, pc::ItemKind_Histogram,
         pc::ItemForm_Values, 0},
        {"shaded, values", PlotShaded{.label = "a", .ys = y3, .ys2 = y2}, pc::ItemKind_Shaded, pc::ItemForm_Values, 3},
        {"shaded against yref", PlotShaded{.label = "a", .ys = y3, .xs = x3}, pc::ItemKind_Shaded, pc::ItemForm_XY, 3},
        {"shaded between curves", PlotShaded{.label = "a", .ys = y3, .xs = x3, .ys2 = y2}, pc::ItemKind_Shaded,
         pc::ItemForm_XYY, 2},
        {"shaded, ys from the map", PlotShaded{.label = "a", .xs = x3, .y_key = "hist"}, pc::ItemKind_Shaded,
         pc::ItemForm_XY, 2},
        {"stairs, values", PlotStairs{.label = "st", .ys = y3}, pc::ItemKind_Stairs, pc::ItemForm_Values, 3},
        {"stairs at xs", PlotStairs{.label = "st", .ys = y3, .xs = x5}, pc::ItemKind_Stairs, pc::ItemForm_XY, 3},
        {"stairs, key missing", PlotStairs{.label = "st", .ys = y3, .y_key = "nothing"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PlotBench b(Plot({.title = "Kinds", .items = {r.item}}));
        // Rows that name this key must count 2, the length of this list, even where the item also
        // has values of its own. The key "nothing" is left unset.
        b.tile.state->set("hist", Value::list({1, 2}));
        b.tile.gui.step();
        const auto items = b.items();
        if (r.kind < 0) {
            // The plot itself is still drawn, so an empty record means that the item was skipped.
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, r.kind);
        EXPECT_EQ(items[0].form, r.form);
        EXPECT_EQ(items[0].count, r.count);
    }
}

TEST(PlotItems, ColoursGoToTheKindsSlotsAndSeriesFunctionsRunOncePerFrame) {
    int ys2_calls = 0;
    // Belongs to the shaded item without ys, which is not drawn. The counter shows whether its
    // function is called all the same.
    const SeriesSource ys2 = [&](const WidgetRenderContext&) {
        ++ys2_calls;
        return Doubles{1};
    };
    PlotBench b(Plot({.title = "Colours",
                      .items = {PlotScatter{.label = "s", .ys = {1}, .xs = {1}, .color = PlotColor(0, 0, 255)},
                                PlotBars{.label = "b", .ys = {1}, .color = PlotColor(0, 255, 0, 255)},
                                PlotStairs{.label = "st", .ys = {1, 2}},
                                PlotShaded{.label = "skipped", .xs = {1}, .ys2 = ys2}}}));
    b.tile.gui.step(3);
    const auto items = b.items();
    // Four items were given, and the shaded one is skipped.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].color, IM_COL32(0, 0, 255, 255));
    EXPECT_EQ(items[1].color, IM_COL32(0, 255, 0, 255));
    // The stairs come right after the green bars, so a colour that leaked from one item to the
    // next would show here.
    EXPECT_NE(items[2].color, IM_COL32(0, 255, 0, 255)) << "no colour: the canvas picks one";
    EXPECT_EQ(ys2_calls, 3) << "ys2 is resolved before the skip, once per frame";
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
}
