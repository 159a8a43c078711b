// The node demonstration editor: links drawn and deleted with the mouse,
// kept in the tile state; contexts per editor and the current one restored.

#include "mosaro/widgets/nodes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/core/errors.hpp"
#include "support/text_contrast.hpp"
#include "widget_bench.hpp"

using namespace mosaro;
using widget_test::Bench;
namespace nc = mosaro::node_canvas;

namespace {

// Runs the node editor in a headless bench, feeds it mouse drags and prepared state, and checks
// what it stores. The fixture finds an editor's canvas context and links in the tile state, under
// keys that end in "7:" and the editor's title, and turns pin attributes into screen points by
// making that context current for a moment. Frames have to be stepped before a drag, because the
// first one creates the context and the pins it draws. The current context is a global shared by
// the tests, so those that change it set it back to null.
const std::string SUFFIX = "7:Node Editor";

class NodeBench : public Bench {
public:
    // Without arguments the bench shows one editor under its default title, which is the title in
    // SUFFIX. Editors with other titles need their own suffix passed to canvas() and links().
    explicit NodeBench(std::vector<WidgetPtr> widgets = {make_widget<NodeEditor>()}) { show(std::move(widgets)); }

    // Null covers both a missing entry and one that holds some other type.
    nc::ContextPtr canvas(const std::string& suffix = SUFFIX) const {
        const Value* v = state->find("__imnodes_ctx__:" + suffix);
        if (!v) return nullptr;
        const auto slot = v->object_as<nc::ContextPtr>();
        return slot ? *slot : nullptr;
    }
    ImVec2 pin(int attribute) const {
        // The previous context goes back afterwards, since the next frame and the checks on the
        // current context see the same global.
        nc::Context* previous = nc::GetCurrentContext();
        nc::SetCurrentContext(canvas().get());
        const std::optional<ImVec2> p = nc::GetPinScreenSpacePos(attribute);
        nc::SetCurrentContext(previous);
        // This failure is not fatal: a missing pin is reported, and the drag then goes on from (0,
        // 0).
        EXPECT_TRUE(p.has_value()) << "pin " << attribute;
        return p.value_or(ImVec2());
    }
    Value links(const std::string& suffix = SUFFIX) const { return state->get("__imnodes_links__:" + suffix); }

    // A drag with modifiers held, released one frame after the last move.
    void drag(ImVec2 from, ImVec2 to, ImGuiKeyModFlags mods = ImGuiKeyModFlags_None) {
        gui.set_modifiers(mods);
        gui.drag(from, to);
        gui.set_modifiers(ImGuiKeyModFlags_None);
    }
};

}  // namespace

TEST(NodeEditor, TheFirstFrameMakesTheEditorsStateAndPlacesTheNodes) {
    NodeBench b;
    b.gui.step();
    ASSERT_NE(b.canvas(), nullptr);
    EXPECT_EQ(b.links(), Value(Dict{}));
    EXPECT_EQ(b.state->get("__imnodes_init__:" + SUFFIX), Value(true));
    EXPECT_FALSE(b.state->contains("__imnodes_next_link__:" + SUFFIX));

    // The position getters read the current context and the frame left none current, so the test
    // selects the editor's own.
    nc::SetCurrentContext(b.canvas().get());
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value().x, 40.0f);
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value().y, 40.0f);
    EXPECT_EQ(nc::GetNodeGridSpacePos(2).value().x, 360.0f);
    EXPECT_EQ(nc::GetNodeGridSpacePos(2).value().y, 120.0f);
    nc::SetCurrentContext(nullptr);

    // No context was current before the frame, and none is after it.
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);
    // The second frame must find the stored context again. A new one would have another address.
    const nc::ContextPtr first = b.canvas();
    b.gui.step();
    EXPECT_EQ(b.canvas(), first);
}

TEST(NodeEditor, DraggingFromOutputToInputMakesALinkAndAnAltPressDeletesIt) {
    NodeBench b;
    b.gui.step(2);
    // Redraws are counted from here, so requests made by the opening frames do not matter.
    const int redraws = b.redraws;

    b.drag(b.pin(11), b.pin(21));
    EXPECT_EQ(b.links(), Value::dict({{"100", Value::list({11, 21})}}));
    EXPECT_EQ(b.state->get("__imnodes_next_link__:" + SUFFIX), Value(101));
    EXPECT_EQ(b.redraws, redraws + 1);

    // The link is drawn from the state in later frames; press on its middle
    // with the detach modifier (Alt) and let go where it was.
    b.gui.step();
    const ImVec2 a = b.pin(11), z = b.pin(21);
    const ImVec2 mid((a.x + z.x) * 0.5f + 3.0f, (a.y + z.y) * 0.5f);
    b.drag(mid, mid, ImGuiKeyModFlags_Alt);
    EXPECT_EQ(b.links(), Value(Dict{}));
    EXPECT_EQ(b.redraws, redraws + 2);

    // Ids are never reused.
    b.drag(b.pin(21), b.pin(11));
    // The map is empty again, yet the id is 101: it comes from the stored counter and not from the
    // links present. The pair keeps the drag's direction, input first.
    EXPECT_EQ(b.links(), Value::dict({{"101", Value::list({21, 11})}}));  // as the canvas reported it
    EXPECT_EQ(b.state->get("__imnodes_next_link__:" + SUFFIX), Value(102));
}

TEST(NodeEditor, LinksFromTheStateAreDrawnAndIdsContinueFromTheStoredNext) {
    NodeBench b;
    b.with_actions = false;  // links are still stored and removed
    b.state->set("__imnodes_links__:" + SUFFIX, Value::dict({{"7", Value::list({11, 21})}}));
    // The counter is far above the one stored id, so a new id taken as highest plus one would give
    // 8 and fail.
    b.state->set("__imnodes_next_link__:" + SUFFIX, 250);
    b.gui.step(2);
    // These pins are already joined by link 7. The second link between them is kept beside it
    // under its own id.
    b.drag(b.pin(11), b.pin(21));
    EXPECT_EQ(b.links(), Value::dict({{"7", Value::list({11, 21})}, {"250", Value::list({11, 21})}}));
    EXPECT_EQ(b.redraws, 0);
}

TEST(NodeEditor, TwoTitlesInOneTileKeepTwoGraphsInTwoChildWindows) {
    NodeBench b({make_widget<NodeEditor>({.title = "A", .size = ImVec2(500, 300)}),
                 make_widget<NodeEditor>({.title = "B", .size = ImVec2(500, 300), .show_minimap = false})});
    b.gui.step(2);
    ASSERT_NE(b.canvas("7:A"), nullptr);
    ASSERT_NE(b.canvas("7:B"), nullptr);
    EXPECT_NE(b.canvas("7:A"), b.canvas("7:B"));
    ImGuiWindow* a = widget_test::window_named_like("##node_editor");
    ASSERT_NE(a, nullptr);
    int children = 0;
    // ImGui keeps windows of earlier frames in this list, so only those active now are counted.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("##node_editor") != std::string_view::npos && w->Active) ++children;
    EXPECT_EQ(children, 2);
    EXPECT_FLOAT_EQ(b.rects[0].GetWidth(), 500.0f);
    EXPECT_FLOAT_EQ(b.rects[0].GetHeight(), 300.0f);
    EXPECT_GE(b.rects[1].Min.y, b.rects[0].Max.y);  // one under the other, not on top

    // A link drawn in B's canvas lands in B's state only.
    auto pin = [&](const char* suffix, int attribute) {
        // The fixture's pin() looks at the default title only, so this one takes the suffix.
        nc::SetCurrentContext(b.canvas(suffix).get());
        const ImVec2 p = nc::GetPinScreenSpacePos(attribute).value();
        nc::SetCurrentContext(nullptr);
        return p;
    };
    b.drag(pin("7:B", 11), pin("7:B", 21));
    EXPECT_EQ(b.links("7:A"), Value(Dict{}));
    // Both graphs use attributes 11 and 21 and both count from 100, so only the context and the
    // state key tell them apart.
    EXPECT_EQ(b.links("7:B"), Value::dict({{"100", Value::list({11, 21})}}));
}

TEST(NodeEditor, SizesAndThePreviousContext) {
    struct Row {
        ImVec2 size;
        float w, h;  // negative: the available size
    };
    for (const Row& row : {Row{{0, 0}, -1, -1}, Row{{300, 0}, 300, -1}, Row{{-5, 200}, -1, 200},
                           Row{{300, 200}, 300, 200}}) {
        NodeBench b({make_widget<NodeEditor>({.size = row.size})});
        ImVec2 avail;
        // Drawing the editor by hand lets the test measure the free region just before it, at the
        // same cursor position.
        b.gui.set_ui_in_window([&] {
            avail = ImGui::GetContentRegionAvail();
            ix::ItemWidth width(Bench::ITEM_WIDTH);
            render_widget(make_widget<NodeEditor>({.size = row.size}), b.ctx());
            // ImGui reports the rectangle of the last item, so this has to follow the editor
            // directly.
            b.rects.assign(1, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        });
        b.gui.step(2);
        EXPECT_FLOAT_EQ(b.rects[0].GetWidth(), row.w < 0 ? avail.x : row.w);
        EXPECT_FLOAT_EQ(b.rects[0].GetHeight(), row.h < 0 ? avail.y : row.h);
    }

    // Another context current before the frame is current after it, also
    // when the frame fails part-way.
    NodeBench b;
    const nc::ContextPtr other = nc::CreateContext();
    nc::SetCurrentContext(other.get());
    b.gui.step();
    EXPECT_EQ(nc::GetCurrentContext(), other.get());
    // A map whose link has one end instead of two is a ValueError; a value that is no map at all,
    // below, is a TypeError.
    b.state->set("__imnodes_links__:" + SUFFIX, Value::dict({{"100", Value::list({11})}}));
    EXPECT_THROW(b.gui.step(), ValueError);
    EXPECT_EQ(nc::GetCurrentContext(), other.get());
    b.state->set("__imnodes_links__:" + SUFFIX, "not a map");
    EXPECT_THROW(b.gui.step(), TypeError);
    EXPECT_EQ(nc::GetCurrentContext(), other.get());
    // Cleared while `other` still owns the context, so that no dangling pointer is left for later
    // tests.
    nc::SetCurrentContext(nullptr);
}

TEST(NodeEditor, NodeTextReadsInEveryPresetTheme) {
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        NodeBench b;
        WidgetRenderContext c = b.ctx();
        c.theme = std::make_shared<const Theme>(theme);
        b.gui.set_ui_in_window([&] {
            const auto style = apply_imgui_theme(theme);
            render_widget(make_widget<NodeEditor>(), c);
        });
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // only glyphs are textured
        b.gui.step(2);
        const ImGuiWindow* canvas = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("##node_editor") != std::string_view::npos) canvas = w;
        ASSERT_NE(canvas, nullptr);
        const std::vector<mosaro::testing::TextOnFill> text =
            mosaro::testing::text_on_fills(*canvas->DrawList, canvas->Rect(), RGBA{0, 0, 0, 1});
        // Without this check an empty list would let the loop below pass with nothing tested.
        ASSERT_FALSE(text.empty());
        for (const mosaro::testing::TextOnFill& t : text)
            EXPECT_GE(t.contrast, 4.5) << to_string(t.text) << " on " << to_string(t.under);
    }
}
