#pragma once
// A small canvas scene driven through the headless harness: nodes with a title
// bar and pins, optional links and minimap, and the answers of the event
// queries recorded after EndNodeEditor in every frame.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mosaro/canvas/node_canvas.hpp"
#include "support/gui_harness.hpp"

inline bool operator==(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const ImVec2& a, const ImVec2& b) {
    return !(a == b);
}
inline void PrintTo(const ImVec2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}

namespace canvas_test {

namespace nc = mosaro::node_canvas;

// Bounding box of the vertices of a draw list that have exactly this colour.
inline std::optional<ImRect> find_color(const ImDrawList* dl, ImU32 col) {
    if (!dl) return std::nullopt;
    std::optional<ImRect> box;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col != col) continue;
        if (!box)
            box = ImRect(v.pos, v.pos);
        else
            box->Add(v.pos);
    }
    return box;
}

struct NodeSpec {
    int id = 0;
    std::string title;
    ImVec2 pos{};
    std::vector<int> inputs;
    std::vector<int> outputs;
};

struct LinkSpec {
    int id = 0;
    int start = 0;
    int end = 0;
};

// What the queries answered right after EndNodeEditor in one frame.
struct Report {
    bool created = false;
    int created_start = 0;
    int created_end = 0;
    bool created_from_snap = true;
    bool dropped = false;
    int dropped_start = 0;
    bool dropped_without_detached = false;
    bool destroyed = false;
    int destroyed_link = 0;
    std::optional<ImVec2> node1_grid;
    bool host_hovered = false;
    bool any() const { return created || dropped || dropped_without_detached || destroyed; }
};

inline std::vector<NodeSpec> two_nodes() {
    return {{1, "Input", {40, 40}, {}, {11}}, {2, "Output", {360, 120}, {21}, {}}};
}

// The two nodes plus a second pin on node 1 and a third node with one pin of each kind.
inline std::vector<NodeSpec> three_nodes() {
    return {{1, "Input", {40, 40}, {12}, {11}},
            {2, "Output", {360, 120}, {21}, {}},
            {3, "Extra", {360, 300}, {32}, {31}}};
}

// Nodes 1 (output pin 11) and 2 (input pin 21), inside an open canvas.
inline void draw_pair() {
    nc::BeginNode(1);
    ImGui::TextUnformatted("Input");
    nc::BeginOutputAttribute(11);
    ImGui::TextUnformatted("out");
    nc::EndOutputAttribute();
    nc::EndNode();
    nc::BeginNode(2);
    ImGui::TextUnformatted("Output");
    nc::BeginInputAttribute(21);
    ImGui::TextUnformatted("in");
    nc::EndInputAttribute();
    nc::EndNode();
}

// A canvas with node 1 in a movable window with scroll bars allowed (flags 0),
// at (x, 50) and 800x600; `after` runs inside the window after the canvas.
inline void movable_window_canvas(const char* name, float x, const std::function<void()>& after = nullptr) {
    ImGui::SetNextWindowPos({x, 50}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({800, 600}, ImGuiCond_FirstUseEver);
    ImGui::Begin(name, nullptr, 0);
    nc::BeginNodeEditor();
    nc::BeginNode(1);
    ImGui::TextUnformatted("node");
    nc::EndNode();
    nc::EndNodeEditor();
    if (after) after();
    ImGui::End();
}

class Canvas {
public:
    // A spot of empty canvas, away from every node, link and the minimap.
    static inline const ImVec2 EMPTY{700.0f, 560.0f};

    explicit Canvas(std::vector<NodeSpec> node_specs = two_nodes(), std::vector<LinkSpec> link_specs = {})
        : nodes(std::move(node_specs)), links(std::move(link_specs)) {
        nc::SetCurrentContext(ctx.get());
        for (const NodeSpec& n : nodes) nc::SetNodeGridSpacePos(n.id, n.pos);
        h.set_ui_in_window([this] { draw(); });
        h.move_mouse(EMPTY);
        h.step(2);  // Dear ImGui finds the hovered window from the previous frame
    }
    ~Canvas() { nc::SetCurrentContext(nullptr); }

    mosaro::testing::GuiHarness h{{.display_size = {1280.0f, 800.0f}}};
    nc::ContextPtr ctx = nc::CreateContext();
    std::vector<NodeSpec> nodes;
    std::vector<LinkSpec> links;
    bool minimap = false;
    float minimap_fraction = 0.2f;
    std::optional<nc::MiniMapLocation> minimap_location;
    float top_margin = 0.0f;  // space above the canvas, inside the host window
    std::function<void()> before_editor;
    std::function<void()> before_nodes;
    std::function<void()> after_nodes;
    std::function<void()> after_editor;
    std::function<void(int)> before_node;   // before BeginNode, node id
    std::function<void(int)> after_node;    // after EndNode, node id
    std::function<void(int)> in_title;      // after the title text, node id
    std::function<void(int)> in_attribute;  // after the pin's text, attribute id
    std::function<void(int)> in_node;       // after the attributes, node id
    std::vector<Report> reports;
    std::map<int, ImRect> title_rects;
    bool title_hovered = false;  // IsItemHovered() after node 1's title, this frame

    void draw() {
        nc::SetCurrentContext(ctx.get());
        if (top_margin > 0.0f) ImGui::Dummy(ImVec2(1.0f, top_margin));
        if (before_editor) before_editor();
        nc::BeginNodeEditor();
        if (before_nodes) before_nodes();
        draw_nodes();
        for (const LinkSpec& l : links) nc::Link(l.id, l.start, l.end);
        if (minimap) {
            if (minimap_location)
                nc::MiniMap(minimap_fraction, *minimap_location);
            else
                nc::MiniMap(minimap_fraction);
        }
        if (after_nodes) after_nodes();
        nc::EndNodeEditor();
        reports.push_back(report());
        if (after_editor) after_editor();
    }

    void draw_nodes() {
        for (const NodeSpec& n : nodes) {
            if (before_node) before_node(n.id);
            nc::BeginNode(n.id);
            nc::BeginNodeTitleBar();
            ImGui::TextUnformatted(n.title.c_str());
            title_rects[n.id] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            if (n.id == 1) title_hovered = ImGui::IsItemHovered();
            if (in_title) in_title(n.id);
            nc::EndNodeTitleBar();
            for (int a : n.inputs) {
                nc::BeginInputAttribute(a);
                ImGui::Text("in %d", a);
                if (in_attribute) in_attribute(a);
                nc::EndInputAttribute();
            }
            for (int a : n.outputs) {
                nc::BeginOutputAttribute(a);
                ImGui::Text("out %d", a);
                if (in_attribute) in_attribute(a);
                nc::EndOutputAttribute();
            }
            if (in_node) in_node(n.id);
            nc::EndNode();
            if (after_node) after_node(n.id);
        }
    }

    static Report report() {
        Report r;
        r.created = nc::IsLinkCreated(&r.created_start, &r.created_end, &r.created_from_snap);
        r.dropped = nc::IsLinkDropped(&r.dropped_start, true);
        r.dropped_without_detached = nc::IsLinkDropped(nullptr, false);
        r.destroyed = nc::IsLinkDestroyed(&r.destroyed_link);
        r.node1_grid = nc::GetNodeGridSpacePos(1);
        r.host_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
        return r;
    }

    // Hover at `from`, press, `steps` frames moving evenly to `to`, release, and
    // one frame more. Returns the reports from the press frame on: the release
    // frame is [steps + 1], the frame after it [steps + 2].
    std::vector<Report> gesture(ImVec2 from, ImVec2 to, int steps, ImGuiMouseButton button = ImGuiMouseButton_Left,
                                ImGuiKeyModFlags mods = ImGuiKeyModFlags_None) {
        h.set_modifiers(mods);
        h.move_mouse(from);
        h.step();
        reports.clear();
        h.mouse_down(button);
        h.step();
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            h.move_mouse(from + (to - from) * t);
            h.step();
        }
        h.mouse_up(button);
        h.step();
        h.step();
        h.set_modifiers(ImGuiKeyModFlags_None);
        return reports;
    }
    // Hover at `from`, press, move to `to`: three frames, the button stays down.
    void press_and_move(ImVec2 from, ImVec2 to) {
        h.move_mouse(from);
        h.step();
        h.mouse_down();
        h.step();
        h.move_mouse(to);
        h.step();
    }
    std::vector<Report> drag(ImVec2 from, ImVec2 to, ImGuiKeyModFlags mods = ImGuiKeyModFlags_None) {
        return gesture(from, to, 4, ImGuiMouseButton_Left, mods);
    }
    std::vector<Report> click(ImVec2 at, ImGuiKeyModFlags mods = ImGuiKeyModFlags_None,
                              ImGuiMouseButton button = ImGuiMouseButton_Left) {
        return gesture(at, at, 0, button, mods);
    }

    ImVec2 pin(int attribute) {
        nc::SetCurrentContext(ctx.get());
        const std::optional<ImVec2> p = nc::GetPinScreenSpacePos(attribute);
        EXPECT_TRUE(p.has_value()) << "pin " << attribute;
        return p.value_or(ImVec2(-1000.0f, -1000.0f));
    }
    // A point on the node's title text.
    ImVec2 title_point(int node) {
        nc::SetCurrentContext(ctx.get());
        return nc::GetNodeScreenSpacePos(node).value() + nc::GetStyle().NodePadding + ImVec2(4.0f, 4.0f);
    }
    // Links leave and enter pins horizontally with mirrored handles, so the
    // curve passes through the middle of its two pins.
    ImVec2 link_mid(int start, int end) { return (pin(start) + pin(end)) * 0.5f; }

    std::vector<int> selected_nodes() {
        nc::SetCurrentContext(ctx.get());
        return nc::GetSelectedNodes();
    }
    std::vector<int> selected_links() {
        nc::SetCurrentContext(ctx.get());
        return nc::GetSelectedLinks();
    }
    ImGuiWindow* host() const { return h.find_window(mosaro::testing::GuiHarness::HOST_WINDOW); }
};

// Frames (by index) in which a report field was true.
template <class Pred>
std::vector<int> frames_where(const std::vector<Report>& reports, Pred pred) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(reports.size()); ++i)
        if (pred(reports[i])) out.push_back(i);
    return out;
}

}  // namespace canvas_test
