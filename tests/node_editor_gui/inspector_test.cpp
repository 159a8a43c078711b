// The side panel beside the canvas: its tabs, the node inspector (label,
// hook, parameters, duplicate and delete requests, unknown types) and the
// validation list, driven through a drawn editor.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel_fixture.hpp"

using namespace mosaro;
using namespace editor_test;

namespace {

class SidePanel : public CanvasTest {
protected:
    std::int64_t num = 0, sink = 0;

    void SetUp() override {
        with_panel = true;
        const auto reg = ed._get_registry();
        num = add_typed_node(graph(), *reg, "num", {40, 40});
        sink = add_typed_node(graph(), *reg, "sink", {300, 40});
        graph().nodes.at(sink).label = "Alpha";
        ed._commit(ctx, graph());
        use_canvas();
        gui.h.step(2);
    }
    void select(std::int64_t id) {
        const std::int64_t ids[] = {id};
        ed._set_selected_node_ids(ctx, ids);
        gui.h.step(2);
    }
    ImGuiWindow* panel() { return drawn_window("##node_graph_inspector"); }
    // The panel's bar of five tabs.
    static ImGuiTabBar* tab_bar() {
        for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
            if (ImGuiTabBar* b = GImGui->TabBars.TryGetMapData(i); b && b->Tabs.Size == 5) return b;
        return nullptr;
    }
    std::string panel_text() { return glyphs(panel()->DrawList); }
    ImVec2 on_panel(std::string_view text) { return on_text(panel()->DrawList, text); }
    void open_tab(const char* label) {
        gui.h.click(tab_centre(label));
        gui.h.step();
    }
    std::size_t undo_steps() { return ed._history(ctx, graph())->undo.size(); }
    // The Run tab's node table drawn last.
    static ImGuiTable* run_table() {
        ImGuiTable* found = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(i);
                t && t->ColumnsCount == 5 && (!found || t->LastFrameActive > found->LastFrameActive))
                found = t;
        return found;
    }
    static float width_of(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }
    Value op(const char* name) { return tile.state->get(ed._op_key(ctx, name)); }
};

}  // namespace

TEST_F(SidePanel, HasItsFiveTabsAndStartsOnTheInspectorAskingForASelection) {
    for (const char* tab : {"Inspector", "Palette", "Validation", "Preview", "Run"}) EXPECT_GT(tab_centre(tab).x, 0) << tab;
    EXPECT_NE(panel_text().find("InspectorSelectanode."), std::string::npos);
    EXPECT_EQ(panel()->Size.x, PANEL_WIDTH);
}

// In a panel too narrow for its five tabs, the tab the user selects with the
// bar's arrows is shown whole, also while its content is taller than the
// panel and takes a scroll bar, and when that comes or goes later.
TEST_F(SidePanel, TheSelectedTabIsShownWholeInANarrowPanel) {
    panel_size = ImVec2(275.0f, 300.0f);
    gui.h.step(2);
    ImGuiTabBar* bar = tab_bar();
    ASSERT_NE(bar, nullptr);
    // Whether the selected tab lies whole within the bar, left of its arrows.
    const auto selected_shown_whole = [&]() -> ::testing::AssertionResult {
        const ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
        if (!tab) return ::testing::AssertionFailure() << "no tab selected";
        const float left = bar->BarRect.Min.x + tab->Offset - bar->ScrollingAnim;
        const float right = left + tab->Width;
        if (left >= bar->BarRect.Min.x - 0.5f && right <= bar->BarRect.Max.x + 0.5f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bar->GetTabName(tab) << " at " << left << ".." << right
                                             << ", the bar shows " << bar->BarRect.Min.x << ".." << bar->BarRect.Max.x;
    };
    const auto add_nodes = [&](int n) {
        for (int i = 0; i < n; ++i) add_typed_node(graph(), *ed._get_registry(), "num", {40, 40});
    };
    const auto remove_nodes_after = [&](std::int64_t id) {
        std::vector<std::int64_t> ids;
        for (const auto& [node, _] : graph().nodes)
            if (node > id) ids.push_back(node);
        for (const std::int64_t node : ids) graph().nodes.erase(node);
    };
    // The right arrow, past the bar's right end, selects the next tab.
    const float arrow = ImGui::GetFontSize() - 2.0f;
    for (const char* tab : {"Palette", "Validation", "Preview", "Run"}) {
        SCOPED_TRACE(tab);
        gui.h.click(ImVec2(bar->BarRect.Max.x + 1.0f + arrow * 1.5f, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2));
        gui.h.step(10);
        ASSERT_STREQ(bar->GetTabName(ImGui::TabBarFindTabByID(bar, bar->SelectedTabId)), tab);
        EXPECT_TRUE(selected_shown_whole());
    }
    EXPECT_GT(panel()->ScrollMax.y, 0.0f) << "the run tab's content takes a scroll bar";
    // The content grows and shrinks under the selected tab.
    const std::int64_t last = sink;
    add_nodes(40);
    gui.h.step(10);
    EXPECT_TRUE(selected_shown_whole());
    remove_nodes_after(last);
    panel_size = ImVec2(275.0f, 2000.0f);
    gui.h.step(10);
    EXPECT_EQ(panel()->ScrollMax.y, 0.0f);
    EXPECT_TRUE(selected_shown_whole());
    panel_size = ImVec2(275.0f, 300.0f);
    gui.h.step(10);
    EXPECT_TRUE(selected_shown_whole());
}

// In a panel too narrow for its five tabs, the user clicks the bar's left
// arrow again and again without moving the pointer: it walks left through
// the tabs, whether a tab's content takes the panel's scroll bar (the Run
// tab's does) or not, and the arrows stay where they are.
TEST_F(SidePanel, TheLeftArrowClickedAtOneSpotWalksLeftThroughTheTabs) {
    panel_size = ImVec2(275.0f, 300.0f);
    gui.h.step(2);
    ImGuiTabBar* bar = tab_bar();
    ASSERT_NE(bar, nullptr);
    const auto selected = [&] { return std::string(bar->GetTabName(ImGui::TabBarFindTabByID(bar, bar->SelectedTabId))); };
    open_tab("Inspector");
    for (int i = 0; i < 4; ++i) {
        gui.h.click(ImVec2(bar->BarRect.Max.x + 1.0f + (ImGui::GetFontSize() - 2.0f) * 1.5f,
                           (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2));
        gui.h.step(10);
    }
    ASSERT_EQ(selected(), "Run");
    ASSERT_GT(panel()->ScrollMax.y, 0.0f) << "the run tab's content takes a scroll bar";
    // The left arrow, just past the bar's right end.
    const ImVec2 left_arrow(bar->BarRect.Max.x + 1.0f + (ImGui::GetFontSize() - 2.0f) * 0.5f,
                            (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
    const float bar_end = bar->BarRect.Max.x;
    for (const char* tab : {"Preview", "Validation", "Palette", "Inspector"}) {
        SCOPED_TRACE(tab);
        gui.h.click(left_arrow);
        gui.h.step(10);
        EXPECT_EQ(selected(), tab);
        EXPECT_EQ(bar->BarRect.Max.x, bar_end) << "the arrows moved";
    }
}

// The Run tab's node table: each column is at least as wide as its header
// and its widest short value (a type name of 200 characters is not short:
// it widens its column no further than a short one could). In a panel
// narrower than that the table scrolls sideways, as high as its rows, so
// that the panel still scrolls them; in a wide panel it fits the panel,
// its fixed columns no narrower than they were.
TEST_F(SidePanel, TheNodeTableKeepsEveryColumnWholeAndScrollsSidewaysWhenNarrow) {
    const std::string long_type(200, 't');
    const std::vector<std::string> types = {"image.gaussian_blur_separable", "note.x", long_type};
    for (const std::string& type : types) ed._get_registry()->register_node(NodeSchema{.type = type, .label = type});
    for (const std::string& type : types) add_typed_node(graph(), *ed._get_registry(), type, {40, 40});
    for (int i = 0; i < 30; ++i) add_typed_node(graph(), *ed._get_registry(), "num", {40, 40});
    open_tab("Run");
    const float short_type = width_of(types[0]);
    for (const float panel_width : {200.0f, 260.0f, 900.0f}) {
        SCOPED_TRACE(panel_width);
        panel_size = ImVec2(panel_width, 400.0f);
        gui.h.step(4);
        ImGuiTable* table = run_table();
        ASSERT_NE(table, nullptr);
        const bool sideways = panel_width < 500.0f;
        EXPECT_EQ(table->InnerWindow != table->OuterWindow, sideways);
        for (const auto& [column, text] : std::vector<std::pair<int, std::string>>{
                 {0, "ID"}, {0, "35"}, {1, "Type"}, {1, types[0]}, {2, "Status"}, {3, "ms"}, {4, "BP"}})
            EXPECT_GE(table->Columns[column].WidthGiven, width_of(text)) << text;
        EXPECT_GE(table->Columns[4].WidthGiven, ImGui::GetFrameHeight()) << "the breakpoint box";
        if (sideways) {
            EXPECT_LT(table->Columns[1].WidthGiven, short_type + 0.5f * width_of(long_type)) << "widened by a long value";
            EXPECT_GT(table->InnerWindow->ScrollMax.x, 0.0f);
            EXPECT_EQ(table->InnerWindow->ScrollMax.y, 0.0f) << "the table scrolls its rows itself";
            EXPECT_GT(panel()->ScrollMax.y, 0.0f);
        } else {
            EXPECT_GE(table->Columns[0].WidthGiven, 46.0f);
            EXPECT_GE(table->Columns[2].WidthGiven, 72.0f);
            EXPECT_GE(table->Columns[3].WidthGiven, 62.0f);
            EXPECT_GE(table->Columns[4].WidthGiven, 36.0f);
        }
    }
}

// The node table's column borders are dragged as users drag them: a column
// widens, and shrinks no further than its header and widest short value
// need. The border between two columns moves room from one to the other;
// the one right of the ID column moves the columns after it, in a table as
// wide as the panel no further than the Type column keeps what it needs,
// and in one that scrolls sideways as far as the user drags it. A double
// click on a border fits the column to what it shows.
TEST_F(SidePanel, TheNodeTablesBordersResizeItsColumnsWithinWhatTheirWordsNeed) {
    const std::string type = "image.gaussian_blur_separable";
    ed._get_registry()->register_node(NodeSchema{.type = type, .label = type});
    add_typed_node(graph(), *ed._get_registry(), type, {40, 40});
    for (int i = 0; i < 30; ++i) add_typed_node(graph(), *ed._get_registry(), "num", {40, 40});
    gui.h.set_display_size(ImVec2(1600.0f, 900.0f));  // room for the canvas and a wide panel
    open_tab("Run");
    enum { ID, TYPE, STATUS, MS, BP };
    // What each column's words need: its header and the widest value shown
    // (no run yet: the status "-" and no time).
    using Widths = std::array<float, 5>;
    const Widths need = {std::max(width_of("ID"), width_of("33")), width_of(type), width_of("Status"), width_of("ms"),
                         std::max(width_of("BP"), ImGui::GetFrameHeight())};
    const auto widths = [] {
        Widths w{};
        for (int c = 0; c < 5; ++c) w[c] = run_table()->Columns[c].WidthGiven;
        return w;
    };
    // The room of two columns beside each other moved: `to` gets `width`
    // (within what the words of both need), `from` the rest.
    const auto moved = [&](Widths w, int to, int from, float width) {
        const float pair = w[to] + w[from];
        w[to] = std::clamp(width, need[to], pair - need[from]);
        w[from] = pair - w[to];
        return w;
    };
    for (const auto& [name, panel_width, sideways] :
         {std::tuple("a wide panel", 700.0f, false), std::tuple("the narrowest panel", 260.0f, true)}) {
        SCOPED_TRACE(name);
        panel_size = ImVec2(panel_width, 700.0f);
        gui.h.step(4);
        ASSERT_EQ(run_table()->InnerWindow != run_table()->OuterWindow, sideways);
        // The border right of a column dragged by dx along the header row,
        // or double-clicked; the widths then, from those before.
        const struct {
            const char* name;
            int column;
            std::optional<float> dx;
            std::function<Widths(const Widths&)> want;
        } steps[] = {
            {"Status fitted", STATUS, std::nullopt,
             [&](Widths w) {
                 if (!sideways) w[TYPE] += w[STATUS] - need[STATUS];
                 w[STATUS] = need[STATUS];
                 return w;
             }},
            {"ID widened", ID, 30.0f,
             [&](Widths w) {
                 w[ID] += 30.0f;
                 if (!sideways) w[TYPE] -= 30.0f;
                 return w;
             }},
            {"ID narrowed far", ID, -200.0f,
             [&](Widths w) {
                 if (!sideways) w[TYPE] += w[ID] - need[ID];
                 w[ID] = need[ID];
                 return w;
             }},
            {"Status widened", STATUS, 8.0f, [&](const Widths& w) { return moved(w, STATUS, MS, w[STATUS] + 8.0f); }},
            {"Status narrowed far", STATUS, -200.0f, [&](const Widths& w) { return moved(w, STATUS, MS, 0.0f); }},
            {"Status widened far", STATUS, 300.0f, [&](const Widths& w) { return moved(w, STATUS, MS, 1e6f); }},
            {"Type widened far", TYPE, 300.0f, [&](const Widths& w) { return moved(w, TYPE, STATUS, 1e6f); }},
            {"ID widened far", ID, 400.0f,
             [&](Widths w) {
                 // A table as wide as the panel: until the Type column is at
                 // its least; one that scrolls sideways: as far as dragged.
                 const float by = sideways ? 400.0f : w[TYPE] - need[TYPE];
                 w[ID] += by;
                 if (!sideways) w[TYPE] -= by;
                 return w;
             }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            const Widths before = widths();
            const float scroll_range = run_table()->InnerWindow->ScrollMax.x;
            const ImGuiTable* table = run_table();
            const ImVec2 border(table->Columns[step.column].MaxX,
                                table->OuterRect.Min.y + 0.5f * ImGui::GetTextLineHeight());
            if (step.dx)
                gui.h.drag(border, ImVec2(border.x + *step.dx, border.y));
            else
                gui.h.double_click(border);
            gui.h.step(4);
            const Widths want = step.want(before);
            const Widths got = widths();
            for (int c = 0; c < 5; ++c) {
                EXPECT_NEAR(got[c], want[c], 1.0f) << "column " << c;
                EXPECT_GE(got[c], need[c] - 0.5f) << "column " << c;
            }
            EXPECT_EQ(run_table()->InnerWindow != run_table()->OuterWindow, sideways);
            if (sideways) {
                float wider = 0.0f;
                for (int c = 0; c < 5; ++c) wider += got[c] - before[c];
                EXPECT_NEAR(run_table()->InnerWindow->ScrollMax.x, scroll_range + wider, 1.0f);
            }
        }
    }
}

TEST_F(SidePanel, ARenameIsOneUndoStepMadeWhenTheFieldIsLeft) {
    select(sink);
    const std::size_t before = undo_steps();
    gui.h.click(on_panel("Alpha"));
    gui.h.tap_key(GLFW_KEY_END);
    gui.h.type_text("Be");
    gui.h.type_text("ta");
    EXPECT_EQ(graph().nodes.at(sink).label, "AlphaBeta") << "the label follows each keystroke";
    EXPECT_EQ(undo_steps(), before) << "nothing committed while typing";
    gui.h.tap_key(GLFW_KEY_ENTER);
    EXPECT_EQ(undo_steps(), before + 1);

    // One undo step back (the editor's Ctrl+Z does the same).
    ed._restore_snapshot(ctx, *ed._history(ctx, graph())->undo_once());
    select(sink);
    EXPECT_EQ(graph().nodes.at(sink).label, "Alpha");
    EXPECT_NE(panel_text().find("Alpha"), std::string::npos);
    EXPECT_EQ(panel_text().find("AlphaBeta"), std::string::npos);
}

// Dear ImGui's edit buffer holds 16-bit characters and stops at a NUL or at a
// byte that starts no UTF-8 character, and a field costs its text's length in
// every frame: a label or text parameter the buffer cannot hold exactly, or
// one too long to edit at that cost (over a mebibyte), is shown read-only
// with the reason, and keys change none of its bytes and make no undo step.
// A plain text is edited as ever, a long one too.
TEST_F(SidePanel, ALabelOrTextTheFieldCannotEditExactlyStaysAsItIs) {
    ed._get_registry()->register_node(
        NodeSchema{.type = "strings",
                   .label = "Strings",
                   .params = {ParamSchema{.name = "line", .kind = "str", .default_value = ""},
                              ParamSchema{.name = "body", .kind = "str", .default_value = "", .multiline = true}}});
    NodeInstance& node = graph().nodes.at(sink);
    node.type = "strings";
    struct Field {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        std::function<ImVec2()> point;
    };
    const auto param = [&](const char* name) {
        return Field{name, [&node, name](const std::string& t) { node.params.set(name, Value(t)); },
                     [&node, name] { return node.params.get(name)->as_string(); },
                     [this, name] { return on_panel(name) - ImVec2(60, 0); }};
    };
    const std::vector<Field> fields = {
        {"label", [&](const std::string& t) { node.label = t; }, [&] { return node.label; },
         [this] { return on_panel("Label") + ImVec2(0, ImGui::GetTextLineHeightWithSpacing()); }},
        param("line"),
        param("body"),
    };
    const std::vector<std::string> kept = {"a\xF0\x9F\x98\x80" "b", "a\xFF" "b", std::string("a\0b", 3),
                                           std::string(StateProbe::EDITABLE_TEXT_MAX_BYTES + 1, 'x')};
    // Puts text in the field, lets the user type into it and leave it; the
    // undo steps that made.
    const auto type_into = [&](const Field& field, const std::string& text) {
        field.set(text);
        ed._commit(ctx, graph());
        select(sink);
        const std::size_t before = undo_steps();
        gui.h.click(field.point());
        gui.h.tap_key(GLFW_KEY_END);
        gui.h.type_text("c");
        gui.h.tap_key(GLFW_KEY_BACKSPACE);
        gui.h.type_text("d");
        gui.h.click(ImVec2(CANVAS_WIDTH + 400, 650));
        return undo_steps() - before;
    };
    for (const Field& field : fields) {
        for (const std::string& text : kept) {
            SCOPED_TRACE(std::string(field.name) + " " + repr(Value(text.substr(0, 8))));
            EXPECT_EQ(type_into(field, text), 0u);
            EXPECT_EQ(field.get(), text);
            gui.h.hover(field.point());
            gui.h.step();
            EXPECT_NE(Gui::tooltip(), nullptr) << "the tooltip says why it cannot be edited";
            gui.h.move_mouse(ImVec2(CANVAS_WIDTH + 400, 650));
        }
        SCOPED_TRACE(std::string(field.name) + " plain");
        EXPECT_EQ(type_into(field, "ab"), 1u);
        EXPECT_EQ(field.get(), "abd");
        // A long text is edited as ever, up to a mebibyte (the typing here
        // ends one byte longer than the text it starts from).
        static_assert(StateProbe::EDITABLE_TEXT_MAX_BYTES >= 1024 * 1024);
        for (const std::size_t size :
             {std::size_t{16 * 1024 + 1}, std::size_t{64 * 1024}, StateProbe::EDITABLE_TEXT_MAX_BYTES - 1}) {
            SCOPED_TRACE(std::string(field.name) + " of " + std::to_string(size) + " bytes");
            const std::string text(size, 'y');
            EXPECT_EQ(type_into(field, text), 1u);
            EXPECT_EQ(field.get(), text + "d");
        }
    }
}

TEST_F(SidePanel, ASelectionChangeWhileTypingWritesIntoNeitherNode) {
    select(sink);
    gui.h.click(on_panel("Alpha"));
    gui.h.tap_key(GLFW_KEY_END);
    gui.h.type_text("X");
    const std::int64_t ids[] = {num};
    ed._set_selected_node_ids(ctx, ids);
    gui.h.type_text("Y");
    gui.h.type_text("Z");
    EXPECT_EQ(graph().nodes.at(sink).label, "AlphaX");
    EXPECT_EQ(graph().nodes.at(num).label, "Number");
}

TEST_F(SidePanel, DuplicateAndDeleteOnlyQueueTheirRequests) {
    select(sink);
    const std::size_t before = undo_steps();
    gui.h.click(on_panel("Duplicate"));
    EXPECT_EQ(op("duplicate"), Value(sink));
    gui.h.click(on_panel("Delete"));
    EXPECT_EQ(op("delete"), Value(sink));
    EXPECT_EQ(undo_steps(), before);
    EXPECT_EQ(graph().nodes.size(), 2u);
}

TEST_F(SidePanel, ANodeOfAnUnknownTypeShowsItsTypeAndCanStillBeDeleted) {
    graph().nodes.at(sink).type = "gone";
    select(sink);
    const std::string text = panel_text();
    EXPECT_NE(text.find("Unknownnodetype:gone"), std::string::npos) << text;
    EXPECT_EQ(text.find("gain"), std::string::npos);
    gui.h.click(on_panel("Delete"));
    EXPECT_EQ(op("delete"), Value(sink));
}

TEST_F(SidePanel, AValueAParameterCannotReadLeavesTheRestOfTheInspectorDrawn) {
    graph().nodes.at(sink).params.set("gain", Value("loud"));
    select(sink);
    const std::string text = panel_text();
    EXPECT_NE(text.find("(!)"), std::string::npos);
    EXPECT_NE(text.find("DuplicateDelete"), std::string::npos);
}

TEST_F(SidePanel, ParametersAreListedByVisibilityUnderTheirGroupHeaders) {
    std::vector<ParamSchema> params;
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"pone", ""}, {"ptwo", "GA"}, {"pthree", "GA"}, {"pfour", "GB"}, {"pfive", ""}, {"psix", "GA"}};
    for (const auto& [name, group] : listed)
        params.push_back(ParamSchema{.name = name, .kind = "bool", .default_value = false, .group = group});
    params.insert(params.begin() + 2, ParamSchema{.name = "phidden", .kind = "bool", .group = "GC",
                                                  .visible_if = [](const Dict& p) { return p.contains("never"); }});
    ed._get_registry()->register_node(NodeSchema{.type = "grouped", .label = "Grouped", .params = params});
    graph().nodes.at(sink).type = "grouped";
    select(sink);
    const std::string text = panel_text();
    std::vector<std::size_t> at;
    for (const char* part : {"pone", "GA", "ptwo", "pthree", "GB", "pfour", "pfive", "GA", "psix"})
        at.push_back(text.find(part, at.empty() ? 0 : at.back() + 1));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << text;
    EXPECT_EQ(text.find("GC"), std::string::npos);
    EXPECT_EQ(text.find("phidden"), std::string::npos);
}

TEST_F(SidePanel, AnInspectorHookEditCommitsOnceWhenItsDragEnds) {
    ImRect slider;
    ed._get_registry()->register_node(NodeDefinition{
        .schema = ed._get_registry()->get("sink")->schema,
        .render_inspector = [&](const WidgetRenderContext&, NodeInstance& n) {
            const Value* stored = n.params.get("amount");
            float v = stored ? static_cast<float>(to_float(*stored)) : 0.0f;
            const bool changed = ImGui::SliderFloat("amount", &v, 0.0f, 1.0f);
            slider = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            if (changed) n.params.set("amount", Value(double{v}));
            return changed;
        }});
    select(sink);
    EXPECT_EQ(panel_text().find("gain"), std::string::npos) << "the hook replaces the parameter list";
    const std::size_t before = undo_steps();
    const int redraws = tile.redraws;
    const ImVec2 from(slider.Min.x + 10, slider.GetCenter().y);
    gui.h.drag(from, from + ImVec2(80, 0), 4);
    EXPECT_GT(to_float(*graph().nodes.at(sink).params.get("amount")), 0.0);
    EXPECT_GE(tile.redraws - redraws, 4) << "a redraw per changing frame";
    EXPECT_EQ(undo_steps(), before + 1) << "one commit, at the release";
    gui.h.click(ImVec2(CANVAS_WIDTH + 400, 650));  // a release elsewhere commits nothing more
    EXPECT_EQ(undo_steps(), before + 1);
}

TEST_F(SidePanel, AFailingHookIsShownAndLeavesThePanelWorking) {
    ed._get_registry()->register_node(NodeDefinition{
        .schema = ed._get_registry()->get("sink")->schema,
        .render_inspector = [](const WidgetRenderContext&, NodeInstance&) -> bool {
            ImGui::PushID("left open");
            ImGui::BeginGroup();
            throw RuntimeError("boom %s");
        }});
    select(sink);
    const std::string text = panel_text();
    EXPECT_NE(text.find("render_inspectorerror:RuntimeError"), std::string::npos) << text;
    EXPECT_NE(text.find("boom%s"), std::string::npos);
    gui.h.click(on_panel("Delete"));
    EXPECT_EQ(op("delete"), Value(sink));
}

// ---------------------------------------------------------------------------
// Validation list

namespace {

class ValidationList : public SidePanel {
protected:
    void SetUp() override {
        SidePanel::SetUp();
        open_tab("Validation");
    }
    std::shared_ptr<ValidationIssues> stored() { return ed._find_entry<ValidationIssues>(ctx, ed._validation_key(ctx)); }
    bool canvas_selected(std::int64_t id) {
        const auto canvas = ed._imnodes_ctx(ctx);
        nc::SetCurrentContext(canvas.get());
        const bool selected = nc::IsNodeSelected(static_cast<int>(id));
        nc::SetCurrentContext(nullptr);
        return selected;
    }
};

}  // namespace

TEST_F(ValidationList, ListsNothingUntilRefreshedThenEveryFinding) {
    EXPECT_NE(panel_text().find("RefreshCount:0"), std::string::npos);
    gui.h.click(on_panel("Refresh"));
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(stored()->size(), 2u);
    const std::string text = panel_text();
    EXPECT_NE(text.find("Count:2"), std::string::npos);
    EXPECT_NE(text.find("[missing_input]Missingrequiredinput:Sink.aFocus"), std::string::npos) << text;
    EXPECT_EQ(undo_steps(), 1u) << "validating is no edit";
}

TEST_F(ValidationList, ClickingARowSelectsItsNodeAloneOnTheCanvasAndInTheEditor) {
    const std::int64_t both[] = {num, sink};
    ed._set_selected_node_ids(ctx, both);
    gui.h.click(on_panel("Refresh"));
    gui.h.click(on_panel("[missing_input]"));
    EXPECT_EQ(ed._selected_node_ids(ctx), std::vector<std::int64_t>{sink});
    EXPECT_TRUE(canvas_selected(sink));
    EXPECT_FALSE(canvas_selected(num));
    // The inspector follows.
    open_tab("Inspector");
    EXPECT_NE(panel_text().find("Alpha"), std::string::npos);
}

TEST_F(ValidationList, FocusDoesTheSameAndALinkFindingNamesItsLink) {
    // A link into nowhere: its finding names the link only.
    graph().links.set(1000, Link{1000, out(num, "v"), 99999});
    gui.h.click(on_panel("Refresh"));
    const std::string text = panel_text();
    EXPECT_NE(text.find("[dangling_link]Linkendpointismissing.(link1000)"), std::string::npos) << text;
    gui.h.click(on_panel("[dangling_link]"));
    EXPECT_TRUE(ed._selected_node_ids(ctx).empty());

    const int redraws = tile.redraws;
    const auto focus = text_positions(panel()->DrawList, "Focus");
    ASSERT_EQ(focus.size(), 2u);
    gui.h.click(focus[1] + ImVec2(3, 5));
    EXPECT_EQ(ed._selected_node_ids(ctx), std::vector<std::int64_t>{sink});
    EXPECT_TRUE(canvas_selected(sink));
    EXPECT_GT(tile.redraws, redraws);
}

TEST_F(ValidationList, AFindingOfANodeThatIsGoneFailsNowhere) {
    gui.h.click(on_panel("Refresh"));
    graph().nodes.erase(sink);
    gui.h.step();
    EXPECT_NO_THROW(gui.h.click(on_panel("Focus")));
    EXPECT_EQ(ed._selected_node_id(ctx, graph()), std::nullopt);
    gui.h.step();
    EXPECT_FALSE(canvas_selected(sink)) << "the canvas drops what it no longer draws";
    EXPECT_EQ(stored()->size(), 2u) << "kept until the next refresh";
}

// A finding's message may hold line breaks (a type name read from a file).
// Scrolled through, the list draws every line of every row, and its last row
// at the end of the scroll.
TEST_F(ValidationList, RowsOfSeveralLinesAreAllReachable) {
    const struct {
        const char* name;
        int count, tall, lines;
    } cases[] = {
        {"300 findings, the first of 40 lines", 300, 0, 40},
        {"60 findings, the sixth of 100 lines", 60, 5, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto issues = std::make_shared<ValidationIssues>();
        for (int i = 0; i < c.count; ++i) {
            std::string type = "t" + std::to_string(i);
            for (int line = 1; i == c.tall && line < c.lines; ++line) type += "\nline" + std::to_string(line);
            issues->push_back({.code = "unknown_node_type", .message = "Unknown node type: " + type, .node_id = i});
        }
        tile.state->set(ed._validation_key(ctx), Value(std::move(issues)));
        gui.h.step(2);
        panel()->Scroll.y = 0.0f;
        gui.h.step();

        const std::string seen = scroll_through(gui.h, "##node_graph_inspector");
        EXPECT_NE(seen.find("line" + std::to_string(c.lines - 1)), std::string::npos) << "the tall row's last line";
        EXPECT_NE(panel_text().find("Unknownnodetype:t" + std::to_string(c.count - 1)), std::string::npos)
            << "the last row, at the end";
    }
}

// With Dear ImGui's keyboard navigation on, the arrow keys take the focus
// from row to row through the whole list, rows of several lines included,
// each row in turn (the focus may go to a row's "Focus" on the way); Space
// goes to the node of the row the focus is on.
TEST_F(ValidationList, KeyboardNavigationReachesEveryRow) {
    gui.h.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    auto issues = std::make_shared<ValidationIssues>();
    for (int i = 0; i < 300; ++i) {
        std::string type = i == 100 ? "tall" + std::string(60, '\n') + "end" : i % 7 == 3 ? "a\nb\nc" : "t";
        issues->push_back({.code = "unknown_node_type", .message = "Unknown node type: " + type, .node_id = i});
    }
    tile.state->set(ed._validation_key(ctx), Value(std::move(issues)));
    gui.h.step(2);
    gui.h.click(on_panel("[unknown_node_type]"));
    ASSERT_EQ(ed._selected_node_ids(ctx), std::vector<std::int64_t>{0});

    for (const auto& [key, last, step] : {std::tuple{GLFW_KEY_DOWN, 299, 1}, std::tuple{GLFW_KEY_UP, 0, -1}}) {
        std::int64_t row = ed._selected_node_ids(ctx).at(0);
        for (int press = 0; press < 600 && row != last; ++press) {
            gui.h.tap_key(key);
            gui.h.tap_key(GLFW_KEY_SPACE);
            const std::vector<std::int64_t> now = ed._selected_node_ids(ctx);
            ASSERT_TRUE(now.size() == 1 && (now[0] == row || now[0] == row + step)) << "from " << row;
            row = now[0];
        }
        EXPECT_EQ(row, last);
    }
}

namespace {

// Findings of `lines` lines each.
ValidationIssues findings(int count, int lines) {
    ValidationIssues issues;
    for (int i = 0; i < count; ++i)
        issues.push_back({.code = "unknown_node_type",
                          .message = "Unknown node type: t" + std::to_string(i) + std::string(lines - 1, '\n'),
                          .node_id = i});
    return issues;
}

}  // namespace

// A list stored in place of another is a new list, also where the memory of
// the old one is used again: no row of it takes the height of the old list's
// row at its position. Its room is that of a new list anywhere else.
TEST_F(ValidationList, ANewListAtTheAddressOfTheOldIsMeasuredAnew) {
    alignas(ValidationIssues) static unsigned char slot[sizeof(ValidationIssues)];
    const auto in_slot = [](ValidationIssues issues) {
        return std::shared_ptr<ValidationIssues>(new (slot) ValidationIssues(std::move(issues)),
                                                 [](ValidationIssues* p) { p->~ValidationIssues(); });
    };
    const std::string key = ed._validation_key(ctx);
    const auto measure_all = [&] {
        gui.h.frame_in_window([&] {
            ImGui::LogToBuffer();  // every row drawn
            editor_pass();
            ImGui::LogFinish();
        });
        gui.h.step(2);
    };
    tile.state->set(key, Value(std::make_shared<ValidationIssues>(findings(300, 1))));
    measure_all();
    const float room = panel()->ContentSize.y;

    tile.state->set(key, Value(in_slot(findings(300, 10))));
    measure_all();
    ASSERT_GT(panel()->ContentSize.y, room + 300 * 5 * ImGui::GetTextLineHeight());
    tile.state->erase(key);
    gui.h.step();
    tile.state->set(key, Value(in_slot(findings(300, 1))));
    gui.h.step(2);
    EXPECT_FLOAT_EQ(panel()->ContentSize.y, room);
    tile.state->erase(key);
    gui.h.step();
}

// Each refresh stores a new list, drawn at the same place: the lists of
// other places (the same editor in another tile) keep their rows' heights
// through any number of refreshes.
TEST_F(ValidationList, RefreshesLeaveTheListsOfOtherPlacesMeasured) {
    Tile other;
    const WidgetRenderContext other_ctx = other.ctx();
    bool other_shown = true;
    gui.h.set_ui_in_window([&] {
        editor_pass();
        if (!other_shown) return;
        const auto frame = ed._begin_frame(other_ctx);
        const ix::Child box("##other", ImVec2(400.0f, 300.0f));
        ed._render_validation_tab(other_ctx, *frame.reg, *frame.graph);
    });
    other.state->set(ed._validation_key(other_ctx), Value(std::make_shared<ValidationIssues>(findings(300, 10))));
    gui.h.frame_in_window([&] {
        ImGui::LogToBuffer();  // every row drawn
        editor_pass();
        const auto frame = ed._begin_frame(other_ctx);
        const ix::Child box("##other", ImVec2(400.0f, 300.0f));
        ed._render_validation_tab(other_ctx, *frame.reg, *frame.graph);
        ImGui::LogFinish();
    });
    gui.h.step(2);
    const float measured = drawn_window("##other")->ContentSize.y;

    other_shown = false;
    std::vector<std::shared_ptr<ValidationIssues>> lists;  // each refresh's list, kept (in memory of its own)
    for (int refresh = 0; refresh < 12; ++refresh) {
        gui.h.click(on_panel("Refresh"));
        lists.push_back(stored());
    }
    other_shown = true;
    gui.h.step(2);
    EXPECT_FLOAT_EQ(drawn_window("##other")->ContentSize.y, measured);
}

TEST_F(ValidationList, AFailingRefreshKeepsTheListBefore) {
    gui.h.click(on_panel("Refresh"));
    const auto before = stored();
    graph().links.set(1000, Link{1000, out(num, "v"), in(sink, "a")});
    ed._get_registry()->register_node(NodeDefinition{
        .schema = ed._get_registry()->get("num")->schema,
        .can_link = [](const PortSchema&, const PortSchema&) -> bool { throw ValueError("no rule today"); }});
    gui.h.hover(on_panel("Refresh"));
    gui.h.mouse_down();
    gui.h.step();
    gui.h.mouse_up();
    EXPECT_THROW(gui.h.step(), ValueError);
    EXPECT_EQ(stored(), before);
    gui.h.step();  // the GUI goes on
}
