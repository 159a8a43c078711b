// The canvas inside Dear ImGui: spaces and positions, ordinary items in nodes,
// when queries answer, when colours are read, misuse and recovery, context
// lifetime, and draw lists that outgrow 16-bit indices.

#include "canvas_fixture.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <imgui_stdlib.h>

namespace canvas_test {
namespace {

using mosaro::testing::GuiHarness;
using mosaro::testing::stack_depths;
using mosaro::testing::StackDepths;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// All four edges must lie within the tolerance, with the bound itself accepted. A NaN coordinate
// fails its comparison, so a rectangle that holds one is never near anything, not even itself.
bool near(const ImRect& a, const ImRect& b, float tolerance) {
    return std::fabs(a.Min.x - b.Min.x) <= tolerance && std::fabs(a.Min.y - b.Min.y) <= tolerance &&
           std::fabs(a.Max.x - b.Max.x) <= tolerance && std::fabs(a.Max.y - b.Max.y) <= tolerance;
}

// Reads the current context as the last frame left it, so call it after a step. For an id without
// a record, value() throws std::bad_optional_access, which ends the test instead of comparing
// against an empty rectangle.
ImRect node_rect(int id) {
    const ImVec2 min = nc::GetNodeScreenSpacePos(id).value();
    return ImRect(min, min + nc::GetNodeDimensions(id).value());
}

// ---- spaces and positions -----------------------------------------------------------------------

TEST(NodeCanvasPositions, PositionsAreKeptExactlyInGridAndScreenSpace) {
    Canvas c;
    // The canvas starts at the top-left of the host's content region, so a node's screen position
    // is this origin plus the panning plus its grid position. Its title begins one NodePadding
    // further in.
    const ImVec2 origin = c.host()->ContentRegionRect.Min;
    const ImVec2 pad = nc::GetStyle().NodePadding;
    // Set before the first canvas: drawn there.
    EXPECT_EQ(c.title_rects[1].Min, origin + ImVec2(40, 40) + pad);
    EXPECT_EQ(nc::GetNodeScreenSpacePos(1).value(), origin + ImVec2(40, 40));
    EXPECT_GT(nc::GetNodeDimensions(1).value().x, 2 * pad.x);

    // Screen -> grid -> grid again leaves the node where it was put, to the bit.
    nc::EditorContextResetPanning({17.25f, -3.5f});
    // Fractions such as 123.3 have no exact float form, so a conversion that adds and subtracts
    // the origin and panning carelessly would come back a bit off.
    const ImVec2 s(123.3f, 456.7f);
    nc::SetNodeScreenSpacePos(2, s);
    const ImVec2 g = nc::GetNodeGridSpacePos(2).value();
    c.before_nodes = [&] { nc::SetNodeGridSpacePos(2, g); };
    c.h.step();
    const ImVec2 back = nc::GetNodeScreenSpacePos(2).value();
    // Compares bytes, because the promise is to the bit and no tolerance may hide a drift.
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
    EXPECT_EQ(c.title_rects[2].Min, s + pad);

    // Panning changed inside the scope moves nodes begun after the change.
    c.before_nodes = [] { nc::EditorContextResetPanning({50, 20}); };
    c.h.step();
    // The panning is replaced, not added to: the earlier (17.25, -3.5) is gone, and node 1 lands
    // at origin + (90, 60) before padding.
    EXPECT_EQ(c.title_rects[1].Min, origin + ImVec2(50, 20) + ImVec2(40, 40) + pad);
    // Without this the callback would set the panning to (50, 20) again in the next frame and undo
    // the move to node 2.
    c.before_nodes = nullptr;

    // Moving to a node puts its top-left corner at the canvas origin.
    nc::EditorContextMoveToNode(2);
    c.h.step();
    EXPECT_EQ(nc::GetNodeScreenSpacePos(2).value(), origin);
    EXPECT_EQ(c.title_rects[2].Min, origin + pad);
}

TEST(NodeCanvasPositions, UnknownIdsAreSafeEverywhere) {
    Canvas c;
    // Gives the table something to disturb: node 1 selected and the panning at (5, 6). The rows
    // for selecting and moving to node 99 pass only if both survive unchanged.
    c.click(c.title_point(1));
    nc::EditorContextResetPanning({5, 6});
    nc::ResetDiagnostics();
    struct Row {
        const char* name;
        std::function<bool()> check;
    };
    const std::vector<Row> rows = {
        {"grid position", [] { return !nc::GetNodeGridSpacePos(99); }},
        {"screen position", [] { return !nc::GetNodeScreenSpacePos(99); }},
        {"dimensions", [] { return !nc::GetNodeDimensions(99); }},
        {"pin position", [] { return !nc::GetPinScreenSpacePos(999); }},
        {"is selected", [] { return !nc::IsNodeSelected(99); }},
        {"select",
         [] {
             nc::SelectNode(99);
             return nc::GetSelectedNodes() == std::vector<int>{1};
         }},
        {"move to node",
         [] {
             nc::EditorContextMoveToNode(99);
             return nc::EditorContextGetPanning() == ImVec2(5, 6);
         }},
        {"set position creates a record",
         [] {
             // Setting a position is the one call in the table that may create a record. Until the
             // node is drawn its size is (0, 0), a present value, unlike the empty optional that
             // an unknown id gives.
             nc::SetNodeGridSpacePos(98, {1, 2});
             return nc::GetNodeGridSpacePos(98) == std::optional<ImVec2>(ImVec2(1, 2)) &&
                    nc::GetNodeDimensions(98) == std::optional<ImVec2>(ImVec2(0, 0));
         }},
    };
    for (const Row& row : rows) EXPECT_TRUE(row.check()) << row.name;
    // A link between unknown pins is skipped quietly.
    c.links = {{500, 998, 999}};
    c.h.step();
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));
    const nc::Diagnostics d = nc::GetDiagnostics();
    // One sum covers four counters: asking about an unknown id is an ordinary question with an
    // empty answer, not misuse, so none of them may move.
    EXPECT_EQ(d.scope_errors + d.recovered_scopes + d.color_stack_underflows + d.calls_without_context, 0);
}

// ---- ordinary items inside nodes ------------------------------------------------------------------

TEST(NodeCanvasImGui, NodesScopeIdsLikePushId) {
    // Dear ImGui hashes an item's label with the id stack above it. The same label gives the same
    // id inside node 1 and after PushID(1) at canvas level only if BeginNode pushes the integer id
    // and nothing else.
    Canvas c;
    ImGuiID inside = 0;
    ImGuiID outside = 0;
    c.in_title = [&](int id) {
        if (id == 1) inside = ImGui::GetID("##node_ctx");
    };
    c.before_nodes = [&] {
        ImGui::PushID(1);
        outside = ImGui::GetID("##node_ctx");
        ImGui::PopID();
    };
    c.h.step();
    // Rules out a pass by default: if neither callback ran, both ids would still be 0 and would
    // compare equal.
    EXPECT_NE(inside, 0u);
    EXPECT_EQ(inside, outside);
}

TEST(NodeCanvasImGui, AButtonInANodeOwnsItsPress) {
    Canvas c;
    int clicks = 0;
    ImRect button;
    c.in_node = [&](int id) {
        if (id != 1) return;
        if (ImGui::Button("Go")) ++clicks;
        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    c.h.step();
    // Taken before any press, so that the drag below is measured against where the node started.
    const ImVec2 pos = nc::GetNodeGridSpacePos(1).value();
    c.click(button.GetCenter());
    EXPECT_EQ(clicks, 1);
    // The same drag from the title would move the node by (60, 40). Starting on the button, the
    // press belongs to the button, so the node must neither move nor become selected.
    c.drag(button.GetCenter(), button.GetCenter() + ImVec2(60, 40));
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value(), pos);
    EXPECT_THAT(c.selected_nodes(), IsEmpty());
}

TEST(NodeCanvasImGui, TextInANodeIsHoveredAlsoDuringAGesture) {
    Canvas c;
    c.h.move_mouse(c.title_point(1));
    c.h.step();
    EXPECT_TRUE(c.title_hovered);
    c.h.move_mouse(Canvas::EMPTY);
    c.h.step();
    EXPECT_FALSE(c.title_hovered);
    // A box selection passing over the title.
    c.press_and_move(Canvas::EMPTY, c.title_point(1));
    // The box selection holds an active item, and Dear ImGui normally stops reporting other items
    // as hovered while one is active. The check shows that this condition really holds when the
    // title still answers as hovered.
    EXPECT_TRUE(ImGui::IsAnyItemActive());
    EXPECT_TRUE(c.title_hovered);
    c.h.mouse_up();
    c.h.step();
}

TEST(NodeCanvasImGui, CanvasContextMenuOpensOverEmptyCanvasOnly) {
    struct Row {
        const char* name;
        std::function<ImVec2(Canvas&)> where;
        bool opens;
    };
    const std::vector<Row> rows = {
        {"empty canvas", [](Canvas&) { return Canvas::EMPTY; }, true},
        {"a node", [](Canvas& c) { return c.title_point(2); }, false},
        {"a link", [](Canvas& c) { return c.link_mid(11, 21); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas c(two_nodes(), {{100, 11, 21}});
        bool open = false;
        c.before_nodes = [&] {
            // Reset in each frame, since the popup's body runs only while it is open; otherwise a
            // menu seen once would count for good.
            open = false;
            // NoOpenOverItems refuses to open while an item is hovered, so the rows for a node and
            // a link pass only if the canvas makes both count as hovered items.
            if (ImGui::BeginPopupContextWindow("##m", ImGuiPopupFlags_MouseButtonRight |
                                                          ImGuiPopupFlags_NoOpenOverItems)) {
                open = true;
                ImGui::TextUnformatted("menu");
                ImGui::EndPopup();
            }
        };
        c.h.move_mouse(row.where(c));
        // The menu is asked for before the frame's nodes are submitted, so what lies under the
        // mouse is known only from an earlier frame. Resting the mouse there first makes that
        // answer current when the click arrives.
        c.h.step(2);
        c.click(row.where(c), 0, ImGuiMouseButton_Right);
        EXPECT_EQ(open, row.opens);
    }
}

TEST(NodeCanvasImGui, FarNodesNeverWidenTheHostWindow) {
    GuiHarness h({.display_size = {1280, 800}});
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    nc::SetNodeGridSpacePos(1, {5000, 5000});
    // Starts at -1, which a scroll range cannot be, so the checks for 0 also prove that the
    // callback ran.
    float max_x = -1;
    float max_y = -1;
    ImVec2 after_canvas;
    h.set_ui([&] {
        movable_window_canvas("host", 0, [&] {
            after_canvas = ImGui::GetCursorScreenPos();
            max_x = ImGui::GetScrollMaxX();
            max_y = ImGui::GetScrollMaxY();
        });
    });
    // Dear ImGui works out a window's content size from the previous frame's items, so a node that
    // widened the host would show up in the scroll range only a frame later. One step would be too
    // few.
    h.step(3);
    EXPECT_EQ(max_x, 0.0f);
    EXPECT_EQ(max_y, 0.0f);
    // The canvas counts as one item filling the rest of the window.
    const ImGuiWindow* w = h.find_window("host");
    // The cursor after the canvas is at or below the bottom of the content region, which means the
    // canvas took all the height that was left.
    EXPECT_GE(after_canvas.y, w->ContentRegionRect.Max.y);
    nc::SetCurrentContext(nullptr);
}

TEST(NodeCanvasImGui, ClickingTheCanvasTakesOverFromAFieldActiveElsewhere) {
    Canvas c;
    std::string text;
    ImRect field;
    bool field_active = false;
    c.after_editor = [&] {
        ImGui::SetNextWindowPos({900, 20});
        ImGui::SetNextWindowSize({300, 120});
        ImGui::Begin("side panel");
        ImGui::InputText("##field", &text);
        field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        field_active = ImGui::IsItemActive();
        ImGui::End();
    };
    // The field's rectangle is known only once the side panel has been drawn, and the click below
    // needs it.
    c.h.step(2);
    c.click(field.GetCenter());
    // An assertion rather than an expectation: if the field never became active, the final check
    // that it is inactive would prove nothing.
    ASSERT_TRUE(field_active);
    // A text field stays active after the mouse is released, until something else takes over. This
    // one click has to do both: take the active item away from the field and select node 1.
    c.click(c.title_point(1));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));
    EXPECT_FALSE(field_active);
}

// ---- when queries answer ------------------------------------------------------------------------------

TEST(NodeCanvasQueries, LinkHoverAnswersFromTheMostRecentEnd) {
    Canvas c(two_nodes(), {{100, 11, 21}});
    // One entry for each frame drawn from here on. The mouse is over the link in the first step
    // and over empty canvas in the next two; since each question comes before that frame's links,
    // the answers run one frame late: 100 in the second entry and -1 in the third.
    std::vector<int> inside;  // asked inside the scope, before the links
    c.before_nodes = [&] {
        int id = -1;
        inside.push_back(nc::IsLinkHovered(&id) ? id : -1);
    };
    c.h.move_mouse(c.link_mid(11, 21));
    c.h.step();
    int after = -1;
    EXPECT_TRUE(nc::IsLinkHovered(&after));
    EXPECT_EQ(after, 100);
    c.h.move_mouse(Canvas::EMPTY);
    c.h.step();
    after = -1;
    EXPECT_FALSE(nc::IsLinkHovered(&after));
    EXPECT_EQ(after, -1);  // untouched when false
    c.h.step();
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[1], 100);  // the previous frame's answer, once more
    EXPECT_EQ(inside[2], -1);
}

TEST(NodeCanvasQueries, AttributeActivityNamesTheAttribute) {
    Canvas c;
    std::string value;
    ImRect field;
    c.in_attribute = [&](int a) {
        if (a != 21) return;
        ImGui::SetNextItemWidth(80);
        ImGui::InputText("##value", &value);
        field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    c.h.step();
    EXPECT_FALSE(nc::IsAnyAttributeActive());
    c.click(field.GetCenter());
    int attr = 0;
    // The click has already ended here. The answer is still true because a text field keeps the
    // keyboard, and so stays active, after the release.
    EXPECT_TRUE(nc::IsAnyAttributeActive(&attr));
    EXPECT_EQ(attr, 21);
    EXPECT_THAT(c.selected_nodes(), IsEmpty());  // the field took the press
    // Empty canvas takes the active item from the field, so attribute 21 no longer has one.
    c.click(Canvas::EMPTY);
    EXPECT_FALSE(nc::IsAnyAttributeActive());
    // A link drag is not an attribute's item.
    c.press_and_move(c.pin(11), Canvas::EMPTY);
    EXPECT_FALSE(nc::IsAnyAttributeActive());
    c.h.mouse_up();
    c.h.step();
}

TEST(NodeCanvasQueries, EditorHoverCoversCanvasAndMapButNotOutsideOrPopups) {
    Canvas c;
    // Leaves a strip of the window above the canvas, so that the point (300, 50) is inside the
    // host window and still outside the canvas.
    c.top_margin = 100;
    c.minimap = true;
    bool hovered = false;
    bool open_popup = false;
    ImRect popup;
    c.after_editor = [&] {
        hovered = nc::IsEditorHovered();
        if (open_popup) ImGui::OpenPopup("pop");
        // Opens the popup once. Left true, the flag would ask for it again in every frame.
        open_popup = false;
        if (ImGui::BeginPopup("pop")) {
            ImGui::TextUnformatted("a popup over the canvas");
            popup = ImRect(ImGui::GetWindowPos(), ImGui::GetWindowPos() + ImGui::GetWindowSize());
            ImGui::EndPopup();
        }
    };
    c.h.step();
    struct Row {
        const char* name;
        ImVec2 at;
        bool expect;
    };
    const ImRect content = c.host()->ContentRegionRect;
    const std::vector<Row> rows = {
        {"empty canvas", Canvas::EMPTY, true},
        {"a node", c.title_point(1), true},
        {"the minimap", content.Max - ImVec2(40, 40), true},
        {"above the canvas", ImVec2(300, 50), false},
    };
    for (const Row& row : rows) {
        c.h.move_mouse(row.at);
        c.h.step(2);
        EXPECT_EQ(hovered, row.expect) << row.name;
    }
    // A popup opens at the mouse position, so parking the mouse on empty canvas first puts the
    // popup over the canvas.
    c.h.move_mouse(Canvas::EMPTY);
    open_popup = true;
    c.h.step(2);
    // The popup must have been drawn and measured, or its centre would be a meaningless point to
    // move to.
    ASSERT_GT(popup.GetWidth(), 0.0f);
    c.h.move_mouse(popup.GetCenter());
    // Dear ImGui picks the hovered window from the mouse position when a frame begins; the extra
    // frame lets the canvas's answer settle with the popup on top.
    c.h.step(2);
    EXPECT_FALSE(hovered);
}

// ---- colours --------------------------------------------------------------------------------------------

TEST(NodeCanvasColors, ColoursAreReadWhenTheirItemIsSubmitted) {
    Canvas c(three_nodes(), {{100, 11, 21}});
    const ImU32 NODE = IM_COL32(11, 12, 13, 255);
    const ImU32 LINK = IM_COL32(21, 22, 23, 255);
    const ImU32 GRID = IM_COL32(31, 32, 33, 255);
    const int depth = nc::GetColorStyleStackDepth();
    c.before_editor = [&] { nc::PushColorStyle(nc::Col::GridBackground, GRID); };
    c.after_editor = [] { nc::PopColorStyle(); };
    // This push is popped again before the canvas ends, and the same holds for the link's push
    // below. Their colours can reach the draw list only if the canvas reads them when the node or
    // link is submitted, not when it finishes drawing at the end.
    c.before_node = [&](int id) {
        if (id == 1) nc::PushColorStyle(nc::Col::NodeBackground, NODE);
    };
    c.after_node = [](int id) {
        if (id == 1) nc::PopColorStyle();
    };
    c.after_nodes = [&] {
        nc::PushColorStyle(nc::Col::Link, LINK);
        nc::Link(101, 11, 32);
        nc::PopColorStyle();
    };
    c.h.step();
    EXPECT_EQ(nc::GetColorStyleStackDepth(), depth);
    const ImDrawList* dl = c.h.host_draw_list();
    const std::optional<ImRect> node = find_color(dl, NODE);
    const std::optional<ImRect> link = find_color(dl, LINK);
    const std::optional<ImRect> grid = find_color(dl, GRID);
    // All three must be found before any is dereferenced below.
    ASSERT_TRUE(node && link && grid);
    EXPECT_TRUE(near(*node, node_rect(1), 1.0f));
    // The pushed colour went to link 101 alone; link 100 kept the style's colour.
    const float t = nc::GetStyle().LinkThickness + 1.0f;
    // ImRect does not sort its corners, so this works as a bounding box because pin 11 lies above
    // and to the left of pin 32. The tolerance is the line's thickness plus a pixel, as the stroke
    // reaches a little past the pins. Had link 100 used this colour as well, the bounds would take
    // in pin 21 too.
    EXPECT_TRUE(near(*link, ImRect(c.pin(11), c.pin(32)), t));
    const std::optional<ImRect> plain =
        find_color(dl, nc::GetStyle().Colors[static_cast<int>(nc::Col::Link)]);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(near(*plain, ImRect(c.pin(11), c.pin(21)), t));
    EXPECT_TRUE(near(*grid, c.host()->ContentRegionRect, 1.0f));
}

// A palette pushed for the whole canvas, with pushes of the same slots above
// it: each slot shows its latest push still on the stack, and the style's
// colour once all of its pushes are gone, also after popping past the bottom.
TEST(NodeCanvasColors, TheLatestPushOfASlotStillOnTheStackIsInForce) {
    Canvas c(three_nodes(), {});
    const ImU32 BASE = IM_COL32(41, 42, 43, 255);
    const ImU32 OWN = IM_COL32(51, 52, 53, 255);
    const ImU32 GONE = IM_COL32(61, 62, 63, 255);
    const ImU32 TITLE = IM_COL32(71, 72, 73, 255);
    bool palette = true;
    c.before_editor = [&] {
        if (palette) nc::PushColorStyle(nc::Col::NodeBackground, BASE);
    };
    c.after_editor = [&] {
        if (palette) nc::PopColorStyle(4);  // one more than was pushed
    };
    c.before_node = [&](int id) {
        if (id != 1 || !palette) return;
        // From the bottom, the stack becomes BASE, OWN, GONE, TITLE. The pop of 2 removes TITLE
        // and GONE, so node 1 is drawn with OWN as its background and with the style's own title
        // bar colour, although both slots were pushed a moment before.
        nc::PushColorStyle(nc::Col::NodeBackground, OWN);
        nc::PushColorStyle(nc::Col::NodeBackground, GONE);
        nc::PushColorStyle(nc::Col::TitleBar, TITLE);
        nc::PopColorStyle(2);  // GONE and TITLE
    };
    c.after_node = [&](int id) {
        if (id == 1 && palette) nc::PopColorStyle();  // OWN
    };
    c.h.step();
    const ImDrawList* dl = c.h.host_draw_list();
    ASSERT_TRUE(find_color(dl, OWN).has_value());
    EXPECT_TRUE(near(*find_color(dl, OWN), node_rect(1), 1.0f));
    EXPECT_FALSE(find_color(dl, GONE).has_value());
    EXPECT_FALSE(find_color(dl, TITLE).has_value());
    ASSERT_TRUE(find_color(dl, BASE).has_value());
    // Nodes 2 and 3 share BASE, so its bounds span them both; containing each centre is what can
    // be checked here, not a close fit to one node.
    for (const int id : {2, 3}) EXPECT_TRUE(find_color(dl, BASE)->Contains(node_rect(id).GetCenter())) << id;
    EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
    // Only BASE is still on the stack when after_editor pops. An underflow counts once for the
    // call, not once for each entry that was not there.
    EXPECT_EQ(nc::GetDiagnostics().color_stack_underflows, 1);

    // A frame without any push after the underflow: the slot must fall back to the style's colour
    // and keep nothing of the values popped before.
    palette = false;
    c.h.step();
    dl = c.h.host_draw_list();
    EXPECT_FALSE(find_color(dl, BASE).has_value());
    EXPECT_FALSE(find_color(dl, OWN).has_value());
    EXPECT_TRUE(find_color(dl, nc::GetStyle().Colors[static_cast<int>(nc::Col::NodeBackground)]).has_value());
}

// ---- misuse, recovery, lifetime ------------------------------------------------------------------------------

TEST(NodeCanvasMisuse, CallsOutOfPlaceAreCountedAndStacksStayBalanced) {
    struct Row {
        const char* name;
        std::function<void()> body;
        nc::Diagnostics expect;
    };
    auto node = [](int id) {
        nc::BeginNode(id);
        ImGui::TextUnformatted("n");
        nc::EndNode();
    };
    const std::vector<Row> rows = {
        {"end without begin", [] { nc::EndNodeEditor(); }, {.scope_errors = 1}},
        {"nested canvas",
         [&] {
             nc::BeginNodeEditor();
             // Only this second begin counts. The first EndNodeEditor answers it and leaves the
             // outer canvas open, so node 2 is still in place. If that end closed the canvas, node
             // 2 would add two errors and the last end a third, four in all.
             nc::BeginNodeEditor();
             node(1);
             nc::EndNodeEditor();
             node(2);
             nc::EndNodeEditor();
         },
         {.scope_errors = 1}},
        {"node outside the canvas", [&] { node(1); }, {.scope_errors = 2}},
        {"link and minimap outside the canvas",
         [] {
             nc::Link(1, 2, 3);
             nc::MiniMap();
         },
         {.scope_errors = 2}},
        {"attribute and title bar outside a node",
         [] {
             // The canvas is open but no node is, so each of the four calls inside counts on its
             // own; the ends are not forgiven because their begins were refused.
             nc::BeginNodeEditor();
             nc::BeginInputAttribute(5);
             nc::EndInputAttribute();
             nc::BeginNodeTitleBar();
             nc::EndNodeTitleBar();
             nc::EndNodeEditor();
         },
         {.scope_errors = 4}},
        {"mismatched attribute end",
         [] {
             nc::BeginNodeEditor();
             nc::BeginNode(1);
             nc::BeginInputAttribute(5);
             // The wrong kind of end counts as one scope error but still closes the attribute:
             // recovered_scopes stays at 0, so EndNode finds nothing left to clean up.
             nc::EndOutputAttribute();
             nc::EndNode();
             nc::EndNodeEditor();
         },
         {.scope_errors = 1}},
        {"node, title bar and attribute left open",
         [] {
             nc::BeginNodeEditor();
             nc::BeginNode(1);
             nc::BeginNodeTitleBar();
             nc::BeginOutputAttribute(5);
             // Starting node 2 with node 1 still open adds no scope error; what was left open is
             // closed for the caller instead. The five recovered scopes are node 1, its title bar,
             // attribute 5, node 2 and attribute 6.
             nc::BeginNode(2);
             nc::BeginInputAttribute(6);
             nc::EndNodeEditor();
         },
         {.recovered_scopes = 5}},
        {"repeated node, attribute and link ids",
         [&] {
             nc::BeginNodeEditor();
             // The first pass is correct. The second repeats node 1, attribute 5 and link 9, at
             // one error each, which makes 3. That the link joins attribute 5 to itself adds
             // nothing.
             for (int i = 0; i < 2; ++i) {
                 nc::BeginNode(1);
                 nc::BeginOutputAttribute(5);
                 nc::EndOutputAttribute();
                 nc::EndNode();
                 nc::Link(9, 5, 5);
             }
             nc::EndNodeEditor();
         },
         {.scope_errors = 3}},
        {"colour stack underflow",
         [] {
             nc::PushColorStyle(nc::Col::Link, 0);
             // One entry was pushed and three are popped: the stack ends empty and the call counts
             // as a single underflow.
             nc::PopColorStyle(3);
         },
         {.color_stack_underflows = 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own Dear ImGui and canvas contexts, so nothing that one row leaves
        // open or pushed can reach the next.
        GuiHarness h;
        nc::ContextPtr ctx = nc::CreateContext();
        nc::SetCurrentContext(ctx.get());
        StackDepths before;
        StackDepths after;
        h.frame_in_window([&] {
            // Measured inside the window and directly around the body, so the window's own begin
            // and end do not enter the comparison.
            before = stack_depths();
            row.body();
            after = stack_depths();
        });
        EXPECT_EQ(before, after);
        const nc::Diagnostics d = nc::GetDiagnostics();
        EXPECT_EQ(d.scope_errors, row.expect.scope_errors);
        EXPECT_EQ(d.recovered_scopes, row.expect.recovered_scopes);
        EXPECT_EQ(d.color_stack_underflows, row.expect.color_stack_underflows);
        EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
        nc::SetCurrentContext(nullptr);
    }
}

TEST(NodeCanvasMisuse, AThrowingCanvasFrameIsClosedByItsGuardAndTheNextFrameDraws) {
    Canvas c;
    nc::ResetDiagnostics();
    StackDepths before;
    StackDepths after;
    c.h.frame_in_window([&] {
        before = stack_depths();
        try {
            nc::BeginNodeEditor();
            struct Guard {
                // Runs while the exception unwinds, before the catch block, with node 1 and
                // attribute 12 still open. EndNodeEditor closes both, which gives the two
                // recovered scopes, and since it is itself in place there is no scope error.
                ~Guard() { nc::EndNodeEditor(); }
            } guard;
            nc::BeginNode(1);
            nc::BeginInputAttribute(12);
            ImGui::TextUnformatted("half drawn");
            throw std::runtime_error("draw failed");
        } catch (const std::runtime_error&) {
        }
        after = stack_depths();
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(nc::GetDiagnostics().recovered_scopes, 2);
    EXPECT_EQ(nc::GetDiagnostics().scope_errors, 0);
    c.h.step();
    c.click(c.title_point(2));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(2));
    // Still the 2 from the failed frame: the complete frames since then had nothing to recover.
    EXPECT_EQ(nc::GetDiagnostics().recovered_scopes, 2);
}

// Whether any draw list of the last rendered frame has a vertex of this colour.
bool frame_has_color(ImU32 col) {
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
        if (find_color(dd->CmdLists[i], col)) return true;
    return false;
}

TEST(NodeCanvasMisuse, ACanvasLeftOpenGivesTheWindowsDrawListBack) {
    // A canvas frame that never reaches EndNodeEditor (the caller skipped it,
    // or a node body threw past it) leaves the window's draw list split into
    // the canvas's channels. The window keeps drawing in later frames; the
    // canvas, reopened or emptied, must let go of the draw list's buffers.
    struct Row {
        const char* name;
        bool throw_in_child;  // else: EndNodeEditor is simply not called
        bool empty_while_open;
    };
    const std::vector<Row> rows = {
        {"not ended, reopened next frame", false, false},
        {"not ended, context emptied", false, true},
        {"node body throws in a child that recovers its stacks, reopened", true, false},
        {"node body throws in a child that recovers its stacks, emptied", true, true},
    };
    const ImU32 MARK = IM_COL32(7, 8, 9, 255);  // drawn by the window before its canvas
    const ImU32 NODE = IM_COL32(9, 8, 7, 255);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuiHarness h({.display_size = {1280, 800}});
        nc::ContextPtr ctx = nc::CreateContext();
        // Also used after the context is emptied, because emptying drops the node positions and
        // the style and leaves no context current.
        auto setup = [&] {
            nc::SetCurrentContext(ctx.get());
            nc::GetStyle().Colors[static_cast<int>(nc::Col::NodeBackground)] = NODE;
            nc::SetNodeGridSpacePos(1, {40, 40});
            nc::SetNodeGridSpacePos(2, {300, 200});
        };
        setup();
        bool fail = false;
        int filler = 0;  // shapes the canvas's window draws after it
        auto canvas = [&] {
            ImGui::GetWindowDrawList()->AddRectFilled({1100, 700}, {1120, 720}, MARK);
            nc::BeginNodeEditor();
            for (int id : {1, 2}) {
                nc::BeginNode(id);
                ImGui::Text("node %d", id);
                // Thrown with node 2 begun and not ended, so EndNodeEditor is skipped and the
                // node's entries are still on Dear ImGui's stacks.
                if (fail && row.throw_in_child && id == 2) throw std::runtime_error("node body failed");
                nc::EndNode();
            }
            if (!fail) nc::EndNodeEditor();
            for (int i = 0; i < filler; ++i) ImGui::GetWindowDrawList()->AddCircleFilled({5, 5}, 2, IM_COL32_WHITE);
        };
        h.set_ui_in_window([&] {
            nc::SetCurrentContext(ctx.get());
            if (!row.throw_in_child) {
                canvas();
                return;
            }
            ImGui::BeginChild("child", ImVec2(0, 0));
            try {
                canvas();
            } catch (const std::runtime_error&) {
                // Pops what the abandoned node left on the child's stacks, so that EndChild finds
                // them balanced. It knows nothing of the canvas, whose channel split is still open
                // after it.
                ImGui::ErrorCheckEndWindowRecover(nullptr);  // as the window guards do while unwinding
            }
            ImGui::EndChild();
        });
        // Two complete frames first, then exactly one failing frame; later frames run the same
        // code with fail turned off.
        h.step(2);
        fail = true;
        h.step();
        fail = false;
        if (row.empty_while_open) {
            // Happens between frames, while the canvas still has the window's draw list split from
            // the failed frame. This is the case where emptying, rather than the next
            // BeginNodeEditor, has to let go.
            nc::DestroyContext(ctx.get());
            setup();
        }
        // The window's draw list grows, and so moves its buffers, in later frames.
        for (filler = 100; filler <= 3200; filler *= 2) h.step();
        // MARK comes from the window before the canvas splits the list and NODE from the canvas
        // itself, so finding both shows that the window's shapes and the canvas's are each still
        // drawn.
        EXPECT_TRUE(frame_has_color(MARK));
        EXPECT_TRUE(frame_has_color(NODE));
        ctx.reset();
    }
}

TEST(NodeCanvasMisuse, WithoutACurrentContextEverythingIsInert) {
    GuiHarness h;
    nc::SetCurrentContext(nullptr);
    nc::ResetDiagnostics();
    StackDepths before;
    StackDepths after;
    h.frame_in_window([&] {
        before = stack_depths();
        nc::BeginNodeEditor();
        nc::BeginNode(1);
        nc::BeginNodeTitleBar();
        ImGui::TextUnformatted("still an ordinary item");
        nc::EndNodeTitleBar();
        nc::EndNode();
        nc::Link(1, 2, 3);
        nc::MiniMap();
        nc::EndNodeEditor();
        after = stack_depths();
    });
    EXPECT_EQ(before, after);
    nc::SetNodeGridSpacePos(1, {1, 2});
    nc::SelectNode(1);
    nc::EditorContextResetPanning({3, 4});
    nc::PushColorStyle(nc::Col::Link, 0);
    EXPECT_FALSE(nc::GetNodeGridSpacePos(1));
    EXPECT_EQ(nc::NumSelectedNodes(), 0);
    EXPECT_THAT(nc::GetSelectedNodes(), IsEmpty());
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));
    EXPECT_FALSE(nc::IsLinkCreated(nullptr, nullptr));
    EXPECT_FALSE(nc::IsEditorHovered());
    EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
    // Without a context the two accessors still return something that can be written to, but the
    // writes do not last: the next call gives the defaults again, -1 and 24.
    nc::GetIO().PanMouseButton = 2;
    nc::GetStyle().GridSpacing = 1;
    EXPECT_EQ(nc::GetIO().PanMouseButton, -1);
    EXPECT_EQ(nc::GetStyle().GridSpacing, 24.0f);
    // A lower bound, not an exact count. The frame above makes eight canvas calls and the four
    // setters after it bring that to twelve, before any of the queries.
    EXPECT_GT(nc::GetDiagnostics().calls_without_context, 10);
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);
}

TEST(NodeCanvasLifetime, ContextsAreIndependentAndCurrentIsNonOwning) {
    nc::SetCurrentContext(nullptr);
    // A new context becomes current only when none is, which is why creating the second one below
    // does not switch away from the first.
    nc::ContextPtr a = nc::CreateContext();
    EXPECT_EQ(nc::GetCurrentContext(), a.get());  // none was current
    nc::ContextPtr b = nc::CreateContext();
    EXPECT_EQ(nc::GetCurrentContext(), a.get());  // one was

    nc::SetNodeGridSpacePos(1, {1, 1});
    nc::SelectNode(1);
    nc::EditorContextResetPanning({7, 7});
    nc::GetIO().PanMouseButton = 2;
    nc::SetCurrentContext(b.get());
    EXPECT_FALSE(nc::GetNodeGridSpacePos(1));
    EXPECT_EQ(nc::NumSelectedNodes(), 0);
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));
    EXPECT_EQ(nc::GetIO().PanMouseButton, -1);
    // Reads the first context's settings by reference while the second stays current.
    EXPECT_EQ(nc::GetIO(*a).PanMouseButton, 2);

    // Emptying keeps the object usable as a fresh context.
    nc::SetCurrentContext(a.get());
    // Without an argument this empties the current context and leaves none current. The object
    // still belongs to the smart pointer, so it can be made current again below.
    nc::DestroyContext();
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);
    nc::SetCurrentContext(a.get());
    EXPECT_FALSE(nc::GetNodeGridSpacePos(1));
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));
    EXPECT_EQ(nc::GetIO().PanMouseButton, -1);

    // Freeing the current context clears "current".
    a.reset();
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);
    nc::DestroyContext();  // none current: nothing happens
}

TEST(NodeCanvasLifetime, AContextOutlivesTheDearImGuiContext) {
    nc::ContextPtr ctx = nc::CreateContext();
    {
        Canvas c;
        // The fixture now shares ownership of this context in place of its own. The new one knows
        // no positions, so they are set again for each node before anything is drawn.
        c.ctx = ctx;
        nc::SetCurrentContext(ctx.get());
        for (const NodeSpec& n : c.nodes) nc::SetNodeGridSpacePos(n.id, n.pos);
        c.links = {{100, 11, 21}};
        // Gives the context real state from drawing and from a finished gesture, so the emptying
        // after the block has something to let go of.
        c.drag(c.title_point(1), c.title_point(1) + ImVec2(10, 10));
        EXPECT_TRUE(nc::GetNodeGridSpacePos(1).has_value());
        // Drops the fixture's share, so the outer pointer is the only owner left when the block
        // ends and the Dear ImGui context goes away.
        c.ctx.reset();
    }
    // The Dear ImGui context is gone; emptying and freeing need none.
    nc::DestroyContext(ctx.get());
    ctx.reset();
    SUCCEED();
}

TEST(NodeCanvasMisuse, NonFinitePositionsAndPanningDrawNothingBroken) {
    // Positions come from graph files, which may hold NaN and infinities.
    const float inf = std::numeric_limits<float>::infinity();
    // 1e30 is finite, but neighbouring floats there are about 7.6e22 apart, so adding a canvas
    // origin or a node's size changes nothing. It passes a test for finiteness and still has to be
    // handled.
    for (float v : {std::nanf(""), inf, -inf, 1e30f}) {
        SCOPED_TRACE(v);
        Canvas c(two_nodes(), {{100, 11, 21}});
        c.minimap = true;
        c.in_node = [](int id) {
            if (id != 1) return;
            // A child window takes its position from the cursor inside the node, so a broken node
            // position would reach Dear ImGui's own window code as well.
            ImGui::BeginChild("##note", ImVec2(80, 40), true);
            ImGui::TextUnformatted("note");
            ImGui::EndChild();
        };
        nc::SetNodeGridSpacePos(1, {v, 10});
        c.h.step(2);
        c.drag({20, 20}, {700, 500});  // box selection over what is left
        // Node 1 has no usable place on screen, so the box can catch only node 2.
        EXPECT_THAT(c.selected_nodes(), ElementsAre(2));
        c.press_and_move(Canvas::EMPTY, Canvas::EMPTY + ImVec2(30, 30));
        // The box selection begun on the line above is still held, so its start point and the new
        // panning have to be combined while one of them is unusable.
        nc::EditorContextResetPanning({v, v});  // mid-gesture
        c.h.step(2);
        c.h.mouse_up();
        c.h.step();
        // Panning goes back to zero first, so that the next frame tests the bad grid spacing by
        // itself.
        nc::EditorContextResetPanning({0, 0});
        nc::GetStyle().GridSpacing = v;
        c.h.step();
        // Neither the gestures nor the bad values may reach a healthy node: node 2 is still
        // exactly where it was created.
        EXPECT_EQ(nc::GetNodeGridSpacePos(2).value(), ImVec2(360, 120));
    }
}

// ---- frames that draw without input, hidden hosts ------------------------------------------------------------

TEST(NodeCanvasFrames, ASecondDrawingInOneFrameOnlyDraws) {
    GuiHarness h({.display_size = {1280, 800}});
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    nc::SetNodeGridSpacePos(1, {40, 40});
    nc::SetNodeGridSpacePos(2, {360, 120});
    ImVec2 pins[2];
    std::vector<Report> first;
    std::vector<Report> second;
    h.set_ui_in_window([&] {
        for (int k = 0; k < 2; ++k) {
            ImGui::BeginChild(k == 0 ? "first" : "second", ImVec2(600, 700));
            nc::BeginNodeEditor();
            draw_pair();
            nc::EndNodeEditor();
            (k == 0 ? first : second).push_back(Canvas::report());
            // Taken right after the first drawing. The second one draws the same pins in another
            // child, so asking later could give positions there instead.
            if (k == 0) pins[0] = nc::GetPinScreenSpacePos(11).value(), pins[1] = nc::GetPinScreenSpacePos(21).value();
            ImGui::EndChild();
            ImGui::SameLine();
        }
    });
    h.step(2);
    // Drops the reports of the warm-up frames, so that index 0 is the first frame of the drag.
    first.clear();
    second.clear();
    h.drag(pins[0], pins[1]);  // hover, press, 4 moves, release
    // Counting from 0, the hover is frame 0, the press 1, the four moves 2 to 5 and the release 6.
    // The link is reported as created in the release frame and in no other.
    EXPECT_THAT(frames_where(first, [](const Report& r) { return r.created; }), ElementsAre(6));
    EXPECT_THAT(second, ::testing::Each(::testing::Property(&Report::any, false)));
    // The first drawing's selection survives the second one.
    h.click(pins[0] - ImVec2(20, 0));
    EXPECT_THAT(nc::GetSelectedNodes(), ElementsAre(1));
    nc::SetCurrentContext(nullptr);
}

TEST(NodeCanvasFrames, AHostThatSkipsItemsBalancesAndReportsNothing) {
    Canvas c;
    c.click(c.title_point(1));
    ASSERT_THAT(c.selected_nodes(), ElementsAre(1));
    bool skipped = false;
    StackDepths before;
    StackDepths after;
    c.h.set_ui_in_window([&] {
        // A child that lies wholly outside its parent has nothing visible.
        ImGui::SetCursorPos(ImVec2(0, 5000));
        ImGui::BeginChild("hidden", ImVec2(200, 200));
        // Dear ImGui sets SkipItems when a window has nothing to show. The assertion on it below
        // makes sure the test really reaches that state.
        skipped = ImGui::GetCurrentWindow()->SkipItems;
        before = stack_depths();
        c.draw();
        after = stack_depths();
        ImGui::EndChild();
    });
    c.h.step(2);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(before, after);
    // The fixture has been recording since it was created, so the reports from the visible frames
    // and the selecting click must go before the check on the hidden ones.
    c.reports.clear();
    c.h.move_mouse(Canvas::EMPTY);
    c.h.mouse_down();
    c.h.step();
    c.h.mouse_up();
    c.h.step();
    EXPECT_THAT(c.reports, ::testing::Each(::testing::Property(&Report::any, false)));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));  // not pruned
    // The begin and end calls are still in their proper places when the host skips its items, so
    // they do not count as misuse.
    EXPECT_EQ(nc::GetDiagnostics().scope_errors, 0);
}

// ---- draw lists with 16-bit indices ---------------------------------------------------------------------------

// Many long links between two far-apart pins: far more vertices than 16-bit
// indices can address in one go.
void draw_heavy_scene() {
    nc::BeginNodeEditor();
    draw_pair();
    // Each link has its own id, 1000 to 3999, so none is turned away as a repeat although they all
    // join the same two pins.
    for (int i = 0; i < 3000; ++i) nc::Link(1000 + i, 11, 21);
    nc::MiniMap();
    nc::EndNodeEditor();
}

TEST(NodeCanvasDrawList, WithoutVertexOffsetsTheCanvasStaysWithin16BitIndices) {
    GuiHarness h({.display_size = {1280, 800}});
    h.io().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;  // a renderer limited to 16-bit indices
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    nc::SetNodeGridSpacePos(2, {1000, 650});
    h.set_ui_in_window(draw_heavy_scene);
    h.step(2);  // Dear ImGui asserts (and aborts) past 65,535 vertices
    const ImDrawList* dl = h.host_draw_list();
    // Both bounds matter. Below 65,536 each vertex can be reached by a 16-bit index; above 32,768
    // the canvas has used more than half of that room and has not simply given up on the links.
    EXPECT_LT(dl->VtxBuffer.Size, 1 << 16);
    EXPECT_GT(dl->VtxBuffer.Size, 1 << 15);
    // The nodes are drawn before the canvas's own shapes run out of room.
    EXPECT_TRUE(find_color(dl, nc::GetStyle().Colors[static_cast<int>(nc::Col::NodeBackground)]).has_value());
    nc::SetCurrentContext(nullptr);
}

TEST(NodeCanvasDrawList, WithVertexOffsetsLargeCanvasesKeepValidIndices) {
    GuiHarness h({.display_size = {1280, 800}});
    ASSERT_TRUE(h.io().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);  // as the OpenGL 3 back end
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    nc::SetNodeGridSpacePos(2, {1000, 650});
    h.set_ui_in_window(draw_heavy_scene);
    h.step(2);
    const ImDrawList* dl = h.host_draw_list();
    // More than 131,072 vertices is over two full 16-bit ranges, so with 16-bit indices the list
    // needs at least three different vertex offsets.
    ASSERT_GT(dl->VtxBuffer.Size, 1 << 17);
    // Every index, offset by its command, lands in the vertex buffer, and every
    // vertex is used: indices written against the wrong offset would leave
    // some vertices orphaned.
    std::vector<char> used(static_cast<std::size_t>(dl->VtxBuffer.Size), 0);
    bool in_range = true;
    bool offsets_used = false;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        // A callback command runs a function instead of drawing, so it has no triangles to check.
        if (cmd.UserCallback) continue;
        offsets_used = offsets_used || cmd.VtxOffset > 0;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            // An index counts from its command's own offset: with a VtxOffset of 60,000, an index
            // of 12 means vertex 60,012. The addition is done in size_t, so it cannot wrap round
            // at 16 bits and hide a bad index.
            const std::size_t v = cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
            if (v >= used.size()) {
                in_range = false;
                continue;
            }
            used[v] = 1;
        }
    }
    EXPECT_TRUE(in_range);
    // If all commands started at vertex 0, the checks above would not have tested offsets at all.
    EXPECT_TRUE(offsets_used);
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    nc::SetCurrentContext(nullptr);
}

}  // namespace
}  // namespace canvas_test
