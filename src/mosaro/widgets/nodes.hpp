#pragma once
// NodeEditor: a small demonstration of the node canvas as a widget. It draws
// two fixed nodes, "Input" (output pin "out", attribute 11) and "Output"
// (input pin "in", attribute 21), and lets the user draw links between pins
// (drag from one pin and drop on another) and delete them (press on a link
// with the canvas's detach modifier held, Alt by default). Links persist in
// the tile state.
//
//   make_widget<NodeEditor>({.title = "Demo graph", .size = ImVec2(0, 320)})
//
// State (ctx.state), per editor: every key ends with "<entity>:<title>".
//   "__imnodes_ctx__:"       the editor's canvas context: an object holding a
//                            node_canvas::ContextPtr
//   "__imnodes_links__:"     the links: a dict from the link id, as decimal
//                            text, to [start attribute, end attribute] as the
//                            canvas reported them; drawn in insertion order
//   "__imnodes_next_link__:" the id the next link gets (from 100; ids are
//                            never reused); absent before the first link
//   "__imnodes_init__:"      true once the nodes have been placed, on the
//                            editor's first frame
// So editors with different titles keep separate graphs (and draw into
// separate child windows), and a new NodeEditor with the same title in the
// same tile continues the same graph.
//
// The editor's context is current only while it draws: the context that was
// current before is made current again on every way out of render().

#include <string>

#include <imgui.h>

#include "mosaro/widgets/base.hpp"

namespace mosaro {

class NodeEditor : public Widget {
public:
    struct Fields {
        std::string title = "Node Editor";
        ImVec2 size{0.0f, 0.0f};  // a component <= 0 takes the available size in that direction
        bool show_minimap = true;
        bool operator==(const Fields& o) const {
            return title == o.title && size.x == o.size.x && size.y == o.size.y && show_minimap == o.show_minimap;
        }
    };

    NodeEditor();
    explicit NodeEditor(Fields fields);

    const Fields& fields() const noexcept { return _f; }
    friend bool operator==(const NodeEditor& a, const NodeEditor& b) { return a._f == b._f; }

    void render(const WidgetRenderContext& ctx) override;

private:
    Fields _f;
};

}  // namespace mosaro
