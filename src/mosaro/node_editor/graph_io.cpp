/*
 * Turns a GraphState into versioned JSON text and back. Saving wraps the state's dictionary with
 * both version numbers in dump_graph, then passes it through dumps_json to a PendingFile. Loading
 * parses the text and hands it to load_graph, which tells a payload from a bare dictionary,
 * refuses newer versions, migrates older ones and ends in GraphState::from_dict. The parameter
 * depth check stands apart: save_graph_to_file does not call it.
 */
#include "mosaro/node_editor/graph_io.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/migrations.hpp"

namespace fs = std::filesystem;

namespace mosaro {

namespace {

// The integer value of a payload's version key; an absent key is version 0.
std::int64_t version_of(const Value& payload, std::string_view key) {
    const Value* v = payload.find(key);
    // Only an absent key counts as 0; a key that is present goes through to_int, whose errors
    // reach the caller of load_graph.
    return v ? to_int(*v) : 0;
}

}  // namespace

// ------------------------------------------------------------ parameter depth

namespace {

// Whether v holds containers nested more than `budget` deep.
bool nests_deeper(const Value& v, int budget) {
    // A container met with no budget left is one level too many, even when empty: with budget 1,
    // [1] passes, but [[]] reaches its inner list at budget 0 and returns true. Stopping there
    // also bounds the recursion by the budget, however deep the value goes.
    if (v.is_list()) {
        if (budget == 0) return true;
        for (const Value& item : v.as_list())
            if (nests_deeper(item, budget - 1)) return true;
    } else if (v.is_dict()) {
        if (budget == 0) return true;
        for (const auto& [key, item] : v.as_dict())
            if (nests_deeper(item, budget - 1)) return true;
    }
    return false;
}

}  // namespace

bool param_too_deep(const Value& v) { return nests_deeper(v, PARAM_MAX_DEPTH); }

void check_param_depth(const GraphState& st) {
    for (const auto& [id, node] : st.nodes)
        for (const auto& [name, value] : node.params)
            if (param_too_deep(value))
                throw ValueError("Parameter " + quote_string(name) + " of node " + std::to_string(id) +
                                 " is nested deeper than " + std::to_string(PARAM_MAX_DEPTH) +
                                 " levels: a graph file cannot hold it");
}

// ------------------------------------------------------------ graph files

Value dump_graph(const GraphState& st) {
    Dict payload;
    payload.append_unchecked("schema_version", Value(SCHEMA_VERSION));
    payload.append_unchecked("graph_version", Value(GRAPH_VERSION));
    payload.append_unchecked("graph", st.to_dict());
    return Value(std::move(payload));
}

void save_graph_to_file(const fs::path& path, const GraphState& st, const SaveGraphOptions& opts) {
    const fs::path target = expand_user(path);
    if (const fs::path folder = target.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw OSError("Cannot create folder " + quote_string(folder.string()) + ": " + ec.message());
    }
    const std::string text = dumps_json(dump_graph(st), {.indent = opts.indent, .sort_keys = true});
    PendingFile(target, text, {.regular_only = opts.regular_only}).commit();
}

GraphState load_graph_from_file(const fs::path& path, const LoadGraphOptions& opts) {
    const fs::path file = expand_user(path);
    return load_graph(parse_json(opts.regular_only ? read_regular_file(file) : read_text_file(file)));
}

GraphState load_graph(const Value& data) {
    if (!data.is_dict()) throw ValueError("Graph file must be a JSON object/dict");

    // Either key marks a payload, so {"graph": {...}} without version keys skips this branch and
    // is read below with both versions at 0.
    if (!data.contains("graph_version") && !data.contains("graph")) {
        // A bare graph dictionary: version 0 of both lines, so both first steps run.
        Value g = migrate_graph_dict(data, {.from_version = 0, .to_version = GRAPH_VERSION});
        g = migrate_schema_dict(std::move(g), {.from_version = 0, .to_version = SCHEMA_VERSION});
        return GraphState::from_dict(g);
    }

    const std::int64_t sv = version_of(data, "schema_version");
    // Only the upper bound is tested here; a negative version differs from the current one and so
    // goes on to the migrations.
    if (sv > SCHEMA_VERSION)
        throw ValueError("Unsupported schema_version=" + std::to_string(sv) + " (max supported " +
                         std::to_string(SCHEMA_VERSION) + ")");
    const std::int64_t gv = version_of(data, "graph_version");
    if (gv > GRAPH_VERSION)
        throw ValueError("Unsupported graph_version=" + std::to_string(gv) + " (max supported " +
                         std::to_string(GRAPH_VERSION) + ")");
    const Value* graph = data.find("graph");
    if (!graph || !graph->is_dict()) throw ValueError("Graph file: 'graph' must be an object/dict");

    // The current version reads the dictionary in place; only a migration copies it.
    if (gv == GRAPH_VERSION && sv == SCHEMA_VERSION) return GraphState::from_dict(*graph);
    // Migrating a copy leaves the caller's data unchanged. As for a bare dictionary, the
    // graph_version step runs before the schema_version step; with gv 1 and sv 0 only the latter
    // runs.
    Value g = *graph;
    if (gv != GRAPH_VERSION) g = migrate_graph_dict(std::move(g), {.from_version = gv, .to_version = GRAPH_VERSION});
    if (sv != SCHEMA_VERSION)
        g = migrate_schema_dict(std::move(g), {.from_version = sv, .to_version = SCHEMA_VERSION});
    return GraphState::from_dict(g);
}

}  // namespace mosaro
