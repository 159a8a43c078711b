#pragma once
// Running a node graph through the compute hooks of its node types.
//
//  - run_graph: the plain run. Visits the plan in order, hands each node the
//    values of its linked inputs, and returns every node's outputs; the first
//    problem ends the run with an exception.
//  - run_graph_traced: the run behind the editor's run panel. Records for every
//    visited node a NodeRunInfo (status, time, error text, stack trace text,
//    captured output), stops at breakpoints and, when asked, at the first node
//    error; node failures never leave it as exceptions.
//  - GraphRunner: keeps an output cache and a signature map from run to run, so
//    that nodes whose inputs and parameters did not change are not computed again.
//
// Caching. An output cache entry holds the fingerprint of the node's gathered
// inputs and parameters at its last successful compute, the node type it was
// computed for, and a copy of the outputs. A run reuses the entry when the node
// has the same type and its inputs and parameters fingerprint the same. The
// traced run also keeps each node's structural signature (type, parameters and
// inbound connections) and takes a node whose signature is unchanged, with
// nothing changed upstream, straight from the cache without gathering inputs.
// "Nothing changed upstream" is checked against the entries' stamps: such a
// node is served only while none of its sources has recomputed since its entry
// was made or last checked, whether in this run or in an earlier one that did
// not visit the node (with targets, a breakpoint or an error, or while the link
// between them was away). A signature is kept only for nodes whose last visit
// ended "ok" or "cached".
//
// Captured output. While a traced run computes a node, whatever that node's
// thread writes to std::cout, std::cerr or std::clog goes to the console as
// usual and also into the node's log. Capture is per thread: output of other
// threads is never captured and never delayed. Writes that bypass those three
// streams (printf, write(2)) are not captured, and a program that replaces the
// streams' buffers later (std::ios::sync_with_stdio(false) does) turns capture
// of them off. A console that cannot take the output (closed, full) stops
// neither the capture nor the node: within a compute call the streams stay
// good, and afterwards they have the state they had before. See Tee below for
// how the streams are routed.
//
// Everything runs on the caller's thread and takes no lock; one runner (one
// cache and signature map) must not be used by two runs at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/ordered_map.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/node_editor/compile.hpp"
#include "mosaro/node_editor/fingerprint.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

// ---------------------------------------------------------------------------
// Errors and run records

// A node that could not be computed in a plain run. what() is
// "NodeComputeError(node_id=<id>, type=<type>): <message>". When a compute hook
// failed, the hook's exception is nested inside (std::rethrow_if_nested).
class NodeComputeError : public Error {
public:
    NodeComputeError(std::int64_t node_id, std::string node_type, std::string message);
    const char* kind() const noexcept override { return "NodeComputeError"; }

    std::int64_t node_id;
    std::string node_type;
    std::string message;

    bool operator==(const NodeComputeError& other) const {
        return node_id == other.node_id && node_type == other.node_type && message == other.message;
    }
};

// The trace of one node in a traced run. `status` is one of "ok", "cached",
// "skipped" or "error". `time_ms` is measured only for nodes whose hook ran;
// `error` says why a node was skipped or failed ("" when not); `traceback` is
// set only when the hook threw (its first 4000 characters); `log` is what the
// hook wrote to the standard streams, its last 2000 characters after "..." when
// longer. Characters there are whole UTF-8 sequences, and every byte that
// starts none counts as one, so both limits hold for any bytes.
struct NodeRunInfo {
    std::int64_t node_id = 0;
    std::string node_type;
    std::string status;
    double time_ms = 0.0;
    std::string error;
    std::string traceback;
    std::string log;

    bool operator==(const NodeRunInfo&) const = default;
    MOSARO_RECORD(NodeRunInfo, node_id, node_type, status, time_ms, error, traceback, log)
};

// Node id -> output map (output port name -> value), in the order the run
// recorded the nodes.
using GraphOutputs = OrderedMap<std::int64_t, Dict>;

// One traced run. `outputs` and `info` have the same keys: every node visited.
// A node "skipped" or "error" has an empty output map. A run stopped at a
// breakpoint has stopped_at = that node (which has no entry) and
// stopped_reason "breakpoint"; a run stopped on an error has the failed node
// with its record and "error"; a complete run has neither.
struct GraphRunResult {
    GraphOutputs outputs;
    OrderedMap<std::int64_t, NodeRunInfo> info;
    std::optional<std::int64_t> stopped_at;
    std::string stopped_reason;

    bool operator==(const GraphRunResult&) const = default;
    MOSARO_RECORD(GraphRunResult, outputs, info, stopped_at, stopped_reason)
};

// ---------------------------------------------------------------------------
// Output capture

// An output stream buffer that writes everything to two others, `a` then `b`.
//  - Writing: a failure (exception) of `a` is ignored; `b` is always written and
//    its count is the result, so `b` (a capture buffer) receives all text even
//    when the console cannot take it.
//  - Flushing (pubsync): both are flushed, `b` also when `a` failed; then a
//    failure of `b` wins, else a failure of `a` is reported (an exception
//    rethrown, or -1).
// Unbuffered: every write goes straight through. Both buffers must outlive the tee.
//
// Routing: std::cout, std::cerr and std::clog get, once at start-up, a routing
// buffer that passes everything to the buffer they had before, unless the
// writing thread has put a capture in place; a traced run does so around each
// compute call, with a Tee over the thread's previous target and the node's log
// buffer, and takes it away again on every path.
class Tee : public std::streambuf {
public:
    Tee(std::streambuf* a, std::streambuf* b) noexcept : _a(a), _b(b) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    std::streambuf* _a;
    std::streambuf* _b;
};

// ---------------------------------------------------------------------------
// Port look-up

// The first port named `name` among the inputs (dir "in") or, for any other
// dir, the outputs of node type `node_type`; nullopt when there is none.
// KeyError for a type the registry lacks.
std::optional<PortSchema> _port_schema_by_name(const NodeRegistry& reg, std::string_view node_type,
                                               std::string_view dir, std::string_view name);

// ---------------------------------------------------------------------------
// Runs

struct CacheEntry {
    Fingerprint fingerprint;  // of (inputs, params) at the last successful compute
    std::string node_type;    // the type it was computed for
    Dict outputs;
    // Stamps from one process-wide sequence that only grows: `made` when
    // `outputs` were computed, `checked` when the node's inputs were last found
    // to be the ones `outputs` were computed from (computed then, or
    // fingerprinted alike since). 0: never.
    std::uint64_t made = 0;
    std::uint64_t checked = 0;
};
// Node id -> its latest successful computation.
using OutputCache = std::unordered_map<std::int64_t, CacheEntry>;
// Node id -> structural signature (type, params, inbound connections) at the
// node's last visit that ended "ok" or "cached".
using SignatureMap = std::unordered_map<std::int64_t, Fingerprint>;

struct RunOptions {
    // The plan to follow; null: compile `st` (compile failures pass through). A
    // given plan is not checked against the graph.
    const GraphCompileResult* plan = nullptr;
    // A node type without compute hook is an error. When false, such a node is
    // tolerated (empty outputs) unless another node of the run reads it.
    bool strict = true;
    // Run only these nodes and everything upstream of them (ids that name no
    // node are ignored; empty: run nothing). nullopt: run every node.
    std::optional<std::vector<std::int64_t>> targets;
};

struct TracedRunOptions {
    const GraphCompileResult* plan = nullptr;  // as RunOptions
    bool strict = true;
    std::optional<std::vector<std::int64_t>> targets;
    // Stop before visiting any of these nodes, also when its result is cached.
    std::vector<std::int64_t> breakpoints;
    // Stop at the first node that ends "error" (else go on; its readers are skipped).
    bool stop_on_error = true;
};

// The plain run: node id -> output map for every node run, in plan order.
// Fails with the compile failure, ValueError "Missing node id=<id> in
// GraphState", the registry's KeyError, or NodeComputeError (missing hook,
// missing upstream result or output, a hook that threw - nested inside - or
// that returned no dict). With a cache, nodes whose entry matches are not
// computed and every computed node's entry is replaced; entries written before a
// failure stay.
GraphOutputs run_graph(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts = {},
                       OutputCache* cache = nullptr);

// The traced run. Node failures become "error" records. Fails (without a
// result) only with the compile failure, ValueError "Missing node id=<id> in
// GraphState", the registry's KeyError, or a failure of its own work (a value
// nested too deep to fingerprint); a thread being cancelled inside a hook
// unwinds through it. Entries of `cache` and `sig` whose node is no longer in
// `st` are removed first.
GraphRunResult run_graph_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts = {},
                                OutputCache* cache = nullptr, SignatureMap* sig = nullptr);

// Minimal graph runner with memoization.
// Cache key is a per-node fingerprint of (inputs, params).
//
// One runner per editor; plain and traced runs share its output cache. Not
// thread-safe: one run at a time, on one thread.
class GraphRunner {
public:
    // run_graph with this runner's cache. The signature map is emptied first,
    // since the cache entries this run replaces no longer match the signatures
    // recorded by earlier traced runs.
    GraphOutputs run(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts = {});
    // run_graph_traced with this runner's cache and signature map.
    GraphRunResult run_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts = {});
    // Forgets every cached output and signature: the next run computes every node.
    void clear_cache() noexcept;

    const OutputCache& cache() const noexcept { return _cache; }
    const SignatureMap& signatures() const noexcept { return _sig; }

private:
    OutputCache _cache;
    SignatureMap _sig;
};

}  // namespace mosaro
