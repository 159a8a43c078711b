// The list editor driven through its rows: selection boxes, remove buttons,
// the clear button, and values pushed by the application from other threads.

#include "mosaro/widgets/list_editor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mosaro/core/text.hpp"
#include "widget_bench.hpp"

using namespace mosaro;
using ::testing::ElementsAre;
using widget_test::Bench;
using widget_test::filled_rects;
using widget_test::sorted_by_y;
using widget_test::style_colour;
using widget_test::window_named_like;

namespace {

struct Calls {
    std::vector<Value> selected;
    std::vector<Value> removed;
};

// A bench with one list editor whose rows can be clicked.
class ListBench : public Bench {
public:
    explicit ListBench(ListEditor::Fields fields, Calls* calls = nullptr) {
        if (calls) {
            fields.on_select = [calls](const Value& v) { calls->selected.push_back(v); };
            fields.on_remove = [calls](const Value& v) { calls->removed.push_back(v); };
        }
        editor = std::make_shared<ListEditor>(std::move(fields));
        show({editor});
    }

    std::shared_ptr<ListEditor> editor;

    // The row's selection box and remove button, found by their colours while
    // nothing is hovered.
    ImVec2 box(std::size_t row) { return control(row, ImGuiCol_FrameBg); }
    ImVec2 remove_button(std::size_t row) { return control(row, ImGuiCol_Button); }

    void click_box(std::size_t row) { gui.click(box(row)); }
    void click_remove(std::size_t row) { gui.click(remove_button(row)); }

    const Value& items() const { return *state->find(editor->fields().key); }
    Value selection() const { return state->get(editor->selection_key()); }

    // The rows in view, counted by their selection boxes.
    std::size_t rows_in_view() { return boxes(ImGuiCol_FrameBg).size(); }
    // Turns the wheel over the list's scrolling child.
    void scroll(float dy) {
        ImGuiWindow* child = window_named_like("##list_" + editor->fields().key);
        ASSERT_NE(child, nullptr);
        gui.wheel(child->Rect().GetCenter(), dy);
    }

private:
    // The filled rectangles of this colour in the list's child whose middle
    // is in view, top to bottom (the n-th row in view is the n-th), drawn
    // while nothing is hovered. Rows drawn out of view (the focused one) are
    // left out.
    std::vector<ImRect> boxes(ImGuiCol colour) {
        rest();
        ImGuiWindow* child = window_named_like("##list_" + editor->fields().key);
        EXPECT_NE(child, nullptr);
        if (!child) return {};
        std::vector<ImRect> rects = filled_rects(child->DrawList, style_colour(colour));
        std::erase_if(rects, [&](const ImRect& r) { return !child->InnerClipRect.Contains(r.GetCenter()); });
        return sorted_by_y(std::move(rects));
    }
    ImVec2 control(std::size_t row, ImGuiCol colour) {
        const std::vector<ImRect> rects = boxes(colour);
        EXPECT_LT(row, rects.size());
        return row < rects.size() ? rects[row].GetCenter() : ImVec2();
    }
};

List strings(std::initializer_list<const char*> items) {
    List out;
    for (const char* s : items) out.emplace_back(s);
    return out;
}

}  // namespace

TEST(ListEditor, MultipleSelectionAndRemovalShiftTheStoredIndices) {
    Calls calls;
    ListBench b({.multi_select = true}, &calls);
    b.editor->push({"a", "b", "c", "d"});
    b.gui.step();
    EXPECT_EQ(b.items(), Value(strings({"a", "b", "c", "d"})));
    EXPECT_TRUE(b.selection().is_none());

    b.click_box(3);
    EXPECT_EQ(b.selection(), Value::list({3}));
    // A click with Ctrl or Shift held selects just the same: the boxes add to
    // the selection whatever modifier is held.
    b.gui.set_modifiers(ImGuiKeyModFlags_Ctrl);
    b.click_box(1);
    b.gui.set_modifiers(ImGuiKeyModFlags_Shift);
    b.click_box(0);
    b.gui.set_modifiers(ImGuiKeyModFlags_None);
    EXPECT_EQ(b.selection(), Value::list({0, 1, 3}));
    EXPECT_THAT(calls.selected, ElementsAre(Value(strings({"d"})), Value(strings({"b", "d"})),
                                            Value(strings({"a", "b", "d"}))));

    // Removing an unselected row shifts the selected rows after it.
    b.click_remove(2);
    EXPECT_EQ(b.items(), Value(strings({"a", "b", "d"})));
    EXPECT_EQ(b.selection(), Value::list({0, 1, 2}));
    EXPECT_THAT(calls.removed, ElementsAre(Value("c")));

    // Removing a selected row drops it from the selection; no selection call.
    b.click_remove(0);
    EXPECT_EQ(b.items(), Value(strings({"b", "d"})));
    EXPECT_EQ(b.selection(), Value::list({0, 1}));
    EXPECT_EQ(calls.selected.size(), 3u);

    // Unchecking the last selected rows removes the entry and reports nothing for the empty selection.
    b.click_box(0);
    EXPECT_EQ(b.selection(), Value::list({1}));
    b.click_box(1);
    EXPECT_FALSE(b.state->contains(b.editor->selection_key()));
    EXPECT_EQ(calls.selected.back(), Value(strings({"d"})));
    EXPECT_EQ(calls.selected.size(), 4u);
}

// Only the rows in view are drawn, but the list scrolls through all of them,
// and a row scrolled into view is selected and removed like any other; a
// selected row out of view stays selected.
TEST(ListEditor, RowsOutOfViewWorkOnceScrolledTo) {
    Calls calls;
    ListBench b({.multi_select = true}, &calls);
    List items;
    for (int i = 0; i < 1000; ++i) items.emplace_back("item " + std::to_string(i));
    b.state->set("items", std::move(items));
    b.state->set("items__selected", Value::list({500}));
    b.gui.step();
    const std::size_t in_view = b.rows_in_view();
    ASSERT_GT(in_view, 3u);
    ASSERT_LT(in_view, 100u);

    b.scroll(-1000.0f);  // to the end
    const std::size_t last = b.rows_in_view() - 1;
    b.click_box(last);
    EXPECT_EQ(b.selection(), Value::list({500, 999}));
    EXPECT_THAT(calls.selected, ElementsAre(Value(strings({"item 500", "item 999"}))));
    b.click_remove(last);
    EXPECT_EQ(b.items().size(), 999u);
    EXPECT_THAT(calls.removed, ElementsAre(Value("item 999")));
    EXPECT_EQ(b.selection(), Value::list({500}));

    b.scroll(1000.0f);  // back to the top
    b.click_box(0);
    EXPECT_EQ(b.selection(), Value::list({0, 500}));
    EXPECT_EQ(calls.selected.back(), Value(strings({"item 0", "item 500"})));
}

// Rows of several lines among rows of one: the scroll range is the room of
// every row, each as high as its text, and scrolled to its end the list shows
// its last row, which works like any other.
TEST(ListEditor, RowsOfSeveralLinesAreAllReachable) {
    const struct {
        const char* name;
        std::size_t count, tall_row;
        int lines;
    } cases[] = {
        {"300 items, the first of 40 lines", 300, 0, 40},
        {"60 items, row 5 of 100 lines", 60, 5, 100},
        {"2,000 items, row 1,000 of 30 lines", 2000, 1000, 30},
        {"50 items, the last of 30 lines", 50, 49, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListBench b({});
        // The room of the table without rows: its header row.
        b.gui.step(2);
        const float header = window_named_like("##list_items")->ContentSize.y;
        List items;
        std::string tall = "tall";
        for (int line = 1; line < c.lines; ++line) tall += "\nline " + std::to_string(line);
        for (std::size_t i = 0; i < c.count; ++i) items.emplace_back(i == c.tall_row ? tall : "item " + std::to_string(i));
        b.state->set("items", Value(std::move(items)));
        b.gui.step(2);
        // Scrolled through to the end, by less than a view at a time: a row
        // is measured when it is drawn, and a tall last row makes room for
        // itself once it is.
        ImGuiWindow* child = window_named_like("##list_items");
        for (int turn = 0, at_end = 0; turn < 1000 && at_end < 2; ++turn) {
            b.scroll(-5.0f);
            at_end = child->Scroll.y >= child->ScrollMax.y ? at_end + 1 : 0;
        }

        const ImGuiStyle& style = ImGui::GetStyle();
        const float one_line = ImGui::GetFrameHeight() + 2 * style.CellPadding.y;
        const float tall_row = static_cast<float>(c.lines) * ImGui::GetFontSize() + 2 * style.CellPadding.y;
        EXPECT_NEAR(child->ContentSize.y, header + static_cast<float>(c.count - 1) * one_line + tall_row, 1.0f);
        EXPECT_FLOAT_EQ(child->Scroll.y, child->ScrollMax.y);

        const std::size_t in_view = b.rows_in_view();
        EXPECT_GT(in_view, 0u) << "no row drawn at the end of the scroll";
        if (in_view == 0) continue;
        b.click_box(in_view - 1);
        EXPECT_EQ(b.selection(), Value(static_cast<std::int64_t>(c.count - 1)));
    }
}

namespace {

// The triangles of a draw list that reach into a rectangle, as colour and
// bounds, in a fixed order: what that part of the screen shows.
std::vector<std::array<float, 5>> triangles_in(const ImDrawList* dl, const ImRect& view) {
    std::vector<std::array<float, 5>> out;
    const ImVector<ImDrawVert>& vtx = dl->VtxBuffer;
    const ImVector<ImDrawIdx>& idx = dl->IdxBuffer;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3) {
            ImRect r(vtx[idx[cmd.IdxOffset + t] + cmd.VtxOffset].pos, vtx[idx[cmd.IdxOffset + t] + cmd.VtxOffset].pos);
            for (unsigned k = 1; k < 3; ++k) r.Add(vtx[idx[cmd.IdxOffset + t + k] + cmd.VtxOffset].pos);
            if (!r.Overlaps(view)) continue;
            const ImU32 col = vtx[idx[cmd.IdxOffset + t] + cmd.VtxOffset].col;
            out.push_back({static_cast<float>(col), r.Min.x, r.Min.y, r.Max.x, r.Max.y});
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Drawing only the rows in view changes nothing on screen: the list shows
// what it shows when every row is drawn (row colours alternating by row, each
// row at its place), wherever it is scrolled.
TEST(ListEditor, AClippedListDrawsWhatTheWholeListDraws) {
    ListBench b({});
    List items;
    for (int i = 0; i < 500; ++i)
        items.emplace_back(i == 200 ? std::string(40, '\n') + "tall" : i % 7 == 3 ? "three\nlines\nhere" : "item");
    b.state->set("items", Value(std::move(items)));
    b.gui.move_mouse(ImVec2(-1000.0f, -1000.0f));
    ImGuiWindow* child = nullptr;
    for (const float scroll : {0.0f, 1234.0f, 2345.0f, 3333.0f, 5000.0f, 1e9f}) {
        SCOPED_TRACE(scroll);
        b.gui.step();
        child = window_named_like("##list_items");
        ImGui::SetScrollY(child, scroll);
        b.gui.frame_in_window([&] {
            ImGui::LogToBuffer();  // no clipping while logging
            ix::ItemWidth width(Bench::ITEM_WIDTH);
            render_widget(b.editor, b.ctx());
            ImGui::LogFinish();
        });
        const auto whole = triangles_in(child->DrawList, child->InnerClipRect);
        b.gui.step();
        const auto clipped = triangles_in(child->DrawList, child->InnerClipRect);
        EXPECT_GT(clipped.size(), 100u);
        EXPECT_TRUE(clipped == whole);
    }
    EXPECT_GT(child->Scroll.y, 5000.0f);
}

// With Dear ImGui's keyboard navigation on, the arrow keys take the focus
// from row to row through the whole list, past rows of several lines and a
// row taller than the view, scrolling each into view; Space ticks the row
// the focus is on.
TEST(ListEditor, KeyboardNavigationReachesEveryRow) {
    const struct {
        const char* name;
        std::size_t count, tall_row, presses;
    } cases[] = {
        {"300 mixed rows, to the last", 300, 120, 299},
        {"10,000 mixed rows, past the tall one", 10'000, 150, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListBench b({});
        b.gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        List items;
        std::string tall = "tall";
        for (int line = 1; line < 60; ++line) tall += "\nline " + std::to_string(line);
        for (std::size_t i = 0; i < c.count; ++i)
            items.emplace_back(i == c.tall_row ? tall : i % 7 == 3 ? "three\nlines\nhere" : "item " + std::to_string(i));
        b.state->set("items", Value(std::move(items)));
        b.gui.step(2);
        ImGuiWindow* child = window_named_like("##list_items");
        ASSERT_LT(child->InnerRect.GetHeight(), ImGui::GetFontSize() * 60) << "the tall row is taller than the view";

        const auto expect_focus_in_view = [&] {
            const ImRect focused = ImGui::WindowRectRelToAbs(child, child->NavRectRel[0]);
            EXPECT_GE(focused.Min.y, child->InnerClipRect.Min.y);
            EXPECT_LE(focused.Max.y, child->InnerClipRect.Max.y);
        };
        b.click_box(0);  // the focus on the first row (and the row ticked)
        for (std::size_t i = 0; i < c.presses; ++i) b.gui.tap_key(GLFW_KEY_DOWN);
        b.gui.tap_key(GLFW_KEY_SPACE);
        EXPECT_EQ(b.selection(), Value(static_cast<std::int64_t>(c.presses)));
        expect_focus_in_view();
        // And back up to the first.
        for (std::size_t i = 0; i < c.presses; ++i) b.gui.tap_key(GLFW_KEY_UP);
        b.gui.tap_key(GLFW_KEY_SPACE);
        EXPECT_EQ(b.selection(), Value(0));
        expect_focus_in_view();
    }
}

// Keys that jump far or step past the view over rows of 1, 3 and 40 lines
// never drawn yet (known only by estimate until the move draws them): the
// row the focus lands on is shown whole, in the frame the view moves to it
// and after, and it is the row the key goes to.
TEST(ListEditor, KeysThatLeaveTheViewShowTheFocusedRowWhole) {
    constexpr std::int64_t COUNT = 10'000;
    const Value last(COUNT - 1);
    struct Rig {
        ListBench b{ListEditor::Fields{}};
        ImGuiWindow* child = nullptr;

        Rig() {
            b.gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
            List items;
            for (std::int64_t i = 0; i < COUNT; ++i) {
                const int lines = i % 10 == 4 ? 40 : i % 10 == 1 || i % 10 == 7 ? 3 : 1;
                std::string text = "item " + std::to_string(i);
                for (int line = 1; line < lines; ++line) text += "\nline";
                items.emplace_back(std::move(text));
            }
            b.state->set("items", Value(std::move(items)));
            b.gui.step(2);
            child = window_named_like("##list_items");
        }
        // The focus on the second row in view (the first may be cut by the
        // view's top), nothing ticked; that row.
        Value focus_a_row_in_view() {
            b.click_box(1);
            const Value row = b.selection();
            b.click_box(1);
            return row;
        }
        // The row whose box the focus is on, ticked with Space (and unticked again).
        Value focused_row() {
            b.gui.tap_key(GLFW_KEY_SPACE);
            const Value row = b.selection();
            b.gui.tap_key(GLFW_KEY_SPACE);
            return row;
        }
        // The focused item lies whole in the view, now and in the frames after.
        bool expect_focus_whole(const std::string& after) {
            for (int frame = 0; frame < 3; ++frame) {
                const ImRect focused = ImGui::WindowRectRelToAbs(child, child->NavRectRel[0]);
                const ImRect& view = child->InnerClipRect;
                if (focused.Min.y < view.Min.y || focused.Max.y > view.Max.y) {
                    ADD_FAILURE() << after << ", frame " << frame << ": the focus at y " << focused.Min.y << ".."
                                  << focused.Max.y << ", the view at " << view.Min.y << ".." << view.Max.y;
                    return false;
                }
                b.gui.step();
            }
            return true;
        }
    };
    {
        SCOPED_TRACE("End and Home");
        Rig r;
        r.focus_a_row_in_view();
        r.b.gui.tap_key(GLFW_KEY_END);
        r.expect_focus_whole("End");
        EXPECT_EQ(r.focused_row(), last);
        r.b.gui.tap_key(GLFW_KEY_HOME);  // to the header
        r.expect_focus_whole("Home");
    }
    // Step by step to the last row from a row a few views before it, or up
    // from the last row, with the rows on the way never drawn.
    for (const auto& [name, key] :
         {std::pair("Page Down", GLFW_KEY_PAGE_DOWN), std::pair("Down", GLFW_KEY_DOWN), std::pair("Up", GLFW_KEY_UP),
          std::pair("Page Up", GLFW_KEY_PAGE_UP)}) {
        SCOPED_TRACE(name);
        Rig r;
        const bool down = key == GLFW_KEY_PAGE_DOWN || key == GLFW_KEY_DOWN;
        Value row;
        if (down) {
            ImGui::SetScrollY(r.child, r.child->ScrollMax.y - 2000.0f);
            r.b.gui.step(2);
            row = r.focus_a_row_in_view();
        } else {
            r.focus_a_row_in_view();
            r.b.gui.tap_key(GLFW_KEY_END);
            row = r.focused_row();
        }
        ASSERT_TRUE(row.is_int());
        // Up to the last row, or up past 60 rows.
        const std::int64_t goal = down ? COUNT - 1 : row.as_int() - 60;
        const auto arrived = [&] { return down ? row.as_int() == goal : row.as_int() <= goal; };
        for (int press = 0; press < 400 && !arrived(); ++press) {
            r.b.gui.tap_key(key);
            if (!r.expect_focus_whole(name + std::string(" from row ") + std::to_string(row.as_int()))) break;
            const Value now = r.focused_row();
            ASSERT_TRUE(now.is_int());
            ASSERT_TRUE(down ? now.as_int() > row.as_int() : now.as_int() < row.as_int())
                << "from row " << row.as_int() << " to " << now.as_int();
            row = now;
        }
        EXPECT_TRUE(arrived()) << "at row " << row.as_int();
    }
}

// The application changes the list between frames without a word to the
// editor: rows added at the end, rows grown or shrunk, rows removed (one
// anywhere, one among the last rows, one beside the focused row), just
// before the key is pressed or a frame before. End, Home, Page Down and Page
// Up then land where they go (End on the last row, Home on the header, a
// page key never back past the row it starts from while that row stays in
// view), and the row the focus lands on is drawn whole in the view, in the
// frame the view moves to it and after. Rows of 1, 3 and 40 lines; each
// press starts from another place.
TEST(ListEditor, KeysLandRightAfterTheApplicationChangesTheList) {
    constexpr std::size_t COUNT = 600;
    constexpr int PRESSES = 40;
    enum class Change { None, Appended, Resized, Removed };
    struct Rig {
        ListBench b{ListEditor::Fields{}};
        std::vector<int> lines;  // each row's lines, as the application made them
        std::mt19937 random{7};
        ImGuiWindow* child = nullptr;

        Rig() {
            b.gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
            List items;
            for (std::size_t i = 0; i < COUNT; ++i) {
                lines.push_back(i % 10 == 4 ? 40 : i % 10 == 1 || i % 10 == 7 ? 3 : 1);
                items.push_back(item(lines.back()));
            }
            b.state->set("items", Value(std::move(items)));
            b.gui.step(2);
            child = window_named_like("##list_items");
        }
        static Value item(int lines) {
            std::string text = "item";
            for (int line = 1; line < lines; ++line) text += "\nline";
            return Value(std::move(text));
        }
        std::size_t pick(std::size_t first, std::size_t last) {
            return std::uniform_int_distribution<std::size_t>(first, std::max(first, last))(random);
        }
        // The focus on a row in view, somewhere in the list, nothing ticked; that row.
        std::int64_t focus_a_row() {
            for (float at = child->ScrollMax.y * static_cast<float>(pick(0, 1000)) / 1000.0f;; at -= 300.0f) {
                ImGui::SetScrollY(child, std::max(0.0f, at));
                b.gui.step(2);
                if (at <= 0.0f || b.rows_in_view() >= 3) break;
            }
            b.click_box(1);
            const Value row = b.selection();
            b.state->erase(b.editor->selection_key());
            return row.is_int() ? row.as_int() : -1;
        }
        // The application's change, near `row`. The focus stays on the
        // row's place: its item's identity is its place in the list.
        void change(Change c, std::int64_t row) {
            List& items = b.state->find("items")->as_list();
            const std::size_t n = items.size(), near = static_cast<std::size_t>(row);
            const std::array rows{pick(0, n - 1), pick(n - 20, n - 1),
                                  pick(near > 20 ? near - 20 : 0, std::min(n - 1, near + 20))};
            switch (c) {
                case Change::None: break;
                case Change::Appended:
                    for (int k = 0; k < 3; ++k) {
                        lines.push_back(std::array{1, 3, 40}[pick(0, 2)]);
                        items.push_back(item(lines.back()));
                    }
                    break;
                case Change::Resized:
                    for (const std::size_t r : rows) {
                        lines[r] = lines[r] == 40 ? 1 : lines[r] == 1 ? 3 : 40;
                        items[r] = item(lines[r]);
                    }
                    break;
                case Change::Removed:
                    for (const std::size_t r : std::set<std::size_t, std::greater<>>(rows.begin(), rows.end())) {
                        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r));
                        items.erase(items.begin() + static_cast<std::ptrdiff_t>(r));
                    }
                    break;
            }
        }
        ImRect focus() const { return ImGui::WindowRectRelToAbs(child, child->NavRectRel[0]); }
        // The row whose box the focus is on, ticked with Space (and
        // unticked again); -1 on the header.
        std::int64_t focused_row() {
            b.gui.tap_key(GLFW_KEY_SPACE);
            const Value row = b.selection();
            b.gui.tap_key(GLFW_KEY_SPACE);
            return row.is_int() ? row.as_int() : -1;
        }
        float height_of(std::size_t row) const {
            const float text = static_cast<float>(lines[row]) * ImGui::GetFontSize();
            return std::max(ImGui::GetFrameHeight(), text) + 2.0f * ImGui::GetStyle().CellPadding.y;
        }
    };
    const std::pair<const char*, Change> changes[] = {
        {"no change", Change::None},
        {"rows appended", Change::Appended},
        {"rows grown or shrunk", Change::Resized},
        {"rows removed", Change::Removed},
    };
    const std::pair<const char*, int> keys[] = {
        {"End", GLFW_KEY_END},
        {"Home", GLFW_KEY_HOME},
        {"Page Down", GLFW_KEY_PAGE_DOWN},
        {"Page Up", GLFW_KEY_PAGE_UP},
    };
    for (const auto& [key_name, key] : keys) {
        for (const auto& [change_name, change] : changes) {
            SCOPED_TRACE(std::string(key_name) + " after " + change_name);
            Rig r;
            int misses = 0;
            std::string first_miss;
            for (int press = 0; press < PRESSES; ++press) {
                const std::int64_t from = r.focus_a_row();
                ASSERT_GE(from, 0);
                r.change(change, from);
                if (press % 2 == 1) r.b.gui.step();
                // The frame that sees the key, with the rows as the change left them.
                r.b.gui.key_down(key);
                r.b.gui.step();
                // Rows changed above the focused row move it in that frame, while a
                // page goes from where it was: the way a page goes is checked where
                // the list only grows at its end.
                const bool from_in_view = (change == Change::None || change == Change::Appended) &&
                                          r.child->InnerClipRect.Contains(r.focus());
                r.b.gui.key_up(key);
                r.b.gui.step();
                // The focused item and the view, now and in the frames after.
                std::vector<std::pair<ImRect, ImRect>> seen;
                for (int frame = 0; frame < 3; ++frame) {
                    seen.emplace_back(r.focus(), r.child->InnerClipRect);
                    r.b.gui.step();
                }
                const std::int64_t row = r.focused_row();
                const auto last = static_cast<std::int64_t>(r.lines.size() - 1);
                std::string miss;
                const bool wrong_row = (key == GLFW_KEY_END && row != last) ||
                                       (key == GLFW_KEY_HOME && (row != -1 || r.child->Scroll.y != 0.0f)) ||
                                       (key == GLFW_KEY_PAGE_DOWN && from_in_view && row < from) ||
                                       (key == GLFW_KEY_PAGE_UP && from_in_view && row > from);
                if (wrong_row) miss = "landed on row " + std::to_string(row);
                for (int frame = 0; frame < 3 && miss.empty(); ++frame) {
                    const auto& [focus, view] = seen[static_cast<std::size_t>(frame)];
                    // A row's box is at its top, within the cell's padding.
                    const float top = row < 0 ? focus.Min.y : focus.Min.y - ImGui::GetStyle().CellPadding.y;
                    const float bottom = row < 0 ? focus.Max.y : top + r.height_of(static_cast<std::size_t>(row));
                    if (top < view.Min.y || bottom > view.Max.y)
                        miss = "frame " + std::to_string(frame) + ": row " + std::to_string(row) + " at y " +
                               std::to_string(top) + ".." + std::to_string(bottom) + ", the view at " +
                               std::to_string(view.Min.y) + ".." + std::to_string(view.Max.y);
                }
                if (!miss.empty() && misses++ == 0) first_miss = "from row " + std::to_string(from) + ": " + miss;
            }
            EXPECT_EQ(misses, 0) << "presses of " << PRESSES << " that missed; the first " << first_miss;
        }
    }
}

TEST(ListEditor, SingleSelection) {
    struct Row {
        const char* name;
        std::int64_t selected;
        std::size_t removed;
        Value after;  // none: the entry is removed
    };
    const std::vector<Row> rows = {
        {"removing the selected row", 1, 1, Value()},
        {"removing a row above the selection", 3, 1, 2},
        {"removing a row below the selection", 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Calls calls;
        ListBench b({.selected_key = "picked"}, &calls);
        b.state->set("items", strings({"a", "b", "c", "d", "e"}));
        b.gui.step();
        b.click_box(static_cast<std::size_t>(row.selected));
        EXPECT_EQ(b.state->get("picked"), Value(row.selected));
        b.click_remove(row.removed);
        EXPECT_EQ(b.state->get("picked"), row.after);
        EXPECT_EQ(calls.selected.size(), 1u);
        EXPECT_EQ(calls.removed.size(), 1u);
    }

    // Checking another row moves the selection; unchecking it clears it silently.
    Calls calls;
    ListBench b({}, &calls);
    b.state->set("items", strings({"a", "b", "c"}));
    b.state->set("items__selected", 5);  // outside the list: no row shows checked
    b.gui.step();
    b.click_box(2);
    EXPECT_EQ(b.selection(), Value(2));
    b.click_box(2);
    EXPECT_TRUE(b.selection().is_none());
    EXPECT_THAT(calls.selected, ElementsAre(Value("c")));
}

// A select callback run at once may change the list it was called for: the
// item it is handed is its own, not a reference into the list.
TEST(ListEditor, ASelectCallbackMayReplaceTheList) {
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        std::vector<Value> seen;
        ListEditor::Fields fields{.multi_select = multi};
        ListBench* bench = nullptr;
        fields.on_select = [&](const Value& v) {
            bench->state->set("items", List{});
            seen.push_back(v);
        };
        ListBench b(std::move(fields));
        bench = &b;
        const std::string long_text(100, 'a');  // held on the heap, not in the value itself
        b.state->set("items", Value(List{Value(long_text), Value("b")}));
        b.gui.step();
        b.click_box(0);
        const Value expected = multi ? Value(List{Value(long_text)}) : Value(long_text);
        EXPECT_THAT(seen, ElementsAre(expected));
    }
}

// One editor drawn in two tiles, each with a list of its own, keeps the
// heights of each list's rows apart: scrolled through to its end, each list's
// scroll range is the room of its own rows, frame after frame.
TEST(ListEditor, OneEditorInTwoTilesKeepsTheRowsOfEach) {
    mosaro::testing::GuiHarness gui;
    const auto editor = std::make_shared<ListEditor>();
    struct Tile {
        const char* name;
        std::size_t count;
        int lines;  // of every third row
        std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    };
    Tile tiles[] = {{"##tile_a", 2000, 4}, {"##tile_b", 300, 2}};
    for (Tile& t : tiles) {
        List items;
        std::string tall = "first";
        for (int line = 1; line < t.lines; ++line) tall += "\nline " + std::to_string(line);
        for (std::size_t i = 0; i < t.count; ++i) items.emplace_back(i % 3 == 1 ? tall : "item " + std::to_string(i));
        t.state->set("items", Value(std::move(items)));
    }
    gui.set_ui_in_window([&] {
        for (Tile& t : tiles) {
            {
                const ix::Child child(t.name, ImVec2(500.0f, 600.0f));
                render_widget(editor, WidgetRenderContext{.available = ImVec2(500, 600), .state = t.state});
            }
            ImGui::SameLine();
        }
    });
    // The list window of a tile.
    const auto list_of = [](const Tile& t) -> ImGuiWindow* {
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name = w->Name;
            if (name.find(t.name) != std::string_view::npos && name.find("##list_items") != std::string_view::npos)
                return w;
        }
        return nullptr;
    };
    gui.step(2);
    ImGuiWindow* lists[] = {list_of(tiles[0]), list_of(tiles[1])};
    ASSERT_TRUE(lists[0] && lists[1]);
    const float header = ImGui::GetFontSize() + 2 * ImGui::GetStyle().CellPadding.y;
    // Both scrolled through to their ends together, by less than a view at a time.
    for (int turn = 0, at_end = 0; turn < 1000 && at_end < 2; ++turn) {
        for (ImGuiWindow* list : lists) ImGui::SetScrollY(list, list->Scroll.y + 300.0f);
        gui.step();
        at_end = lists[0]->Scroll.y >= lists[0]->ScrollMax.y && lists[1]->Scroll.y >= lists[1]->ScrollMax.y ? at_end + 1 : 0;
    }
    gui.step(2);  // the last rows drawn make their room
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(tiles[n].name);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float one_line = ImGui::GetFrameHeight() + 2 * style.CellPadding.y;
        const float tall = static_cast<float>(tiles[n].lines) * ImGui::GetFontSize() + 2 * style.CellPadding.y;
        const std::size_t talls = tiles[n].count / 3 + (tiles[n].count % 3 > 1 ? 1 : 0);
        EXPECT_NEAR(lists[n]->ContentSize.y,
                    static_cast<float>(tiles[n].count - talls) * one_line + static_cast<float>(talls) * tall + header,
                    1.0f);
    }
}

// A row draws a few KB of its item, cut with a mark, whatever the item's
// size: a frame costs the rows in view, not their items.
TEST(ListEditor, ARowDrawsAFewKilobytesOfItsItem) {
    List numbers;
    for (int i = 0; i < 100'000; ++i) numbers.emplace_back(i);
    const struct {
        const char* name;
        Value item;
        std::string starts;
    } rows[] = {
        {"a text of 1 MB", Value(std::string(1'000'000, 'a')), std::string(4096, 'a') + "..."},
        {"a list of 100,000 numbers", Value(std::move(numbers)), "[0, 1, 2, 3"},
        {"a short text, whole", Value("short"), "short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListBench b({});
        b.state->set("items", Value(List{row.item}));
        std::string text;
        b.gui.frame_in_window([&] {
            ImGui::LogToBuffer();
            render_widget(b.editor, b.ctx());
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        EXPECT_NE(text.find(row.starts), std::string::npos);
        EXPECT_LT(text.size(), 5'000u);
        EXPECT_EQ(b.state->get("items"), Value(List{row.item}));
    }
}

TEST(ListEditor, ClearEmptiesTheListInPlaceAndForgetsTheSelection) {
    Calls calls;
    ListBench b({.multi_select = true}, &calls);
    b.state->set("items", strings({"a", "b"}));
    b.gui.step();
    b.click_box(0);
    const int redraws_before = b.redraws;
    b.rest();
    const std::vector<ImRect> buttons =
        filled_rects(b.gui.host_draw_list(), style_colour(ImGuiCol_Button));  // the clear button
    ASSERT_EQ(buttons.size(), 1u);
    b.gui.click(buttons[0].GetCenter());
    EXPECT_EQ(b.items(), Value(List{}));
    EXPECT_FALSE(b.state->contains("items__selected"));
    EXPECT_GT(b.redraws, redraws_before);
    EXPECT_TRUE(calls.removed.empty());
    EXPECT_EQ(calls.selected.size(), 1u);
}

TEST(ListEditor, PushedValuesMergeWithDedupeByTextForm) {
    struct Row {
        bool dedupe;
        Value expected;
    };
    for (const Row& row : {Row{true, Value::list({"x", 1, 2})}, Row{false, Value::list({"x", 1, "1", 2, 2})}}) {
        SCOPED_TRACE(row.dedupe);
        ListBench b({.dedupe = row.dedupe});
        b.state->set("items", "not a list");  // replaced by an empty list
        b.gui.step();
        EXPECT_EQ(b.items(), Value(List{}));
        b.editor->push({"x", 1, "1", 2, 2});
        const int before = b.redraws;
        b.gui.step();
        EXPECT_EQ(b.items(), row.expected);
        EXPECT_EQ(b.redraws, before + 1);
        // A batch of repeats only still asks for a redraw.
        b.editor->push({"x"});
        b.gui.step();
        EXPECT_EQ(b.redraws, before + 2);
    }
}

// Values pushed from other threads while the interface thread draws all
// arrive, each thread's in its order. (Run under ThreadSanitizer as well.)
TEST(ListEditor, PushesFromOtherThreadsWhileFramesAreDrawn) {
    ListBench b({.dedupe = false, .show_clear = false});
    constexpr int THREADS = 3;
    constexpr int PER_THREAD = 300;
    std::atomic<int> started{0};
    std::vector<std::thread> pushers;
    for (int t = 0; t < THREADS; ++t) {
        pushers.emplace_back([&, t] {
            ++started;
            for (int i = 0; i < PER_THREAD; ++i) b.editor->push({Value::list({t, i})});
        });
    }
    while (started < THREADS) std::this_thread::yield();
    for (int f = 0; f < 20; ++f) b.gui.step();
    for (std::thread& p : pushers) p.join();
    b.gui.step();

    const List& items = b.items().as_list();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
    std::vector<std::int64_t> next(THREADS, 0);
    for (const Value& v : items) {
        const std::int64_t t = v.at(0).as_int();
        EXPECT_EQ(v.at(1).as_int(), next[static_cast<std::size_t>(t)]++);
    }
}

TEST(ListEditor, HeaderCountAndFieldsShape) {
    ListEditor defaults;
    EXPECT_EQ(defaults.fields().key, "items");
    EXPECT_EQ(defaults.selection_key(), "items__selected");
    EXPECT_FALSE(defaults.state_default_items().has_value());
    ListEditor named({.selected_key = ""});
    EXPECT_EQ(named.selection_key(), "items__selected");

    // A header text in the host window, and the count; the row texts are data, not formats.
    ListBench b({.header_text = "Files: 100%"});
    b.editor->push({"%s%n%d", "b"});
    b.gui.step();
    b.gui.step();
    EXPECT_EQ(b.items(), Value::list({"%s%n%d", "b"}));
}
