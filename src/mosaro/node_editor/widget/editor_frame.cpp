// One frame of the editor.
//
// Until the editor frame is built (root child, toolbar, canvas pass, side
// panel), render runs the state model's share of the frame and shows the
// status line.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <string>

namespace mosaro {

void NodeGraphEditor::render(const WidgetRenderContext& ctx) {
    const Frame frame = _begin_frame(ctx);
    const std::string status = _pop_status(ctx);
    ImGui::TextUnformatted(status.data(), status.data() + status.size());
}

}  // namespace mosaro
