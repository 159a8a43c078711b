#pragma once
// The basic widgets of a widget tile: lines of text, separators, spacing, and
// the two containers, a row (SameLine) and a collapsible section
// (CollapsingHeader).
//
//   auto speed = std::make_shared<Text>(TextBinding{.key = "speed", .format = "{value:.2f} m/s"});
//   WidgetTile{.id = "panel"}.add({
//       std::make_shared<Text>("Status"),
//       speed,
//       std::make_shared<Separator>(),
//       std::make_shared<SameLine>(WidgetList{a, b}, 120.0),
//       std::make_shared<CollapsingHeader>("Advanced", WidgetList{c, d}),
//   });
//
// Widgets are records: all settings are given at construction and a widget
// is not changed afterwards (hold it as const, or share it); a container with
// other children is made with add(). A widget may be shared by several tiles.
// Everything is drawn on the interface thread; text is never used as a
// printf-style format.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/base.hpp"

namespace mosaro {

// ------------------------------------------------------------------ text

// What a text widget shows: the literal `text`, or the tile's state entry
// under `key` (`fallback` when the state map has none; a stored none shows as
// "None"), in its text form or through `format`. A format names the fields
// {value} and {key} with optional specifications, "{value:.2f} m/s" (see
// core/text_format.hpp); a format the value does not suit ("{value:.2f}" on a
// text) shows the value's text form instead. An empty key is a key like any
// other; an empty format shows an empty line.
struct TextBinding {
    std::string text;
    std::optional<std::string> key;
    Value fallback = "";
    std::optional<std::string> format;

    // The text to show this frame, read from `state` (may be null: an empty map).
    std::string display(const StateMap* state) const;

    bool operator==(const TextBinding&) const = default;
};

// A line of text in the style's text colour.
class Text : public Widget, public TextBinding {
public:
    Text() = default;
    explicit Text(std::string text, std::optional<std::string> key = std::nullopt, Value fallback = "",
                  std::optional<std::string> format = std::nullopt);
    explicit Text(TextBinding binding) : TextBinding(std::move(binding)) {}

    void render(const WidgetRenderContext& ctx) override;
    bool operator==(const Text& other) const { return TextBinding::operator==(other); }
};

// A line of text in the style's disabled-text colour.
class TextDisabled : public Widget, public TextBinding {
public:
    TextDisabled() = default;
    explicit TextDisabled(std::string text, std::optional<std::string> key = std::nullopt, Value fallback = "",
                          std::optional<std::string> format = std::nullopt);
    explicit TextDisabled(TextBinding binding) : TextBinding(std::move(binding)) {}

    void render(const WidgetRenderContext& ctx) override;
    bool operator==(const TextDisabled& other) const { return TextBinding::operator==(other); }
};

// A line of text in a colour of its own (components 0 to 1, not clamped).
class TextColored : public Widget, public TextBinding {
public:
    RGBA color{1.0, 1.0, 1.0, 1.0};

    explicit TextColored(std::string text, RGBA color = {1.0, 1.0, 1.0, 1.0},
                         std::optional<std::string> key = std::nullopt, Value fallback = "",
                         std::optional<std::string> format = std::nullopt);
    TextColored(TextBinding binding, RGBA color) : TextBinding(std::move(binding)), color(color) {}

    void render(const WidgetRenderContext& ctx) override;
    bool operator==(const TextColored& other) const {
        return TextBinding::operator==(other) && color == other.color;
    }
};

// A horizontal rule.
class Separator : public Widget {
public:
    void render(const WidgetRenderContext& ctx) override;
    bool operator==(const Separator&) const { return true; }
};

// Empty room of the given size, in pixels; the default is a vertical gap.
class Spacer : public Widget {
public:
    double width = 0.0;
    double height = 10.0;

    explicit Spacer(double width = 0.0, double height = 10.0) : width(width), height(height) {}

    void render(const WidgetRenderContext& ctx) override;
    bool operator==(const Spacer& other) const { return width == other.width && height == other.height; }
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
class SameLine : public Widget {
public:
    WidgetList widgets;
    RowWidths widths;
    std::optional<double> min_width;
    std::optional<double> max_width;
    double spacing = 5.0;
    double offset = 0.0;

    SameLine() = default;
    explicit SameLine(WidgetList widgets, RowWidths widths = {}, std::optional<double> min_width = std::nullopt,
                      std::optional<double> max_width = std::nullopt, double spacing = 5.0, double offset = 0.0);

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

// Children under a collapsing header, indented by indent_size (none when
// 0 or less) while the header is open. A section that is not collapsable
// draws its header as a leaf and its children in every frame. Dear ImGui
// keeps the open state under the label, so two sections with one label in
// one ID scope open and close together; default_open only decides a header's
// first frame. Null children are skipped.
class CollapsingHeader : public Widget {
public:
    WidgetList children;
    bool default_open = true;
    double indent_size = 8.0;
    bool collapsable = true;

    explicit CollapsingHeader(std::string label, WidgetList children = {}, bool default_open = true,
                              double indent_size = 8.0, bool collapsable = true);

    // A copy whose children are exactly `children` (replaced, not appended).
    CollapsingHeader add(WidgetList children) const;

    // The header's text and identifier.
    std::optional<std::string> label() const override { return _label; }
    // The header flags: DefaultOpen when default_open; Leaf and
    // NoTreePushOnOpen when not collapsable.
    ImGuiTreeNodeFlags header_flags() const;

    void render(const WidgetRenderContext& ctx) override;
    // The children's state defaults, whether the section is open or not.
    std::optional<StateDefaults> state_default_items() const override;

private:
    std::string _label;
};

// ------------------------------------------------------------------ helpers

// The integer an integer control edits, from its state entry: the integer
// value of the entry as core/text's to_int takes it (a float, such as 3.0
// read from JSON, is cut toward zero; a bool is 1 or 0; decimal text is
// read), which must fit Dear ImGui's int. Throws what to_int throws (TypeError
// for none, lists and the like) and OverflowError beyond int's range.
int state_int(const Value& value);

}  // namespace mosaro
