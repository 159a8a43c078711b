#include "mosaro/widgets/inputs.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/item_label.hpp"
#include "mosaro/widgets/number_drag.hpp"
#include "mosaro/widgets/text_field.hpp"

namespace mosaro {

void detail::commit_value(const WidgetRenderContext& ctx, const Widget& source, const std::string& key, bool edited,
                          const Value& cur, const Value& next, const OnChange& on_change) {
    if (!edited && next == cur) return;
    ctx.state->set(key, next);
    _call_on_change(on_change, ctx, next, &source);
}

namespace {

// The stored entry under key, or the fallback when the key is absent.
Value stored(const WidgetRenderContext& ctx, const std::string& key, Value fallback) {
    return ctx.state->get(key, std::move(fallback));
}

// Dear ImGui refuses (by assertion, which ends the process) slider bounds
// beyond half the range of the value type, and NaN bounds.
void check_slider_bounds(const char* widget, double lo, double hi) {
    constexpr double LIMIT = DBL_MAX / 2.0;
    if (!(lo >= -LIMIT && lo <= LIMIT && hi >= -LIMIT && hi <= LIMIT))
        throw ValueError(std::string(widget) + " bounds must be numbers within +-" + format_float(LIMIT) + ", not " +
                         format_float(lo) + " and " + format_float(hi));
}

void check_slider_bounds(const char* widget, std::int64_t lo, std::int64_t hi) {
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 2;
    if (lo < -LIMIT || lo > LIMIT || hi < -LIMIT || hi > LIMIT)
        throw ValueError(std::string(widget) + " bounds must lie within +-" + std::to_string(LIMIT) + ", not " +
                         std::to_string(lo) + " and " + std::to_string(hi));
}

// The first N items of a stored colour as doubles, or nullopt when the entry
// is not a list or array of at least N numbers (numerals included).
template <std::size_t N>
std::optional<std::array<double, N>> read_colour(const Value& v) {
    std::array<double, N> out{};
    try {
        if (const List* list = v.get_if<List>()) {
            if (list->size() < N) return std::nullopt;
            for (std::size_t i = 0; i < N; ++i) out[i] = to_float((*list)[i]);
            return out;
        }
        if (v.is_array()) {
            const NdArray& a = v.as_array();
            if (a.size() < N) return std::nullopt;
            for (std::size_t i = 0; i < N; ++i) out[i] = a.at_f64(i);
            return out;
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return std::nullopt;
}

// The widget's value kind T, from a stored value.
template <class T>
T convert(const Value& v) {
    if constexpr (std::is_same_v<T, bool>)
        return v.truthy();
    else if constexpr (std::is_same_v<T, double>)
        return to_float(v);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return to_int(v);
    else
        return to_text(v);
}

// The value cycle of a widget whose control edits one T in place, T being
// the type of its default: read and convert, show, store and report a change.
template <class Record, class Control>
void value_cycle(const Record& self, const WidgetRenderContext& ctx, Control control) {
    const auto& f = self.fields();
    using T = std::remove_cvref_t<decltype(f.default_value)>;
    const T cur = convert<T>(stored(ctx, f.key, f.default_value));
    T cell = cur;
    const bool edited = control(ItemLabel(f.label, self).c_str(), &cell);
    detail::commit_value(ctx, self, f.key, edited, cur, cell, f.on_change);
}

template <std::size_t N>
Value colour_value(const std::array<double, N>& c) {
    List l;
    l.reserve(N);
    for (double x : c) l.emplace_back(x);
    return Value(std::move(l));
}

// The colour editors' cycle. The control edits floats; a component it hands
// back unchanged keeps the stored double, so only the user's edits change it.
// A channel the control cannot show (NaN, or far outside 0..1) is shown as
// the nearest it can, and kept as it is until edited.
template <std::size_t N, class Record, class Control>
void render_colour(const Record& self, const WidgetRenderContext& ctx, Control control) {
    const auto& f = self.fields();
    const Value entry = stored(ctx, f.key, colour_value(f.default_value));
    const std::array<double, N> cur = read_colour<N>(entry).value_or(f.default_value);

    float col[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float given[4] = {};
    for (std::size_t i = 0; i < N; ++i) col[i] = given[i] = colour_channel_shown(cur[i]);
    const bool edited = control(ItemLabel(f.label, self).c_str(), col);

    std::array<double, N> next = cur;
    bool differs = false;
    for (std::size_t i = 0; i < N; ++i) {
        if (col[i] == given[i]) continue;
        next[i] = static_cast<double>(col[i]);
        differs = true;
    }
    if (edited || differs) detail::commit_value(ctx, self, f.key, true, entry, colour_value(next), f.on_change);
}

}  // namespace

// ------------------------------------------------------------------- Button

Button::Button(Fields fields) : _f(std::move(fields)) {}

std::string Button::click_key(Entity entity) const {
    return "btn:" + std::to_string(entity) + ":" + std::to_string(serial()) + ":click";
}

void Button::render(const WidgetRenderContext& ctx) {
    if (!ImGui::Button(ItemLabel(_f.label, *this).c_str(), ImVec2(_f.width, 0.0f))) return;
    if (!_f.on_click) return;
    _call_maybe(_f.on_click, ctx, click_key(ctx.entity));
}

// ----------------------------------------------------------------- Checkbox

void Checkbox::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx, [](const char* label, bool* v) { return ImGui::Checkbox(label, v); });
}

// ------------------------------------------------------- sliders and drags

SliderFloat::SliderFloat(Fields fields) : RecordWidget(std::move(fields)) {
    check_slider_bounds("SliderFloat", _f.min_value, _f.max_value);
}

void SliderFloat::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx, [this](const char* label, double* v) {
        // The value can land anywhere between the bounds.
        const double widest = std::max(std::fabs(_f.min_value), std::fabs(_f.max_value));
        return ImGui::SliderScalar(label, ImGuiDataType_Double, v, &_f.min_value, &_f.max_value, float_format(*v),
                                   float_rounding(widest));
    });
}

SliderInt::SliderInt(Fields fields) : RecordWidget(std::move(fields)) {
    check_slider_bounds("SliderInt", _f.min_value, _f.max_value);
}

void SliderInt::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx, [this](const char* label, std::int64_t* v) {
        return ImGui::SliderScalar(label, ImGuiDataType_S64, v, &_f.min_value, &_f.max_value, nullptr);
    });
}

void DragFloat::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx, [this](const char* label, double* v) {
        const double before = *v;
        const bool moved = ImGui::DragScalar(label, ImGuiDataType_Double, v, static_cast<float>(_f.speed),
                                             &_f.min_value, &_f.max_value, float_format(*v), float_rounding(*v));
        return settle_drag(before, *v) && moved;
    });
}

void DragInt::render(const WidgetRenderContext& ctx) {
    IntDragBounds bounds = int_drag_bounds(_f.min_value, _f.max_value, _f.speed);
    value_cycle(*this, ctx, [&](const char* label, std::int64_t* v) {
        return ImGui::DragScalar(label, ImGuiDataType_S64, v, static_cast<float>(_f.speed), &bounds.lo, &bounds.hi,
                                 nullptr);
    });
}

// ---------------------------------------------------- number and text inputs

void InputFloat::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx,
                [](const char* label, double* v) { return ImGui::InputDouble(label, v, 0.0, 0.0, float_format(*v)); });
}

void InputInt::render(const WidgetRenderContext& ctx) {
    static constexpr std::int64_t STEP = 1;
    static constexpr std::int64_t STEP_FAST = 100;
    value_cycle(*this, ctx, [](const char* label, std::int64_t* v) {
        return ImGui::InputScalar(label, ImGuiDataType_S64, v, &STEP, &STEP_FAST, nullptr);
    });
}

void InputText::render(const WidgetRenderContext& ctx) {
    value_cycle(*this, ctx, [](const char* label, std::string* v) { return text_field(label, *v); });
}

// -------------------------------------------------------------------- Combo

void Combo::render(const WidgetRenderContext& ctx) {
    if (_f.options.empty()) {
        ImGui::TextDisabled("%s: (no options)", _f.label.c_str());
        return;
    }
    const auto last = static_cast<std::int64_t>(_f.options.size()) - 1;
    std::int64_t current = to_int(stored(ctx, _f.key, _f.default_index));
    if (current > last) current = last;
    if (current < 0) current = 0;

    bool picked_any = false;
    std::int64_t picked = current;
    if (ix::Combo combo(ItemLabel(_f.label, *this).c_str(), _f.options[static_cast<std::size_t>(current)].c_str()); combo) {
        for (std::size_t i = 0; i < _f.options.size(); ++i) {
            // Each option has an identity of its own, so equal texts are told apart.
            ix::Id id(static_cast<int>(i));
            if (ImGui::Selectable(_f.options[i].c_str(), static_cast<std::int64_t>(i) == current)) {
                picked = static_cast<std::int64_t>(i);
                picked_any = true;
            }
        }
    }
    // Every pick is a change, also a pick of the option already chosen.
    if (picked_any) detail::commit_value(ctx, *this, _f.key, true, current, picked, _f.on_change);
}

// ----------------------------------------------------------- colour editors

void ColorEdit3::render(const WidgetRenderContext& ctx) {
    render_colour<3>(*this, ctx, [](const char* label, float* col) { return ImGui::ColorEdit3(label, col); });
}

void ColorEdit4::render(const WidgetRenderContext& ctx) {
    render_colour<4>(*this, ctx, [](const char* label, float* col) { return ImGui::ColorEdit4(label, col); });
}

// -------------------------------------------------------------- ProgressBar

void ProgressBar::render(const WidgetRenderContext& ctx) {
    double fraction = to_float(stored(ctx, _f.key, _f.default_value));
    if (fraction < 0.0) fraction = 0.0;
    if (!(fraction < 1.0)) fraction = 1.0;  // also NaN
    ImGui::ProgressBar(static_cast<float>(fraction), ImVec2(0.0f, 0.0f), _f.label.c_str());
}

}  // namespace mosaro
