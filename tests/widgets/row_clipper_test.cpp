// The row clipper's bookkeeping: the room it keeps for each row through a
// list that grows a little or a lot, loses rows and shrinks, and for rows
// named by keys as they come, go and move, checked against the rows' heights
// summed one by one. Then a list in a scrolled window: what is in view stays
// where it is as rows above it change, and Tab and Shift+Tab reach every
// text field of rows of mixed heights.

#include "mosaro/widgets/row_clipper.hpp"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "mosaro/imgui_ctx.hpp"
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

namespace {

constexpr float LINE = 13.0f;

// Rows of the given heights in a scrolling child window, each a button that
// high (so that it can take the focus), and `after` pixels of other content
// below them. Each frame notes where each drawn row began.
struct ScrolledRows {
    mosaro::testing::GuiHarness gui;
    RowClipper rows;
    std::vector<float> heights;
    float estimate = ESTIMATE;
    float after = 0.0f;
    std::map<std::size_t, float> drawn;  // row: its top on screen, last frame
    float after_top = 0.0f;             // where the content below the rows began
    ImGuiWindow* child = nullptr;

    ScrolledRows() {
        gui.set_ui_in_window([this] {
            drawn.clear();
            const ix::Child box("##rows", ImVec2(400.0f, 300.0f));
            child = ImGui::GetCurrentWindow();
            rows.begin(heights.size(), estimate);
            while (const auto i = rows.next()) {
                drawn[*i] = ImGui::GetCursorScreenPos().y;
                const ix::Id row(static_cast<int>(*i));
                ImGui::Button("##row", ImVec2(50.0f, heights[*i]));
            }
            after_top = ImGui::GetCursorScreenPos().y;
            if (after > 0.0f) ImGui::Dummy(ImVec2(10.0f, after));
        });
    }
    // The first row whose top is in view, and where; none when no row is.
    std::pair<std::size_t, float> first_in_view() const {
        for (const auto& [row, y] : drawn)
            if (y >= child->InnerClipRect.Min.y && y < child->InnerClipRect.Max.y) return {row, y};
        return {heights.size(), 0.0f};
    }
    void scroll_to(float y) {
        ImGui::SetScrollY(child, y);
        gui.step(2);
    }
};

// Rows of 1, 3 and 40 lines.
std::vector<float> mixed_heights(std::size_t count) {
    std::vector<float> heights;
    for (std::size_t i = 0; i < count; ++i) heights.push_back(LINE * (i % 25 == 0 ? 40 : i % 3 == 1 ? 3 : 1));
    return heights;
}

}  // namespace

// Rows above the view removed, or changed in height (a row drawn there for
// the focus grows, a new style's estimate for the rows never drawn): the row
// at the top of the view stays where it is, in the frame of the change and
// after. The first rows were scrolled through, then the view jumped to
// 25,000 px, past rows never drawn.
TEST(RowClipper, RowsAboveTheViewMoveNothingInView) {
    ScrolledRows r;
    r.gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    r.heights = mixed_heights(2000);
    r.gui.step(2);
    r.gui.click(ImVec2(r.child->InnerClipRect.Min.x + 20.0f, r.drawn.at(0) + 5.0f));  // the focus on row 0
    for (float y = 0.0f; y < 5000.0f; y += 250.0f) r.scroll_to(y);
    r.scroll_to(25'000.0f);
    ASSERT_GT(r.first_in_view().first, 300u);
    ASSERT_TRUE(r.drawn.contains(0)) << "the focused row is drawn out of view";

    const struct {
        const char* name;
        std::function<void()> change;
        std::size_t removed;
    } changes[] = {
        {"a row of 1 line removed", [&] { r.rows.erase(101); r.heights.erase(r.heights.begin() + 101); }, 1},
        {"a row of 40 lines removed", [&] { r.rows.erase(100); r.heights.erase(r.heights.begin() + 100); }, 1},
        {"the focused row shrinks", [&] { r.heights[0] = LINE; }, 0},
        {"the focused row grows", [&] { r.heights[0] = 60 * LINE; }, 0},
        {"a new estimate", [&] { r.estimate = 2 * ESTIMATE; }, 0},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const auto [row, y] = r.first_in_view();
        c.change();
        for (int frame = 0; frame < 3; ++frame) {
            r.gui.step();
            EXPECT_EQ(r.first_in_view(), std::pair(row - c.removed, y)) << "frame " << frame;
        }
    }
}

// The view below the list, on what follows it: rows removed from the list
// or added to it move nothing in view.
TEST(RowClipper, RowsChangedAboveTheViewMoveWhatFollowsTheListNowhere) {
    ScrolledRows r;
    r.heights = mixed_heights(300);
    r.after = 5000.0f;
    r.gui.step(2);
    r.scroll_to(1e6f);
    r.scroll_to(r.child->ScrollMax.y - 1000.0f);  // all rows measured, the view below them
    ASSERT_TRUE(r.drawn.empty());
    for (const auto& [name, change] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"a row removed", [&] { r.rows.erase(7); r.heights.erase(r.heights.begin() + 7); }},
             {"rows added at the end", [&] { r.heights.resize(r.heights.size() + 50, 3 * LINE); }},
             {"rows cut off the end", [&] { r.heights.resize(100); }}}) {
        SCOPED_TRACE(name);
        const float before = r.after_top;
        change();
        for (int frame = 0; frame < 3; ++frame) {
            r.gui.step();
            EXPECT_EQ(r.after_top, before) << "frame " << frame;
        }
    }
}

// Rows of 1, 3 and 40 lines, each with a text field: Tab walks from field to
// field down to the last, Shift+Tab back up, and Shift+Tab from the first
// field wraps round to the last; the field the focus lands on is shown whole
// each time, though the rows on the way were never drawn before.
TEST(RowClipper, TabAndShiftTabShowEachFieldWhole) {
    constexpr std::size_t COUNT = 10'000;
    struct Fields {
        mosaro::testing::GuiHarness gui;
        RowClipper rows;
        std::vector<std::string> texts = std::vector<std::string>(COUNT);
        std::map<ImGuiID, std::size_t> row_of;  // field id: its row, last frame
        std::map<std::size_t, ImRect> field_of;  // row: its field, last frame
        ImGuiWindow* child = nullptr;

        Fields() {
            gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
            gui.set_ui_in_window([this] {
                row_of.clear();
                field_of.clear();
                const ix::Child box("##fields", ImVec2(400.0f, 300.0f));
                child = ImGui::GetCurrentWindow();
                rows.begin(COUNT, ImGui::GetFrameHeightWithSpacing());
                while (const auto i = rows.next()) {
                    const ix::Id row(static_cast<int>(*i));
                    ImGui::InputText("##text", &texts[*i]);
                    row_of[ImGui::GetItemID()] = *i;
                    field_of[*i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                    const int lines = *i % 10 == 4 ? 40 : *i % 10 == 1 || *i % 10 == 7 ? 3 : 1;
                    if (lines > 1) ImGui::Dummy(ImVec2(10.0f, LINE * static_cast<float>(lines - 1)));
                }
            });
            gui.step(2);
        }
        // The row of the field being edited.
        std::size_t focused() const {
            const auto it = row_of.find(GImGui->ActiveId);
            return it == row_of.end() ? COUNT : it->second;
        }
        bool whole_in_view(const std::string& after) {
            for (int frame = 0; frame < 3; ++frame) {
                const ImRect focus = ImGui::WindowRectRelToAbs(child, child->NavRectRel[0]);
                const ImRect& view = child->InnerClipRect;
                if (focus.Min.y < view.Min.y || focus.Max.y > view.Max.y || focused() == COUNT) {
                    ADD_FAILURE() << after << ", frame " << frame << ": the focus at y " << focus.Min.y << ".."
                                  << focus.Max.y << ", the view at " << view.Min.y << ".." << view.Max.y;
                    return false;
                }
                gui.step();
            }
            return true;
        }
        void shift_tab() {
            gui.set_modifiers(ImGuiKeyModFlags_Shift);
            gui.tap_key(GLFW_KEY_TAB);
            gui.set_modifiers(0);
        }
        // A click into the first field whole in view.
        void click_a_field_in_view() {
            for (const auto& [row, field] : field_of) {
                if (field.Min.y >= child->InnerClipRect.Min.y) {
                    gui.click(field.GetCenter());
                    return;
                }
            }
        }
    };
    {
        SCOPED_TRACE("Tab down to the last field");
        Fields f;
        ImGui::SetScrollY(f.child, f.child->ScrollMax.y - 2000.0f);
        f.gui.step(2);
        f.click_a_field_in_view();
        std::size_t row = f.focused();
        ASSERT_LT(row, COUNT);
        for (int press = 0; press < 400 && row != COUNT - 1; ++press) {
            f.gui.tap_key(GLFW_KEY_TAB);
            if (!f.whole_in_view("Tab from row " + std::to_string(row))) break;
            ASSERT_EQ(f.focused(), row + 1);
            row = f.focused();
        }
        EXPECT_EQ(row, COUNT - 1);
        for (int press = 0; press < 60; ++press) {
            f.shift_tab();
            if (!f.whole_in_view("Shift+Tab from row " + std::to_string(row))) break;
            ASSERT_EQ(f.focused(), row - 1);
            row = f.focused();
        }
    }
    {
        SCOPED_TRACE("Shift+Tab from the first field");
        Fields f;
        f.click_a_field_in_view();
        ASSERT_EQ(f.focused(), 0u);
        f.shift_tab();
        f.whole_in_view("Shift+Tab from row 0");
        EXPECT_EQ(f.focused(), COUNT - 1);
    }
}

// The caller changes its rows without a word to the clipper (rows removed,
// grown or shrunk, added at the end), just before End, Page Down or Page Up
// is pressed: End lands on the last row, and the row the focus lands on is
// shown whole in the view, in the frame the view moves to it and after. Rows
// of 1, 3 and 20 lines, each press from another place.
TEST(RowClipper, KeysShowTheRowTheyLandOnWholeAfterUntoldChanges) {
    enum class Change { None, Appended, Resized, Removed };
    const auto lines = [](std::size_t i) { return i % 10 == 4 ? 20.0f : i % 10 == 1 || i % 10 == 7 ? 3.0f : 1.0f; };
    for (const auto& [key_name, key] : {std::pair("End", GLFW_KEY_END), std::pair("Page Down", GLFW_KEY_PAGE_DOWN),
                                        std::pair("Page Up", GLFW_KEY_PAGE_UP)}) {
        for (const auto& [change_name, change] :
             {std::pair("no change", Change::None), std::pair("rows appended", Change::Appended),
              std::pair("rows grown or shrunk", Change::Resized), std::pair("rows removed", Change::Removed)}) {
            SCOPED_TRACE(std::string(key_name) + " after " + change_name);
            ScrolledRows r;
            std::map<ImGuiID, std::size_t> row_of;  // a row's button: its row, last frame
            r.gui.set_ui_in_window([&] {
                r.drawn.clear();
                row_of.clear();
                const ix::Child box("##rows", ImVec2(400.0f, 300.0f));
                r.child = ImGui::GetCurrentWindow();
                r.rows.begin(r.heights.size(), r.estimate);
                while (const auto i = r.rows.next()) {
                    r.drawn[*i] = ImGui::GetCursorScreenPos().y;
                    const ix::Id row(static_cast<int>(*i));
                    ImGui::Button("##row", ImVec2(50.0f, r.heights[*i]));
                    row_of[ImGui::GetItemID()] = *i;
                }
            });
            r.gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
            for (std::size_t i = 0; i < 600; ++i) r.heights.push_back(LINE * lines(i));
            r.gui.step(2);
            std::mt19937 random(7);
            const auto pick = [&](std::size_t n) {
                return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
            };
            int misses = 0;
            std::string first_miss;
            for (int press = 0; press < 20; ++press) {
                // The focus on the first row whole in view, somewhere in the list.
                const ImRect& view = r.child->InnerClipRect;
                auto whole = r.drawn.end();
                for (float at = r.child->ScrollMax.y * static_cast<float>(pick(1001)) / 1000.0f;
                     whole == r.drawn.end() && at > -300.0f; at -= 100.0f) {
                    r.scroll_to(std::max(0.0f, at));
                    whole = std::find_if(r.drawn.begin(), r.drawn.end(), [&](const auto& row) {
                        return row.second >= view.Min.y && row.second + r.heights[row.first] <= view.Max.y;
                    });
                }
                ASSERT_NE(whole, r.drawn.end());
                const auto [from, from_y] = *whole;
                r.gui.click(ImVec2(view.Min.x + 20.0f, from_y + 2.0f));
                const std::size_t n = r.heights.size();
                const std::size_t changed[] = {pick(n), n - 1 - pick(20), std::min(n - 1, from + pick(10))};
                switch (change) {
                    case Change::None: break;
                    case Change::Appended:
                        for (std::size_t i = n; i < n + 3; ++i) r.heights.push_back(LINE * lines(pick(10)));
                        break;
                    case Change::Resized:
                        for (const std::size_t i : changed) r.heights[i] = r.heights[i] > LINE ? LINE : 20.0f * LINE;
                        break;
                    case Change::Removed:
                        // From the last, so that each index is still that row's.
                        for (const std::size_t i : std::set(std::begin(changed), std::end(changed), std::greater<>()))
                            r.heights.erase(r.heights.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                }
                if (from >= r.heights.size()) continue;  // the focused row is gone
                r.gui.tap_key(key);
                for (int frame = 0; frame < 3; ++frame) {
                    const auto it = row_of.find(GImGui->NavId);
                    const ImRect focus = ImGui::WindowRectRelToAbs(r.child, r.child->NavRectRel[0]);
                    std::string miss;
                    if (it == row_of.end())
                        miss = "no row focused";
                    else if (key == GLFW_KEY_END && it->second != r.heights.size() - 1)
                        miss = "landed on row " + std::to_string(it->second);
                    else if (focus.Min.y < view.Min.y || focus.Max.y > view.Max.y)
                        miss = "row " + std::to_string(it->second) + " at y " + std::to_string(focus.Min.y) + ".." +
                               std::to_string(focus.Max.y);
                    if (!miss.empty()) {
                        if (misses++ == 0) first_miss = "frame " + std::to_string(frame) + ": " + miss;
                        break;
                    }
                    r.gui.step();
                }
            }
            EXPECT_EQ(misses, 0) << "presses of 20 that missed; the first " << first_miss << ", the view at "
                                 << r.child->InnerClipRect.Min.y << ".." << r.child->InnerClipRect.Max.y;
        }
    }
}
