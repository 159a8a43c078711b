// The row clipper's bookkeeping: the room it keeps for each row through a
// list that grows a little or a lot, loses rows and shrinks, and for rows
// named by keys as they come, go and move, checked against the rows' heights
// summed one by one.

#include "mosaro/widgets/row_clipper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/gui_harness.hpp"

using namespace mosaro;

namespace {

constexpr float ESTIMATE = 17.0f;

// Rows of the given heights, one under the other; every row drawn (a logged
// frame clips nothing), so every row is measured.
void draw_all(mosaro::testing::GuiHarness& gui, RowClipper& rows, const std::vector<float>& heights) {
    gui.frame_in_window([&] {
        ImGui::LogToBuffer();
        rows.begin(heights.size(), ESTIMATE);
        while (const auto i = rows.next()) ImGui::Dummy(ImVec2(10.0f, heights[*i]));
        ImGui::LogFinish();
    });
}

// The room of rows [0, i) for each i, measured heights given, the rest at the estimate.
void expect_offsets(const RowClipper& rows, const std::vector<float>& heights, std::size_t measured, float spacing) {
    double sum = 0.0;
    for (std::size_t i = 0; i <= heights.size(); ++i) {
        ASSERT_DOUBLE_EQ(rows.offset_of(i), sum) << "row " << i;
        if (i < heights.size()) sum += i < measured ? heights[i] + spacing : ESTIMATE;
    }
}

}  // namespace

TEST(RowClipper, KeepsTheRoomOfEveryRowAsTheListChanges) {
    mosaro::testing::GuiHarness gui;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    RowClipper rows;
    std::vector<float> heights;
    for (int i = 0; i < 37; ++i) heights.push_back(static_cast<float>(5 + (i * 7) % 23));
    draw_all(gui, rows, heights);
    expect_offsets(rows, heights, heights.size(), spacing);

    // A few rows more, then many more: rows not drawn yet count at the estimate.
    const std::size_t drawn = heights.size();
    for (int i = 0; i < 5; ++i) heights.push_back(40.0f);
    gui.frame_in_window([&] { rows.begin(heights.size(), ESTIMATE); });
    expect_offsets(rows, heights, drawn, spacing);
    for (int i = 0; i < 200; ++i) heights.push_back(static_cast<float>(3 + i % 11));
    gui.frame_in_window([&] { rows.begin(heights.size(), ESTIMATE); });
    expect_offsets(rows, heights, drawn, spacing);
    draw_all(gui, rows, heights);
    expect_offsets(rows, heights, heights.size(), spacing);

    // A row removed: the rows after it move up with their heights.
    rows.erase(3);
    heights.erase(heights.begin() + 3);
    expect_offsets(rows, heights, heights.size(), spacing);
    // Rows cut off the end keep the room of those before.
    heights.resize(50);
    gui.frame_in_window([&] { rows.begin(heights.size(), ESTIMATE); });
    expect_offsets(rows, heights, heights.size(), spacing);
    // Forgotten: every row at the estimate.
    rows.reset();
    expect_offsets(rows, heights, 0, spacing);
}

// Rows named by keys keep their heights through insertions, removals and a
// new order: a row's room goes with its key, and a new key's row counts at
// the estimate until it is drawn.
TEST(RowClipper, KeepsEachKeyedRowsRoomWhereverItGoes) {
    mosaro::testing::GuiHarness gui;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const auto height_of = [](std::int64_t key) { return static_cast<float>(5 + key % 23); };
    RowClipper rows;
    std::vector<std::int64_t> keys;
    for (std::int64_t k = 10; k < 400; k += 3) keys.push_back(k);
    gui.frame_in_window([&] {
        ImGui::LogToBuffer();
        rows.begin(keys, ESTIMATE);
        while (const auto i = rows.next()) ImGui::Dummy(ImVec2(10.0f, height_of(keys[*i])));
        ImGui::LogFinish();
    });
    const std::vector<std::int64_t> drawn = keys;
    // The keys whose rows were drawn and have been there ever since.
    std::set<std::int64_t> known(drawn.begin(), drawn.end());
    const auto expect_rooms = [&] {
        double sum = 0.0;
        for (std::size_t i = 0; i <= keys.size(); ++i) {
            ASSERT_DOUBLE_EQ(rows.offset_of(i), sum) << "row " << i;
            if (i < keys.size()) sum += known.contains(keys[i]) ? height_of(keys[i]) + spacing : ESTIMATE;
        }
    };
    // In order, as node ids are, and then not.
    std::vector<std::int64_t> added = drawn;
    added.push_back(1000);
    std::vector<std::int64_t> changed;
    for (const std::int64_t k : added)
        if (k % 5 != 0) changed.push_back(k);
    changed.insert(changed.begin(), {1, 11});
    std::vector<std::int64_t> moved = changed;
    std::reverse(moved.begin(), moved.end());
    std::rotate(moved.begin(), moved.begin() + 40, moved.end());
    const struct {
        const char* name;
        std::vector<std::int64_t> keys;
    } cases[] = {
        {"one added at the end", added},
        {"some removed, some added before", changed},
        {"the same in another order", moved},
        {"none left", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys = c.keys;
        std::erase_if(known, [&](std::int64_t k) { return std::find(keys.begin(), keys.end(), k) == keys.end(); });
        gui.frame_in_window([&] { rows.begin(keys, ESTIMATE); });
        expect_rooms();
    }
}
