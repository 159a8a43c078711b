// The plain run and the memoising runner.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime_fixture.hpp"

using namespace mosaro;
using mosaro::test::RunnerFixture;
using mosaro::test::source_and_reader;
using mosaro::test::summary;

namespace {

// "1:{out=1} 2:{}" for the results, or "Kind: message" for a failure.
std::string outcome(const std::function<GraphOutputs()>& run) {
    // The run is called inside the try, so its failure becomes text as well and one expected
    // string can stand for either result.
    try {
        std::string out;
        for (const auto& [id, outputs] : run()) {
            if (!out.empty()) out += ' ';
            out += std::to_string(id) + ":{";
            bool first = true;
            for (const auto& [port, v] : outputs) {
                // The comma goes before every port but the first, as in "{x=1,y=-1}".
                out += (first ? "" : ",") + port + "=" + repr(v);
                first = false;
            }
            out += "}";
        }
        return out;
    } catch (const std::exception& e) {
        return describe(e);
    }
}

TEST(PlainRun, Table) {
    struct Row {
        const char* name;
        std::function<void(RunnerFixture&)> build;
        bool strict;
        std::vector<std::int64_t> targets;  // {-1}: no targets given
        std::string expected;
    };
    // A marker is needed because an empty list has a meaning of its own: it runs no node, while
    // giving no targets runs them all.
    const std::vector<std::int64_t> all = {-1};
    const auto chain = mosaro::test::chain_and_island;
    // 1 src -> 2 nohook -> 3 inc
    auto through_nohook = [](RunnerFixture& f) {
        // The hookless node sits between two others. Node 3 reads it, so even a tolerant run fails
        // there, while a run with target 1 does not reach it.
        f.node(1, "src");
        f.node(2, "nohook");
        f.node(3, "inc");
        f.link(1, "out", 2, "x");
        f.link(2, "y", 3, "x");
    };
    const Row rows[] = {
        {"every node", chain, true, all, "1:{out=1} 2:{y=2} 3:{y=3} 4:{out=40}"},
        {"no targets", chain, true, {}, ""},
        {"unknown targets", chain, true, {77}, ""},
        {"a target and its upstream", chain, true, {2}, "1:{out=1} 2:{y=2}"},
        {"strict: a hookless leaf fails", [](RunnerFixture& f) { f.node(5, "nohook"); }, true, all,
         "NodeComputeError: NodeComputeError(node_id=5, type=nohook): missing compute() implementation"},
        {"tolerant: a hookless leaf is empty, also as a target", [](RunnerFixture& f) { f.node(5, "nohook"); },
         false, {5}, "5:{}"},
        {"tolerant: a hookless node that is read fails", through_nohook, false, all,
         "NodeComputeError: NodeComputeError(node_id=2, type=nohook): missing compute() implementation"},
        {"a hookless node outside the run is no error", through_nohook,
         true, {1}, "1:{out=0}"},
        {"a missing output",
         [](RunnerFixture& f) {
             // Node 1 succeeds with an empty dict. The error names node 2, which asked for the
             // output, and mentions node 1 as the upstream.
             f.node(1, "empty");
             f.node(2, "inc");
             f.link(1, "out", 2, "x");
         },
         true, all, "NodeComputeError: NodeComputeError(node_id=2, type=inc): upstream node 1 has no output 'out'"},
        {"a failing hook", [](RunnerFixture& f) { f.node(1, "fail"); }, true, all,
         "NodeComputeError: NodeComputeError(node_id=1, type=fail): ValueError: bad"},
        {"a foreign exception", [](RunnerFixture& f) { f.node(1, "foreign"); }, true, all,
         "NodeComputeError: NodeComputeError(node_id=1, type=foreign): Exception: oops"},
        {"not a dict", [](RunnerFixture& f) { f.node(1, "list"); }, true, all,
         "NodeComputeError: NodeComputeError(node_id=1, type=list): compute() must return a dict of outputs"},
        {"an unregistered type",
         [](RunnerFixture& f) {
             // The type is swapped after the node was made, because node() itself needs a
             // registered schema. The run then ends in a plain KeyError, not in an error tied to a
             // node.
             f.node(1, "src");
             f.st().nodes.at(1).type = "gone";
         },
         true, all, "KeyError: Unknown node type: gone"},
        {"ports: multiple gets all links in order, single gets the last, unlinked is absent",
         [](RunnerFixture& f) {
             f.node(1, "src", Dict{{"value", 1}});
             f.node(2, "src", Dict{{"value", 2}});
             f.node(3, "join");
             f.node(4, "echo");
             f.node(5, "echo");
             // Linked in the order 2, 1, 2, so that link order can be told from node order and a
             // repeated link is seen to count twice: [2, 1, 2].
             f.link(2, "out", 3, "items");
             f.link(1, "out", 3, "items");
             f.link(2, "out", 3, "items");
             // Two links into a single port: the later one, from node 1, wins and x is 1. Node 5
             // gets no link, and its inputs have no x at all instead of an x that is none.
             f.link(2, "out", 4, "x");
             f.link(1, "out", 4, "x");
         },
         true, all, "1:{out=1} 2:{out=2} 3:{out={'items': [2, 1, 2]}} 4:{out={'x': 1}} 5:{out={}}"},
    };
    for (const Row& row : rows) {
        // A fresh fixture for each row lets the rows reuse the same ids.
        RunnerFixture f;
        row.build(f);
        RunOptions opts{.strict = row.strict};
        // Targets stay unset for the marker; every other list, the empty one included, is passed
        // on as it is.
        if (row.targets != all) opts.targets = row.targets;
        EXPECT_EQ(outcome([&] { return run_graph(f.reg, f.st(), opts); }), row.expected) << row.name;
    }
}

TEST(PlainRun, CallersPlanErrors) {
    RunnerFixture f;
    source_and_reader(f);
    // Compiled normally first, so that everything in the plan but the order fits the graph.
    GraphCompileResult plan = compile_graph(f.reg, f.st());
    // Puts the reader before its source. The run follows the caller's order as given, so node 2
    // finds no result from node 1 and fails.
    plan.order = {2, 1};
    EXPECT_EQ(outcome([&] { return run_graph(f.reg, f.st(), {.plan = &plan}); }),
              "NodeComputeError: NodeComputeError(node_id=2, type=inc): missing upstream result from node 1");
    // Node 1 can run, then 9 is not in the graph. This is a ValueError about the state and not a
    // NodeComputeError, as no node was there to compute.
    plan.order = {1, 9, 2};
    EXPECT_EQ(outcome([&] { return run_graph(f.reg, f.st(), {.plan = &plan}); }),
              "ValueError: Missing node id=9 in GraphState");
}

TEST(PlainRun, HookFailureIsTheNestedCause) {
    RunnerFixture f;
    f.node(1, "fail", Dict{{"msg", "why"}});
    // Written out as a try block because both the fields and the nested exception are checked,
    // which EXPECT_THROW cannot do.
    try {
        run_graph(f.reg, f.st());
        ADD_FAILURE() << "no failure";
    } catch (const NodeComputeError& e) {
        EXPECT_EQ(e.node_id, 1);
        EXPECT_EQ(e.node_type, "fail");
        EXPECT_EQ(e.message, "ValueError: why");
        try {
            // Does nothing when no exception is nested, in which case the next line reports it. A
            // cause of another kind passes the inner catch and fails the test.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause";
        } catch (const ValueError& cause) {
            EXPECT_STREQ(cause.what(), "why");
        }
    }
}

TEST(PlainRun, Cache) {
    RunnerFixture f;
    f.node(1, "src", Dict{{"value", 1}});
    f.node(2, "inc");
    // Gives x = 3 and y = -3; node 4 reads x alone and so gives 4.
    f.node(3, "src2", Dict{{"value", 3}});
    f.node(4, "inc");
    f.link(1, "out", 2, "x");
    f.link(3, "x", 4, "x");
    OutputCache cache;
    GraphOutputs first = run_graph(f.reg, f.st(), {}, &cache);
    EXPECT_EQ(f.total_calls(), 4);

    f.reset_calls();
    // Were these outputs shared with the cache, the second run would hand out 999 in place of 1.
    first.at(1).set("out", 999);  // the caller's copy only
    const GraphOutputs second = run_graph(f.reg, f.st(), {}, &cache);
    EXPECT_EQ(f.total_calls(), 0);
    EXPECT_EQ(second.at(1).at("out"), Value(1));
    EXPECT_EQ(second.at(4).at("y"), Value(4));

    // A changed parameter recomputes its node, and readers whose inputs changed.
    f.set_param(1, "value", 5);
    // Any change to the parameters recomputes node 3, even one its hook does not read. Its x comes
    // out as 3 again, so node 4 sees the same inputs and is reused: what counts is the input
    // values, not whether the upstream ran.
    f.set_param(3, "unused", true);  // 3's x stays 3
    const GraphOutputs third = run_graph(f.reg, f.st(), {}, &cache);
    EXPECT_EQ(f.calls_of(1), 1);
    EXPECT_EQ(f.calls_of(2), 1);
    EXPECT_EQ(f.calls_of(3), 1);
    EXPECT_EQ(f.calls_of(4), 0);
    // 5 from node 1 plus the default step 1.
    EXPECT_EQ(third.at(2).at("y"), Value(6));

    // Without a cache every node computes every time.
    f.reset_calls();
    run_graph(f.reg, f.st());
    run_graph(f.reg, f.st());
    // Four nodes, computed in each of two runs.
    EXPECT_EQ(f.total_calls(), 8);
}

TEST(PlainRun, FailureKeepsEarlierEntries) {
    RunnerFixture f;
    f.node(1, "src", Dict{{"value", 1}});
    f.node(2, "fail", Dict{{"ok", true}});
    OutputCache cache;
    // Fills an entry for both nodes while node 2 still succeeds, with y = 0.
    run_graph(f.reg, f.st(), {}, &cache);
    // Both nodes change, so neither can be reused: node 1 computes and stores 2 before node 2
    // throws.
    f.set_param(1, "value", 2);
    f.set_param(2, "ok", false);
    EXPECT_THROW(run_graph(f.reg, f.st(), {}, &cache), NodeComputeError);
    EXPECT_EQ(cache.at(1).outputs.at("out"), Value(2));  // written before the failure
    EXPECT_EQ(cache.at(2).outputs.at("y"), Value(0));    // the failed node keeps its old entry
}

// ---------------------------------------------------------------------------

TEST(Runner, SecondTracedRunIsCached) {
    RunnerFixture f;
    source_and_reader(f);
    GraphRunner runner;
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st())), "1:ok 2:ok");
    // Without this the count below would include the two calls of the first run.
    f.reset_calls();
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st())), "1:cached 2:cached");
    EXPECT_EQ(f.total_calls(), 0);
}

TEST(Runner, PlainThenTracedSharesTheCache) {
    RunnerFixture f;
    source_and_reader(f);
    GraphRunner runner;
    runner.run(f.reg, f.st());
    // A plain run fills the output cache but records no signatures. The traced run that follows
    // still reports "cached", so it can reuse outputs without a signature from an earlier run.
    EXPECT_TRUE(runner.signatures().empty());
    f.reset_calls();
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st())), "1:cached 2:cached");
    EXPECT_EQ(f.total_calls(), 0);
    // And the other way round.
    runner.run(f.reg, f.st());
    // The counts were last reset before the traced run, so 0 covers both runs.
    EXPECT_EQ(f.total_calls(), 0);
}

TEST(Runner, ClearCache) {
    RunnerFixture f;
    f.node(1, "src");
    GraphRunner runner;
    // Clearing a runner that has not run yet has to work as well.
    runner.clear_cache();
    runner.run_traced(f.reg, f.st());
    EXPECT_FALSE(runner.cache().empty());
    EXPECT_FALSE(runner.signatures().empty());
    runner.clear_cache();
    EXPECT_TRUE(runner.cache().empty());
    EXPECT_TRUE(runner.signatures().empty());
    // "ok" and not "cached": after clearing, the node is computed anew.
    EXPECT_EQ(summary(runner.run_traced(f.reg, f.st())), "1:ok");

    // Two runners never share their maps.
    GraphRunner other;
    // Checked while the first runner holds an entry again from the run just above.
    EXPECT_TRUE(other.cache().empty());
}

}  // namespace
