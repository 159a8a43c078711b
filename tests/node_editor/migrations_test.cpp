/*
 * Checks how saved documents are brought from one version to a later one by single steps. The
 * graph and schema lines are tested through their public functions, and the shared loop
 * _migrate_with is then run on small tables made up here. failure_of turns a thrown error into
 * "Type: message" text and gives an empty string when nothing is thrown.
 */
#include "mosaro/node_editor/migrations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using mosaro::test::failure_of;

namespace {

TEST(Migrations, StepTablesOfBothVersionLines) {
    struct Case {
        std::int64_t from, to;
        // The message names the step that is missing and not the whole request: 0 to 2 gets past 0
        // -> 1 and fails at 1 -> 2.
        std::string graph_error, schema_error;  // "" when the call succeeds
    };
    const std::vector<Case> cases = {
        {0, 1, "", ""},
        {1, 1, "", ""},
        {2, 1, "", ""},  // no downgrade, no error
        {0, 2, "ValueError: Missing graph migration: 1 -> 2", "ValueError: Missing schema migration: 1 -> 2"},
        {-1, 1, "ValueError: Missing graph migration: -1 -> 0", "ValueError: Missing schema migration: -1 -> 0"},
        {-3, 1, "ValueError: Missing graph migration: -3 -> -2", "ValueError: Missing schema migration: -3 -> -2"},
    };
    const Value g = Value::dict({{"nodes", Value::list({Value::dict({{"id", 1}})})}, {"x", 2.5}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Value out;
        EXPECT_EQ(failure_of([&] { out = migrate_graph_dict(g, {.from_version = c.from, .to_version = c.to}); }),
                  c.graph_error);
        if (c.graph_error.empty()) {
            // The step from 0 to 1 changes nothing in this document, nor does a call with no step
            // to run.
            EXPECT_EQ(out, g);
        }
        EXPECT_EQ(failure_of([&] { out = migrate_schema_dict(g, {.from_version = c.from, .to_version = c.to}); }),
                  c.schema_error);
        if (c.schema_error.empty()) {
            EXPECT_EQ(out, g);
        }
    }
}

TEST(Migrations, StepsRunInOrderOnEachOthersResultAndStopAtTheFirstGap) {
    std::vector<std::int64_t> ran;
    auto step = [&](std::int64_t k) {
        // k is captured by value because the parameter is gone once the factory returns; ran
        // outlives the table and is captured by reference.
        return [&ran, k](Value g) {
            ran.push_back(k);
            g["trail"].push_back(Value(k));
            return g;
        };
    };
    // The key is the version a step starts from, so entry k leads to k + 1.
    const std::map<std::int64_t, MigrationFn> table = {{0, step(0)}, {1, step(1)}, {2, MigrationFn()}, {3, step(3)}};

    // The target is exclusive: steps 0 and 1 run, and the empty entry 2 is not reached.
    const Value done = _migrate_with(table, "test", Value(Dict{}), {.from_version = 0, .to_version = 2});
    EXPECT_EQ(done, Value::dict({{"trail", Value::list({0, 1})}}));

    // An entry without a step is a gap; the steps before it have run and stay run.
    ran.clear();
    EXPECT_EQ(failure_of([&] { _migrate_with(table, "test", Value(Dict{}), {.from_version = 1, .to_version = 4}); }),
              "ValueError: Missing test migration: 2 -> 3");
    // Step 3 exists but must not run, since its input would be a version 3 document that was never
    // produced.
    EXPECT_EQ(ran, (std::vector<std::int64_t>{1}));

    // A step's own failure passes through unchanged.
    const std::map<std::int64_t, MigrationFn> failing = {{0, [](Value) -> Value { throw KeyError("boom"); }}};
    // The document is null, yet the error seen is the step's own, so the loop hands the document
    // on without checking its type.
    EXPECT_EQ(failure_of([&] { _migrate_with(failing, "test", Value(), {.from_version = 0, .to_version = 1}); }),
              "KeyError: boom");
}

}  // namespace
