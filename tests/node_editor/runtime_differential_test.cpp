// Random edit sequences against one runner, every run compared with a fresh
// run of the same graph without cache or signatures: whatever the runner
// reuses, it must hand out what computing afresh gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mosaro/node_editor/runtime.hpp"

using namespace mosaro;

namespace {

// Types that share their ports (inputs a and b, output out), so that any node
// can take any type. Every result depends on the type, the inputs and k only.
NodeRegistry differential_registry() {
    NodeRegistry reg;
    const auto def = [&](const char* type, std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t)> f) {
        reg.register_node(NodeDefinition{
            .schema = {.type = type, .label = type, .inputs = {{.name = "a"}, {.name = "b"}}, .outputs = {{.name = "out"}}},
            .compute = [f](const NodeInstance& n, const Dict& in) {
                const auto arg = [&](const char* port) {
                    const Value* v = in.get(port);
                    return v && !v->is_none() ? v->as_int() : std::int64_t{0};
                };
                return Value::dict({{"out", f(arg("a"), arg("b"), n.params.at("k").as_int())}});
            }});
    };
    def("sum", [](std::int64_t a, std::int64_t b, std::int64_t k) { return (a + b + k) % 1009; });
    def("diff", [](std::int64_t a, std::int64_t b, std::int64_t k) -> std::int64_t {
        if (k == 5) throw ValueError("k is 5");
        return (a - b + k) % 1009;
    });
    def("scale", [](std::int64_t a, std::int64_t b, std::int64_t k) { return (a + b) * k % 1009; });
    reg.register_node(NodeSchema{
        .type = "hollow", .label = "hollow", .inputs = {{.name = "a"}, {.name = "b"}}, .outputs = {{.name = "out"}}});
    return reg;
}

// A node without compute hook spoils everything downstream of it: rare.
const char* const TYPES[] = {"sum", "diff", "scale", "sum", "diff", "scale", "hollow"};
constexpr std::int64_t NODES = 6;

// Statuses, errors and outputs of a traced run, with "cached" read as "ok".
std::string traced_outcome(const GraphRunResult& r) {
    std::string out;
    for (const auto& [id, info] : r.info) {
        out += std::to_string(id) + ":" + (info.status == "cached" ? "ok" : info.status);
        if (!info.error.empty()) out += "(" + info.error + ")";
        out += "=" + repr(Value(r.outputs.at(id))) + " ";
    }
    if (r.stopped_at) out += "| stopped " + std::to_string(*r.stopped_at) + " " + r.stopped_reason;
    return out;
}

std::string plain_outcome(const std::function<GraphOutputs()>& run) {
    try {
        std::string out;
        for (const auto& [id, outputs] : run()) out += std::to_string(id) + "=" + repr(Value(outputs)) + " ";
        return out;
    } catch (const std::exception& e) {
        return describe(e);
    }
}

class Sequence {
public:
    Sequence(const NodeRegistry& reg, std::uint32_t seed) : _reg(reg), _rng(seed) {
        for (std::int64_t id = 1; id <= NODES; ++id) {
            NodeInstance n{.id = id, .type = TYPES[_pick(std::size(TYPES))], .label = "n"};
            n.in_attr.set("a", _st.take_attr_id());
            n.in_attr.set("b", _st.take_attr_id());
            n.out_attr.set("out", _st.take_attr_id());
            n.params.set("k", _pick(6));
            _st.nodes.set(id, std::move(n));
            _st.next_node_id = id + 1;
        }
        for (int i = 0; i < 4; ++i) _add_link(_random_link());
    }

    // One random step; false with a message in `failure` when a run differed.
    // Partial runs come often, and links come back often, so that nodes left
    // out of a run while a link was away are common.
    bool step(std::string& failure) {
        enum Op { K, UNLINK, LINK, RELINK, TYPE, PARTIAL, FULL, PLAIN, DETOUR };
        static constexpr Op OPS[] = {K,    K,      K,      UNLINK,  UNLINK,  LINK,    RELINK, RELINK,
                                     TYPE, DETOUR, DETOUR, PARTIAL, PARTIAL, PARTIAL, FULL,   FULL, PLAIN};
        switch (OPS[_pick(std::size(OPS))]) {
            case K:
                _set_k(_some_node(0));
                return true;
            case UNLINK:
                _unlink();
                return true;
            case LINK:
                _add_link(_random_link());
                return true;
            case RELINK:
                _relink();
                return true;
            case TYPE: {
                const std::int64_t id = 1 + _pick(NODES);
                _st.nodes.at(id).type = TYPES[_pick(std::size(TYPES))];
                _log += "type" + std::to_string(id) + " ";
                return true;
            }
            case PARTIAL:
                return _traced(_partial_options(), failure);
            case FULL:
                return _traced(_full_options(), failure);
            case PLAIN:
                return _plain(failure);
            case DETOUR:
                // A link away while its source changes and a part of the graph
                // runs, then the same connection back.
                if (!_unlink()) return true;
                _set_k(_some_node(0));
                if (!_traced(_partial_options(), failure)) return false;
                _relink();
                return true;
        }
        return true;
    }

    const std::string& log() const { return _log; }

private:
    std::int64_t _pick(std::size_t n) { return static_cast<std::int64_t>(_rng() % n); }

    // From a lower id to a higher one: never a cycle.
    Link _random_link() {
        const std::int64_t from = 1 + _pick(NODES - 1);
        const std::int64_t to = from + 1 + _pick(static_cast<std::size_t>(NODES - from));
        return Link{.start_attr = _st.nodes.at(from).out_attr.at("out"),
                    .end_attr = _st.nodes.at(to).in_attr.at(_pick(2) ? "a" : "b")};
    }
    void _set_k(std::int64_t id) {
        _st.nodes.at(id).params.set("k", _pick(6));
        _log += "k" + std::to_string(id) + " ";
    }
    // Removes a random link, kept for _relink; false when there is none.
    bool _unlink() {
        if (_st.links.empty()) return false;
        const auto it = std::next(_st.links.begin(), static_cast<std::ptrdiff_t>(_pick(_st.links.size())));
        _removed.push_back(it->second);
        _log += "unlink" + std::to_string(it->first) + " ";
        _st.links.erase(it->first);
        return true;
    }
    // The connection removed last, back under a new link id.
    void _relink() {
        if (_removed.empty()) return;
        _add_link(_removed.back());
        _removed.pop_back();
    }
    void _add_link(Link link) {
        link.id = _st.take_link_id();
        _st.links.set(link.id, link);
        _log += "link" + std::to_string(link.id) + "(" + std::to_string(link.start_attr) + "->" +
                std::to_string(link.end_attr) + ") ";
    }

    // Any node, or often one end of the connection removed last (`end` 0: its
    // source, 1: its reader): the nodes whose changes and visits matter while
    // the link is away.
    std::int64_t _some_node(int end) {
        if (!_removed.empty() && _pick(2)) {
            const Link& link = _removed.back();
            for (const auto& [id, n] : _st.nodes) {
                if (end == 0 && n.out_attr.at("out") == link.start_attr) return id;
                if (end == 1 && (n.in_attr.at("a") == link.end_attr || n.in_attr.at("b") == link.end_attr)) return id;
            }
        }
        return 1 + _pick(NODES);
    }
    std::vector<std::int64_t> _some_ids(int most, int end) {
        std::vector<std::int64_t> ids;
        for (int n = static_cast<int>(_pick(static_cast<std::size_t>(most))) + 1; n > 0; --n)
            ids.push_back(_some_node(end));
        return ids;
    }
    TracedRunOptions _partial_options() {
        TracedRunOptions opts{.strict = _pick(2) == 0, .stop_on_error = _pick(2) == 0};
        if (_pick(4)) opts.targets = _some_ids(2, 0);
        if (!opts.targets || !_pick(3)) opts.breakpoints = _some_ids(1, 1);
        return opts;
    }
    TracedRunOptions _full_options() { return {.strict = _pick(2) == 0, .stop_on_error = _pick(2) == 0}; }

    static std::string _describe(const TracedRunOptions& o) {
        std::string out = "run(";
        if (o.targets) {
            out += "targets";
            for (std::int64_t t : *o.targets) out += " " + std::to_string(t);
            out += "; ";
        }
        if (!o.breakpoints.empty()) {
            out += "breakpoints";
            for (std::int64_t b : o.breakpoints) out += " " + std::to_string(b);
            out += "; ";
        }
        return out + (o.strict ? "strict" : "lenient") + (o.stop_on_error ? ", stop" : ", go on") + ") ";
    }

    bool _traced(const TracedRunOptions& opts, std::string& failure) {
        _log += _describe(opts);
        const std::string cached = traced_outcome(_runner.run_traced(_reg, _st, opts));
        _log += "=> " + cached + "\n";
        const std::string fresh = traced_outcome(run_graph_traced(_reg, _st, opts));
        if (cached == fresh) return true;
        failure = "traced run gave\n  " + cached + "\nfresh run gives\n  " + fresh;
        return false;
    }

    bool _plain(std::string& failure) {
        RunOptions opts{.strict = _pick(2) == 0};
        if (_pick(2)) opts.targets = _some_ids(2, 0);
        _log += "plain ";
        const std::string cached = plain_outcome([&] { return _runner.run(_reg, _st, opts); });
        const std::string fresh = plain_outcome([&] { return run_graph(_reg, _st, opts); });
        if (cached == fresh) return true;
        failure = "plain run gave\n  " + cached + "\nfresh run gives\n  " + fresh;
        return false;
    }

    const NodeRegistry& _reg;
    std::mt19937 _rng;
    GraphState _st;
    GraphRunner _runner;
    std::vector<Link> _removed;
    std::string _log;
};

TEST(StaleCache, RandomEditsMatchFreshRuns) {
    const NodeRegistry reg = differential_registry();
    int failures = 0;
    for (std::uint32_t seed = 1; seed <= 1000 && failures < 3; ++seed) {
        Sequence sequence(reg, seed);
        std::string failure;
        for (int step = 0; step < 60; ++step) {
            if (sequence.step(failure)) continue;
            ADD_FAILURE() << "seed " << seed << ", after: " << sequence.log() << "\n" << failure;
            ++failures;
            break;
        }
    }
}

}  // namespace
