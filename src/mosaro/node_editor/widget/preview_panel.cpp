// The preview tab of the side panel, the view toggles of the value previews,
// and the release of the editor's preview textures by key.
//
// Texture keys of node outputs are "<id>:<output>", shared by the run tab's
// outputs table and this tab, so one texture serves both; the keys of hover
// previews begin with "hover:" and never meet them.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

// What the preview tab keeps from frame to frame, for their storage: the
// node's output names, the state key of the output chosen for it, the
// labels of the "Output" combo, the key of the texture shown and the keys
// of the textures kept, with the nodes of the last frame's keys.
struct NodeGraphEditor::PreviewTabKept {
    std::vector<std::string_view> output_names;
    std::string choice_key;
    std::string label;
    std::string tex_key;
    TextureKeySet tex_keys;
    SpareKeyNodes spare_key_nodes;
};

// ---------------------------------------------------------------------------
// View toggles and texture release

bool NodeGraphEditor::_hover_previews_enabled(const WidgetRenderContext& ctx) const {
    const Value* stored = _state(ctx).find(_hover_previews_key(ctx));
    return !stored || stored->truthy();
}

bool NodeGraphEditor::_run_overlay_enabled(const WidgetRenderContext& ctx) const {
    const Value* stored = _state(ctx).find(_run_overlay_key(ctx));
    return !stored || stored->truthy();
}

void NodeGraphEditor::_cleanup_preview_textures(const WidgetRenderContext& ctx,
                                                std::optional<std::string_view> key_prefix) {
    const auto cache = _find_entry<PreviewTextureCache>(ctx, _preview_textures_key(ctx));
    if (!cache) return;
    cleanup_unused_textures(*cache, key_prefix.value_or(std::string_view{}), TextureKeySet{});
}

std::vector<std::string> NodeGraphEditor::_output_names(const Dict& outputs) {
    std::vector<std::string_view> views;
    _output_names(outputs, views);
    return {views.begin(), views.end()};
}

void NodeGraphEditor::_output_names(const Dict& outputs, std::vector<std::string_view>& names) {
    names.clear();
    for (const auto& [name, value] : outputs) names.emplace_back(name);
    std::sort(names.begin(), names.end());
}

std::string NodeGraphEditor::_node_texture_prefix(std::int64_t node_id) { return std::to_string(node_id) + ":"; }

// ---------------------------------------------------------------------------
// The tab

void NodeGraphEditor::_render_preview_tab(const WidgetRenderContext& ctx, const GraphState& /*st*/,
                                          std::optional<std::int64_t> selected_node_id) {
    _text("Preview");
    ImGui::Separator();
    if (!selected_node_id) {
        _hint("Select a node, run the graph, then preview an output.");
        return;
    }
    const std::int64_t node_id = *selected_node_id;
    const std::shared_ptr<const GraphOutputs> outputs = _last_run_outputs(ctx);
    const Dict* out = outputs->get(node_id);
    if (!out || out->empty()) {
        _hint("No outputs (run first, or node has none).");
        return;
    }
    PreviewTabKept& kept = _preview_tab_kept.get();
    std::vector<std::string_view>& names = kept.output_names;
    _output_names(*out, names);

    // The output chosen for this node, when it is still one of its outputs.
    StateMap& state = _state(ctx);
    char choice_name[48];
    std::snprintf(choice_name, sizeof choice_name, "preview_out:%" PRId64, node_id);
    const std::string& choice_key = _op_key_into(kept.choice_key, ctx, choice_name);
    std::string_view current = names.front();
    if (const Value* stored = state.find(choice_key)) {
        std::string converted;
        std::string_view stored_name;
        if (stored->is_string()) {
            stored_name = stored->as_string();
        } else if (stored->is_number() || stored->is_bool()) {
            converted = to_text(*stored);
            stored_name = converted;
        }
        if (const auto it = std::find(names.begin(), names.end(), stored_name); it != names.end()) current = *it;
    }
    std::string& label = kept.label;
    if (const ix::Combo combo("Output", _imgui_display_text(current, label).c_str()); combo) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ix::Id item(static_cast<int>(i));
            const bool selected = names[i] == current;
            if (ImGui::Selectable(_imgui_label(names[i], "output", label).c_str(), selected)) {
                current = names[i];
                state.set(choice_key, Value(current));
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
    } else if (const Value* stored = state.find(choice_key);
               !stored || !stored->is_string() || stored->as_string() != current) {
        // Also puts right a choice that is no longer an output.
        state.set(choice_key, Value(current));
    }

    ImGui::Spacing();
    _text_disabled("Value");
    ImGui::Separator();

    const std::shared_ptr<PreviewTextureCache> cache = _preview_tex_cache(ctx);
    const std::string prefix = _node_texture_prefix(node_id);
    kept.tex_key.assign(prefix).append(current);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const double max_h = std::isnan(avail.y) ? 120.0 : std::max(120.0, static_cast<double>(avail.y));
    render_value_panel(*out->get(current), *cache, kept.tex_key, {.max_w = avail.x, .max_h = max_h, .owner = outputs});
    // Of this node, only the texture shown stays loaded.
    clear_keeping(kept.tex_keys, kept.spare_key_nodes);
    insert_reusing(kept.tex_keys, kept.spare_key_nodes, kept.tex_key);
    cleanup_unused_textures(*cache, prefix, kept.tex_keys);
}

}  // namespace mosaro
