// The inspector's editor of one node parameter, by kind, and reset to the
// type's defaults.
//
// Every editor writes straight into NodeInstance::params and reads the value
// afresh each frame, so undo, paste or a loaded graph show at once. Numbers
// are edited as doubles and 64-bit integers, the forms the parameters are
// stored in, so that showing and dragging a value never narrows it.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/number_drag.hpp"

namespace mosaro {

namespace {

// Identity of an editor's widget within the parameter's id scope.
constexpr std::string_view VALUE_ID = "value";

// A drag without limits on either side: Dear ImGui clamps only when min < max.
constexpr double UNCLAMPED_F = 0.0;
constexpr std::int64_t UNCLAMPED_I = 0;
// Stand-ins for a missing integer limit. Half the 64-bit range, because Dear
// ImGui subtracts the limits in the integer type when the speed is 0.
constexpr std::int64_t INT_LIMIT_MIN = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::int64_t INT_LIMIT_MAX = std::numeric_limits<std::int64_t>::max() / 2;

}  // namespace

// What the parameter editors keep from call to call, for their storage: an
// editor's label, an enum's value as text and as its combo shows it, a text
// parameter's value as text.
struct NodeGraphEditor::ParamEditorsKept {
    std::string label;
    std::string enum_text;
    std::string enum_shown;
    std::string text_form;
};

struct NodeGraphEditor::ParamEditors {
    using Kept = ParamEditorsKept;

    // The editor's label, in a buffer kept from call to call: valid until the next call.
    static const char* value_label(Kept& kept, const ParamSchema& prm) {
        return _imgui_label(prm.name, VALUE_ID, kept.label).c_str();
    }

    // The value an editor shows: the stored one, else the schema's default (not stored).
    static const Value& current_value(const ParamSchema& prm, const NodeInstance& node) {
        const Value* v = node.params.get(prm.name);
        return v ? *v : prm.default_value;
    }

    // The edit of the last item was finished in this frame (unless a reset
    // already made this call's edit final).
    static void note_finished_edit(ParamEditResult& r) {
        if (!r.commit_now) r.commit_now = ImGui::IsItemDeactivatedAfterEdit();
    }

    static void store(NodeInstance& node, const ParamSchema& prm, Value v) { node.params.set(prm.name, std::move(v)); }

    static bool edit_float(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        double v = to_float(current_value(prm, node));
        // A missing limit leaves its side open, it does not stand at 0.
        double lo = UNCLAMPED_F;
        double hi = UNCLAMPED_F;
        if (prm.min || prm.max) {
            lo = prm.min.value_or(-DBL_MAX);
            hi = prm.max.value_or(DBL_MAX);
        }
        const double before = v;
        const bool moved = ImGui::DragScalar(value_label(kept, prm), ImGuiDataType_Double, &v,
                                             static_cast<float>(prm.step), &lo, &hi, float_format(v), float_rounding(v));
        if (settle_drag(before, v) && moved) {
            store(node, prm, Value(v));
            r.changed = true;
        }
        note_finished_edit(r);
        return false;
    }

    static std::int64_t int_limit(const std::optional<double>& limit, std::int64_t missing) {
        if (!limit || std::isnan(*limit)) return missing;
        return static_cast<std::int64_t>(
            std::clamp(std::trunc(*limit), static_cast<double>(INT_LIMIT_MIN), static_cast<double>(INT_LIMIT_MAX)));
    }

    static bool edit_int(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        std::int64_t v = to_int(current_value(prm, node));
        std::int64_t lo = UNCLAMPED_I;
        std::int64_t hi = UNCLAMPED_I;
        if (prm.min || prm.max) {
            lo = int_limit(prm.min, INT_LIMIT_MIN);
            hi = int_limit(prm.max, INT_LIMIT_MAX);
        }
        // The step is the speed as it is: Dear ImGui carries the fractions over,
        // so the default 0.1 moves one unit per 10 pixels.
        IntDragBounds bounds = int_drag_bounds(lo, hi, prm.step);
        if (ImGui::DragScalar(value_label(kept, prm), ImGuiDataType_S64, &v, static_cast<float>(prm.step), &bounds.lo,
                              &bounds.hi, nullptr)) {
            store(node, prm, Value(v));
            r.changed = true;
        }
        note_finished_edit(r);
        return false;
    }

    static bool edit_bool(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        bool v = current_value(prm, node).truthy();
        if (ImGui::Checkbox(value_label(kept, prm), &v)) {
            store(node, prm, Value(v));
            r.changed = r.commit_now = true;
        }
        return false;
    }

    static bool edit_enum(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        static const std::vector<std::string> NO_OPTIONS;
        const std::vector<std::string>& opts = prm.options ? *prm.options : NO_OPTIONS;
        // A stored text is read where it is; any other value as its text form.
        const Value& stored = current_value(prm, node);
        std::string_view cur = stored.is_string() ? std::string_view(stored.as_string())
                                                  : std::string_view(kept.enum_text = to_text(stored));
        if (!opts.empty() && std::find(opts.begin(), opts.end(), cur) == opts.end()) cur = opts.front();

        const ix::Combo combo(value_label(kept, prm), _imgui_display_text(cur, kept.enum_shown).c_str());
        const bool hovered = ImGui::IsItemHovered();
        if (combo) {
            for (std::size_t i = 0; i < opts.size(); ++i) {
                const bool selected = opts[i] == cur;
                if (ImGui::Selectable(_imgui_label(opts[i], std::to_string(i)).c_str(), selected)) {
                    store(node, prm, Value(opts[i]));
                    cur = opts[i];
                    r.changed = r.commit_now = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
            }
        }
        return hovered;
    }

    static bool edit_vec2(Kept&, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        const Value& cur = current_value(prm, node);
        double xy[2] = {0.0, 0.0};
        if (cur.is_list() && cur.size() == 2) {
            xy[0] = to_float(cur.at(std::size_t{0}));
            xy[1] = to_float(cur.at(std::size_t{1}));
        }
        ImGui::TextUnformatted(prm.name.data(), prm.name.data() + prm.name.size());
        const bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(260.0f);
        const double unclamped = UNCLAMPED_F;
        const double widest = std::max(std::fabs(xy[0]), std::fabs(xy[1]));
        const double before[2] = {xy[0], xy[1]};
        if (ImGui::DragScalarN("##v", ImGuiDataType_Double, xy, 2, static_cast<float>(prm.step), &unclamped, &unclamped,
                               float_format(widest), float_rounding(widest))) {
            const bool x_moved = settle_drag(before[0], xy[0]);
            const bool y_moved = settle_drag(before[1], xy[1]);
            if (x_moved || y_moved) r.changed = true;
        }
        note_finished_edit(r);
        // Also after a reset in this call: the pair then goes in as two doubles.
        if (r.changed) store(node, prm, Value::list({xy[0], xy[1]}));
        return hovered;
    }

    // A channel of a colour as the colour editor can show it; anything else
    // is a value it cannot read.
    static float colour_channel(const Value& v) {
        const double c = to_float(v);
        if (!(std::fabs(c) <= COLOUR_CHANNEL_LIMIT)) {
            const std::string limit = to_text(Value(COLOUR_CHANNEL_LIMIT));
            throw ValueError("a colour channel must be a number from -" + limit + " to " + limit + ", not " + to_text(v));
        }
        return static_cast<float>(c);
    }

    static bool edit_rgba(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        const Value& cur = current_value(prm, node);
        float col[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // what a value that is no colour shows
        if (cur.is_list() && cur.size() == 4)
            for (std::size_t i = 0; i < 4; ++i) col[i] = colour_channel(cur.at(i));
        if (ImGui::ColorEdit4(value_label(kept, prm), col, 0)) {
            store(node, prm, Value::list({double{col[0]}, double{col[1]}, double{col[2]}, double{col[3]}}));
            r.changed = true;
        }
        note_finished_edit(r);
        return false;
    }

    static bool edit_text(Kept& kept, const ParamSchema& prm, NodeInstance& node, ParamEditResult& r) {
        // A stored text is edited where it is; any other value, or the
        // default, as its text form, which becomes the stored value once edited.
        Value* stored = node.params.get(prm.name);
        std::string* text = stored ? stored->get_if<std::string>() : nullptr;
        std::string& converted = kept.text_form;
        if (!text) {
            converted = to_text(current_value(prm, node));
            text = &converted;
        }
        const char* label = value_label(kept, prm);
        const bool edited = prm.multiline ? text_box(label, *text, ImVec2(0.0f, 140.0f), 0, TEXT_FIELD_LIMITS)
                                          : text_field(label, *text, TEXT_FIELD_LIMITS);
        if (edited) {
            if (text == &converted) store(node, prm, Value(converted));
            r.changed = true;
        }
        note_finished_edit(r);
        return false;
    }

    // A stored value the kind's editor cannot read: a red mark (the error in its
    // tooltip), the value's text cut short, and the parameter's name.
    static bool show_unreadable(const ParamSchema& prm, const Value& value, const Error& e) {
        {
            const ix::StyleColor colour(ImGuiCol_Text, error_text_color());
            ImGui::TextUnformatted("(!)");
        }
        if (ImGui::IsItemHovered()) {
            const ix::Tooltip tip;
            draw_tooltip_text(describe(e));
        }
        ImGui::SameLine();
        const std::string shown = _preview_text(value, false, INLINE_TEXT_MAX_CHARS).text;
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::SameLine();
        ImGui::TextUnformatted(prm.name.data(), prm.name.data() + prm.name.size());
        return false;
    }
};

NodeGraphEditor::ParamEditResult NodeGraphEditor::_render_param(const ParamSchema& prm, NodeInstance& node) {
    using E = ParamEditors;
    ParamEditResult r;
    const ix::Id id_scope(std::string_view(prm.name));
    bool any_hovered = false;
    {
        const ix::Disabled readonly(prm.readonly);
        const Value* stored = node.params.get(prm.name);
        const bool can_reset = stored && !(*stored == prm.default_value);
        {
            const ix::Disabled no_reset(!can_reset);
            if (ImGui::SmallButton("R")) {
                E::store(node, prm, prm.default_value);
                r.changed = r.commit_now = true;
            }
        }
        any_hovered = ImGui::IsItemHovered();  // a disabled button is never hovered
        ImGui::SameLine();

        const std::string& kind = prm.kind;
        auto editor = kind == "float"  ? E::edit_float
                      : kind == "int"  ? E::edit_int
                      : kind == "bool" ? E::edit_bool
                      : kind == "enum" ? E::edit_enum
                      : kind == "vec2" ? E::edit_vec2
                      : kind == "rgba" ? E::edit_rgba
                                       : E::edit_text;
        // Editors convert before they draw, so a value they cannot read
        // leaves nothing half drawn.
        try {
            any_hovered = editor(_param_editors_kept.get(), prm, node, r) || any_hovered;
        } catch (const Error& e) {
            any_hovered = E::show_unreadable(prm, E::current_value(prm, node), e) || any_hovered;
        }
        any_hovered = ImGui::IsItemHovered() || any_hovered;
    }
    if (!prm.tooltip.empty() && any_hovered) {
        const ix::Tooltip tip;
        ImGui::TextUnformatted(prm.tooltip.data(), prm.tooltip.data() + prm.tooltip.size());
    }
    return r;
}

void NodeGraphEditor::_reset_node_params_to_defaults(GraphState& st, std::int64_t node_id,
                                                     const NodeDefinition& node_def) {
    NodeInstance* node = st.nodes.get(node_id);
    if (!node) return;
    Dict defaults;
    for (const ParamSchema& prm : node_def.schema.params) defaults.set(prm.name, prm.default_value);
    node->params = std::move(defaults);
}

}  // namespace mosaro
