// Any bytes, read as a graph file, either fail with one of the library's errors
// or load a graph that saves and loads back unchanged. Split at NUL bytes
// (which no JSON text holds) into base, ours and theirs, they either fail the
// same way or merge into a graph that loads, has no difference to itself and
// merges with itself into itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_diff.hpp"
#include "mosaro/node_editor/graph_io.hpp"

using namespace mosaro;

namespace {

void check_graph_file(std::string_view text) {
    GraphState st;
    try {
        st = load_graph(parse_json(text));
    } catch (const Error&) {
        return;
    }
    std::string saved;
    try {
        saved = dumps_json(dump_graph(st));
    } catch (const Error&) {
        return;  // nesting too deep for the payload, or text that is no UTF-8
    }
    if (!(load_graph(parse_json(saved)).to_dict() == st.to_dict())) std::abort();
}

void check_merge(std::string_view text) {
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        const auto nul = text.find('\0');
        if (nul == std::string_view::npos) break;
        parts.push_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    parts.push_back(text);
    while (parts.size() < 3) parts.push_back(parts.back());

    MergeResult merged;
    try {
        const Value base = parse_json(parts[0]), ours = parse_json(parts[1]), theirs = parse_json(parts[2]);
        diff_graph_dict(base, theirs);
        merged = merge_graph_dict(base, ours, theirs, {.prefer = parts[0].size() % 2 ? "ours" : "theirs"});
    } catch (const Error&) {
        return;
    }
    const Value& g = merged.graph;
    if (!diff_graph_dict(g, g).is_empty()) std::abort();
    const MergeResult again = merge_graph_dict(g, g, g);
    if (!(again.graph == g) || !again.conflicts.empty()) std::abort();
    Dict payload;
    payload.append_unchecked("graph", g);
    if (!(load_graph(Value(std::move(payload))).to_dict() == g)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_graph_file(text);
    check_merge(text);
    return 0;
}
