// The annotator's legend column: cursor and selection lines, then one row per
// label with a colour swatch that edits the label's colour.

#include <string>

#include <imgui.h>

#include "mosaro/core/actions.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/widgets/custom/segment_annotator.hpp"

namespace mosaro {

namespace {

// The edited colour, keeping the stored double of every channel the editor
// did not change (the editor works in floats).
Rgba edited(const Rgba& before, const float* cell, int channels) {
    Rgba out = before;
    // The comparison is made in float because the cell was filled by the same cast. A stored 0.1
    // becomes 0.1f in the cell; left alone, it compares equal and the double 0.1 stays, where
    // copying it back would store about 0.1000000015. With channels at 3 the alpha is never looked
    // at.
    for (int i = 0; i < channels; ++i)
        if (cell[i] != static_cast<float>(before[static_cast<std::size_t>(i)])) out[static_cast<std::size_t>(i)] = cell[i];
    return out;
}

}  // namespace

// Rows are drawn straight from the labels in use, and an edit is written at once to the field or
// map its colour comes from, so no pending colour is held between frames.
void SegmentAnnotator::_render_legend(const WidgetRenderContext& ctx) {
    ImGui::TextDisabled("cursor: %lld", static_cast<long long>(_s.cursor_idx));
    if (_s.active_range) {
        ImGui::TextDisabled("active: (%lld, %lld)", static_cast<long long>(_s.active_range->first),
                            static_cast<long long>(_s.active_range->second));
    } else {
        ImGui::TextDisabled("active: (-, -)");
    }
    ImGui::TextDisabled("Labels:");
    ImGui::Separator();

    const std::vector<Label>& labels = get_labels();  // colour edits leave the segments, so this stays valid
    if (labels.empty()) {
        ImGui::TextDisabled("(no labels)");
        return;
    }
    // Label texts and ids are built again only when the labels' revision moves, not every frame.
    // The rows must stay parallel to labels, since the loop below reads both with the same index.
    if (_legend_revision != _labels_revision) {
        _legend_rows.clear();
        for (const Label& label : labels) {
            std::string text = label.text();
            // The kind keeps labels with the same text apart: the integer 1 gives
            // label_color:int:1 and the text "1" gives label_color:str:1.
            std::string id = std::string("label_color:") + label.kind_name() + ":" + text;
            _legend_rows.push_back(LegendRow{std::move(text), std::move(id)});
        }
        _legend_revision = _labels_revision;
    }
    ix::Table table("##labels_table", 2,
                    ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV);
    if (!table) return;
    ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 42.0f);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Label& label = labels[i];
        const std::string& text = _legend_rows[i].text;
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Passing the end pointer prints the whole text, zero bytes included, and a percent sign
        // is not read as a format.
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::TableSetColumnIndex(1);
        // Every swatch is named ##color, so this id scope is what tells one row's editor and popup
        // from another's.
        ix::Id row(std::string_view(_legend_rows[i].id));
        bool changed = false;
        if (label == _f.default_label) {
            const Rgba& bg = _f.default_bg;
            float cell[4] = {static_cast<float>(bg[0]), static_cast<float>(bg[1]), static_cast<float>(bg[2]),
                             static_cast<float>(bg[3])};
            if (ImGui::ColorEdit4("##color", cell,
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                      ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_AlphaBar)) {
                _f.default_bg = edited(bg, cell, 4);
                changed = true;
            }
        } else {
            const Rgba c = color_for_label(label);
            float cell[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
            if (ImGui::ColorEdit3("##color", cell,
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                      ImGuiColorEditFlags_NoTooltip)) {
                Rgba stored = edited(c, cell, 3);
                // Only three channels were edited, so the alpha is still the one from c; a label's
                // own colour is stored opaque.
                stored[3] = 1.0;
                _s.label_color[label] = stored;
                changed = true;
            }
        }
        if (changed && ctx.actions) ctx.actions->request_redraw();
    }
}

}  // namespace mosaro
