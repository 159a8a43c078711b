#pragma once
// The basic widgets of a widget tile: lines of text, separators, spacing, and
// the two containers, a row (SameLine) and a collapsible section
// (CollapsingHeader).
//
//   WidgetTile{.id = "panel"}.add({
//       std::make_shared<Text>("Status"),
//       make_widget<Text>({.key = "speed", .format = "{value:.2f} m/s"}),
//       make_widget<Separator>(),
//       make_widget<SameLine>({.widgets = {a, b}, .widths = 120.0}),
//       make_widget<CollapsingHeader>({.label = "Advanced", .children = {c, d}}),
//   });
//
// Records. Each widget is built from its record of fields (W::Fields) and
// hands it out read-only through fields(); a container with other children
// is made with add(). Widgets of one class with equal fields compare equal,
// except the containers, whose children are shared objects. A widget may be
// shared by several tiles.
// Everything is drawn on the interface thread; text is never used as a
// printf-style format.
//
// This header also brings in the value widgets and file pickers
// (widgets/inputs.hpp, widgets/pickers.hpp), so that one include gives the
// whole basic set.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/inputs.hpp"
#include "mosaro/widgets/pickers.hpp"

namespace mosaro {

namespace detail {

// A widget drawn from an immutable record of fields F (an aggregate, for
// designated initialisers), handed out read-only through fields().
template <class F>
class FieldsWidget : public Widget {
public:
    using Fields = F;

    FieldsWidget() = default;
    explicit FieldsWidget(Fields fields) : _f(std::move(fields)) {}

    const Fields& fields() const noexcept { return _f; }

protected:
    Fields _f;
};

}  // namespace detail

// ------------------------------------------------------------------ text

// What a text widget shows: the literal `text`, or the tile's state entry
// under `key` (`fallback` when the state map has none; a stored none shows as
// "None"), in its text form or through `format`. A format names the fields
// {value} and {key} with optional specifications, "{value:.2f} m/s" (see
// core/text_format.hpp); a format the value does not suit ("{value:.2f}" on a
// text) shows the value's text form instead. An empty key is a key like any
// other; an empty format shows an empty line.
struct TextFields {
    std::string text;
    std::optional<std::string> key;
    Value fallback = "";
    std::optional<std::string> format;

    bool operator==(const TextFields&) const = default;
};

// The text to show this frame, read from `state` (may be null: an empty map).
std::string display_text(const TextFields& fields, const StateMap* state);

// A line of text in the style's text colour.
class Text : public detail::FieldsWidget<TextFields> {
public:
    using FieldsWidget::FieldsWidget;
    Text() = default;
    // A literal text. (A template, so that a braced list of fields never means a string.)
    template <class S>
        requires std::is_convertible_v<S, std::string>
    explicit Text(S&& text) : FieldsWidget(Fields{.text = std::string(std::forward<S>(text))}) {}

    void render(const WidgetRenderContext& ctx) override;
    friend bool operator==(const Text& a, const Text& b) { return a._f == b._f; }
};

// A line of text in the style's disabled-text colour.
class TextDisabled : public detail::FieldsWidget<TextFields> {
public:
    using FieldsWidget::FieldsWidget;
    TextDisabled() = default;
    // A literal text. (A template, so that a braced list of fields never means a string.)
    template <class S>
        requires std::is_convertible_v<S, std::string>
    explicit TextDisabled(S&& text) : FieldsWidget(Fields{.text = std::string(std::forward<S>(text))}) {}

    void render(const WidgetRenderContext& ctx) override;
    friend bool operator==(const TextDisabled& a, const TextDisabled& b) { return a._f == b._f; }
};

// A line of text in a colour of its own (components 0 to 1, not clamped);
// the text is what TextFields describes.
struct TextColoredFields {
    std::string text;
    RGBA color{1.0, 1.0, 1.0, 1.0};
    std::optional<std::string> key;
    Value fallback = "";
    std::optional<std::string> format;

    bool operator==(const TextColoredFields&) const = default;
};

class TextColored : public detail::FieldsWidget<TextColoredFields> {
public:
    using FieldsWidget::FieldsWidget;

    void render(const WidgetRenderContext& ctx) override;
    friend bool operator==(const TextColored& a, const TextColored& b) { return a._f == b._f; }
};

// A horizontal rule.
struct SeparatorFields {
    bool operator==(const SeparatorFields&) const = default;
};

class Separator : public detail::FieldsWidget<SeparatorFields> {
public:
    using FieldsWidget::FieldsWidget;
    Separator() = default;

    void render(const WidgetRenderContext& ctx) override;
    friend bool operator==(const Separator&, const Separator&) { return true; }
};

// Empty room of the given size, in pixels; the default is a vertical gap.
struct SpacerFields {
    double width = 0.0;
    double height = 10.0;

    bool operator==(const SpacerFields&) const = default;
};

class Spacer : public detail::FieldsWidget<SpacerFields> {
public:
    using FieldsWidget::FieldsWidget;
    Spacer() = default;

    void render(const WidgetRenderContext& ctx) override;
    friend bool operator==(const Spacer& a, const Spacer& b) { return a._f == b._f; }
};

// ------------------------------------------------------------------ containers

// A row's width budgets: none (an equal share of the available width), one
// budget for every child, or one per child by position (missing ones 0).
using RowWidths = std::variant<std::monostate, double, std::vector<double>>;

// Children side by side on one line. A child with a positive budget gets an
// item width that fits its frame and its label into the budget (a widget that
// fills_row_budget(), such as a button, gets the whole budget as its own
// width through set_row_width(), and keeps it); a budget of 0 or less leaves
// the child at its natural width. With no widths the available width is
// shared equally, less the gaps. min_width and max_width, when either is
// set, clamp every budget (the upper bound first, so min > max gives min).
// `offset` and `spacing` are handed to every ImGui::SameLine between two
// children; a positive spacing is also the gap the equal share leaves, else
// the style's item spacing. Null children are skipped. The row opens no ID
// scope: children's labels belong to the enclosing one.
struct SameLineFields {
    WidgetList widgets;
    RowWidths widths;
    std::optional<double> min_width;
    std::optional<double> max_width;
    double spacing = 5.0;
    double offset = 0.0;
};

class SameLine : public detail::FieldsWidget<SameLineFields> {
public:
    using FieldsWidget::FieldsWidget;
    SameLine() = default;

    // A copy whose children are exactly `widgets` (replaced, not appended).
    SameLine add(WidgetList widgets) const;

    void render(const WidgetRenderContext& ctx) override;
    // The children's state defaults, nested containers included, in order.
    std::optional<StateDefaults> state_default_items() const override;

private:
    std::vector<double> _calculate_widths(std::size_t n) const;
    std::vector<double> _auto_equal_widths(std::size_t n) const;
    static float _refine_width(const Widget* widget, float item_w);
};

// Children under a collapsing header showing `label`, indented by
// indent_size (none when 0 or less) while the header is open. A section that
// is not collapsable draws its header as a leaf and its children in every
// frame. Dear ImGui keeps the open state under the label, so two sections
// with one label in one ID scope open and close together; default_open only
// decides a header's first frame. An empty label draws a header without text,
// with an ID of the section's own. Null children are skipped.
struct CollapsingHeaderFields {
    std::string label;  // the header's text and identifier
    WidgetList children;
    bool default_open = true;
    double indent_size = 8.0;
    bool collapsable = true;
};

class CollapsingHeader : public detail::FieldsWidget<CollapsingHeaderFields> {
public:
    using FieldsWidget::FieldsWidget;

    // A copy whose children are exactly `children` (replaced, not appended).
    CollapsingHeader add(WidgetList children) const;

    std::optional<std::string> label() const override { return _f.label; }
    // The header flags: DefaultOpen when default_open; Leaf and
    // NoTreePushOnOpen when not collapsable.
    ImGuiTreeNodeFlags header_flags() const;

    void render(const WidgetRenderContext& ctx) override;
    // The children's state defaults, whether the section is open or not.
    std::optional<StateDefaults> state_default_items() const override;
};

// ------------------------------------------------------------------ helpers

// The integer an integer control edits, from its state entry: the integer
// value of the entry as core/text's to_int takes it (a float, such as 3.0
// read from JSON, is cut toward zero; a bool is 1 or 0; decimal text is
// read), which must fit Dear ImGui's int. Throws what to_int throws (TypeError
// for none, lists and the like) and OverflowError beyond int's range.
int state_int(const Value& value);

}  // namespace mosaro
