/*
 * Draws the text widgets and the two containers, a row and a collapsible section. Text widgets
 * resolve their string from the state map anew on each render. Containers pass the same context on
 * to their children, skip null ones, and gather the children's state defaults into one list. A row
 * first computes one width budget per child and then narrows it for labelled children just before
 * drawing them.
 */
#include "mosaro/widgets/basic.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/text_format.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/item_label.hpp"

namespace mosaro {

namespace {

void draw_child(Widget* child, const WidgetRenderContext& ctx) {
    if (child) child->render(ctx);
}

// Passes the text with its end pointer, so a '%' is shown as it stands instead of being read as a
// format.
void text_unformatted(const std::string& s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

// Keeps child order. A nested container answers with its own gathered list, so the result runs
// depth first through the tree.
void append_defaults(StateDefaults& out, const WidgetList& children) {
    for (const WidgetPtr& child : children) {
        if (!child) continue;
        if (std::optional<StateDefaults> items = child->state_default_items())
            out.insert(out.end(), std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
    }
}

}  // namespace

// ------------------------------------------------------------------ text

namespace {

// Without a key the fixed text is shown and the state is not consulted. With a key, the stored
// value wins over the fallback, which also serves when there is no state map.
template <class F>
std::string display(const F& f, const StateMap* state) {
    if (!f.key) return f.text;
    const Value* stored = state ? state->find(*f.key) : nullptr;
    const Value& value = stored ? *stored : f.fallback;
    if (!f.format) return to_text(value);
    // Has to outlive the format call, which is given a pointer to it.
    const Value key_value(*f.key);
    try {
        return format_fields(*f.format, {{"value", &value}, {"key", &key_value}});
    } catch (const Error&) {
        // A format that fails on this value degrades to the plain value text, so one bad entry
        // does not stop the drawing.
        return to_text(value);
    }
}

}  // namespace

std::string display_text(const TextFields& fields, const StateMap* state) {
    return display(fields, state);
}

void Text::render(const WidgetRenderContext& ctx) {
    text_unformatted(display(_f, ctx.state.get()));
}

void TextDisabled::render(const WidgetRenderContext& ctx) {
    const std::string s = display(_f, ctx.state.get());
    ix::StyleColor dim(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    text_unformatted(s);
}

void TextColored::render(const WidgetRenderContext& ctx) {
    const std::string s = display(_f, ctx.state.get());
    ix::StyleColor colour(ImGuiCol_Text, to_imvec4(_f.color));
    text_unformatted(s);
}

void Separator::render(const WidgetRenderContext&) {
    ImGui::Separator();
}

void Spacer::render(const WidgetRenderContext&) {
    ImGui::Dummy(ImVec2(static_cast<float>(_f.width), static_cast<float>(_f.height)));
}

// ------------------------------------------------------------------ SameLine

SameLine SameLine::add(WidgetList children) const {
    SameLine row = *this;  // a new widget, with a serial of its own
    row._f.widgets = std::move(children);
    return row;
}

std::vector<double> SameLine::_auto_equal_widths(std::size_t n) const {
    const double avail_x = ImGui::GetContentRegionAvail().x;
    const double gap = _f.spacing > 0.0 ? _f.spacing : static_cast<double>(ImGui::GetStyle().ItemSpacing.x);
    const double gaps = n > 1 ? static_cast<double>(n - 1) : 0.0;
    // With 320 pixels available, three children and a gap of 10, each gets (320 - 20) / 3 = 100.
    const double share = (avail_x - gap * gaps) / static_cast<double>(n > 1 ? n : 1);
    // Written so that NaN gives 0 as well.
    return std::vector<double>(n, share > 0.0 ? share : 0.0);
}

std::vector<double> SameLine::_calculate_widths(std::size_t n) const {
    std::vector<double> budgets;
    if (std::holds_alternative<std::monostate>(_f.widths)) {
        budgets = _auto_equal_widths(n);
    } else if (const double* each = std::get_if<double>(&_f.widths)) {
        budgets.assign(n, *each);
    } else {
        const std::vector<double>& given = std::get<std::vector<double>>(_f.widths);
        // Surplus widths are dropped and missing ones become 0: {80, 40} for three children gives
        // 80, 40, 0. A min_width of 50 then turns that into 80, 50, 50.
        budgets.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(n, given.size())));
        budgets.resize(n, 0.0);
    }
    if (_f.min_width || _f.max_width) {
        // When the bounds cross, the minimum wins: with min 100 and max 50, a budget of 80 is
        // capped to 50 and raised to 100. Setting only a maximum still lifts negative budgets to
        // 0.
        const double lo = _f.min_width.value_or(0.0);
        const double hi = _f.max_width.value_or(1e9);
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
    // Dear ImGui hides a label from "##" on, so only the part before it takes up room. Without
    // "##", find returns npos and the whole label is kept.
    const std::string_view visible = std::string_view(*label).substr(0, label->find("##"));
    if (visible.empty()) return item_w;
    const float text_w = ImGui::CalcTextSize(visible.data(), visible.data() + visible.size()).x;
    // Dear ImGui draws a control's label to the right of its frame, outside the item width. A
    // budget of 200 with a 40 pixel label and an inner spacing of 4 leaves 156 for the frame; the
    // result never drops below 10.
    const float refined = item_w - text_w - ImGui::GetStyle().ItemInnerSpacing.x;
    return refined > 10.0f ? refined : 10.0f;
}

void SameLine::render(const WidgetRenderContext& ctx) {
    const std::size_t n = _f.widgets.size();
    if (n == 0) return;
    const std::vector<double> budgets = _calculate_widths(n);
    for (std::size_t i = 0; i < n; ++i) {
        Widget* child = _f.widgets[i].get();
        if (i != 0) ImGui::SameLine(static_cast<float>(_f.offset), static_cast<float>(_f.spacing));
        // A budget of 0 or less means no width is imposed, and the child draws with whatever item
        // width is current.
        if (budgets[i] > 0.0) {
            const float item_w = _refine_width(child, static_cast<float>(budgets[i]));
            ix::ItemWidth width(item_w);
            // Has to come before the draw, since the child uses the width while rendering. For
            // such a child item_w is the whole budget, as _refine_width returns it untouched.
            if (child && child->fills_row_budget()) child->set_row_width(item_w);
            draw_child(child, ctx);
        } else {
            draw_child(child, ctx);
        }
    }
}

std::optional<StateDefaults> SameLine::state_default_items() const {
    StateDefaults items;
    append_defaults(items, _f.widgets);
    // Returned even when empty, so a row counts as offering defaults.
    return items;
}

// ------------------------------------------------------------------ CollapsingHeader

CollapsingHeader CollapsingHeader::add(WidgetList children) const {
    CollapsingHeader section = *this;  // a new widget, with a serial of its own
    section._f.children = std::move(children);
    return section;
}

ImGuiTreeNodeFlags CollapsingHeader::header_flags() const {
    ImGuiTreeNodeFlags flags = 0;
    if (_f.default_open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    // A leaf header has no arrow to toggle. NoTreePushOnOpen keeps the ID stack level, as nothing
    // here pops it.
    if (!_f.collapsable) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    return flags;
}

void CollapsingHeader::render(const WidgetRenderContext& ctx) {
    const bool opened = ImGui::CollapsingHeader(ItemLabel(_f.label, *this).c_str(), header_flags());
    // A header that cannot collapse ignores the returned state and shows its children regardless.
    if (_f.collapsable && !opened) return;
    const auto draw_children = [&] {
        for (const WidgetPtr& child : _f.children) draw_child(child.get(), ctx);
    };
    const float indent = static_cast<float>(_f.indent_size);
    // Zero must not reach Dear ImGui's Indent, which reads it as the style's default indent rather
    // than none.
    if (indent > 0.0f) {
        ix::Indent indented(indent);
        draw_children();
    } else {
        draw_children();
    }
}

std::optional<StateDefaults> CollapsingHeader::state_default_items() const {
    StateDefaults items;
    append_defaults(items, _f.children);
    return items;
}

// ------------------------------------------------------------------ helpers

int state_int(const Value& value) {
    // The range is checked on the 64-bit value before narrowing: 3000000000 throws OverflowError
    // instead of turning into a different int.
    const std::int64_t v = to_int(value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw OverflowError("integer out of range for an int control: " + std::to_string(v));
    return static_cast<int>(v);
}

}  // namespace mosaro
