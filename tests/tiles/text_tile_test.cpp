// The text tile: props, wrapped read-only text, the editable box with its
// change callback, and texts set from outside (also from another thread).

#include "mosaro/tiles/text_tile.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "mosaro/core/text.hpp"
#include "support/gui_harness.hpp"
#include "tiles/tile_rig.hpp"

using namespace mosaro;
using mosaro::testing::GuiHarness;
using mosaro::testing::object_value;
using mosaro::testing::spec_with;
using mosaro::testing::stack_depths;
using mosaro::testing::TileRig;

namespace {

// One editable text tile drawn every frame at the top left of the host window.
struct EditableTile {
    TileRig rig;
    GuiHarness gui;
    Entity entity = 0;
    std::shared_ptr<TextTileCmp> cmp;
    // Set by the UI function on each frame, so it is only meaningful after a step. The constructor
    // runs one, which lets a test click here at once.
    ImVec2 box_centre;

    // The UI function captures this, so the object has to stay where it was constructed; a copy or
    // a move would leave the harness drawing the old one. An empty on_change leaves the key out of
    // the props altogether.
    explicit EditableTile(std::string text, TextChangeFn on_change = {}) {
        Dict props;
        props.insert_or_assign("content", std::move(text));
        props.insert_or_assign("read_only", false);
        if (on_change) props.insert_or_assign("on_change", object_value(std::move(on_change)));
        entity = rig.build(build_text_tile, spec_with("text", std::move(props)));
        cmp = rig.world.try_get<TextTileCmp>(entity);
        gui.set_ui_in_window([this] {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Half of the 300 by 200 size passed to the context below; change the two together or
            // clicks may miss the box.
            box_centre = ImVec2(at.x + 150, at.y + 100);
            auto ctx = rig.context(entity, ImVec2(300, 200));
            render_text_tile(ctx);
        });
        gui.step();
    }

    // True when the tile's box (the only text field here) is being edited.
    bool editing() const {
        // ImGui keeps the ID of the last edited field after it loses focus, so the active ID has
        // to match it as well. The test against 0 covers the time before any edit, when both are 0
        // and would compare equal.
        const ImGuiContext& g = *gui.context();
        return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    }
};

}  // namespace

TEST(TextTile, PropsGiveTheTextAndTheFlag) {
    TileRig rig;
    struct Case {
        Dict props;
        std::string content;
        bool read_only;
    };
    // "content" wins over "text", and a value that is no string is turned into text: 42 gives
    // "42", 2.0 gives "2.0". A missing read_only means true; one that is given counts by
    // truthiness, so 0, "" and none make the tile editable while "yes" does not.
    const std::vector<Case> cases = {
        {Dict{{"content", "c"}, {"text", "t"}}, "c", true},
        {Dict{{"text", "t"}}, "t", true},
        {Dict{}, "", true},
        {Dict{{"text", 42}}, "42", true},
        {Dict{{"content", 2.0}, {"read_only", false}}, "2.0", false},
        {Dict{{"read_only", 0}}, "", false},
        {Dict{{"read_only", ""}}, "", false},
        {Dict{{"read_only", Value()}}, "", false},
        {Dict{{"read_only", "yes"}}, "", true},
    };
    for (const Case& c : cases) {
        const Entity e = rig.build(build_text_tile, spec_with("text", c.props));
        const auto cmp = rig.world.try_get<TextTileCmp>(e);
        ASSERT_NE(cmp, nullptr);
        // The props are printed with a failure because nothing else tells which row of the table
        // it came from.
        EXPECT_EQ(cmp->content(), c.content) << to_text(Value(c.props));
        EXPECT_EQ(cmp->read_only(), c.read_only) << to_text(Value(c.props));
        EXPECT_FALSE(cmp->on_change);
    }
}

TEST(TextTile, ReadOnlyTextIsWrappedVerbatim) {
    TileRig rig;
    // The "%d" would be altered if the text were used as a format string, and the run of w has no
    // space, so wrapping has to break inside a word.
    const std::string long_text = "100%d " + std::string(10000, 'w');
    int calls = 0;
    // A callback is supplied although the tile is read-only, so that the count of 0 below shows
    // that drawing alone never calls it.
    Dict props{{"content", long_text}, {"on_change", object_value(TextChangeFn([&](const std::string&) { ++calls; }))}};
    const Entity e = rig.build(build_text_tile, spec_with("text", props));
    GuiHarness gui;
    gui.frame_in_window([&] {
        const auto before = stack_depths();
        auto ctx = rig.context(e, ImVec2(300, 200));
        render_text_tile(ctx);
        EXPECT_EQ(stack_depths(), before);
        const ImGuiWindow* child = ImGui::GetCurrentWindow()->DC.ChildWindows.back();
        // The extent of everything laid out in the child, including the part that lies below its
        // visible 200 pixels.
        const ImVec2 content(child->DC.CursorMaxPos.x - child->DC.CursorStartPos.x,
                             child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y);
        EXPECT_LE(content.x, 300.0f) << "wrapped at the window's edge";
        // The text has no line break, so its unwrapped width divided by 300 gives the least number
        // of rows. A width of 3000 would need 10 rows; one row is taken off as tolerance, leaving
        // 9.
        const float one_line = ImGui::GetTextLineHeight();
        const float width = ImGui::CalcTextSize(long_text.c_str()).x;
        EXPECT_GE(content.y, one_line * (width / 300.0f) - one_line) << "the whole text, not 3 KB of it";
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.world.get<TextTileCmp>(e).content(), long_text);

    // No component: no child window, nothing drawn.
    gui.frame_in_window([&] {
        // The rig has built a single entity, so this id belongs to none that has a text component.
        auto ctx = rig.context(e + 100);
        render_text_tile(ctx);
        EXPECT_TRUE(ImGui::GetCurrentWindow()->DC.ChildWindows.empty());
    });
}

TEST(TextTile, AnEditIsStoredAndReportedOnceInEitherForm) {
    std::vector<std::string> texts;
    std::vector<Entity> entities;
    EditableTile one("ab", [&](const std::string& t) { texts.push_back(t); });
    one.gui.click(one.box_centre);
    ASSERT_TRUE(one.editing());
    // The click may put the caret anywhere in "ab"; End makes sure that "c" lands behind it.
    one.gui.key_down(GLFW_KEY_END);
    one.gui.step();
    one.gui.key_up(GLFW_KEY_END);
    one.gui.type_text("c");
    EXPECT_EQ(one.cmp->content(), "abc");
    EXPECT_EQ(texts, std::vector<std::string>{"abc"});
    one.gui.step(3);
    EXPECT_EQ(texts.size(), 1u) << "no call without an edit";

    // Both callbacks write to this list, so the first tile's report has to go before the second
    // one is checked.
    texts.clear();
    EditableTile two("", [&](TileRenderContext& ctx, const std::string& t) {
        entities.push_back(ctx.entity);
        texts.push_back(t);
    });
    two.gui.click(two.box_centre);
    two.gui.type_text("x");
    two.gui.tap_key(GLFW_KEY_TAB);
    EXPECT_EQ(two.cmp->content(), "x\t") << "Tab types a tab";
    // Each edit reports the whole text after it, not the typed character: "x" first, then "x\t".
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "x\t"}));
    EXPECT_EQ(entities, (std::vector<Entity>{two.entity, two.entity}));
}

TEST(TextTile, ALongTextIsEditedWholeAndAThrowingCallbackKeepsTheEdit) {
    const std::string long_text(10000, 'z');
    int calls = 0;
    EditableTile tile(long_text, [&](const std::string&) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    tile.gui.click(tile.box_centre);
    // Control is pressed before End and both stay down for a frame, which moves the caret to the
    // end of the whole text and not just of a line.
    tile.gui.key_down(GLFW_KEY_LEFT_CONTROL);
    tile.gui.key_down(GLFW_KEY_END);
    tile.gui.step();
    tile.gui.key_up(GLFW_KEY_END);
    tile.gui.key_up(GLFW_KEY_LEFT_CONTROL);
    // The callback throws during this call. The exception must not leave the frame, or the test
    // would end here.
    tile.gui.type_text("!");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tile.cmp->content(), long_text + "!");
}

TEST(TextTile, ATextSetFromOutsideWhileEditingIsNotOverwritten) {
    EditableTile tile("draft");
    tile.gui.click(tile.box_centre);
    tile.gui.type_text("1");
    ASSERT_TRUE(tile.editing());
    const std::string edited = tile.cmp->content();
    // Only the length is checked, since the click decides where the "1" goes: five characters of
    // "draft" and one more.
    EXPECT_EQ(edited.size(), 6u);

    // The thread is joined at once, so this call comes from another thread but never overlaps a
    // frame; the next test covers the overlap.
    std::thread([&] { tile.cmp->set("from outside", true); }).join();
    tile.gui.step();
    EXPECT_EQ(tile.cmp->content(), "from outside");
    EXPECT_TRUE(tile.cmp->read_only());

    // Editable again, with an edit under way: the outside text still wins.
    tile.cmp->set_read_only(false);
    // Draws the box in its editable form once before the click has to hit it.
    tile.gui.step();
    tile.gui.click(tile.box_centre);
    tile.gui.type_text("2");
    ASSERT_TRUE(tile.editing());
    // An active ImGui text field works on its own buffer. Unless that edit is ended, the old draft
    // could be stored over the new text.
    tile.cmp->set_content("second");
    tile.gui.step();
    EXPECT_FALSE(tile.editing()) << "the edit of the old text ends";
    // No field is active any more, so this key must go nowhere and leave "second" as it is.
    tile.gui.type_text("3");
    tile.gui.step(2);
    EXPECT_EQ(tile.cmp->content(), "second");
}

TEST(TextTile, HandOverFromAnotherThreadWhileFramesRun) {
    EditableTile tile("start");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The values run from "text 0" to "text 199". Frames may skip some of them, so only the
        // last one is checked.
        for (int i = 0; i < 200; ++i) tile.cmp->set_content("text " + std::to_string(i));
        done = true;
    });
    while (!done) tile.gui.step();
    writer.join();
    // One more frame after the last write: it must not put back an older text that it drew before.
    tile.gui.step();
    EXPECT_EQ(tile.cmp->content(), "text 199");
}

// The literals are split before "b" because a hex escape would take the b as a further digit. The
// string with the NUL is given its length of 3, as it would otherwise end at the NUL.
TEST(TextTile, ATextTheBoxCannotHoldIsShownReadOnlyAndNeverChanged) {
    // A character beyond U+FFFF, a byte that starts no UTF-8 character, a NUL:
    // the box's 16-bit edit buffer would change each of them at the first key.
    for (const std::string& text : {std::string("a\xF0\x9F\x98\x80" "b"), std::string("a\xFF" "b"),
                                   std::string("a\0b", 3)}) {
        SCOPED_TRACE(::testing::PrintToString(text));
        int calls = 0;
        EditableTile tile(text, [&](const std::string&) { ++calls; });
        tile.gui.click(tile.box_centre);
        tile.gui.type_text("c");
        tile.gui.tap_key(GLFW_KEY_BACKSPACE);
        // Backspace could have undone the "c" and hidden an edit, so another character follows
        // that would stay in the text.
        tile.gui.type_text("d");
        tile.gui.step(2);
        EXPECT_EQ(tile.cmp->content(), text);
        EXPECT_EQ(calls, 0);

        tile.gui.hover(tile.box_centre);
        tile.gui.step();
        // The name ImGui gives its first tooltip window. The window object outlives the tooltip,
        // so Active is needed to tell that it is shown in this frame.
        const ImGuiWindow* tooltip = tile.gui.find_window("##Tooltip_00");
        EXPECT_TRUE(tooltip && tooltip->Active) << "the tooltip says why it cannot be edited";
    }
}
