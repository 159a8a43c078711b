#include "mosaro/widgets/basic.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/text_format.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace {

void draw_child(Widget* child, const WidgetRenderContext& ctx) {
    if (child) child->render(ctx);
}

void text_unformatted(const std::string& s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

void append_defaults(StateDefaults& out, const WidgetList& children) {
    for (const WidgetPtr& child : children) {
        if (!child) continue;
        if (std::optional<StateDefaults> items = child->state_default_items())
            out.insert(out.end(), std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
    }
}

}  // namespace

// ------------------------------------------------------------------ text

std::string TextBinding::display(const StateMap* state) const {
    if (!key) return text;
    const Value* stored = state ? state->find(*key) : nullptr;
    const Value& value = stored ? *stored : fallback;
    if (!format) return to_text(value);
    const Value key_value(*key);
    try {
        return format_fields(*format, {{"value", &value}, {"key", &key_value}});
    } catch (const Error&) {
        return to_text(value);
    }
}

Text::Text(std::string text, std::optional<std::string> key, Value fallback, std::optional<std::string> format)
    : TextBinding{std::move(text), std::move(key), std::move(fallback), std::move(format)} {}

void Text::render(const WidgetRenderContext& ctx) {
    text_unformatted(display(ctx.state.get()));
}

TextDisabled::TextDisabled(std::string text, std::optional<std::string> key, Value fallback,
                           std::optional<std::string> format)
    : TextBinding{std::move(text), std::move(key), std::move(fallback), std::move(format)} {}

void TextDisabled::render(const WidgetRenderContext& ctx) {
    const std::string s = display(ctx.state.get());
    ix::StyleColor dim(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    text_unformatted(s);
}

TextColored::TextColored(std::string text, RGBA color, std::optional<std::string> key, Value fallback,
                         std::optional<std::string> format)
    : TextBinding{std::move(text), std::move(key), std::move(fallback), std::move(format)}, color(color) {}

void TextColored::render(const WidgetRenderContext& ctx) {
    const std::string s = display(ctx.state.get());
    ix::StyleColor colour(ImGuiCol_Text, to_imvec4(color));
    text_unformatted(s);
}

void Separator::render(const WidgetRenderContext&) {
    ImGui::Separator();
}

void Spacer::render(const WidgetRenderContext&) {
    ImGui::Dummy(ImVec2(static_cast<float>(width), static_cast<float>(height)));
}

// ------------------------------------------------------------------ SameLine

SameLine::SameLine(WidgetList widgets, RowWidths widths, std::optional<double> min_width,
                   std::optional<double> max_width, double spacing, double offset)
    : widgets(std::move(widgets)),
      widths(std::move(widths)),
      min_width(min_width),
      max_width(max_width),
      spacing(spacing),
      offset(offset) {}

SameLine SameLine::add(WidgetList children) const {
    SameLine copy = *this;
    copy.widgets = std::move(children);
    return copy;
}

std::vector<double> SameLine::_auto_equal_widths(std::size_t n) const {
    const double avail_x = ImGui::GetContentRegionAvail().x;
    const double gap = spacing > 0.0 ? spacing : static_cast<double>(ImGui::GetStyle().ItemSpacing.x);
    const double gaps = n > 1 ? static_cast<double>(n - 1) : 0.0;
    const double share = (avail_x - gap * gaps) / static_cast<double>(n > 1 ? n : 1);
    // Written so that NaN gives 0 as well.
    return std::vector<double>(n, share > 0.0 ? share : 0.0);
}

std::vector<double> SameLine::_calculate_widths(std::size_t n) const {
    std::vector<double> budgets;
    if (std::holds_alternative<std::monostate>(widths)) {
        budgets = _auto_equal_widths(n);
    } else if (const double* each = std::get_if<double>(&widths)) {
        budgets.assign(n, *each);
    } else {
        const std::vector<double>& given = std::get<std::vector<double>>(widths);
        budgets.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(n, given.size())));
        budgets.resize(n, 0.0);
    }
    if (min_width || max_width) {
        const double lo = min_width.value_or(0.0);
        const double hi = max_width.value_or(1e9);
        // The upper bound first, the lower bound last; NaN ends at the lower bound.
        for (double& b : budgets) {
            const double capped = hi < b ? hi : b;
            b = capped > lo ? capped : lo;
        }
    }
    return budgets;
}

float SameLine::_refine_width(const Widget* widget, float item_w) {
    if (!widget || widget->fills_row_budget()) return item_w;
    const std::optional<std::string> label = widget->label();
    if (!label || label->empty()) return item_w;
    const std::string_view visible = std::string_view(*label).substr(0, label->find("##"));
    if (visible.empty()) return item_w;
    const float text_w = ImGui::CalcTextSize(visible.data(), visible.data() + visible.size()).x;
    const float refined = item_w - text_w - ImGui::GetStyle().ItemInnerSpacing.x;
    return refined > 10.0f ? refined : 10.0f;
}

void SameLine::render(const WidgetRenderContext& ctx) {
    const std::size_t n = widgets.size();
    if (n == 0) return;
    const std::vector<double> budgets = _calculate_widths(n);
    for (std::size_t i = 0; i < n; ++i) {
        Widget* child = widgets[i].get();
        if (i != 0) ImGui::SameLine(static_cast<float>(offset), static_cast<float>(spacing));
        if (budgets[i] > 0.0) {
            const float item_w = _refine_width(child, static_cast<float>(budgets[i]));
            ix::ItemWidth width(item_w);
            if (child && child->fills_row_budget()) child->set_row_width(item_w);
            draw_child(child, ctx);
        } else {
            draw_child(child, ctx);
        }
    }
}

std::optional<StateDefaults> SameLine::state_default_items() const {
    StateDefaults items;
    append_defaults(items, widgets);
    return items;
}

// ------------------------------------------------------------------ CollapsingHeader

CollapsingHeader::CollapsingHeader(std::string label, WidgetList children, bool default_open, double indent_size,
                                   bool collapsable)
    : children(std::move(children)),
      default_open(default_open),
      indent_size(indent_size),
      collapsable(collapsable),
      _label(std::move(label)) {}

CollapsingHeader CollapsingHeader::add(WidgetList new_children) const {
    CollapsingHeader copy = *this;
    copy.children = std::move(new_children);
    return copy;
}

ImGuiTreeNodeFlags CollapsingHeader::header_flags() const {
    ImGuiTreeNodeFlags flags = 0;
    if (default_open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    if (!collapsable) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    return flags;
}

void CollapsingHeader::render(const WidgetRenderContext& ctx) {
    const bool opened = ImGui::CollapsingHeader(_label.c_str(), header_flags());
    if (collapsable && !opened) return;
    const auto draw_children = [&] {
        for (const WidgetPtr& child : children) draw_child(child.get(), ctx);
    };
    const float indent = static_cast<float>(indent_size);
    if (indent > 0.0f) {
        ix::Indent indented(indent);
        draw_children();
    } else {
        draw_children();
    }
}

std::optional<StateDefaults> CollapsingHeader::state_default_items() const {
    StateDefaults items;
    append_defaults(items, children);
    return items;
}

// ------------------------------------------------------------------ helpers

int state_int(const Value& value) {
    const std::int64_t v = to_int(value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw OverflowError("integer out of range for an int control: " + std::to_string(v));
    return static_cast<int>(v);
}

}  // namespace mosaro
