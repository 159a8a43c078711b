#pragma once
// The toolbar and its tools popup driven through the headless harness: the
// editor's toolbar members made reachable, a tile with the toolbar drawn in
// the host window (or in a narrower region of it), and clicks on controls
// found by the text they draw.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <GLFW/glfw3.h>

#include "editor_fixture.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/node_editor/packs/loader.hpp"

namespace editor_test {

// The state model, toolbar and layout members, made reachable; the packs the
// popup offers can be replaced by a test's own catalogue.
class ToolbarProbe : public StateProbe {
public:
    using StateProbe::StateProbe;
    using NodeGraphEditor::NodePositions;
    using NodeGraphEditor::_align_selected;
    using NodeGraphEditor::_arrange_selected;
    using NodeGraphEditor::_distribute_selected;
    using NodeGraphEditor::_file_dialog_start_dir;
    using NodeGraphEditor::_render_toolbar;
    using NodeGraphEditor::_replace_whole_graph;
    using NodeGraphEditor::_set_node_positions;
    using NodeGraphEditor::_snap_nodes_to_grid;

    std::optional<PackCatalogue> packs;
    const PackCatalogue& _pack_catalogue() const override {
        return packs ? *packs : NodeGraphEditor::_pack_catalogue();
    }
};

// The text a draw list draws, rebuilt from its glyph quads: a blank where the
// pen skipped ahead between two glyphs, a line end where it went to another
// line. boxes[i] is the cell of the glyph that drew text[i] (the gap before
// it for a blank; the next glyph's cell for a line end).
struct DrawnText {
    std::string text;
    std::vector<ImRect> boxes;

    // The box around the nth occurrence of label standing as whole words
    // (a blank, line end or either end of the text on both sides).
    std::optional<ImRect> find(std::string_view label, int nth = 0) const {
        for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
            const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
            const std::size_t end = at + label.size();
            const bool ends = end == text.size() || text[end] == ' ' || text[end] == '\n';
            if (!starts || !ends || nth-- > 0) continue;
            ImRect box = boxes[at];
            for (std::size_t i = at; i < end; ++i)
                if (text[i] != ' ') box.Add(boxes[i]);
            return box;
        }
        return std::nullopt;
    }
};

inline DrawnText drawn_text(const ImDrawList* dl) {
    DrawnText out;
    if (!dl) return out;
    const ImFont* font = ImGui::GetFont();
    const auto& v = dl->VtxBuffer;
    std::optional<ImVec2> pen;  // where the next glyph would start on the line
    for (int i = 0; i + 3 < v.Size;) {
        const ImFontGlyph* hit = glyph_quad(v, i);
        if (!hit) {
            ++i;
            continue;
        }
        // The glyph's whole cell: from the pen position, one advance wide and
        // one line high, so that every glyph of a line has the same top.
        const ImVec2 start(v[i].pos.x - hit->X0, v[i].pos.y - hit->Y0);
        const ImRect box(start, ImVec2(start.x + hit->AdvanceX, start.y + font->FontSize));
        if (pen) {
            if (std::abs(start.y - pen->y) > 0.5f) {
                out.text += '\n';
                out.boxes.push_back(box);
            } else if (start.x > pen->x + 0.5f) {
                out.text += ' ';
                out.boxes.push_back(ImRect(ImVec2(pen->x, box.Min.y), ImVec2(start.x, box.Max.y)));
            }
        }
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, static_cast<unsigned>(hit->Codepoint));
        const std::size_t n = std::strlen(utf8);
        for (std::size_t k = 0; k < n; ++k) out.boxes.push_back(box);
        out.text.append(utf8, n);
        pen = ImVec2(start.x + hit->AdvanceX, start.y);
        i += 4;
    }
    return out;
}

// The open popup's window (the innermost), or null.
inline ImGuiWindow* open_popup_window() {
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

// A tile whose frames draw the editor's toolbar in the harness's host window,
// inside a child region of `region` when one is given.
class ToolbarBench {
public:
    Tile tile;
    ToolbarProbe ed;
    Gui gui;
    WidgetRenderContext ctx = tile.ctx();
    std::optional<ImVec2> region;
    // Set by a frame: the graph the toolbar was handed.
    std::shared_ptr<GraphState> handed;

    ToolbarBench() {
        gui.h.set_ui_in_window([this] { draw(); });
    }

    void draw() {
        handed = ed._get_state(ctx);
        if (region) {
            const ix::Child child("##toolbar_region", *region);
            ed._render_toolbar(ctx, *handed);
        } else {
            ed._render_toolbar(ctx, *handed);
        }
    }

    void step(int n = 1) { gui.h.step(n); }

    const ImDrawList* toolbar_draw_list() const {
        if (!region) return gui.h.host_draw_list();
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##toolbar_region") != std::string_view::npos) return w->DrawList;
        return nullptr;
    }
    DrawnText toolbar_text() const { return drawn_text(toolbar_draw_list()); }
    DrawnText popup_text() const {
        ImGuiWindow* w = open_popup_window();
        return drawn_text(w ? w->DrawList : nullptr);
    }
    bool popup_open() const { return open_popup_window() != nullptr; }

    // Clicks a control of the row, or of the open popup, by its drawn text.
    void click(std::string_view label, int nth = 0) { click_at(label, toolbar_text().find(label, nth)); }
    void click_in_popup(std::string_view label, int nth = 0) { click_at(label, popup_text().find(label, nth)); }
    // Opens the tools popup: a click on "Tools", then a frame for the popup,
    // which is only measured in the frame it appears.
    void open_tools() {
        click("Tools");
        step();
    }
    // Closes the tools popup with a click on empty space of the host window
    // (while it is open, a click elsewhere only closes it).
    void close_tools() {
        const ImVec2 size = gui.h.io().DisplaySize;
        gui.h.click(ImVec2(size.x - 4, size.y - 4));
    }
    // Opens the tools popup (when closed) and picks an item in it.
    void tools(std::string_view label, int nth = 0) {
        if (!popup_open()) open_tools();
        click_in_popup(label, nth);
    }
    // Clicks into a text field of the popup `dx` pixels left of the text
    // next to it (a field's own label is drawn on its right), then types.
    void type_into_popup_field(std::string_view beside, float dx, std::string_view text, int nth = 0) {
        const std::optional<ImRect> box = popup_text().find(beside, nth);
        ASSERT_TRUE(box) << "no '" << beside << "' in the popup";
        gui.h.click(ImVec2(box->Min.x - dx, box->GetCenter().y));
        // Select what the field holds, so that the typing replaces it.
        gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
        gui.h.type_text(text);
    }

    std::string status() const { return ed._pop_status(ctx); }
    GraphState& graph() { return *ed._get_state(ctx); }
    std::shared_ptr<UndoRedo> history() { return ed._history(ctx, graph()); }

private:
    void click_at(std::string_view label, const std::optional<ImRect>& box) {
        ASSERT_TRUE(box) << "no '" << label << "' drawn";
        gui.h.click(box->GetCenter());
    }
};

// Adds a node of type t at (x, y) under the next id.
inline std::int64_t add_node_at(GraphState& st, double x, double y, const std::string& t = "reroute") {
    const std::int64_t id = st.take_node_id();
    NodeInstance n{.id = id, .type = t, .label = t, .pos = {x, y}};
    n.in_attr.set("in", st.take_attr_id());
    n.out_attr.set("out", st.take_attr_id());
    st.nodes.set(id, std::move(n));
    return id;
}

}  // namespace editor_test
