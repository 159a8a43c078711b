// The plot widget's frame and the drawing of its items.

#include "mosaro/widgets/plot.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/widgets/item_label.hpp"
#include "mosaro/widgets/plot_detail.hpp"
#include "mosaro/widgets/plot_scopes.hpp"

namespace mosaro {

namespace pc = plot_canvas;
using plot_detail::absent;
using plot_detail::DoubleSeries;

namespace {

// The item's colour pushed for each of its slots, popped on every way out.
class ItemColors {
public:
    // Without a colour nothing is pushed, so the canvas's own choice for the item stands. A given
    // colour goes through as_rgba first, so PlotColor(255, 128, 0) is pushed as about (1, 0.5, 0,
    // 1).
    ItemColors(const std::optional<PlotColor>& color, std::initializer_list<pc::Col> slots) {
        if (!color) return;
        const std::array<double, 4> c = plot_detail::as_rgba(*color);
        const ImVec4 v(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                       static_cast<float>(c[3]));
        for (const pc::Col slot : slots) _scope.push(slot, v);
    }

private:
    plot_scopes::Colors _scope;
};

// Compares the whole text, lowering only the characters of mode: "Linear" matches, "linear " does
// not, because a different length already fails. The cast to unsigned char is needed since tolower
// is undefined for negative char values.
bool is_linear(const std::string& mode) {
    static constexpr std::string_view LINEAR = "linear";
    return std::equal(mode.begin(), mode.end(), LINEAR.begin(), LINEAR.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Visitor for PlotItem, with one overload per kind. Each overload pushes the colour, resolves the
// series, returns early if a needed one is absent, and only then converts to doubles, so absent
// data skips the item while data of a wrong type throws. The two buffers belong to the plot, and
// every smoothed line overwrites what the one before left in them.
struct ItemDrawer {
    const WidgetRenderContext& ctx;
    std::vector<double>& smooth_xs;  // kept from frame to frame
    std::vector<double>& smooth_ys;

    void operator()(const PlotLine& it) const {
        ItemColors colors(it.color, {pc::Col_Line});
        auto [xd, yd] = plot_detail::resolve_xy(ctx, it.xs, it.ys, it.x_key, it.y_key);
        if (absent(yd)) return;
        std::optional<DoubleSeries> given_x;
        if (!absent(xd)) given_x.emplace(xd);
        const DoubleSeries y(yd);
        // An empty span tells smooth_for_view to use the index as x. A given but empty x cannot be
        // mistaken for that, as the size test below keeps it out of smoothing.
        const std::span<const double> xs = given_x ? given_x->span() : std::span<const double>();
        if (it.smooth && (given_x ? xs.size() : y.size()) >= 2) {
            // A request for 1 sample becomes 2 and one for 1000 becomes 256.
            const std::int64_t s = std::clamp(it.smooth_samples, 2, MAX_SMOOTH_SAMPLES);
            const pc::Range view = pc::GetPlotLimits().x;
            // The floor of one pixel keeps the budget at 4 points or more even in a collapsed
            // plot; a width of 300 pixels gives 1200.
            const double width = std::max(1.0, static_cast<double>(pc::GetPlotSize().x));
            const auto budget = static_cast<std::size_t>(width * SMOOTH_POINTS_PER_PIXEL);
            plot_detail::XY xy{std::move(smooth_xs), std::move(smooth_ys)};
            const bool smoothed = plot_detail::smooth_for_view(xs, y.span(), s, is_linear(it.smooth_mode), view.min,
                                                               view.max, budget, xy);
            // Handed back whether or not smoothing took place; otherwise the buffers would lose
            // their storage and be allocated again in the next frame.
            smooth_xs = std::move(xy.first);
            smooth_ys = std::move(xy.second);
            if (smoothed) {
                pc::PlotLine(it.label.c_str(), std::span<const double>(smooth_xs), std::span<const double>(smooth_ys),
                             it.flags);
                return;
            }
            // Reached when smoothing declined because too few samples per segment were left. A
            // line with its own x falls through to the plain drawing below instead.
            if (!given_x) {  // the index as x, in the same storage
                smooth_xs.resize(y.size());
                for (std::size_t i = 0; i < smooth_xs.size(); ++i) smooth_xs[i] = static_cast<double>(i);
                pc::PlotLine(it.label.c_str(), std::span<const double>(smooth_xs), y.span(), it.flags);
                return;
            }
        }
        // Moving given_x keeps its view valid, because a moved vector hands over its buffer
        // without relocating the elements. From here on given_x must not be used.
        const DoubleSeries x = given_x ? std::move(*given_x) : DoubleSeries::indices(y.size());
        pc::PlotLine(it.label.c_str(), x.span(), y.span(), it.flags);
    }

    void operator()(const PlotScatter& it) const {
        ItemColors colors(it.color, {pc::Col_MarkerOutline, pc::Col_MarkerFill});
        auto [xd, yd] = plot_detail::resolve_xy(ctx, it.xs, it.ys, it.x_key, it.y_key);
        // Both series have been resolved by now, so a function given for either one has run even
        // if the other is absent.
        if (absent(xd) || absent(yd)) return;
        const DoubleSeries x(xd);
        const DoubleSeries y(yd);
        pc::PlotScatter(it.label.c_str(), x.span(), y.span(), it.flags);
    }

    void operator()(const PlotBars& it) const {
        ItemColors colors(it.color, {pc::Col_Fill});
        auto [xd, yd] = plot_detail::resolve_xy(ctx, it.xs, it.ys, it.x_key, it.y_key);
        if (absent(yd)) return;
        // Only this form takes shift: with a shift of 0.5 the bars stand at 0.5, 1.5 and so on.
        // Bars with their own x stand exactly there.
        if (absent(xd)) {
            const DoubleSeries y(yd);
            pc::PlotBars(it.label.c_str(), y.span(), it.bar_size, it.shift, it.flags);
            return;
        }
        const DoubleSeries x(xd);
        const DoubleSeries y(yd);
        pc::PlotBars(it.label.c_str(), x.span(), y.span(), it.bar_size, it.flags);
    }

    void operator()(const PlotHistogram& it) const {
        ItemColors colors(it.color, {pc::Col_Fill});
        const SeriesData vd = plot_detail::resolve_keyed(ctx, it.key, it.values);
        if (absent(vd)) return;
        const DoubleSeries v(vd);
        pc::PlotHistogram(it.label.c_str(), v.span(), it.bins, it.bar_scale, pc::Range(0.0, 0.0), it.flags);
    }

    void operator()(const PlotShaded& it) const {
        ItemColors colors(it.color, {pc::Col_Fill});
        auto [xd, yd] = plot_detail::resolve_xy(ctx, it.xs, it.ys, it.x_key, it.y_key);
        // Resolved before the skip test: a function given as ys2 runs in every frame.
        const SeriesData y2d = plot_detail::resolve_keyed(ctx, it.y2_key, it.ys2);
        if (absent(yd)) return;
        // A second series is ignored without x. It was resolved but is never converted, so one of
        // a wrong type raises no error here.
        if (absent(xd)) {
            const DoubleSeries y(yd);
            pc::PlotShaded(it.label.c_str(), y.span(), it.yref, 1.0, 0.0, it.flags);
            return;
        }
        const DoubleSeries x(xd);
        const DoubleSeries y(yd);
        // With x but no second series, the area runs between the curve and the constant yref.
        if (absent(y2d)) {
            pc::PlotShaded(it.label.c_str(), x.span(), y.span(), it.yref, it.flags);
            return;
        }
        const DoubleSeries y2(y2d);
        pc::PlotShaded(it.label.c_str(), x.span(), y.span(), y2.span(), it.flags);
    }

    void operator()(const PlotStairs& it) const {
        ItemColors colors(it.color, {pc::Col_Line});
        auto [xd, yd] = plot_detail::resolve_xy(ctx, it.xs, it.ys, it.x_key, it.y_key);
        if (absent(yd)) return;
        const DoubleSeries y(yd);
        if (absent(xd)) {
            pc::PlotStairs(it.label.c_str(), y.span(), 1.0, 0.0, it.flags);
            return;
        }
        const DoubleSeries x(xd);
        pc::PlotStairs(it.label.c_str(), x.span(), y.span(), it.flags);
    }
};

// Sets manual ticks only when they are switched on and both lists are given; otherwise the axis is
// left alone. Three labels with five positions make three ticks. The texts are pointers into
// labels, not copies, so labels must outlive their use, and the vector is refilled when the second
// axis is set up.
void setup_ticks(pc::Axis axis, bool manual, const std::optional<std::vector<std::string>>& labels,
                 const std::optional<std::vector<double>>& positions, std::vector<const char*>& texts) {
    if (!manual || !labels || !positions) return;
    // The cap at INT_MAX keeps the later cast to int from overflowing.
    const std::size_t n = std::min({labels->size(), positions->size(), static_cast<std::size_t>(INT_MAX)});
    if (n == 0) return;
    texts.resize(n);
    for (std::size_t i = 0; i < n; ++i) texts[i] = (*labels)[i].c_str();
    pc::SetupAxisTicks(axis, positions->data(), static_cast<int>(n), texts.data(), false);
}

// Whether any item of the plot just ended gave data to fit to.
bool items_had_data() {
    for (const pc::ItemRecord& r : pc::GetLastPlotItems()) {
        if (r.flags & pc::ItemFlags_NoFit) continue;
        // A range with min above max counts as empty. A single point at x = 5 has min equal to max
        // and counts as data, and one usable axis is enough.
        if (r.extents.x.min <= r.extents.x.max || r.extents.y.min <= r.extents.y.max) return true;
    }
    return false;
}

}  // namespace

// Builds a key such as "__plot_fit_once__:7:Signals" and rebuilds it only when the entity differs
// from the cached one. The title is not compared: assigning a plot resets the cached entity, which
// forces a rebuild. The returned reference points into the scratch storage and changes with the
// next rebuild.
const std::string& Plot::_fit_key(Entity entity) {
    if (_scratch.fit_key_entity != entity) {
        _scratch.fit_key = "__plot_fit_once__:" + std::to_string(entity) + ":" + _f.title;
        _scratch.fit_key_entity = entity;
    }
    return _scratch.fit_key;
}

void Plot::render(const WidgetRenderContext& ctx) {
    const ImVec2 size = plot_detail::resolve_plot_size(_f.size, [] { return ImGui::GetContentRegionAvail(); });
    const std::string& key = _fit_key(ctx.entity);
    const bool fit_once = _f.fit && !_f.fit_always;
    // Looks the flag up afresh at each call, so an entry removed or made false in the state map
    // leads to another fit. Without a state map the answer is always false and the plot is fitted
    // every frame, as there is nowhere to remember it.
    auto fitted = [&] {
        const Value* flag = ctx.state ? ctx.state->find(key) : nullptr;
        return flag && flag->truthy();
    };
    // Has to precede BeginPlot, since it applies to the next plot begun.
    if (_f.fit_always || (fit_once && !fitted())) pc::SetNextAxesToFit();
    // When the plot does not begin, the function leaves without EndPlot and without setting the
    // flag, so a pending fit is tried again in a later frame.
    if (!pc::BeginPlot(ItemLabel(_f.title, *this).c_str(), size, _f.plot_flags)) return;

    // Written once a frame had data to fit to (a plot whose data arrives
    // later fits when it does), on a failing frame too.
    auto close = [&] {
        pc::EndPlot();
        // Runs after EndPlot because items_had_data looks at the plot that has just ended. The
        // second fitted() test avoids writing the flag again in every later frame.
        if (fit_once && ctx.state && !fitted() && items_had_data()) (*ctx.state)[key] = Value(true);
    };
    try {
        int x_flags = _f.x_flags;
        int y_flags = _f.y_flags;
        if (!_f.wheel_zoom) {
            x_flags |= pc::AxisFlags_Lock;
            y_flags |= pc::AxisFlags_Lock;
        }
        pc::SetupAxes(_f.x_label.c_str(), _f.y_label.c_str(), x_flags, y_flags);
        const pc::Cond cond = _f.fit_always ? pc::Cond_Always : pc::Cond_Once;
        if (_f.x_limits) pc::SetupAxisLimits(pc::Axis_X1, _f.x_limits->first, _f.x_limits->second, cond);
        if (_f.y_limits) pc::SetupAxisLimits(pc::Axis_Y1, _f.y_limits->first, _f.y_limits->second, cond);
        setup_ticks(pc::Axis_X1, _f.x_ticks_manual, _f.x_ticks, _f.x_tick_positions, _scratch.tick_texts);
        setup_ticks(pc::Axis_Y1, _f.y_ticks_manual, _f.y_ticks, _f.y_tick_positions, _scratch.tick_texts);

        if (pc::IsPlotHovered()) {
            const double wheel = ImGui::GetIO().MouseWheel;
            const bool busy = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right) ||
                              ImGui::IsMouseDown(ImGuiMouseButton_Middle) || wheel != 0.0;
            // Any held button or wheel movement over the plot counts, even if the view does not
            // change.
            if (busy && ctx.actions) ctx.actions->request_redraw();
        }

        const ItemDrawer draw{ctx, _scratch.xs, _scratch.ys};
        // Items are drawn in list order. If one throws, for example on a series of the wrong type,
        // those after it are not drawn in this frame.
        for (const PlotItem& item : _f.items) std::visit(draw, item);
    } catch (...) {
        // Pairs BeginPlot with EndPlot before the error travels on. The item's colours are already
        // popped by then, as unwinding destroyed its ItemColors.
        close();
        throw;
    }
    // Kept outside the try block: if close itself threw inside it, the handler would call EndPlot
    // a second time.
    close();
}

}  // namespace mosaro
