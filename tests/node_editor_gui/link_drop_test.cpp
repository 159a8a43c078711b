// A link dropped on empty canvas: the pending drop record, the add-node popup
// and its picks, driven through the headless harness with the editor's graph
// drawn on its canvas.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "editing_fixture.hpp"

using namespace mosaro;
using editor_test::EditingScene;
using editor_test::EditProbe;
using editor_test::glyphs;
using editor_test::open_popup;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace nc = mosaro::node_canvas;

namespace {

PortSchema port(const char* name, const char* dtype, bool multiple = false) {
    return PortSchema{.name = name, .dtype = dtype, .multiple = multiple};
}
NodeDefinition ports(std::vector<PortSchema> ins, std::vector<PortSchema> outs = {}) {
    return NodeDefinition{.schema = NodeSchema{.type = "t", .label = "T", .inputs = std::move(ins),
                                               .outputs = std::move(outs)}};
}

// The editor's canvas pass with the link-drop handler and the popup after it,
// as the frame calls them.
class LinkDrop : public ::testing::Test, public EditingScene {
protected:
    LinkDrop() {
        after = [this](const NodeRegistry& r, GraphState& st) {
            ed._handle_link_drop_to_empty(ctx, r, st);
            ed._render_add_node_popup_for_link(ctx, r, st);
        };
    }
    // Drags a new link out of a pin and lets go over empty canvas, then one
    // frame more: a popup shows its items from its second frame on.
    void drop_from(std::int64_t attr, ImVec2 at = EMPTY) {
        gui.h.drag(pin(attr), at);
        gui.h.step();
    }
    // The text the open popup drew in the last frame, blanks left out.
    static std::string popup_text() {
        ImGuiWindow* w = open_popup();
        return w ? glyphs(w->DrawList) : std::string();
    }
    // Clicks the open popup's item that shows `label`.
    void click_item(std::string_view label) {
        ImGuiWindow* w = open_popup();
        ASSERT_TRUE(w) << "no popup open";
        gui.h.click(editor_test::on_text(w->DrawList, label));
    }
    std::shared_ptr<PendingLinkDrop> record() { return ed._get_pending_link_drop(ctx); }
    std::int64_t newest_node() { return graph().nodes.keys().back(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Choosing the port

TEST(FindCompatiblePort, FirstFittingPortInDeclaredOrder) {
    const PortSchema image = port("o", "image"), any = port("o", "any"), untyped = port("o", ""),
                     number_in = port("i", "number");
    struct Row {
        const char* name;
        std::string dir;
        const PortSchema* dropped;
        NodeDefinition def;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"image output: the image input", "out", &image,
         ports({port("a", "number"), port("b", "image"), port("c", "any")}), "b"},
        {"an any input declared first wins", "out", &image,
         ports({port("c", "any"), port("a", "number"), port("b", "image")}), "c"},
        {"an any output fits the first input", "out", &any, ports({port("a", "number"), port("b", "image")}), "a"},
        {"an untyped output fits the first input", "out", &untyped, ports({port("a", "number")}), "a"},
        {"a port that is gone fits the first input", "out", nullptr, ports({port("a", "number")}), "a"},
        {"no input fits", "out", &image, ports({port("a", "number")}), std::nullopt},
        {"no inputs at all", "out", &any, ports({}, {port("x", "any")}), std::nullopt},
        {"number input: the number output", "in", &number_in,
         ports({port("a", "number")}, {port("x", "text"), port("y", "number")}), "y"},
        {"any other side searches the outputs", "", &number_in, ports({port("a", "number")}, {port("y", "number")}),
         "y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EditProbe::_find_compatible_port(row.dir, row.dropped, row.def), row.expected);
    }
}

// ---------------------------------------------------------------------------
// The record

TEST_F(LinkDrop, TheRecordIsStoredWholeReadAsItselfAndRemoved) {
    EXPECT_EQ(record(), nullptr);
    ed._set_pending_link_drop(ctx, {.attr_id = 101, .dir = "out", .screen_pos = {3.0, 4.0}});
    ed._set_pending_link_drop(ctx, {.attr_id = 102, .dir = "in", .screen_pos = {5.0, 6.0}});
    const auto stored = record();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (PendingLinkDrop{102, "in", {5.0, 6.0}}));
    EXPECT_EQ(stored, record()) << "the stored object itself";
    ed._clear_pending_link_drop(ctx);
    ed._clear_pending_link_drop(ctx);
    EXPECT_EQ(record(), nullptr);
    // Another kind of entry under the key is no record, and is left alone.
    tile.state->set(ed._link_drop_key(ctx), Value("something else"));
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(*tile.state->find(ed._link_drop_key(ctx)), Value("something else"));
}

TEST_F(LinkDrop, ADropOnEmptyCanvasStoresTheRecordAndOpensThePopup) {
    const std::int64_t a = add("num", {20, 20}), b = add("double", {300, 20});
    const std::int64_t ab = link(a, "out", b, "in");
    show();

    drop_from(out(a, "out"));
    auto r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attr_id, out(a, "out"));
    EXPECT_EQ(r->dir, "out");
    EXPECT_EQ(r->screen_pos, (std::array<double, 2>{EMPTY.x, EMPTY.y}));
    ASSERT_TRUE(open_popup());
    EXPECT_THAT(popup_text(), HasSubstr("Addnodeandauto-connect"));

    // Out of an input: the side is "in"; the new record replaces the old one.
    gui.h.tap_key(GLFW_KEY_ESCAPE);
    drop_from(in(b, "in"), EMPTY + ImVec2(-50, 0));
    r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attr_id, in(b, "in"));
    EXPECT_EQ(r->dir, "in");
    EXPECT_EQ(r->screen_pos[0], EMPTY.x - 50);
    EXPECT_EQ(graph().links.keys(), std::vector<std::int64_t>{ab}) << "a drop makes no link by itself";

    // A link pulled off its pins (Alt) and let go is no drop: nothing stored.
    gui.h.tap_key(GLFW_KEY_ESCAPE);
    ASSERT_EQ(record(), nullptr);
    gui.h.set_modifiers(ImGuiKeyModFlags_Alt);
    gui.h.drag((pin(out(a, "out")) + pin(in(b, "in"))) * 0.5f + ImVec2(3, 0), EMPTY);
    gui.h.set_modifiers(ImGuiKeyModFlags_None);
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(open_popup(), nullptr);
}

TEST_F(LinkDrop, PickingATypeAddsTheNodeAtTheDropPointConnected) {
    const std::int64_t a = add("num", {20, 20});
    ed._commit(ctx, graph());
    show();
    const Value before = graph().to_dict();
    const std::size_t undo_before = history().undo.size();

    drop_from(out(a, "out"));
    // The types by label at the top level, greyed where no input takes a
    // number; then the category menus.
    EXPECT_THAT(popup_text(), HasSubstr("NodesAddDoubleNumber(nocompatibleport)PrintSumImageMetaCancel"));

    click_item("Double");
    ASSERT_EQ(graph().nodes.size(), 2u);
    const std::int64_t made = newest_node();
    const NodeInstance& n = graph().nodes.at(made);
    EXPECT_EQ(n.type, "double");
    ASSERT_EQ(graph().links.size(), 1u);
    const Link& l = graph().links.begin()->second;
    EXPECT_EQ(l.id, 1000);
    EXPECT_EQ(l.start_attr, out(a, "out"));
    EXPECT_EQ(l.end_attr, in(made, "in"));
    EXPECT_THAT(ed._selected_node_ids(ctx), ElementsAre(made));
    EXPECT_EQ(history().undo.size(), undo_before + 1);
    EXPECT_EQ(*history().current, graph().to_dict());
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(open_popup(), nullptr);

    // Drawn where the link was let go, its input pin wired on the canvas.
    gui.h.step();
    const auto placed = on_canvas([&] { return nc::GetNodeScreenSpacePos(static_cast<int>(made)); });
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x, EMPTY.x, 1e-3);
    EXPECT_NEAR(placed->y, EMPTY.y, 1e-3);
    EXPECT_NE(pin(in(made, "in")).x, -1.0f);

    // One undo takes the node and its link back together.
    ed._restore_snapshot(ctx, *history().undo_once());
    EXPECT_EQ(graph().to_dict(), before);
}

TEST_F(LinkDrop, APickIntoADroppedInputFollowsTheSingleInputRule) {
    const std::int64_t a = add("num", {20, 20}), b = add("double", {400, 20}), s = add("sum", {400, 200});
    const std::int64_t ab = link(a, "out", b, "in");
    const std::int64_t as = link(a, "out", s, "items");
    show();

    // Into double's single input: the old link goes, the new one comes in.
    drop_from(in(b, "in"), EMPTY + ImVec2(-300, 0));
    EXPECT_THAT(popup_text(), HasSubstr("Print(nocompatibleport)"));
    click_item("Number");
    std::int64_t made = newest_node();
    EXPECT_EQ(graph().nodes.at(made).type, "num");
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    for (const auto& [id, l] : graph().links) links.emplace_back(l.start_attr, l.end_attr);
    EXPECT_THAT(links, ElementsAre(std::pair(out(a, "out"), in(s, "items")), std::pair(out(made, "out"), in(b, "in"))));
    EXPECT_FALSE(graph().links.contains(ab));

    // Into sum's multiple input: the old link stays.
    gui.h.step();
    drop_from(in(s, "items"), EMPTY + ImVec2(-300, 100));
    click_item("Number");
    made = newest_node();
    EXPECT_TRUE(graph().links.contains(as));
    EXPECT_EQ(graph().links.size(), 3u);
    EXPECT_EQ(std::prev(graph().links.end())->second.start_attr, out(made, "out"));
}

TEST_F(LinkDrop, APortGoneWhileThePopupIsOpenGivesANodeWithoutALink) {
    const std::int64_t a = add("num", {20, 20});
    show();
    drop_from(out(a, "out"));
    ASSERT_TRUE(open_popup());
    // The dropped port's node is deleted while the popup stays open.
    ed._remove_node(graph(), a);
    gui.h.step();
    ASSERT_TRUE(open_popup());
    const std::size_t undo_before = history().undo.size();
    click_item("Double");
    ASSERT_EQ(graph().nodes.size(), 1u);
    EXPECT_EQ(graph().nodes.begin()->second.type, "double");
    EXPECT_TRUE(graph().links.empty()) << "no link to an attribute that no longer exists";
    EXPECT_EQ(history().undo.size(), undo_before + 1);
    EXPECT_EQ(open_popup(), nullptr);
    for (const GraphIssue& issue : validate_graph(*reg(), graph())) EXPECT_NE(issue.code, "dangling_link");
}

// The pick is refused on the status line and the popup closes; nothing
// leaves the frame.
TEST_F(LinkDrop, APickWhoseIdsTheCanvasCannotTakeChangesNothing) {
    std::vector<std::string> errors;
    after = [&](const NodeRegistry& r, GraphState& st) {
        ed._handle_link_drop_to_empty(ctx, r, st);
        try {
            ed._render_add_node_popup_for_link(ctx, r, st);
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    };
    const std::int64_t a = add("num", {20, 20});
    ed._commit(ctx, graph());
    show();
    const GraphState normal = graph();
    const std::size_t undo_before = history().undo.size();
    for (auto beyond : {&GraphState::next_node_id, &GraphState::next_link_id}) {
        graph() = normal;
        graph().*beyond = std::int64_t{INT_MAX} + 1;
        const GraphState before = graph();
        errors.clear();
        drop_from(out(a, "out"));
        click_item("Double");
        EXPECT_THAT(errors, IsEmpty());
        EXPECT_THAT(ed._pop_status(ctx), AllOf(StartsWith("Add node failed: "),
                                               EndsWith(" id 2147483648 is beyond the canvas's id range.")));
        EXPECT_EQ(graph(), before);
        EXPECT_EQ(history().undo.size(), undo_before);
        EXPECT_EQ(open_popup(), nullptr);
        EXPECT_EQ(record(), nullptr);
    }
}

TEST_F(LinkDrop, CancelEscapeAndAClickOutside) {
    const std::int64_t a = add("num", {20, 20});
    show();
    const GraphState before = graph();

    drop_from(out(a, "out"));
    click_item("Cancel");
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(open_popup(), nullptr);

    drop_from(out(a, "out"));
    gui.h.tap_key(GLFW_KEY_ESCAPE);
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(open_popup(), nullptr);

    // Dear ImGui closes the popup on a click elsewhere; the record stays and draws nothing.
    drop_from(out(a, "out"));
    ImGuiWindow* popup = open_popup();
    ASSERT_TRUE(popup);
    gui.h.click(ImVec2(popup->Pos.x - 40, popup->Pos.y - 40));
    EXPECT_EQ(open_popup(), nullptr);
    EXPECT_NE(record(), nullptr);
    EXPECT_EQ(graph(), before);
}

TEST_F(LinkDrop, TheSearchFiltersLabelsOnlyAndHidesEmptyCategories) {
    NodeRegistry& r = *reg();
    r.register_node(NodeSchema{.type = "an", .label = "Add Numbers", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "qa", .label = "Quick add", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "sub", .label = "Subtract", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "adder.x", .label = "Plus", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "cat", .label = "Other", .category = "Adders", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "cat2", .label = "Addition", .category = "Maths", .inputs = {port("a", "any")}});
    const std::int64_t a = add("num", {20, 20});
    const std::string key = ed._menu_filter_key(ctx) + ":from_link";
    tile.state->set(key, Value("  Add "));
    show();
    drop_from(out(a, "out"));
    // Labels "Add", "Add Numbers", "Quick add" and the menu holding "Addition".
    EXPECT_THAT(popup_text(), HasSubstr("NodesAddAddNumbersQuickaddMathsCancel"));
    EXPECT_EQ(*tile.state->find(key), Value("  Add ")) << "kept as typed";

    // Typed into the field: a filter no label holds leaves the frame of the popup.
    gui.h.click(editor_test::on_text(open_popup()->DrawList, "Search") - ImVec2(20, 0));
    gui.h.type_text("zzz");
    gui.h.step();
    EXPECT_THAT(popup_text(), HasSubstr("Addnodeandauto-connect"));
    EXPECT_THAT(popup_text(), HasSubstr("NodesCancel"));
    EXPECT_EQ(*tile.state->find(key), Value("  Add zzz"));
}

TEST_F(LinkDrop, CategoriesInByteOrderAndEqualLabelsInTypeOrder) {
    NodeRegistry& r = *reg();
    r.register_node(NodeSchema{.type = "b1", .label = "In beta", .category = "beta", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "A1", .label = "In Alpha", .category = "Alpha", .inputs = {port("a", "any")}});
    r.register_node(NodeSchema{.type = "a1", .label = "In alpha", .category = "alpha", .inputs = {port("a", "any")}});
    // Two types with one label: both listed, as distinct items, by type name.
    r.register_node(NodeSchema{.type = "twin.b", .label = "Twin", .inputs = {port("x", "number")}});
    r.register_node(NodeSchema{.type = "twin.a", .label = "Twin", .inputs = {port("x", "image")}});
    const std::int64_t a = add("num", {20, 20});
    show();
    drop_from(out(a, "out"));
    const std::string text = popup_text();
    EXPECT_THAT(text, HasSubstr("SumTwin(nocompatibleport)TwinAlphaImageMetaalphabetaCancel"));
    // The enabled twin is the second: picking it makes a "twin.b".
    const ImVec2 first = editor_test::on_text(open_popup()->DrawList, "Twin");
    gui.h.click(first + ImVec2(0, ImGui::GetTextLineHeightWithSpacing()));
    ASSERT_EQ(graph().nodes.size(), 2u);
    EXPECT_EQ(graph().nodes.at(newest_node()).type, "twin.b");
}

TEST_F(LinkDrop, NoRecordNoPopup) {
    const std::int64_t a = add("num", {20, 20});
    show();
    // A record whose popup is not open draws nothing, and no popup is begun without a record.
    ed._set_pending_link_drop(ctx, {.attr_id = out(a, "out"), .dir = "out", .screen_pos = {1.0, 1.0}});
    gui.h.step();
    EXPECT_EQ(open_popup(), nullptr);
    ed._clear_pending_link_drop(ctx);
    gui.h.frame_in_window([&] {
        draw();
        ImGui::OpenPopup(EditProbe::LINK_DROP_POPUP);
        ed._render_add_node_popup_for_link(ctx, *reg(), graph());
    });
    EXPECT_THAT(popup_text(), Not(HasSubstr("Addnodeandauto-connect")));
}
