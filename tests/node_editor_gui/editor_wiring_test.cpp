// The editor's concerns working together through its whole frame, driven as a
// user drives them: keys, the toolbar, the node and canvas menus, a link let
// go on empty canvas, the side panel's tabs. Every frame is the full
// NodeGraphEditor::render; effects are read from the graph, the tile state
// and what the frame drew.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editing_fixture.hpp"
#include "frame_fixture.hpp"
#include "toolbar_fixture.hpp"

using namespace mosaro;
using editor_test::drawn_text;
using editor_test::drawn_window;
using editor_test::glyphs;
using editor_test::on_text;
using editor_test::open_popup;
using editor_test::text_positions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace nc = mosaro::node_canvas;

// The frame's members plus those of the run and link-drop concerns.
class WiringProbe : public editor_test::FrameProbe {
public:
    using FrameProbe::FrameProbe;
    using NodeGraphEditor::_get_pending_link_drop;
    using NodeGraphEditor::_last_run_info;
};

using Scene = editor_test::BasicEditorScene<WiringProbe>;

// Nodes 1 "First" (num 3) and 2 "Second" (num 4) feed 3 "Adder" (add), which
// feeds 4 "Doubler" (double): a run gives 3 the value 7 and 4 the value 14.
GraphState wired_graph() {
    mosaro::test::GraphBuilder g;
    g.node(1, "num", {}, {"out"});
    g.node(2, "num", {}, {"out"});
    g.node(3, "add", {"a", "b"}, {"out"});
    g.node(4, "double", {"in"}, {"out"});
    const std::pair<std::int64_t, const char*> labels[] = {{1, "First"}, {2, "Second"}, {3, "Adder"}, {4, "Doubler"}};
    for (const auto& [id, label] : labels) g.st.nodes.at(id).label = label;
    g.st.nodes.at(1).params.set("value", 3);
    g.st.nodes.at(2).params.set("value", 4);
    g.st.nodes.at(1).pos = {40.0, 40.0};
    g.st.nodes.at(2).pos = {40.0, 260.0};
    g.st.nodes.at(3).pos = {300.0, 120.0};
    g.st.nodes.at(4).pos = {660.0, 120.0};
    g.link(1, "out", 3, "a");
    g.link(2, "out", 3, "b");
    g.link(3, "out", 4, "in");
    return g.st;
}

NodeGraphEditor::Fields fields(bool toolbar = false, bool inspector = true) {
    return {.registry = editor_test::editing_registry(),
            .show_toolbar = toolbar,
            .show_inspector = inspector,
            .textures = std::make_shared<mosaro::testing::FakeTextureBackend>()};
}

// The editor on the wired graph, its pointer resting on empty canvas.
struct Wired : Scene {
    explicit Wired(bool toolbar = false) : Scene(fields(toolbar)) {
        gui.h.move_mouse(EMPTY);
        show(wired_graph());
    }

    // Below every node, inside the canvas area.
    static inline const ImVec2 EMPTY{420.0f, 600.0f};

    const ImDrawList* canvas_list() { return canvas_window()->DrawList; }
    // How often the last frame drew a text on the canvas (blanks left out).
    std::size_t drawn(std::string_view text) { return text_positions(canvas_list(), text).size(); }

    std::int64_t in(std::int64_t node, const char* port) { return graph().nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, const char* port) { return graph().nodes.at(node).out_attr.at(port); }
    ImVec2 pin(std::int64_t attr) {
        return on_canvas([&] { return nc::GetPinScreenSpacePos(static_cast<int>(attr)).value_or(ImVec2(-1e6f, -1e6f)); });
    }
    // A point on the text of a port's row (the text begins at the node's
    // padding, on either side).
    ImVec2 on_port(std::int64_t node, std::int64_t attr) {
        const float pad = on_canvas([] { return nc::GetStyle().NodePadding.x; });
        return ImVec2(node_screen_pos(node).x + pad + 4.0f, pin(attr).y);
    }
    // The links as (from node, to node) pairs, in link order.
    std::vector<std::pair<std::int64_t, std::int64_t>> links() {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& [id, link] : graph().links) {
            std::pair<std::int64_t, std::int64_t> ends{0, 0};
            for (const auto& [nid, node] : graph().nodes) {
                for (const auto& [port, attr] : node.out_attr)
                    if (attr == link.start_attr) ends.first = nid;
                for (const auto& [port, attr] : node.in_attr)
                    if (attr == link.end_attr) ends.second = nid;
            }
            out.push_back(ends);
        }
        return out;
    }

    // Clicks on node titles, the later ones with Ctrl (adding to the selection).
    void select(std::initializer_list<std::int64_t> ids) {
        bool first = true;
        for (const std::int64_t id : ids) {
            gui.h.set_modifiers(first ? ImGuiKeyModFlags_None : ImGuiKeyModFlags_Ctrl);
            gui.h.click(title_point(id));
            first = false;
        }
        gui.h.set_modifiers(ImGuiKeyModFlags_None);
    }

    // A right click, then a frame: a menu is laid out, unseen, in the frame it opens.
    ImGuiWindow* right_click(ImVec2 at) {
        gui.h.click(at, ImGuiMouseButton_Right);
        step();
        return open_popup();
    }
    // Picks an entry of an open menu by the text it shows.
    void pick(ImGuiWindow* menu, std::string_view entry) {
        ASSERT_NE(menu, nullptr) << "no menu to pick " << entry << " in";
        gui.h.click(on_text(menu->DrawList, entry));
    }
    // Hovers a menu entry until its submenu is drawn.
    ImGuiWindow* submenu(ImGuiWindow* parent, std::string_view entry) {
        if (!parent) return nullptr;
        const ImVec2 at = on_text(parent->DrawList, entry);
        gui.h.hover(at);
        gui.h.hover(at);
        step();
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_ChildMenu) && w->ParentWindow == parent) return w;
        return nullptr;
    }

    // The toolbar row, drawn into the editor's root window.
    void click_toolbar(std::string_view label) {
        const ImGuiWindow* root = drawn_window("##node_graph_root");
        ASSERT_NE(root, nullptr);
        const auto box = drawn_text(root->DrawList).find(label);
        ASSERT_TRUE(box) << "no '" << label << "' on the toolbar";
        gui.h.click(box->GetCenter());
    }
    // A control of the side panel, by the text it shows.
    void click_panel(std::string_view label) {
        const ImGuiWindow* panel = drawn_window("##node_graph_inspector");
        ASSERT_NE(panel, nullptr);
        gui.h.click(on_text(panel->DrawList, label));
    }
    // A tab of the side panel (the bar lays its tabs out in its second frame).
    void open_tab(const char* tab) {
        step(2);
        gui.h.click(editor_test::tab_centre(tab));
        step();
    }

    std::string status() { return ed._pop_status(ctx); }
};

void expect_pos(const std::array<double, 2>& pos, double x, double y) {
    EXPECT_NEAR(pos[0], x, 1e-3);
    EXPECT_NEAR(pos[1], y, 1e-3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy, paste, cut, delete

TEST(EditorWiringClipboard, CopyThenPasteAddsTheCopiesAndTheirLinkAsOneUndoStep) {
    struct Way {
        const char* name;
        bool toolbar;
        std::function<void(Wired&)> copy, paste;
    };
    const std::vector<Way> ways = {
        {"keys", false, [](Wired& s) { s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_C); },
         [](Wired& s) { s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_V); }},
        {"toolbar", true, [](Wired& s) { s.click_toolbar("Copy"); }, [](Wired& s) { s.click_toolbar("Paste"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Wired s(way.toolbar);
        const Value before = s.graph().to_dict();
        s.select({1, 3});
        way.copy(s);
        EXPECT_EQ(s.status(), "Copied 2 node(s), 1 link(s) to clipboard.");
        EXPECT_THAT(s.gui.h.clipboard(), HasSubstr(std::string(NodeGraphEditor::CLIPBOARD_KIND)));
        EXPECT_EQ(s.undo_steps(), 0u) << "a copy is no edit";

        way.paste(s);
        s.step();
        const GraphState& g = s.graph();
        ASSERT_EQ(g.nodes.size(), 6u);
        const std::int64_t first = g.nodes.keys()[4], adder = g.nodes.keys()[5];
        EXPECT_EQ(g.nodes.at(first).label, "First");
        EXPECT_EQ(g.nodes.at(adder).label, "Adder");
        EXPECT_EQ(g.nodes.at(first).params.at("value"), Value(3));
        expect_pos(g.nodes.at(first).pos, 80.0, 80.0);
        expect_pos(g.nodes.at(adder).pos, 340.0, 160.0);
        EXPECT_EQ(s.links().back(), std::make_pair(first, adder)) << "the link between the copies came along";
        EXPECT_EQ(s.links().size(), 4u);
        EXPECT_THAT(s.selection(), ElementsAre(first, adder));
        // Drawn where the graph says, next to the originals.
        EXPECT_EQ(s.drawn("First"), 2u);
        EXPECT_EQ(s.drawn("Adder"), 2u);
        EXPECT_EQ(*s.node_grid_pos(adder), ImVec2(340.0f, 160.0f));

        EXPECT_EQ(s.undo_steps(), 1u);
        s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
        EXPECT_EQ(s.graph().to_dict(), before) << "one undo takes the whole paste back";
    }
}

TEST(EditorWiringClipboard, APasteOfSomethingElseChangesNothingAndMakesNoStep) {
    Wired s;
    const Value before = s.graph().to_dict();
    s.gui.h.set_clipboard("not a node selection");
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_V);
    EXPECT_EQ(s.status(), "Paste: clipboard is not a node selection payload.");
    EXPECT_EQ(s.graph().to_dict(), before);
    EXPECT_EQ(s.undo_steps(), 0u);
}

TEST(EditorWiringClipboard, CutDeletesOnlyWhatItCouldCopy) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> select;
        std::string label_of_3;  // a label JSON cannot hold makes the copy fail
        std::string status;
        std::vector<std::int64_t> nodes_left;
    };
    const std::vector<Row> rows = {
        {"nothing selected", {}, "Adder", "Copy: no nodes selected.", {1, 2, 3, 4}},
        {"a label that is not UTF-8", {3}, "Add\xff", "Copy failed", {1, 2, 3, 4}},
        {"a node copied", {3}, "Adder", "Copied 1 node(s), 0 link(s) to clipboard.", {1, 2, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Wired s;
        s.graph().nodes.at(3).label = row.label_of_3;
        s.ed._history(s.ctx, s.graph())->reset(s.graph().to_dict());
        s.gui.h.set_clipboard("kept");
        for (const std::int64_t id : row.select) s.select({id});
        s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_X);
        EXPECT_THAT(s.status(), ::testing::StartsWith(row.status));
        EXPECT_EQ(s.graph().nodes.keys(), row.nodes_left);
        const bool cut = row.nodes_left.size() < 4;
        EXPECT_EQ(s.undo_steps(), cut ? 1u : 0u);
        EXPECT_EQ(s.gui.h.clipboard() == "kept", !cut) << "only a copy that worked writes the clipboard";
        if (cut) {
            EXPECT_THAT(s.links(), IsEmpty()) << "the cut node's links went with it";
            s.step();
            EXPECT_EQ(s.drawn("Adder"), 0u);
        }
    }
}

TEST(EditorWiringClipboard, DeleteRemovesTheSelectedNodesAndTheirLinksAsOneStep) {
    Wired s;
    s.select({1, 3});
    s.gui.h.tap_key(GLFW_KEY_DELETE);
    EXPECT_EQ(s.graph().nodes.keys(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_THAT(s.links(), IsEmpty());
    EXPECT_THAT(s.selection(), IsEmpty());
    EXPECT_EQ(s.undo_steps(), 1u);
    s.step();
    EXPECT_EQ(s.drawn("First"), 0u);
    EXPECT_EQ(s.drawn("Adder"), 0u);
    EXPECT_EQ(s.drawn("Second"), 1u);

    // With nothing selected the key does nothing.
    s.gui.h.tap_key(GLFW_KEY_DELETE);
    EXPECT_EQ(s.graph().nodes.keys(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(s.undo_steps(), 1u);
}

TEST(EditorWiringClipboard, DeleteAndCutReleaseTheDeletedNodesPreviewTextures) {
    const std::pair<const char*, std::pair<ImGuiKeyModFlags, int>> keys[] = {
        {"Delete", {ImGuiKeyModFlags_None, GLFW_KEY_DELETE}},
        {"Ctrl+X", {ImGuiKeyModFlags_Ctrl, GLFW_KEY_X}},
    };
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        Wired s;
        const auto textures = std::static_pointer_cast<mosaro::testing::FakeTextureBackend>(s.ed.fields().textures);
        const auto cache = s.ed._preview_tex_cache(s.ctx);
        for (const char* at : {"3:out", "31:out"})
            cache->put(at, {.tex = textures->load_texture(*editor_test::image(2, 2)), .w = 2, .h = 2, .c = 3});
        s.select({3});
        s.gui.h.chord(key.first, key.second);
        ASSERT_FALSE(s.graph().nodes.contains(3));
        EXPECT_FALSE(cache->contains("3:out"));
        EXPECT_TRUE(cache->contains("31:out")) << "node 31's textures are not node 3's";
        EXPECT_EQ(textures->live().size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Duplicate and delete from the node menu and the side panel

TEST(EditorWiringRequests, DuplicateAndDeleteFromTheNodeMenuAndTheSidePanel) {
    struct Way {
        const char* name;
        std::function<void(Wired&, std::int64_t, std::string_view)> ask;
    };
    const std::vector<Way> ways = {
        {"node menu",
         [](Wired& s, std::int64_t id, std::string_view item) { s.pick(s.right_click(s.title_point(id)), item); }},
        {"side panel",
         [](Wired& s, std::int64_t id, std::string_view item) {
             s.select({id});
             s.open_tab("Inspector");
             s.click_panel(item);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Wired s;
        s.graph().nodes.at(3).params.set("note", "kept");
        s.ed._history(s.ctx, s.graph())->reset(s.graph().to_dict());

        way.ask(s, 3, "Duplicate");
        s.step(2);
        ASSERT_EQ(s.graph().nodes.size(), 5u);
        const std::int64_t copy = s.graph().nodes.keys().back();
        const NodeInstance& made = s.graph().nodes.at(copy);
        EXPECT_EQ(made.type, "add");
        EXPECT_EQ(made.label, "Adder");
        EXPECT_EQ(made.params.at("note"), Value("kept"));
        expect_pos(made.pos, 340.0, 160.0);
        EXPECT_EQ(*s.node_grid_pos(copy), ImVec2(340.0f, 160.0f));
        EXPECT_EQ(s.drawn("Adder"), 2u);
        EXPECT_EQ(s.links().size(), 3u) << "a duplicate has no links";
        EXPECT_EQ(s.undo_steps(), 1u);

        way.ask(s, 3, "Delete");
        s.step(2);
        EXPECT_EQ(s.graph().nodes.keys(), (std::vector<std::int64_t>{1, 2, 4, copy}));
        EXPECT_THAT(s.links(), IsEmpty());
        EXPECT_EQ(s.drawn("Adder"), 1u);
        EXPECT_EQ(s.undo_steps(), 2u);
        EXPECT_FALSE(s.tile.state->contains(s.ed._op_key(s.ctx, "delete")));
    }
}

// ---------------------------------------------------------------------------
// A link let go on empty canvas

TEST(EditorWiringLinkDrop, ALinkDroppedOnEmptyCanvasOffersNodesAndAPickAddsItConnected) {
    Wired s;
    const ImVec2 drop(300.0f, 500.0f);
    s.gui.h.drag(s.pin(s.out(4, "out")), drop);
    s.step();
    ImGuiWindow* popup = open_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_THAT(glyphs(popup->DrawList), HasSubstr("Addnodeandauto-connect"));
    EXPECT_EQ(s.graph().nodes.size(), 4u) << "nothing is added before a pick";

    s.pick(popup, "Print");
    EXPECT_EQ(s.graph().nodes.size(), 5u);
    const std::int64_t added = s.graph().nodes.keys().back();
    EXPECT_EQ(s.graph().nodes.at(added).type, "print");
    EXPECT_EQ(s.links().back(), std::make_pair(std::int64_t{4}, added));
    EXPECT_EQ(s.undo_steps(), 1u);
    EXPECT_EQ(s.ed._get_pending_link_drop(s.ctx), nullptr);
    s.step();
    EXPECT_EQ(open_popup(), nullptr);
    // The new node stands where the link was let go.
    const ImVec2 at = s.node_screen_pos(added);
    EXPECT_NEAR(at.x, drop.x, 1.0f);
    EXPECT_NEAR(at.y, drop.y, 1.0f);
    EXPECT_EQ(s.drawn("Print"), 1u);
}

// ---------------------------------------------------------------------------
// The toolbar replacing the graph

TEST(EditorWiringToolbar, TheFrameThatReplacesTheGraphDrawsTheNewOne) {
    Wired s(/*toolbar=*/true);
    s.select({1});
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_C);
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_V);
    s.step();
    ASSERT_EQ(s.drawn("First"), 2u);
    const std::int64_t pasted = s.graph().nodes.keys().back();

    // The click's last frame is the one whose button acts: what it drew is
    // the graph it put in place, not the one it started with.
    s.click_toolbar("Undo");
    EXPECT_EQ(s.graph().nodes.size(), 4u);
    EXPECT_EQ(s.drawn("First"), 1u) << "no stale node drawn";

    s.click_toolbar("Redo");
    EXPECT_EQ(s.graph().nodes.size(), 5u);
    EXPECT_EQ(s.drawn("First"), 2u);
    EXPECT_EQ(*s.node_grid_pos(pasted), ImVec2(80.0f, 80.0f));

    s.click_toolbar("Tools");
    s.step();
    ImGuiWindow* tools = editor_test::open_popup_window();
    ASSERT_NE(tools, nullptr);
    const auto clear = drawn_text(tools->DrawList).find("Clear Graph");
    ASSERT_TRUE(clear);
    s.gui.h.click(clear->GetCenter());
    EXPECT_TRUE(s.graph().nodes.empty());
    EXPECT_EQ(s.drawn("First") + s.drawn("Adder") + s.drawn("Doubler"), 0u);

    // The edits go on with the graph that is now in place.
    s.click_toolbar("Undo");
    EXPECT_EQ(s.graph().nodes.size(), 5u);
    EXPECT_EQ(s.drawn("First"), 2u);
    s.select({4});
    s.gui.h.tap_key(GLFW_KEY_DELETE);
    s.step();
    EXPECT_FALSE(s.graph().nodes.contains(4));
    EXPECT_EQ(s.drawn("Doubler"), 0u);
    EXPECT_EQ(*s.ed._history(s.ctx, s.graph())->current, s.graph().to_dict());
}

TEST(EditorWiringToolbar, FocusCentresTheSelectedNode) {
    Wired s(/*toolbar=*/true);
    s.select({4});
    s.click_toolbar("Focus");
    s.step();
    const ImVec2 p = s.node_screen_pos(4);
    const ImVec2 d = *s.on_canvas([] { return nc::GetNodeDimensions(4); });
    const auto centre = s.ed._editor_center(s.ctx);
    EXPECT_NEAR(p.x + d.x * 0.5, centre[0], 0.5);
    EXPECT_NEAR(p.y + d.y * 0.5, centre[1], 0.5);
}

// ---------------------------------------------------------------------------
// A run from the side panel, seen on the canvas

TEST(EditorWiringRun, ARunFromTheRunTabOutlinesTheNodesAndFeedsTheHoverValues) {
    Wired s;
    const ImU32 ok_outline = ImGui::ColorConvertFloat4ToU32(ImVec4(0.35f, 0.95f, 0.45f, 1.0f));
    const auto outlined = [&] {
        for (const ImDrawVert& v : s.canvas_list()->VtxBuffer)
            if (v.col == ok_outline) return true;
        return false;
    };
    ASSERT_FALSE(outlined());
    s.open_tab("Run");
    s.step();
    s.click_panel("RunGraph");
    EXPECT_THAT(s.status(), ::testing::StartsWith("Run OK: ok=4"));
    s.step();
    EXPECT_TRUE(outlined());
    EXPECT_EQ(s.ed._last_run_info(s.ctx)->at(4).status, "ok");

    struct Hover {
        const char* name;
        std::function<ImVec2()> at;
        const char* shows;
    };
    const std::vector<Hover> hovers = {
        {"output port", [&] { return s.on_port(4, s.out(4, "out")); }, "Lastoutput"},
        {"input port", [&] { return s.on_port(4, s.in(4, "in")); }, "Lastinput"},
        {"link", [&] { return (s.pin(s.out(3, "out")) + s.pin(s.in(4, "in"))) * 0.5f; }, "Lastlinkvalue"},
    };
    for (const Hover& hover : hovers) {
        SCOPED_TRACE(hover.name);
        // The link's tooltip follows the canvas's hover of the frame before;
        // a tooltip is sized in the frame after it first shows.
        s.gui.h.hover(hover.at());
        s.step(2);
        ImGuiWindow* tip = editor_test::Gui::tooltip();
        ASSERT_NE(tip, nullptr);
        const std::string text = glyphs(tip->DrawList);
        EXPECT_THAT(text, HasSubstr(hover.shows));
        EXPECT_THAT(text, HasSubstr(std::string_view(hover.name) == "output port" ? "14" : "7"));
    }

    // With the overlay off the outline goes; the values stay for the tooltips.
    s.tile.state->set(s.ed._run_overlay_key(s.ctx), false);
    s.gui.h.hover(Wired::EMPTY);
    EXPECT_FALSE(outlined());
}

// ---------------------------------------------------------------------------
// Node and canvas menus

TEST(EditorWiringMenus, DisconnectFromTheNodeMenuRemovesThatSidesLinksAsOneStep) {
    using Ends = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Row {
        const char* item;
        Ends left;
        const char* status;
    };
    const std::vector<Row> rows = {
        {"DisconnectInputs", {{3, 4}}, "Disconnected 2 link(s)."},
        {"DisconnectOutputs", {{1, 3}, {2, 3}}, "Disconnected 1 link(s)."},
        {"DisconnectAll", {}, "Disconnected 3 link(s)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        Wired s;
        s.pick(s.right_click(s.title_point(3)), row.item);
        EXPECT_EQ(s.links(), row.left);
        EXPECT_EQ(s.status(), row.status);
        EXPECT_EQ(s.undo_steps(), 1u);
        EXPECT_EQ(s.graph().nodes.size(), 4u);
    }

    // A node without links: nothing to undo afterwards.
    Wired s;
    s.pick(s.right_click(s.title_point(3)), "DisconnectAll");
    s.pick(s.right_click(s.title_point(3)), "DisconnectAll");
    EXPECT_EQ(s.undo_steps(), 1u);
}

TEST(EditorWiringMenus, AlignAndDistributeFromTheCanvasMenuMoveTheSelectionOnTheCanvas) {
    struct Row {
        const char* menu;
        const char* item;
        std::vector<std::array<double, 2>> expected;  // nodes 1, 3, 4
    };
    const std::vector<Row> rows = {
        {"Align", "Left", {{40, 40}, {40, 120}, {40, 120}}},
        {"Align", "Top", {{40, 40}, {300, 40}, {660, 40}}},
        {"Distribute", "Horizontally", {{40, 40}, {350, 120}, {660, 120}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.menu) + " " + row.item);
        Wired s;
        s.select({1, 3, 4});
        ImGuiWindow* menu = s.right_click(Wired::EMPTY);
        s.pick(s.submenu(menu, row.menu), row.item);
        s.step();
        const std::int64_t ids[] = {1, 3, 4};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(ids[i]);
            expect_pos(s.graph().nodes.at(ids[i]).pos, row.expected[i][0], row.expected[i][1]);
            EXPECT_EQ(*s.node_grid_pos(ids[i]),
                      ImVec2(static_cast<float>(row.expected[i][0]), static_cast<float>(row.expected[i][1])));
        }
        expect_pos(s.graph().nodes.at(2).pos, 40, 260);
        EXPECT_EQ(s.undo_steps(), 1u);
        EXPECT_EQ(open_popup(), nullptr);
    }
}
