#pragma once
// Bringing a graph dictionary written under an older version up to the
// current one, one version at a time. Two independent version lines have a
// table of steps each: the graph layout (GRAPH_VERSION, graph_io.hpp) and the
// node-schema vocabulary (SCHEMA_VERSION, schema.hpp). There is no downgrade:
// a dictionary at or above the target version is returned as it is.

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "mosaro/core/value.hpp"

namespace mosaro {

// One step: the dictionary of version k in, the dictionary of version k + 1 out.
using MigrationFn = std::function<Value(Value)>;

// Both versions are required.
struct MigrationRange {
    std::int64_t from_version;
    std::int64_t to_version;
};

// Runs the steps from range.from_version up to range.to_version, each on the
// result of the one before. ValueError "Missing graph migration: {v} -> {v+1}"
// ("schema" for the schema line) at the first version without a step; steps
// that already ran are not undone, and a step's own failure passes through.
Value migrate_graph_dict(Value g, const MigrationRange& range);
Value migrate_schema_dict(Value g, const MigrationRange& range);

// The stepping itself over any table; `line` names the version line in the
// message ("graph", "schema"). The two operations above are this over their
// own private tables.
Value _migrate_with(const std::map<std::int64_t, MigrationFn>& steps, std::string_view line, Value g,
                    const MigrationRange& range);

}  // namespace mosaro
