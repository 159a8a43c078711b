#pragma once
// The command-line merge tool:
//
//   graph_merge base.json ours.json theirs.json [out.json]
//
// Loads the three graph files (base first; the first failure stops the run),
// merges them with merge_graph_dict preferring "ours", prints the conflicts
// ("Conflicts: N", then up to 20 lines "- {kind} {key}", then "..." when there
// are more) and writes {"graph": <merged graph>} as sorted JSON with indent 2:
// to `out` followed by a line end, or, given a fourth argument (whatever its
// text, "-" included), to that file ("~" expanded, the folder must exist),
// replaced as a whole and ending with the closing brace. The merged document
// has no version keys, so it loads as version 0.

#include <iosfwd>
#include <span>
#include <string>

namespace mosaro {

// Returns 0 after a completed merge, conflicts or not; 2 after printing
// "Usage: graph_merge <base.json> <ours.json> <theirs.json> [out.json]" for a
// wrong number of arguments. Other failures are thrown; the conflict lines are
// printed (and `out` flushed) before the output file is written.
int graph_merge_main(std::span<const std::string> args, std::ostream& out);

}  // namespace mosaro
