// Links created and destroyed on the canvas: the checks on a created link,
// the single-input rule, the link id counter, removal; first as the canvas's
// reports handed in, then through real drags on a canvas.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_fixture.hpp"

using namespace mosaro;
using namespace editor_test;

namespace {

// Hands link reports straight to `_apply_link_events`, with no canvas drawn, so each test picks
// the exact pair of ends and can also give ids that no drag could produce.
class LinkRules : public ::testing::Test {
protected:
    // The members build on one another in this order: the editor needs `reg`, the state comes from
    // `ed` and `ctx`, and the nodes are added to that state. Moving one above what it uses would
    // read an unconstructed member.
    Tile tile;
    std::shared_ptr<NodeRegistry> reg = typed_registry();
    PanelProbe ed{NodeGraphEditor::Fields{.registry = reg}};
    WidgetRenderContext ctx = tile.ctx();
    // The state the editor itself works on, so a test can edit nodes and links here directly and
    // the next `create` sees the change.
    std::shared_ptr<GraphState> st = ed._get_state(ctx);
    std::int64_t num = add_typed_node(*st, *reg, "num");
    std::int64_t num2 = add_typed_node(*st, *reg, "num");
    std::int64_t sink = add_typed_node(*st, *reg, "sink");
    std::int64_t text = add_typed_node(*st, *reg, "text");
    std::int64_t fan = add_typed_node(*st, *reg, "fan");

    void SetUp() override {
        // The nodes went into the state without the editor's involvement, so the attribute index
        // has to be built before the first link is looked up in it.
        ed._rebuild_attr_index(*st);
        ed._commit(ctx, *st);  // the nodes are one step; each test's edit is the next
    }
    std::int64_t in(std::int64_t node, const std::string& port) { return st->nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, const std::string& port) { return st->nodes.at(node).out_attr.at(port); }
    // Reports one created link with its ends in the order given, as if dragged from `a` to `b`.
    // Passing the input first is how the tests imitate a drag that starts at the input.
    void create(std::int64_t a, std::int64_t b) { ed._apply_link_events(ctx, *reg, *st, {.created = {{a, b}}}); }
    std::vector<Link> links() const {
        std::vector<Link> out;
        for (const auto& [id, l] : st->links) out.push_back(l);
        return out;
    }
    // Starts at 1 because of the commit in `SetUp`, so a test that stores two links one after the
    // other expects 3.
    std::size_t undo_steps() { return ed._history(ctx, *st)->undo.size(); }
};

}  // namespace

TEST_F(LinkRules, AMatchingLinkIsStoredOutputToInputWhicheverEndTheDragStartedAt) {
    create(out(num, "v"), in(sink, "a"));
    create(in(fan, "xs"), out(num, "v"));
    EXPECT_EQ(links(), (std::vector<Link>{{1000, out(num, "v"), in(sink, "a")}, {1001, out(num, "v"), in(fan, "xs")}}));
    EXPECT_EQ(st->next_link_id, 1002);
    EXPECT_EQ(undo_steps(), 3u) << "one undo step per stored link";
    EXPECT_EQ(ed._pop_status(ctx), "") << "no status on success";
    EXPECT_EQ(tile.redraws, 2);
}

// Each case must leave links, id counter and history as they were, which is why the cases can
// share one state and run one after another.
TEST_F(LinkRules, RefusalsSetTheirStatusAndChangeNothing) {
    const std::int64_t unknown = 99999;
    struct Case {
        std::string what;
        std::int64_t a, b;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"output to output", out(num, "v"), out(num2, "v"), "Link rejected: must connect output -> input."},
        {"input to input", in(sink, "a"), in(fan, "xs"), "Link rejected: must connect output -> input."},
        {"unknown end, tested before the directions", unknown, out(num, "v"), "Link rejected: unknown attributes."},
        {"data types differ", out(text, "s"), in(sink, "a"), "Link rejected: dtype str -> float"},
        {"data types differ, dragged from the input", in(fan, "xs"), out(text, "s"),
         "Link rejected: dtype str -> float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blanks the status so that the text popped below can only come from this case's `create`.
        ed._set_status(ctx, "");
        create(c.a, c.b);
        EXPECT_EQ(ed._pop_status(ctx), c.status);
        EXPECT_TRUE(st->links.empty());
        // A refused link uses up no id: the next accepted one would still get 1000.
        EXPECT_EQ(st->next_link_id, 1000);
        EXPECT_EQ(undo_steps(), 1u);
    }
}

TEST_F(LinkRules, AnAnyOrUnlistedPortTakesEveryDataType) {
    create(out(text, "s"), in(sink, "b"));  // "b" is "any"
    ASSERT_EQ(st->links.size(), 1u);
    // A port the type does not list has no schema: it passes, as a single input.
    st->nodes.at(sink).in_attr.set("extra", st->take_attr_id());
    // The index does not know an attribute added by hand; it is rebuilt so that the new port can
    // be found as a link end.
    ed._rebuild_attr_index(*st);
    create(out(text, "s"), in(sink, "extra"));
    create(out(num, "v"), in(sink, "extra"));
    // Three links were accepted but two remain: the one into "b" and the later one into "extra",
    // which pushed out the earlier one there.
    EXPECT_EQ(st->links.size(), 2u);
    EXPECT_EQ(links().back().start_attr, out(num, "v"));
}

// Registering a type again with its own schema swaps in a definition that has a `can_link` rule.
// That rule replaces the data type comparison in both directions: it lets str into float and can
// refuse str into "any".
TEST_F(LinkRules, TheOutputNodesRuleDecidesAloneAndGetsAnAnyPortForAnUnlistedOne) {
    std::vector<std::pair<std::string, std::string>> asked;
    bool verdict = true;
    // The rule holds `asked` and `verdict` by reference, so flipping `verdict` later changes its
    // answer without registering again. It must not be called once the test body has returned.
    reg->register_node(NodeDefinition{
        .schema = reg->get("text")->schema,
        .can_link = [&](const PortSchema& o, const PortSchema& i) {
            asked.emplace_back(o.name + ":" + o.dtype, i.name + ":" + i.dtype);
            return verdict;
        }});
    bool sink_asked = false;
    // This rule would refuse everything, so the first link below could not be stored if the
    // input's side had a say.
    reg->register_node(NodeDefinition{.schema = reg->get("sink")->schema,
                                      .can_link = [&](const PortSchema&, const PortSchema&) {
                                          sink_asked = true;
                                          return false;
                                      }});
    create(out(text, "s"), in(sink, "a"));  // str -> float, allowed by the rule
    EXPECT_EQ(st->links.size(), 1u);

    verdict = false;
    create(out(text, "s"), in(sink, "b"));  // str -> any, refused by the rule
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected by node rule.");
    EXPECT_EQ(st->links.size(), 1u);

    st->nodes.at(sink).in_attr.set("extra", st->take_attr_id());
    ed._rebuild_attr_index(*st);
    create(out(text, "s"), in(sink, "extra"));
    EXPECT_FALSE(sink_asked) << "the input node's rule is never asked";
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("s:str"), std::string("a:float")));
    EXPECT_EQ(asked[2], std::make_pair(std::string("s:str"), std::string(":any")));
}

TEST_F(LinkRules, ASingleInputKeepsOnlyTheNewLinkAndOneUndoTakesBothChangesBack) {
    create(out(num, "v"), in(sink, "b"));
    // Old links from a file or a paste: a single input holding two.
    st->links.set(1500, Link{1500, out(num2, "v"), in(sink, "b")});
    // The link was stored by hand, so the counter is moved past it, and the commit below makes the
    // state with two links the one that undo must return to.
    st->next_link_id = 1501;
    ed._commit(ctx, *st);
    const Value before = st->to_dict();

    create(out(text, "s"), in(sink, "b"));
    // Both 1000 and 1500 are gone, not just the first one found, and the new link takes 1501.
    EXPECT_EQ(links(), (std::vector<Link>{{1501, out(text, "s"), in(sink, "b")}}));

    const auto history = ed._history(ctx, *st);
    ed._restore_snapshot(ctx, *history->undo_once());
    // The state is fetched from the editor again, since a restore need not leave `st` as the
    // current object.
    EXPECT_EQ(ed._get_state(ctx)->to_dict(), before);
}

// Only an identical pair of ends counts as a duplicate, so two outputs may share the input. The
// refused repeat takes no id, which is why the counter stays at 1002 and the link into "a" gets
// that number.
TEST_F(LinkRules, AMultipleInputKeepsEveryLinkButRefusesTheSameConnectionTwice) {
    create(out(num, "v"), in(fan, "xs"));
    create(out(num2, "v"), in(fan, "xs"));
    EXPECT_EQ(st->links.size(), 2u);
    create(out(num, "v"), in(fan, "xs"));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: already connected.");
    EXPECT_EQ(st->links.size(), 2u);
    EXPECT_EQ(st->next_link_id, 1002);
    // The same connection into a single input would only renumber it.
    create(out(num, "v"), in(sink, "a"));
    create(in(sink, "a"), out(num, "v"));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: already connected.");
    // `at` would throw if the reversed repeat had replaced the link and given it 1003.
    EXPECT_EQ(st->links.at(1002).id, 1002);
}

// Both ends lie on one node, yet one is an output and the other an input, so the direction check
// is met and the cycle itself is no ground for refusal.
TEST_F(LinkRules, ALinkFromANodeToItselfPasses) {
    reg->register_node(NodeSchema{.type = "loop", .label = "Loop", .inputs = {PortSchema{.name = "i"}},
                                  .outputs = {PortSchema{.name = "o"}}});
    const std::int64_t loop = add_typed_node(*st, *reg, "loop");
    ed._rebuild_attr_index(*st);
    create(out(loop, "o"), in(loop, "i"));
    EXPECT_EQ(st->links.size(), 1u);
}

// With 1005 stored and the counter at 1000, the new link gets 1006 and the counter goes to 1007.
TEST_F(LinkRules, ACounterAtOrBelowAStoredIdIsMovedPastItInsteadOfOverwritingThatLink) {
    st->links.set(1005, Link{1005, out(num2, "v"), in(fan, "xs")});
    ASSERT_EQ(st->next_link_id, 1000);
    create(out(num, "v"), in(sink, "a"));
    EXPECT_EQ(st->links.at(1005).start_attr, out(num2, "v")) << "the stored link is kept";
    EXPECT_TRUE(st->links.contains(1006));
    EXPECT_EQ(st->next_link_id, 1007);

    // With the largest 64-bit id stored there is no number past it. The id must stop there instead
    // of wrapping round, and is then refused as too large for the canvas.
    st->links.set(std::numeric_limits<std::int64_t>::max(), Link{std::numeric_limits<std::int64_t>::max(), 1, 2});
    EXPECT_NO_THROW(create(out(num2, "v"), in(sink, "a")));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: link id 9223372036854775807 is beyond the canvas's id range.");
    // Link 1006 fills the single input "a" that the refused link aimed at. Removing old links
    // before checking the id would have lost it with nothing in its place.
    EXPECT_TRUE(st->links.contains(1006)) << "nothing removed before the id is known";
}

TEST_F(LinkRules, ANodeOfAnUnregisteredTypeNeverThrowsItsLinksAreRefused) {
    // Only the type name changes; the index still holds the node's attributes from `SetUp`. The
    // refusal therefore has to come from the type not being in the registry.
    st->nodes.at(text).type = "gone";
    EXPECT_NO_THROW(create(out(text, "s"), in(sink, "b")));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: unknown attributes.");
    EXPECT_TRUE(st->links.empty());
}

TEST_F(LinkRules, ADestroyedLinkIsRemovedAndCommittedEvenWhenItIsNotThere) {
    create(out(num, "v"), in(sink, "a"));
    const int redraws = tile.redraws;
    ed._apply_link_events(ctx, *reg, *st, {.destroyed = 1000});
    EXPECT_TRUE(st->links.empty());
    EXPECT_EQ(undo_steps(), 3u);

    // With no link 4242 the links cannot show whether a commit took place, so a marker that a
    // commit clears is planted to reveal it.
    tile.state->set(ed._moved_nodes_key(ctx), Value(1));
    ed._apply_link_events(ctx, *reg, *st, {.destroyed = 4242});
    EXPECT_FALSE(tile.state->contains(ed._moved_nodes_key(ctx))) << "committed: the moved-nodes marker is gone";
    EXPECT_EQ(tile.redraws, redraws + 2);
}

// One report can carry both events. The created link is handled first, and a refusal returns
// early, so link 1000 survives the first call and goes only in the second, where the created link
// is accepted.
TEST_F(LinkRules, ARefusedLinkEndsTheCallBeforeTheDestroyedOne) {
    create(out(num, "v"), in(sink, "a"));
    ed._apply_link_events(ctx, *reg, *st, {.created = {{out(text, "s"), in(fan, "xs")}}, .destroyed = 1000});
    EXPECT_TRUE(st->links.contains(1000));
    ed._apply_link_events(ctx, *reg, *st, {.created = {{out(num2, "v"), in(fan, "xs")}}, .destroyed = 1000});
    EXPECT_EQ(links(), (std::vector<Link>{{1001, out(num2, "v"), in(fan, "xs")}}));
}

TEST_F(LinkRules, WithoutApplicationActionsNothingAsksForAFrameAndTheCommitStillHappens) {
    tile.with_actions = false;
    // The context made with the fixture still carries the actions, so it is made anew after the
    // switch.
    ctx = tile.ctx();
    create(out(num, "v"), in(sink, "a"));
    EXPECT_EQ(st->links.size(), 1u);
    EXPECT_EQ(undo_steps(), 2u);
    EXPECT_EQ(tile.redraws, 0);
}

// ---------------------------------------------------------------------------
// Through the canvas

namespace {

// Runs the same rules from mouse input: the harness drags between pins, the canvas reports the
// link and the editor applies it during the frame.
class LinkDrags : public CanvasTest {
protected:
    std::int64_t num = 0, num2 = 0, text = 0, sink = 0;

    void SetUp() override {
        const auto reg = ed._get_registry();
        num = add_typed_node(graph(), *reg, "num", {40, 40});
        num2 = add_typed_node(graph(), *reg, "num", {40, 200});
        text = add_typed_node(graph(), *reg, "text", {40, 360});
        sink = add_typed_node(graph(), *reg, "sink", {400, 120});
        use_canvas();
        // Frames are drawn before a test asks for `pin()`, because a pin has a position only once
        // its node has been laid out.
        gui.h.step(2);
    }
    // Gives the id of the link under `at`, or -1 when the canvas reports none. The query runs
    // outside the editor's frame, so the editor's canvas context is made current for it and unset
    // afterwards.
    std::int64_t hovered_link(ImVec2 at) {
        gui.h.hover(at);
        gui.h.hover(at);
        int id = -1;
        const auto canvas = ed._imnodes_ctx(ctx);
        nc::SetCurrentContext(canvas.get());
        nc::IsLinkHovered(&id);
        nc::SetCurrentContext(nullptr);
        return id;
    }
};

// The link's curve is symmetric about its centre, so the point halfway between its pins lies on
// it: pins at (10, 20) and (30, 60) give (20, 40).
ImVec2 mid(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2); }

}  // namespace

TEST_F(LinkDrags, DraggingFromAnOutputToAMatchingInputMakesALinkThatTheCanvasShows) {
    gui.h.drag(pin(out(num, "v")), pin(in(sink, "a")));
    ASSERT_EQ(graph().links.size(), 1u);
    const Link& link = graph().links.at(1000);
    EXPECT_EQ(link.start_attr, out(num, "v"));
    EXPECT_EQ(link.end_attr, in(sink, "a"));
    EXPECT_EQ(hovered_link(mid(pin(out(num, "v")), pin(in(sink, "a")))), 1000) << "drawn on the canvas";
}

TEST_F(LinkDrags, DraggingFromTheInputStoresTheSameLink) {
    gui.h.drag(pin(in(sink, "a")), pin(out(num, "v")));
    ASSERT_EQ(graph().links.size(), 1u);
    EXPECT_EQ(graph().links.at(1000).start_attr, out(num, "v"));
}

TEST_F(LinkDrags, WrongDirectionAndMismatchedTypesAreRefusedWithTheirStatus) {
    gui.h.drag(pin(out(num, "v")), pin(out(num2, "v")));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: must connect output -> input.");
    gui.h.drag(pin(out(text, "s")), pin(in(sink, "a")));
    EXPECT_EQ(ed._pop_status(ctx), "Link rejected: dtype str -> float");
    // One more frame shows that the refused drags leave nothing behind to be applied late.
    gui.h.step();
    EXPECT_TRUE(graph().links.empty());
}

TEST_F(LinkDrags, ASecondLinkIntoASingleInputReplacesTheFirst) {
    gui.h.drag(pin(out(num, "v")), pin(in(sink, "a")));
    gui.h.drag(pin(out(num2, "v")), pin(in(sink, "a")));
    ASSERT_EQ(graph().links.size(), 1u);
    EXPECT_EQ(graph().links.begin()->second.start_attr, out(num2, "v"));
    // The replacement has its own id, 1001, and the canvas must draw that one between the second
    // node and the sink.
    EXPECT_EQ(hovered_link(mid(pin(out(num2, "v")), pin(in(sink, "a")))), 1001);
}

TEST_F(LinkDrags, DetachingALinkWithAltRemovesIt) {
    gui.h.drag(pin(out(num, "v")), pin(in(sink, "a")));
    // Grabs the link at its middle, away from both pins, since a drag begun on a pin would start a
    // new link instead.
    const ImVec2 on_link = mid(pin(out(num, "v")), pin(in(sink, "a")));
    gui.h.set_modifiers(ImGuiKeyModFlags_Alt);
    gui.h.drag(on_link, ImVec2(on_link.x, on_link.y + 150));
    // The modifier stays down until the drag has ended, then is released so that it does not
    // affect later input.
    gui.h.set_modifiers(ImGuiKeyModFlags_None);
    EXPECT_TRUE(graph().links.empty());
}
