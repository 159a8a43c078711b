/*
 * Lays out small graphs from a stock of node types and records how often each node was computed.
 * The fixture's constructor fills a registry, after which node() and link() build the graph and a
 * test hands reg and st() to a run. The hooks write to one shared map of counts, which calls_of()
 * and total_calls() read and reset_calls() empties between runs. A type has to be registered
 * before node() is called for it, since the ports come from its schema. Two ready-made graphs and
 * a one-line text form of a traced result complete the set.
 */
#pragma once
// Node types and helpers shared by the runner tests. Every compute hook counts
// its calls per node id, so a test can tell a computed node from a cached one.

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "graph_builder.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/runtime.hpp"

namespace mosaro::test {

struct RunnerFixture {
    NodeRegistry reg;
    GraphBuilder g;
    // Shared because the hooks stored in reg hold their own copy of this pointer and not a
    // reference to the fixture. A copied fixture would therefore count into the same map as the
    // first.
    std::shared_ptr<std::map<std::int64_t, int>> calls = std::make_shared<std::map<std::int64_t, int>>();

    RunnerFixture() {
        // operator[] starts an unseen id at 0. The hooks call this before anything else, so a hook
        // that throws has been counted too.
        auto count = [c = calls](const NodeInstance& n) { ++(*c)[n.id]; };
        // The fallback stands in for an absent parameter only; one that is present but none is
        // returned as it is.
        auto param = [](const NodeInstance& n, const char* name, Value fallback) {
            const Value* v = n.params.get(name);
            return v ? *v : fallback;
        };
        // out = params.value
        def("src", {}, {"out"}, [=](const NodeInstance& n, const Dict&) {
            // The value goes out without conversion, unlike in "src2" and "neg", which need an
            // integer to negate.
            count(n);
            return Value::dict({{"out", param(n, "value", 0)}});
        });
        // x = params.value, y = -params.value
        def("src2", {}, {"x", "y"}, [=](const NodeInstance& n, const Dict&) {
            count(n);
            const std::int64_t v = to_int(param(n, "value", 0));
            return Value::dict({{"x", v}, {"y", -v}});
        });
        // out = -params.value: same ports and params as "src", other result
        def("neg", {}, {"out"}, [=](const NodeInstance& n, const Dict&) {
            count(n);
            return Value::dict({{"out", -to_int(param(n, "value", 0))}});
        });
        // y = x + params.step (step 1 by default; a missing x counts as 0)
        def("inc", {"x"}, {"y"}, [=](const NodeInstance& n, const Dict& in) {
            count(n);
            // An x that is present but none counts as 0 as well. With x = 1 and no step given, y
            // is 1 + 1 = 2.
            const Value* x = in.get("x");
            const std::int64_t base = x && !x->is_none() ? to_int(*x) : 0;
            return Value::dict({{"y", base + to_int(param(n, "step", 1))}});
        });
        // sum = a + b
        def("add", {"a", "b"}, {"sum"}, [=](const NodeInstance& n, const Dict& in) {
            // Reads both ports with at() and has no default as "inc" has, so a graph using this
            // type should link both a and b.
            count(n);
            return Value::dict({{"sum", to_int(in.at("a")) + to_int(in.at("b"))}});
        });
        // out = the inputs map itself, to look at what a node was given
        def("echo", {"x"}, {"out"}, [=](const NodeInstance& n, const Dict& in) {
            count(n);
            return Value::dict({{"out", Value(in)}});
        });
        // Registered directly because def() sets nothing but port names. Two inputs share the name
        // "items" and differ in `multiple`, which shows whose flag counts: the first one's, so the
        // node receives a list.
        reg.register_node(NodeDefinition{
            .schema = {.type = "join",
                       .label = "join",
                       .inputs = {{.name = "items", .multiple = true}, {.name = "items"}},
                       .outputs = {{.name = "out"}}},
            .compute = [=](const NodeInstance& n, const Dict& in) {
                count(n);
                return Value::dict({{"out", Value(in)}});
            }});
        // throws ValueError(params.msg, "bad" by default) unless params.ok
        def("fail", {"x"}, {"y"}, [=](const NodeInstance& n, const Dict&) -> Value {
            count(n);
            // With ok set the node succeeds with y = 0, so a test can turn success into failure
            // between two runs by changing one parameter.
            if (param(n, "ok", false).truthy()) return Value::dict({{"y", 0}});
            throw ValueError(to_text(param(n, "msg", "bad")));
        });
        // Throws a standard exception where "fail" throws the library's own ValueError; the run
        // reports this one under the general kind "Exception".
        def("foreign", {}, {"y"}, [=](const NodeInstance& n, const Dict&) -> Value {
            count(n);
            throw std::out_of_range("oops");
        });
        // prints params.n characters of params.ch ("x") and returns them
        def("print", {"x"}, {"out"}, [=](const NodeInstance& n, const Dict&) {
            count(n);
            // n must be zero or more, as a negative number would turn into a huge size_t. Just the
            // first character of ch is used: n = 3 with the default gives "xxx".
            const std::string text(static_cast<std::size_t>(to_int(param(n, "n", 0))),
                                   to_text(param(n, "ch", "x"))[0]);
            std::cout << text;
            return Value::dict({{"out", text}});
        });
        def("print_fail", {}, {"y"}, [=](const NodeInstance& n, const Dict&) -> Value {
            count(n);
            // Both streams are written before the throw, so there is output to look for even
            // though the node fails.
            std::cout << "to out;";
            std::cerr << "to err;";
            std::cout << std::flush;
            throw ValueError("boom");
        });
        // Returns a list on purpose: a run rejects a result that is not a dict and blames this
        // node.
        def("list", {"x"}, {"y"}, [=](const NodeInstance& n, const Dict&) {
            count(n);
            return Value::list({1, 2});
        });
        // An empty dict is a valid result, though the declared "out" is not in it. The error comes
        // up at a node that reads the port, not here.
        def("empty", {}, {"out"}, [=](const NodeInstance& n, const Dict&) {
            count(n);
            return Value(Dict{});
        });
        // Passing a bare schema registers the type without a compute hook.
        reg.register_node(NodeSchema{.type = "nohook", .label = "nohook", .inputs = {{.name = "x"}},
                                     .outputs = {{.name = "y"}}});
    }

    // Each port gets a name and keeps the defaults for everything else. The template takes any
    // callable that fits the compute signature.
    template <class F>
    void def(const std::string& type, std::vector<std::string> ins, std::vector<std::string> outs, F compute) {
        NodeSchema schema{.type = type, .label = type};
        for (auto& p : ins) schema.inputs.push_back({.name = p});
        for (auto& p : outs) schema.outputs.push_back({.name = p});
        reg.register_node(NodeDefinition{.schema = schema, .compute = compute});
    }

    // Adds node `id` of `type` with the ports its schema declares.
    std::int64_t node(std::int64_t id, const std::string& type, Dict params = {}) {
        // The type must be registered at this point, as the pointer is used unchecked. To test an
        // unregistered type, change the node's type afterwards.
        const auto schema = reg.schema(type);
        std::vector<std::string> ins, outs;
        for (const auto& p : schema->inputs) ins.push_back(p.name);
        for (const auto& p : schema->outputs) outs.push_back(p.name);
        g.node(id, type, ins, outs);
        // Found by the id passed in, so give a real one: 0 would make the builder choose another.
        // The parameters are replaced as a whole.
        g.st.nodes.at(id).params = std::move(params);
        return id;
    }
    // The order of calls matters when several links end in one port: a multiple port lists their
    // values in that order, a single port takes the last.
    void link(std::int64_t from, const std::string& out, std::int64_t to, const std::string& in) {
        g.link(from, out, to, in);
    }
    void set_param(std::int64_t id, const std::string& name, Value v) {
        g.st.nodes.at(id).params.set(name, std::move(v));
    }

    int calls_of(std::int64_t id) const {
        // find() leaves the map as it is; a node that was not computed has no entry and counts as
        // 0.
        auto it = calls->find(id);
        return it == calls->end() ? 0 : it->second;
    }
    int total_calls() const {
        int n = 0;
        for (const auto& [id, c] : *calls) n += c;
        return n;
    }
    // Empties the map in place. Assigning a new map to `calls` would cut the hooks off, since they
    // hold the old pointer.
    void reset_calls() { calls->clear(); }

    GraphState& st() { return g.st; }
};

// 1 src -> 2 inc.
inline void source_and_reader(RunnerFixture& f) {
    // Without parameters the source gives 0 and the reader 0 + 1 = 1.
    f.node(1, "src");
    f.node(2, "inc");
    f.link(1, "out", 2, "x");
}

// Chain 1 src(value 1) -> 2 inc -> 3 inc, plus an unrelated 4 src(value 40).
inline void chain_and_island(RunnerFixture& f) {
    // With the default step the chain gives 1, 2 and 3. Node 4 has no link, so a run towards
    // target 2 leaves it out, and node 3 too.
    f.node(1, "src", Dict{{"value", 1}});
    f.node(2, "inc");
    f.node(3, "inc");
    f.node(4, "src", Dict{{"value", 40}});
    f.link(1, "out", 2, "x");
    f.link(2, "y", 3, "x");
}

// "1:ok 2:error(ValueError: bad) 3:skipped(...)", then " | stopped 2 error"
// when the run stopped early.
inline std::string summary(const GraphRunResult& r) {
    std::string out;
    for (const auto& [id, info] : r.info) {
        if (!out.empty()) out += ' ';
        out += std::to_string(id) + ":" + info.status;
        // Skipped and failed nodes get their brackets even when the error text is empty; with any
        // other status an empty error adds nothing.
        if (!info.error.empty() || info.status == "skipped" || info.status == "error") out += "(" + info.error + ")";
    }
    if (r.stopped_at) out += " | stopped " + std::to_string(*r.stopped_at) + " " + r.stopped_reason;
    return out;
}

}  // namespace mosaro::test
