// graph_diff a.json b.json: what changed from the first graph file to the second.
#include "mosaro/node_editor/graph_diff.hpp"

#include "tool_main.hpp"

int main(int argc, char** argv) { return mosaro::run_tool(argc, argv, mosaro::graph_diff_main); }
