// The annotator's plot column: the plot with its view, in parts run in this
// order each frame: the wheel, pan and zoom input; the drawing (segment
// tints, series lines, selection, cursor); the cursor's input; the right-drag
// selection. Then the mirror of cursor, segments and selection into the
// tile's state map.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/widgets/custom/segment_annotator.hpp"
#include "mosaro/widgets/plot_scopes.hpp"

namespace mosaro {

namespace pc = plot_canvas;

namespace {

ImVec4 vec4(const Rgba& c) {
    return ImVec4(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                  static_cast<float>(c[3]));
}

void request_redraw(const WidgetRenderContext& ctx) {
    if (ctx.actions) ctx.actions->request_redraw();
}

// The sample under the mouse; none when the mouse has no usable position.
std::optional<std::int64_t> index_under_mouse(std::int64_t n) {
    const ImVec2 mouse = ImGui::GetMousePos();
    if (!ImGui::IsMousePosValid(&mouse)) return std::nullopt;
    return segments::sample_index(pc::PixelsToPlot(mouse).x, n);
}

// A drag whose button went up while the annotator was not drawn (or went
// down again since) is over: its release was never seen.
bool stale(bool active, ImGuiMouseButton button) {
    return active && (ImGui::IsMouseClicked(button, false) ||
                      (!ImGui::IsMouseDown(button) && !ImGui::IsMouseReleased(button)));
}

// The segments' bands: each over its samples, the plot's full height, in
// its label's tint. The plot paints them by pixel column: a band narrower
// than a pixel still paints the column whose centre it holds, and the bands
// drawn are at most the plot's columns however many segments there are.
class SegmentBands final : public pc::XRanges {
public:
    SegmentBands(SegmentAnnotator& ann, const std::vector<Segment>& segments) : _ann(ann), _segments(segments) {}
    long long count() const override { return static_cast<long long>(_segments.size()); }
    double start(long long i) const override { return static_cast<double>(at(i).start); }
    double end(long long i) const override { return static_cast<double>(at(i).end); }
    Fill fill(long long i) const override {
        return {-INFINITY, INFINITY, ImGui::GetColorU32(vec4(_ann.bg_tint_for_label(at(i).label)))};
    }

private:
    const Segment& at(long long i) const { return _segments[static_cast<std::size_t>(i)]; }

    SegmentAnnotator& _ann;
    const std::vector<Segment>& _segments;
};

}  // namespace

// What the plot's parts share of one frame: where the plot lies, the mouse,
// and whether the mouse works the plot (over it, no popup open).
struct SegmentAnnotator::PlotFrame {
    std::int64_t n;  // samples
    ImVec2 plot_pos, plot_size, mouse;
    bool plot_input;
};

void SegmentAnnotator::_render_plot(const WidgetRenderContext& ctx) {
    const std::int64_t n = _s.n;
    if (n <= 0) {
        ImGui::TextDisabled("No data. Call SegmentAnnotator.set_data(...) first.");
        return;
    }
    _ensure_cache();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(avail.x > 0 ? avail.x : 0.0f, avail.y > 0 ? avail.y : 0.0f);
    if (!pc::BeginPlot(_key_texts().plot_id.c_str(), size, pc::PlotFlags_NoInputs | pc::PlotFlags_NoMenus | pc::PlotFlags_NoMouseText))
        return;
    {
        plot_scopes::EndPlotOnExit end_plot;
        segments::ViewWindow& view = _s.view;
        pc::SetupAxes("t", "", pc::AxisFlags_NoMenus, pc::AxisFlags_NoMenus);
        view.clamp_x(n);
        pc::SetupAxisLimits(pc::Axis_X1, view.xmin, view.xmax, pc::Cond_Always);
        pc::SetupAxisLimits(pc::Axis_Y1, view.ymin, view.ymax, pc::Cond_Always);
        PlotFrame frame{n, pc::GetPlotPos(), pc::GetPlotSize(), ImGui::GetMousePos(), false};
        const bool hovered = segments::mouse_in_rect(frame.mouse, frame.plot_pos, frame.plot_size);
        frame.plot_input = hovered && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);

        _plot_view_input(ctx, frame);
        _draw_plot(frame);
        _plot_cursor_input(ctx, frame);
        _plot_selection_input(ctx, frame);
    }

    // The mirror, only after a frame that drew the plot without an error.
    if (ctx.state) _mirror(*ctx.state);
}

// The wheel, pan and zoom: what the view shows.
void SegmentAnnotator::_plot_view_input(const WidgetRenderContext& ctx, const PlotFrame& f) {
    segments::ViewWindow& view = _s.view;
    const ImVec2 mouse = f.mouse;
    ImGuiIO& io = ImGui::GetIO();
    if (stale(_s.pan_active, ImGuiMouseButton_Middle)) {
        _s.pan_active = false;
        _s.pan_last.reset();
    }

    // The wheel: consumed over the plot, Ctrl or not, so the tile never scrolls under it.
    double wheel = 0.0;
    if (f.plot_input) {
        pc::SetPlotUsingMouseWheel();
        const double turned = io.MouseWheel;
        if (turned != 0.0) {
            io.MouseWheel = 0.0f;
            if (std::isfinite(turned)) wheel = turned;
            request_redraw(ctx);
        }
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle, false) && ImGui::IsMousePosValid(&mouse)) {
            _s.pan_active = true;
            _s.pan_last = mouse;
        }
    }
    // Pan: the content follows the mouse's movement in pixels since the
    // last step, so a mouse held still holds the view still.
    if (_s.pan_active && ImGui::IsMouseDown(ImGuiMouseButton_Middle) && ImGui::IsMousePosValid(&mouse) &&
        _s.pan_last) {
        const double sx = f.plot_size.x > 0 ? (view.xmax - view.xmin) / f.plot_size.x : 0.0;
        const double sy = f.plot_size.y > 0 ? (view.ymax - view.ymin) / f.plot_size.y : 0.0;
        const double dx = (static_cast<double>(mouse.x) - _s.pan_last->x) * sx;
        const double dy = -(static_cast<double>(mouse.y) - _s.pan_last->y) * sy;
        _s.pan_last = mouse;
        // Each axis takes its own step: a step one axis cannot take (a
        // value window too wide for a finite step per pixel) never holds
        // the other still.
        if (std::isfinite(dx)) {
            view.xmin -= dx;
            view.xmax -= dx;
        }
        if (!_s.y_auto_fixed) view.pan_y(dy);
        view.clamp_x(f.n);
        request_redraw(ctx);
    }
    if (_s.pan_active && ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) {
        _s.pan_active = false;
        _s.pan_last.reset();
    }
    // Zoom: Ctrl the sample axis, Ctrl+Shift the value axis, about the mouse.
    if (f.plot_input && wheel != 0.0 && io.KeyCtrl) {
        const pc::PlotPoint mp = pc::PixelsToPlot(mouse);
        if (io.KeyShift) {
            _s.y_auto_fixed = false;
            if (std::isfinite(mp.y)) view.zoom_y(mp.y, wheel);
        } else if (std::isfinite(mp.x)) {
            view.zoom_x(f.n, mp.x, wheel);
        }
        request_redraw(ctx);
    }
}

// Tints, series, selection, cursor.
void SegmentAnnotator::_draw_plot(const PlotFrame& f) {
    // The x of a plot position in pixels does not depend on its y.
    ImDrawList* dl = pc::GetPlotDrawList();
    const double y_for_pix = _s.view.ymin;
    auto px = [&](double x) { return pc::PlotToPixels(x, y_for_pix).x; };
    const float y0 = f.plot_pos.y;
    const float y1 = f.plot_pos.y + f.plot_size.y;
    {
        plot_scopes::ClipToPlot clip;
        pc::FillRanges(SegmentBands(*this, _s.segments.list()));
    }
    {
        plot_scopes::Var weight(pc::StyleVar_LineWeight, static_cast<float>(_f.line_width));
        const std::size_t series = std::min({static_cast<std::size_t>(std::max<std::int64_t>(_s.m, 0)),
                                             _s.ys.size(), _s.series_names.size()});
        const std::size_t points = _s.x ? _s.x->size() : 0;
        for (std::size_t j = 0; j < series; ++j) {
            plot_scopes::Colors colour;
            colour.push(pc::Col_Line, vec4(segments::series_color(static_cast<std::int64_t>(j))));
            const std::vector<double>& ys = _s.ys[j];
            // x is the sample index: the values form draws exactly the line through (i, ys[i]).
            const std::span<const double> line(ys.data(), std::min(points, ys.size()));
            static const pc::LineSummary none;
            pc::PlotLine(_s.series_names[j].c_str(), line, j < _s.summaries.size() ? _s.summaries[j] : none, 1.0,
                         0.0, 0);
        }
    }
    plot_scopes::ClipToPlot clip;
    if (_s.active_range) {
        const std::int64_t a = segments::clamp_int(_s.active_range->first, 0, f.n);
        const std::int64_t b = segments::clamp_int(_s.active_range->second, 0, f.n);
        if (b > a) {
            const float x0 = px(static_cast<double>(a));
            const float x1 = px(static_cast<double>(b));
            dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), ImGui::GetColorU32(vec4(_f.highlight_fill)), 0.0f, 0);
            dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), ImGui::GetColorU32(vec4(_f.highlight_border)), 0.0f, 0,
                        1.0f);
        }
    }
    const float cx = px(static_cast<double>(_s.cursor_idx));
    dl->AddLine(ImVec2(cx, y0), ImVec2(cx, y1), ImGui::GetColorU32(vec4(_f.cursor_color)), 2.0f);
}

// The cursor: the left button, unless the middle one is held.
void SegmentAnnotator::_plot_cursor_input(const WidgetRenderContext& ctx, const PlotFrame& f) {
    if (f.plot_input && !ImGui::IsMouseDown(ImGuiMouseButton_Middle) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) {
        if (const auto i = index_under_mouse(f.n)) {
            _s.cursor_idx = *i;
            request_redraw(ctx);
        }
    }
    if (f.plot_input && !ImGui::IsMouseDown(ImGuiMouseButton_Middle) && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (const auto i = index_under_mouse(f.n)) {
            _s.cursor_idx = *i;
            request_redraw(ctx);
        }
    }
}

// The selection: a right drag selects the samples it passes, a right click
// the segment under the mouse.
void SegmentAnnotator::_plot_selection_input(const WidgetRenderContext& ctx, const PlotFrame& f) {
    if (stale(_s.rdrag_active, ImGuiMouseButton_Right)) _s.rdrag_active = false;
    if (f.plot_input && ImGui::IsMouseClicked(ImGuiMouseButton_Right, false)) {
        if (const auto i = index_under_mouse(f.n)) {
            _s.rdrag_active = true;
            _s.rdrag_start_idx = _s.rdrag_last_idx = _s.cursor_idx = *i;
            request_redraw(ctx);
        }
    }
    if (_s.rdrag_active && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        if (const auto i = index_under_mouse(f.n)) {
            _s.rdrag_last_idx = _s.cursor_idx = *i;
            const std::int64_t a = std::min(_s.rdrag_start_idx, _s.rdrag_last_idx);
            const std::int64_t b = std::max(_s.rdrag_start_idx, _s.rdrag_last_idx);
            _s.active_range = Range(a, b + 1);
            request_redraw(ctx);
        }
    }
    if (_s.rdrag_active && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        _s.rdrag_active = false;
        if (_s.rdrag_last_idx == _s.rdrag_start_idx) {
            if (const auto i = segments::find_segment_idx(_s.segments, _s.rdrag_last_idx))
                _s.active_range = Range(_s.segments[*i].start, _s.segments[*i].end);
            else
                _s.active_range.reset();
        }
        request_redraw(ctx);
    }
}

void SegmentAnnotator::_mirror(StateMap& state) {
    const KeyTexts& keys = _key_texts();
    state[keys.cursor_entry] = Value(_s.cursor_idx);
    // The segment list is built once per change of the segments; the entry is
    // rewritten only when it no longer holds it (the application may have
    // changed it), which saves a list of lists per frame.
    if (_mirrored_revision != _s.segments_revision) {
        List segs;
        segs.reserve(_s.segments.size());
        for (const Segment& s : _s.segments) segs.push_back(Value(List{Value(s.start), Value(s.end), s.label.value()}));
        _mirrored_segments = Value(std::move(segs));
        _mirrored_revision = _s.segments_revision;
    }
    Value& entry = state[keys.segments_entry];
    if (!(entry == _mirrored_segments)) entry = _mirrored_segments;
    // The selection's list likewise, made again only when the selection changes.
    if (_mirrored_range_of != _s.active_range) {
        _mirrored_range =
            _s.active_range ? Value(List{Value(_s.active_range->first), Value(_s.active_range->second)}) : Value();
        _mirrored_range_of = _s.active_range;
    }
    Value& range = state[keys.range_entry];
    if (!(range == _mirrored_range)) range = _mirrored_range;
}

}  // namespace mosaro
