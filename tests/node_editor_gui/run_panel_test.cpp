// The run tab and its run state: the state entries and status messages, the
// breakpoint choices of step and continue, and the tab driven through the
// harness on small graphs: runs, breakpoints, steps, failures, filters, the
// selected node's outputs and log.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "support/text_contrast.hpp"

using namespace mosaro;
using editor_test::glyphs;
using run_test::Rig;
using run_test::RunProbe;
using editor_test::Tile;
using run_test::runs_named;

namespace {

using Ids = std::vector<std::int64_t>;

// A run result: an entry in outputs and info per (id, status).
GraphRunResult result(const std::vector<std::pair<std::int64_t, std::string>>& nodes,
                      std::optional<std::int64_t> stopped_at = std::nullopt, std::string reason = "") {
    GraphRunResult rr;
    for (const auto& [id, status] : nodes) {
        rr.outputs.set(id, Dict{});
        rr.info.set(id, NodeRunInfo{.node_id = id, .status = status});
    }
    rr.stopped_at = stopped_at;
    rr.stopped_reason = std::move(reason);
    return rr;
}

class RunState : public ::testing::Test {
protected:
    Tile tile;
    RunProbe ed;
    WidgetRenderContext ctx = tile.ctx();
    const Value* stored(const std::string& key) { return tile.state->find(key); }
};

// The window the log box of a node was drawn in, last frame.
ImGuiWindow* log_box(std::int64_t node_id) {
    const std::string name = "##run_log_" + std::to_string(node_id);
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(name) != std::string_view::npos && w->Active) return w;
    return nullptr;
}

// How many runs read like a run time: digits, ".", two digits.
std::size_t count_times(const std::vector<run_test::TextRun>& runs) {
    std::size_t n = 0;
    for (const auto& r : runs) {
        const std::string& t = r.text;
        const auto dot = t.find('.');
        const bool digits = std::all_of(t.begin(), t.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
        n += digits && dot != std::string::npos && dot > 0 && t.size() - dot == 3 ? 1 : 0;
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure decisions

TEST(RunStatusMessage, EachOutcomeHasItsLine) {
    GraphRunResult uneven = result({{1, "ok"}, {2, "ok"}});
    uneven.outputs.set(3, Dict{});  // counted from the outputs, not the records
    const std::vector<std::pair<GraphRunResult, std::string>> rows = {
        {result({{1, "ok"}}, 4, "breakpoint"), "Stopped at breakpoint: node 4"},
        {result({{9, "error"}}, 9, "error"), "Stopped on error: node 9"},
        {result({}, 0, ""), "Stopped: node 0"},
        {result({{1, "ok"}, {2, "cached"}, {3, "skipped"}, {4, "ok"}}), "Run OK: ok=2 cached=1 skipped=1 (4 node(s))"},
        {result({{1, "ok"}, {2, "error"}, {3, "skipped"}, {4, "odd"}}),
         "Run finished: ok=1 cached=0 skipped=1 error=1 (4 node(s))"},
        {result({}), "Run OK: ok=0 cached=0 skipped=0 (0 node(s))"},
        {uneven, "Run OK: ok=2 cached=0 skipped=0 (3 node(s))"},
    };
    for (const auto& [rr, want] : rows) EXPECT_EQ(RunProbe::_run_status_message(rr), want);
}

TEST(RunBreakpointChoice, StepStopsAfterTheNextNode) {
    const Ids order = {1, 2, 3};
    struct Row {
        Ids order;
        std::optional<std::int64_t> paused;
        bool from_top;
        std::optional<std::int64_t> want;
    };
    const std::vector<Row> rows = {
        {order, std::nullopt, false, 2},  // from no pause: the first node runs
        {order, 2, false, 3},
        {order, 3, false, std::nullopt},  // the last node runs to the end
        {order, 9, false, 2},             // a pause at a node since deleted
        {order, 3, true, 2},              // from the top, whatever the pause
        {order, std::nullopt, true, 2},
        {{5}, std::nullopt, false, std::nullopt},
        {{}, 1, false, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RunProbe::_step_breakpoint(r.order, r.paused, r.from_top), r.want)
            << "paused " << r.paused.value_or(-1) << " from top " << r.from_top;
}

TEST(RunBreakpointChoice, ContinueKeepsTheBreakpointsAfterThePause) {
    struct Row {
        std::set<std::int64_t> bps;
        Ids order;
        std::optional<std::int64_t> paused;
        Ids want;
    };
    const std::vector<Row> rows = {
        {{1, 3}, {1, 2, 3}, 1, {3}},
        {{1, 3}, {1, 2, 3}, 3, {}},  // past the last one: to the end
        {{1, 3}, {1, 2, 3}, std::nullopt, {1, 3}},
        {{1, 3}, {1, 2, 3}, 2, {3}},        // paused by a step, between them
        {{1, 2, 3}, {3, 1, 2}, 1, {2}},     // compile order, not id order
        {{1, 3, 5}, {1, 2, 3}, 2, {3}},     // 5 is no node of the graph
        {{1, 3, 9}, {1, 2, 3}, 9, {1, 3}},  // paused at a node since deleted
    };
    for (const Row& r : rows)
        EXPECT_EQ(RunProbe::_continue_breakpoints(r.bps, r.order, r.paused), r.want)
            << "paused " << r.paused.value_or(-1);
}

TEST(RunTimeText, TwoDecimalsForPositiveTimesOnly) {
    const std::vector<std::pair<double, std::string>> rows = {
        {0.004, "0.00"}, {12.5, "12.50"}, {1234.567, "1234.57"}, {0.0, ""}, {-3.0, ""},
        {std::nan(""), ""}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [ms, want] : rows) EXPECT_EQ(RunProbe::_run_time_text(ms), want) << ms;
    EXPECT_EQ(RunProbe::_run_time_text(1e300).size(), 304u);  // every digit, no cut
}

// ---------------------------------------------------------------------------
// Run state entries

TEST_F(RunState, TheRunnerIsMadeOnceAndReplacesAnythingElse) {
    const auto runner = ed._runner(ctx);
    EXPECT_EQ(ed._runner(ctx), runner);
    tile.state->set(ed._runner_key(ctx), Value("not a runner"));
    const auto fresh = ed._runner(ctx);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, runner);
    EXPECT_TRUE(fresh->cache().empty());
}

TEST_F(RunState, BreakpointsAreReadAndStoredBackAsAnAscendingList) {
    const std::string key = ed._breakpoints_key(ctx);
    EXPECT_TRUE(ed._breakpoints(ctx).empty());
    EXPECT_EQ(*stored(key), Value(List{}));

    const std::vector<std::pair<Value, std::set<std::int64_t>>> rows = {
        {Value::list({3, 1, 2, 3}), {1, 2, 3}},
        {Value::list({5, "x", 2.5, true, 5}), {5}},
        {Value(7), {7}},
        {Value("1,2"), {}},
        {Value::dict({{"1", 1}}), {}},
    };
    for (const auto& [value, want] : rows) {
        tile.state->set(key, value);
        EXPECT_EQ(ed._breakpoints(ctx), want);
        List list;
        for (const std::int64_t id : want) list.emplace_back(id);
        EXPECT_EQ(*stored(key), Value(list));
    }
}

TEST_F(RunState, TheLastRunIsStoredAsItCameAndReadAsStored) {
    EXPECT_TRUE(ed._last_run_outputs(ctx)->empty());
    EXPECT_TRUE(ed._last_run_info(ctx)->empty());
    EXPECT_FALSE(stored(ed._last_run_key(ctx)));
    EXPECT_FALSE(stored(ed._last_run_info_key(ctx)));

    GraphRunResult rr = result({{1, "ok"}}, 4, "breakpoint");
    rr.outputs.at(1).set("out", Value(5));
    ed._store_run_result(ctx, rr);
    const auto outputs = ed._last_run_outputs(ctx);
    EXPECT_EQ(*outputs, rr.outputs);
    EXPECT_EQ(ed._last_run_outputs(ctx), outputs);  // shared, not copied
    EXPECT_EQ(*ed._last_run_info(ctx), rr.info);
    EXPECT_EQ(*stored(ed._paused_at_key(ctx)), Value(4));
    EXPECT_EQ(*stored(ed._paused_reason_key(ctx)), Value("breakpoint"));
    EXPECT_EQ(ed._pop_status(ctx), "Stopped at breakpoint: node 4");

    // A run to the end takes the pause away.
    ed._store_run_result(ctx, result({{1, "cached"}, {2, "ok"}}));
    EXPECT_FALSE(stored(ed._paused_at_key(ctx)));
    EXPECT_FALSE(stored(ed._paused_reason_key(ctx)));
    EXPECT_EQ(ed._pop_status(ctx), "Run OK: ok=1 cached=1 skipped=0 (2 node(s))");
    // Whoever held the earlier outputs still has them.
    EXPECT_EQ(outputs->at(1).at("out"), Value(5));

    // Something else under the keys reads as no run.
    tile.state->set(ed._last_run_key(ctx), Value::list({1}));
    tile.state->set(ed._last_run_info_key(ctx), Value(3));
    EXPECT_TRUE(ed._last_run_outputs(ctx)->empty());
    EXPECT_TRUE(ed._last_run_info(ctx)->empty());
}

TEST_F(RunState, TheRunErrorIsStoredAndPutOnTheStatusLine) {
    ed._set_status(ctx, "before");
    ed._clear_run_error(ctx);
    EXPECT_EQ(*stored(ed._last_run_error_key(ctx)), Value(""));
    EXPECT_EQ(ed._pop_status(ctx), "before");
    ed._set_run_error(ctx, describe(ValueError("")));
    EXPECT_EQ(*stored(ed._last_run_error_key(ctx)), Value("ValueError: "));
    EXPECT_EQ(ed._pop_status(ctx), "ValueError: ");
}

// ---------------------------------------------------------------------------
// The tab on a small graph

TEST(RunTab, ARunShowsEveryNodesStatusAndTime) {
    Rig r;
    r.chain();
    r.frame();
    // Before any run: every row "-", no time.
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "-").size(), 3u);
    const int redraws = r.tile.redraws;

    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Run OK: ok=3 cached=0 skipped=0 (3 node(s))");
    EXPECT_GT(r.tile.redraws, redraws);
    r.frame();
    // The "ok" filter's label, then one "ok" per row.
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "ok").size(), 4u);
    EXPECT_EQ(count_times(r.runs()), 3u);

    // Again: every node from the runner's cache, which takes no time.
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Run OK: ok=0 cached=3 skipped=0 (3 node(s))");
    r.frame();
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "cached").size(), 4u);
    EXPECT_EQ(count_times(r.runs()), 0u);

    // Clear Cache: the table still shows the last run; the next run computes all.
    r.click("Clear Cache");
    EXPECT_EQ(r.status(), "Execution cache cleared.");
    r.frame();
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "cached").size(), 4u);
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Run OK: ok=3 cached=0 skipped=0 (3 node(s))");
}

TEST(RunTab, TwoBreakpointsThenRunContinueContinueReachesTheEnd) {
    Rig r;
    r.chain();
    r.click_breakpoint(3);
    r.click_breakpoint(2);
    EXPECT_EQ(*r.stored(r.ed._breakpoints_key(r.ctx)), Value::list({2, 3}));

    // Without a pause there is nothing to continue.
    r.click("Continue");
    EXPECT_EQ(r.status(), "");
    EXPECT_TRUE(r.statuses().empty());

    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");
    EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:ok"}));
    EXPECT_EQ(r.selected(), 2);
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{2});

    r.click("Continue");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 3");
    EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:cached", "2:ok"}));
    EXPECT_EQ(r.selected(), 3);
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{3});

    r.click("Continue");
    EXPECT_EQ(r.status(), "Run OK: ok=1 cached=2 skipped=0 (3 node(s))");
    EXPECT_FALSE(r.stored(r.ed._paused_at_key(r.ctx)));
    EXPECT_FALSE(r.stored(r.ed._paused_reason_key(r.ctx)));
    // The breakpoints themselves stay for the next run, which stops again.
    EXPECT_EQ(*r.stored(r.ed._breakpoints_key(r.ctx)), Value::list({2, 3}));
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");

    // Clearing a box takes its breakpoint away.
    r.click_breakpoint(2);
    EXPECT_EQ(*r.stored(r.ed._breakpoints_key(r.ctx)), Value::list({3}));
}

TEST(RunTab, StepWalksTheGraphNodeByNode) {
    Rig r;
    r.chain();
    r.click("Step");  // nothing to step from yet
    EXPECT_TRUE(r.statuses().empty());

    r.click("Step (from top)");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");
    EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:ok"}));
    r.click("Step");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 3");
    EXPECT_EQ(r.selected(), 3);
    r.click("Step");
    EXPECT_EQ(r.status(), "Run OK: ok=1 cached=2 skipped=0 (3 node(s))");
    EXPECT_FALSE(r.stored(r.ed._paused_at_key(r.ctx)));

    // From the top again, also from the middle of a walk; stored breakpoints
    // take no part in a step.
    r.click_breakpoint(3);
    r.click("Step (from top)");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");
    r.click("Step");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 3");
    r.click("Step (from top)");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");
}

TEST(RunTab, AFailingNodeShowsItsErrorAndTraceAndIsFoundAsTheFirstError) {
    Rig r;
    test::GraphBuilder g;
    g.node(1, "num", {}, {"out"});
    g.node(2, "boom", {"x"}, {"y"});
    g.node(3, "inc", {"x"}, {"y"});
    g.node(4, "num", {}, {"out"});
    g.node(5, "boom", {"x"}, {"y"});
    g.link(1, "out", 2, "x");
    g.link(2, "y", 3, "x");
    g.st.nodes.at(2).params.set("nested", Value(true));
    r.set_graph(std::move(g.st));

    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Stopped on error: node 2");
    EXPECT_EQ(r.selected(), 2);
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{2});
    const NodeRunInfo& failed = r.ed._last_run_info(r.ctx)->at(2);
    EXPECT_EQ(failed.error, "RuntimeError: compute failed");

    // A pause on an error cannot be stepped or continued from.
    r.click("Step");
    r.click("Continue");
    EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:ok", "2:error"}));

    // The error and its trace show while the red status is hovered (the
    // first "error" is the filter's label).
    r.frame();
    const ImVec2 status_cell = r.at("error", 1);
    r.gui.hover(status_cell, [&] { r.draw(); });
    ImGuiWindow* tip = editor_test::Gui::tooltip();
    ASSERT_NE(tip, nullptr);
    // The trace starts with the failure itself: that line is shown once.
    EXPECT_EQ(glyphs(tip->DrawList), "RuntimeError:computefailedraisedfrom:ValueError:badinput");
    r.gui.h.move_mouse(ImVec2(5, 5));

    // Go on past failures: both failed nodes recorded, their readers skipped.
    r.click("Stop on error");
    EXPECT_EQ(*r.stored(r.ed._op_key(r.ctx, "stop_on_error")), Value(false));
    r.click("4");
    EXPECT_EQ(r.selected(), 4);
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{4});
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Run finished: ok=1 cached=1 skipped=1 error=2 (5 node(s))");
    EXPECT_EQ(r.selected(), 4);  // a run to the end leaves the selection

    // The lowest failed id, also while failed rows are hidden.
    r.click("error");  // the filter: off
    EXPECT_EQ(r.ed._run_filters(r.ctx).at("error"), Value(false));
    r.click("Focus first error");
    EXPECT_EQ(r.selected(), 2);
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{2});
    EXPECT_EQ(RunProbe::_first_error_node(r.graph(), RunProbe::RunRecords{}), std::nullopt);
}

// A failure with no cause: its trace is its error line, shown once, with no
// separator under it.
TEST(RunTab, TheErrorTooltipShowsAFailureWithoutCauseInOneLine) {
    Rig r;
    r.failing_pair();
    r.click("Run Graph");
    ASSERT_EQ(r.ed._last_run_info(r.ctx)->at(2).traceback, "ValueError: bad input\n");
    r.frame();
    r.gui.hover(r.at("error", 1), [&] { r.draw(); });
    const ImGuiWindow* tip = editor_test::Gui::tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(glyphs(tip->DrawList), "ValueError:badinput");
    EXPECT_FLOAT_EQ(tip->DC.CursorMaxPos.y - tip->DC.CursorStartPos.y, ImGui::GetTextLineHeight());

    // A long error's trace is cut inside that same line: nothing more to show.
    GraphRunResult rr = result({{1, "ok"}, {2, "error"}});
    rr.info.at(2).error = "ValueError: " + std::string(3000, 'e');
    rr.info.at(2).traceback = rr.info.at(2).error.substr(0, 2000);
    r.ed._store_run_result(r.ctx, rr);
    r.frame();
    r.gui.hover(r.at("error", 1), [&] { r.draw(); });
    tip = editor_test::Gui::tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(glyphs(tip->DrawList), "ValueError:" + std::string(3000, 'e'));
}

TEST(RunTab, TheErrorTooltipCutsALongTraceButNeverTheErrorText) {
    Rig r;
    r.chain();
    // Texts of n characters in lines of 40 (the line breaks count), and
    // what they draw: the characters without the line breaks.
    auto lines = [](std::size_t n, char c) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += (i % 41 == 40) ? '\n' : c;
        return s;
    };
    auto drawn = [](std::string s) {
        std::erase(s, '\n');
        return s;
    };
    const std::string error = lines(1500, 'e');
    const std::string exact = lines(RunProbe::RUN_TRACE_MAX_CHARS, 't');
    const std::string longer = lines(RunProbe::RUN_TRACE_MAX_CHARS, 'u') + "%s%n";
    GraphRunResult rr = result({{1, "error"}, {2, "error"}, {3, "error"}});
    rr.info.at(1).error = error;
    rr.info.at(2).traceback = exact;
    rr.info.at(3).traceback = longer;
    r.ed._store_run_result(r.ctx, rr);

    auto tooltip_of = [&](std::size_t row) {
        r.frame();
        r.gui.hover(r.at("error", row + 1), [&] { r.draw(); });
        ImGuiWindow* tip = editor_test::Gui::tooltip();
        std::string text = tip ? glyphs(tip->DrawList) : "(no tooltip)";
        r.gui.h.move_mouse(ImVec2(5, 5));
        return text;
    };
    EXPECT_EQ(tooltip_of(0), drawn(error));
    EXPECT_EQ(tooltip_of(1), "error" + drawn(exact));
    EXPECT_EQ(tooltip_of(2), "error" + drawn(longer.substr(0, 1200)) + editor_test::count_mark(4));

    // Of an error text of megabytes, the tooltip shows what the display
    // holds and how much follows, and the trace under it keeps the room it
    // needs, up to half the tooltip, where a long one ends with its own
    // mark of how much of it follows: all of it on the display. The record
    // keeps the text whole.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    rr.info.at(1).error = "ValueError: " + std::string(10'000'000, 'e');
    std::string long_trace;  // more lines than half the tooltip holds
    for (int i = 0; i < 300; ++i) long_trace += "\ntttttttttt";
    struct TraceCase {
        std::string trace;  // after the error's own line
        std::string shown;  // what the tooltip shows of it: all, or its start
        bool marked;        // ending with a mark of how much follows
    };
    const TraceCase traces[] = {
        {"", "", false},
        {"\nraised from: bad input\n  in node 1", "raisedfrom:badinputinnode1", false},
        {long_trace, drawn(long_trace.substr(0, 400)), true},
    };
    for (const TraceCase& c : traces) {
        SCOPED_TRACE(c.trace.substr(0, 40));
        rr.info.at(1).traceback = rr.info.at(1).error + c.trace;
        r.ed._store_run_result(r.ctx, rr);
        const std::string shown = tooltip_of(0);
        const std::string start = "ValueError:" + std::string(1000, 'e');
        const std::string error_mark = "e...9.5MBmore";
        ASSERT_TRUE(shown.starts_with(start));
        const std::size_t mark = shown.find(error_mark);
        ASSERT_NE(mark, std::string::npos) << shown.substr(shown.size() - 60);
        EXPECT_EQ(shown.find_first_not_of('e', start.size()), mark + 1);
        const std::string trace = shown.substr(mark + error_mark.size());
        EXPECT_TRUE(trace.starts_with(c.shown)) << trace;
        if (!c.marked) {
            EXPECT_EQ(trace, c.shown);
        } else {
            EXPECT_GT(trace.size(), 200u) << "the trace keeps its room";
            // Lines of ten characters and a line end: of the trace after the
            // error's own line, what follows the lines shown.
            const std::size_t mark_at = trace.rfind("...");
            ASSERT_NE(mark_at, std::string::npos);
            EXPECT_EQ(trace.substr(mark_at), editor_test::count_mark(c.trace.size() - 1 - mark_at / 10 * 11));
        }
        const ImGuiWindow* tip = editor_test::Gui::tooltip();
        ASSERT_NE(tip, nullptr);
        EXPECT_GE(tip->Pos.y, 0.0f);
        EXPECT_LE(tip->Pos.y + tip->Size.y, display.y);
        EXPECT_LE(tip->Pos.x + tip->Size.x, display.x);
    }
    EXPECT_EQ(r.ed._last_run_info(r.ctx)->at(1).error.size(), 10'000'012u);
}

TEST(RunTab, APrintingNodeShowsItsLogAndAFailedNodeToo) {
    Rig r;
    r.chain();
    r.select(3);
    r.click("Run Graph");
    const std::string text = r.frame();
    EXPECT_NE(text.find("Outputs for node 3"), std::string::npos);
    ImGuiWindow* box = log_box(3);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(glyphs(box->DrawList), "said2100%sure");
    EXPECT_FLOAT_EQ(box->Size.y, 120.0f);

    // A failed node has no outputs, but what it wrote before failing shows.
    r.failing_pair();
    r.select(2);
    r.click("Run Graph");
    EXPECT_NE(r.frame().find("No outputs (run first, or node has none)."), std::string::npos);
    ASSERT_NE(log_box(2), nullptr);
    EXPECT_EQ(glyphs(log_box(2)->DrawList), "abouttofail");

    // A node without a log shows no box.
    r.select(1);
    const std::string node1 = r.frame();
    EXPECT_NE(node1.find("Outputs for node 1"), std::string::npos);
    EXPECT_EQ(node1.find("Log"), std::string::npos);
    EXPECT_EQ(log_box(1), nullptr);

    r.select(std::nullopt);
    EXPECT_NE(r.frame().find("Select a node to inspect outputs."), std::string::npos);
}

TEST(RunTab, FiltersHideRowsInTheSameFrameAndAreRepaired) {
    Rig r;
    r.chain();
    r.click("Run Graph");
    r.click("ok");
    EXPECT_EQ(r.ed._run_filters(r.ctx).at("ok"), Value(false));
    r.frame();
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "ok").size(), 1u);  // the label alone
    EXPECT_TRUE(runs_named(r.gui.h.host_draw_list(), "2").empty());
    EXPECT_EQ(r.ed._pop_status(r.ctx), "Run OK: ok=3 cached=0 skipped=0 (3 node(s))");  // no message

    // Bad entries become true; entries of other names stay.
    const std::string key = r.ed._op_key(r.ctx, "run_filters");
    r.tile.state->set(key, Value::dict({{"ok", false}, {"error", 1}, {"mine", "x"}}));
    r.frame();
    EXPECT_EQ(*r.stored(key), Value::dict({{"ok", false},
                                           {"error", true},
                                           {"mine", "x"},
                                           {"cached", true},
                                           {"skipped", true},
                                           {"none", true}}));
    r.tile.state->set(key, Value::list({1}));
    r.frame();
    EXPECT_EQ(*r.stored(key), Value::dict({{"ok", true}, {"cached", true}, {"skipped", true}, {"error", true},
                                           {"none", true}}));
}

// The node table as the last frame left it.
const ImGuiTable* run_table() {
    const ImGuiTable* found = nullptr;
    for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
        if (const ImGuiTable* table = GImGui->Tables.TryGetMapData(i);
            table && table->ColumnsCount == 5 && (!found || table->LastFrameActive > found->LastFrameActive))
            found = table;
    return found;
}
// Whether it scrolls sideways, in a window of its own; none when no table was drawn.
std::optional<bool> run_table_scrolls_sideways() {
    const ImGuiTable* table = run_table();
    if (!table) return std::nullopt;
    return table->InnerWindow != table->OuterWindow;
}

// The side panels the long node tables are tried in: a wide one, and the
// narrowest, where the table scrolls sideways in a window of its own while
// the panel scrolls its rows. A type name as long as a short value can be
// (its first line) makes the table wider than the narrowest panel.
const struct PanelCase {
    const char* name;
    float width;
    bool sideways;
} PANELS[] = {{"a wide panel", 900.0f, false}, {"the narrowest panel, the table scrolling sideways", 260.0f, true}};
const std::string WIDE_TYPE = "image.gaussian_blur_separable";

// The rows it laid out, its header included.
int run_table_rows() { return run_table() ? run_table()->CurrentRow + 1 : -1; }

// A long graph: only the rows in view are laid out; scrolling brings the
// others, which work as any row does, and hidden rows take no place.
TEST(RunTab, TheNodeTableLaysOutOnlyTheRowsInView) {
    Rig r;
    r.canvas = false;
    test::GraphBuilder g;
    std::vector<std::pair<std::int64_t, std::string>> statuses;
    for (std::int64_t id = 1; id <= 400; ++id) {
        g.node(id, "num", {}, {"out"});
        statuses.emplace_back(id, id % 2 ? "ok" : "error");
    }
    r.set_graph(std::move(g.st));
    r.ed._store_run_result(r.ctx, result(statuses));
    r.gui.h.step(2);  // not logged: a logged frame lays out every row
    const int in_view = run_table_rows();
    EXPECT_GT(in_view, 20);
    EXPECT_LT(in_view, 100);
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "1").size(), 1u);

    r.click("ok");  // the filter: the failed nodes alone
    r.gui.h.wheel(ImVec2(600, 700), -10000.0f);
    r.gui.h.step();
    EXPECT_LT(run_table_rows(), 100);
    EXPECT_EQ(runs_named(r.gui.h.host_draw_list(), "400").size(), 1u);
    EXPECT_TRUE(runs_named(r.gui.h.host_draw_list(), "399").empty());
    // The header scrolled away: the box is found by its column.
    const ImGuiTableColumn& bp = run_table()->Columns[4];
    r.gui.h.click(ImVec2(bp.WorkMinX + ImGui::GetFrameHeight() * 0.5f, r.at("400").y));
    EXPECT_EQ(r.ed._breakpoints(r.ctx), (std::set<std::int64_t>{400}));
    r.click("398");
    EXPECT_EQ(r.selected(), 398);
}

// The ids of the node table's rows drawn in the last frame, and where:
// the numbers drawn in its id column. A narrow column's text runs on into
// the next one's with no wide gap between them.
std::vector<run_test::TextRun> drawn_row_ids(Rig& r) {
    std::vector<run_test::TextRun> ids;
    const ImGuiTableColumn& column = run_table()->Columns[0];
    for (run_test::TextRun& t : r.runs()) {
        if (t.min.x < column.MinX || t.min.x >= column.MaxX) continue;
        t.text.resize(std::min(t.text.size(), t.text.find(' ')));
        t.max.x = std::min(t.max.x, column.MaxX);
        const bool number = !t.text.empty() &&
                            std::all_of(t.text.begin(), t.text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) ids.push_back(std::move(t));
    }
    return ids;
}

// A type name may hold line breaks (one read from a file). Scrolled through,
// the node table draws every line of every row, and its last row at the end
// of the scroll, also where it scrolls sideways.
TEST(RunTab, RowsOfSeveralLinesAreAllReachable) {
    const struct {
        const char* name;
        std::int64_t count, tall;
        int lines;
    } cases[] = {
        {"300 nodes, the first of 40 lines", 300, 1, 40},
        {"60 nodes, the sixth of 100 lines", 60, 6, 100},
    };
    for (const PanelCase& p : PANELS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            Rig r;
            r.canvas = false;
            r.panel = true;
            test::GraphBuilder g;
            for (std::int64_t id = 1; id <= c.count; ++id) g.node(id, "num", {}, {"out"});
            r.set_graph(std::move(g.st));
            std::string type = WIDE_TYPE;
            for (int line = 1; line < c.lines; ++line) type += "\nline" + std::to_string(line);
            r.graph().nodes.at(c.tall).type = type;
            // Each frame lays out the rows in view alone, also the first of a
            // table that scrolls sideways, which has measured none of its rows.
            r.open_tab("Run");
            r.panel_width = p.width;
            for (int frame = 0; frame < 3; ++frame) {
                r.gui.h.step();
                EXPECT_LT(run_table_rows(), 100) << "frame " << frame;
            }
            ASSERT_EQ(run_table_scrolls_sideways(), p.sideways);

            const std::string seen = editor_test::scroll_through(r.gui.h, "##node_graph_inspector");
            EXPECT_NE(seen.find("line" + std::to_string(c.lines - 1)), std::string::npos) << "the tall row's last line";
            const std::vector<run_test::TextRun> ids = drawn_row_ids(r);
            EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                                    [&](const run_test::TextRun& t) { return t.text == std::to_string(c.count); }),
                      1)
                << "the last row, at the end";
        }
    }
}

// Where the keyboard focus is in the last frame: in the panel, or in the
// node table's window where the table scrolls sideways.
ImRect focus_rect() {
    ImGuiWindow* window = GImGui->NavWindow;
    return ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
}

// The node of the row the keyboard focus is on in the last frame: the row
// whose id is drawn at the focus's height, in the ID column or, where the
// table scrolled sideways to the focus and the ID column out of view, after
// a "#" that ends the first line of its type name (where a test names types
// so); none when neither is.
std::optional<std::int64_t> focused_row(Rig& r) {
    const ImRect focus = focus_rect();
    const auto at_focus = [&](const run_test::TextRun& t) { return t.min.y < focus.Max.y && t.max.y > focus.Min.y; };
    for (const run_test::TextRun& t : drawn_row_ids(r))
        if (at_focus(t)) return std::stoll(t.text);
    for (const run_test::TextRun& t : r.runs()) {
        const std::size_t mark = t.text.rfind('#');
        if (at_focus(t) && mark != std::string::npos && mark + 1 < t.text.size() &&
            t.text[mark + 1] >= '0' && t.text[mark + 1] <= '9')
            return std::stoll(t.text.substr(mark + 1));
    }
    return std::nullopt;
}

// A node added to or removed from the graph out of view, below the view or
// above it, moves nothing in view, in the frame it changes and after: the
// table keeps each row's height with its node, and the row at the top of the
// view where it is, also where the table scrolls sideways and the panel
// scrolls its rows. Rows of 3 and 40 lines, scrolled through to 25,000 px.
TEST(RunTab, ANodeAddedOrRemovedOutOfViewMovesNothingInView) {
    for (const PanelCase& p : PANELS) {
        for (const std::int64_t count : {2'000, 10'000}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(count) + " nodes");
            Rig r;
            r.canvas = false;
            r.panel = true;
            r.panel_width = p.width;
            test::GraphBuilder g;
            for (std::int64_t id = 1; id <= count; ++id) g.node(id, "num", {}, {"out"});
            r.set_graph(std::move(g.st));
            for (auto& [id, node] : r.graph().nodes)
                node.type = WIDE_TYPE + std::string(id % 25 == 0 ? 39 : 2, '\n') + "end";
            r.open_tab("Run");
            ImGuiWindow* panel = editor_test::drawn_window("##node_graph_inspector");
            for (float y = 0.0f; y < 25'000.0f; y += 400.0f) {
                ImGui::SetScrollY(panel, y);
                r.gui.h.step();
            }
            ImGui::SetScrollY(panel, 25'000.0f);
            r.gui.h.step(2);
            ASSERT_EQ(run_table_scrolls_sideways(), p.sideways);
            // The first row whose id is drawn in view, and where.
            const auto first_in_view = [&] {
                for (const run_test::TextRun& t : drawn_row_ids(r))
                    if (t.min.y >= panel->InnerClipRect.Min.y) return std::pair(t.text, t.min.y);
                return std::pair(std::string("none"), 0.0f);
            };
            const std::int64_t top = std::stoll(first_in_view().first);
            ASSERT_GT(top, 300);
            // Rows of 3 lines and of 40 lines well above the view.
            const std::int64_t short_row = top - 101 - (top - 101) % 25 + 1, tall_row = top - 100 - (top - 100) % 25;
            const NodeInstance short_node = r.graph().nodes.at(short_row);

            const struct {
                const char* name;
                std::function<void(GraphState&)> change;
            } changes[] = {
                {"a node added at the end",
                 [&](GraphState& st) { st.nodes.set(count + 1, NodeInstance{.id = count + 1, .type = "num"}); }},
                {"a node removed below the view", [&](GraphState& st) { st.nodes.erase(count - 10); }},
                {"the last node removed", [&](GraphState& st) { st.nodes.erase(count + 1); }},
                {"a node of 3 lines removed above the view", [&](GraphState& st) { st.nodes.erase(short_row); }},
                {"a node of 40 lines removed above the view", [&](GraphState& st) { st.nodes.erase(tall_row); }},
                {"the node of 3 lines back (undone)", [&](GraphState& st) { st.nodes.set(short_row, short_node); }},
                {"the first node removed", [](GraphState& st) { st.nodes.erase(1); }},
            };
            for (const auto& c : changes) {
                SCOPED_TRACE(c.name);
                const auto before = first_in_view();
                c.change(r.graph());
                for (int frame = 0; frame < 3; ++frame) {
                    r.gui.h.step();
                    EXPECT_EQ(first_in_view(), before) << "frame " << frame;
                }
            }
        }
    }
}

// With Dear ImGui's keyboard navigation on, the arrow keys take the focus
// from row to row through the whole node table, rows of several lines
// included, each row in turn (the focus may move between a row's items on
// the way).
TEST(RunTab, KeyboardNavigationReachesEveryRow) {
    Rig r;
    r.canvas = false;
    r.panel = true;
    r.gui.h.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    test::GraphBuilder g;
    for (std::int64_t id = 1; id <= 300; ++id) g.node(id, "num", {}, {"out"});
    r.set_graph(std::move(g.st));
    for (std::int64_t id = 4; id <= 300; id += 7) r.graph().nodes.at(id).type = "num\nof three\nlines";
    r.graph().nodes.at(100).type = "tall" + std::string(60, '\n') + "end";
    r.gui.h.step(2);
    r.gui.h.click(editor_test::tab_centre("Run"));
    r.gui.h.step(2);
    r.gui.h.click(r.at("1"));
    ASSERT_EQ(r.selected(), 1);

    for (const auto& [key, last, step] : {std::tuple{GLFW_KEY_DOWN, 300, 1}, std::tuple{GLFW_KEY_UP, 1, -1}}) {
        std::optional<std::int64_t> row = focused_row(r);
        for (int press = 0; press < 600 && row && *row != last; ++press) {
            r.gui.h.tap_key(key);
            const std::optional<std::int64_t> now = focused_row(r);
            ASSERT_TRUE(now && (*now == *row || *now == *row + step)) << "from " << *row;
            row = now;
        }
        EXPECT_EQ(row, last);
    }
}

// Keys that jump far or step past the view over rows of 1, 3 and 40 lines
// never drawn yet: the row the focus lands on is drawn whole in view, in the
// frame the view moves to it and after, and it is the row the key goes to;
// also where the table scrolls sideways and the panel scrolls its rows.
TEST(RunTab, KeysThatLeaveTheViewShowTheFocusedRowWhole) {
    constexpr std::int64_t COUNT = 10'000;
    const auto rig = [](const PanelCase& p) {
        auto r = std::make_unique<Rig>();
        r->canvas = false;
        r->panel = true;
        r->panel_width = p.width;
        r->gui.h.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        test::GraphBuilder g;
        for (std::int64_t id = 1; id <= COUNT; ++id) g.node(id, "num", {}, {"out"});
        r->set_graph(std::move(g.st));
        for (auto& [id, node] : r->graph().nodes) {
            const int lines = id % 10 == 4 ? 40 : id % 10 == 1 || id % 10 == 7 ? 3 : 1;
            node.type = WIDE_TYPE + "#" + std::to_string(id);
            for (int line = 1; line < lines; ++line) node.type += "\nline";
        }
        r->open_tab("Run");
        EXPECT_EQ(run_table_scrolls_sideways(), p.sideways);
        return r;
    };
    // The most rows the table laid out in a frame, since it was last set to 0.
    int most_rows = 0;
    const auto count_rows = [&](Rig& r) {
        r.after_draw = [&most_rows] { most_rows = std::max(most_rows, run_table_rows()); };
    };
    // The item focused is drawn whole in the panel's view, on the row of a
    // node where `on_row`, now and in the frames after.
    const auto expect_focus_whole = [](Rig& r, const std::string& after, bool on_row = true) {
        ImGuiWindow* panel = editor_test::drawn_window("##node_graph_inspector");
        for (int frame = 0; frame < 3; ++frame) {
            const ImRect focus = focus_rect();
            const ImRect& view = panel->InnerClipRect;
            if (focus.Min.y < view.Min.y || focus.Max.y > view.Max.y || (on_row && !focused_row(r))) {
                ADD_FAILURE() << after << ", frame " << frame << ": the focus at y " << focus.Min.y << ".."
                              << focus.Max.y << ", the view at " << view.Min.y << ".." << view.Max.y
                              << (focused_row(r) ? "" : ", its row not drawn");
                return false;
            }
            r.gui.h.step();
        }
        return true;
    };
    for (const PanelCase& p : PANELS) {
        SCOPED_TRACE(p.name);
        {
            SCOPED_TRACE("End, then Home");
            const auto r = rig(p);
            r->gui.h.click(r->at("1"));
            count_rows(*r);
            r->gui.h.tap_key(GLFW_KEY_END);
            EXPECT_LT(most_rows, 100) << "rows laid out in a frame";
            expect_focus_whole(*r, "End");
            EXPECT_EQ(focused_row(*r), COUNT);
            // To the first item of the window that holds the focus, above the rows.
            r->gui.h.tap_key(GLFW_KEY_HOME);
            expect_focus_whole(*r, "Home", false);
        }
        // Step by step to the last row from a row a few views before it, or up
        // from the last row, with the rows on the way never drawn.
        for (const auto& [name, key] : {std::pair("Page Down", GLFW_KEY_PAGE_DOWN), std::pair("Down", GLFW_KEY_DOWN),
                                        std::pair("Up", GLFW_KEY_UP), std::pair("Page Up", GLFW_KEY_PAGE_UP)}) {
            SCOPED_TRACE(name);
            const auto r = rig(p);
            ImGuiWindow* panel = editor_test::drawn_window("##node_graph_inspector");
            const bool down = key == GLFW_KEY_PAGE_DOWN || key == GLFW_KEY_DOWN;
            if (down) {
                ImGui::SetScrollY(panel, panel->ScrollMax.y - 3000.0f);
                r->gui.h.step(2);
                const std::vector<run_test::TextRun> ids = drawn_row_ids(*r);
                const auto first = std::find_if(ids.begin(), ids.end(),
                                                [&](const auto& t) { return t.min.y >= panel->InnerClipRect.Min.y; });
                ASSERT_NE(first, ids.end());
                r->gui.h.click(first->centre());
            } else {
                r->gui.h.click(r->at("1"));
                r->gui.h.tap_key(GLFW_KEY_END);
            }
            std::optional<std::int64_t> row = focused_row(*r);
            ASSERT_TRUE(row);
            // Down to the last row, or up past 60 rows.
            const std::int64_t goal = down ? COUNT : *row - 60;
            const auto arrived = [&] { return down ? *row == goal : *row <= goal; };
            count_rows(*r);
            for (int n = 0; n < 800 && !arrived(); ++n) {
                most_rows = 0;
                r->gui.h.tap_key(key);
                ASSERT_LT(most_rows, 100) << "rows laid out in a frame, from row " << *row;
                if (!expect_focus_whole(*r, name + std::string(" from row ") + std::to_string(*row))) break;
                const std::optional<std::int64_t> now = focused_row(*r);
                ASSERT_TRUE(now && (down ? *now >= *row : *now <= *row)) << "from " << *row;
                // A page is the view's height, which holds fewer rows than this.
                ASSERT_LT(std::abs(*now - *row), 50) << "from " << *row << " to " << *now;
                row = now;
            }
            EXPECT_TRUE(arrived()) << "at row " << *row;
        }
    }
}

TEST(RunTab, ARunThatCannotStartKeepsTheLastRunAndShowsItsError) {
    Rig r;
    test::GraphBuilder g;
    g.node(1, "inc", {"x"}, {"y"});
    g.node(2, "inc", {"x"}, {"y"});
    g.link(1, "y", 2, "x");
    r.set_graph(std::move(g.st));
    r.click_breakpoint(2);
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");

    // Closing the loop makes a graph that does not compile.
    GraphState& st = r.graph();
    const std::int64_t link = st.take_link_id();
    st.links.set(link, Link{.id = link, .start_attr = st.nodes.at(2).out_attr.at("y"),
                            .end_attr = st.nodes.at(1).in_attr.at("x")});
    for (const char* button : {"Run Graph", "Step", "Step (from top)", "Continue"}) {
        const int redraws = r.tile.redraws;
        r.click(button);
        const std::string err = r.stored(r.ed._last_run_error_key(r.ctx))->as_string();
        EXPECT_EQ(err.rfind("GraphCycleError: ", 0), 0u) << button << ": " << err;
        EXPECT_EQ(r.status(), err);
        EXPECT_GT(r.tile.redraws, redraws) << button;
        EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:ok"})) << button;
        EXPECT_EQ(*r.stored(r.ed._paused_at_key(r.ctx)), Value(2)) << button;
        // In red under the toolbar.
        r.frame();
        EXPECT_FALSE(runs_named(r.gui.h.host_draw_list(), err).empty()) << button;
    }
    // Fixed again: the error line goes with the next run.
    st.links.erase(link);
    r.click("Run Graph");
    EXPECT_EQ(*r.stored(r.ed._last_run_error_key(r.ctx)), Value(""));
}

// A run error or a type name of megabytes is drawn as its first few KB and a
// mark of the cut; the state keeps them whole.
// The run error line and a failed node's status read in every preset, on
// the tab and on the table's rows.
TEST(RunTab, ErrorTextReadsInEveryPreset) {
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        SCOPED_TRACE(mosaro::to_string(theme.error_fg));
        Rig r;
        r.canvas = false;
        r.ctx.theme = std::make_shared<const Theme>(theme);
        r.failing_pair();
        r.click("Run Graph");
        r.ed._set_run_error(r.ctx, "GraphCycleError: a loop");
        // A window of its own begun inside the theme, which paints its background.
        const auto themed = [&] {
            const auto applied = apply_imgui_theme(theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##themed", nullptr, ImGuiWindowFlags_NoDecoration);
            r.draw();
            ImGui::End();
        };
        r.gui.h.frame(themed);
        r.gui.h.frame(themed);
        const ImDrawList& dl = *r.gui.h.draw_list("##themed");
        // The first "error" is the filter's label, the second the failed node's status.
        const auto statuses = runs_named(&dl, "error");
        const auto lines = runs_named(&dl, "GraphCycleError: a loop");
        ASSERT_EQ(statuses.size(), 2u);
        ASSERT_EQ(lines.size(), 1u);
        for (const run_test::TextRun& red : {statuses[1], lines[0]}) {
            SCOPED_TRACE(red.text);
            const mosaro::testing::TextOnFill worst =
                mosaro::testing::least_readable(dl, ImRect(red.min, red.max), theme.bg);
            EXPECT_GE(worst.contrast, 4.5) << mosaro::testing::describe(worst);
        }
    }
}

// In the narrowest panel a run error longer than a line wraps at the
// panel's width, in red: every character of it is drawn within the panel,
// on several lines, none cut at the panel's edge.
TEST(RunTab, ALongRunErrorWrapsInTheNarrowestPanel) {
    Rig r;
    r.canvas = false;
    r.panel = true;
    r.chain();
    r.open_tab("Run");
    r.panel_width = 260.0f;
    const std::string error =
        "GraphCycleError: the graph has a cycle through nodes 1, 2 and 3; remove a link of the cycle to run it";
    r.ed._set_run_error(r.ctx, error);
    r.gui.h.step(2);

    const ImRect view = editor_test::drawn_window("##node_graph_inspector")->InnerClipRect;
    const ImU32 red = ImGui::GetColorU32(error_text_color());
    std::string drawn;
    std::set<float> lines;
    const ImVector<ImDrawVert>& v = r.tab_draw_list()->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
        const ImFontGlyph* glyph = editor_test::glyph_quad(v, i);
        if (!glyph) {
            ++i;
            continue;
        }
        if (v[i].col == red) {
            drawn += static_cast<char>(glyph->Codepoint);
            lines.insert(v[i].pos.y - glyph->Y0);
            EXPECT_GE(v[i].pos.x, view.Min.x) << drawn;
            EXPECT_LE(v[i + 2].pos.x, view.Max.x) << drawn;
        }
        i += 4;
    }
    std::string expected = error;
    std::erase(expected, ' ');
    EXPECT_EQ(drawn, expected);
    EXPECT_GE(lines.size(), 3u);
}

TEST(RunTab, ALongRunErrorAndTypeNameAreDrawnCut) {
    Rig r;
    r.canvas = false;
    r.chain();
    r.graph().nodes.at(2).type = std::string(1'000'000, 't');
    r.ed._set_run_error(r.ctx, "ValueError: " + std::string(1'000'000, 'e'));
    r.frame();
    const std::string drawn = r.frame();
    EXPECT_NE(drawn.find("ValueError: " + std::string(DRAWN_TEXT_MAX_CHARS - 12, 'e') + "..."), std::string::npos);
    EXPECT_EQ(drawn.find(std::string(DRAWN_TEXT_MAX_CHARS - 11, 'e')), std::string::npos);
    EXPECT_NE(drawn.find(std::string(DRAWN_TEXT_MAX_CHARS, 't') + "..."), std::string::npos);
    EXPECT_EQ(drawn.find(std::string(DRAWN_TEXT_MAX_CHARS + 1, 't')), std::string::npos);
    EXPECT_EQ(r.stored(r.ed._last_run_error_key(r.ctx))->as_string().size(), 1'000'012u);
}

TEST(RunTab, RunSelectedRunsWhatTheSelectedNodeNeeds) {
    Rig r;
    test::GraphBuilder g;
    g.node(1, "num", {}, {"out"});
    g.node(2, "inc", {"x"}, {"y"});
    g.node(3, "say", {"x"}, {"y"});
    g.node(4, "num", {}, {"out"});
    g.link(1, "out", 2, "x");
    g.link(2, "y", 3, "x");
    r.set_graph(std::move(g.st));
    r.click("Run Selected");  // disabled without a selection
    EXPECT_TRUE(r.statuses().empty());
    r.select(2);
    r.click("Run Selected");
    EXPECT_EQ(r.statuses(), (std::vector<std::string>{"1:ok", "2:ok"}));
    EXPECT_EQ(r.status(), "Run OK: ok=2 cached=0 skipped=0 (2 node(s))");
}

namespace {

// A button of the run toolbar as the last frame drew it: its frame (a
// rectangle filled in a button colour, at any alpha: a disabled one is
// faded) and the glyphs drawn within it.
struct DrawnButton {
    ImRect frame;
    std::string text;
};

// The first `count` buttons a draw list draws (a table draws them column by
// column), top to bottom and left to right.
std::vector<DrawnButton> drawn_buttons(const ImDrawList* dl, std::size_t count) {
    std::vector<DrawnButton> buttons;
    if (!dl) return buttons;
    const auto rgb = [](ImU32 c) { return c & ~IM_COL32_A_MASK; };
    const ImU32 colours[] = {rgb(ImGui::GetColorU32(ImGuiCol_Button)), rgb(ImGui::GetColorU32(ImGuiCol_ButtonHovered)),
                             rgb(ImGui::GetColorU32(ImGuiCol_ButtonActive))};
    // A frame without rounding is one quad: four corners, two triangles.
    const auto& idx = dl->IdxBuffer;
    const auto& vtx = dl->VtxBuffer;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        for (unsigned i = cmd.IdxOffset; i + 6 <= cmd.IdxOffset + cmd.ElemCount && buttons.size() < count;) {
            const unsigned v = cmd.VtxOffset + idx[static_cast<int>(i)];
            const bool quad = idx[static_cast<int>(i + 1)] + cmd.VtxOffset == v + 1 &&
                              idx[static_cast<int>(i + 2)] + cmd.VtxOffset == v + 2 &&
                              idx[static_cast<int>(i + 5)] + cmd.VtxOffset == v + 3 &&
                              static_cast<int>(v + 3) < vtx.Size;
            if (quad) {
                const ImDrawVert* c = &vtx[static_cast<int>(v)];
                const bool flat = c[0].col == c[1].col && c[0].col == c[2].col && c[0].col == c[3].col;
                const bool square = c[0].pos.y == c[1].pos.y && c[1].pos.x == c[2].pos.x && c[2].pos.y == c[3].pos.y &&
                                    c[3].pos.x == c[0].pos.x && c[0].uv.x == c[2].uv.x && c[0].uv.y == c[2].uv.y;
                const bool seen = (c[0].col & IM_COL32_A_MASK) != 0;
                const bool coloured =
                    std::find(std::begin(colours), std::end(colours), rgb(c[0].col)) != std::end(colours);
                if (flat && square && seen && coloured) buttons.push_back(DrawnButton{ImRect(c[0].pos, c[2].pos), {}});
            }
            i += quad ? 6 : 3;
        }
    }
    std::sort(buttons.begin(), buttons.end(), [](const DrawnButton& a, const DrawnButton& b) {
        return std::pair(a.frame.Min.y, a.frame.Min.x) < std::pair(b.frame.Min.y, b.frame.Min.x);
    });
    editor_test::for_each_glyph(dl, [&](const char* utf8, ImVec2 at) {
        for (DrawnButton& b : buttons)
            if (b.frame.Contains(at)) b.text += utf8;
    });
    return buttons;
}

}  // namespace

// Whatever widths the side panel went through, each run button is drawn
// with its label and padding whole, two to a row sharing it evenly where
// two fit side by side, one to a row as wide as the panel where they do not;
// with the harness's font, and scaled to one whose widths are no whole pixels.
TEST(RunTab, TheRunButtonsKeepTheirLabelsWholeThroughEveryPanelWidth) {
    const char* labels[] = {"Run Graph", "Run Selected", "Continue", "Step", "Clear Cache", "Step (from top)"};
    // Narrowed pixel by pixel to a panel too narrow for two, widened back,
    // then in one jump each way, so that each width is reached from either side.
    std::vector<float> widths = {900.0f};
    for (float w = 400.0f; w >= 180.0f; w -= 1.0f) widths.push_back(w);
    for (float w = 180.0f; w <= 400.0f; w += 1.0f) widths.push_back(w);
    for (const float w : {180.0f, 1200.0f, 180.0f, 900.0f}) widths.push_back(w);
    for (const float scale : {1.0f, 1.37f}) {
        SCOPED_TRACE("font scale " + std::to_string(scale));
        Rig r;
        ImGui::GetIO().FontGlobalScale = scale;
        r.canvas = false;
        r.panel = true;
        r.chain();
        r.select(2);
        r.open_tab("Run");
        r.gui.h.move_mouse(ImVec2(-100.0f, -100.0f));  // no hovered tab-bar arrow drawn as a button
        const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
        bool one_a_row = false, two_a_row = false;
        for (const float width : widths) {
            SCOPED_TRACE("a panel " + std::to_string(static_cast<int>(width)) + " wide");
            r.panel_width = width;
            r.gui.h.step(2);  // tables size their columns in their second frame
            const std::vector<DrawnButton> buttons = drawn_buttons(r.tab_draw_list(), std::size(labels));
            ASSERT_EQ(buttons.size(), std::size(labels));
            const bool side_by_side = buttons[0].frame.Min.y == buttons[1].frame.Min.y;
            (side_by_side ? two_a_row : one_a_row) = true;
            for (std::size_t i = 0; i < std::size(labels); ++i) {
                const DrawnButton& b = buttons[i];
                std::string glyphs = labels[i];
                std::erase(glyphs, ' ');
                EXPECT_EQ(b.text, glyphs);
                EXPECT_GE(b.frame.GetWidth(), ImGui::CalcTextSize(labels[i]).x + padding)
                    << labels[i] << " is " << b.frame.GetWidth() << " px wide";
                if (side_by_side && i % 2 == 1) {
                    EXPECT_NEAR(b.frame.GetWidth(), buttons[i - 1].frame.GetWidth(), 1.0f)
                        << labels[i - 1] << " and " << labels[i] << " share their row unevenly";
                }
                if (!side_by_side && i > 0) {
                    EXPECT_EQ(b.frame.GetWidth(), buttons[0].frame.GetWidth());
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_TRUE(one_a_row && two_a_row) << "both layouts tried";
    }
}

TEST(RunTab, TheOutputsTableKeepsOnlyTheNodesCurrentTextures) {
    Rig r;
    r.canvas = false;
    test::GraphBuilder g;
    g.node(7, "pair", {}, {"a", "b"});
    g.node(17, "pair", {}, {"a", "b"});
    r.set_graph(std::move(g.st));
    GraphRunResult rr = result({{7, "ok"}, {17, "ok"}});
    rr.outputs.at(7) = Dict{{"b", Value(r.picture)}, {"a", Value(1)}, {"C", Value("x")}};
    r.ed._store_run_result(r.ctx, rr);
    const auto cache = r.ed._preview_tex_cache(r.ctx);
    for (const char* key : {"7:a", "7:old", "17:a", "hover:out:7:a"})
        cache->put(key, TextureEntry{.tex = 100u + static_cast<unsigned>(cache->size())});
    r.select(7);

    // Not shown (a collapsed window): nothing is pruned.
    r.gui.h.frame([&] {
        ImGui::SetNextWindowCollapsed(true);
        ImGui::Begin("collapsed");
        r.draw();
        ImGui::End();
    });
    EXPECT_EQ(cache->size(), 4u);

    const std::string text = r.frame();
    EXPECT_NE(text.find("Outputs for node 7"), std::string::npos);
    // Rows in code-point order of the names: "C", "a", "b".
    EXPECT_LT(r.at("C").y, r.at("a").y);
    EXPECT_LT(r.at("a").y, r.at("b").y);
    EXPECT_EQ(r.textures->unloads, std::vector<unsigned>{101u});  // 7:old
    EXPECT_FALSE(cache->contains("7:old"));
    for (const char* key : {"7:a", "17:a", "hover:out:7:a", "7:b"}) EXPECT_TRUE(cache->contains(key)) << key;
    ASSERT_EQ(r.textures->loads.size(), 1u);
    EXPECT_EQ(cache->find("7:b")->tex, r.textures->loads[0]);
}

TEST(RunTab, ThroughTheSidePanel) {
    Rig r;
    r.panel = true;
    r.chain();
    r.select(3);
    r.frame();
    r.frame();  // the tab bar lays its tabs out in its second frame
    r.gui.h.click(editor_test::tab_centre("Run"));
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Run OK: ok=3 cached=0 skipped=0 (3 node(s))");
    r.frame();
    ASSERT_NE(log_box(3), nullptr);
    EXPECT_EQ(glyphs(log_box(3)->DrawList), "said2100%sure");

    r.click_breakpoint(2);
    r.click("Run Graph");
    EXPECT_EQ(r.status(), "Stopped at breakpoint: node 2");
    EXPECT_EQ(r.canvas_selection(), std::vector<int>{2});

    // The preview tab shows the selected node's image output.
    test::GraphBuilder g;
    g.node(1, "picture", {}, {"img", "other"});
    r.set_graph(std::move(g.st));
    r.select(1);
    r.click("Run Graph");
    r.gui.h.click(editor_test::tab_centre("Preview"));
    r.frame();
    ASSERT_EQ(r.textures->loads.size(), 1u);
    EXPECT_TRUE(editor_test::draws_texture(r.tab_draw_list(), r.textures->loads[0]));
}
