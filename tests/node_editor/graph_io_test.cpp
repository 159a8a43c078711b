/*
 * Pins the file form of a graph: the exact text that is written, what loading accepts, and what a
 * failed save leaves behind. A graph state is wrapped in a payload with two versions, written as
 * JSON and read back. The tests share one sample graph with awkward values and one fixed text for
 * the empty graph. Files go to a scratch folder for each test, so a leftover temporary file would
 * show up in a folder listing.
 */
#include "mosaro/node_editor/graph_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/json.hpp"
#include "node_editor/graph_builder.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using mosaro::test::failure_kind_of;
using mosaro::test::failure_of;
using mosaro::test::read_file;
using mosaro::test::ScratchDir;
using mosaro::test::write_file;
namespace fs = std::filesystem;

namespace {

// Compared byte for byte: keys sorted, an indent of two, and no newline at the end. The counters
// are the first ids an empty graph hands out.
const std::string EMPTY_GRAPH_FILE =
    "{\n"
    "  \"graph\": {\n"
    "    \"counters\": {\n"
    "      \"next_attr_id\": 100,\n"
    "      \"next_link_id\": 1000,\n"
    "      \"next_node_id\": 1\n"
    "    },\n"
    "    \"links\": [],\n"
    "    \"nodes\": []\n"
    "  },\n"
    "  \"graph_version\": 1,\n"
    "  \"schema_version\": 1\n"
    "}";

GraphState sample_graph() {
    test::GraphBuilder b;
    // The ids are taken from what the builder returns, not from the 0 passed in. Tests below count
    // on the graph having a node 1.
    const auto src = b.node(0, "source", {}, {"out"});
    const auto dst = b.node(0, "sink", {"in"}, {});
    b.link(src, "out", dst, "in");
    NodeInstance& n = b.st.nodes.at(src);
    // The label mixes a tab, which JSON must escape, with non-ASCII text, which is written as
    // itself. The parameters add a large float, a NaN and nested containers.
    n.label = "节点\t标签 — ラベル";
    n.pos = {12.5, -3.0};
    n.params.set("gain", 1e16);
    n.params.set("nan", std::numeric_limits<double>::quiet_NaN());
    n.params.set("list", Value::list({1, "two", Value::list({}), Value::dict({{"z", nullptr}, {"a", true}})}));
    return b.st;
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    // The order of a directory listing is unspecified, so callers either expect a single entry or
    // check only the number of entries.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

TEST(GraphFile, EmptyGraphIsWrittenInTheFixedTextIntoANewFolderChain) {
    ScratchDir dir;
    const fs::path path = dir / "a/b/c/graph.json";
    save_graph_to_file(path, sample_graph());  // creates a/b/c
    // The empty graph is much shorter than the sample, so any rest of the first content would show
    // at the end of the file.
    save_graph_to_file(path, GraphState{});     // replaces the whole content
    EXPECT_EQ(read_file(path), EMPTY_GRAPH_FILE);
    // Nothing is left beside the file.
    EXPECT_EQ(folder_entries(dir / "a/b/c"), std::vector<fs::path>{"graph.json"});
}

TEST(GraphFile, PayloadForms) {
    // The payload is built with the versions first. The default writer sorts keys, which is why
    // files start with "graph" instead.
    const Value payload = dump_graph(GraphState{});
    // Built order, as an unsorted writer shows it.
    EXPECT_EQ(dumps_json(payload, {.indent = std::nullopt, .sort_keys = false}),
              R"({"schema_version":1,"graph_version":1,"graph":{"nodes":[],"links":[],"counters":)"
              R"({"next_node_id":1,"next_attr_id":100,"next_link_id":1000}}})");
    // An indent of 0 still breaks lines but adds no spaces, unlike an absent indent, which keeps
    // everything on one line.
    EXPECT_EQ(dumps_json(payload, {.indent = 0}).substr(0, 22), "{\n\"graph\": {\n\"counters");

    ScratchDir dir;
    // Setting only the indent leaves sorting on, so "graph" still comes first, now at four spaces
    // with its content at eight.
    save_graph_to_file(dir / "g.json", GraphState{}, {.indent = 4});
    EXPECT_EQ(read_file(dir / "g.json").substr(0, 26), "{\n    \"graph\": {\n        \"");
}

TEST(GraphFile, SaveThenLoadGivesTheSameGraph) {
    ScratchDir dir;
    const GraphState st = sample_graph();
    save_graph_to_file(dir / "g.json", st);
    const std::string text = read_file(dir / "g.json");
    // Non-ASCII is written as itself, a tab as an escape.
    EXPECT_NE(text.find("\"节点\\t标签 — ラベル\""), std::string::npos);
    EXPECT_NE(text.find("1e+16"), std::string::npos);
    // NaN is written as a bare word that strict JSON does not have, and the loader reads it back.
    EXPECT_NE(text.find("NaN"), std::string::npos);

    const GraphState back = load_graph_from_file(dir / "g.json");
    EXPECT_EQ(back.to_dict(), st.to_dict());
    // This holds although the sample contains a NaN, so graph states, like their dictionaries,
    // treat two NaN values as equal.
    EXPECT_EQ(back, st);
}

TEST(GraphFile, LoadGraphAcceptsAndRefuses) {
    struct Case {
        const char* json;
        std::string error;  // "" when it loads; a bare kind when the wording is free
        std::size_t nodes = 0;
    };
    const std::string not_object = "ValueError: Graph file must be a JSON object/dict";
    const std::string no_graph = "ValueError: Graph file: 'graph' must be an object/dict";
    // Checks run in a fixed order: the schema version, then the graph version, then the type of
    // "graph". So {"schema_version": 3, "graph": []} reports the version, not the list. Versions
    // convert like ids: 1.7 counts as 1 and loads, 2.5 is refused as 2, and the text "1.0" is no
    // integer. 0.9 and false count as 0, which still loads, whereas -1 finds no migration step. A
    // lone schema_version does not make a payload, so 5 passes there as a bare graph.
    const std::vector<Case> cases = {
        // Not an object at all.
        {R"([])", not_object},
        {R"("{\"graph\": {}}")", not_object},
        {R"(null)", not_object},
        {R"(3)", not_object},
        // Bare graph dictionaries: anything without "graph_version" and "graph".
        {R"({})", ""},
        {R"({"schema_version": 5})", ""},
        {R"({"nodes": [{"id": 3, "type": "t"}], "links": []})", "", 1},
        // Payloads.
        {R"({"graph": {}})", ""},
        {R"({"graph_version": 1, "schema_version": 1, "graph": {"nodes": [{"id": 1}, {"id": 2}]}})", "", 2},
        {R"({"graph_version": 1})", no_graph},
        {R"({"graph_version": 1, "graph": null})", no_graph},
        {R"({"graph_version": 1, "graph": [{"id": 1}]})", no_graph},
        {R"({"graph_version": 2})", "ValueError: Unsupported graph_version=2 (max supported 1)"},
        {R"({"schema_version": 2, "graph_version": 2, "graph": {}})",
         "ValueError: Unsupported schema_version=2 (max supported 1)"},
        {R"({"schema_version": 3, "graph": []})", "ValueError: Unsupported schema_version=3 (max supported 1)"},
        // Versions are taken as integers.
        {R"({"graph_version": "1", "schema_version": " +1 ", "graph": {}})", ""},
        {R"({"graph_version": 1.7, "schema_version": true, "graph": {}})", ""},
        {R"({"graph_version": 0.9, "schema_version": false, "graph": {}})", ""},
        {R"({"graph_version": 2.5, "graph": {}})", "ValueError: Unsupported graph_version=2 (max supported 1)"},
        {R"({"graph_version": null, "graph": {}})", "TypeError"},
        {R"({"graph_version": [1], "graph": {}})", "TypeError"},
        {R"({"schema_version": {}, "graph": {}})", "TypeError"},
        {R"({"graph_version": "x", "graph": {}})", "ValueError"},
        {R"({"graph_version": "1.0", "graph": {}})", "ValueError"},
        {R"({"graph_version": NaN, "graph": {}})", "ValueError"},
        {R"({"graph_version": Infinity, "graph": {}})", "OverflowError"},
        {R"({"graph_version": -Infinity, "graph": {}})", "OverflowError"},
        // Below 0: passes the "too new" checks, then has no migration step.
        {R"({"graph_version": -1, "graph": {}})", "ValueError: Missing graph migration: -1 -> 0"},
        {R"({"graph_version": 1, "schema_version": -3, "graph": {}})",
         "ValueError: Missing schema migration: -3 -> -2"},
        // The graph dictionary's own errors pass through.
        {R"({"graph": {"nodes": [{"id": "seven"}]}})", "ValueError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Value data = parse_json(c.json);
        const Value before = data;
        GraphState st;
        // Full messages contain a colon and bare kinds do not. An empty expectation has none
        // either, and the kind of no failure is also empty, so loading cases take the same path.
        const bool bare_kind = c.error.find(':') == std::string::npos;
        const std::string got = bare_kind ? failure_kind_of([&] { st = load_graph(data); })
                                          : failure_of([&] { st = load_graph(data); });
        EXPECT_EQ(got, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(st.nodes.size(), c.nodes);
        }
        EXPECT_EQ(data, before);  // the parsed value is never changed
    }
}

TEST(GraphFile, UnreadableFiles) {
    ScratchDir dir;
    // Bad content is a ValueError: a byte order mark, a byte that is not valid UTF-8, or a missing
    // closing brace. A path that cannot be read as a file, because it is missing or is a folder,
    // is an OSError.
    write_file(dir / "bom.json", "\xEF\xBB\xBF{\"graph\": {}}");
    write_file(dir / "latin1.json", "{\"nodes\": [{\"id\": 1, \"label\": \"caf\xE9\"}]}");
    write_file(dir / "broken.json", "{\"graph\": {}");
    fs::create_directories(dir / "folder.json");
    EXPECT_EQ(failure_kind_of([&] { load_graph_from_file(dir / "bom.json"); }), "ValueError");
    EXPECT_EQ(failure_kind_of([&] { load_graph_from_file(dir / "latin1.json"); }), "ValueError");
    EXPECT_EQ(failure_kind_of([&] { load_graph_from_file(dir / "broken.json"); }), "ValueError");
    EXPECT_EQ(failure_kind_of([&] { load_graph_from_file(dir / "missing.json"); }), "OSError");
    EXPECT_EQ(failure_kind_of([&] { load_graph_from_file(dir / "folder.json"); }), "OSError");
}

TEST(GraphFile, ValueWithoutJsonFormFailsBeforeTheFileIsTouched) {
    ScratchDir dir;
    GraphState st = sample_graph();
    // An array has no JSON form, so building the text fails. That has to happen before any file is
    // created or replaced.
    st.nodes.at(1).params.set("image", Value(make_array<double>({1.0, 2.0})));
    EXPECT_EQ(failure_kind_of([&] { save_graph_to_file(dir / "new.json", st); }), "TypeError");
    EXPECT_FALSE(fs::exists(dir / "new.json"));

    save_graph_to_file(dir / "old.json", GraphState{});
    EXPECT_EQ(failure_kind_of([&] { save_graph_to_file(dir / "old.json", st); }), "TypeError");
    EXPECT_EQ(read_file(dir / "old.json"), EMPTY_GRAPH_FILE);
    // The one entry shows that neither failed save left a temporary file or a new.json behind.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"old.json"});
}

// PARAM_MAX_DEPTH is what a graph file leaves a parameter: that deep it is
// written and read back; one deeper it is refused, by the check and by the
// writer alike.
TEST(GraphFile, ParametersNestUpToTheDepthAGraphFileLeavesThem) {
    ScratchDir dir;
    // Wraps the number 1 in depth lists, so nested(2) is [[1]].
    const auto nested = [](int depth) {
        Value v(1);
        for (int i = 0; i < depth; ++i) {
            List l;
            l.push_back(std::move(v));
            v = Value(std::move(l));
        }
        return v;
    };
    GraphState st = sample_graph();
    // The value sits inside five containers: the payload, the graph, the node list, the node and
    // its params. With the 995 levels allowed here, the deepest file nests 1000 levels.
    st.nodes.at(1).params.set("deep", nested(PARAM_MAX_DEPTH));
    EXPECT_FALSE(param_too_deep(st.nodes.at(1).params.at("deep")));
    EXPECT_NO_THROW(check_param_depth(st));
    save_graph_to_file(dir / "deepest.json", st);
    EXPECT_EQ(load_graph_from_file(dir / "deepest.json"), st);

    // The dictionary adds one level to the deepest allowed value, which makes 996 and shows that
    // dictionaries count like lists.
    st.nodes.at(1).params.set("deep", Value::dict({{"k", nested(PARAM_MAX_DEPTH)}}));
    EXPECT_TRUE(param_too_deep(st.nodes.at(1).params.at("deep")));
    EXPECT_EQ(failure_of([&] { check_param_depth(st); }),
              "ValueError: Parameter 'deep' of node 1 is nested deeper than 995 levels: a graph file cannot hold it");
    // Saving refuses the value without a prior call of the check, and no file appears.
    EXPECT_EQ(failure_kind_of([&] { save_graph_to_file(dir / "deeper.json", st); }), "ValueError");
    EXPECT_FALSE(fs::exists(dir / "deeper.json"));
}

TEST(GraphFile, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    // A folder already has the target's name, so the file cannot take its place. The folder must
    // stay, with nothing placed inside it.
    fs::create_directories(dir / "taken.json");
    EXPECT_EQ(failure_kind_of([&] { save_graph_to_file(dir / "taken.json", GraphState{}); }), "OSError");
    EXPECT_TRUE(fs::is_empty(dir / "taken.json"));
    // A parent path that is a file cannot hold the new folders.
    write_file(dir / "file", "keep");
    EXPECT_EQ(failure_kind_of([&] { save_graph_to_file(dir / "file/g.json", GraphState{}); }), "OSError");
    EXPECT_EQ(read_file(dir / "file"), "keep");
    // The two entries are the folder taken.json and the plain file; a leftover temporary file
    // would make a third.
    EXPECT_EQ(folder_entries(dir.path()).size(), 2u);
}

TEST(GraphFile, TildeIsTheHomeFolder) {
    const ScratchDir home;
    // Declared after the folder, so it is destroyed first: HOME points back to its old value
    // before the folder is deleted.
    const test::ScopedHome scoped(home.path());
    save_graph_to_file("~/graphs/g.json", GraphState{});
    // Reading through the real path shows that the tilde was resolved and no folder named "~" was
    // made instead.
    EXPECT_EQ(read_file(home / "graphs/g.json"), EMPTY_GRAPH_FILE);
    EXPECT_EQ(load_graph_from_file("~/graphs/g.json"), GraphState{});
}

}  // namespace
