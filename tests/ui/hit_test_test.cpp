#include "mosaro/ui/hit_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mosaro;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(DropZone, ZoneTable) {
    const Rect r{100, 200, 400, 200};  // x 100..500, y 200..400
    struct Case {
        double px, py, edge;
        Rect rect;
        DropZone zone;
    };
    const std::vector<Case> cases = {
        {300, 300, 0.25, r, DropZone::Center},
        {140, 300, 0.25, r, DropZone::Left},
        {460, 300, 0.25, r, DropZone::Right},
        {300, 220, 0.25, r, DropZone::Top},
        {300, 380, 0.25, r, DropZone::Bottom},
        {140, 220, 0.25, r, DropZone::Left},    // a corner: the side bands win
        {460, 380, 0.25, r, DropZone::Right},
        {200, 300, 0.25, r, DropZone::Center},  // exactly on the left band's inner boundary
        {400, 300, 0.25, r, DropZone::Center},
        {300, 250, 0.25, r, DropZone::Center},
        {50, 300, 0.25, r, DropZone::Left},     // outside: the band on its side
        {600, 300, 0.25, r, DropZone::Right},
        {300, 100, 0.25, r, DropZone::Top},
        {300, 500, 0.25, r, DropZone::Bottom},
        {100, 200, 0.0, r, DropZone::Center},   // edge 0: the border itself is centre
        {99, 300, 0.0, r, DropZone::Left},
        {140, 300, -1.0, r, DropZone::Center},  // negative acts as 0
        {299, 210, 0.5, r, DropZone::Left},     // edge >= 0.5: halves
        {301, 390, 0.7, r, DropZone::Right},
        {300, 210, 0.5, r, DropZone::Top},      // only the centre line reaches top/bottom
        {300, 300, 0.5, r, DropZone::Center},
        {299, 300, NaN, r, DropZone::Left},     // NaN acts as 0.5
        {140, 300, 0.25, Rect{100, 200, 0, 200}, DropZone::Center},  // no width
        {0, 0, 0.25, Rect{100, 200, 400, -1}, DropZone::Center},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drop_zone_from_point(c.px, c.py, c.rect, c.edge), c.zone)
            << "point (" << c.px << ", " << c.py << ") edge " << c.edge << " in " << to_string(c.rect);
    }
    EXPECT_EQ(drop_zone_from_point(140, 300, r), DropZone::Left);  // default edge 0.25
}

TEST(DropZone, Names) {
    EXPECT_EQ(drop_zone_name(DropZone::Left), "left");
    EXPECT_EQ(drop_zone_name(DropZone::Right), "right");
    EXPECT_EQ(drop_zone_name(DropZone::Top), "top");
    EXPECT_EQ(drop_zone_name(DropZone::Bottom), "bottom");
    EXPECT_EQ(drop_zone_name(DropZone::Center), "center");
}

TEST(TabInsertion, IndexTable) {
    const std::vector<TabSpan> tabs = {{10, 60}, {60, 140}, {140, 190}};  // centres 35, 100, 165
    struct Case {
        std::vector<TabSpan> bounds;
        double px;
        int index;
    };
    const std::vector<Case> cases = {
        {{}, 50, 0},        {tabs, 0, 0},    {tabs, 34.9, 0}, {tabs, 35, 1},  // on a centre: after that tab
        {tabs, 99, 1},      {tabs, 164, 2},  {tabs, 165, 3},  {tabs, 500, 3},
        {{{100, 200}, {0, 50}}, 30, 0},  // not sorted: the first span right of the point wins
    };
    for (const Case& c : cases) EXPECT_EQ(tab_insertion_index(c.bounds, c.px), c.index) << "px " << c.px;
}

TEST(TabInsertion, EqualWidthSpans) {
    EXPECT_EQ(tab_bounds_from_equal_width(Rect{10, 0, 100, 20}, 4),
              (std::vector<TabSpan>{{10, 35}, {35, 60}, {60, 85}, {85, 110}}));
    EXPECT_TRUE(tab_bounds_from_equal_width(Rect{10, 0, 100, 20}, 0).empty());
    EXPECT_TRUE(tab_bounds_from_equal_width(Rect{10, 0, 100, 20}, -2).empty());
    EXPECT_TRUE(tab_bounds_from_equal_width(Rect{10, 0, 0, 20}, 3).empty());
    // No rounding: each right edge is exactly the next left edge.
    const auto thirds = tab_bounds_from_equal_width(Rect{0, 0, 100, 20}, 3);
    ASSERT_EQ(thirds.size(), 3u);
    EXPECT_EQ(thirds[0].second, thirds[1].first);
    EXPECT_EQ(thirds[1].second, thirds[2].first);
}

}  // namespace
