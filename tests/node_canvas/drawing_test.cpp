// What the canvas draws: node bodies, title bars, outlines, pins and links are
// the very vertices and indices that Dear ImGui's own primitives give for the
// same shapes, under every style and draw-list setting.

#include "canvas_fixture.hpp"

#include <cmath>
#include <memory>

namespace canvas_test {
namespace {

using RefDraw = std::function<void(ImDrawList&)>;

// One primitive drawn by Dear ImGui into a draw list of its own that has the
// host's flags.
std::unique_ptr<ImDrawList> reference(const ImDrawList* host, const RefDraw& draw) {
    // The new list borrows the current ImGui context's shared drawing data, so both lists work
    // with the same font, circle tables and white texel.
    auto dl = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    // The order matters: the reset puts the flags back to the frame's defaults, so the host's
    // flags have to be copied after it. They decide whether fringe vertices are added, and with
    // that how many vertices a shape has.
    dl->_ResetForNewFrame();
    dl->Flags = host->Flags;
    // Draw commands take their clip rectangle and texture from the tops of these stacks, so both
    // are pushed before the primitive runs.
    dl->PushClipRectFullScreen();
    dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
    draw(*dl);
    return dl;
}

// Positions get a small tolerance for float sums done in another order. Texture coordinates and
// colours must be equal, so a shape of the right form in the wrong colour does not count.
bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
    constexpr float TOLERANCE = 1e-3f;
    return std::fabs(a.pos.x - b.pos.x) <= TOLERANCE && std::fabs(a.pos.y - b.pos.y) <= TOLERANCE &&
           a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
}

// Whether `in` holds `ref`'s shape: all its vertices in a row, and its
// indices in a row pointing at them.
bool holds(const ImDrawList* in, const ImDrawList& ref) {
    const int nv = ref.VtxBuffer.Size;
    const int ni = ref.IdxBuffer.Size;
    // An empty reference would match at every position. Returning false makes a primitive that
    // produced no geometry fail the expectation instead of passing it.
    if (nv == 0 || ni == 0) return false;
    // Slides over the vertex buffer: 4 reference vertices in a list of 10 are tried at starts 0 to
    // 6. If the reference is the longer one, the loop never runs and the answer is false.
    for (int start = 0; start + nv <= in->VtxBuffer.Size; ++start) {
        bool match = true;
        for (int j = 0; j < nv && match; ++j) match = same_vertex(in->VtxBuffer[start + j], ref.VtxBuffer[j]);
        if (!match) continue;
        // Reference indices count from 0 because the shape is the first in its list. Found at
        // vertex 40, its triangle 0, 1, 2 has to appear as 40, 41, 42. When no run of indices
        // fits, the search goes on with the next start, since equal vertices may occur more than
        // once.
        for (int k = 0; k + ni <= in->IdxBuffer.Size; ++k) {
            bool indices = true;
            for (int j = 0; j < ni && indices; ++j)
                indices = in->IdxBuffer[k + j] == static_cast<ImDrawIdx>(start + ref.IdxBuffer[j]);
            if (indices) return true;
        }
    }
    return false;
}

// The shape drawn with some segment count in [lo, hi] (the canvas picks the
// count by size).
bool holds_any(const ImDrawList* in, int lo, int hi, const std::function<void(ImDrawList&, int)>& draw) {
    // Builds a fresh reference for each count and stops at the first one found, so a passing check
    // does not say which count the canvas used.
    for (int n = lo; n <= hi; ++n)
        if (holds(in, *reference(in, [&](ImDrawList& dl) { draw(dl, n); }))) return true;
    return false;
}

// Reads the style of the current canvas context, so the value reflects what the row's setup
// changed.
ImU32 style_color(nc::Col c) {
    return nc::GetStyle().Colors[static_cast<int>(c)];
}

// One style variation. The setup changes global state through the current contexts, which is why
// it takes no arguments.
struct StyleRow {
    const char* name;
    std::function<void()> setup;  // with the canvas context current, before the first frame
    bool select_node_1 = false;
};

// For each row the test lays out the scene, redraws it under the row's style, then rebuilds each
// expected shape from the public queries and looks for it in the host's draw list.
TEST(NodeCanvasDrawing, ShapesAreDearImGuisOwnPrimitives) {
    const std::vector<StyleRow> rows = {
        {"default style", [] {}},
        {"selected node", [] {}, true},
        {"no outline, rounding 0", [] {
             nc::GetStyle().NodeCornerRounding = 0.0f;
             nc::GetStyle().Flags &= ~nc::StyleFlags::NodeOutline;
         }},
        {"rounding below half a pixel", [] { nc::GetStyle().NodeCornerRounding = 0.4f; }},
        {"rounding 7.5, thick outline", [] {
             nc::GetStyle().NodeCornerRounding = 7.5f;
             nc::GetStyle().NodeBorderThickness = 3.25f;
         }},
        {"rounding clamped on the narrow node only", [] { nc::GetStyle().NodeCornerRounding = 14.0f; }},
        {"rounding clamped by a short node's height", [] { nc::GetStyle().NodeCornerRounding = 20.0f; }},
        {"rounding clamped on every node", [] { nc::GetStyle().NodeCornerRounding = 60.0f; }},
        {"whole-pixel outline and links", [] {
             nc::GetStyle().NodeBorderThickness = 2.0f;
             nc::GetStyle().LinkThickness = 1.0f;
         }},
        {"thin outline, fractional links", [] {
             nc::GetStyle().NodeBorderThickness = 0.75f;
             nc::GetStyle().LinkThickness = 2.5f;
         }},
        {"negative padding: title bars end above their nodes", [] { nc::GetStyle().NodePadding = {-10, -10}; }},
        {"large pins", [] { nc::GetStyle().PinRadius = 9.0f; }},
        {"tiny pins", [] { nc::GetStyle().PinRadius = 0.25f; }},
        {"translucent colours", [] {
             nc::GetStyle().Colors[static_cast<int>(nc::Col::NodeBackground)] = IM_COL32(90, 20, 20, 60);
             nc::GetStyle().Colors[static_cast<int>(nc::Col::Link)] = IM_COL32(20, 200, 20, 1);
         }},
        {"no anti-aliasing", [] {
             ImGui::GetStyle().AntiAliasedFill = false;
             ImGui::GetStyle().AntiAliasedLines = false;
         }},
        {"anti-aliased lines without the line texture",
         [] { ImGui::GetStyle().AntiAliasedLinesUseTex = false; }},
    };
    for (const StyleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Link 101 runs from node 3 back to node 1, so its curve has to turn round; the other two
        // run from left to right.
        Canvas c(three_nodes(), {{100, 11, 21}, {101, 31, 12}, {102, 11, 32}});
        c.nodes.push_back({4, "", {600, 40}, {}, {}});                   // narrow: a title bar with no text
        c.nodes.push_back({5, "A wide node with a title only", {600, 200}, {}, {}});  // wide and short
        row.setup();
        if (row.select_node_1) nc::SelectNode(1);
        // The constructor has already drawn frames in the old style. New frames are needed before
        // the draw list shows the setup, the selection and the two added nodes; Dear ImGui also
        // takes up its anti-aliasing settings only when a frame begins.
        c.h.step(2);
        const ImDrawList* host = c.h.host_draw_list();
        const nc::Style& st = nc::GetStyle();
        const bool outline = st.Flags & nc::StyleFlags::NodeOutline;

        for (const NodeSpec& n : c.nodes) {
            SCOPED_TRACE(n.id);
            const ImVec2 size = nc::GetNodeDimensions(n.id).value();
            if (size.x <= 0.0f || size.y <= 0.0f) continue;  // an empty node is not drawn
            const ImVec2 min = nc::GetNodeScreenSpacePos(n.id).value();
            const ImVec2 max = min + size;
            const bool selected = nc::IsNodeSelected(n.id);
            const ImU32 body = style_color(selected ? nc::Col::NodeBackgroundSelected : nc::Col::NodeBackground);
            const ImU32 title = style_color(selected ? nc::Col::TitleBarSelected : nc::Col::TitleBar);
            // The title bar ends one padding below its text but never below the node. With the
            // text ending at y = 100, a padding of -10 gives 90.
            const float title_bottom = std::min(c.title_rects[n.id].Max.y + st.NodePadding.y, max.y);
            const float r = st.NodeCornerRounding;
            // The radius is passed as the style has it, because Dear ImGui itself clamps it to the
            // size of the rectangle. Body and title bar differ in height and rounded corners, so
            // the same radius can end up different for the two.
            EXPECT_TRUE(holds(host, *reference(host, [&](ImDrawList& dl) { dl.AddRectFilled(min, max, body, r); })));
            EXPECT_TRUE(holds(host, *reference(host, [&](ImDrawList& dl) {
                dl.AddRectFilled(min, ImVec2(max.x, title_bottom), title, r, ImDrawFlags_RoundCornersTop);
            })));
            if (outline) {
                EXPECT_TRUE(holds(host, *reference(host, [&](ImDrawList& dl) {
                    dl.AddRect(min, max, style_color(nc::Col::NodeOutline), r, 0, st.NodeBorderThickness);
                })));
            }
            const std::vector<int>* groups[] = {&n.inputs, &n.outputs};
            for (const std::vector<int>* pins : groups) {
                for (int a : *pins) {
                    SCOPED_TRACE(a);
                    const ImVec2 p = c.pin(a);
                    EXPECT_TRUE(holds_any(host, 3, 64, [&](ImDrawList& dl, int segments) {
                        dl.AddCircleFilled(p, st.PinRadius, style_color(nc::Col::Pin), segments);
                    }));
                }
            }
        }
        for (const LinkSpec& l : c.links) {
            SCOPED_TRACE(l.id);
            const ImVec2 a = c.pin(l.start);
            const ImVec2 b = c.pin(l.end);
            // The handle is half the horizontal distance between the pins, but at least 40: pins
            // 200 apart give 100, pins 60 apart give 40.
            const float h = std::max(40.0f, 0.5f * std::fabs(b.x - a.x));
            // These are the output pins of three_nodes() that the links use; a changed scene needs
            // a changed list.
            const auto is_output = [](int pin) { return pin == 11 || pin == 31; };
            const bool a_output = is_output(l.start);
            const bool b_output = is_output(l.end);
            // Handles point away from the node, right from an output and left from an input,
            // whichever way the link runs. Link 101 therefore leaves pin 31 to the right although
            // its target lies to the left.
            const ImVec2 p1(a.x + (a_output ? h : -h), a.y);
            const ImVec2 p2(b.x + (b_output ? h : -h), b.y);
            const ImU32 col = style_color(nc::Col::Link);
            EXPECT_TRUE(holds_any(host, 2, 64, [&](ImDrawList& dl, int segments) {
                dl.AddBezierCubic(a, p1, p2, b, col, st.LinkThickness, segments);
            }));
        }
    }
}

}  // namespace
}  // namespace canvas_test
