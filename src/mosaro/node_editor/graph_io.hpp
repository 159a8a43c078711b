#pragma once
// Graph files: the versioned payload around a graph dictionary, and reading
// and writing it.
//
// A graph file holds {"schema_version": SCHEMA_VERSION, "graph_version":
// GRAPH_VERSION, "graph": <graph dictionary>} as the JSON text dumps_json
// writes (core/json.hpp): keys sorted at every depth, indent 2, no line end
// after the closing brace, UTF-8 without a byte-order mark.
//
// Reading accepts a payload (an object with "graph_version" or "graph") or a
// bare graph dictionary (any other object), the latter counting as version 0
// of both version lines. Older versions are migrated (migrations.hpp); newer
// ones are refused.

#include <filesystem>

#include "mosaro/core/files.hpp"  // expand_user, read_text_file, read_regular_file, PendingFile
#include "mosaro/core/json.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

// Version of the graph dictionary's layout.
inline constexpr int GRAPH_VERSION = 1;

// How deep a parameter value may nest (a list or dict is 1, a list in it 2, a
// scalar 0) for its graph to be written: a graph file holds it inside five
// containers (the payload, "graph", "nodes", the node, "params"), and the
// JSON writer goes no deeper than JSON_MAX_DEPTH. Every other text the
// editor writes a graph into (clipboard payloads, a bare graph dictionary)
// wraps it in fewer.
inline constexpr int PARAM_MAX_DEPTH = JSON_MAX_DEPTH - 5;

// Whether a parameter value nests deeper than PARAM_MAX_DEPTH (it is looked
// at no deeper than that).
bool param_too_deep(const Value& v);

// ValueError "Parameter '<name>' of node <id> is nested deeper than
// PARAM_MAX_DEPTH levels: a graph file cannot hold it" for the first such
// parameter of st: what the editor takes in, it must be able to save.
void check_param_depth(const GraphState& st);

// {"schema_version", "graph_version", "graph": st.to_dict()}, keys built in
// that order (which is what an unsorted writer shows).
Value dump_graph(const GraphState& st);

struct SaveGraphOptions {
    int indent = 2;  // blanks per level; 0 or less: one member per line, unindented
    // Only a regular file is replaced, or a new one written: anything else
    // at the path (a FIFO, a device, a socket) is OSError "not a regular
    // file", never opened or waited on (PendingFileOptions::regular_only).
    bool regular_only = false;
};

// Writes dump_graph(st) to `path` ("~" and "~user" expanded), creating the
// missing folders above it. The whole text is built first, so a parameter
// value without a JSON form fails (TypeError) before anything on disk is
// touched. The file is saved as a plain write would save it, atomically where
// it can (see PendingFile in core/files.hpp).
void save_graph_to_file(const std::filesystem::path& path, const GraphState& st, const SaveGraphOptions& opts = {});

struct LoadGraphOptions {
    // Only a regular file is read: anything else (a FIFO, a device, a
    // folder) is OSError "not a regular file" ("Is a directory"), never
    // opened or waited on (read_regular_file).
    bool regular_only = false;
};

// Reads, parses and loads a graph file ("~" expanded; a pipe will do unless
// regular_only). OSError when the file cannot be read or is larger than
// MAX_READ_BYTES; ValueError for text that is not JSON (a byte-order mark and
// invalid UTF-8 included); then the errors of load_graph.
GraphState load_graph_from_file(const std::filesystem::path& path, const LoadGraphOptions& opts = {});

// A graph from a parsed JSON value, which is left unchanged. Errors (all
// ValueError unless noted):
//   "Graph file must be a JSON object/dict"          not an object
//   "Unsupported schema_version={sv} (max supported 1)"
//   "Unsupported graph_version={gv} (max supported 1)"
//   "Graph file: 'graph' must be an object/dict"
//   the migration errors, for a version below 0;
//   to_int's errors (TypeError, ValueError, OverflowError) for a version
//   that is not an integer; GraphState::from_dict's errors.
// The versions are checked in that order: schema, graph, then "graph".
GraphState load_graph(const Value& data);

}  // namespace mosaro
