// The traced run: statuses, inputs, targets, breakpoints, stop-on-error,
// change tracking and captured output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime_fixture.hpp"

using namespace mosaro;
using mosaro::test::chain_and_island;
using mosaro::test::RunnerFixture;
using mosaro::test::source_and_reader;
using mosaro::test::summary;

namespace {

// 1 src(value 2) -> 2 inc, 3 inc(step 10) -> 4 add(a = 2.y, b = 3.y)
void diamond(RunnerFixture& f, const std::string& left_type = "inc") {
    // inc adds its step, which is 1 when the parameter is absent. With the default left_type, node
    // 2 gives 2 + 1 = 3, node 3 gives 2 + 10 = 12, and node 4 sums them to 15.
    f.node(1, "src", Dict{{"value", 2}});
    // Passing "fail" here breaks only the left branch: node 3 still computes, while node 4 loses
    // its input a.
    f.node(2, left_type);
    f.node(3, "inc", Dict{{"step", 10}});
    f.node(4, "add");
    f.link(1, "out", 2, "x");
    f.link(1, "out", 3, "x");
    f.link(2, "y", 4, "a");
    f.link(3, "y", 4, "b");
}

// Both runs go through one GraphRunner, whose cache and signatures carry over, so the second run
// can answer every node without calling a hook.
TEST(TracedRun, DiamondStatuses) {
    RunnerFixture f;
    diamond(f);
    GraphRunner runner;
    const GraphRunResult first = runner.run_traced(f.reg, f.st());
    EXPECT_EQ(summary(first), "1:ok 2:ok 3:ok 4:ok");
    EXPECT_EQ(first.outputs.at(4).at("sum"), Value(3 + 12));
    EXPECT_EQ(f.total_calls(), 4);
    for (const auto& [id, info] : first.info) {
        EXPECT_GE(info.time_ms, 0.0);
        EXPECT_EQ(info.node_id, id);
        EXPECT_EQ(info.node_type, f.st().nodes.at(id).type);
    }

    // The counters add up across runs, so they are zeroed here to make the later count speak for
    // the second run alone.
    f.reset_calls();
    const GraphRunResult second = runner.run_traced(f.reg, f.st());
    EXPECT_EQ(summary(second), "1:cached 2:cached 3:cached 4:cached");
    EXPECT_EQ(f.total_calls(), 0);
    EXPECT_EQ(second.outputs, first.outputs);
    // Exact comparison is right here: a cached node reports a time of exactly zero, not a very
    // small measurement.
    for (const auto& [id, info] : second.info) EXPECT_EQ(info.time_ms, 0.0);
}

TEST(TracedRun, StatusTable) {
    // Each row builds its own graph and compares one summary string: id:status for each node that
    // was reached, the reason in brackets, and after the bar the node and cause that stopped the
    // run.
    struct Row {
        const char* name;
        std::function<void(RunnerFixture&)> build;
        TracedRunOptions opts;
        std::string expected;
    };
    // Rows with empty options show the defaults: strict is on, so a missing hook is an error, and
    // stop_on_error is on, so nodes after the first error get no entry at all.
    const std::vector<Row> rows = {
        {"failing hook stops the run", [](RunnerFixture& f) { diamond(f, "fail"); }, {},
         "1:ok 2:error(ValueError: bad) | stopped 2 error"},
        {"failing hook, going on: readers skipped", [](RunnerFixture& f) { diamond(f, "fail"); },
         {.stop_on_error = false}, "1:ok 2:error(ValueError: bad) 3:ok 4:skipped(upstream node 2 has no output 'y')"},
        {"empty message",
         [](RunnerFixture& f) { f.node(1, "fail", Dict{{"msg", ""}}); }, {}, "1:error(ValueError: ) | stopped 1 error"},
        {"foreign exception", [](RunnerFixture& f) { f.node(1, "foreign"); }, {},
         "1:error(Exception: oops) | stopped 1 error"},
        {"not a dict", [](RunnerFixture& f) { f.node(1, "list"); }, {},
         "1:error(compute() must return a dict of outputs) | stopped 1 error"},
        {"no hook, strict", [](RunnerFixture& f) { f.node(1, "nohook"); }, {},
         "1:error(missing compute() implementation) | stopped 1 error"},
        {"no hook, tolerated when nobody reads it (also as a target)",
         [](RunnerFixture& f) {
             // Target 2 pulls in node 1 as its upstream. Nothing in the run reads node 2, so its
             // missing hook becomes a skip with an empty reason instead of an error.
             f.node(1, "src");
             f.node(2, "nohook");
             f.link(1, "out", 2, "x");
         },
         {.strict = false, .targets = std::vector<std::int64_t>{2}}, "1:ok 2:skipped()"},
        {"no hook, read by a run node",
         [](RunnerFixture& f) {
             // Turning strict off does not help here, because node 2 reads y from node 1. The
             // missing hook is therefore an error, and the reader is then skipped for want of that
             // output.
             f.node(1, "nohook");
             f.node(2, "inc");
             f.link(1, "y", 2, "x");
         },
         {.strict = false, .stop_on_error = false},
         "1:error(missing compute() implementation) 2:skipped(upstream node 1 has no output 'y')"},
        {"no hook but an input is missing: skipped first",
         [](RunnerFixture& f) {
             // Node 2 has two problems, no hook and no input, and strict is still on. The expected
             // skip fixes the order of the checks: inputs are examined before the hook.
             f.node(1, "fail");
             f.node(2, "nohook");
             f.link(1, "y", 2, "x");
         },
         {.stop_on_error = false}, "1:error(ValueError: bad) 2:skipped(upstream node 1 has no output 'y')"},
        {"skips spread down a chain",
         [](RunnerFixture& f) {
             // A skipped node has no outputs either, so node 3 is skipped in turn. Its message
             // names node 2, the direct upstream, and not node 1 where the trouble began.
             f.node(1, "fail");
             f.node(2, "inc");
             f.node(3, "inc");
             f.link(1, "y", 2, "x");
             f.link(2, "y", 3, "x");
         },
         {.stop_on_error = false},
         "1:error(ValueError: bad) 2:skipped(upstream node 1 has no output 'y') "
         "3:skipped(upstream node 2 has no output 'y')"},
        {"an output the hook left out",
         [](RunnerFixture& f) {
             // Node 1 succeeds but its dict lacks "out". The reader is skipped, and the run does
             // not count as stopped although stop_on_error is on, since a skip is not an error.
             f.node(1, "empty");
             f.node(2, "inc");
             f.link(1, "out", 2, "x");
         },
         {}, "1:ok 2:skipped(upstream node 1 has no output 'out')"},
    };
    for (const Row& row : rows) {
        RunnerFixture f;
        row.build(f);
        // No cache is passed, so each status comes from this run alone.
        const GraphRunResult r = run_graph_traced(f.reg, f.st(), row.opts);
        EXPECT_EQ(summary(r), row.expected) << row.name;
        for (const auto& [id, info] : r.info) {
            // A node that failed or was skipped still has an entry in outputs, an empty one.
            // Without the entry, at() would throw here.
            if (info.status != "ok" && info.status != "cached") {
                EXPECT_TRUE(r.outputs.at(id).empty()) << row.name;
            }
            // rfind with position 0 is a prefix test. A ValueError leaves its text in the
            // traceback, even with an empty message; the other failures in the table must leave no
            // "Error" text there.
            if (info.status == "error" && info.error.rfind("ValueError", 0) == 0) {
                EXPECT_NE(info.traceback.find(info.error), std::string::npos) << row.name;
            } else {
                EXPECT_EQ(info.traceback.find("Error"), std::string::npos) << row.name;
            }
            // In these cases no hook ran, so the time stays exactly zero. The hook that returned a
            // list did run and is left out of this check.
            if (info.status == "skipped" || info.error == "missing compute() implementation") {
                EXPECT_EQ(info.time_ms, 0.0) << row.name;
            }
        }
    }
}

TEST(TracedRun, UpstreamMissingFromACallersPlan) {
    RunnerFixture f;
    source_and_reader(f);
    GraphCompileResult plan = compile_graph(f.reg, f.st());
    // The run follows the order of a plan handed in and does not sort it again. Node 2 comes up
    // before node 1 has any result, which gives a different message from an upstream that ran
    // without producing the port.
    plan.order = {2, 1};  // the reader before its source
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st(), {.plan = &plan})),
              "2:skipped(missing upstream result from node 1) 1:ok");

    // Id 7 is in the plan but not in the graph. That is a fault in the call, not in a node, so it
    // leaves the run as an exception instead of becoming a status.
    plan.order = {1, 7, 2};
    OutputCache cache;
    // The exception means no result object is returned. The caller's cache is what still shows how
    // far the run got.
    try {
        run_graph_traced(f.reg, f.st(), {.plan = &plan}, &cache);
        ADD_FAILURE() << "no failure";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Missing node id=7 in GraphState");
    }
    EXPECT_TRUE(cache.contains(1));  // written before the failure
}

TEST(TracedRun, InputsPerPort) {
    RunnerFixture f;
    f.node(1, "src", Dict{{"value", 1}});
    f.node(2, "src", Dict{{"value", 2}});
    // The join and echo hooks return the inputs they were given, so each output below shows
    // exactly what the run passed in. The difference is that items on join accepts multiple links
    // and x on echo holds one value.
    f.node(3, "join");
    f.node(4, "echo");
    f.node(5, "join");
    f.node(6, "echo");
    f.link(1, "out", 3, "items");
    f.link(2, "out", 3, "items");
    f.link(1, "out", 4, "x");  // a single-valued port with two links: the last wins
    f.link(2, "out", 4, "x");
    f.link(2, "out", 5, "items");  // multiple with one link: a list of one
    const GraphRunResult r = run_graph_traced(f.reg, f.st());
    ASSERT_EQ(summary(r), "1:ok 2:ok 3:ok 4:ok 5:ok 6:ok");
    // The list follows the order in which the links were made: node 1's value, then node 2's.
    EXPECT_EQ(r.outputs.at(3).at("out"), Value::dict({{"items", Value::list({1, 2})}}));
    EXPECT_EQ(r.outputs.at(4).at("out"), Value::dict({{"x", 2}}));
    EXPECT_EQ(r.outputs.at(5).at("out"), Value::dict({{"items", Value::list({2})}}));
    EXPECT_EQ(r.outputs.at(6).at("out"), Value(Dict{}));  // an unlinked port is absent

    // A port the plan lists without links: none, or an empty list when multiple.
    GraphCompileResult plan = compile_graph(f.reg, f.st());
    // An empty link list is not the same as a port missing from the plan. Node 6 saw no x at all
    // in the first run; now it must see x with a none value.
    plan.inputs[6]["x"] = {};
    // This replaces the single link compiled for node 5, so its list shrinks from [2] to an empty
    // list rather than to none.
    plan.inputs[5]["items"] = {};
    const GraphRunResult r2 = run_graph_traced(f.reg, f.st(), {.plan = &plan});
    EXPECT_EQ(r2.outputs.at(6).at("out"), Value::dict({{"x", Value()}}));
    EXPECT_EQ(r2.outputs.at(5).at("out"), Value::dict({{"items", Value::list({})}}));
}

TEST(TracedRun, Targets) {
    struct Row {
        const char* name;
        // The optional separates two requests that are easy to mix up: no value means run the
        // whole graph, while an empty list means run nothing.
        std::optional<std::vector<std::int64_t>> targets;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"none: every node", std::nullopt, "1:ok 2:ok 3:ok 4:ok"},
        {"empty: nothing", std::vector<std::int64_t>{}, ""},
        {"unknown ids: nothing", std::vector<std::int64_t>{99, -1}, ""},
        {"middle of the chain", std::vector<std::int64_t>{2}, "1:ok 2:ok"},
        {"a node and its upstream, in plan order, once", std::vector<std::int64_t>{3, 1}, "1:ok 2:ok 3:ok"},
    };
    // In the last row node 1 is both a target and an upstream of target 3. It must still run once,
    // and in plan order rather than in the order the targets were given.
    for (const Row& row : rows) {
        RunnerFixture f;
        chain_and_island(f);
        const GraphRunResult r = run_graph_traced(f.reg, f.st(), {.targets = row.targets});
        EXPECT_EQ(summary(r), row.expected) << row.name;
        // One hook call for each reported node shows that nothing ran unreported and nothing ran
        // twice.
        EXPECT_EQ(f.total_calls(), static_cast<int>(r.info.size())) << row.name;
    }
}

TEST(TracedRun, NeededCountsOnlyReadersInsideTheRun) {
    RunnerFixture f;
    f.node(1, "src");
    f.node(2, "nohook");
    f.node(3, "inc");
    f.link(1, "out", 2, "x");
    f.link(2, "y", 3, "x");
    // Target 2: node 3 reads it but is not run, so 2 is tolerated.
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st(), {.strict = false, .targets = std::vector<std::int64_t>{2}})),
              "1:ok 2:skipped()");
    // Without targets node 3 is part of the run and reads node 2, so the same missing hook is now
    // an error, and by default the error stops the run before node 3.
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st(), {.strict = false})),
              "1:ok 2:error(missing compute() implementation) | stopped 2 error");
}

TEST(TracedRun, Breakpoints) {
    RunnerFixture f;
    chain_and_island(f);
    GraphRunner runner;

    // The stop comes before the node computes, so a breakpoint on the first node leaves no
    // statuses, no outputs and no hook calls.
    GraphRunResult r = runner.run_traced(f.reg, f.st(), {.breakpoints = {1}});
    EXPECT_EQ(summary(r), " | stopped 1 breakpoint");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(f.total_calls(), 0);

    // The earlier stop cached nothing, so 1 and 2 compute here. Id 99 matches no node and is
    // ignored. Node 4 depends on nothing, yet it is not reached either, because it comes after 3
    // in the order.
    r = runner.run_traced(f.reg, f.st(), {.breakpoints = {3, 99}});
    EXPECT_EQ(summary(r), "1:ok 2:ok | stopped 3 breakpoint");

    // Continue: what ran before the stop is cached, the rest runs.
    r = runner.run_traced(f.reg, f.st());
    EXPECT_EQ(summary(r), "1:cached 2:cached 3:ok 4:ok");

    // A breakpoint stops before a cached node too, every time.
    for (int i = 0; i < 2; ++i) {
        r = runner.run_traced(f.reg, f.st(), {.breakpoints = {2}});
        EXPECT_EQ(summary(r), "1:cached | stopped 2 breakpoint");
    }
    // An id outside the run has no effect.
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st(), {.targets = std::vector<std::int64_t>{2}, .breakpoints = {3}})),
              "1:cached 2:cached");
}

TEST(TracedRun, ChangeTracking) {
    RunnerFixture f;
    chain_and_island(f);
    // Node 5 feeds a constant to 6 whatever its parameter: 6 must not recompute.
    f.node(5, "src2", Dict{{"value", 3}, {"unused", 0}});
    f.node(6, "inc");
    f.link(5, "x", 6, "x");
    GraphRunner runner;
    // Each call clears the counters first, so a count read after run() covers the latest run only.
    auto run = [&](const TracedRunOptions& opts = {}) {
        f.reset_calls();
        return summary(runner.run_traced(f.reg, f.st(), opts));
    };

    EXPECT_EQ(run(), "1:ok 2:ok 3:ok 4:ok 5:ok 6:ok");
    EXPECT_EQ(run(), "1:cached 2:cached 3:cached 4:cached 5:cached 6:cached");
    EXPECT_EQ(f.total_calls(), 0);

    // A parameter change reruns the node and whatever its new output reaches.
    f.set_param(1, "value", 5);
    EXPECT_EQ(run(), "1:ok 2:ok 3:ok 4:cached 5:cached 6:cached");
    // Dirty only through upstream, with the same inputs: cached by fingerprint.
    f.set_param(5, "unused", 1);
    EXPECT_EQ(run(), "1:cached 2:cached 3:cached 4:cached 5:ok 6:cached");
    EXPECT_EQ(f.calls_of(6), 0);

    // Relinking 6 from 5.x to 5.y: 6 reruns, 5 does not.
    f.st().links.clear();
    f.link(1, "out", 2, "x");
    f.link(2, "y", 3, "x");
    f.link(5, "y", 6, "x");
    EXPECT_EQ(run(), "1:cached 2:cached 3:cached 4:cached 5:cached 6:ok");

    // Changed and changed back before the next run: nothing reruns.
    f.set_param(4, "value", 41);
    f.set_param(4, "value", 40);
    EXPECT_EQ(run(), "1:cached 2:cached 3:cached 4:cached 5:cached 6:cached");
    EXPECT_EQ(f.total_calls(), 0);

    // Deleting a node drops its entries at the next run, whatever the targets.
    f.st().nodes.erase(std::int64_t{3});
    f.st().links.clear();
    f.link(1, "out", 2, "x");
    f.link(5, "y", 6, "x");
    // Erasing the node from the graph does not touch the runner; its cache still holds the old
    // entry until a run begins.
    EXPECT_TRUE(runner.cache().contains(3));
    // With an empty target list nothing is computed, yet the clean-up still happens. It must not
    // depend on which nodes the run visits, or a later node with the same id could meet old
    // entries.
    EXPECT_EQ(run({.targets = std::vector<std::int64_t>{}}), "");
    EXPECT_FALSE(runner.cache().contains(3));
    EXPECT_FALSE(runner.signatures().contains(3));
    // Node 2 was not visited either, but it still exists in the graph, so its entry has to
    // survive.
    EXPECT_TRUE(runner.cache().contains(2));
}

// A failure leaves no cache entry to reuse. An unchanged failing node must therefore be called
// again on each run, and must not be reported as cached on the strength of an unchanged signature.
TEST(TracedRun, FailedNodeWithoutEntryRunsAgain) {
    RunnerFixture f;
    f.node(1, "fail");
    f.node(2, "src");
    GraphRunner runner;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(summary(runner.run_traced(f.reg, f.st(), {.stop_on_error = false})),
                  i == 1 ? "1:error(ValueError: bad) 2:ok" : "1:error(ValueError: bad) 2:cached");
        // The counters are not reset in this loop, so after run i the failing hook has been called
        // i times.
        EXPECT_EQ(f.calls_of(1), i);
    }
}

TEST(TracedRun, OutputsAreIndependentOfTheCache) {
    RunnerFixture f;
    f.node(1, "src", Dict{{"value", Value::list({1, 2})}});
    OutputCache cache;
    SignatureMap sig;
    GraphRunResult r = run_graph_traced(f.reg, f.st(), {}, &cache, &sig);
    // The list is changed through the returned result. If the result and the cache shared it, the
    // cached value would become [1, 2, 3] and later runs would hand that out.
    r.outputs.at(1).at("out").as_list().push_back(3);
    EXPECT_EQ(cache.at(1).outputs.at("out"), Value::list({1, 2}));

    GraphRunResult again = run_graph_traced(f.reg, f.st(), {}, &cache, &sig);
    EXPECT_EQ(summary(again), "1:cached");
    // This is the opposite direction: a result that was served from the cache must keep its own
    // copy when the cache entry is emptied afterwards.
    cache.at(1).outputs.at("out").as_list().clear();
    EXPECT_EQ(again.outputs.at(1).at("out"), Value::list({1, 2}));
}

TEST(TracedRun, WithoutMaps) {
    RunnerFixture f;
    chain_and_island(f);
    // No cache: everything computes every time.
    run_graph_traced(f.reg, f.st());
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st())), "1:ok 2:ok 3:ok 4:ok");
    // Two runs of four nodes give 8 calls, so the first run left nothing behind for the second.
    EXPECT_EQ(f.total_calls(), 8);
    // A cache without signatures: every node is looked at, unchanged ones are cached.
    OutputCache cache;
    // The first call fills the cache and the second reuses it. Having no signatures costs the
    // shortcut, not the reuse.
    run_graph_traced(f.reg, f.st(), {}, &cache);
    f.reset_calls();
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st(), {}, &cache)), "1:cached 2:cached 3:cached 4:cached");
    EXPECT_EQ(f.total_calls(), 0);
    // Signatures without a cache: nothing to reuse.
    SignatureMap sig;
    // The signatures say nothing has changed, but no outputs are stored to hand back, so every
    // node must compute again.
    run_graph_traced(f.reg, f.st(), {}, nullptr, &sig);
    EXPECT_EQ(summary(run_graph_traced(f.reg, f.st(), {}, nullptr, &sig)), "1:ok 2:ok 3:ok 4:ok");
}

// The three ways a cached output could go stale across runs.

// A graph run once in full, then edited, then run in part (targets, a
// breakpoint or an error), then run in full again: the last run must show
// `node`'s output computed from the edited graph.
struct PartialThenFull {
    const char* name;
    std::function<void(RunnerFixture&)> build;
    std::function<void(RunnerFixture&)> edit;
    // Options of the middle run: targets, a breakpoint, or defaults when an error is meant to stop
    // it.
    TracedRunOptions partial;
    std::string partial_summary;
    // An optional second edit between the partial and the full run; null when the case needs none.
    std::function<void(RunnerFixture&)> before_full;
    std::string full_summary;
    // The node and port whose value is checked at the end. The summary alone could look right
    // while the value was old.
    std::int64_t node;
    const char* port;
    Value expected;
};

// One runner serves all three runs, since the fault being hunted lies in what its cache and
// signatures carry from one to the next. The first run fills them, the partial run updates them
// for some nodes, and the last run must notice the nodes left behind.
void check(const PartialThenFull& c) {
    RunnerFixture f;
    c.build(f);
    GraphRunner runner;
    runner.run_traced(f.reg, f.st());
    c.edit(f);
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st(), c.partial)), c.partial_summary) << c.name;
    if (c.before_full) c.before_full(f);
    const GraphRunResult r = runner.run_traced(f.reg, f.st());
    EXPECT_EQ(summary(r), c.full_summary) << c.name;
    EXPECT_EQ(r.outputs.at(c.node).at(c.port), c.expected) << c.name;
}

TEST(StaleCache, RunSelectedThenRunGraph) {
    // The full run leaves 3.y at 1 + 1 + 1 = 3. After the edit the targeted run makes node 1 give
    // 100 and node 2 give 101, without visiting 3. In the last run 1 and 2 are cached, so node 3
    // cannot rely on an upstream recomputing in the same run to learn that its input changed; it
    // must reach 102.
    check({"upstream recomputed by a targeted run", chain_and_island,
           [](RunnerFixture& f) { f.set_param(1, "value", 100); }, {.targets = std::vector<std::int64_t>{2}},
           "1:ok 2:ok", nullptr, "1:cached 2:cached 3:ok 4:cached", 3, "y", 102});
}

TEST(StaleCache, StoppedRunThenContinue) {
    // 1 src -> 3 inc, and 2 failing only when its "ok" parameter is false.
    auto with_failing_node = [](RunnerFixture& f) {
        // ok is true at first, so node 2 succeeds in the first run and gains a cache entry that it
        // can return to later.
        f.node(1, "src", Dict{{"value", 1}});
        f.node(2, "fail", Dict{{"ok", true}});
        f.node(3, "inc");
        f.link(1, "out", 3, "x");
    };
    // In the first case the partial run stops before node 3, so the change of its step to 7 must
    // stay pending: 2 + 7 = 9. In the second, nodes 1 and 2 recompute to 10 and 11 before the
    // stop, and node 3 must then give 12.
    const PartialThenFull cases[] = {
        {"own parameter changed, stopped before the node", chain_and_island,
         [](RunnerFixture& f) { f.set_param(3, "step", 7); }, {.breakpoints = {2}}, "1:cached | stopped 2 breakpoint",
         nullptr, "1:cached 2:cached 3:ok 4:cached", 3, "y", 1 + 1 + 7},
        {"upstream recomputed, stopped at the node", chain_and_island,
         [](RunnerFixture& f) { f.set_param(1, "value", 10); }, {.breakpoints = {3}},
         "1:ok 2:ok | stopped 3 breakpoint", nullptr, "1:cached 2:cached 3:ok 4:cached", 3, "y", 12},
        // 2 goes back to the parameters of its cache entry; 3 must not.
        {"upstream recomputed, stopped on an error before the node", with_failing_node,
         [](RunnerFixture& f) {
             // Node 1 recomputes to 50, then node 2 fails and ends the run before node 3, whose
             // entry still holds 1 + 1 = 2. With ok set back to true node 2 matches its old entry
             // and is cached, but node 3 must compute 50 + 1 = 51.
             f.set_param(1, "value", 50);
             f.set_param(2, "ok", false);
         },
         {}, "1:ok 2:error(ValueError: bad) | stopped 2 error", [](RunnerFixture& f) { f.set_param(2, "ok", true); },
         "1:cached 2:cached 3:ok", 3, "y", 51},
    };
    for (const PartialThenFull& c : cases) check(c);
}

TEST(StaleCache, LinkDeletedAroundAPartialRun) {
    // While the link is gone, 1 recomputes and 2 is not visited; once the link
    // is back, 2's own signature is as before but its input is not.
    const auto remove_link = [](RunnerFixture& f) {
        // Removing the link and changing the value belong together: node 1 recomputes while node 2
        // is not connected to it, so nothing in that run leads from 1 to 2.
        f.st().links.clear();
        f.set_param(1, "value", 5);
    };
    // This restores node 2's wiring exactly. The expected output is 5 + 1 = 6.
    const auto link_again = [](RunnerFixture& f) { f.link(1, "out", 2, "x"); };
    const PartialThenFull cases[] = {
        {"target upstream of the absent link", source_and_reader, remove_link, {.targets = std::vector<std::int64_t>{1}},
         "1:ok", link_again, "1:cached 2:ok", 2, "y", 6},
        {"breakpoint past the absent link", source_and_reader, remove_link, {.breakpoints = {2}},
         "1:ok | stopped 2 breakpoint", link_again, "1:cached 2:ok", 2, "y", 6},
        // Two links: the one left changes nothing for 3 while 1 recomputes.
        {"one of two links into a node deleted",
         [](RunnerFixture& f) {
             // The first run gives 1 + 10 = 11. While link a is gone node 1 moves to 2, and once
             // the link is back node 3 must give 2 + 10 = 12.
             f.node(1, "src", Dict{{"value", 1}});
             f.node(2, "src", Dict{{"value", 10}});
             f.node(3, "add");
             f.link(1, "out", 3, "a");
             f.link(2, "out", 3, "b");
         },
         [](RunnerFixture& f) {
             // The case needs the first entry in links to be the one from node 1 to port a,
             // because that is the link put back before the full run.
             f.st().links.erase(f.st().links.begin()->first);
             f.set_param(1, "value", 2);
         },
         {.targets = std::vector<std::int64_t>{1}}, "1:ok",
         [](RunnerFixture& f) { f.link(1, "out", 3, "a"); }, "1:cached 2:cached 3:ok", 3, "sum", 12},
    };
    for (const PartialThenFull& c : cases) check(c);
}

// The plain run writes to the same cache as the traced run, but the signatures keep describing the
// last traced run. The two can disagree, and this test drives them apart on purpose.
TEST(StaleCache, PlainRunAfterTracedRun) {
    RunnerFixture f;
    chain_and_island(f);
    GraphRunner runner;
    runner.run_traced(f.reg, f.st());               // value 1
    f.set_param(1, "value", 2);
    // With value 2 the chain gives 2, 3, 4, and these now replace the outputs 1, 2, 3 in the
    // cache.
    EXPECT_EQ(runner.run(f.reg, f.st()).at(3).at("y"), Value(4));  // the cache now holds value 2's outputs
    f.set_param(1, "value", 1);                     // back to what the signatures last saw
    const GraphRunResult r = runner.run_traced(f.reg, f.st());
    // By signature alone nodes 1 to 3 look unchanged, and reusing their entries would return 4 for
    // 3.y. They have to recompute to get 3. Node 4 was the same in all runs and stays cached.
    EXPECT_EQ(summary(r), "1:ok 2:ok 3:ok 4:cached");
    EXPECT_EQ(r.outputs.at(3).at("y"), Value(3));
}

TEST(StaleCache, SameIdOtherType) {
    // Another graph whose node 1 has another type with the same parameters and
    // inputs, as after loading a different file into the same editor.
    RunnerFixture f;
    f.node(1, "src", Dict{{"value", 5}});
    GraphRunner runner;
    runner.run_traced(f.reg, f.st());
    // Only the type changes; id, parameters and inputs stay equal. A comparison that left out the
    // type would return the cached 5 instead of -5.
    f.st().nodes.at(1).type = "neg";
    EXPECT_EQ(runner.run_traced(f.reg, f.st()).outputs.at(1).at("out"), Value(-5));
    f.st().nodes.at(1).type = "src";
    // The same must hold for the plain run, which now finds the -5 of the other type in the cache.
    EXPECT_EQ(runner.run(f.reg, f.st()).at(1).at("out"), Value(5));
}

// ---------------------------------------------------------------------------
// Captured output

TEST(TracedRunCapture, LogPerNodeAndClipped) {
    // The sizes sit around the limit of 2000 characters: 2500 is cut to its last 2000 with "..."
    // in front, exactly 2000 is kept whole without the mark, and 3 is far below. Node 4 prints
    // nothing and has an empty log.
    RunnerFixture f;
    f.node(1, "print", Dict{{"n", 2500}, {"ch", "a"}});
    f.node(2, "print", Dict{{"n", 2000}, {"ch", "b"}});
    f.node(3, "print", Dict{{"n", 3}, {"ch", "c"}});
    f.node(4, "src");
    // GoogleTest redirects the file descriptor itself, so this receives what the run passes on to
    // the real console, apart from the log of each node.
    testing::internal::CaptureStdout();
    const GraphRunResult r = run_graph_traced(f.reg, f.st());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.info.at(1).log, "..." + std::string(2000, 'a'));
    EXPECT_EQ(r.info.at(2).log, std::string(2000, 'b'));
    EXPECT_EQ(r.info.at(3).log, "ccc");
    EXPECT_EQ(r.info.at(4).log, "");
    // The console still gets everything.
    EXPECT_EQ(console, std::string(2500, 'a') + std::string(2000, 'b') + "ccc");
}

TEST(TracedRunCapture, ClipsByCharacters) {
    RunnerFixture f;
    f.def("utf8", {}, {"out"}, [](const NodeInstance&, const Dict&) {
        // The output is 1 + 2000 = 2001 characters but 4001 bytes. Counted in characters, one is
        // too many and just the x is dropped; a limit in bytes would have kept only half of the
        // accented letters.
        std::cout << "x";
        for (int i = 0; i < 2000; ++i) std::cout << "\xc3\xa9";  // U+00E9, two bytes
        return Value(Dict{});
    });
    f.node(1, "utf8");
    std::string expected = "...";
    for (int i = 0; i < 2000; ++i) expected += "\xc3\xa9";
    testing::internal::CaptureStdout();
    const std::string log = run_graph_traced(f.reg, f.st()).info.at(1).log;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, expected);
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every byte that starts no well-formed UTF-8 sequence counts as a character
// of its own, so the limits on logs and stack trace texts hold for any bytes.
TEST(TracedRunCapture, LimitsHoldForAnyBytes) {
    // A continuation byte with no lead byte, a two-byte character and a four-byte character.
    const std::string stray = "\x80", e_acute = "\xc3\xa9", smile = "\xf0\x9f\x98\x80";
    struct Case {
        const char* name;
        std::string printed;  // as the node's log, and as its failure's message
        std::string log;
        std::string traceback;
    };
    // The trace text is limited to 4000 characters and keeps its beginning, whereas a log keeps
    // its end. The prefix uses up 12, leaving 3988 for the message.
    const std::string kind = "ValueError: ";  // 12 characters of the trace text
    // Worked sizes: 1000 letters and 1500 stray bytes make 2500 characters, so the log loses the
    // first 500 letters. 10 stray bytes and 4000 smiles leave a log of 2000 smiles, and a trace of
    // 12 + 10 + 3978 characters. The cut sequence and 1999 letters make 2001, so the log loses the
    // lead byte alone. Where a trace fits its limit, it ends with a newline.
    const Case cases[] = {
        {"5,000 stray bytes", repeated(stray, 5000), "..." + repeated(stray, 2000),
         kind + repeated(stray, 4000 - 12)},
        {"200,000 stray bytes", repeated(stray, 200000), "..." + repeated(stray, 2000),
         kind + repeated(stray, 4000 - 12)},
        {"exactly 2,000 stray bytes", repeated("\xff", 2000), repeated("\xff", 2000),
         kind + repeated("\xff", 2000) + "\n"},
        {"characters, then stray bytes", repeated(e_acute, 1000) + repeated(stray, 1500),
         "..." + repeated(e_acute, 500) + repeated(stray, 1500), kind + repeated(e_acute, 1000) + repeated(stray, 1500) + "\n"},
        {"stray bytes, then characters", repeated(stray, 10) + repeated(smile, 4000),
         "..." + repeated(smile, 2000), kind + repeated(stray, 10) + repeated(smile, 4000 - 22)},
        // A sequence cut short is two characters: its lead byte and its continuation byte.
        {"a cut sequence", "\xe2\x82" + std::string(1999, 'a'), "...\x82" + std::string(1999, 'a'),
         kind + "\xe2\x82" + std::string(1999, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerFixture f;
        f.def("say", {}, {"out"}, [&](const NodeInstance&, const Dict&) {
            std::cout << c.printed;
            return Value(Dict{});
        });
        // The return type must be spelled out: the body only throws, so the lambda would otherwise
        // be deduced to return void.
        f.def("throw", {}, {"out"}, [&](const NodeInstance&, const Dict&) -> Value { throw ValueError(c.printed); });
        f.node(1, "say");
        f.node(2, "throw");
        testing::internal::CaptureStdout();
        const GraphRunResult r = run_graph_traced(f.reg, f.st());
        testing::internal::GetCapturedStdout();
        // A plain truth check with a byte count keeps a failure readable; EXPECT_EQ would print
        // texts of many thousand bytes.
        EXPECT_TRUE(r.info.at(1).log == c.log) << r.info.at(1).log.size() << " bytes";
        EXPECT_TRUE(r.info.at(2).traceback == c.traceback) << r.info.at(2).traceback.size() << " bytes";
    }
}

TEST(TracedRunCapture, FailingNodeKeepsItsOutputAndStreamsAreRestored) {
    RunnerFixture f;
    f.node(1, "print_fail");
    f.node(2, "print", Dict{{"n", 2}});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const GraphRunResult r = run_graph_traced(f.reg, f.st(), {.stop_on_error = false});
    // Each stream still reaches its own console, while the node's log joins both in the order they
    // were written. The text printed before the throw is kept.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to err;");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to out;xx");
    EXPECT_EQ(summary(r), "1:error(ValueError: boom) 2:ok");
    EXPECT_EQ(r.info.at(1).log, "to out;to err;");
    EXPECT_EQ(r.info.at(1).traceback, "ValueError: boom\n");
    EXPECT_GT(r.info.at(1).time_ms, 0.0);
    EXPECT_EQ(r.info.at(2).log, "xx");

    // Nothing captures this thread any more.
    testing::internal::CaptureStdout();
    // If the failing node had left the streams redirected, this text would not arrive at the
    // console.
    std::cout << "after" << std::flush;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
}

// Points a standard file descriptor at `path`, or closes it (path null), while
// it lives: a console that cannot take output. Text the C stream could not
// write is dropped, and its error state cleared, when the console comes back.
class BrokenConsole {
public:
    // The duplicate is taken before the descriptor is changed, as it is the way back to the
    // original console.
    BrokenConsole(int fd, const char* path) : _fd(fd), _saved(::dup(fd)) {
        // Text still buffered belongs to the working console. It has to go out now, or it would be
        // written to the broken one or thrown away by the purge in the destructor.
        std::fflush(nullptr);
        if (path) {
            // The opened descriptor is just a means: after dup2 the target number refers to the
            // same file, so the extra one can be closed.
            const int to = ::open(path, O_WRONLY);
            ::dup2(to, fd);
            ::close(to);
        } else {
            ::close(fd);
        }
    }
    ~BrokenConsole() {
        FILE* file = _fd == 1 ? stdout : stderr;
        // The purge has to come before the descriptor is restored; otherwise text stuck in the
        // buffer could appear on the good console at the next flush.
        __fpurge(file);
        ::dup2(_saved, _fd);
        ::close(_saved);
        // Failed writes leave the C stream's error flag set, and it does not go away when the
        // descriptor works again.
        std::clearerr(file);
    }
    // A copy would restore and close the same saved descriptor a second time.
    BrokenConsole(const BrokenConsole&) = delete;
    BrokenConsole& operator=(const BrokenConsole&) = delete;

private:
    int _fd;
    // Owned duplicate of the original descriptor, closed in the destructor.
    int _saved;
};

// A console that fails must not stop the capture: later writes, and later
// nodes, still reach their logs, and the stream is as good as before.
TEST(TracedRunCapture, FailingConsole) {
    struct Case {
        const char* name;
        std::ostream& stream;
        int fd;
        const char* path;  // null: closed
    };
    // The cases cover two kinds of failure: a closed descriptor rejects the write, while /dev/full
    // opens normally and then fails each write as if the disk had no space. cerr and clog share
    // descriptor 2.
    const Case cases[] = {
        {"std::cout, closed", std::cout, 1, nullptr},
        {"std::cout, full", std::cout, 1, "/dev/full"},
        {"std::cerr, closed", std::cerr, 2, nullptr},
        {"std::clog, full", std::clog, 2, "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerFixture f;
        f.def("say", {}, {"out"}, [&](const NodeInstance& n, const Dict&) {
            // The flush forces the first text onto the broken console at once. If that failure
            // stuck to the stream, the next insertion would do nothing and "; more" would be
            // missing from the log.
            c.stream << "node " << n.id << std::flush;
            c.stream << "; more" << std::endl;
            return Value(Dict{});
        });
        for (std::int64_t id = 1; id <= 3; ++id) f.node(id, "say");
        // Declared outside the block so that the console is back before the checks run and any
        // failure message can be seen.
        GraphRunResult r;
        {
            BrokenConsole console(c.fd, c.path);
            r = run_graph_traced(f.reg, f.st());
        }
        for (std::int64_t id = 1; id <= 3; ++id)
            EXPECT_EQ(r.info.at(id).log, "node " + std::to_string(id) + "; more\n");
        EXPECT_TRUE(c.stream.good());
        // Clears the state even if the check above failed, so one bad case does not spoil the
        // next.
        c.stream.clear();
    }
}

// The capture takes what a node writes whatever state the stream is in, and
// leaves that state as it found it.
TEST(TracedRunCapture, StreamStateIsLeftAsFound) {
    RunnerFixture f;
    f.node(1, "print", Dict{{"n", 3}, {"ch", "z"}});
    // With failbit set, ordinary insertions write nothing. The expected "zzz" therefore requires
    // the stream to be usable while the node runs and the bit to be put back afterwards.
    std::cout.setstate(std::ios::failbit);
    testing::internal::CaptureStdout();
    const GraphRunResult r = run_graph_traced(f.reg, f.st());
    const std::string console = testing::internal::GetCapturedStdout();
    // The state is read before clear() wipes it, and the clear comes ahead of the checks so that
    // later tests get a working stream.
    const std::ios::iostate after = std::cout.rdstate();
    std::cout.clear();
    EXPECT_EQ(r.info.at(1).log, "zzz");
    EXPECT_EQ(console, "zzz");
    EXPECT_EQ(after, std::ios::failbit);
}

TEST(TracedRunCapture, OtherThreadsAreNotCaptured) {
    RunnerFixture f;
    f.def("spawn", {}, {"out"}, [](const NodeInstance&, const Dict&) {
        std::cout << "mine;";
        // The join makes the order on the console certain. Capture follows the thread that runs
        // the node, so the text of a thread started by the node goes to the console but not into
        // the log.
        std::thread([] { std::cout << "theirs;" << std::flush; }).join();
        return Value(Dict{});
    });
    f.node(1, "spawn");
    testing::internal::CaptureStdout();
    const GraphRunResult r = run_graph_traced(f.reg, f.st());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.info.at(1).log, "mine;");
    EXPECT_EQ(console, "mine;theirs;");
}

TEST(TracedRunCapture, WorkerPrintingMeanwhileIsNotCaptured) {
    RunnerFixture f;
    // The nodes print only n and the worker prints only w, so a single foreign character in a log,
    // or a lost one on the console, is visible.
    for (std::int64_t id = 1; id <= 20; ++id) f.node(id, "print", Dict{{"n", 50}, {"ch", "n"}});
    std::atomic<bool> stop{false};
    testing::internal::CaptureStdout();
    std::thread worker([&] {
        while (!stop.load()) std::cout << "w" << std::flush;
    });
    std::vector<GraphRunResult> results;
    for (int i = 0; i < 20; ++i) results.push_back(run_graph_traced(f.reg, f.st()));
    // The worker is stopped and joined before the console text is collected, so that nothing is
    // still writing to it.
    stop = true;
    worker.join();
    const std::string console = testing::internal::GetCapturedStdout();
    for (const GraphRunResult& r : results)
        for (const auto& [id, info] : r.info) EXPECT_EQ(info.log, std::string(50, 'n'));
    // 20 runs of 20 nodes with 50 characters each make 20000. The count ignores the w characters
    // mixed in between, whose number varies.
    EXPECT_EQ(std::count(console.begin(), console.end(), 'n'), 20 * 20 * 50);
}

TEST(TracedRunCapture, NestedRunsFeedTheOuterLog) {
    RunnerFixture inner;
    inner.node(1, "print", Dict{{"n", 4}, {"ch", "i"}});
    RunnerFixture f;
    // Lives outside the hook so that the inner run's own log can be checked after the outer run
    // has ended.
    GraphRunResult inner_result;
    f.def("nest", {}, {"out"}, [&](const NodeInstance&, const Dict&) {
        std::cout << "before;";
        // The inner run starts a capture while the outer one is active and must hand the streams
        // back to it, or ";after" would be missing from the outer log.
        inner_result = run_graph_traced(inner.reg, inner.st());
        std::cerr << ";after";
        return Value(Dict{});
    });
    f.node(1, "nest");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const GraphRunResult r = run_graph_traced(f.reg, f.st());
    // The inner text passes through two captures, yet it must reach the console once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before;iiii");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ";after");
    EXPECT_EQ(inner_result.info.at(1).log, "iiii");
    EXPECT_EQ(r.info.at(1).log, "before;iiii;after");
}

}  // namespace
