#include "mosaro/node_editor/runtime.hpp"

#include "mosaro/core/unicode.hpp"
#include "mosaro/node_editor/fingerprint_writer.hpp"
#include "mosaro/node_editor/id_index.hpp"
#include "mosaro/node_editor/output_capture.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

namespace mosaro {

// ===========================================================================
// Errors

namespace {

std::string compute_error_text(std::int64_t node_id, std::string_view node_type, std::string_view message) {
    std::string out = "NodeComputeError(node_id=";
    out += std::to_string(node_id);
    out += ", type=";
    out += node_type;
    out += "): ";
    out += message;
    return out;
}

}  // namespace

NodeComputeError::NodeComputeError(std::int64_t node_id_, std::string node_type_, std::string message_)
    : Error(compute_error_text(node_id_, node_type_, message_)),
      node_id(node_id_),
      node_type(std::move(node_type_)),
      message(std::move(message_)) {}

// ===========================================================================
// Fingerprints of the runs

namespace {

// The fingerprint of the pair (inputs, params), what a cache entry is keyed
// by, written into `w` afresh.
const Fingerprint& input_fingerprint(FingerprintWriter& w, const Dict& inputs, const Dict& params) {
    w.reset();
    w.tuple(2);
    w.dict(inputs, 1);
    w.dict(params, 1);
    return w.current();
}

// The fingerprint of (type, params, inbound connections), the inbound map
// being port name -> list of (source id, source port) pairs, written into `w`
// afresh.
const Fingerprint& structural_signature(FingerprintWriter& w, const NodeInstance& node,
                                        const PortSources* inbound) {
    w.reset();
    w.tuple(3);
    w.text(node.type);
    w.dict(node.params, 1);
    if (!inbound) {
        w.tuple(0);
        return w.current();
    }
    w.tuple(inbound->size());
    FingerprintWriter::sorted_by_key(*inbound, w.sort_scratch(), [&](const std::string& port,
                                                                  const std::vector<PortSource>& sources) {
        w.tuple(2);
        w.text(port);
        w.tuple(sources.size());
        for (const auto& [src, src_port] : sources) {
            w.tuple(2);
            w.integer(src);
            w.text(src_port);
        }
    });
    return w.current();
}

using detail::LogBuffer;
using detail::StreamCapture;

// ===========================================================================
// Failure texts

// The first `max_chars` characters of s, as utf8_char_size() takes them apart:
// every byte counts, so the limit holds for text that is not UTF-8 too.
std::string head_chars(std::string s, std::size_t max_chars) {
    const char* const end = s.data() + s.size();
    const char* p = s.data();
    for (std::size_t chars = 0; p < end && chars < max_chars; ++chars) p += utf8_char_size(p, end);
    s.resize(static_cast<std::size_t>(p - s.data()));
    return s;
}

// The stack trace text of a failure. C++ keeps no stack entries in its
// exceptions, so the text lists the chain of failures instead: the failure
// itself, then what it was raised from (std::nested_exception), one line each,
// at most 20, cut to the first 4000 characters.
std::string trace_text(std::exception_ptr failure) {
    constexpr int MAX_ENTRIES = 20;
    constexpr std::size_t MAX_CHARS = 4000;
    std::string out;
    for (int entry = 0; failure && entry < MAX_ENTRIES; ++entry) {
        std::exception_ptr cause;
        if (entry > 0) out += "raised from: ";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            out += describe(e);
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) cause = nested->nested_ptr();
        } catch (...) {
            out += describe_current_exception();
        }
        out += '\n';
        failure = cause;
    }
    return head_chars(std::move(out), MAX_CHARS);
}

// "Kind: message" of a caught failure.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return describe_current_exception();
    }
}

// ===========================================================================
// Shared parts of both runs

const PortSources* inbound_of(const GraphCompileResult& plan, std::int64_t nid) { return plan.inputs.get(nid); }

// A set of node ids in a few flat arrays: no allocation per id.
class IdSet {
public:
    explicit IdSet(const detail::IdSpan& span) : _index(span) {}
    bool insert(std::int64_t id) {
        if (_index.contains(id)) return false;
        _index.set(id, 1);
        return true;
    }
    bool contains(std::int64_t id) const noexcept { return _index.contains(id); }

private:
    detail::IdIndex<std::uint8_t> _index;
};

detail::IdSpan span_of(const std::vector<std::int64_t>& ids) {
    detail::IdSpan span;
    for (std::int64_t id : ids) span.add(id);
    return span;
}

// The output maps a run has recorded, with a flat index from node id to
// slot, so that reading an upstream result or recording a node hashes
// nothing. A traced run records its NodeRunInfo beside each output map, in
// the same slot.
class RecordedOutputs {
public:
    RecordedOutputs(GraphOutputs& outputs, const detail::IdSpan& span,
                    OrderedMap<std::int64_t, NodeRunInfo>* info = nullptr)
        : _outputs(outputs), _info(info), _pos(span) {}

    const Dict* get(std::int64_t id) const noexcept {
        const std::uint32_t* at = _pos.find(id);
        return at ? &_outputs.slot(*at)->second : nullptr;
    }

    // Records the node's outputs; a node recorded before is replaced in place.
    void set(std::int64_t id, Dict outputs) {
        if (const std::uint32_t* at = _pos.find(id)) {
            _outputs.slot(*at)->second = std::move(outputs);
            return;
        }
        _outputs.append_unchecked(id, std::move(outputs));
        _pos.set(id, static_cast<std::uint32_t>(_outputs.slot_count() - 1));
    }
    // Traced runs: both records of a node.
    NodeRunInfo& set(std::int64_t id, Dict outputs, NodeRunInfo info) {
        if (const std::uint32_t* at = _pos.find(id)) {
            _outputs.slot(*at)->second = std::move(outputs);
            return _info->slot(*at)->second = std::move(info);
        }
        NodeRunInfo& recorded = _info->append_unchecked(id, std::move(info));
        set(id, std::move(outputs));
        return recorded;
    }

private:
    GraphOutputs& _outputs;
    OrderedMap<std::int64_t, NodeRunInfo>* _info;
    detail::IdIndex<std::uint32_t> _pos;
};

template <class F>
void for_each_source(const GraphCompileResult& plan, std::int64_t dst, F&& f) {
    const PortSources* inbound = inbound_of(plan, dst);
    if (!inbound) return;
    for (const auto& [port, sources] : *inbound)
        for (const auto& [src, src_port] : sources) f(src);
}

// The targets and every node upstream of them.
IdSet upstream_closure(const GraphCompileResult& plan, const detail::IdSpan& span,
                       const std::vector<std::int64_t>& targets) {
    IdSet want(span);
    std::vector<std::int64_t> work;
    for (std::int64_t t : targets)
        if (want.insert(t)) work.push_back(t);
    while (!work.empty()) {
        const std::int64_t t = work.back();
        work.pop_back();
        for_each_source(plan, t, [&](std::int64_t src) {
            if (want.insert(src)) work.push_back(src);
        });
    }
    return want;
}

// The run order: the plan order, cut down to `want` when targets were given.
std::vector<std::int64_t> run_order(const GraphCompileResult& plan, const detail::IdSpan& span,
                                    const std::optional<std::vector<std::int64_t>>& targets) {
    if (!targets) return plan.order;
    const IdSet want = upstream_closure(plan, span, *targets);
    std::vector<std::int64_t> order;
    for (std::int64_t nid : plan.order)
        if (want.contains(nid)) order.push_back(nid);
    return order;
}

// The sources of every node of `order` for which within(source) holds.
template <class Within>
IdSet consumed_nodes(const GraphCompileResult& plan, const std::vector<std::int64_t>& order,
                     const detail::IdSpan& span, Within&& within) {
    IdSet needed(span);
    for (std::int64_t dst : order)
        for_each_source(plan, dst, [&](std::int64_t src) {
            if (within(src)) needed.insert(src);
        });
    return needed;
}

// The first port of that name, or null.
const PortSchema* find_port(const std::vector<PortSchema>& ports, std::string_view name) {
    for (const PortSchema& p : ports)
        if (p.name == name) return &p;
    return nullptr;
}

bool port_takes_many(const NodeSchema& schema, const std::string& port) {
    const PortSchema* p = find_port(schema.inputs, port);
    return p && p->multiple;
}

// Gathers a node's inputs from the outputs recorded so far: per port of the
// plan, a list of all linked values for a `multiple` port, else the last linked
// value (none when the port lists no link). Returns why the inputs cannot be
// gathered ("" when they can); gathering stops at the first such problem.
// `inputs` holds the previous node's inputs, or nothing: when they were for
// the same ports in the same order, their entries take the new values in
// place, else it is emptied (keeping its room).
std::string gather_inputs(const NodeSchema& schema, const PortSources* inbound, const RecordedOutputs& outputs,
                          Dict& inputs) {
    if (!inbound) {
        inputs.clear();
        return {};
    }
    bool same_ports = inputs.size() == inbound->size();
    auto port = inbound->begin();
    for (auto it = inputs.begin(); same_ports && it != inputs.end(); ++it, ++port) same_ports = it->first == port->first;
    if (!same_ports) inputs.clear();
    auto slot = inputs.begin();
    for (const auto& [port, sources] : *inbound) {
        const bool many = port_takes_many(schema, port);
        List vals;
        if (many) vals.reserve(sources.size());
        const Value* last = nullptr;
        for (const auto& [src, src_port] : sources) {
            const Dict* src_out = outputs.get(src);
            if (!src_out) return "missing upstream result from node " + std::to_string(src);
            last = src_out->get(src_port);
            if (!last) return "upstream node " + std::to_string(src) + " has no output '" + src_port + "'";
            if (many) vals.push_back(*last);
        }
        Value value = many ? Value(std::move(vals)) : last ? *last : Value();
        if (same_ports)
            (slot++)->second = std::move(value);
        else
            inputs.append_unchecked(port, std::move(value));  // the plan's ports are distinct keys
    }
    return {};
}

[[noreturn]] void throw_missing_node(std::int64_t nid) {
    throw ValueError("Missing node id=" + std::to_string(nid) + " in GraphState");
}

CacheEntry* matching_entry(OutputCache* cache, const NodeInstance& node) {
    if (!cache) return nullptr;
    auto it = cache->find(node.id);
    if (it == cache->end() || it->second.node_type != node.type) return nullptr;
    return &it->second;
}

// The next stamp of the sequence that cache entries are stamped from: greater
// than every stamp handed out before, in any thread.
std::uint64_t next_stamp() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Makes (fingerprint, type, a copy of outputs) the node's cache entry, in the
// room of the entry it replaces, made and checked now; returns the stamp. A
// failure leaves the node without entry, never with a mixed one.
std::uint64_t store_entry(OutputCache& cache, const NodeInstance& node, const Fingerprint& fp, const Dict& outputs) {
    auto [it, added] = cache.try_emplace(node.id);
    try {
        it->second.fingerprint = fp;
        it->second.node_type = node.type;
        it->second.outputs = outputs;
    } catch (...) {
        cache.erase(it);
        throw;
    }
    it->second.made = it->second.checked = next_stamp();
    return it->second.made;
}

const char* const MISSING_HOOK = "missing compute() implementation";
const char* const NOT_A_DICT = "compute() must return a dict of outputs";

}  // namespace

std::optional<PortSchema> _port_schema_by_name(const NodeRegistry& reg, std::string_view node_type,
                                               std::string_view dir, std::string_view name) {
    const std::shared_ptr<const NodeSchema> schema = reg.schema(node_type);
    const PortSchema* p = find_port(dir == "in" ? schema->inputs : schema->outputs, name);
    if (!p) return std::nullopt;
    return *p;
}

// ===========================================================================
// Plain run

GraphOutputs run_graph(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts, OutputCache* cache) {
    std::optional<GraphCompileResult> compiled;
    if (!opts.plan) compiled = compile_graph(reg, st);
    const GraphCompileResult& plan = opts.plan ? *opts.plan : *compiled;

    GraphOutputs results;
    const detail::IdSpan span = span_of(plan.order);
    std::vector<std::int64_t> cut;
    if (opts.targets) cut = run_order(plan, span, opts.targets);
    const std::vector<std::int64_t>& order = opts.targets ? cut : plan.order;
    results.reserve(order.size());
    RecordedOutputs recorded(results, span);
    // Per node scratch, reused so that a node costs no allocation for them.
    Dict inputs;
    FingerprintWriter fp;
    // Only a node without hook asks whether it is read; most runs never do.
    std::optional<IdSet> needed;
    auto is_needed = [&](std::int64_t id) {
        if (!needed) needed = consumed_nodes(plan, order, span, [](std::int64_t) { return true; });
        return needed->contains(id);
    };

    for (std::int64_t nid : order) {
        const NodeInstance* node = st.nodes.get(nid);
        if (!node) throw_missing_node(nid);
        const NodeRegistry::DefinitionPtr def = reg.get(node->type);
        if (!def->compute) {
            if (!opts.strict && !is_needed(node->id)) {
                recorded.set(node->id, Dict{});
                continue;
            }
            throw NodeComputeError(node->id, node->type, MISSING_HOOK);
        }
        std::string problem = gather_inputs(def->schema, inbound_of(plan, nid), recorded, inputs);
        if (!problem.empty()) throw NodeComputeError(node->id, node->type, std::move(problem));

        const Fingerprint& key = input_fingerprint(fp, inputs, node->params);
        if (CacheEntry* entry = matching_entry(cache, *node); entry && entry->fingerprint == key) {
            entry->checked = next_stamp();
            recorded.set(node->id, entry->outputs);
            continue;
        }

        Value out;
        try {
            out = def->compute(*node, inputs);
        } catch (const abi::__forced_unwind&) {
            throw;  // thread cancellation must unwind
        } catch (...) {
            std::throw_with_nested(
                NodeComputeError(node->id, node->type, failure_text(std::current_exception())));
        }
        if (!out.is_dict()) throw NodeComputeError(node->id, node->type, NOT_A_DICT);
        Dict& out_d = out.as_dict();
        if (cache) store_entry(*cache, *node, key, out_d);
        recorded.set(node->id, std::move(out_d));
    }
    return results;
}

// ===========================================================================
// Traced run

namespace {

class TracedRun {
public:
    TracedRun(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts, OutputCache* cache,
              SignatureMap* sig)
        : _reg(reg), _st(st), _opts(opts), _cache(cache), _sig(sig) {}

    GraphRunResult run() {
        if (!_opts.plan) _compiled = compile_graph(_reg, _st);
        _plan = _opts.plan ? _opts.plan : &*_compiled;
        _bp.insert(_opts.breakpoints.begin(), _opts.breakpoints.end());
        _prune();
        _plan_run();
        _visit_all();
        return std::move(_result);
    }

private:
    // Entries of nodes that are gone from the graph.
    void _prune() {
        auto prune = [&](auto& map) {
            for (auto it = map.begin(); it != map.end();) {
                if (_st.nodes.contains(it->first)) ++it;
                else it = map.erase(it);
            }
        };
        if (_cache) prune(*_cache);
        if (_sig) prune(*_sig);
    }

    // Order, needed and dirty, and the sources of each run node. Per-node state
    // lives in flat arrays by slot (a node's index among the distinct ids of
    // the order). Signatures are computed here but stored only when a visit
    // settles the node (_settle).
    void _plan_run() {
        const detail::IdSpan plan_span = span_of(_plan->order);
        _order = run_order(*_plan, plan_span, _opts.targets);
        const detail::IdSpan span = span_of(_order);
        _slot.emplace(span);
        for (std::int64_t nid : _order) {
            if (_slot->contains(nid)) continue;
            _slot->set(nid, static_cast<std::uint32_t>(_slot_ids.size()));
            _slot_ids.push_back(nid);
        }
        const std::size_t slots = _slot_ids.size();
        _dirty.assign(slots, 1);
        _made.assign(slots, 0);
        _current_sig.resize(slots);
        _result.outputs.reserve(_order.size());
        _result.info.reserve(_order.size());
        _recorded.emplace(_result.outputs, span, &_result.info);
        if (!_sig) return;

        // The sources of each slot (NO_SLOT: outside the run), and its
        // consumers within the run, as flat adjacency lists.
        _source_first.assign(slots + 1, 0);
        _sources.reserve(slots);  // a node has one source or so
        std::vector<std::uint32_t> first(slots + 1, 0), consumers;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::uint32_t> fill;
            if (pass == 1) {
                for (std::size_t s = 0; s < slots; ++s) first[s + 1] += first[s];
                consumers.resize(first[slots]);
                fill.assign(first.begin(), first.end() - 1);
            }
            for (std::size_t s = 0; s < slots; ++s) {
                for_each_source(*_plan, _slot_ids[s], [&](std::int64_t src) {
                    const std::uint32_t* from = _slot->find(src);
                    if (pass == 0) _sources.push_back(from ? *from : NO_SLOT);
                    if (!from) return;
                    if (pass == 0) ++first[*from + 1];
                    else consumers[fill[*from]++] = static_cast<std::uint32_t>(s);
                });
                if (pass == 0) _source_first[s + 1] = static_cast<std::uint32_t>(_sources.size());
            }
        }

        std::vector<std::uint32_t> work;
        for (std::size_t s = 0; s < slots; ++s) {
            const std::int64_t nid = _slot_ids[s];
            const NodeInstance* node = _st.nodes.get(nid);
            _dirty[s] = 0;
            if (!node) continue;  // the visit fails on it
            const Fingerprint& cur = structural_signature(_fp, *node, inbound_of(*_plan, nid));
            auto prev = _sig->find(nid);
            const bool same = prev != _sig->end() && prev->second == cur;
            // An unchanged signature stays where it is; settling the node then
            // has nothing to store.
            if (!same) _current_sig[s] = cur;
            if (!same || !_cache || !_cache->contains(nid)) {
                _dirty[s] = 1;
                work.push_back(static_cast<std::uint32_t>(s));
            }
        }
        while (!work.empty()) {
            const std::uint32_t d = work.back();
            work.pop_back();
            for (std::uint32_t k = first[d]; k < first[d + 1]; ++k) {
                const std::uint32_t s = consumers[k];
                if (_dirty[s]) continue;
                _dirty[s] = 1;
                work.push_back(s);
            }
        }
    }

    void _visit_all() {
        for (std::int64_t nid : _order) {
            if (!_bp.empty() && _bp.contains(nid)) {
                _stop(nid, "breakpoint");
                return;
            }
            if (!_visit(*_slot->find(nid), nid)) return;
        }
    }

    // Visits one node; false when the run stops at it.
    bool _visit(std::uint32_t slot, std::int64_t nid) {
        const NodeInstance* node = _st.nodes.get(nid);
        if (!node) throw_missing_node(nid);
        const NodeRegistry::DefinitionPtr def = _reg.get(node->type);

        // Clean: unchanged signature, nothing changed upstream, and a result
        // made from the outputs its sources have now.
        if (!_dirty[slot]) {
            if (const CacheEntry* entry = matching_entry(_cache, *node);
                entry && _sources_older_than(slot, entry->checked)) {
                _record(*node, entry->outputs, "cached");
                _made[slot] = entry->made;
                _settle(slot, nid);
                return true;
            }
        }

        std::string skip_reason = gather_inputs(def->schema, inbound_of(*_plan, nid), *_recorded, _inputs);
        if (!skip_reason.empty()) {
            _record(*node, Dict{}, "skipped", std::move(skip_reason));
            _unsettle(nid);
            return true;
        }

        if (!def->compute) {
            _unsettle(nid);
            if (!_opts.strict && !_is_needed(node->id)) {
                _record(*node, Dict{}, "skipped");
                return true;
            }
            _record(*node, Dict{}, "error", MISSING_HOOK);
            return _go_on_after_error(*node);
        }

        const Fingerprint& key = input_fingerprint(_fp, _inputs, node->params);
        if (CacheEntry* entry = matching_entry(_cache, *node); entry && entry->fingerprint == key) {
            entry->checked = next_stamp();  // its outputs are those of the sources' outputs now
            _record(*node, entry->outputs, "cached");
            _made[slot] = entry->made;
            _settle(slot, nid);
            return true;
        }

        Value out;
        std::exception_ptr failure;
        const auto t0 = std::chrono::steady_clock::now();
        _log.reset();
        {
            StreamCapture::Scope capture(_capture);
            try {
                out = def->compute(*node, _inputs);
            } catch (const abi::__forced_unwind&) {
                throw;  // thread cancellation must unwind; the capture ends on the way
            } catch (...) {
                failure = std::current_exception();
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

        if (failure) {
            _unsettle(nid);
            NodeRunInfo& info = _record(*node, Dict{}, "error", failure_text(failure), ms, _log.clipped());
            info.traceback = trace_text(failure);
            return _go_on_after_error(*node);
        }
        if (!out.is_dict()) {
            _unsettle(nid);
            _record(*node, Dict{}, "error", NOT_A_DICT, ms, _log.clipped());
            return _go_on_after_error(*node);
        }
        Dict& out_d = out.as_dict();
        _made[slot] = _cache ? store_entry(*_cache, *node, key, out_d) : next_stamp();
        _record(*node, std::move(out_d), "ok", {}, ms, _log.clipped());
        _settle(slot, nid);
        return true;
    }

    NodeRunInfo& _record(const NodeInstance& node, Dict outputs, const char* status, std::string error = {},
                         double ms = 0.0, std::string log = {}) {
        return _recorded->set(node.id, std::move(outputs),
                              NodeRunInfo{.node_id = node.id,
                                          .node_type = node.type,
                                          .status = status,
                                          .time_ms = ms,
                                          .error = std::move(error),
                                          .log = std::move(log)});
    }

    bool _go_on_after_error(const NodeInstance& node) {
        if (!_opts.stop_on_error) return true;
        _stop(node.id, "error");
        return false;
    }

    void _stop(std::int64_t at, const char* reason) {
        _result.stopped_at = at;
        _result.stopped_reason = reason;
    }

    // The node's cache entry matches its signature and its current inputs.
    void _settle(std::uint32_t slot, std::int64_t nid) {
        if (_sig && _current_sig[slot]) (*_sig)[nid] = std::move(*_current_sig[slot]);
    }
    // The node has no valid result for its current signature.
    void _unsettle(std::int64_t nid) {
        if (_sig) _sig->erase(nid);
    }
    // Whether every source of the node has, in this run, outputs made before
    // `checked`: outputs its cache entry was made from, or found equal to. A
    // source that recomputed since, in this run or in one that did not visit
    // the node (a link may have been away meanwhile), has a later stamp; one
    // without outputs in this run has none.
    bool _sources_older_than(std::uint32_t slot, std::uint64_t checked) const {
        for (std::uint32_t k = _source_first[slot]; k < _source_first[slot + 1]; ++k) {
            const std::uint32_t src = _sources[k];
            if (src == NO_SLOT || _made[src] == 0 || _made[src] > checked) return false;
        }
        return true;
    }
    // Whether another node of the run reads the node's outputs; worked out on
    // first use, since only nodes without hook ask.
    bool _is_needed(std::int64_t id) {
        if (!_needed)
            _needed = consumed_nodes(*_plan, _slot_ids, span_of(_slot_ids),
                                     [&](std::int64_t src) { return _slot->contains(src); });
        return _needed->contains(id);
    }

    static constexpr std::uint32_t NO_SLOT = 0xFFFFFFFF;

    const NodeRegistry& _reg;
    const GraphState& _st;
    const TracedRunOptions& _opts;
    OutputCache* _cache;
    SignatureMap* _sig;

    std::optional<GraphCompileResult> _compiled;
    const GraphCompileResult* _plan = nullptr;
    std::unordered_set<std::int64_t> _bp;
    std::vector<std::int64_t> _order;
    std::optional<detail::IdIndex<std::uint32_t>> _slot;  // node id -> slot
    std::vector<std::int64_t> _slot_ids;                 // slot -> node id
    std::optional<IdSet> _needed;
    std::vector<std::uint8_t> _dirty;                      // by slot
    std::vector<std::optional<Fingerprint>> _current_sig;  // by slot; none: as stored
    // By slot: the stamp of the outputs recorded for the node in this run (its
    // cache entry's `made`, or a new one), 0 while it has none worth reading.
    std::vector<std::uint64_t> _made;
    // The sources of slot s are _sources[_source_first[s]] up to
    // _sources[_source_first[s + 1]]; filled only with a signature map.
    std::vector<std::uint32_t> _source_first;
    std::vector<std::uint32_t> _sources;
    GraphRunResult _result;
    std::optional<RecordedOutputs> _recorded;  // over _result
    // Per node scratch, reused so that a node costs no allocation for them.
    Dict _inputs;
    FingerprintWriter _fp;
    LogBuffer _log;                 // what the node being computed writes
    StreamCapture _capture{&_log};  // built where the run runs: on its thread, within any outer capture
};

}  // namespace

GraphRunResult run_graph_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts,
                                OutputCache* cache, SignatureMap* sig) {
    return TracedRun(reg, st, opts, cache, sig).run();
}

// ===========================================================================
// Runner

GraphOutputs GraphRunner::run(const NodeRegistry& reg, const GraphState& st, const RunOptions& opts) {
    _sig.clear();
    return run_graph(reg, st, opts, &_cache);
}

GraphRunResult GraphRunner::run_traced(const NodeRegistry& reg, const GraphState& st, const TracedRunOptions& opts) {
    return run_graph_traced(reg, st, opts, &_cache, &_sig);
}

void GraphRunner::clear_cache() noexcept {
    _cache.clear();
    _sig.clear();
}

}  // namespace mosaro
