// The plot widget's data: where series come from, how they become doubles,
// item colours and the plot's size.

#include <algorithm>
#include <cmath>
#include <string>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/widgets/plot_detail.hpp"

namespace mosaro {

// Held values are passed on as a shared pointer, without copying the numbers. A function runs at
// every call and its exceptions pass through to the caller.
SeriesData SeriesSource::resolve(const WidgetRenderContext& ctx) const {
    switch (_v.index()) {
        case 1: return std::get<1>(_v);
        case 2: return (*std::get<2>(_v))(ctx);
        default: return {};
    }
}

namespace plot_detail {

SeriesData resolve_keyed(const WidgetRenderContext& ctx, const std::optional<std::string>& key,
                         const SeriesSource& source) {
    // With a key the source is not consulted at all, so its function does not run even when the
    // map has no such entry.
    if (!key) return source.resolve(ctx);
    const Value* entry = ctx.state ? ctx.state->find(*key) : nullptr;
    if (!entry || entry->is_none()) return {};
    return *entry;
}

std::pair<SeriesData, SeriesData> resolve_xy(const WidgetRenderContext& ctx, const SeriesSource& xs,
                                             const SeriesSource& ys, const std::optional<std::string>& x_key,
                                             const std::optional<std::string>& y_key) {
    // Both are resolved unconditionally: a function for x runs even if y then turns out absent.
    SeriesData x = resolve_keyed(ctx, x_key, xs);
    SeriesData y = resolve_keyed(ctx, y_key, ys);
    return {std::move(x), std::move(y)};
}

namespace {

[[noreturn]] void throw_not_series(const std::string& type) {
    throw TypeError("a plot series is a list or a 1-D array of numbers, not " + type);
}

}  // namespace

// Either borrows storage, with _keep holding it alive, or fills _owned. The view fixes address and
// length at this moment, so a borrowed vector must not be resized while this object is in use.
DoubleSeries::DoubleSeries(const SeriesData& data) {
    if (const auto* shared = std::get_if<SharedSeries>(&data)) {
        _keep = *shared;
        _view = std::span<const double>(**shared);
        return;
    }
    const Value* v = std::get_if<Value>(&data);
    if (!v) throw_not_series("NoneType");
    if (v->is_list()) {
        const List& items = v->as_list();
        _owned.reserve(items.size());
        for (const Value& item : items) _owned.push_back(to_float(item));
    } else if (v->is_array()) {
        const NdArray& a = v->as_array();
        if (a.ndim() != 1) throw_not_series(std::to_string(a.ndim()) + "-D array");
        if (a.dtype() == DType::Float64) {
            _keep = v->array_ptr();
            _view = a.data<double>();
            return;
        }
        _owned.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) _owned.push_back(a.at_f64(i));
    } else {
        throw_not_series(v->type_name());
    }
    // Set only after the last push_back, so that no reallocation can leave the view pointing at
    // old storage.
    _view = std::span<const double>(_owned);
}

// For n = 3 this holds 0, 1, 2, and for 0 it is empty. The view survives the return because moving
// the vector keeps its buffer.
DoubleSeries DoubleSeries::indices(std::size_t n) {
    DoubleSeries out;
    out._owned.resize(n);
    for (std::size_t i = 0; i < n; ++i) out._owned[i] = static_cast<double>(i);
    out._view = std::span<const double>(out._owned);
    return out;
}

std::array<double, 4> as_rgba(const PlotColor& color) noexcept {
    std::array<double, 4> out = color.c;
    if (color.n != 4) out[3] = 1.0;
    const int given = color.n == 4 ? 4 : 3;
    double largest = out[0];
    // Alpha takes part only when given. (1, 1, 1) stays white since 1 is not above 1, while (1, 1,
    // 1, 255) is divided throughout and comes out nearly black.
    for (int i = 1; i < given; ++i)
        if (out[static_cast<std::size_t>(i)] > largest) largest = out[static_cast<std::size_t>(i)];
    if (largest > 1.0)
        for (int i = 0; i < given; ++i) out[static_cast<std::size_t>(i)] /= 255.0;
    return out;
}

// A size of (0, 260) in a region of 500 by 400 gives 500 by 260. A region side that is itself
// negative ends as 0 through the clamp below.
ImVec2 resolve_plot_size(std::pair<double, double> size, const std::function<ImVec2()>& available) {
    double w = size.first;
    double h = size.second;
    if (w <= 0 || h <= 0) {
        const ImVec2 region = available();
        if (w <= 0) w = region.x;
        if (h <= 0) h = region.y;
    }
    // Clamped in double, NaN counting as 0, before the conversion to pixels.
    auto side = [](double v) { return v > 0 ? static_cast<float>(std::min(v, 1e9)) : 0.0f; };
    return ImVec2(side(w), side(h));
}

}  // namespace plot_detail
}  // namespace mosaro
