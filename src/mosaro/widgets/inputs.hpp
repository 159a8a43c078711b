#pragma once
// Input widgets: the push button and the value widgets that bind one entry of
// the tile's state map to one Dear ImGui control.
//
//   WidgetList{
//       make_widget<SliderFloat>({.label = "Gain", .key = "gain", .max_value = 2.0,
//                                 .on_change = [](const Value& v) { set_gain(to_float(v)); }}),
//       make_widget<Combo>({.label = "Mode", .key = "mode", .options = {"fast", "exact"}}),
//       make_widget<Button>({.label = "Reset", .on_click = OnClick([] { reset(); }, Thread::Ui)}),
//   }
//
// Records. Each widget is built from its record of fields (W::Fields, an
// aggregate for designated initialisers) and hands it out read-only through
// fields(): a changed widget is a new one built from a copy of the fields.
// Two widgets of one class with equal fields compare equal (callbacks compare
// by identity: copies of one wrapped callable are equal). Button is the
// exception: it is mutable, because a row container writes its width.
//
// Labels. A widget's label is its control's caption and, as Dear ImGui takes
// it, the control's ID in the enclosing ID scope ("##" hides what follows).
// An empty label shows no text and gives the control an ID of the widget's
// own (widgets/item_label.hpp).
//
// The value never lives in the widget: it lives in ctx.state under `key`, so
// it survives frames and re-created widgets, and widgets sharing a key in one
// tile edit one value. Every frame a value widget
//   1. reads the entry (or, when the key is absent, its default) and converts
//      it to its kind: the current value;
//   2. shows it in its control;
//   3. when the control reports an edit, or the value read back differs from
//      the current value, stores the new value under `key` and then hands it to
//      on_change (through _call_on_change, so with a dispatcher it is queued
//      and changes of one widget coalesce).
// A stored value of another kind that converts (an int under a float slider's
// key) is shown converted and stays as it is until the user edits it; one that
// does not convert makes render() throw before anything is drawn. Nothing is
// clamped or rounded by the widget.
//
// Precision. Number widgets edit doubles and 64-bit integers, so showing a
// value never changes it. The colour editors edit floats; a component the
// user did not touch keeps its stored double, so showing a colour never
// rewrites it either.
//
// Threads: built anywhere, drawn on the interface thread; callbacks run on the
// lane they were wrapped for (see widgets/base.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mosaro/core/value.hpp"
#include "mosaro/widgets/base.hpp"

namespace mosaro {

namespace detail {

// A widget drawn from an immutable record of fields F with a `label` and a `key`.
template <class F>
class RecordWidget : public Widget {
public:
    using Fields = F;

    explicit RecordWidget(Fields fields) : _f(std::move(fields)) {}

    const Fields& fields() const noexcept { return _f; }
    std::optional<std::string> label() const override { return _f.label; }

    // One entry: the key and the typed default (a colour as a list of floats).
    std::optional<StateDefaults> state_default_items() const override {
        if constexpr (requires { _f.default_index; })
            return StateDefaults{{_f.key, Value(_f.default_index)}};
        else if constexpr (requires { std::tuple_size<decltype(_f.default_value)>::value; })
            return StateDefaults{{_f.key, Value(List(_f.default_value.begin(), _f.default_value.end()))}};
        else
            return StateDefaults{{_f.key, Value(_f.default_value)}};
    }

    friend bool operator==(const RecordWidget& a, const RecordWidget& b) { return a._f == b._f; }

protected:
    Fields _f;
};

// Steps 3 of the value cycle: when the control reported an edit or `next`
// differs from `cur` (NaN equals NaN), stores `next` under `key` and then hands
// it to `on_change` with `source` as the widget.
void commit_value(const WidgetRenderContext& ctx, const Widget& source, const std::string& key, bool edited,
                  const Value& cur, const Value& next, const OnChange& on_change);

}  // namespace detail

// ------------------------------------------------------------------- Button

// A push button; each click goes to on_click under the key click_key(entity),
// which replaces any key the callback carries (the callback's lane stays), so
// clicks queued before the first has run lead to one run.
class Button : public Widget {
public:
    struct Fields {
        std::string label;  // caption and identity ("##" suffixes allowed)
        OnClick on_click;   // empty: clicking does nothing
        float width = 0.0f; // 0: sized to the caption; a row container writes its budget here
        bool operator==(const Fields&) const = default;
    };

    explicit Button(Fields fields);

    // Mutable: the fields may be changed between frames on the interface thread.
    Fields& fields() noexcept { return _f; }
    const Fields& fields() const noexcept { return _f; }

    void render(const WidgetRenderContext& ctx) override;
    bool fills_row_budget() const override { return true; }
    void set_row_width(float width) override { _f.width = width; }

    // "btn:<entity>:<identity>:click".
    std::string click_key(Entity entity) const;

    friend bool operator==(const Button& a, const Button& b) { return a._f == b._f; }

private:
    Fields _f;
};

// ----------------------------------------------------------------- Checkbox

struct CheckboxFields {
    std::string label;
    std::string key;
    bool default_value = false;
    OnChange on_change;  // receives the new truth value
    bool operator==(const CheckboxFields&) const = default;
};

// A boolean: the truth value of the stored entry.
class Checkbox : public detail::RecordWidget<CheckboxFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// ------------------------------------------------------- sliders and drags
//
// A slider always spans min_value to max_value (min > max is allowed and runs
// the other way); a drag is bounded only when min_value < max_value, and an
// integer drag always stops at the limits of its type. Slider
// bounds must lie within half the range of their type (Dear ImGui's limit):
// others are a ValueError when the widget is built.

struct SliderFloatFields {
    std::string label;
    std::string key;
    double default_value = 0.0;
    double min_value = 0.0;
    double max_value = 1.0;
    OnChange on_change;  // receives the new float
    bool operator==(const SliderFloatFields&) const = default;
};

class SliderFloat : public detail::RecordWidget<SliderFloatFields> {
public:
    explicit SliderFloat(Fields fields);
    void render(const WidgetRenderContext& ctx) override;
};

struct SliderIntFields {
    std::string label;
    std::string key;
    std::int64_t default_value = 0;
    std::int64_t min_value = 0;
    std::int64_t max_value = 100;
    OnChange on_change;  // receives the new integer
    bool operator==(const SliderIntFields&) const = default;
};

class SliderInt : public detail::RecordWidget<SliderIntFields> {
public:
    explicit SliderInt(Fields fields);
    void render(const WidgetRenderContext& ctx) override;
};

struct DragFloatFields {
    std::string label;
    std::string key;
    double default_value = 0.0;
    double speed = 0.01;  // change of the value per pixel of mouse movement
    double min_value = 0.0;
    double max_value = 0.0;
    OnChange on_change;
    bool operator==(const DragFloatFields&) const = default;
};

class DragFloat : public detail::RecordWidget<DragFloatFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

struct DragIntFields {
    std::string label;
    std::string key;
    std::int64_t default_value = 0;
    double speed = 1.0;  // fractional speeds are kept
    std::int64_t min_value = 0;
    std::int64_t max_value = 0;
    OnChange on_change;
    bool operator==(const DragIntFields&) const = default;
};

class DragInt : public detail::RecordWidget<DragIntFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// ---------------------------------------------------- number and text inputs

struct InputFloatFields {
    std::string label;
    std::string key;
    double default_value = 0.0;
    OnChange on_change;
    bool operator==(const InputFloatFields&) const = default;
};

// A number field showing three decimals; what the user types is kept in full.
class InputFloat : public detail::RecordWidget<InputFloatFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

struct InputIntFields {
    std::string label;
    std::string key;
    std::int64_t default_value = 0;
    OnChange on_change;
    bool operator==(const InputIntFields&) const = default;
};

// An integer field with -/+ buttons (step 1).
class InputInt : public detail::RecordWidget<InputIntFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

struct InputTextFields {
    std::string label;
    std::string key;
    std::string default_value;
    OnChange on_change;  // receives the whole new text
    bool operator==(const InputTextFields&) const = default;
};

// One line of text of any length; the text form of the stored entry. A text
// the field cannot hold exactly (characters beyond U+FFFF, a NUL, bytes that
// are not UTF-8) is shown read-only, with a tooltip saying why
// (widgets/text_field.hpp), and never rewritten.
class InputText : public detail::RecordWidget<InputTextFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// -------------------------------------------------------------------- Combo

struct ComboFields {
    std::string label;
    std::string key;
    std::vector<std::string> options;  // in display order; equal texts are distinct options
    std::int64_t default_index = 0;
    OnChange on_change;  // receives the picked index
    bool operator==(const ComboFields&) const = default;
};

// A choice among fixed texts; the state holds the index of the pick. A stored
// index outside the options is shown clamped and kept until the user picks.
// Every pick is stored and reported, also a pick of the option already chosen.
// Without options the combo is the disabled line "<label>: (no options)".
class Combo : public detail::RecordWidget<ComboFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// ----------------------------------------------------------- colour editors
//
// The entry holds a list of numbers (red, green, blue[, alpha]); the editor
// reads its first three (four) items and ignores the rest. An entry that is
// not such a list is shown as the default and kept until the user edits.
// What is written is a new list of exactly three (four) floats.

struct ColorEdit3Fields {
    std::string label;
    std::string key;
    std::array<double, 3> default_value{1.0, 1.0, 1.0};
    OnChange on_change;  // receives the new list
    bool operator==(const ColorEdit3Fields&) const = default;
};

class ColorEdit3 : public detail::RecordWidget<ColorEdit3Fields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

struct ColorEdit4Fields {
    std::string label;
    std::string key;
    std::array<double, 4> default_value{1.0, 1.0, 1.0, 1.0};
    OnChange on_change;
    bool operator==(const ColorEdit4Fields&) const = default;
};

class ColorEdit4 : public detail::RecordWidget<ColorEdit4Fields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

// -------------------------------------------------------------- ProgressBar

struct ProgressBarFields {
    std::string label;  // drawn over the bar
    std::string key;
    double default_value = 0.0;
    bool operator==(const ProgressBarFields&) const = default;
};

// Shows the stored fraction, clamped to 0..1 (NaN shows full); never writes.
class ProgressBar : public detail::RecordWidget<ProgressBarFields> {
public:
    using RecordWidget::RecordWidget;
    void render(const WidgetRenderContext& ctx) override;
};

}  // namespace mosaro
