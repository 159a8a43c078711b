// The node palette (the side panel's "Palette" tab), and the matching and
// grouping of node types that it shares with the canvas menu.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/item_label.hpp"

namespace mosaro {

namespace {

constexpr double PALETTE_STEP = 24.0;
constexpr std::int64_t PALETTE_CASCADE = 6;

}  // namespace

// What the palette keeps from frame to frame: what _render_palette lists
// every frame (the types by category, a section's type names, a row's
// text), and the cut of the text _text draws (for every panel), for their
// storage.
struct NodeGraphEditor::PaletteKept {
    std::vector<CategorisedType> types;
    std::vector<std::string> listed;
    std::string row_text;
    std::string text_cut;
};

// ---------------------------------------------------------------------------
// Matching, grouping, labels

std::string NodeGraphEditor::_search_query(std::string_view text) { return utf8_lower(strip(text)); }

bool NodeGraphEditor::_label_matches(std::string_view query, std::string_view label) {
    return query.empty() || utf8_lower(label).find(query) != std::string::npos;
}

std::string NodeGraphEditor::_imgui_display_text(std::string_view text) {
    std::string out;
    _imgui_display_text(text, out);
    return out;
}

const std::string& NodeGraphEditor::_imgui_display_text(std::string_view text, std::string& out) {
    return shown_text(text, out);
}

void NodeGraphEditor::_text(std::string_view text) {
    const std::string_view shown = clip_chars(text, DRAWN_TEXT_MAX_CHARS, _palette_kept.get().text_cut);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

void NodeGraphEditor::_text_disabled(std::string_view text) {
    const ix::StyleColor colour(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    _text(text);
}

void NodeGraphEditor::_hint(std::string_view text) {
    const ix::TextWrapPos wrap(0.0f);
    _text_disabled(text);
}

std::string& NodeGraphEditor::_stored_text(StateMap& state, std::string_view key, std::string_view fallback) {
    Value* stored = state.find(key);
    if (!stored || !stored->is_string())
        stored = &state.set(key, Value(stored ? to_text(*stored) : std::string(fallback)));
    return *stored->get_if<std::string>();
}

std::string NodeGraphEditor::_imgui_label(std::string_view text, std::string_view id) {
    std::string label;
    _imgui_label(text, id, label);
    return label;
}

const std::string& NodeGraphEditor::_imgui_label(std::string_view text, std::string_view id, std::string& out) {
    return id_label(text, id, out);
}

NodeGraphEditor::CategoryMap NodeGraphEditor::_types_by_category(const NodeRegistry& reg,
                                                                 std::string_view empty_category) {
    std::vector<CategorisedType> types;
    _types_by_category(reg, empty_category, types);
    CategoryMap groups;
    for (CategorisedType& t : types) groups[std::string(t.category)].push_back(std::move(t.defn));
    return groups;
}

void NodeGraphEditor::_types_by_category(const NodeRegistry& reg, std::string_view empty_category,
                                         std::vector<CategorisedType>& out) {
    out.clear();
    std::size_t order = 0;
    reg.for_each([&](const NodeRegistry::DefinitionPtr& defn) {
        const std::string& category = defn->schema.category;
        out.push_back({category.empty() ? empty_category : std::string_view(category), order++, defn});
    });
    // Registry order is type-name order, which breaks ties among equal labels.
    std::sort(out.begin(), out.end(), [](const CategorisedType& a, const CategorisedType& b) {
        if (a.category != b.category) return a.category < b.category;
        if (a.defn->schema.label != b.defn->schema.label) return a.defn->schema.label < b.defn->schema.label;
        return a.order < b.order;
    });
}

// ---------------------------------------------------------------------------
// Palette

std::array<double, 2> NodeGraphEditor::_palette_spawn_pos(std::array<double, 2> center, std::int64_t count) {
    // Floor modulo: the step index lies in 0..5 also for a count below 1.
    std::int64_t step = (count - 1) % PALETTE_CASCADE;
    if (step < 0) step += PALETTE_CASCADE;
    const double offset = static_cast<double>(step) * PALETTE_STEP;
    return {center[0] + offset, center[1] + offset};
}

void NodeGraphEditor::_palette_spawn(const WidgetRenderContext& ctx, GraphState& st, const NodeDefinition& defn,
                                     std::array<double, 2> center, std::int64_t& count) {
    ++count;
    _state(ctx).set(_palette_spawn_n_key(ctx), Value(count));
    _spawn_node_at(ctx, st, defn, {.screen_pos = _palette_spawn_pos(center, count)});
}

void NodeGraphEditor::_render_palette(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st) {
    StateMap& state = _state(ctx);
    const auto favorites = _favorite_types(ctx);
    const auto recent = _recent_types(ctx);

    std::string& search = _stored_text(state, _palette_search_key(ctx), "");
    text_field("Search##node_palette_search", search, TEXT_FIELD_LIMITS);
    const std::string query = _search_query(search);

    const std::array<double, 2> center = _editor_center(ctx);
    const Value* stored_count = state.find(_palette_spawn_n_key(ctx));
    std::int64_t count = 0;
    if (stored_count && stored_count->is_int())
        count = stored_count->as_int();
    else if (stored_count && stored_count->is_bool())
        count = stored_count->as_bool() ? 1 : 0;

    // Texts made for every row, in a buffer kept from frame to frame.
    std::string& made = _palette_kept.get().row_text;
    auto heading = [this](std::string_view title) {
        _text_disabled(title);
        ImGui::Separator();
    };
    // The toggle's label shows the state before this frame's click.
    auto favorite_toggle = [&](const std::string& type) {
        const bool is_favorite = favorites->contains(type);
        if (ImGui::SmallButton(is_favorite ? "*" : "+")) {
            if (is_favorite)
                favorites->erase(type);
            else
                favorites->insert(type);
        }
        ImGui::SameLine();
    };
    auto row_end = [&](const NodeDefinition& defn, const std::string& type) {
        ImGui::SameLine();
        _text(defn.schema.label);
        ImGui::SameLine();
        made.assign("(").append(type).append(")");
        _text_disabled(made);
    };
    // The registered definition of a stored type name whose label passes;
    // null for one to skip (a type no longer registered stays stored).
    auto shown = [&](const std::string& type) -> NodeRegistry::DefinitionPtr {
        NodeRegistry::DefinitionPtr defn = reg.find(type);
        return defn && _label_matches(query, defn->schema.label) ? defn : nullptr;
    };

    // The lists are walked as they stood when the frame began: a click
    // changes them. The copies keep their storage from frame to frame.
    PaletteKept& kept = _palette_kept.get();
    if (!recent->empty()) {
        heading("Recent");
        kept.listed.assign(recent->begin(), recent->end());
        const ix::Id section("recent");
        for (const std::string& type : kept.listed) {
            const auto defn = shown(type);
            if (!defn) continue;
            const ix::Id row{std::string_view(type)};
            favorite_toggle(type);
            if (ImGui::Button("Add")) _palette_spawn(ctx, st, *defn, center, count);
            row_end(*defn, type);
        }
        ImGui::Spacing();
    }

    if (!favorites->empty()) {
        heading("Favorites");
        kept.listed.assign(favorites->begin(), favorites->end());
        const ix::Id section("fav");
        for (const std::string& type : kept.listed) {
            const auto defn = shown(type);
            if (!defn) continue;
            const ix::Id row{std::string_view(type)};
            if (ImGui::Button("Add")) _palette_spawn(ctx, st, *defn, center, count);
            ImGui::SameLine();
            if (ImGui::SmallButton("Unfav")) favorites->erase(type);
            row_end(*defn, type);
        }
        ImGui::Spacing();
    }

    heading("All");
    _types_by_category(reg, "Other", kept.types);
    const ix::Id section("all");
    for (auto first = kept.types.begin(); first != kept.types.end();) {
        const std::string_view category = first->category;
        const auto last = std::find_if(first, kept.types.end(),
                                       [&](const CategorisedType& t) { return t.category != category; });
        const std::span<const CategorisedType> defs(first, last);
        first = last;
        const bool any = std::any_of(defs.begin(), defs.end(), [&](const CategorisedType& t) {
            return _label_matches(query, t.defn->schema.label);
        });
        if (!any) continue;
        // The close button of the header is Dear ImGui's; it has no lasting effect here.
        bool visible = true;
        bool open = false;
        {
            const ix::Id header(category);
            open = ImGui::CollapsingHeader(_imgui_label(category, "header", made).c_str(), &visible);
        }
        if (!open) continue;
        for (const CategorisedType& t : defs) {
            const NodeDefinition& defn = *t.defn;
            if (!_label_matches(query, defn.schema.label)) continue;
            const std::string& type = defn.schema.type;
            const ix::Id row{std::string_view(type)};
            favorite_toggle(type);
            if (ImGui::Button("Add")) _palette_spawn(ctx, st, defn, center, count);
            row_end(defn, type);
        }
    }
}

}  // namespace mosaro
