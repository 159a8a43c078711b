// Drawing one node on the editor's canvas: its colours (by role, last run
// status and validation issue), the title bar and its context menu, the
// ports with their value tooltips, and the body (the type's hook or the body
// of its role), plus the grid colours and the style-flag checkbox.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;

// What node drawing keeps from frame to frame.
struct NodeGraphEditor::NodeDrawingKept {
    // The values of the input whose tooltip _draw_node draws, for their storage.
    std::vector<const Value*> hover_in_values;
    // Texts made for every node, for their storage: the title cut short, a
    // port's hover texture key, a note's text cut short.
    std::string title_cut;
    std::string hover_key;
    std::string body_cut;
    // Nodes whose menu showed its rename field in this frame and the last one
    // (_render_node_context_menu, _drop_closed_rename_texts).
    std::vector<std::int64_t> rename_open_now;
    std::vector<std::int64_t> rename_open_before;
};

namespace {

// The most values one input tooltip lists.
constexpr std::size_t MAX_TOOLTIP_ROWS = 8;

double clamp01(double x) {
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// A finite number from a number, a bool or a text holding a decimal number.
std::optional<double> finite_number(const Value& v) {
    std::optional<double> x;
    if (v.is_number() || v.is_bool()) {
        double d = 0.0;
        v.to_double(d);
        x = d;
    } else if (v.is_string()) {
        x = parse_float(v.as_string());
    }
    if (x && !std::isfinite(*x)) return std::nullopt;
    return x;
}

// Exactly n finite numbers from a list, or nothing.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const Value* v) {
    if (!v || !v->is_list() || v->size() != N) return std::nullopt;
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<double> x = finite_number(v->as_list()[i]);
        if (!x) return std::nullopt;
        out[i] = *x;
    }
    return out;
}

ImVec4 shifted(const std::array<double, 4>& c, double rgb, double alpha) {
    return ImVec4(static_cast<float>(clamp01(c[0] + rgb)), static_cast<float>(clamp01(c[1] + rgb)),
                  static_cast<float>(clamp01(c[2] + rgb)), static_cast<float>(clamp01(c[3] + alpha)));
}

ImU32 packed(double r, double g, double b, double a) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)));
}

RGBA rgba(const ImVec4& c) {
    return RGBA{c.x, c.y, c.z, c.w};
}

void text(std::string_view s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

// The canvas's node, title bar and attribute pairs for a C++ scope.
class NodeScope {
public:
    explicit NodeScope(int id) { nc::BeginNode(id); }
    ~NodeScope() { nc::EndNode(); }
    NodeScope(const NodeScope&) = delete;
    NodeScope& operator=(const NodeScope&) = delete;
};

class TitleBarScope {
public:
    TitleBarScope() { nc::BeginNodeTitleBar(); }
    ~TitleBarScope() { nc::EndNodeTitleBar(); }
    TitleBarScope(const TitleBarScope&) = delete;
    TitleBarScope& operator=(const TitleBarScope&) = delete;
};

class AttributeScope {
public:
    AttributeScope(int id, bool output) : _output(output) {
        if (output)
            nc::BeginOutputAttribute(id);
        else
            nc::BeginInputAttribute(id);
    }
    ~AttributeScope() {
        if (_output)
            nc::EndOutputAttribute();
        else
            nc::EndInputAttribute();
    }
    AttributeScope(const AttributeScope&) = delete;
    AttributeScope& operator=(const AttributeScope&) = delete;

private:
    bool _output;
};

// "hover:<kind>:<id>" (+ ":<row>"), written into a buffer kept between calls
// so that a tooltip shown frame after frame allocates nothing.
std::string& hover_key(std::string& buffer, const char* kind, std::int64_t id,
                             std::optional<std::size_t> row = std::nullopt) {
    char digits[48];
    buffer = "hover:";
    buffer += kind;
    std::snprintf(digits, sizeof digits, ":%" PRId64, id);
    buffer += digits;
    if (row) {
        std::snprintf(digits, sizeof digits, ":%zu", *row);
        buffer += digits;
    }
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colours

NodeGraphEditor::NotePalette NodeGraphEditor::_note_palette(const Value* color) {
    std::array<double, 4> base = numbers<4>(color).value_or(NOTE_DEFAULT_COLOR);
    for (double& c : base) c = clamp01(c);
    return {shifted(base, 0.0, 0.0), shifted(base, 0.04, 0.06), shifted(base, 0.08, 0.12),
            shifted(base, 0.02, 0.18)};
}

ImVec2 NodeGraphEditor::_note_size(const Value* size) {
    const auto wh = numbers<2>(size).value_or(std::array<double, 2>{260.0, 140.0});
    return ImVec2(static_cast<float>(wh[0]), static_cast<float>(wh[1]));
}

int NodeGraphEditor::_push_role_colors(nc::ColorStyles& pushes, std::string_view role, const NodeInstance& node) {
    if (role != "note") return 0;
    const NotePalette p = _note_palette(node.params.get("color"));
    const std::pair<nc::Col, ImVec4> colours[] = {
        {nc::Col::NodeBackground, p.base},  {nc::Col::NodeBackgroundHovered, p.hover},
        {nc::Col::NodeBackgroundSelected, p.selected}, {nc::Col::TitleBar, p.title},
        {nc::Col::TitleBarHovered, p.hover}, {nc::Col::TitleBarSelected, p.selected},
    };
    for (const auto& [slot, colour] : colours) pushes.push(slot, ImGui::ColorConvertFloat4ToU32(colour));
    return static_cast<int>(std::size(colours));
}

int NodeGraphEditor::_push_run_state_colors(nc::ColorStyles& pushes, const NodeRunInfo* it) {
    if (!it || it->status.empty()) return 0;
    const std::string& s = it->status;
    ImU32 outline = packed(0.65, 0.65, 0.65, 1.0);  // "skipped" and any other status
    if (s == "ok")
        outline = packed(0.35, 0.95, 0.45, 1.0);
    else if (s == "cached")
        outline = packed(0.35, 0.75, 1.0, 1.0);
    else if (s == "error")
        outline = packed(1.0, 0.35, 0.35, 1.0);
    pushes.push(nc::Col::NodeOutline, outline);
    return 1;
}

int NodeGraphEditor::_push_issue_colors(nc::ColorStyles& pushes) {
    pushes.push(nc::Col::NodeOutline, packed(1.0, 0.25, 0.25, 1.0));
    return 1;
}

int NodeGraphEditor::_push_imnodes_grid_colors(const WidgetRenderContext& ctx, nc::ColorStyles& pushes) {
    const int style_flags = nc::GetStyle().Flags;
    StateMap& state = _state(ctx);
    const std::string& key = _grid_lines_key(ctx);
    const Value* entry = state.find(key);
    if (!entry) entry = &state.set(key, (style_flags & nc::StyleFlags::GridLines) != 0);
    const bool show = entry->truthy();
    const RGBA panel = ctx.theme ? ctx.theme->panel : Theme{}.panel;
    pushes.push(nc::Col::GridBackground, packed(panel.r, panel.g, panel.b, 1.0));
    if (show) return 1;
    pushes.push(nc::Col::GridLine, packed(0.0, 0.0, 0.0, 0.0));
    pushes.push(nc::Col::GridLinePrimary, packed(0.0, 0.0, 0.0, 0.0));
    return 3;
}

int NodeGraphEditor::_imnodes_style_flag_checkbox(const WidgetRenderContext& ctx, const char* label, int flags,
                                                  int flag, std::string_view tooltip) {
    if (flag <= 0) return flags;
    bool ticked = (flags & flag) != 0;
    if (ImGui::Checkbox(label, &ticked)) {
        flags = ticked ? (flags | flag) : (flags & ~flag);
        _request_redraw(ctx);
    }
    if (ImGui::IsItemHovered()) {
        const ix::Tooltip tip;
        text(tooltip);
    }
    ImGui::SameLine();
    return flags;
}

// ---------------------------------------------------------------------------
// One node

void NodeGraphEditor::_draw_node(const WidgetRenderContext& ctx, const NodeDefinition& node_def, NodeInstance& node,
                                 const NodeDrawInputs& inputs) {
    const std::optional<int> node_id = _canvas_id(node.id);
    if (!node_id) return;
    const std::string_view role = node_def.schema.role;

    // Colours are read at BeginNode; the issue outline is pushed last and wins.
    nc::ColorStyles colours;
    _push_role_colors(colours, role, node);
    if (inputs.run_overlay && inputs.run_info) _push_run_state_colors(colours, inputs.run_info->get(node.id));
    if (inputs.issue_nodes.contains(node.id)) _push_issue_colors(colours);

    NodeDrawingKept& kept = _node_drawing_kept.get();
    const NodeScope scope(*node_id);
    {
        // However long a label grows (a paste), the frame draws a few KB of it.
        std::string& cut_label = kept.title_cut;
        const TitleBarScope title;
        std::optional<ix::StyleColor> readable;
        if (role == "note") {
            // The title bar has the user's colour, which may be as dark or as light as the theme's text.
            static const Theme default_theme{};
            const Theme& theme = ctx.theme ? *ctx.theme : default_theme;
            const NotePalette p = _note_palette(node.params.get("color"));
            const RGBA grid{theme.panel.r, theme.panel.g, theme.panel.b, 1.0};
            const RGBA bar = blend_over(rgba(p.title), blend_over(rgba(p.base), grid));
            readable.emplace(ImGuiCol_Text, to_imvec4(text_color_on(theme, bar)));
        }
        text(clip_chars(node.label, DRAWN_TEXT_MAX_CHARS, cut_label));
        _render_node_context_menu(ctx, node_def, node);
    }

    std::string& key = kept.hover_key;
    for (const auto& [port, attr] : node.in_attr) {
        const std::optional<int> pin = _canvas_id(attr);
        if (!pin) continue;
        const AttributeScope attribute(*pin, false);
        text(port);
        if (!ImGui::IsItemHovered() || !inputs.hover_previews || !inputs.graph || !inputs.last_outputs) continue;
        std::vector<const Value*>& vals = kept.hover_in_values;
        _collect_in_values(*inputs.graph, *inputs.last_outputs, attr, vals);
        if (vals.empty()) continue;
        const ix::Tooltip tip;
        ImGui::TextDisabled("Last input");
        ImGui::Separator();
        const auto cache = _preview_tex_cache(ctx);
        const ix::Id id(attr);
        if (vals.size() == 1) {
            _mark_hover_tex_used(hover_key(key, "attr", attr));
            render_value_inline(*vals.front(), *cache, key, {.owner = inputs.last_outputs_owner});
            continue;
        }
        const std::size_t rows = std::min(vals.size(), MAX_TOOLTIP_ROWS);
        for (std::size_t i = 0; i < rows; ++i) {
            ImGui::TextDisabled("[%zu]", i);
            ImGui::SameLine();
            _mark_hover_tex_used(hover_key(key, "attr", attr, i));
            render_value_inline(*vals[i], *cache, key, {.owner = inputs.last_outputs_owner});
        }
        if (vals.size() > rows) ImGui::TextDisabled("... (%zu more)", vals.size() - rows);
    }

    if (node_def.render_body) {
        // The hook's failure is shown where its body would be; whatever it
        // left open is closed by the group first.
        std::optional<std::pair<std::string, std::string>> failure;
        try {
            const ix::Group body;
            node_def.render_body(ctx, node);
        } catch (const std::exception& e) {
            failure.emplace(error_kind(e), e.what());
        } catch (...) {
            failure.emplace("Exception", "unknown error");
        }
        if (failure) {
            ImGui::TextDisabled("render_body error: %s", failure->first.c_str());
            ImGui::TextDisabled("%s", failure->second.c_str());
        }
    } else {
        _render_role_body(ctx, role, node);
    }

    for (const auto& [port, attr] : node.out_attr) {
        const std::optional<int> pin = _canvas_id(attr);
        if (!pin) continue;
        const AttributeScope attribute(*pin, true);
        text(port);
        if (!ImGui::IsItemHovered() || !inputs.hover_previews || !inputs.last_outputs) continue;
        const Dict* outs = inputs.last_outputs->get(node.id);
        const Value* val = outs ? outs->get(port) : nullptr;
        if (!val) continue;
        const ix::Tooltip tip;
        ImGui::TextDisabled("Last output");
        ImGui::Separator();
        const auto cache = _preview_tex_cache(ctx);
        hover_key(key, "out", node.id) += ':';
        key += port;
        _mark_hover_tex_used(key);
        const ix::Id id(attr);
        render_value_inline(*val, *cache, key, {.owner = inputs.last_outputs_owner});
    }
}

// ---------------------------------------------------------------------------
// Node context menu

float NodeGraphEditor::_rename_field_width(std::string_view text) {
    // The field is never wider than 220: a few KB of the text tell that.
    text = text.substr(0, utf8_prefix_size(text, DRAWN_TEXT_MAX_CHARS));
    const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 40.0f;
    return std::min(220.0f, std::max(120.0f, w));
}

void NodeGraphEditor::_render_node_context_menu(const WidgetRenderContext& ctx, const NodeDefinition& node_def,
                                                NodeInstance& node) {
    const ix::PopupContextItem menu("##node_ctx");
    if (!menu) return;
    StateMap& state = _state(ctx);
    if (ImGui::MenuItem("Duplicate")) state.set(_duplicate_request_key(ctx), node.id);
    if (ImGui::MenuItem("Delete")) state.set(_delete_request_key(ctx), node.id);
    ImGui::Separator();
    const auto disconnect = [&](DisconnectSides sides) {
        const auto st = _get_state(ctx);
        const std::size_t n = _disconnect_node(*st, node.id, sides);
        if (n == 0) return;
        _set_status(ctx, "Disconnected " + std::to_string(n) + " link(s).");
        _commit(ctx, *st);
        _request_redraw(ctx);
    };
    if (ImGui::MenuItem("Disconnect Inputs")) disconnect({.inputs = true, .outputs = false});
    if (ImGui::MenuItem("Disconnect Outputs")) disconnect({.inputs = false, .outputs = true});
    if (ImGui::MenuItem("Disconnect All")) disconnect({.inputs = true, .outputs = true});
    ImGui::Separator();
    if (ImGui::MenuItem("Reset Params")) {
        // One undo step, also when every value was its default already.
        const auto st = _get_state(ctx);
        _reset_node_params_to_defaults(*st, node.id, node_def);
        _commit(ctx, *st);
        _request_redraw(ctx);
    }
    ImGui::Separator();

    // The rename text starts from the label each time the menu opens, and is
    // dropped when it closes, so that it never outlives what it named.
    ImGui::TextDisabled("Rename");
    const std::string key = _op_key(ctx, "rename:" + std::to_string(node.id));
    Value* stored = state.find(key);
    if (!stored || !stored->is_string() || ImGui::IsWindowAppearing()) stored = &state.set(key, node.label);
    std::string& rename = *stored->get_if<std::string>();
    ImGui::SetNextItemWidth(_rename_field_width(rename));
    text_field("##rename", rename, TEXT_FIELD_LIMITS);
    _node_drawing_kept.get().rename_open_now.push_back(node.id);
    if (ImGui::Button("Apply")) {
        node.label = rename;
        _request_redraw(ctx);
        if (const auto st = _get_state(ctx); st->nodes.contains(node.id)) _commit(ctx, *st);
    }
}

void NodeGraphEditor::_drop_closed_rename_texts(const WidgetRenderContext& ctx) {
    NodeDrawingKept& kept = _node_drawing_kept.get();
    for (const std::int64_t id : kept.rename_open_before)
        if (std::find(kept.rename_open_now.begin(), kept.rename_open_now.end(), id) == kept.rename_open_now.end())
            _state(ctx).erase(_op_key(ctx, "rename:" + std::to_string(id)));
    kept.rename_open_before.swap(kept.rename_open_now);
    kept.rename_open_now.clear();
}

// ---------------------------------------------------------------------------
// Role bodies

void NodeGraphEditor::_render_role_body(const WidgetRenderContext& ctx, std::string_view role,
                                        const NodeInstance& node) {
    (void)ctx;
    if (role != "note") return;
    const ImVec2 size = _note_size(node.params.get("size"));
    const Value* stored = node.params.get("text");
    const std::string converted = stored && !stored->is_string() ? to_text(*stored) : std::string();
    const std::string_view body = !stored ? std::string_view() : stored->is_string() ? stored->as_string() : converted;
    char id[40];
    std::snprintf(id, sizeof id, "##note_%" PRId64, node.id);
    // The text keeps off the box's edges as a control's text keeps off its
    // frame's; the box keeps the size the note gives it.
    const ix::StyleVar padding(ImGuiStyleVar_WindowPadding, ImGui::GetStyle().FramePadding);
    const ix::Child child(id, size, {.child_flags = ix::ChildFlags::AlwaysUseWindowPadding});
    const ix::TextWrapPos wrap(0.0f);
    // Wrapped text is drawn glyph by glyph, in view or not: however long the
    // text grows, the frame draws a few KB of it.
    text(clip_chars(body, DRAWN_TEXT_MAX_CHARS, _node_drawing_kept.get().body_cut));
}

}  // namespace mosaro
