#pragma once
// A widget tile for headless tests: widgets drawn one under the other in the
// harness's host window with a fixed item width, one state map kept across
// frames, an optional dispatcher, and a counter of redraw requests. Helpers
// find controls the way a user sees them: by the filled rectangles a colour
// of the style paints.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/base.hpp"
#include "support/gui_harness.hpp"
#include "support/value_printer.hpp"

namespace widget_test {

using namespace mosaro;

class Bench {
public:
    static constexpr float ITEM_WIDTH = 200.0f;

    explicit Bench(std::vector<WidgetPtr> widgets = {}, const mosaro::testing::GuiHarnessOptions& options = {})
        : gui(options) {
        show(std::move(widgets));
    }

    mosaro::testing::GuiHarness gui;
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    CoalescingDispatcher* dispatcher = nullptr;  // null: callbacks run at once
    bool with_actions = true;
    std::atomic<int> redraws{0};
    Entity entity = 7;
    // The theme the widgets are given; applied around them (apply_imgui_theme)
    // when `apply_theme` is set, as the application applies its theme.
    Theme theme = theme_dark();
    bool apply_theme = false;

    // Item rectangle of each widget's last item in the last frame, and where
    // each widget started (its first item's top-left corner).
    std::vector<ImRect> rects;
    std::vector<ImVec2> starts;

    WidgetRenderContext ctx() const {
        return WidgetRenderContext{.theme = std::make_shared<const Theme>(theme),
                                   .tile_id = "bench",
                                   .entity = entity,
                                   .available = ImVec2(600, 400),
                                   .state = state,
                                   .actions = with_actions ? _actions : nullptr,
                                   .dispatcher = dispatcher};
    }

    void show(std::vector<WidgetPtr> widgets) {
        _widgets = std::move(widgets);
        gui.set_ui_in_window([this] {
            std::optional<ThemeScope> applied;
            if (apply_theme) applied.emplace(theme);
            ix::ItemWidth width(ITEM_WIDTH);
            const WidgetRenderContext c = ctx();
            rects.clear();
            starts.clear();
            for (const WidgetPtr& w : _widgets) {
                starts.push_back(ImGui::GetCursorScreenPos());
                render_widget(w, c);
                rects.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            }
        });
    }

    // A point in the control of widget i (its frame, left of its label): fx of
    // the way across, vertically centred.
    ImVec2 frame_point(std::size_t i, float fx = 0.5f) const {
        const ImRect& r = rects.at(i);
        return ImVec2(r.Min.x + ITEM_WIDTH * fx, (r.Min.y + r.Max.y) * 0.5f);
    }

    // Puts the mouse where it hovers nothing and draws a frame, so that every
    // control shows its resting colours.
    void rest() {
        gui.move_mouse(ImVec2(-1000.0f, -1000.0f));
        gui.step();
    }

private:
    std::shared_ptr<const AppActions> _actions =
        std::make_shared<const AppActions>([this] { ++redraws; }, [] {}, [](const Theme&) {});
    std::vector<WidgetPtr> _widgets;
};

// The filled rectangles of exactly this colour in a draw list, in drawing
// order. A filled rectangle without rounding is four vertices in a row.
inline std::vector<ImRect> filled_rects(const ImDrawList* dl, ImU32 colour) {
    std::vector<ImRect> out;
    if (!dl) return out;
    int run = 0;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col != colour) {
            run = 0;
            continue;
        }
        if (run % 4 == 0)
            out.emplace_back(v.pos, v.pos);
        else
            out.back().Add(v.pos);
        ++run;
    }
    return out;
}

inline ImU32 style_colour(ImGuiCol idx) {
    return ImGui::GetColorU32(idx);
}

// The first window whose name contains `part` (child windows are named
// "<parent>/<name>_<id>").
inline ImGuiWindow* window_named_like(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

inline std::vector<ImRect> sorted_by_y(std::vector<ImRect> rects) {
    std::stable_sort(rects.begin(), rects.end(), [](const ImRect& a, const ImRect& b) { return a.Min.y < b.Min.y; });
    return rects;
}

}  // namespace widget_test
