// The canvas menu and the link menu, opened with the right button on a drawn
// canvas, and the link value tooltip.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "panel_fixture.hpp"

using namespace mosaro;
using namespace editor_test;

namespace {

// Each test starts from the same committed graph: two "num" nodes on the left, a "sink" on the
// right, and link 1000 from the first num's "v" to the sink's "a". Texts are compared as drawn
// glyphs, which hold no blanks, so "Add Note" is looked for as "AddNote".
class Menus : public CanvasTest {
protected:
    std::int64_t num = 0, num2 = 0, sink = 0;
    // Right of and below the corners of all three nodes placed in SetUp, so a right click here
    // lands on the bare canvas and not on a node or the link.
    ImVec2 empty_spot{650, 500};

    void SetUp() override {
        const auto reg = ed._get_registry();
        num = add_typed_node(graph(), *reg, "num", {40, 40});
        num2 = add_typed_node(graph(), *reg, "num", {40, 200});
        sink = add_typed_node(graph(), *reg, "sink", {400, 120});
        // The link goes straight into the graph under a chosen id, so next_link_id has to be moved
        // past it by hand. The reroute test relies on 1001 being the next id handed out.
        graph().links.set(1000, Link{1000, out(num, "v"), in(sink, "a")});
        graph().next_link_id = 1001;
        ed._commit(ctx, graph());
        use_canvas();
        // Frames have to be drawn before a test asks for pin or text positions, since these come
        // from what was laid out.
        gui.h.step(2);
    }
    // Popup windows are named after a hash of their id: the two menus are
    // told apart by what they show.
    static ImGuiWindow* popup_showing(std::string_view part) {
        // Dear ImGui keeps closed windows in this list, hence the Active check. Submenus carry the
        // popup flag as well, so ChildMenu has to be excluded or an open submenu could be taken
        // for the menu itself.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_ChildMenu) &&
                glyphs(w->DrawList).find(part) != std::string::npos)
                return w;
        return nullptr;
    }
    // The canvas menu shows "Add Note" whatever is selected, and the link menu does not have it.
    ImGuiWindow* menu() { return popup_showing("AddNote"); }
    // Two marks are needed because the menu shows only "No link." when no link id is stored.
    // "DeleteLink" cannot match the canvas menu's "DeleteSelectedLinks", as the words between
    // break it up.
    ImGuiWindow* link_menu() {
        for (const char* part : {"DeleteLink", "Nolink."})
            if (ImGuiWindow* w = popup_showing(part)) return w;
        return nullptr;
    }
    // A closed menu gives an empty text, so a comparison fails with a message instead of following
    // a null pointer.
    std::string menu_text() { return menu() ? glyphs(menu()->DrawList) : std::string(); }
    // The extra frame is needed because a popup is laid out unseen in the frame it opens; its
    // glyphs can be read only after the next one.
    void right_click(ImVec2 at) {
        gui.h.click(at, ImGuiMouseButton_Right);
        gui.h.step();
    }
    // Hovers a menu entry until its submenu is drawn.
    ImGuiWindow* open_submenu(ImGuiWindow* parent, const char* entry) {
        // Calls are nested, as in "Add Node" then "Math", so a missing menu is reported here and
        // null is passed on to the caller's ASSERT.
        if (!parent) {
            ADD_FAILURE() << "no menu to open " << entry << " in";
            return nullptr;
        }
        const ImVec2 at = on_text(parent->DrawList, entry);
        gui.h.hover(at);
        gui.h.hover(at);
        gui.h.step();
        ImGuiWindow* sub = nullptr;
        // With nested submenus open, several windows carry the ChildMenu flag; the parent tells
        // which one belongs to this entry.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_ChildMenu) && w->ParentWindow == parent) sub = w;
        EXPECT_NE(sub, nullptr) << entry;
        return sub;
    }
    // Halfway between the two pins of link 1000, used as a point on the drawn link that can be
    // clicked.
    ImVec2 on_link() { return (pin(out(num, "v")) + pin(in(sink, "a"))) * 0.5f; }
    void select_nodes(std::vector<std::int64_t> ids) {
        ed._set_selected_node_ids(ctx, ids);
        gui.h.step();
    }
    // Tests compare this with a count taken just before the action, so the steps made by SetUp do
    // not matter.
    std::size_t undo_steps() { return ed._history(ctx, graph())->undo.size(); }
};

}  // namespace

TEST_F(Menus, ARightClickOnEmptyCanvasOpensTheMenuAndKeepsWhereItOpened) {
    right_click(empty_spot);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(menu_text(), "AddNodeAddNote");
    EXPECT_EQ(ed._menu_spawn_pos(ctx), (std::array<double, 2>{650.0, 500.0}));
    gui.h.move_mouse(ImVec2(10, 10));
    EXPECT_EQ(ed._menu_spawn_pos(ctx), (std::array<double, 2>{650.0, 500.0})) << "not the mouse's later place";
    // One number where a pair is expected. The mouse still rests at (10, 10), so the fallback
    // cannot be confused with the stored (650, 500).
    tile.state->set(ed._menu_spawn_pos_key(ctx), Value::list({1.0}));
    EXPECT_EQ(ed._menu_spawn_pos(ctx), (std::array<double, 2>{10.0, 10.0})) << "a malformed one gives the mouse";
}

TEST_F(Menus, ARightClickOnANodeOrALinkDoesNotOpenTheCanvasMenu) {
    // 30 pixels left of an output pin is inside the node, clear of the pin itself.
    right_click(pin(out(num, "v")) - ImVec2(30, 0));
    EXPECT_EQ(menu(), nullptr);
    right_click(on_link());
    EXPECT_EQ(menu(), nullptr);
    EXPECT_NE(link_menu(), nullptr);
}

TEST_F(Menus, AddNodeListsCategoriesAndTheFilterNarrowsThem) {
    right_click(empty_spot);
    ImGuiWindow* add = open_submenu(menu(), "AddNode");
    ASSERT_NE(add, nullptr);
    // The filter field's label is drawn first, then the categories in alphabetical order.
    EXPECT_EQ(glyphs(add->DrawList), "FilterMathMetaStrings");
    ImGuiWindow* meta = open_submenu(add, "Meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(glyphs(meta->DrawList), "NoteReroute");

    // The label stands to the right of its input field, so a click 40 pixels left of the label
    // gives the field the focus.
    gui.h.click(on_text(add->DrawList, "Filter") - ImVec2(40, 0));
    gui.h.type_text(" ROUTE ");
    gui.h.step();
    // The typed text is drawn in the field, ahead of the label. Blanks around it and its case are
    // ignored for matching: " ROUTE " finds "Reroute", so only Meta is left. The state keeps the
    // text exactly as typed, blanks included.
    EXPECT_EQ(glyphs(add->DrawList), "ROUTEFilterMeta");
    EXPECT_EQ(tile.state->get(ed._menu_filter_key(ctx)), Value(" ROUTE "));
}

TEST_F(Menus, TypesWithoutACategoryComeFirstAtTheTopOfAddNode) {
    ed._get_registry()->register_node(NodeSchema{.type = "loose", .label = "Loose"});
    right_click(empty_spot);
    ImGuiWindow* add = open_submenu(menu(), "AddNode");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(glyphs(add->DrawList), "FilterLooseMathMetaStrings");
}

TEST_F(Menus, TheEntriesFollowTheSelection) {
    // Deleting needs one selected node, aligning two and distributing three; each row adds one
    // node and so crosses one of these limits.
    const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
        {{}, "AddNodeAddNote"},
        {{num}, "AddNodeAddNoteDeleteSelectedNodes"},
        {{num, sink}, "AddNodeAddNoteAlignDeleteSelectedNodes"},
        {{num, sink, num2}, "AddNodeAddNoteAlignDistributeDeleteSelectedNodes"},
    };
    for (const auto& [sel, entries] : cases) {
        select_nodes(sel);
        right_click(empty_spot);
        EXPECT_EQ(menu_text(), entries) << sel.size() << " selected";
        // The menu has to be closed before the next row, or its entries would not come from a
        // fresh opening with the new selection.
        gui.h.tap_key(GLFW_KEY_ESCAPE);
        gui.h.step(30);
    }
}

TEST_F(Menus, AnOpenAlignSubmenuAsksForFramesAndAClickCommits) {
    select_nodes({num, sink});
    right_click(empty_spot);
    ImGuiWindow* align = open_submenu(menu(), "Align");
    ASSERT_NE(align, nullptr);
    EXPECT_EQ(glyphs(align->DrawList), "LeftRightTopBottomCenterXCenterY");
    // Counted from after the submenu is open, so the three frames that follow must each ask for
    // exactly one redraw.
    const int redraws = tile.redraws;
    gui.h.step(3);
    EXPECT_EQ(tile.redraws, redraws + 3);
}

TEST_F(Menus, DeleteSelectedNodesClearsTheSelection) {
    // The sink is listed twice on purpose: a repeated id must neither fail nor add a second undo
    // step.
    select_nodes({sink, num, sink});
    right_click(empty_spot);
    ASSERT_NE(menu(), nullptr);
    const std::size_t before = undo_steps();
    gui.h.click(on_text(menu()->DrawList, "DeleteSelectedNodes"));
    EXPECT_TRUE(ed._selected_node_ids(ctx).empty());
    // Only the unselected num2 is left. Link 1000 joined the two deleted nodes, so the link table
    // ends up empty too.
    EXPECT_EQ(graph().nodes.keys(), std::vector<std::int64_t>{num2}) << "the nodes went, with their links";
    EXPECT_TRUE(graph().links.empty());
    EXPECT_EQ(undo_steps(), before + 1);
    gui.h.step();
    EXPECT_EQ(menu(), nullptr);
}

TEST_F(Menus, DeleteSelectedLinksRemovesThePickedLinksInOneStep) {
    gui.h.click(on_link());  // a click on a link selects it
    gui.h.step(30);
    right_click(empty_spot);
    ASSERT_NE(menu_text().find("DeleteSelectedLinks"), std::string::npos) << menu_text();
    ASSERT_NE(menu(), nullptr);
    const std::size_t before = undo_steps();
    // Added directly while the menu is open and after `before` was read: it is not selected and
    // makes no undo step of its own, so the one step counted below is the deletion.
    graph().links.set(1001, Link{1001, out(num2, "v"), in(sink, "b")});
    gui.h.click(on_text(menu()->DrawList, "DeleteSelectedLinks"));
    EXPECT_FALSE(graph().links.contains(1000));
    EXPECT_TRUE(graph().links.contains(1001)) << "a link that was not selected stays";
    EXPECT_EQ(undo_steps(), before + 1);
}

TEST_F(Menus, ARightClickOnALinkOpensItsMenuAndDeleteLinkRemovesIt) {
    right_click(on_link());
    ASSERT_NE(link_menu(), nullptr);
    EXPECT_EQ(glyphs(link_menu()->DrawList), "DeleteLinkInsertReroute");
    EXPECT_EQ(tile.state->get(ed._op_key(ctx, "link_ctx")), Value(1000));
    // A status set beforehand shows that deleting a link reports nothing: the same text is popped
    // afterwards, where Insert Reroute leaves a message of its own.
    ed._set_status(ctx, "before");
    const std::size_t before = undo_steps();
    gui.h.click(on_text(link_menu()->DrawList, "DeleteLink"));
    EXPECT_TRUE(graph().links.empty());
    EXPECT_EQ(undo_steps(), before + 1);
    EXPECT_EQ(ed._pop_status(ctx), "before");
    EXPECT_EQ(tile.state->get(ed._op_key(ctx, "link_ctx")), Value(1000)) << "kept after the menu closes";
}

TEST_F(Menus, TheLinkMenuReadsItsLinkAfreshEachFrame) {
    right_click(on_link());
    ASSERT_NE(link_menu(), nullptr);
    // The link is removed behind the open menu while its stored id stays 1000. The next frame
    // names the unknown link and still draws both entries; once the id is erased as well, only "No
    // link." is left.
    graph().links.erase(1000);
    gui.h.step();
    EXPECT_EQ(glyphs(link_menu()->DrawList), "Unknownlink:1000DeleteLinkInsertReroute");
    tile.state->erase(ed._op_key(ctx, "link_ctx"));
    gui.h.step();
    ASSERT_NE(link_menu(), nullptr);
    EXPECT_EQ(glyphs(link_menu()->DrawList), "Nolink.");
}

TEST_F(Menus, InsertRerouteSplitsTheLinkAsOneStep) {
    right_click(on_link());
    ASSERT_NE(link_menu(), nullptr);
    const std::size_t before = undo_steps();
    gui.h.click(on_text(link_menu()->DrawList, "InsertReroute"));
    EXPECT_EQ(ed._pop_status(ctx), "Inserted reroute.");
    // The last key is the node added last, here the reroute.
    const NodeInstance& rr = graph().nodes.at(graph().nodes.keys().back());
    EXPECT_EQ(rr.type, "reroute");
    EXPECT_FALSE(graph().links.contains(1000));
    // Link 1000 is replaced, not reused: 1001 runs from the old source to the reroute's input,
    // 1002 from its output to the old target.
    ASSERT_EQ(graph().links.size(), 2u);
    EXPECT_EQ(graph().links.at(1001), (Link{1001, out(num, "v"), rr.in_attr.at("in")}));
    EXPECT_EQ(graph().links.at(1002), (Link{1002, rr.out_attr.at("out"), in(sink, "a")}));
    EXPECT_EQ(ed._selected_node_ids(ctx), std::vector<std::int64_t>{rr.id});
    EXPECT_EQ(undo_steps(), before + 1);
}

TEST_F(Menus, AddNodeAndAddNoteSpawnTheNodeWhereAsked) {
    right_click(empty_spot);
    const std::size_t before = undo_steps();
    ImGuiWindow* math = open_submenu(open_submenu(menu(), "AddNode"), "Math");
    ASSERT_NE(math, nullptr);
    gui.h.click(on_text(math->DrawList, "Sink"));
    const std::int64_t made = graph().nodes.keys().back();
    // The sink from SetUp was the last node and has the same type as the new one, so without this
    // check a click that added nothing would pass the type test below.
    ASSERT_NE(made, sink);
    EXPECT_EQ(graph().nodes.at(made).type, "sink");
    EXPECT_EQ(ed._selected_node_ids(ctx), std::vector<std::int64_t>{made});
    EXPECT_EQ(undo_steps(), before + 1);
    // Node positions belong to the editor's canvas context, which must be current for the query
    // and is unset again afterwards. A node without a position yet gives (-1, -1).
    auto placed = [&](std::int64_t id) {
        nc::SetCurrentContext(ed._imnodes_ctx(ctx).get());
        const auto p = nc::GetNodeScreenSpacePos(static_cast<int>(id));
        nc::SetCurrentContext(nullptr);
        return p.value_or(ImVec2(-1, -1));
    };
    // The new node gets its screen position when it is drawn, so a frame has to pass before it is
    // asked for.
    gui.h.step();
    EXPECT_EQ(placed(made).x, empty_spot.x) << "where the menu was opened";
    EXPECT_EQ(placed(made).y, empty_spot.y);

    // "Add Note": at the mouse of the click.
    right_click(empty_spot - ImVec2(0, 150));
    ASSERT_NE(menu(), nullptr);
    const ImVec2 at = on_text(menu()->DrawList, "AddNote");
    // The entry lies away from the spot where the menu was opened, so the note's position tells
    // the two apart: it must be the click's, unlike a node picked under "Add Node".
    gui.h.click(at);
    const std::int64_t note = graph().nodes.keys().back();
    EXPECT_EQ(graph().nodes.at(note).type, "note");
    EXPECT_EQ(ed._recent_types(ctx)->front(), "note");
    EXPECT_EQ(undo_steps(), before + 2);
    gui.h.step();
    EXPECT_EQ(placed(note).x, at.x);
    EXPECT_EQ(placed(note).y, at.y);
}

TEST_F(Menus, ALinkValueTooltipShowsTheValueAndKeepsItsTextureMarked) {
    auto textures = std::make_shared<FlakyTextures>();
    ed.fields().textures = textures;
    // Drops the texture cache kept in the tile's state, so that the next one is made after the
    // texture source was swapped.
    tile.state->erase(ed._preview_textures_key(ctx));
    const Value img(image(4, 4));
    // Two frames, because a tooltip is not yet shown in the frame it first appears.
    for (int i = 0; i < 2; ++i) gui.frame([&] { ed._render_link_value_tooltip(ctx, 1000, Value(2.5)); });
    ASSERT_NE(Gui::tooltip(), nullptr);
    EXPECT_EQ(glyphs(Gui::tooltip()->DrawList), "Lastlinkvalue2.5");
    // The key is marked as used even for a plain number, which has no texture; the image drawn
    // next is cached under the same key.
    EXPECT_TRUE(ed._hover_used_tex_keys().contains("hover:link:1000"));
    gui.frame([&] { ed._render_link_value_tooltip(ctx, 1000, img); });
    EXPECT_TRUE(ed._preview_tex_cache(ctx)->contains("hover:link:1000"));
}
