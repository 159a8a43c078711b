// The segment annotator: loading, queries and colours directly; labelling,
// cursor, panning, zooming, the legend and the state mirror through real
// input in a headless tile.

#include "mosaro/widgets/custom/segment_annotator.hpp"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "plot_tile.hpp"

using namespace mosaro;
using widget_test::filled_rects;
using widget_test::PlotTile;
namespace pc = mosaro::plot_canvas;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::vector<double>> wave_rows(int n, int m = 2) {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < n; ++i) {
        std::vector<double> row;
        for (int j = 0; j < m; ++j) row.push_back(std::sin(i * 0.3 + j) * (j + 1));
        rows.push_back(row);
    }
    return rows;
}

ImU32 packed(const Rgba& c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(static_cast<float>(c[0]), static_cast<float>(c[1]),
                                                 static_cast<float>(c[2]), static_cast<float>(c[3])));
}

Value seg_value(std::int64_t a, std::int64_t b, Value label) { return Value::list({a, b, std::move(label)}); }

// One annotator filling a headless tile, loaded with n samples of 2 series.
struct AnnotatorTile {
    std::shared_ptr<SegmentAnnotator> ann;
    PlotTile tile;
    ImRect area;  // the plot area, found from the tint of the one segment set_data makes

    explicit AnnotatorTile(int n = 20, SegmentAnnotator::Fields fields = {})
        : ann(std::make_shared<SegmentAnnotator>(std::move(fields))), tile({ann}) {
        ann->set_data(wave_rows(n));
        tile.gui.step(2);  // a table lays its columns out in its first frame
        locate();
    }

    void locate() {
        const auto bands = filled_rects(tile.draw_list(), packed(ann->fields().default_bg));
        ASSERT_EQ(bands.size(), 1u) << "one segment, one band, spanning the plot";
        area = bands[0];
        ASSERT_GT(area.GetWidth(), 100.0f);
        ASSERT_GT(area.GetHeight(), 100.0f);
    }

    const SegmentAnnotatorState& s() const { return ann->internal_state(); }

    // The screen point of plot x (a sample position) under the current view,
    // fy of the way down the plot.
    ImVec2 at(double x, float fy = 0.5f) const {
        const segments::ViewWindow& v = s().view;
        const double px = area.Min.x + (x - v.xmin) / (v.xmax - v.xmin) * area.GetWidth();
        return ImVec2(static_cast<float>(px), area.Min.y + area.GetHeight() * fy);
    }
    ImVec2 legend_point() const { return ImVec2(tile.widget_pos[0].x + 40, area.Max.y - 10); }
};

}  // namespace

// -------------------------------------------------------------- records

TEST(SegmentAnnotator, DefaultsAndSeparateState) {
    SegmentAnnotator a;
    const SegmentAnnotator::Fields& f = a.fields();
    EXPECT_EQ(f.key, "segment_annotator");
    EXPECT_EQ(f.legend_width, 140.0);
    EXPECT_EQ(f.default_label, Label(-1));
    EXPECT_STREQ(f.default_label.kind_name(), "int");
    EXPECT_EQ(f.line_width, 2.0);
    EXPECT_EQ(f.default_bg, (Rgba{0.55, 0.55, 0.55, 0.18}));
    EXPECT_EQ(f.segment_bg_alpha, 0.24);
    EXPECT_EQ(f.highlight_fill, (Rgba{1.0, 0.85, 0.25, 0.24}));
    EXPECT_EQ(f.highlight_border, (Rgba{1.0, 0.85, 0.25, 0.78}));
    EXPECT_EQ(f.cursor_color, (Rgba{1.0, 0.95, 0.25, 0.95}));
    EXPECT_EQ(to_string(f).rfind("SegmentAnnotator(key='segment_annotator', legend_width=140.0, default_label=-1,", 0), 0u);

    const SegmentAnnotatorState& s = a.internal_state();
    EXPECT_EQ(s.n, 0);
    EXPECT_TRUE(s.segments.empty());
    EXPECT_EQ(s.view, (segments::ViewWindow{0.0, 1.0, -1.0, 1.0}));
    EXPECT_TRUE(s.cache_dirty);
    EXPECT_FALSE(s.x.has_value());
    EXPECT_EQ(a.current_cursor(), 0);
    EXPECT_FALSE(a.active_range());
    EXPECT_FALSE(a.active_segment());
    EXPECT_TRUE(a.get_labels().empty());
    a.set_label_for_range(0, 5, "a");
    a.set_active_label("a");
    EXPECT_TRUE(a.get_segments().empty());

    SegmentAnnotator b;
    a.set_data({{1.0}, {2.0}});
    a.color_for_label("x");
    EXPECT_EQ(b.internal_state().n, 0);
    EXPECT_TRUE(b.internal_state().label_color.empty());
    EXPECT_EQ(b.internal_state().used_hues.count(), 0u);
}

// ------------------------------------------------------------- set_data

TEST(SegmentAnnotator, SetDataTable) {
    struct Row {
        std::vector<std::vector<double>> rows;
        std::int64_t n, m;
        std::vector<std::string> names;
        std::vector<Segment> segments;
        segments::ViewWindow view;
    };
    const Row rows[] = {
        {{}, 0, 0, {}, {}, {0.0, 1.0, -1.25, 1.25}},
        {{{}, {}, {}}, 3, 0, {}, {{0, 3, -1}}, {0.0, 3.0, -1.25, 1.25}},
        {{{0, 10}, {5, 2}}, 2, 2, {"0", "1"}, {{0, 2, -1}}, {0.0, 2.0, -1.25, 11.25}},
        {{{3, 3}, {3, 3}}, 2, 2, {"0", "1"}, {{0, 2, -1}}, {0.0, 2.0, 3.0 - 6.25e-10, 3.0 + 6.25e-10}},
        {{{NaN}, {NaN}}, 2, 1, {"0"}, {{0, 2, -1}}, {0.0, 2.0, -1.25, 1.25}},
        {{{NaN}, {1}, {3}}, 3, 1, {"0"}, {{0, 3, -1}}, {0.0, 3.0, 0.75, 3.25}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "n=" << r.n << " m=" << r.m);
        SegmentAnnotator a;
        a.set_data(r.rows);
        const SegmentAnnotatorState& s = a.internal_state();
        EXPECT_EQ(s.n, r.n);
        EXPECT_EQ(s.m, r.m);
        EXPECT_EQ(s.series_names, r.names);
        EXPECT_EQ(s.segments, r.segments);
        EXPECT_DOUBLE_EQ(s.view.xmin, r.view.xmin);
        EXPECT_DOUBLE_EQ(s.view.xmax, r.view.xmax);
        EXPECT_DOUBLE_EQ(s.view.ymin, r.view.ymin);
        EXPECT_DOUBLE_EQ(s.view.ymax, r.view.ymax);
        EXPECT_TRUE(s.y_auto_fixed);
        EXPECT_TRUE(s.cache_dirty);
    }

    // Dynamic values: numeric texts and names in their text form.
    SegmentAnnotator a;
    a.set_data(Value::list({Value::list({1, "2.5", 4})}), Value::list({7, 8.5, "z"}));
    EXPECT_EQ(a.internal_state().data, (std::vector<double>{1.0, 2.5, 4.0}));
    EXPECT_EQ(a.internal_state().series_names, (std::vector<std::string>{"7", "8.5", "z"}));
    EXPECT_THROW(a.set_data(Value(3)), TypeError);
    EXPECT_THROW(a.set_data(Value::list({Value::list({"x"})})), ValueError);
    EXPECT_THROW(a.set_data(Value::list({Value::list({1})}), Value("ab")), TypeError);
}

TEST(SegmentAnnotator, RefusedDataChangesNothingAndALoadStartsOver) {
    SegmentAnnotator a;
    a.set_data({{1, 2}, {3, 4}, {5, 6}}, std::vector<std::string>{"p", "q"});
    a.set_label_for_range(1, 2, "walk");
    a.color_for_label("walk");
    const SegmentAnnotatorState before = a.internal_state();

    auto expect_unchanged = [&] {
        const SegmentAnnotatorState& s = a.internal_state();
        EXPECT_EQ(s.n, before.n);
        EXPECT_EQ(s.data, before.data);
        EXPECT_EQ(s.series_names, before.series_names);
        EXPECT_EQ(s.segments, before.segments);
        EXPECT_EQ(s.view, before.view);
        EXPECT_EQ(s.label_color, before.label_color);
    };
    try {
        a.set_data({{1, 2}, {3}});
        ADD_FAILURE() << "ragged rows accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "data_2d must be rectangular (all rows same length)");
    }
    expect_unchanged();
    try {
        a.set_data({{1, 2, 3}}, std::vector<std::string>{"only"});
        ADD_FAILURE() << "wrong name count accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "series_names length mismatch: expected 3, got 1");
    }
    expect_unchanged();
    try {
        a.set_data({}, std::vector<std::string>{"x"});
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "series_names length mismatch: expected 0, got 1");
    }
    expect_unchanged();

    // A successful load forgets labels and colours; the first label asked
    // for gets its start hue again.
    a.fields().default_bg = Rgba{0.1, 0.2, 0.3, 0.4};
    a.set_data({{9}, {8}, {7}, {6}});
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 4, -1}}));
    EXPECT_TRUE(a.internal_state().label_color.empty());
    EXPECT_EQ(a.internal_state().used_hues.count(), 0u);
    EXPECT_EQ(a.fields().default_bg, (Rgba{0.1, 0.2, 0.3, 0.4})) << "an option is not reset";
    EXPECT_EQ(a.color_for_label("walk"), segments::hue_color(segments::label_start_hue(Label("walk"))));
}

// ------------------------------------------------------------- queries

TEST(SegmentAnnotator, QueriesFollowTheLabelling) {
    AnnotatorTile t(10);
    SegmentAnnotator& a = *t.ann;
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 10, -1}}));
    EXPECT_EQ(a.get_labels(), (std::vector<Label>{-1}));

    // Select (2, 5) with a right drag over samples 2..4.
    t.tile.gui.drag(t.at(2), t.at(4), 3, ImGuiMouseButton_Right);
    ASSERT_EQ(a.active_range(), (SegmentAnnotator::Range{2, 5}));
    a.set_active_label("a");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 2, -1}, {2, 5, "a"}, {5, 10, -1}}));
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{2, 5}));
    EXPECT_EQ(a.active_segment(), (Segment{2, 5, "a"}));
    a.set_label_for_range(5, 10, "a");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 2, -1}, {2, 10, "a"}}));
    EXPECT_FALSE(a.active_segment()) << "merged: no segment is exactly (2, 5) any more";
    a.set_label_for_range(4, 4, "b");
    a.set_label_for_range(7, 3, "b");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 2, -1}, {2, 10, "a"}}));
    a.set_label_for_range(-5, 1, "b");
    a.set_label_for_range(8, 99, "b");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 1, "b"}, {1, 2, -1}, {2, 8, "a"}, {8, 10, "b"}}));
    EXPECT_EQ(a.get_labels(), (std::vector<Label>{-1, "a", "b"}));
}

// ------------------------------------------------------------- colours

TEST(SegmentAnnotator, LabelColoursAndTints) {
    SegmentAnnotator a;
    a.set_data({{0}, {1}});
    EXPECT_EQ(a.color_for_label(-1), a.fields().default_bg);
    EXPECT_EQ(a.color_for_label(-1.0), a.fields().default_bg);
    EXPECT_TRUE(a.internal_state().label_color.empty()) << "the default label caches nothing";
    EXPECT_EQ(a.bg_tint_for_label(-1), a.fields().default_bg) << "the default tint keeps its own alpha";

    const Rgba first = a.color_for_label(1);
    EXPECT_EQ(first, segments::hue_color(257));
    EXPECT_EQ(a.color_for_label(1.0), first) << "1 and 1.0 are one label";
    EXPECT_EQ(a.internal_state().used_hues.count(), 1u);
    EXPECT_EQ(a.color_for_label("1"), segments::hue_color(115));
    const Rgba tint = a.bg_tint_for_label(1);
    EXPECT_EQ(tint, (Rgba{first[0], first[1], first[2], 0.24}));

    // All hues taken: a further label shares its start hue.
    for (int i = 0; i < 400; ++i) a.color_for_label("label " + std::to_string(i));
    EXPECT_EQ(a.internal_state().used_hues.count(), 360u);
    EXPECT_EQ(a.color_for_label("one more"), segments::hue_color(segments::label_start_hue(Label("one more"))));
}

// ------------------------------------------------------- cache and frame

TEST(SegmentAnnotator, TheSeriesCacheIsBuiltOncePerLoad) {
    auto ann = std::make_shared<SegmentAnnotator>();
    PlotTile tile({ann});
    tile.gui.step();
    EXPECT_TRUE(ann->internal_state().cache_dirty) << "no data: nothing built";
    EXPECT_TRUE(tile.state->empty()) << "no data: no mirror";

    ann->set_data({{1, 10}, {2, 20}, {3, 30}});
    tile.gui.step();
    const SegmentAnnotatorState& s = ann->internal_state();
    EXPECT_FALSE(s.cache_dirty);
    ASSERT_TRUE(s.x);
    EXPECT_EQ(*s.x, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(s.ys, (std::vector<std::vector<double>>{{1, 2, 3}, {10, 20, 30}}));
    const double* built = s.ys[0].data();
    tile.gui.step(2);
    EXPECT_EQ(s.ys[0].data(), built) << "not rebuilt while the data stays";

    ann->set_data({{}, {}});  // samples without series
    tile.gui.step();
    EXPECT_EQ(*s.x, (std::vector<double>{0, 1}));
    EXPECT_TRUE(s.ys.empty());

    // Every series is drawn as a line in its colour, with the line weight pushed once.
    ann->set_data(wave_rows(50, 3));
    tile.gui.step();
    const auto items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(items[static_cast<std::size_t>(j)].kind, pc::ItemKind_Line);
        EXPECT_EQ(items[static_cast<std::size_t>(j)].count, 50);
        EXPECT_EQ(items[static_cast<std::size_t>(j)].color, packed(segments::series_color(j)));
        EXPECT_EQ(items[static_cast<std::size_t>(j)].line_weight, 2.0f);
    }
    EXPECT_EQ(pc::GetStyleVarStackDepth(), 0);
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
}

// ------------------------------------------------------- mouse: labelling

TEST(SegmentAnnotator, LabellingARangeByDraggingThenRelabellingAndMerging) {
    AnnotatorTile t(20);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;

    // A right drag from sample 7 back to sample 3 selects both ends.
    const int before = t.tile.redraws;
    gui.drag(t.at(7), t.at(3), 4, ImGuiMouseButton_Right);
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{3, 8}));
    EXPECT_EQ(a.current_cursor(), 3);
    EXPECT_FALSE(t.s().rdrag_active);
    EXPECT_GT(t.tile.redraws, before);
    a.set_active_label("stance");

    // A right click (press and release on one sample) selects the segment holding it.
    gui.move_mouse(t.at(12));
    gui.mouse_down(ImGuiMouseButton_Right);
    gui.step();
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{12, 13})) << "one sample while held";
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.step();
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{8, 20}));

    // Relabelling it merges it with its left neighbour of the same label.
    a.set_active_label("stance");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 3, -1}, {3, 20, "stance"}}));
    gui.step();
    EXPECT_EQ(t.tile.state->get("segment_annotator__segments"),
              Value::list({seg_value(0, 3, -1), seg_value(3, 20, "stance")}));
    EXPECT_EQ(t.tile.state->get("segment_annotator__active_range"), Value::list({8, 20}));

    // Relabelling the first part with the same label merges all into one.
    a.set_label_for_range(0, 3, "stance");
    EXPECT_EQ(a.get_segments(), (std::vector<Segment>{{0, 20, "stance"}}));
    EXPECT_EQ(a.get_labels(), (std::vector<Label>{"stance"}));
}

TEST(SegmentAnnotator, TheLeftButtonMovesTheCursorUnlessTheMiddleIsHeld) {
    AnnotatorTile t(20);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;
    gui.click(t.at(4.2));
    EXPECT_EQ(a.current_cursor(), 4);
    gui.drag(t.at(4), t.at(11.4), 3);
    EXPECT_EQ(a.current_cursor(), 11);
    gui.click(t.at(19.8));
    EXPECT_EQ(a.current_cursor(), 19) << "past the last sample: the last one";

    gui.move_mouse(t.at(6));
    gui.mouse_down(ImGuiMouseButton_Middle);
    gui.step();
    gui.click(t.at(6));
    EXPECT_EQ(a.current_cursor(), 19) << "the middle button blocks the left";
    gui.move_mouse(t.at(6));
    gui.mouse_down(ImGuiMouseButton_Right);
    gui.step();
    EXPECT_EQ(a.current_cursor(), 6) << "but not the right";
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.mouse_up(ImGuiMouseButton_Middle);
    gui.step();

    // The legend reads the cursor and selection; without actions the input
    // still works and asks for nothing.
    t.tile.with_actions = false;
    const int before = t.tile.redraws;
    gui.click(t.at(2));
    EXPECT_EQ(a.current_cursor(), 2);
    EXPECT_EQ(t.tile.redraws, before);
}

// ------------------------------------------------------- mouse: view

TEST(SegmentAnnotator, WheelZoomsWithCtrlAndNeverScrollsTheTile) {
    AnnotatorTile t(200);
    t.tile.in_scrolling_child = true;
    t.tile.child_size = ImVec2(900, 450);
    t.tile.content_below = 1000;  // the tile's content is taller than the tile
    t.tile.gui.step(2);
    t.locate();
    auto& gui = t.tile.gui;
    const segments::ViewWindow start = t.s().view;

    // No Ctrl: the wheel is consumed (no scroll, one redraw), nothing zooms.
    int before = t.tile.redraws;
    gui.hover(t.at(100));
    gui.wheel(t.at(100), -2.0f);
    gui.step();
    EXPECT_EQ(t.tile.child_scroll, 0.0f);
    EXPECT_EQ(t.s().view, start);
    EXPECT_EQ(t.tile.redraws, before + 1);

    // Ctrl: the sample axis zooms about the mouse.
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl);
    gui.wheel(t.at(50), 2.0f);
    gui.step();
    const segments::ViewWindow zoomed = t.s().view;
    EXPECT_NEAR(zoomed.xmin, 50 - 50 * 0.85 * 0.85, 0.2);
    EXPECT_NEAR(zoomed.xmax, 50 + 150 * 0.85 * 0.85, 0.2);
    EXPECT_EQ(zoomed.ymin, start.ymin);
    EXPECT_TRUE(t.s().y_auto_fixed);
    EXPECT_EQ(t.tile.child_scroll, 0.0f);

    // Ctrl+Shift: the value axis.
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
    gui.wheel(t.at(100, 0.5f), 1.0f);
    gui.step();
    EXPECT_FALSE(t.s().y_auto_fixed);
    EXPECT_NEAR(t.s().view.ymax - t.s().view.ymin, (start.ymax - start.ymin) * 0.85, 1e-6);
    EXPECT_EQ(t.s().view.xmin, zoomed.xmin);
    EXPECT_EQ(t.tile.child_scroll, 0.0f);
    gui.set_modifiers(0);

    // Outside the plot (below it, in the tile) the wheel scrolls the tile.
    const segments::ViewWindow now = t.s().view;
    const ImVec2 below(t.area.GetCenter().x, t.area.Max.y + 30);
    gui.hover(below);  // Dear ImGui scrolls by what the mouse hovered in the frame before
    gui.wheel(below, -1.0f);
    gui.step();
    EXPECT_GT(t.tile.child_scroll, 0.0f);
    EXPECT_EQ(t.s().view, now);
}

TEST(SegmentAnnotator, APanFollowsTheMouseAndHoldsStillWhenTheMouseDoes) {
    AnnotatorTile t(200);
    auto& gui = t.tile.gui;
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl);
    gui.wheel(t.at(100), 6.0f);  // zoom in around the middle
    gui.step();
    gui.set_modifiers(0);
    const segments::ViewWindow zoomed = t.s().view;
    ASSERT_LT(zoomed.xmax - zoomed.xmin, 100.0);

    const ImVec2 grab = t.at(100);
    const double per_px = (zoomed.xmax - zoomed.xmin) / t.area.GetWidth();
    gui.move_mouse(grab);
    gui.mouse_down(ImGuiMouseButton_Middle);
    gui.step();
    for (int i = 1; i <= 4; ++i) {
        gui.move_mouse(ImVec2(grab.x - 30.0f * static_cast<float>(i), grab.y + 20.0f * static_cast<float>(i)));
        gui.step();
    }
    const segments::ViewWindow moved = t.s().view;
    EXPECT_NEAR(moved.xmin - zoomed.xmin, 120 * per_px, 1e-6) << "the content follows the mouse";
    EXPECT_EQ(moved.ymin, zoomed.ymin) << "the value window stays while it is the fitted one";

    const int redraws = t.tile.redraws;
    for (int frame = 0; frame < 2; ++frame) {  // the mouse holds still, the button down
        gui.step();
        EXPECT_EQ(t.s().view, moved) << "still frame " << frame;
    }
    EXPECT_EQ(t.tile.redraws, redraws + 2) << "each pan step asks for a frame";
    gui.mouse_up(ImGuiMouseButton_Middle);
    gui.step();
    EXPECT_FALSE(t.s().pan_active);
    EXPECT_EQ(t.s().view, moved);

    // Once the value axis was zoomed, a pan moves it too.
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
    gui.wheel(grab, 1.0f);
    gui.step();
    gui.set_modifiers(0);
    const segments::ViewWindow before_y = t.s().view;
    const double per_px_y = (before_y.ymax - before_y.ymin) / t.area.GetHeight();
    gui.drag(grab, ImVec2(grab.x, grab.y - 40), 2, ImGuiMouseButton_Middle);
    EXPECT_NEAR(t.s().view.ymin - before_y.ymin, -40 * per_px_y, 1e-9) << "up with the mouse: the window goes down";
    EXPECT_NEAR(t.s().view.ymax - before_y.ymax, -40 * per_px_y, 1e-9);
}

// The value window stays usable whatever the samples and the wheel: finite
// ends, the lower one below the upper.
namespace {
bool usable(const segments::ViewWindow& v) { return std::isfinite(v.ymin) && std::isfinite(v.ymax) && v.ymin < v.ymax; }
}  // namespace

TEST(SegmentAnnotator, InfiniteSamplesTakeNoPartInTheFitAndTheValueAxisStillZooms) {
    AnnotatorTile t(200);
    auto& gui = t.tile.gui;
    auto rows = wave_rows(200);
    rows[10][0] = INFINITY;
    rows[20][1] = -INFINITY;
    t.ann->set_data(rows);
    gui.step();
    rows[10][0] = rows[20][1] = NaN;  // the fit of the finite values alone
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    double lo = 0, hi = 0;
    segments::fit_y(flat, lo, hi);
    EXPECT_EQ(t.s().view.ymin, lo);
    EXPECT_EQ(t.s().view.ymax, hi);

    gui.set_modifiers(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
    gui.wheel(t.at(100), 1.0f);
    EXPECT_NEAR(t.s().view.ymax - t.s().view.ymin, (hi - lo) * 0.85, 1e-9);
    EXPECT_TRUE(usable(t.s().view));
}

TEST(SegmentAnnotator, ZoomingTheValueAxisOutStopsAtTheWidestUsableWindow) {
    AnnotatorTile t(200);
    auto& gui = t.tile.gui;
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
    gui.wheel(t.at(100), 1.0f);
    const segments::ViewWindow zoomed = t.s().view;
    gui.wheel(t.at(100), -100000.0f);  // no window is that wide: refused
    EXPECT_EQ(t.s().view, zoomed);
    for (int turn = 0; turn < 20; ++turn) {  // far past the largest double, a step at a time
        gui.wheel(t.at(100), -500.0f);
        ASSERT_TRUE(usable(t.s().view)) << "turn " << turn << ": (" << t.s().view.ymin << ", " << t.s().view.ymax << ")";
    }
    const double widest = t.s().view.ymax - t.s().view.ymin;
    gui.wheel(t.at(100), 500.0f);
    EXPECT_LT(t.s().view.ymax - t.s().view.ymin, widest) << "and back in";
    EXPECT_TRUE(usable(t.s().view));
}

namespace {

// The columns of the plot area in which the series line (its triangles of
// that colour) reaches over at least `share` of the area's height, and the
// columns it touches at all.
struct LineColumns {
    int tall = 0, touched = 0;
};
LineColumns line_columns(const ImDrawList* dl, ImU32 colour, const ImRect& area, float share) {
    const int x0 = static_cast<int>(area.Min.x), w = static_cast<int>(area.GetWidth());
    std::vector<float> top(static_cast<std::size_t>(w), area.Max.y), bottom(static_cast<std::size_t>(w), area.Min.y);
    const ImVector<ImDrawVert>& vtx = dl->VtxBuffer;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3) {
            const ImDrawVert* v[3];
            bool ours = false;
            for (unsigned k = 0; k < 3; ++k) {
                v[k] = &vtx[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + t + k)])];
                ours = ours || v[k]->col == colour;
            }
            if (!ours) continue;
            ImRect r(v[0]->pos, v[0]->pos);
            r.Add(v[1]->pos);
            r.Add(v[2]->pos);
            r.ClipWithFull(area);
            for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x) && x - x0 < w; ++x) {
                if (x < x0 || r.GetHeight() <= 0) continue;
                top[static_cast<std::size_t>(x - x0)] = std::min(top[static_cast<std::size_t>(x - x0)], r.Min.y);
                bottom[static_cast<std::size_t>(x - x0)] = std::max(bottom[static_cast<std::size_t>(x - x0)], r.Max.y);
            }
        }
    }
    LineColumns c;
    for (int x = 0; x < w; ++x) {
        const float extent = bottom[static_cast<std::size_t>(x)] - top[static_cast<std::size_t>(x)];
        if (extent < 0) continue;
        ++c.touched;
        if (extent >= share * area.GetHeight()) ++c.tall;
    }
    return c;
}

}  // namespace

// Samples as large as doubles go: a sine of amplitude 1e308 is drawn as a
// sine (its tops cut by the widest window a fit gives), not as strokes
// across the plot at its zero crossings; and the value axis zooms and pans.
TEST(SegmentAnnotator, ASineOfAmplitude1e308IsDrawnAsASineAndItsValueAxisMoves) {
    AnnotatorTile t(400);
    auto& gui = t.tile.gui;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 400; ++i) rows.push_back({1e308 * std::sin(i * 6.283185307179586 * 3 / 400)});
    t.ann->set_data(rows);
    gui.step(2);
    t.locate();  // wider tick labels, a narrower plot
    const segments::ViewWindow fitted = t.s().view;
    ASSERT_TRUE(usable(fitted));
    ASSERT_TRUE(std::isfinite(fitted.ymax - fitted.ymin));

    gui.move_mouse(ImVec2(-100, -100));
    gui.step();
    const LineColumns line = line_columns(t.tile.draw_list(), packed(segments::series_color(0)), t.area, 0.9f);
    // The share of a sine's course that lies within the window, about its middle.
    const double inside = std::asin(std::min(1.0, fitted.ymax / 1e308)) / (std::acos(-1.0) / 2);
    EXPECT_GT(line.touched, t.area.GetWidth() * inside) << "the line runs across the plot where the window shows it";
    EXPECT_EQ(line.tall, 0) << "no column is crossed from top to bottom";

    // Ctrl+Shift and the wheel zoom the value axis, a middle drag then pans it.
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
    gui.wheel(t.at(200), 1.0f);
    gui.set_modifiers(0);
    const segments::ViewWindow zoomed = t.s().view;
    EXPECT_NEAR(zoomed.ymax - zoomed.ymin, (fitted.ymax - fitted.ymin) * 0.85, (fitted.ymax - fitted.ymin) * 1e-9);
    const double per_px = (zoomed.ymax - zoomed.ymin) / t.area.GetHeight();
    gui.drag(t.at(200), ImVec2(t.at(200).x - 120, t.at(200).y + 30), 4, ImGuiMouseButton_Middle);
    EXPECT_NEAR(t.s().view.ymin - zoomed.ymin, 30 * per_px, 1e-9 * (zoomed.ymax - zoomed.ymin));
    EXPECT_TRUE(usable(t.s().view));
}

TEST(SegmentAnnotator, ADragReleasedWhileTheTileIsHiddenEnds) {
    AnnotatorTile t(20);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;

    gui.move_mouse(t.at(6));
    gui.mouse_down(ImGuiMouseButton_Right);
    gui.step();
    gui.move_mouse(t.at(9));
    gui.step();
    ASSERT_EQ(a.active_range(), (SegmentAnnotator::Range{6, 10}));
    // The tile is hidden; the button goes up meanwhile.
    t.tile.visible = false;
    gui.step();
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.step(2);
    t.tile.visible = true;
    gui.step();
    EXPECT_FALSE(t.s().rdrag_active);
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{6, 10})) << "ended without selecting";

    // Same for a pan; a later press elsewhere neither pans nor moves anything.
    gui.move_mouse(t.at(10));
    gui.mouse_down(ImGuiMouseButton_Middle);
    gui.step();
    t.tile.visible = false;
    gui.mouse_up(ImGuiMouseButton_Middle);
    gui.step();
    t.tile.visible = true;
    const segments::ViewWindow view = t.s().view;
    gui.move_mouse(t.legend_point());
    gui.mouse_down(ImGuiMouseButton_Middle);
    gui.mouse_down(ImGuiMouseButton_Right);
    gui.step();
    gui.move_mouse(ImVec2(t.legend_point().x + 5, t.legend_point().y - 300));
    gui.step();
    EXPECT_FALSE(t.s().pan_active);
    EXPECT_EQ(t.s().view, view);
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{6, 10}));
    EXPECT_EQ(a.current_cursor(), 9);
    gui.mouse_up(ImGuiMouseButton_Middle);
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.step();

    // A drag that ends up over the hidden-release frame and restarts at once
    // (the button pressed again in the frame the tile shows) starts afresh.
    gui.move_mouse(t.at(2));
    gui.mouse_down(ImGuiMouseButton_Right);
    gui.step();
    t.tile.visible = false;
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.step();
    gui.move_mouse(t.legend_point());
    gui.mouse_down(ImGuiMouseButton_Right);
    t.tile.visible = true;
    gui.step();
    EXPECT_FALSE(t.s().rdrag_active);
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{2, 3}));
    gui.mouse_up(ImGuiMouseButton_Right);
    gui.step();
}

TEST(SegmentAnnotator, ALeftClickOutsideTheWidgetDropsTheSelection) {
    AnnotatorTile t(20);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;
    auto select = [&] {
        gui.drag(t.at(3), t.at(6), 2, ImGuiMouseButton_Right);
        ASSERT_EQ(a.active_range(), (SegmentAnnotator::Range{3, 7}));
    };
    const ImVec2 top_left = t.tile.widget_pos[0];
    struct Row {
        const char* where;
        ImVec2 at;
        bool cleared;
    };
    const Row rows[] = {
        {"outside, in the window padding", ImVec2(top_left.x - 4, top_left.y + 50), true},
        {"on the widget's left edge", ImVec2(top_left.x, top_left.y + 50), false},
        {"in the legend", t.legend_point(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        select();
        const int before = t.tile.redraws;
        gui.click(r.at);
        EXPECT_EQ(a.active_range().has_value(), !r.cleared);
        if (r.cleared) {
            EXPECT_EQ(t.tile.redraws, before + 1);
        }
    }

    // Without a selection nothing happens; a held button counts once.
    gui.click(ImVec2(top_left.x - 4, top_left.y + 50));
    EXPECT_FALSE(a.active_range());
    gui.move_mouse(ImVec2(top_left.x - 4, top_left.y + 50));
    gui.mouse_down();
    gui.step();
    select();  // selected while the left button is held outside
    gui.step(2);
    EXPECT_TRUE(a.active_range()) << "only the frame of the press counts";
    gui.mouse_up();
    gui.step();
}

// ------------------------------------------------------------- drawing

namespace {

// The selection as the drawing meets it. No input selects beyond the samples,
// but the drawing clamps whatever it is given.
void select_directly(SegmentAnnotator& a, std::optional<SegmentAnnotator::Range> range) {
    const_cast<SegmentAnnotatorState&>(a.internal_state()).active_range = range;
}

// The horizontal extent of every vertex of this colour; an empty rectangle when there is none.
ImRect extent_of(const ImDrawList* dl, ImU32 colour) {
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == colour) r.Add(v.pos);
    return r;
}

}  // namespace

TEST(SegmentAnnotator, BandsSelectionAndCursorAreDrawnOverTheirSamples) {
    AnnotatorTile t(10);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;
    a.set_label_for_range(0, 4, "a");
    a.set_label_for_range(4, 10, "b");
    gui.step();

    // Adjacent segments: adjacent bands, each the full height of the plot,
    // over the pixel columns whose centres their samples hold.
    const auto band_a = filled_rects(t.tile.draw_list(), packed(a.bg_tint_for_label("a")));
    const auto band_b = filled_rects(t.tile.draw_list(), packed(a.bg_tint_for_label("b")));
    ASSERT_EQ(band_a.size(), 1u);
    ASSERT_EQ(band_b.size(), 1u);
    EXPECT_EQ(band_a[0].Min.x, static_cast<float>(pc::FirstPixelAt(t.at(0).x)));
    EXPECT_EQ(band_a[0].Max.x, static_cast<float>(pc::FirstPixelAt(t.at(4).x)));
    EXPECT_EQ(band_b[0].Min.x, band_a[0].Max.x);
    EXPECT_EQ(band_b[0].Max.x, static_cast<float>(pc::FirstPixelAt(t.at(10).x)));
    for (const ImRect& band : {band_a[0], band_b[0]}) {
        EXPECT_EQ(band.Min.y, t.area.Min.y);
        EXPECT_EQ(band.Max.y, t.area.Max.y);
    }

    // The selection: clamped to the samples, filled and framed; nothing when
    // nothing of it is left.
    struct Row {
        std::optional<SegmentAnnotator::Range> selected;
        std::optional<std::pair<double, double>> drawn;
    };
    const Row rows[] = {
        {SegmentAnnotator::Range{3, 7}, std::pair{3.0, 7.0}},   {SegmentAnnotator::Range{-3, 4}, std::pair{0.0, 4.0}},
        {SegmentAnnotator::Range{8, 30}, std::pair{8.0, 10.0}}, {SegmentAnnotator::Range{12, 15}, std::nullopt},
        {SegmentAnnotator::Range{-9, -2}, std::nullopt},         {SegmentAnnotator::Range{6, 6}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selected ? std::to_string(r.selected->first) + ", " + std::to_string(r.selected->second)
                                : std::string("none"));
        select_directly(a, r.selected);
        gui.step();
        const auto fill = filled_rects(t.tile.draw_list(), packed(a.fields().highlight_fill));
        const ImRect border = extent_of(t.tile.draw_list(), packed(a.fields().highlight_border));
        if (!r.drawn) {
            EXPECT_TRUE(fill.empty());
            EXPECT_GT(border.Min.x, border.Max.x) << "no frame either";
            continue;
        }
        ASSERT_EQ(fill.size(), 1u);
        EXPECT_NEAR(fill[0].Min.x, t.at(r.drawn->first).x, 0.01);
        EXPECT_NEAR(fill[0].Max.x, t.at(r.drawn->second).x, 0.01);
        EXPECT_EQ(fill[0].Min.y, t.area.Min.y);
        EXPECT_EQ(fill[0].Max.y, t.area.Max.y);
        EXPECT_NEAR(border.GetCenter().x, fill[0].GetCenter().x, 0.5) << "the frame goes round the fill";
        EXPECT_NEAR(border.GetWidth(), fill[0].GetWidth(), 2.0);
    }

    // The cursor: a vertical line over the whole plot at its sample.
    gui.click(t.at(6));
    ASSERT_EQ(a.current_cursor(), 6);
    const ImRect cursor = extent_of(t.tile.draw_list(), packed(a.fields().cursor_color));
    ASSERT_LE(cursor.Min.x, cursor.Max.x);
    EXPECT_NEAR(cursor.GetCenter().x, t.at(6).x, 0.5);
    EXPECT_LE(cursor.GetWidth(), 4.5f) << "2 pixels and the anti-aliasing's fringe";
    EXPECT_LE(cursor.Min.y, t.area.Min.y + 1);
    EXPECT_GE(cursor.Max.y, t.area.Max.y - 1);
}

// Bands outside the sample window cost nothing: only the segments the window
// shows are drawn, however many there are.
TEST(SegmentAnnotator, OnlyTheBandsOfTheSampleWindowAreDrawn) {
    AnnotatorTile t(200);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;
    for (int k = 0; k < 20; ++k) a.set_label_for_range(k * 10, (k + 1) * 10, k % 2);
    gui.set_modifiers(ImGuiKeyModFlags_Ctrl);
    gui.wheel(t.at(100), 8.0f);  // about 55 samples around the middle
    gui.set_modifiers(0);
    gui.step();
    const segments::ViewWindow& v = t.s().view;
    ASSERT_LT(v.xmax - v.xmin, 80.0);
    int shown = 0;
    for (int k = 0; k < 20; ++k) shown += (k + 1) * 10 > v.xmin && k * 10 < v.xmax;
    std::vector<ImRect> bands = filled_rects(t.tile.draw_list(), packed(a.bg_tint_for_label(0)));
    const auto odd = filled_rects(t.tile.draw_list(), packed(a.bg_tint_for_label(1)));
    bands.insert(bands.end(), odd.begin(), odd.end());
    EXPECT_EQ(static_cast<int>(bands.size()), shown) << "of 20 segments, samples " << v.xmin << " to " << v.xmax;
    for (const ImRect& band : bands) {
        EXPECT_GT(band.Max.x, t.area.Min.x);
        EXPECT_LT(band.Min.x, t.area.Max.x);
    }
}

// ------------------------------------------------------- mirror and legend

TEST(SegmentAnnotator, TheStateMirrorFollowsEveryDrawnFrame) {
    auto ann = std::make_shared<SegmentAnnotator>(SegmentAnnotator::Fields{.key = "gait"});
    auto other = std::make_shared<SegmentAnnotator>(SegmentAnnotator::Fields{.legend_width = 80.0});
    PlotTile tile;
    bool clipped = false;
    // Two annotators side by side in one window: their "##layout" tables and
    // plots are told apart by their keys.
    tile.gui.set_ui_in_window([&] {
        if (clipped) ImGui::SetCursorPosY(5000);  // far below the window: nothing fits
        const WidgetRenderContext c = tile.ctx();
        ImGui::Columns(2, "##two", false);
        render_widget(ann, c);
        ImGui::NextColumn();
        render_widget(other, c);
        ImGui::Columns(1);
    });
    ann->set_data(wave_rows(9));
    ann->set_label_for_range(5, 9, 2);
    tile.gui.step(2);
    EXPECT_EQ(tile.state->get("gait__cursor_idx"), Value(0));
    EXPECT_EQ(tile.state->get("gait__segments"), Value::list({seg_value(0, 5, -1), seg_value(5, 9, 2)}));
    ASSERT_TRUE(tile.state->contains("gait__active_range"));
    EXPECT_TRUE(tile.state->get("gait__active_range", 0).is_none()) << "no selection: None, not missing";
    EXPECT_FALSE(tile.state->contains("segment_annotator__cursor_idx")) << "no data, no mirror";

    // The mirror is written, not read: a changed entry comes back next frame.
    tile.state->set("gait__cursor_idx", 77);
    tile.state->set("gait__segments", Value::list({}));
    tile.gui.step();
    EXPECT_EQ(tile.state->get("gait__cursor_idx"), Value(0));
    EXPECT_EQ(tile.state->get("gait__segments"), Value::list({seg_value(0, 5, -1), seg_value(5, 9, 2)}));

    other->set_data(wave_rows(4));
    tile.gui.step();
    EXPECT_EQ(tile.state->get("segment_annotator__segments"), Value::list({seg_value(0, 4, -1)}));
    EXPECT_EQ(tile.state->get("gait__segments"), Value::list({seg_value(0, 5, -1), seg_value(5, 9, 2)}));

    // The mirror follows a key changed between frames; an overwritten selection comes back too.
    ann->fields().key = "stride";
    tile.state->set("gait__active_range", 5);
    tile.gui.step();
    EXPECT_EQ(tile.state->get("stride__segments"), Value::list({seg_value(0, 5, -1), seg_value(5, 9, 2)}));
    EXPECT_TRUE(tile.state->get("stride__active_range", 0).is_none());
    tile.state->set("stride__active_range", 5);
    tile.gui.step();
    EXPECT_TRUE(tile.state->get("stride__active_range", 0).is_none());
    EXPECT_EQ(tile.state->get("gait__active_range"), Value(5)) << "the old key's entries are left alone";
    ann->fields().key = "gait";

    // A frame in which the plots are not begun leaves the entries.
    tile.state->set("gait__cursor_idx", 77);
    clipped = true;
    tile.gui.step();
    EXPECT_EQ(tile.state->get("gait__cursor_idx"), Value(77));
}

TEST(SegmentAnnotator, TheLegendEditsALabelColourThroughItsPicker) {
    AnnotatorTile t(12);
    SegmentAnnotator& a = *t.ann;
    auto& gui = t.tile.gui;
    a.set_label_for_range(0, 4, 1);
    a.set_label_for_range(4, 8, "1");
    gui.drag(t.at(2), t.at(5), 2, ImGuiMouseButton_Right);  // a selection that must survive the edit
    gui.step();

    // Rows -1, 1 (int), 1 (str), each with its own swatch, in that order.
    const Rgba int_colour = a.color_for_label(1);
    const Rgba str_colour = a.color_for_label("1");
    const ImU32 int_swatch = packed(int_colour);
    const ImU32 str_swatch = packed(str_colour);
    const auto int_rects = filled_rects(t.tile.draw_list(), int_swatch);
    const auto str_rects = filled_rects(t.tile.draw_list(), str_swatch);
    ASSERT_EQ(int_rects.size(), 1u);
    ASSERT_EQ(str_rects.size(), 1u);
    EXPECT_LT(int_rects[0].Min.y, str_rects[0].Min.y);
    EXPECT_LT(int_rects[0].Max.x, t.area.Min.x) << "swatches sit in the legend";

    // Open the "1" (text) picker and pick in its saturation/value square.
    const std::size_t hues = a.internal_state().used_hues.count();
    gui.click(str_rects[0].GetCenter());
    const ImVec2 square(str_rects[0].Min.x + 30, str_rects[0].Max.y + 40);
    const int before = t.tile.redraws;
    gui.click(square);
    const Rgba picked = a.internal_state().label_color.at(Label("1"));
    EXPECT_NE(picked, str_colour);
    EXPECT_EQ(picked[3], 1.0) << "label colours stay opaque";
    EXPECT_EQ(a.internal_state().label_color.at(Label(1)), int_colour);
    EXPECT_EQ(a.internal_state().used_hues.count(), hues);
    EXPECT_GT(t.tile.redraws, before);
    EXPECT_EQ(a.active_range(), (SegmentAnnotator::Range{2, 6}));
    gui.tap_key(GLFW_KEY_ESCAPE);  // closes the picker
    gui.step();

    // The plot tints the label's segment with the new colour.
    const auto tinted = filled_rects(t.tile.draw_list(), packed({picked[0], picked[1], picked[2], 0.24}));
    EXPECT_EQ(tinted.size(), 1u);
}

TEST(SegmentAnnotator, WithoutLabelsTheLegendHasNoTableAndStacksStayBalanced) {
    auto ann = std::make_shared<SegmentAnnotator>();
    PlotTile tile({ann});
    mosaro::testing::StackDepths inside;
    tile.gui.set_ui_in_window([&] {
        const auto before = mosaro::testing::stack_depths();
        tile.draw_widgets();
        inside = mosaro::testing::stack_depths();
        EXPECT_EQ(inside, before);
    });
    tile.gui.step();
    EXPECT_TRUE(ann->get_labels().empty());
}

TEST(SegmentAnnotator, AClickOutsideWhileAPopupIsOpenKeepsTheSelection) {
    AnnotatorTile t(20);
    auto& gui = t.tile.gui;
    bool open = false;
    gui.set_ui_in_window([&] {
        if (open) ImGui::OpenPopup("##menu");
        if (ImGui::BeginPopup("##menu")) {
            ImGui::TextUnformatted("a menu");
            ImGui::EndPopup();
        }
        t.tile.draw_widgets();
    });
    gui.step();
    gui.drag(t.at(3), t.at(6), 2, ImGuiMouseButton_Right);
    ASSERT_TRUE(t.ann->active_range());
    open = true;
    gui.step();
    open = false;
    gui.click(ImVec2(t.tile.widget_pos[0].x - 4, t.tile.widget_pos[0].y + 300));
    EXPECT_EQ(t.ann->active_range(), (SegmentAnnotator::Range{3, 7}));
}

// A tile too narrow for the plot: the plot has no width, the mouse maps to
// no sample, and nothing breaks.
TEST(SegmentAnnotator, APlotWithoutRoomTakesInputSafely) {
    auto ann = std::make_shared<SegmentAnnotator>();
    PlotTile tile;
    tile.gui.set_ui_in_window([&] {
        ImGui::BeginChild("##narrow", ImVec2(120, 60));
        render_widget(ann, tile.ctx());
        ImGui::EndChild();
    });
    ann->set_data(wave_rows(50));
    tile.gui.step(2);
    for (const ImGuiMouseButton button : {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
        tile.gui.drag(ImVec2(100, 30), ImVec2(300, 400), 3, button);
        tile.gui.wheel(ImVec2(110, 30), 2.0f);
    }
    const SegmentAnnotatorState& s = ann->internal_state();
    EXPECT_GE(s.cursor_idx, 0);
    EXPECT_LT(s.cursor_idx, 50);
    EXPECT_FALSE(s.rdrag_active || s.pan_active);
    EXPECT_TRUE(std::isfinite(s.view.xmin) && std::isfinite(s.view.xmax));
}
