#pragma once
// Scopes pairing the plot layer's opening and closing calls, for the plot
// widgets: each makes its closing call in its destructor, an exception
// passing included. Used between BeginPlot and EndPlot, interface thread.

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"

namespace mosaro::plot_scopes {

// EndPlot for a plot whose BeginPlot returned true.
class [[nodiscard]] EndPlotOnExit {
public:
    EndPlotOnExit() = default;
    ~EndPlotOnExit() { plot_canvas::EndPlot(); }
    EndPlotOnExit(const EndPlotOnExit&) = delete;
    EndPlotOnExit& operator=(const EndPlotOnExit&) = delete;
};

// Colours pushed for the plot's item slots; all popped together on exit.
class [[nodiscard]] Colors {
public:
    Colors() = default;
    ~Colors() {
        if (_count > 0) plot_canvas::PopStyleColor(_count);
    }
    void push(plot_canvas::Col slot, const ImVec4& color) {
        plot_canvas::PushStyleColor(slot, color);
        ++_count;
    }
    int count() const noexcept { return _count; }
    Colors(const Colors&) = delete;
    Colors& operator=(const Colors&) = delete;

private:
    int _count = 0;
};

// One float style variable.
class [[nodiscard]] Var {
public:
    Var(plot_canvas::StyleVar idx, float value) { plot_canvas::PushStyleVar(idx, value); }
    ~Var() { plot_canvas::PopStyleVar(1); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

// The plot area as the draw list's clip rectangle.
class [[nodiscard]] ClipToPlot {
public:
    ClipToPlot() { plot_canvas::PushPlotClipRect(); }
    ~ClipToPlot() { plot_canvas::PopPlotClipRect(); }
    ClipToPlot(const ClipToPlot&) = delete;
    ClipToPlot& operator=(const ClipToPlot&) = delete;
};

}  // namespace mosaro::plot_scopes
