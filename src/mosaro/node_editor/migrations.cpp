#include "mosaro/node_editor/migrations.hpp"

#include <string>
#include <utility>

namespace mosaro {

namespace {

// Graph dictionaries from before versions were recorded already have the
// layout and vocabulary of version 1: both first steps are the identity.
Value _migrate_graph_0_to_1(Value g) { return g; }
Value _migrate_schema_0_to_1(Value g) { return g; }

const std::map<std::int64_t, MigrationFn>& _graph_migrations() {
    static const std::map<std::int64_t, MigrationFn> table{{0, _migrate_graph_0_to_1}};
    return table;
}

const std::map<std::int64_t, MigrationFn>& _schema_migrations() {
    static const std::map<std::int64_t, MigrationFn> table{{0, _migrate_schema_0_to_1}};
    return table;
}

}  // namespace

Value _migrate_with(const std::map<std::int64_t, MigrationFn>& steps, std::string_view line, Value g,
                    const MigrationRange& range) {
    // v < to_version keeps v + 1 within 64 bits.
    for (std::int64_t v = range.from_version; v < range.to_version; ++v) {
        auto it = steps.find(v);
        if (it == steps.end() || !it->second)
            throw ValueError("Missing " + std::string(line) + " migration: " + std::to_string(v) + " -> " +
                             std::to_string(v + 1));
        g = it->second(std::move(g));
    }
    return g;
}

Value migrate_graph_dict(Value g, const MigrationRange& range) {
    return _migrate_with(_graph_migrations(), "graph", std::move(g), range);
}

Value migrate_schema_dict(Value g, const MigrationRange& range) {
    return _migrate_with(_schema_migrations(), "schema", std::move(g), range);
}

}  // namespace mosaro
