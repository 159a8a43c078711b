// The canvas in each preset theme, read as a user reads it: every title and
// port label, and a note's title and text, against what is drawn under it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame_fixture.hpp"
#include "mosaro/theme.hpp"
#include "support/text_contrast.hpp"

using namespace mosaro;
using editor_test::EditorScene;
using editor_test::small_graph;
using mosaro::testing::TextOnFill;

namespace {

namespace nc = mosaro::node_canvas;

struct Preset {
    const char* name;
    Theme theme;
};

const std::vector<Preset>& presets() {
    static const std::vector<Preset> all = {
        {"dark", theme_dark()}, {"light", theme_light()}, {"debug", theme_debug()}};
    return all;
}

using mosaro::testing::describe;

// The least readable glyph of a draw list within a rectangle (a contrast of
// 0, which fails, when there is none).
TextOnFill least_readable(const ImDrawList& dl, const ImRect& within, const ImDrawList* beneath = nullptr) {
    return mosaro::testing::least_readable(dl, within, RGBA{0, 0, 0, 1}, beneath);
}

}  // namespace

TEST(NodeTheme, TextOnNodesAndNotesReadsInEveryPreset) {
    // A plain node at rest, one hovered, one selected; notes in the default
    // colour, the demo's dark olive and a light yellow.
    struct NoteSpec {
        std::int64_t id;
        Value color;
        ImVec2 pos;
    };
    const std::vector<NoteSpec> notes = {
        {11, Value(), {40, 480}},
        {12, Value::list({0.25, 0.22, 0.12, 0.9}), {300, 480}},
        {13, Value::list({1.0, 0.92, 0.45, 1.0}), {560, 480}},
    };
    for (const Preset& preset : presets()) {
        SCOPED_TRACE(preset.name);
        EditorScene s;
        s.ctx.theme = std::make_shared<const Theme>(preset.theme);
        s.gui.h.set_ui_in_window([&] {
            const auto style = apply_imgui_theme(preset.theme);
            s.ed.render(s.ctx);
        });
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // only glyphs are textured

        mosaro::test::GraphBuilder g = small_graph();
        for (const NoteSpec& n : notes) {
            g.node(n.id, "note");
            NodeInstance& note = g.st.nodes.at(n.id);
            note.label = "Note";
            note.pos = {n.pos.x, n.pos.y};
            note.params.set("text", "Run tab > Run computes it.");
            note.params.set("size", Value::list({200.0, 60.0}));
            if (!n.color.is_none()) note.params.set("color", n.color);
        }
        s.show(g.st);
        s.gui.h.click(s.title_point(3));
        s.gui.h.move_mouse(s.title_point(1));
        s.step(2);
        ASSERT_EQ(s.canvas_selection(), std::vector<int>{3});

        const ImGuiWindow* canvas = s.canvas_window();
        ASSERT_NE(canvas, nullptr);
        for (const std::int64_t id : {1, 2, 3, 4, 11, 12, 13}) {
            SCOPED_TRACE(id);
            const ImVec2 min = s.node_screen_pos(id);
            const ImVec2 size = s.on_canvas([&] { return nc::GetNodeDimensions(static_cast<int>(id)).value(); });
            const TextOnFill worst = least_readable(*canvas->DrawList, ImRect(min, min + size));
            EXPECT_GE(worst.contrast, 4.5) << describe(worst);
        }
        for (const NoteSpec& n : notes) {
            const std::string name = "##note_" + std::to_string(n.id);
            for (ImGuiWindow* w : GImGui->Windows) {
                if (!w->Active || std::string_view(w->Name).find(name) == std::string_view::npos) continue;
                SCOPED_TRACE(w->Name);
                const TextOnFill worst = least_readable(*w->DrawList, w->Rect(), canvas->DrawList);
                EXPECT_GE(worst.contrast, 4.5) << describe(worst);
            }
        }
    }
}
