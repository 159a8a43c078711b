// Drawing one node: colours by role, run status and issue; the grid colours
// and the style-flag checkbox; port tooltips with the last run's values; the
// body hook and its failures; note bodies; the node's context menu.

#include <cmath>
#include <limits>
#include <stdexcept>

#include "frame_fixture.hpp"

using namespace mosaro;
using editor_test::EditorScene;
using editor_test::FrameProbe;
using editor_test::Gui;
using editor_test::glyphs;
using editor_test::small_graph;
using editor_test::Tile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

namespace nc = mosaro::node_canvas;

// Packs with Dear ImGui's own conversion, so the result can be compared bit for bit with the
// colours stored in drawn vertices.
ImU32 u32(double r, double g, double b, double a) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)));
}

// The variants are reached by adding small steps in floating point, so the channels are compared
// within a tolerance.
void expect_colour(const ImVec4& got, std::array<double, 4> want) {
    EXPECT_NEAR(got.x, want[0], 1e-6);
    EXPECT_NEAR(got.y, want[1], 1e-6);
    EXPECT_NEAR(got.z, want[2], 1e-6);
    EXPECT_NEAR(got.w, want[3], 1e-6);
}

// Looks for one vertex of exactly this packed colour, alpha included. It proves that the colour
// was used, not where or by which shape; a missing draw list counts as not drawn.
bool draws_colour(const ImDrawList* dl, ImU32 col) {
    if (!dl) return false;
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == col) return true;
    return false;
}

// One node drawn by _draw_node on a canvas of its own, in the harness's host
// window: node 3 of type "math" (inputs a = 101, b = 102, output out = 103).
class DrawnNode {
public:
    // The harness keeps calling draw() through the captured `this` on each frame, so the object
    // has to stay at its address while it is in use.
    DrawnNode() {
        node.in_attr.set("a", 101);
        node.in_attr.set("b", 102);
        node.out_attr.set("out", 103);
        gui.h.set_ui_in_window([this] { draw(); });
    }

    // Members are built in this order: the Gui comes first and so is destroyed last, and ctx is
    // made from the tile above it.
    Gui gui;
    Tile tile;
    FrameProbe ed{{.registry = editor_test::test_registry()}};
    WidgetRenderContext ctx = tile.ctx();
    nc::ContextPtr canvas = nc::CreateContext();
    NodeInstance node{.id = 3, .type = "math", .label = "Math", .pos = {40.0, 40.0}};
    NodeDefinition def = *editor_test::test_registry()->get("math");
    // Tests set plain pointers in here (run_info, graph, last_outputs), so what they point at must
    // still exist at each later frame.
    FrameProbe::NodeDrawInputs inputs;
    // Depth of the canvas colour stack after the last draw. It starts at -1, so a 0 proves both
    // that the node was drawn and that its pushes were popped.
    int colours_after = -1;

    void draw() {
        const FrameProbe::CurrentCanvas current(canvas.get());
        nc::SetNodeGridSpacePos(3, ImVec2(40.0f, 40.0f));
        // Cleared on each frame, so the set afterwards holds only the keys marked by the last
        // frame drawn.
        ed._clear_hover_used_tex_keys();
        {
            // The editor scope sits in a block of its own so that it has closed before the colour
            // depth is read.
            nc::EditorScope scope;
            ed._draw_node(ctx, def, node, inputs);
        }
        colours_after = nc::GetColorStyleStackDepth();
    }
    // The middle of the text of a port's row.
    ImVec2 port(int attr) {
        const FrameProbe::CurrentCanvas current(canvas.get());
        const ImVec2 pin = nc::GetPinScreenSpacePos(attr).value();
        const ImVec2 node_pos = nc::GetNodeScreenSpacePos(3).value();
        // The row's height comes from the pin, but x is taken from the node's left edge, past its
        // padding and 6 pixels into the text. Hovering the pin itself would not test the row's
        // text.
        return ImVec2(node_pos.x + nc::GetStyle().NodePadding.x + 6.0f, pin.y);
    }
    // The last run gave `values`, each from an output of its own linked to
    // the input attr (in the order of the links).
    void feed(std::int64_t attr, const std::vector<Value>& values) {
        // Value i comes from node 10 + i, whose output attribute is 510 + i, over link 1010 + i.
        // The third value, for example, is output "out" of node 12, leaving attribute 512 through
        // link 1012.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto source = static_cast<std::int64_t>(10 + i);
            NodeInstance n{.id = source, .type = "math", .label = "Source"};
            n.out_attr.set("out", 500 + source);
            links.nodes.set(source, std::move(n));
            links.links.set(1000 + source, Link{.id = 1000 + source, .start_attr = 500 + source, .end_attr = attr});
            outputs.set(source, Dict{{"out", values[i]}});
        }
        // The nodes were put into the graph directly, so the index of attributes has to be rebuilt
        // before a link's start can be traced back to its node.
        ed._rebuild_attr_index(links);
        inputs.graph = &links;
        inputs.last_outputs = &outputs;
    }
    // Fields rather than locals of feed(), because `inputs` points at them for all later frames.
    GraphState links;
    GraphOutputs outputs;

    // Moves the mouse and draws two frames, since a tooltip is not yet shown in the first. The
    // result is empty when no tooltip is up. Callers need no step of their own after changing the
    // inputs.
    std::string tooltip_over(int attr) {
        gui.h.move_mouse(port(attr));
        gui.h.step(2);
        ImGuiWindow* tip = Gui::tooltip();
        return tip ? glyphs(tip->DrawList) : std::string();
    }
    const ImDrawList* host() { return gui.h.host_draw_list(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Colours

TEST(NodeColours, ANotesPaletteIsItsColourClampedWithLighterVariants) {
    struct Row {
        const char* what;
        Value color;
        // Each variant is the clamped base plus a step: hover adds 0.04 to the colours and 0.06 to
        // alpha, selected adds 0.08 and 0.12, title adds 0.02 and is opaque. The default's alpha
        // of 0.85 thus gives 0.91, 0.97 and 1.0.
        std::array<double, 4> base, hover, selected, title;
    };
    const std::array<double, 4> d = {0.2, 0.2, 0.2, 0.85};
    // The second row fixes the order: -0.5 is clamped to 0 and then raised to 0.04. Adding the
    // step first would give -0.46, which clamps to 0. Alpha 0.95 plus 0.06 passes 1 and is clamped
    // again.
    const std::vector<Row> rows = {
        {"absent", Value(), d, {0.24, 0.24, 0.24, 0.91}, {0.28, 0.28, 0.28, 0.97}, {0.22, 0.22, 0.22, 1.0}},
        {"clamped first, then each variant",
         Value::list({-0.5, 2.0, 0.5, 0.95}),
         {0.0, 1.0, 0.5, 0.95},
         {0.04, 1.0, 0.54, 1.0},
         {0.08, 1.0, 0.58, 1.0},
         {0.02, 1.0, 0.52, 1.0}},
        {"white", Value::list({1, 1, 1, 1}), {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"numbers in texts", Value::list({" 0.5", "0", "1e-1", 1}), {0.5, 0.0, 0.1, 1.0}, {0.54, 0.04, 0.14, 1.0},
         {0.58, 0.08, 0.18, 1.0}, {0.52, 0.02, 0.12, 1.0}},
        // Malformed colours draw the default rather than stopping the canvas.
        {"three items", Value::list({1, 0, 0}), d, {0.24, 0.24, 0.24, 0.91}, {0.28, 0.28, 0.28, 0.97},
         {0.22, 0.22, 0.22, 1.0}},
        {"five items", Value::list({1, 0, 0, 1, 1}), d, {0.24, 0.24, 0.24, 0.91}, {0.28, 0.28, 0.28, 0.97},
         {0.22, 0.22, 0.22, 1.0}},
        {"a word", Value::list({"red", 0, 0, 1}), d, {0.24, 0.24, 0.24, 0.91}, {0.28, 0.28, 0.28, 0.97},
         {0.22, 0.22, 0.22, 1.0}},
        {"not a number", Value::list({std::nan(""), 0, 0, 1}), d, {0.24, 0.24, 0.24, 0.91},
         {0.28, 0.28, 0.28, 0.97}, {0.22, 0.22, 0.22, 1.0}},
        {"a text", Value("#ff0000"), d, {0.24, 0.24, 0.24, 0.91}, {0.28, 0.28, 0.28, 0.97},
         {0.22, 0.22, 0.22, 1.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A colour that is not set is passed as a null pointer, not as a pointer to an empty
        // value.
        const FrameProbe::NotePalette p = FrameProbe::_note_palette(row.color.is_none() ? nullptr : &row.color);
        expect_colour(p.base, row.base);
        expect_colour(p.hover, row.hover);
        expect_colour(p.selected, row.selected);
        expect_colour(p.title, row.title);
    }
}

TEST(NodeColours, PushCountsByRoleRunStatusAndIssue) {
    Gui gui;  // a Dear ImGui context for the colour packing
    const nc::ContextPtr canvas = nc::CreateContext();
    const FrameProbe::CurrentCanvas current(canvas.get());
    NodeInstance note{.id = 1, .type = "note"};
    // The role is matched exactly: another case, a trailing blank or an empty role pushes nothing.
    for (const char* role : {"node", "Note", "note ", ""}) {
        nc::ColorStyles pushes;
        EXPECT_EQ(FrameProbe::_push_role_colors(pushes, role, note), 0) << role;
        EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
    }
    {
        // One ColorStyles object collects all three kinds of push, 6 + 1 + 1 = 8, and pops them
        // when the block ends, which the check after the block relies on.
        nc::ColorStyles pushes;
        EXPECT_EQ(FrameProbe::_push_role_colors(pushes, "note", note), 6);
        const NodeRunInfo ok{.status = "ok"};
        EXPECT_EQ(FrameProbe::_push_run_state_colors(pushes, &ok), 1);
        EXPECT_EQ(FrameProbe::_push_issue_colors(pushes), 1);
        EXPECT_EQ(nc::GetColorStyleStackDepth(), 8);
    }
    EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
    const NodeRunInfo no_status{};
    // A node that has not run (null) and one whose info has no status are treated alike: no
    // outline colour is pushed.
    for (const NodeRunInfo* info : std::array<const NodeRunInfo*, 2>{nullptr, &no_status}) {
        nc::ColorStyles pushes;
        EXPECT_EQ(FrameProbe::_push_run_state_colors(pushes, info), 0);
    }
}

TEST(NodeColours, TheOutlineFollowsTheLastRunStatusWhenTheOverlayIsOnAndAnIssueWins) {
    struct Row {
        const char* status;
        std::array<double, 4> outline;
    };
    // Statuses are matched exactly as well: "OK" and "running" are not among the known ones and
    // get the same grey as "skipped".
    const std::vector<Row> rows = {{"ok", {0.35, 0.95, 0.45, 1.0}},   {"cached", {0.35, 0.75, 1.0, 1.0}},
                                   {"skipped", {0.65, 0.65, 0.65, 1.0}}, {"error", {1.0, 0.35, 0.35, 1.0}},
                                   {"OK", {0.65, 0.65, 0.65, 1.0}},      {"running", {0.65, 0.65, 0.65, 1.0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        DrawnNode d;
        FrameProbe::RunInfoMap info;
        info.set(3, NodeRunInfo{.node_id = 3, .status = row.status});
        d.inputs.run_info = &info;
        d.gui.h.step();
        const ImU32 outline = u32(row.outline[0], row.outline[1], row.outline[2], row.outline[3]);
        EXPECT_TRUE(draws_colour(d.host(), outline));
        EXPECT_EQ(d.colours_after, 0);

        // The run info is still there; only the switch is off, so the outline has to disappear
        // because of it.
        d.inputs.run_overlay = false;
        d.gui.h.step();
        EXPECT_FALSE(draws_colour(d.host(), outline));

        d.inputs.run_overlay = true;
        // With the overlay on again, the issue colour replaces the status colour instead of being
        // drawn beside it. Its red (1.0, 0.25, 0.25) differs from the "error" red (1.0, 0.35,
        // 0.35), so the error row can tell them apart.
        d.inputs.issue_nodes = {3};
        d.gui.h.step();
        EXPECT_FALSE(draws_colour(d.host(), outline));
        EXPECT_TRUE(draws_colour(d.host(), u32(1.0, 0.25, 0.25, 1.0)));
    }
}

TEST(NodeColours, GridColoursFollowTheGridLinesSettingSeededFromTheStyle) {
    Gui gui;
    Tile tile;
    FrameProbe ed;
    auto theme = std::make_shared<Theme>();
    // Half transparent on purpose: the last check needs a panel alpha other than 1 to show that
    // the background is drawn opaque.
    theme->panel = {0.1, 0.2, 0.3, 0.5};
    WidgetRenderContext ctx = tile.ctx();
    ctx.theme = theme;
    const nc::ContextPtr canvas = nc::CreateContext();
    const FrameProbe::CurrentCanvas current(canvas.get());
    const std::string key = ed._nav_key(ctx, "grid_lines");
    // Pushes the colours, checks that the returned count matches the real stack depth, and pops
    // them on return, so each call starts from an empty stack. One push is the background; with
    // the grid lines off there are two more.
    const auto pushes = [&] {
        nc::ColorStyles colours;
        const int n = ed._push_imnodes_grid_colors(ctx, colours);
        EXPECT_EQ(nc::GetColorStyleStackDepth(), n);
        return n;
    };

    EXPECT_EQ(pushes(), 1);  // the style draws grid lines: seeded true
    EXPECT_EQ(tile.state->get(key), Value(true));
    // With the entry gone the setting is seeded again, this time from a style whose grid flag has
    // just been cleared.
    tile.state->erase(key);
    nc::GetStyle().Flags &= ~nc::StyleFlags::GridLines;
    EXPECT_EQ(pushes(), 3);
    EXPECT_EQ(tile.state->get(key), Value(false));
    nc::GetStyle().Flags |= nc::StyleFlags::GridLines;
    EXPECT_EQ(pushes(), 3);  // an entry, once there, wins over the style
    // Numbers are accepted for the setting too: 1 counts as on and 0 as off.
    tile.state->set(key, 1);
    EXPECT_EQ(pushes(), 1);
    tile.state->set(key, 0);
    EXPECT_EQ(pushes(), 3);
    // The flag was set again above and is still set although the setting is off: the grid is
    // hidden through colours, not by changing the style.
    EXPECT_EQ(nc::GetStyle().Flags & nc::StyleFlags::GridLines, nc::StyleFlags::GridLines);

    // The background is the panel colour, opaque.
    tile.state->set(key, true);
    gui.h.frame_in_window([&] {
        const FrameProbe::CurrentCanvas inner(canvas.get());
        nc::ColorStyles colours;
        ed._push_imnodes_grid_colors(ctx, colours);
        // Destroyed first, being declared last, so the editor closes while the colours are still
        // pushed; with the two the other way round the pops would come before its end.
        const nc::EditorScope scope;
    });
    EXPECT_TRUE(draws_colour(gui.h.host_draw_list(), u32(0.1, 0.2, 0.3, 1.0)));
}

TEST(NodeColours, TheStyleFlagCheckboxEditsItsBits) {
    struct Row {
        int flags, flag;
        bool click;
        int result;
        bool drawn;
    };
    // A click clears the flag's bits if one of them is set and sets them all otherwise. For flags
    // 2 and flag 6 one bit is on, so both are cleared and 0 results; for flags 0 both are set,
    // giving 6. A flag of zero or below draws no checkbox and returns the flags unchanged.
    const std::vector<Row> rows = {
        {5, 4, true, 1, true}, {1, 4, true, 5, true}, {6, 2, true, 4, true}, {2, 6, true, 0, true},
        {0, 6, true, 6, true}, {5, 4, false, 5, true}, {5, 0, true, 5, false}, {5, -4, true, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.flags) + " " + std::to_string(row.flag));
        Gui gui;
        Tile tile;
        FrameProbe ed;
        const WidgetRenderContext ctx = tile.ctx();
        int result = -1;
        float cursor_x = 0.0f;
        gui.h.set_ui_in_window([&] {
            // The "100% o" in the help text would read as a format directive, so it has to be
            // shown as plain text. row.flags is passed unchanged on each frame; the result is not
            // fed back.
            result = ed._imnodes_style_flag_checkbox(ctx, "Grid", row.flags, row.flag, "Draw 100% of the grid");
            cursor_x = ImGui::GetCursorScreenPos().x;
        });
        if (row.click)
            gui.h.click(ImVec2(14.0f, 14.0f));
        else
            gui.h.step(3);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(cursor_x > 20.0f, row.drawn);  // SameLine after a checkbox
        // A redraw is asked for once, and only when a click really changed the bits: neither
        // drawing the checkbox nor clicking where none is drawn asks for one.
        EXPECT_EQ(tile.redraws, row.click && row.drawn ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Ports and their tooltips

TEST(NodePorts, AnInputTooltipListsAtMostEightOfTheValuesThatReachedIt) {
    struct Row {
        int values;
        std::string text;
        std::vector<std::string> keys;
    };
    // A single value is shown without an index and its key has no suffix; from two values on, both
    // carry the link's index. Of 12 values the first 8 are listed and the other 4 only counted.
    const std::vector<Row> rows = {
        {1, "Lastinput10", {"hover:attr:101"}},
        {3, "Lastinput[0]10[1]11[2]12", {"hover:attr:101:0", "hover:attr:101:1", "hover:attr:101:2"}},
        {8, "Lastinput[0]10[1]11[2]12[3]13[4]14[5]15[6]16[7]17", {}},
        {12, "Lastinput[0]10[1]11[2]12[3]13[4]14[5]15[6]16[7]17...(4more)", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.values);
        DrawnNode d;
        std::vector<Value> values;
        // Values start at 10 so that they cannot be mistaken for the indices drawn next to them.
        for (int i = 0; i < row.values; ++i) values.emplace_back(10 + i);
        d.feed(101, values);
        d.gui.h.step();
        EXPECT_EQ(d.tooltip_over(101), row.text);
        if (!row.keys.empty())
            EXPECT_EQ(d.ed._hover_used_tex_keys(), TextureKeySet(row.keys.begin(), row.keys.end()));
        else
            EXPECT_EQ(d.ed._hover_used_tex_keys().size(), std::min<std::size_t>(row.values, 8));
        EXPECT_EQ(d.colours_after, 0);
    }
}

TEST(NodePorts, PortsWithoutValuesOrWithPreviewsOffShowNoTooltip) {
    DrawnNode d;
    d.feed(101, {Value(7)});
    d.gui.h.step();
    EXPECT_EQ(d.tooltip_over(102), "");  // nothing linked
    // Outputs exist for the feeding node 10 but not for node 3, so its output port has nothing to
    // show.
    EXPECT_EQ(d.tooltip_over(103), "");  // no run outputs
    // Tried on port 101, the one that does have a value, so the missing tooltip can only come from
    // the switch.
    d.inputs.hover_previews = false;
    EXPECT_EQ(d.tooltip_over(101), "");
    // The last frame drew no preview, and the keys are cleared on each frame, so nothing may be
    // left marked.
    EXPECT_THAT(d.ed._hover_used_tex_keys(), IsEmpty());
}

// A tooltip takes no hover: a series that reached an input is plotted in the
// port's tooltip at once.
TEST(NodePorts, AnInputTooltipPlotsASeriesAtOnce) {
    DrawnNode d;
    d.feed(101, {Value::list({2.0, 4.0, 3.0, 1.0, 0.0})});
    d.gui.h.step();
    EXPECT_TRUE(d.tooltip_over(101).starts_with("Lastinputseries[5]"));
    // These are the items of the last plot drawn: one series holding all five values.
    const auto items = plot_canvas::GetLastPlotItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].count, 5);
}

// A long value that reached an input: its tooltip shows what the display
// holds of the value's text, then how much of the text follows, counted in
// characters when that is short and given by its size otherwise (line ends
// count as the two characters their JSON text takes).
TEST(NodePorts, AnInputTooltipSaysHowMuchOfALongValueFollows) {
    // Lines of 11 bytes without blanks: glyphs leave no trace of a blank, which would upset the
    // byte count below.
    std::string lines;
    while (lines.size() < 10'000'000) lines += "lineofalog\n";
    struct Case {
        std::string name;
        Value value;
        std::size_t text_bytes;  // of its JSON text
    };
    // The JSON text adds two quotes, so 65536 bytes become 65538. In the last case each line end
    // takes two characters instead of one, which adds one byte per 11-byte line.
    const std::vector<Case> cases = {
        {"64 KiB", Value(std::string(65536, 'x')), 65538},
        {"10 MB", Value(std::string(10'000'000, 'y')), 10'000'002},
        {"10 MB of short lines", Value(lines), lines.size() + lines.size() / 11 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnNode d;
        d.feed(101, {c.value});
        d.gui.h.step();
        const std::string text = d.tooltip_over(101);
        ASSERT_TRUE(text.starts_with("Lastinput\"")) << text.substr(0, 40);
        // The last "..." in the tooltip is where the closing mark begins; what stands before it is
        // the heading and the shown part of the value.
        const std::size_t mark = text.rfind("...");
        ASSERT_NE(mark, std::string::npos);
        // No blanks in these texts: each glyph shown is a byte of the text.
        const std::size_t rest = c.text_bytes - (mark - std::string("Lastinput").size());
        EXPECT_EQ(text.substr(mark), rest <= 65536 ? editor_test::count_mark(rest) : editor_test::size_mark(rest));
    }
}

TEST(NodePorts, AnOutputTooltipShowsTheLastRunsValueEvenAnEmptyOne) {
    DrawnNode d;
    GraphOutputs outs;
    // Keyed by the drawn node's own id: an output port looks up its value directly, with no link
    // or graph needed.
    outs.set(3, Dict{{"out", 5}});
    d.inputs.last_outputs = &outs;
    d.gui.h.step();
    EXPECT_EQ(d.tooltip_over(103), "Lastoutput5");
    EXPECT_EQ(d.ed._hover_used_tex_keys(), TextureKeySet{"hover:out:3:out"});

    // An output that is there but empty is shown as null. Once "out" is missing from the node's
    // outputs, no tooltip appears at all.
    outs.set(3, Dict{{"out", Value()}});
    EXPECT_EQ(d.tooltip_over(103), "Lastoutputnull");
    outs.set(3, Dict{{"other", 1}});
    EXPECT_EQ(d.tooltip_over(103), "");
}

// ---------------------------------------------------------------------------
// Bodies

TEST(NodeBodies, AFailingBodyHookShowsItsErrorAndTheNodeIsCompleted) {
    DrawnNode d;
    d.def.schema.role = "note";  // the role body is not drawn for a type with a hook
    // The hook fails with an id and a group still open. Both have to be closed for it before the
    // node is finished, or the rest of the window would be laid out inside them.
    d.def.render_body = [](const WidgetRenderContext&, NodeInstance&) {
        ImGui::PushID("left open");
        ImGui::BeginGroup();
        ImGui::TextUnformatted("half");
        throw ValueError("no body today");
    };
    // Both depths are taken inside the same frame, right around the draw, so something left open
    // shows here before the frame ends.
    mosaro::testing::StackDepths before, after;
    d.gui.h.set_ui_in_window([&] {
        before = mosaro::testing::stack_depths();
        d.draw();
        after = mosaro::testing::stack_depths();
    });
    d.gui.h.step();
    EXPECT_EQ(before, after);
    EXPECT_EQ(d.colours_after, 0);
    const std::string drawn = glyphs(d.host());
    EXPECT_THAT(drawn, HasSubstr("render_bodyerror:ValueErrornobodytoday"));
    EXPECT_THAT(drawn, HasSubstr("todayout"));  // the output row follows the error
    // The definition has the role "note", so a window named "##note_" would mean that the role
    // body was drawn in addition to the failing hook.
    for (ImGuiWindow* w : GImGui->Windows) EXPECT_EQ(std::string_view(w->Name).find("##note_"), std::string_view::npos);

    // An int is not derived from std::exception and carries no message, so the error line falls
    // back to general words.
    d.def.render_body = [](const WidgetRenderContext&, NodeInstance&) { throw 42; };
    d.gui.h.step();
    EXPECT_THAT(glyphs(d.host()), HasSubstr("render_bodyerror:Exceptionunknownerror"));
}

namespace {

// Note 7 with these parameters drawn on d's canvas for a frame; the window of
// its body, or null.
ImGuiWindow* draw_note(DrawnNode& d, Dict params) {
    // Turns d into a note. draw() cannot be used for it, as it places node 3, so a callback that
    // places node 7 replaces it.
    d.def = *d.ed._get_registry()->get("note");
    d.node = NodeInstance{.id = 7, .type = "note", .label = "Note", .params = std::move(params)};
    d.gui.h.set_ui_in_window([&] {
        const FrameProbe::CurrentCanvas current(d.canvas.get());
        nc::SetNodeGridSpacePos(7, ImVec2(40.0f, 40.0f));
        const nc::EditorScope scope;
        d.ed._draw_node(d.ctx, d.def, d.node, d.inputs);
    });
    d.gui.h.step();
    // The body is a window of its own, found by the note's id within its name.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##note_7") != std::string_view::npos) return w;
    return nullptr;
}

}  // namespace

TEST(NodeBodies, ANoteShowsItsTextWrappedInARegionOfItsSize) {
    struct Row {
        const char* what;
        Dict params;
        ImVec2 size;
        std::string text;
    };
    // A size counts only if it is a list of exactly two finite numbers, which may be texts with
    // blanks around them, so " 90 " gives 90. Otherwise the whole size falls back to 260 by 140;
    // no single item is kept.
    const std::vector<Row> rows = {
        {"defaults", {}, {260, 140}, ""},
        {"a list of ints", {{"size", Value::list({300, 100})}, {"text", "abc"}}, {300, 100}, "abc"},
        {"texts holding numbers", {{"size", Value::list({"320", " 90 "})}}, {320, 90}, ""},
        {"a number as text", {{"text", 42}}, {260, 140}, "42"},
        {"three items", {{"size", Value::list({1, 2, 3})}, {"text", "x"}}, {260, 140}, "x"},
        {"a single number", {{"size", 300}}, {260, 140}, ""},
        {"not finite", {{"size", Value::list({std::numeric_limits<double>::infinity(), 10})}}, {260, 140}, ""},
        // A frame draws a few KB of a long text, and a mark of the cut.
        {"a long text", {{"text", std::string(6000, 'n')}}, {260, 140}, std::string(DRAWN_TEXT_MAX_CHARS, 'n') + "..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DrawnNode d;
        const ImGuiWindow* body = draw_note(d, row.params);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->Size.x, row.size.x);
        EXPECT_EQ(body->Size.y, row.size.y);
        EXPECT_EQ(glyphs(body->DrawList), row.text);
    }
}

// A note's text keeps off its box's edges by a control's frame padding,
// wrapped inside them; the box keeps its size.
TEST(NodeBodies, ANotesTextKeepsOffItsBoxsEdges) {
    DrawnNode d;
    // At 200 pixels the text is too long for one line, so it has to wrap and the right edge is
    // tested as well as the left.
    const ImGuiWindow* body = draw_note(d, Dict{{"size", Value::list({200.0, 90.0})},
                                               {"text", "Run tab > Run computes it. Click a node to edit it."}});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Size, ImVec2(200, 90));
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ASSERT_GT(pad.x, 0.0f);
    // The box less the frame padding on all four sides; each glyph's cell has to lie within it.
    const ImRect inside(body->Pos + pad, body->Pos + body->Size - pad);
    int lines = 0;
    float last_top = -1.0f;
    editor_test::for_each_glyph(body->DrawList, [&](const char* c, ImVec2 top_left) {
        const ImFontGlyph& g = *ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(*c));
        // The drawn quad covers only the ink, so the glyph's own offsets are taken off to get back
        // to the corner of its cell, which is one advance wide and one font size high. Checking
        // the cell includes the space around the ink.
        const ImRect cell(top_left - ImVec2(g.X0, g.Y0), top_left - ImVec2(g.X0, g.Y0) + ImVec2(g.AdvanceX, ImGui::GetFontSize()));
        EXPECT_TRUE(inside.Contains(cell)) << c << " at (" << cell.Min.x - body->Pos.x << ", " << cell.Min.y - body->Pos.y << ")";
        // Glyphs of one line share their cell's top, so a changed top marks a new line. The ink's
        // top would not do, as it differs between letters.
        if (cell.Min.y != last_top) ++lines;
        last_top = cell.Min.y;
    });
    EXPECT_GE(lines, 2) << "wrapped";
}

// A label of megabytes (a paste) is drawn as its first few KB and a mark of
// the cut; the node keeps it whole.
TEST(NodeBodies, ALongLabelIsDrawnCut) {
    DrawnNode d;
    d.node.label = std::string(1'000'000, 'l');
    d.gui.h.step(2);
    const float pad = nc::GetStyle().NodePadding.x;
    // The width the cut label should have: the first DRAWN_TEXT_MAX_CHARS letters and the three
    // dots. The label is by far the widest part of the node, so it sets the node's width.
    const float cut = ImGui::CalcTextSize((std::string(DRAWN_TEXT_MAX_CHARS, 'l') + "...").c_str()).x;
    // The canvas is current only inside the lambda, for the one query.
    const std::optional<ImVec2> size = [&] {
        const FrameProbe::CurrentCanvas current(d.canvas.get());
        return nc::GetNodeDimensions(3);
    }();
    ASSERT_TRUE(size.has_value());
    // The label's width plus the node's padding on both sides.
    EXPECT_FLOAT_EQ(size->x, cut + 2.0f * pad);
    EXPECT_EQ(d.node.label.size(), 1'000'000u);
}

TEST(NodeBodies, OtherRolesHaveNoBody) {
    for (const char* role : {"node", "Note", ""}) {
        DrawnNode d;
        d.node.params.set("size", Value::list({1, 2, 3}));
        // Calls the role body directly, without a node around it, so that the role string is the
        // only thing deciding whether something is drawn.
        d.gui.h.set_ui_in_window([&] {
            const FrameProbe::CurrentCanvas current(d.canvas.get());
            const nc::EditorScope scope;
            d.ed._render_role_body(d.ctx, role, d.node);
        });
        d.gui.h.step();
        for (ImGuiWindow* w : GImGui->Windows) EXPECT_EQ(std::string_view(w->Name).find("##note_"), std::string_view::npos);
    }
}

// ---------------------------------------------------------------------------
// The node's context menu

namespace {

// Returns the first active popup. These tests have only one menu open at a time, so it need not be
// told apart by its text; Active leaves out closed popups, which stay in the list.
ImGuiWindow* open_popup() {
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
    return nullptr;
}

// The middle of row i of a menu (menu items are one text line each).
ImVec2 menu_row(const ImGuiWindow* menu, int i) {
    // From one row to the next it is one line of text plus the item spacing. Row 0 is hit half a
    // font size below the start of the contents, row 1 one pitch further down.
    const float pitch = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(menu->DC.CursorStartPos.x + 10.0f,
                  menu->DC.CursorStartPos.y + ImGui::GetFontSize() * 0.5f + pitch * static_cast<float>(i));
}

}  // namespace

TEST(NodeMenu, TheTitleOpensTheMenuWhoseRequestsOnlyQueueTheNodesId) {
    DrawnNode d;
    d.gui.h.step();
    // Ports and body do not open it.
    d.gui.h.click(d.port(101), ImGuiMouseButton_Right);
    EXPECT_EQ(open_popup(), nullptr);
    // The node's corner plus its padding plus 4 pixels lands on the title text.
    const ImVec2 title = [&] {
        const FrameProbe::CurrentCanvas current(d.canvas.get());
        return nc::GetNodeScreenSpacePos(3).value() + nc::GetStyle().NodePadding + ImVec2(4, 4);
    }();
    d.gui.h.click(title, ImGuiMouseButton_Right);
    d.gui.h.step();  // a menu is laid out, unseen, in the frame it opens
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    EXPECT_THAT(glyphs(menu->DrawList), HasSubstr("DuplicateDelete"));
    // Row 0 is "Duplicate" and row 1, used further down, is "Delete", in the order the menu draws
    // them.
    d.gui.h.click(menu_row(menu, 0));
    // The click only leaves the node's id in the tile's state, under a key for that operation. The
    // other key must stay absent, so that one click queues one request.
    EXPECT_EQ(d.tile.state->get(d.ed._op_key(d.ctx, "duplicate")), Value(3));
    EXPECT_FALSE(d.tile.state->contains(d.ed._op_key(d.ctx, "delete")));
    d.gui.h.step();
    EXPECT_EQ(open_popup(), nullptr);  // a menu item closes the menu

    d.gui.h.click(title, ImGuiMouseButton_Right);
    d.gui.h.step();
    d.gui.h.click(menu_row(open_popup(), 1));
    EXPECT_EQ(d.tile.state->get(d.ed._op_key(d.ctx, "delete")), Value(3));
    // Neither of the two requests asks for a redraw.
    EXPECT_EQ(d.tile.redraws, 0);
}

TEST(NodeMenu, RenameStartsFromTheLabelEachTimeAndApplyIsOneStep) {
    EditorScene s;
    s.show(small_graph().st);
    const std::string key = s.ed._op_key(s.ctx, "rename:3");
    auto& h = s.gui.h;
    // Opens node 3's menu at its title and draws one more frame, because the menu is not yet
    // visible in the frame it opens.
    const auto open = [&] {
        h.click(s.title_point(3), ImGuiMouseButton_Right);
        h.step();
        return open_popup();
    };
    // Measured from the bottom of the menu, so the entries above do not matter: the lowest row is
    // Apply, one frame height tall, then comes the item spacing, and the field's middle is half a
    // frame height above that.
    const auto field = [&](const ImGuiWindow* menu) {
        return ImVec2(menu->Pos.x + 30.0f, menu->DC.CursorMaxPos.y - 1.5f * ImGui::GetFrameHeight() -
                                               ImGui::GetStyle().ItemSpacing.y);
    };
    ImGuiWindow* menu = open();
    ASSERT_NE(menu, nullptr);
    // Opening the menu already fills the entry with the node's label, before the field is touched.
    EXPECT_EQ(s.tile.state->get(key), Value("math"));
    h.click(field(menu));
    // Selects the old text first, so that typing replaces it instead of adding to it.
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    h.type_text("Mixer");
    h.step();
    EXPECT_EQ(s.tile.state->get(key), Value("Mixer"));
    EXPECT_EQ(s.graph().nodes.at(3).label, "math");  // typing alone renames nothing

    // Closed, the text is dropped; reopened, it starts from the label again.
    h.click(ImVec2(420.0f, 600.0f));
    EXPECT_EQ(open_popup(), nullptr);
    EXPECT_FALSE(s.tile.state->contains(key));
    // Changed directly while the menu is closed, so a text kept from the first opening would be
    // noticed.
    s.graph().nodes.at(3).label = "Renamed elsewhere";
    menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(s.tile.state->get(key), Value("Renamed elsewhere"));

    // Apply: exactly the typed text, one undo step, and the menu stays open.
    h.click(field(menu));
    h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    // "%s" and "%n" would be read as directives if the label were used as a format, and Dear ImGui
    // normally hides what follows "##" in a label. All of it must be stored and drawn as typed.
    h.type_text("%s %n ##x");
    h.step();
    // The middle of Apply, the lowest row, half a frame height above the end of the contents.
    h.click(ImVec2(menu->Pos.x + 20.0f, menu->DC.CursorMaxPos.y - 0.5f * ImGui::GetFrameHeight()));
    EXPECT_EQ(s.graph().nodes.at(3).label, "%s %n ##x");
    // One step in all: neither the typing dropped earlier nor the direct change of the label made
    // one.
    EXPECT_EQ(s.undo_steps(), 1u);
    EXPECT_NE(open_popup(), nullptr);
    h.step();
    EXPECT_THAT(glyphs(s.canvas_window()->DrawList), HasSubstr("%s%n##x"));
}

// A label the rename field cannot edit exactly (see the inspector's label
// field) is shown read-only there: typing and Apply leave it as it was.
TEST(NodeMenu, ALabelTheRenameFieldCannotEditExactlyStaysAsItIs) {
    // A four-byte UTF-8 character, a byte that is not valid UTF-8, a zero byte within the text,
    // and a text one byte over the editable size. The literals are split before "b" because it is
    // a hex digit and would be read into the escape; the length 3 keeps the text from ending at
    // the zero byte.
    const std::string labels[] = {"a\xF0\x9F\x98\x80" "b", "a\xFF" "b", std::string("a\0b", 3),
                                  std::string(FrameProbe::EDITABLE_TEXT_MAX_BYTES + 1, 'x')};
    for (const std::string& label : labels) {
        // Only the first 8 bytes go into the trace, or the longest label would flood a failure
        // message.
        SCOPED_TRACE(repr(Value(label.substr(0, 8))));
        EditorScene s;
        auto g = small_graph();
        g.st.nodes.at(3).label = label;
        s.show(g.st);
        auto& h = s.gui.h;
        h.click(s.title_point(3), ImGuiMouseButton_Right);
        h.step();
        const ImGuiWindow* menu = open_popup();
        ASSERT_NE(menu, nullptr);
        // Read once while the menu is open; both the field and Apply are located from it.
        const float bottom = menu->DC.CursorMaxPos.y;
        h.click(ImVec2(menu->Pos.x + 30.0f, bottom - 1.5f * ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.y));
        // In an editable field these keys would add "c" at the end, remove it and add "d", so a
        // field that took even part of the input would leave a changed label for Apply.
        h.tap_key(GLFW_KEY_END);
        h.type_text("c");
        h.tap_key(GLFW_KEY_BACKSPACE);
        h.type_text("d");
        h.step();
        h.click(ImVec2(menu->Pos.x + 20.0f, bottom - 0.5f * ImGui::GetFrameHeight()));  // Apply
        EXPECT_EQ(s.graph().nodes.at(3).label, label);
        // Apply on an unchanged label must not leave an empty undo step behind.
        EXPECT_EQ(s.undo_steps(), 0u);
    }
}

TEST(NodeMenu, TheRenameFieldIsAsWideAsItsTextPlus40Within120To220) {
    Gui gui;
    // Text can be measured only while a frame is running, since that needs the current font.
    gui.h.frame([] {
        EXPECT_EQ(FrameProbe::_rename_field_width(""), 120.0f);
        EXPECT_EQ(FrameProbe::_rename_field_width("abc"), 120.0f);
        const std::string mid = "A middling label";
        const float w = ImGui::CalcTextSize(mid.c_str()).x;
        // Checks the sample itself: with 40 added, a width between 80 and 180 falls strictly
        // between the limits of 120 and 220, so the next check meets neither of them.
        ASSERT_GT(w, 80.0f);
        ASSERT_LT(w, 180.0f);
        EXPECT_EQ(FrameProbe::_rename_field_width(mid), w + 40.0f);
        EXPECT_EQ(FrameProbe::_rename_field_width(std::string(200, 'W')), 220.0f);
    });
}
