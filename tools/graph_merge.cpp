// graph_merge base.json ours.json theirs.json [out.json]: three-way merge of graph files.
#include "mosaro/node_editor/graph_merge.hpp"

#include "tool_main.hpp"

int main(int argc, char** argv) { return mosaro::run_tool(argc, argv, mosaro::graph_merge_main); }
