#pragma once
// A widget tile for the plot widgets: a plot context, the widgets drawn one
// under the other in the harness's host window (optionally inside a scrolling
// child, as a widget tile draws them), one state map, and counters of redraw
// requests. `visible = false` draws frames without the widgets, as while
// their tile is hidden.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <vector>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/base.hpp"
#include "support/gui_harness.hpp"
#include "widget_bench.hpp"

namespace widget_test {

using namespace mosaro;
namespace pc = mosaro::plot_canvas;

class PlotTile {
public:
    explicit PlotTile(std::vector<WidgetPtr> widgets = {}) : gui({.display_size = {1000, 700}}) {
        gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        plots = pc::CreateContext();
        pc::SetCurrentContext(plots);
        show(std::move(widgets));
    }
    ~PlotTile() { pc::DestroyContext(plots); }
    PlotTile(const PlotTile&) = delete;
    PlotTile& operator=(const PlotTile&) = delete;

    mosaro::testing::GuiHarness gui;
    pc::Context* plots = nullptr;
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    bool with_actions = true;
    bool visible = true;
    // Draw the widgets in a scrolling child of this size with this much
    // content below them, as a tile too small for its widgets.
    bool in_scrolling_child = false;
    ImVec2 child_size{900, 500};
    float content_below = 0.0f;
    int redraws = 0;
    Entity entity = 3;

    // Where each widget started and the region it was offered, last frame.
    std::vector<ImVec2> widget_pos, widget_avail;
    float child_scroll = 0.0f;

    WidgetRenderContext ctx() const {
        return WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                                   .tile_id = "plots",
                                   .entity = entity,
                                   .available = ImVec2(900, 600),
                                   .state = state,
                                   .actions = with_actions ? _actions : nullptr};
    }

    void show(std::vector<WidgetPtr> widgets) {
        _widgets = std::move(widgets);
        gui.set_ui_in_window([this] {
            if (!visible) return;
            if (in_scrolling_child) ImGui::BeginChild("##tile", child_size);
            draw_widgets();
            if (in_scrolling_child) {
                child_scroll = ImGui::GetScrollY();
                ImGui::EndChild();
            }
        });
    }

    void draw_widgets() {
        const WidgetRenderContext c = ctx();
        widget_pos.clear();
        widget_avail.clear();
        for (const WidgetPtr& w : _widgets) {
            widget_pos.push_back(ImGui::GetCursorScreenPos());
            widget_avail.push_back(ImGui::GetContentRegionAvail());
            render_widget(w, c);
        }
        if (content_below > 0) ImGui::Dummy(ImVec2(10, content_below));
    }

    // Where the last frame drew into: the host window, or the tile's child.
    const ImDrawList* draw_list() const {
        if (!in_scrolling_child) return gui.host_draw_list();
        ImGuiWindow* w = window_named_like("##tile");
        return w ? w->DrawList : nullptr;
    }

private:
    std::shared_ptr<const AppActions> _actions =
        std::make_shared<const AppActions>([this] { ++redraws; }, [] {}, [](const Theme&) {});
    std::vector<WidgetPtr> _widgets;
};

}  // namespace widget_test
