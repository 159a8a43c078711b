/*
 * Runs a three-way merge from the command line: loads three graphs, merges them with the default
 * options, reports conflicts, then writes the result. Conflicts do not change the return value, so
 * a caller learns of them only from the printed lines.
 */
#include "mosaro/node_editor/graph_merge.hpp"

#include <ostream>
#include <utility>

#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_diff.hpp"
#include "mosaro/node_editor/graph_io.hpp"

namespace mosaro {

int graph_merge_main(std::span<const std::string> args, std::ostream& out) {
    if (args.size() != 3 && args.size() != 4) {
        out << "Usage: graph_merge <base.json> <ours.json> <theirs.json> [out.json]\n";
        return 2;
    }
    const Value base = _load_any(args[0]);
    const Value ours = _load_any(args[1]);
    const Value theirs = _load_any(args[2]);
    MergeResult result = merge_graph_dict(base, ours, theirs);

    if (!result.conflicts.empty()) {
        // Caps the listing, not the count: 25 conflicts print "Conflicts: 25", 20 lines and "...",
        // while exactly 20 print no "...".
        constexpr std::size_t SHOWN = 20;
        out << "Conflicts: " << result.conflicts.size() << '\n';
        for (std::size_t i = 0; i < result.conflicts.size() && i < SHOWN; ++i)
            out << "- " << result.conflicts[i].kind << ' ' << result.conflicts[i].key << '\n';
        if (result.conflicts.size() > SHOWN) out << "...\n";
    }

    Dict doc;
    // The "graph" key makes load_graph treat the output as a payload.
    doc.append_unchecked("graph", std::move(result.graph));
    const std::string text = dumps_json(Value(std::move(doc)), {.indent = 2, .sort_keys = true});
    if (args.size() == 3) {
        out << text << '\n';
    } else {
        // The report stands even when the write below fails.
        out.flush();
        write_text_file(expand_user(args[3]), text);
    }
    return 0;
}

}  // namespace mosaro
