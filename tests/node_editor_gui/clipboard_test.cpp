// The selection clipboard: the payload a copy writes, copy's refusals, and the
// paste of payloads, hostile ones included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_fixture.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_io.hpp"

using namespace mosaro;
using editor_test::EditingScene;
using editor_test::EditProbe;
using editor_test::Tile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace nc = mosaro::node_canvas;

namespace {

const std::string KIND = "mosaro.node_editor.clipboard.v1";

// GoogleTest builds a new fixture object for each test, so a tile, editor, registry and graph are
// never shared between tests. State does carry over between the rows of a table inside one test.
class Clipboard : public ::testing::Test, public EditingScene {
protected:
    // Runs one operation in a frame, with the editor's canvas current.
    template <class F>
    auto in_frame(F&& f) {
        // The frame callback returns nothing, so the result leaves through this variable, captured
        // by reference. The type f returns must therefore be default-constructible and assignable.
        // An exception from f passes through to the caller, which the failing-hook test relies on.
        decltype(f()) result{};
        gui.h.frame_in_window([&] { on_canvas([&] { result = f(); }); });
        return result;
    }
    // Copies whatever the editor's stored selection names, so a test selects first. False means
    // the copy was refused and the reason is in the status.
    bool copy() { return in_frame([&] { return ed._copy_selected(ctx, *reg(), graph()); }); }
    std::size_t paste() { return in_frame([&] { return ed._paste_from_clipboard(ctx, *reg(), graph()); }); }
    // Puts the text on the harness clipboard first, then pastes it in a frame of its own. The
    // result is the number of nodes made, not of links.
    std::size_t paste(const std::string& text) {
        gui.h.set_clipboard(text);
        return paste();
    }
    std::string status() { return ed._pop_status(ctx); }
    // Gives a null pointer while the tile has no such entry, so a test may dereference the result
    // only after a copy, a paste or its own set has stored the count.
    const Value* paste_count() { return tile.state->find(ed._op_key(ctx, "paste_count")); }
};

// Nodes 7 (add at (120, 80)) and 3 (double at (300.5, 80), label with a
// non-ASCII letter, one parameter) linked 7.out -> 3.in, selected 7 then 3.
void two_node_graph(EditingScene& s) {
    // The ids are chosen by hand rather than allocated, so the expected payload can be written out
    // literally. Attributes take 100 to 104 and the one link takes 1000.
    GraphState& st = s.graph();
    NodeInstance add{.id = 7, .type = "add", .label = "Add", .pos = {120.0, 80.0}};
    add.in_attr.set("a", 100);
    add.in_attr.set("b", 101);
    add.out_attr.set("out", 102);
    // The literal is split in two because a hex escape runs on over every hex digit that follows:
    // the c of "chelle" would otherwise be read as part of \x89.
    NodeInstance dbl{.id = 3, .type = "double", .label = "\xC3\x89" "chelle", .pos = {300.5, 80.0}};
    dbl.in_attr.set("in", 103);
    dbl.out_attr.set("out", 104);
    dbl.params.set("factor", Value(2));
    st.nodes.set(7, add);
    st.nodes.set(3, dbl);
    st.links.set(1000, Link{.id = 1000, .start_attr = 102, .end_attr = 103});
    // Nodes set by hand do not move the counters, so each is put one past the highest id in use: 7
    // gives 8, 104 gives 105, 1000 gives 1001. A later allocation would otherwise reuse a taken
    // id.
    st.next_node_id = 8;
    st.next_attr_id = 105;
    st.next_link_id = 1001;
    // The nodes went into the map directly, not through _alloc_node, so the attribute index has to
    // be rebuilt before the editor looks up which node owns 102 or 103.
    s.ed._rebuild_attr_index(st);
    s.select({7, 3});
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy

TEST_F(Clipboard, CopyWritesThePayloadInSelectionOrder) {
    two_node_graph(*this);
    // A count other than zero, so the check at the end shows that copy resets it rather than
    // finding it at zero already.
    tile.state->set(ed._op_key(ctx, "paste_count"), Value(5));
    EXPECT_TRUE(copy());
    // The text is compared whole, which fixes key order, indentation, the .0 of whole positions
    // and the unescaped non-ASCII letter. Node 7 precedes node 3 because the selection does. The
    // link names node ids and port names; attribute ids 102 and 103 do not appear, since they mean
    // nothing in another graph.
    EXPECT_EQ(gui.h.clipboard(), R"({
  "kind": "mosaro.node_editor.clipboard.v1",
  "nodes": [
    {
      "id": 7,
      "type": "add",
      "label": "Add",
      "pos": [
        120.0,
        80.0
      ],
      "params": {}
    },
    {
      "id": 3,
      "type": "double",
      "label": "Échelle",
      "pos": [
        300.5,
        80.0
      ],
      "params": {
        "factor": 2
      }
    }
  ],
  "links": [
    {
      "from": {
        "node": 7,
        "port": "out"
      },
      "to": {
        "node": 3,
        "port": "in"
      }
    }
  ]
})");
    EXPECT_EQ(status(), "Copied 2 node(s), 1 link(s) to clipboard.");
    EXPECT_EQ(*paste_count(), Value(0));
}

TEST_F(Clipboard, CopyTakesTheLinksAmongTheSelectedNodes) {
    // A chain a -> b -> c -> d of which d stays unselected, so the link c -> d has only one end
    // among the copied nodes and must be left out.
    const std::int64_t a = add("num"), b = add("double"), c = add("double"), d = add("print");
    link(a, "out", b, "in");
    link(b, "out", c, "in");
    link(c, "out", d, "in");
    // A node of a type nobody registered, linked to a copied one, and a dangling link.
    GraphState& st = graph();
    // Built by hand because _alloc_node needs a definition from the registry and this type has
    // none. Its ids still come from the graph's counters, so they collide with nothing.
    NodeInstance stranger{.id = st.take_node_id(), .type = "unloaded.pack.type", .label = "?"};
    stranger.in_attr.set("x", st.take_attr_id());
    const std::int64_t stranger_in = stranger.in_attr.at("x");
    st.nodes.set(stranger.id, stranger);
    ed._rebuild_attr_index(st);
    st.links.set(st.next_link_id, Link{st.next_link_id, out(c, "out"), stranger_in});
    ++st.next_link_id;
    // 4242 is no attribute of any node, so this link has a copied start and an end that belongs to
    // nobody.
    st.links.set(st.next_link_id, Link{st.next_link_id, out(a, "out"), 4242});
    ++st.next_link_id;
    // Entries that are not ids of nodes are passed over.
    tile.state->set(ed._selection_list_key(ctx), Value::list({"x", a, 999, b, 2.5, c}));

    // The unregistered node does not make the copy fail, because it is not selected itself. An
    // unknown type matters only among the copied nodes, as the refusals test shows.
    EXPECT_TRUE(copy());
    // The graph holds five links: a to b, b to c, c to d, c to the stranger, and a to 4242. Only
    // the first two have both ends in the selection.
    EXPECT_EQ(status(), "Copied 3 node(s), 2 link(s) to clipboard.");
    // Parsed rather than compared as text, since only the choice of nodes and links matters here.
    const Value payload = parse_json(gui.h.clipboard());
    std::vector<std::int64_t> ids;
    for (const Value& n : payload.at("nodes").as_list()) ids.push_back(n.at("id").as_int());
    EXPECT_THAT(ids, ElementsAre(a, b, c));
    const List& links = payload.at("links").as_list();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], Value::dict({{"from", Value::dict({{"node", a}, {"port", "out"}})},
                                     {"to", Value::dict({{"node", b}, {"port", "in"}})}}));
    EXPECT_EQ(links[1].at("from").at("node"), Value(b));
}

TEST_F(Clipboard, CopyRefusalsChangeOnlyTheStatus) {
    const std::int64_t a = add("num");
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string status;  // a prefix
    };
    // The rows run in order on one graph and build on each other. Node 50 stays in the graph after
    // its row but is no longer selected, and the label broken in one row is mended in the next.
    const std::vector<Row> rows = {
        {"no selection key", [&] { tile.state->erase(ed._selection_list_key(ctx)); }, "Copy: no nodes selected."},
        {"not a list", [&] { tile.state->set(ed._selection_list_key(ctx), Value(a)); }, "Copy: no nodes selected."},
        {"only deleted ids", [&] { select({998, 999}); }, "Copy: no nodes selected."},
        {"an unknown type, named",
         [&] {
             // The registered node a is selected ahead of this one, so a valid first node does not
             // let part of a selection through: the whole copy is refused.
             NodeInstance n{.id = 50, .type = "gone.type", .label = "x"};
             graph().nodes.set(50, n);
             select({a, 50});
         },
         "Copy failed: unknown node type 'gone.type'."},
        {"a label that is not UTF-8",
         [&] {
             // The byte FF never occurs in UTF-8, so the label cannot be written as JSON text.
             graph().nodes.at(a).label = "bad \xFF label";
             select({a});
         },
         "Copy failed: String is not valid UTF-8"},
        {"a parameter without a JSON form",
         [&] {
             // The bad label of the row before is replaced first, or that error could hide the one
             // this row is about.
             graph().nodes.at(a).label = "fine";
             graph().nodes.at(a).params.set("img", Value(editor_test::image(2, 2)));
             select({a});
         },
         "Copy failed: Object of type ndarray is not JSON serializable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clipboard text and paste count get known values before each row, so a refusal that
        // touched either of them would show.
        gui.h.set_clipboard("earlier text");
        tile.state->set(ed._op_key(ctx, "paste_count"), Value(4));
        row.arrange();
        // Taken after arrange, because some rows edit the graph themselves. Only what the copy
        // does is compared.
        const GraphState before = graph();
        EXPECT_FALSE(copy());
        EXPECT_THAT(status(), StartsWith(row.status));
        EXPECT_EQ(gui.h.clipboard(), "earlier text");
        EXPECT_EQ(*paste_count(), Value(4));
        EXPECT_EQ(graph(), before);
    }
}

TEST_F(Clipboard, ClipboardTextAccessors) {
    // Dear ImGui reaches the clipboard through its current context, so both accessors are called
    // inside a frame.
    gui.h.frame_in_window([&] {
        EditProbe::_clipboard_set("h\xC3\xA9llo");
        EXPECT_EQ(EditProbe::_clipboard_get(), "h\xC3\xA9llo");
    });
    EXPECT_EQ(gui.h.clipboard(), "h\xC3\xA9llo");
    // No clipboard text at all reads as empty text.
    gui.h.frame_in_window([&] {
        ImGuiIO& io = ImGui::GetIO();
        // The handler is kept and put back before the frame ends, because the same ImGuiIO serves
        // the rest of the frame. The check between uses EXPECT, which does not return on failure,
        // so the restore is reached either way.
        const auto saved = io.GetClipboardTextFn;
        io.GetClipboardTextFn = [](void*) -> const char* { return nullptr; };
        EXPECT_EQ(EditProbe::_clipboard_get(), "");
        io.GetClipboardTextFn = saved;
    });
}

// ---------------------------------------------------------------------------
// Paste

TEST_F(Clipboard, HostilePayloadsGiveAStatusAndLeaveTheGraphAlone) {
    const std::int64_t a = add("num"), b = add("double");
    link(a, "out", b, "in");
    ed._commit(ctx, graph());
    // Nodes and links are inserted as raw text, not built as values, so a row can hold what a JSON
    // writer might refuse, such as NaN or an integer of thirty digits.
    auto payload = [](const std::string& nodes, const std::string& links = "[]") {
        return R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": )" + nodes + R"(, "links": )" + links + "}";
    };
    // The separator goes before every item but the first: many(3, "x") gives "[x,x,x]".
    auto many = [](std::size_t n, const std::string& item) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
        return out + "]";
    };
    // Three different outcomes: the text is no payload at all, the payload is read but none of its
    // entries can be used, or it is refused for its size.
    const std::string refused = "Paste: clipboard is not a node selection payload.";
    const std::string nothing = "Pasted 0 node(s), 0 link(s).";
    const std::string too_many = "Paste: too many entries in clipboard (at most 10000 nodes and 10000 links).";
    struct Row {
        const char* name;
        std::string text;
        std::string status;
    };
    // An unusable entry is passed over without failing the paste, hence "Pasted 0". Positions
    // 1e300 and -1e39 are finite doubles but lie beyond the range of float, about 3.4e38.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The row with too many
    // links also has a valid node and still makes none, so the limit is applied before nodes are
    // created.
    const std::vector<Row> rows = {
        {"empty", "", "Paste: clipboard empty."},
        {"blanks", " \n\t ", "Paste: clipboard empty."},
        {"not JSON", "{\"kind\": ", refused},
        {"plain text", "hello", refused},
        {"an array", "[1, 2]", refused},
        {"no kind", "{}", refused},
        {"another kind", R"({"kind": "mosaro.node_editor.clipboard.v2", "nodes": [{"id": 1, "type": "num"}]})", refused},
        {"a kind that is no text", R"({"kind": 1, "nodes": [{"id": 1, "type": "num"}]})", refused},
        {"the whole graph's JSON", graph().to_json(), refused},
        {"nesting beyond the reader's limit", std::string(5000, '[') + std::string(5000, ']'), refused},
        {"an integer beyond 64 bits", payload(R"([{"id": 123456789012345678901234567890, "type": "num"}])"), refused},
        {"no nodes", R"({"kind": "mosaro.node_editor.clipboard.v1"})", "Paste: no nodes in clipboard."},
        {"nodes not an array", payload("{}"), "Paste: no nodes in clipboard."},
        {"nodes empty", payload("[]"), "Paste: no nodes in clipboard."},
        {"an id of 1e300", payload(R"([{"id": 1e300, "type": "num"}])"), nothing},
        {"an id above 2^53", payload(R"([{"id": 9007199254740993, "type": "num"}])"), nothing},
        {"the largest 64-bit id", payload(R"([{"id": 9223372036854775807, "type": "num"}])"), nothing},
        {"ids 0, -1, 0.5, NaN, -Infinity", payload(R"([{"id": 0, "type": "num"}, {"id": -1, "type": "num"},
             {"id": 0.5, "type": "num"}, {"id": NaN, "type": "num"}, {"id": -Infinity, "type": "num"}])"), nothing},
        {"ids of other kinds", payload(R"([{"id": true, "type": "num"}, {"id": "1", "type": "num"},
             {"id": null, "type": "num"}, {"id": [1], "type": "num"}, {"type": "num"}])"), nothing},
        {"NaN and infinite positions", payload(R"([{"id": 1, "type": "num", "pos": [NaN, 0]},
             {"id": 2, "type": "num", "pos": [0, Infinity]}, {"id": 3, "type": "num", "pos": [1e300, 0]},
             {"id": 4, "type": "num", "pos": [0, -1e39]}])"), nothing},
        {"positions that are no numbers", payload(R"([{"id": 1, "type": "num", "pos": ["1", 2]},
             {"id": 2, "type": "num", "pos": [true, 0]}, {"id": 3, "type": "num", "pos": [null, 0]}])"), nothing},
        {"types missing, empty, unknown, no text", payload(R"([{"id": 1}, {"id": 2, "type": ""},
             {"id": 3, "type": "no.such.type"}, {"id": 4, "type": 5}, {"id": 5, "type": null}])"), nothing},
        {"entries that are no objects", payload(R"([1, "num", null, [], true])"), nothing},
        {"links to missing nodes only", payload(R"([{"id": 1, "type": "nope"}])",
             R"([{"from": {"node": 1, "port": "out"}, "to": {"node": 2, "port": "in"}}])"), nothing},
        {"100,000 node entries", payload(many(100000, R"({"id": 1, "type": "num"})")), too_many},
        {"100,000 link entries", payload(R"([{"id": 1, "type": "num"}])",
             many(100000, R"({"from": {"node": 1, "port": "out"}, "to": {"node": 1, "port": "in"}})")), too_many},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GraphState before = graph();
        // Selected anew for each row, since a paste that is read but makes no node leaves the
        // selection empty.
        select({a});
        EXPECT_EQ(paste(row.text), 0u);
        EXPECT_EQ(status(), row.status);
        EXPECT_EQ(graph(), before);
    }
}

// What a paste takes in, the graph file can hold: a clipboard payload wraps
// parameters in fewer containers than a graph file, so the reader alone
// would let through parameters no save, export or copy could write.
TEST_F(Clipboard, ParametersNestedDeeperThanAGraphFileHoldsAreRefused) {
    // Wraps the value in depth nested arrays: depth 2 gives [[]]. The tail then closes the params,
    // the node, the nodes array and the payload.
    const auto payload = [](int depth) {
        return R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": [{"id": 1, "type": "num", "params": {"a": 1,
            "value": )" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}}]}";
    };
    const std::int64_t a = add("num");
    ed._commit(ctx, graph());
    select({a});
    const GraphState before = graph();
    // One level above the limit. The refusal must come before anything is stored: graph, selection
    // and paste count all stay as they were.
    EXPECT_EQ(paste(payload(996)), 0u);
    EXPECT_EQ(status(), "Paste: parameters nested deeper than 995 levels cannot be saved.");
    EXPECT_EQ(graph(), before);
    // Nothing has been copied or pasted in this test yet, so the count must still be missing, not
    // zero.
    EXPECT_EQ(paste_count(), nullptr);
    EXPECT_THAT(ed._selected_node_ids(ctx), ElementsAre(a));

    // Exactly at the limit the paste succeeds, and the two checks below prove the limit is low
    // enough: the graph can be written out, and the pasted node, now selected, can be copied
    // again.
    ASSERT_EQ(paste(payload(995)), 1u);
    EXPECT_NO_THROW(dumps_json(dump_graph(graph())));
    EXPECT_TRUE(copy());
}

TEST_F(Clipboard, LinkEntriesOnlyJoinNodesOfTheSamePaste) {
    const std::int64_t a = add("num"), b = add("double");
    const std::int64_t ab = link(a, "out", b, "in");
    const GraphState before = graph();
    // Clipboard ids 1 and 2 are also ids of nodes already in the graph.
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 2);
    // Every link entry fails for its own reason. The first ends at node 1, which exists in the
    // graph but not in this payload. The second starts from an unusable id. The third names an
    // input "in" that num lacks, and the fourth has no output port name.
    const std::string text = R"({"kind": "mosaro.node_editor.clipboard.v1",
        "nodes": [{"id": 2, "type": "num"}],
        "links": [{"from": {"node": 2, "port": "out"}, "to": {"node": 1, "port": "in"}},
                  {"from": {"node": 1e300, "port": "out"}, "to": {"node": 2, "port": "in"}},
                  {"from": {"node": 2, "port": "out"}, "to": {"node": 2, "port": "in"}},
                  {"from": {"node": 2}, "to": {"node": 2, "port": "out"}}]})";
    EXPECT_EQ(paste(text), 1u);
    EXPECT_EQ(status(), "Pasted 1 node(s), 0 link(s).");
    // Entry id 2 matches an existing node, so reusing clipboard ids would overwrite it. The pasted
    // node must get a new id instead.
    for (const auto& [id, node] : before.nodes) EXPECT_EQ(graph().nodes.at(id), node);
    EXPECT_EQ(graph().links.keys(), std::vector<std::int64_t>{ab});
}

TEST_F(Clipboard, PasteReadsEachEntryByTheRules) {
    // A type whose hook renames its nodes, to show a missing label takes the schema's.
    reg()->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "hooked", .label = "Hooked", .inputs = {PortSchema{.name = "in"}},
                             .params = {ParamSchema{.name = "p", .kind = "int", .default_value = 1}}},
        .on_create = [](NodeInstance& n) {
            n.label = "from hook";
            n.params.set("hooked", Value(true));
        }});
    // Missing params and null params differ: the first gives an empty map, even dropping the
    // schema's default, while null keeps what creation and the hook set. A label that is not text
    // is turned into text. An id of 5.9 is usable, though 0.5 is passed over in the hostile rows.
    const std::string text = R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": [
        {"id": 1, "type": "hooked", "pos": [10, 20.5]},
        {"id": 2, "type": "hooked", "label": "mine", "params": null, "pos": [1, 2, 3]},
        {"id": 3, "type": "hooked", "label": 42, "params": [1], "pos": [7]},
        {"id": 4, "type": "hooked", "label": ["a", true], "params": {"p": 5, "extra": "kept"}},
        {"id": 5.9, "type": "num", "label": null}
    ]})";
    ASSERT_EQ(paste(text), 5u);
    // Paste selects its nodes in payload order, so ids[i] belongs to entry i.
    const auto ids = ed._selected_node_ids(ctx);
    ASSERT_EQ(ids.size(), 5u);
    const GraphState& st = graph();
    auto node = [&](std::size_t i) -> const NodeInstance& { return st.nodes.at(ids[i]); };
    EXPECT_EQ(node(0).label, "Hooked");
    EXPECT_EQ(node(0).params, Dict()) << "no params: an empty map";
    // The first paste shifts by 40 on both axes: (10, 20.5) becomes (50, 60.5).
    EXPECT_EQ(node(0).pos, (std::array<double, 2>{50.0, 60.5}));
    EXPECT_EQ(node(1).label, "mine");
    EXPECT_EQ(node(1).params, (Dict{{"p", Value(1)}, {"hooked", Value(true)}})) << "params null: as created";
    // A position must have exactly two numbers. Three, one or none counts as (0, 0), which the
    // shift turns into (40, 40).
    EXPECT_EQ(node(1).pos, (std::array<double, 2>{40.0, 40.0}));
    EXPECT_EQ(node(2).label, "42");
    // A list is no parameter map, so it is treated like null: the default p and the hook's entry
    // remain.
    EXPECT_EQ(node(2).params.size(), 2u);
    EXPECT_EQ(node(2).pos, (std::array<double, 2>{40.0, 40.0}));
    EXPECT_EQ(node(3).label, "['a', True]");
    // A given map replaces the created parameters entirely: the hook's entry is gone, and the key
    // "extra", unknown to the schema, is kept.
    EXPECT_EQ(node(3).params, (Dict{{"p", Value(5)}, {"extra", Value("kept")}}));
    EXPECT_EQ(node(4).label, "None");
    EXPECT_EQ(node(4).type, "num");
    EXPECT_EQ(status(), "Pasted 5 node(s), 0 link(s).");
}

TEST_F(Clipboard, PastedLinksFollowTheSingleInputRuleAndAreCountedAsMade) {
    // Two entries share id 9 and both become nodes, so a link to 9 has to pick one. Links that
    // start at an input, end at an output or are malformed are passed over.
    const std::string text = R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": [
        {"id": 1, "type": "num"}, {"id": 2, "type": "num"}, {"id": 3, "type": "double"}, {"id": 4, "type": "sum"},
        {"id": 9, "type": "print"}, {"id": 9, "type": "print"}], "links": [
        {"from": {"node": 1, "port": "out"}, "to": {"node": 3, "port": "in"}},
        {"from": {"node": 2, "port": "out"}, "to": {"node": 3, "port": "in"}},
        {"from": {"node": 1, "port": "out"}, "to": {"node": 4, "port": "items"}},
        {"from": {"node": 2, "port": "out"}, "to": {"node": 4, "port": "items"}},
        {"from": {"node": 3, "port": "in"}, "to": {"node": 4, "port": "items"}},
        {"from": {"node": 3, "port": "out"}, "to": {"node": 4, "port": "out"}},
        {"from": {"node": 3, "port": "out"}, "to": {"node": 9, "port": "in"}},
        "junk", {"from": 1, "to": {"node": 4, "port": "items"}}]})";
    ASSERT_EQ(paste(text), 6u);
    // Of the two links into double's single input the later stays; both into
    // sum's multiple input stay; the last print of id 9 takes the link.
    EXPECT_EQ(status(), "Pasted 6 node(s), 4 link(s).");
    const GraphState& st = graph();
    const auto ids = ed._selected_node_ids(ctx);
    auto attr = [&](std::size_t i, bool input, const char* port) {
        const NodeInstance& n = st.nodes.at(ids[i]);
        return input ? n.in_attr.at(port) : n.out_attr.at(port);
    };
    // The links are compared by the attributes of the new nodes, found by payload position: index
    // 5 is the second print.
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    for (const auto& [id, l] : st.links) links.emplace_back(l.start_attr, l.end_attr);
    EXPECT_THAT(links, ElementsAre(std::pair(attr(1, false, "out"), attr(2, true, "in")),
                                   std::pair(attr(0, false, "out"), attr(3, true, "items")),
                                   std::pair(attr(1, false, "out"), attr(3, true, "items")),
                                   std::pair(attr(2, false, "out"), attr(5, true, "in"))));
    // Link ids are fresh and rising, the one dropped by the rule included.
    EXPECT_EQ(st.links.keys(), (std::vector<std::int64_t>{1001, 1002, 1003, 1004}));
    EXPECT_EQ(st.next_link_id, 1005);
}

TEST_F(Clipboard, PasteOffsetsGrowUntilTheNextCopy) {
    const std::int64_t a = add("num", {100.0, 50.0});
    select({a});
    ASSERT_TRUE(copy());
    std::vector<std::array<double, 2>> placed;
    // ASSERT_EQ returns from this lambda only, not from the test. After a failed paste `placed` is
    // one entry short and the comparison below fails too.
    auto paste_one = [&] {
        ASSERT_EQ(paste(), 1u);
        placed.push_back(graph().nodes.at(ed._selected_node_ids(ctx).front()).pos);
    };
    paste_one();
    paste_one();
    // Each paste moves the selection to its own nodes, so the original has to be selected again.
    // Otherwise the copy would take the node at (180, 130).
    select({a});
    ASSERT_TRUE(copy());
    paste_one();
    // The shift is 40 times the number of pastes since the copy: (100, 50) gives (140, 90), then
    // (180, 130), and after the second copy (140, 90) again.
    EXPECT_THAT(placed, ElementsAre(std::array<double, 2>{140.0, 90.0}, std::array<double, 2>{180.0, 130.0},
                                    std::array<double, 2>{140.0, 90.0}));
    // A refused paste leaves the counter; an empty one advances it.
    EXPECT_EQ(*paste_count(), Value(1));
    paste("nonsense");
    EXPECT_EQ(*paste_count(), Value(1));
    // The nodes array is not empty, so the payload is accepted although its one entry is unusable.
    // That counts as a paste and clears the selection.
    paste(R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": [0]})");
    EXPECT_EQ(*paste_count(), Value(2));
    EXPECT_THAT(ed._selected_node_ids(ctx), IsEmpty());
}

TEST_F(Clipboard, PastedNodesArePlacedSelectedAndMarkedAsApplied) {
    const std::int64_t a = add("num", {10.0, 20.0}), b = add("double", {200.0, 20.0});
    link(a, "out", b, "in");
    // The canvas pass creates the set of applied positions; without a drawn frame there would be
    // no set for the paste to join.
    show();
    select({a, b});
    ASSERT_TRUE(copy());
    // The frame keeps the set of nodes whose position the canvas got; pasted nodes join it.
    const auto applied = ed._find_entry<IdSet>(ctx, ed._pos_applied_key(ctx));
    ASSERT_TRUE(applied);
    ASSERT_EQ(paste(), 2u);
    const auto ids = ed._selected_node_ids(ctx);
    EXPECT_TRUE(applied->contains(ids[0]) && applied->contains(ids[1]));
    EXPECT_THAT(canvas_selection(), ElementsAre(static_cast<int>(ids[0]), static_cast<int>(ids[1])));
    // Read before another frame is drawn. The canvas pass skips ids already in the set, so paste
    // has to place the node itself: (200, 20) plus 40 gives (240, 60).
    const auto grid = on_canvas([&] { return nc::GetNodeGridSpacePos(static_cast<int>(ids[1])); });
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->x, 240.0f);
    EXPECT_EQ(grid->y, 60.0f);
    // Another full frame must not lose the selection that paste gave the canvas.
    gui.h.step();
    EXPECT_THAT(canvas_selection(), ElementsAre(static_cast<int>(ids[0]), static_cast<int>(ids[1])));

    // Without that set, paste makes none.
    tile.state->erase(ed._pos_applied_key(ctx));
    ASSERT_EQ(paste(), 2u);
    EXPECT_FALSE(tile.state->contains(ed._pos_applied_key(ctx)));
}

TEST_F(Clipboard, AFailingHookEndsThePasteWithTheEarlierNodesInPlace) {
    reg()->register_node(NodeDefinition{.schema = NodeSchema{.type = "fails", .label = "Fails"},
                                        .on_create = [](NodeInstance&) { throw ValueError("cannot make it"); }});
    const std::size_t undo_before = history().undo.size();
    // The clipboard is filled outside EXPECT_THROW, so only the paste itself can satisfy it.
    gui.h.set_clipboard(R"({"kind": "mosaro.node_editor.clipboard.v1", "nodes": [
        {"id": 1, "type": "num"}, {"id": 2, "type": "fails"}, {"id": 3, "type": "num"}]})");
    EXPECT_THROW(paste(), ValueError);
    // The graph began empty. The first num stays, the failing node is not left behind half made,
    // and the third entry is never reached.
    EXPECT_EQ(graph().nodes.size(), 1u);
    EXPECT_EQ(history().undo.size(), undo_before);
}

TEST_F(Clipboard, CopyThenPasteIntoASecondEditor) {
    // Editor A: a source feeding a doubler, both with their own labels and
    // params, and a printer that is not copied.
    const std::int64_t a = add("num", {10, 10}), b = add("double", {200, 10}), c = add("print", {400, 10});
    graph().nodes.at(a).label = "Input level";
    graph().nodes.at(a).params.set("value", Value(7.5));
    graph().nodes.at(a).params.set("note", Value::list({"x", 1}));
    graph().nodes.at(b).label = "Twice";
    link(a, "out", b, "in");
    link(b, "out", c, "in");
    // Selected in the reverse of creation order, so the payload starts with b and the ids in the
    // second editor show that selection order is what counts.
    select({b, a});
    ASSERT_TRUE(copy());

    // Editor B, in another tile, with a graph of its own.
    Tile other_tile;
    other_tile.entity = 12;
    // The registry is shared, so both editors know the same types, while the tile and its state
    // are separate.
    EditProbe other{NodeGraphEditor::Fields{.title = "Second", .registry = reg()}};
    const WidgetRenderContext other_ctx = other_tile.ctx();
    GraphState& dst = *other._get_state(other_ctx);
    other._rebuild_attr_index(dst);
    // Three nodes take ids 1 to 3, which overlap the clipboard's ids 1 and 2. The pasted nodes
    // must come out as 4 and 5.
    for (int i = 0; i < 3; ++i) other._alloc_node(dst, *reg()->get("num"));
    const GraphState before = dst;
    std::size_t made = 0;
    // The fixture's paste() is tied to the first editor, so the frame is opened by hand and the
    // second editor's canvas made current for the call.
    gui.h.frame_in_window([&] {
        const EditProbe::CurrentCanvas canvas(other._imnodes_ctx(other_ctx).get());
        made = other._paste_from_clipboard(other_ctx, *reg(), dst);
    });
    ASSERT_EQ(made, 2u);
    EXPECT_EQ(other._pop_status(other_ctx), "Pasted 2 node(s), 1 link(s).");
    for (const auto& [id, node] : before.nodes) EXPECT_EQ(dst.nodes.at(id), node);
    const auto ids = other._selected_node_ids(other_ctx);
    ASSERT_EQ(ids.size(), 2u);
    const NodeInstance& twice = dst.nodes.at(ids[0]);
    const NodeInstance& input = dst.nodes.at(ids[1]);
    EXPECT_EQ(twice.id, 4);
    EXPECT_EQ(input.id, 5);
    EXPECT_EQ(twice.label, "Twice");
    EXPECT_EQ(input.label, "Input level");
    EXPECT_EQ(input.params, (Dict{{"value", Value(7.5)}, {"note", Value::list({"x", 1})}}));
    EXPECT_EQ(input.pos, (std::array<double, 2>{50.0, 50.0}));
    ASSERT_EQ(dst.links.size(), 1u);
    const Link& l = dst.links.begin()->second;
    // The link must join attributes of the new nodes, looked up by port name, not the attribute
    // ids it had in editor A.
    EXPECT_EQ(l.start_attr, input.out_attr.at("out"));
    EXPECT_EQ(l.end_attr, twice.in_attr.at("in"));
    for (const GraphIssue& issue : validate_graph(*reg(), dst)) EXPECT_NE(issue.code, "dangling_link");
    // Editor A's paste offset is its own.
    EXPECT_EQ(*paste_count(), Value(0));
    EXPECT_EQ(other_tile.state->find(other._op_key(other_ctx, "paste_count"))->as_int(), 1);
}

TEST_F(Clipboard, PasteThenUndoRemovesExactlyThePaste) {
    const std::int64_t a = add("num", {0, 0});
    ed._commit(ctx, graph());
    // An edit before the paste, committed: it must survive the undo.
    graph().nodes.at(a).label = "edited";
    // This commit gives the undo its target. Without it, undoing the paste would also take back
    // the label edit.
    ed._commit(ctx, graph());
    const Value before_paste = graph().to_dict();
    select({a});
    ASSERT_TRUE(copy());
    // Ctrl+V: the paste, then a commit as it made nodes.
    ASSERT_EQ(paste(), 1u);
    // Paste records no undo step itself, so its caller commits once nodes were made.
    ed._commit(ctx, graph());
    const Value after_paste = graph().to_dict();
    // Guards the undo check below, which would prove nothing if the paste had changed nothing.
    ASSERT_NE(after_paste, before_paste);

    // Ctrl+Z: one step back.
    const auto snapshot = history().undo_once();
    ASSERT_TRUE(snapshot);
    // undo_once only hands back the snapshot; the graph changes when it is restored.
    ed._restore_snapshot(ctx, *snapshot);
    EXPECT_EQ(graph().to_dict(), before_paste);
    EXPECT_EQ(graph().nodes.at(a).label, "edited");
    // Ctrl+Y brings the paste back.
    ed._restore_snapshot(ctx, *history().redo_once());
    EXPECT_EQ(graph().to_dict(), after_paste);
}
