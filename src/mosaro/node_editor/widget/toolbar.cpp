// The editor's toolbar row and its tools popup (view toggles, arrange, node
// packs, the graph as JSON on the clipboard, graph files), and the
// replacement of the whole graph that Clear Graph, Import and Load share.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/files.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "mosaro/platform/file_dialogs.hpp"

namespace mosaro {

namespace nc = node_canvas;

// What the toolbar keeps from frame to frame.
struct NodeGraphEditor::ToolbarKept {
    // The status line as _render_toolbar drew it last (cut as drawn).
    std::string status;
};

namespace {

constexpr float FIELD_WIDTH = 260.0f;
constexpr float ROW_SPACING = 8.0f;

double est_button(const char* label) { return ImGui::CalcTextSize(label).x + 22.0; }
double est_checkbox(const char* label) { return ImGui::GetFrameHeight() + ImGui::CalcTextSize(label).x + 16.0; }

// Places the controls of the toolbar row: each after the previous one on its
// line while its estimated width fits in the room left there, else at the
// start of the next line (where Dear ImGui's cursor already stands).
class RowLayout {
public:
    void place(double est_w) {
        if (_first) {
            _first = false;
            return;
        }
        const double right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        const double room = right_edge - ImGui::GetItemRectMax().x - ROW_SPACING;
        if (!(est_w > room)) ImGui::SameLine(0.0f, ROW_SPACING);  // a NaN keeps the line
    }

private:
    bool _first = true;
};

// A checkbox on a flag kept under key (absent: default_on; any other value
// by its truth). A click stores the new value and returns it.
std::optional<bool> flag_checkbox(StateMap& state, const char* label, const std::string& key, bool default_on) {
    const Value* stored = state.find(key);
    bool on = stored ? stored->truthy() : default_on;
    if (!ImGui::Checkbox(label, &on)) return std::nullopt;
    state.set(key, Value(on));
    return on;
}

void hover_tooltip(const char* text) {
    if (!ImGui::IsItemHovered()) return;
    const ix::Tooltip tip;
    ImGui::TextUnformatted(text);
}

}  // namespace

// A field of the toolbar's width on the text kept under key (absent:
// fallback; another kind of value: its text form, stored as text from its
// first display); returns the text as it stands after the user's edit.
std::string NodeGraphEditor::_stored_text_field(StateMap& state, const char* label, std::string_view key,
                                                std::string_view fallback) {
    std::string& text = _stored_text(state, key, fallback);
    ImGui::SetNextItemWidth(FIELD_WIDTH);
    text_field(label, text, TEXT_FIELD_LIMITS);
    return text;
}

namespace {

// The status line (one line of text) in the room left on the row's last
// line, cut to that room, in grey, and the whole message in a tooltip when
// any of it is not shown. A message never makes the toolbar taller, so the canvas
// below keeps its height (and what lies at its bottom stays in view) however
// long the message is.
void status_in_room_left(std::string_view line, std::string_view whole) {
    ImGui::SameLine(0.0f, ROW_SPACING);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 full = ImGui::CalcTextSize(line.data(), line.data() + line.size());
    const float room = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect box(at, ImVec2(at.x + std::min(full.x, room), at.y + full.y));
    ImGui::ItemSize(box.GetSize(), 0.0f);
    if (!ImGui::ItemAdd(box, 0)) return;
    {
        const ix::StyleColor grey(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        // Clipped at the room's right end and the window's bottom only: a
        // glyph that reaches below the line or past its advance is drawn whole.
        const float right = at.x + room;
        ImGui::RenderTextEllipsis(window->DrawList, box.Min, ImVec2(right, window->ClipRect.Max.y), right, right,
                                  line.data(), line.data() + line.size(), &full);
    }
    const bool cut = full.x > room || line != whole;
    if (cut && ImGui::IsItemHovered()) {
        const ix::Tooltip tip;
        draw_tooltip_text(whole);
    }
}

// The keys of a graph dictionary and of a graph file payload: an object
// holding none of them is not a graph.
bool has_graph_key(const Value& data) {
    for (const char* key : {"nodes", "links", "counters", "graph", "graph_version", "schema_version"})
        if (data.contains(key)) return true;
    return false;
}

// The texture cache entries whose keys begin with prefix, released.
void release_textures(const std::shared_ptr<PreviewTextureCache>& cache, std::string_view prefix) {
    if (cache) cleanup_unused_textures(*cache, prefix, {});
}

}  // namespace

// ---------------------------------------------------------------------------
// The row

void NodeGraphEditor::_render_toolbar(const WidgetRenderContext& ctx, GraphState& st) {
    const std::shared_ptr<NodeRegistry> reg = _get_registry();
    const std::shared_ptr<UndoRedo> hist = _history(ctx, st);
    StateMap& state = _state(ctx);
    // Read before any control acts: a message set in this call shows from the
    // next frame. Copied, as far as a frame draws it, into a buffer kept with
    // the editor, so that a steady status costs no allocation.
    std::string& status = _toolbar_kept.get().status;
    clip_chars_into(_status_text(ctx), DRAWN_TEXT_MAX_CHARS, status);
    // The row shows the message's first line; the rest is in its tooltip.
    if (const std::size_t end = status.find('\n'); end != std::string::npos)
        status.replace(end, std::string::npos, "...");
    const nc::ContextPtr canvas_ctx = _imnodes_ctx(ctx);
    const CurrentCanvas canvas(canvas_ctx.get());

    // The graph the controls work on: st until Undo or Redo puts another in its place.
    GraphState* graph = &st;
    std::shared_ptr<GraphState> replacement;
    const auto restore = [&](const Snapshot& snap) {
        if (!snap) return;
        _restore_snapshot(ctx, *snap);
        replacement = _get_state(ctx);
        graph = replacement.get();
    };

    RowLayout row;
    row.place(est_checkbox("G"));
    const std::string& grid_key = _grid_lines_key(ctx);
    if (flag_checkbox(state, "G", grid_key, true)) _request_redraw(ctx);
    hover_tooltip("Grid: show/hide background grid lines.");

    row.place(est_checkbox("M"));
    const std::string& minimap_key = _minimap_key(ctx);
    if (flag_checkbox(state, "M", minimap_key, false)) _request_redraw(ctx);
    hover_tooltip("MiniMap: show/hide minimap.");

    row.place(est_button("Home"));
    if (ImGui::Button("Home")) {
        nc::EditorContextResetPanning(ImVec2(0.0f, 0.0f));
        _request_redraw(ctx);
    }

    const Value* selected = state.find(_selection_key(ctx));
    const bool has_focus = selected && selected->is_int();
    row.place(est_button("Focus"));
    {
        const ix::Disabled off(!has_focus);
        if (ImGui::Button("Focus") && has_focus && _focus_node_center(ctx, selected->as_int())) _request_redraw(ctx);
    }

    row.place(est_button("Undo"));
    {
        const ix::Disabled off(!hist->can_undo());
        if (ImGui::Button("Undo")) restore(hist->undo_once());
    }
    row.place(est_button("Redo"));
    {
        const ix::Disabled off(!hist->can_redo());
        if (ImGui::Button("Redo")) restore(hist->redo_once());
    }

    row.place(est_button("Copy"));
    if (ImGui::Button("Copy")) (void)_copy_selected(ctx, *reg, *graph);
    row.place(est_button("Paste"));
    if (ImGui::Button("Paste") && _paste_from_clipboard(ctx, *reg, *graph) > 0) _commit(ctx, *graph);

    row.place(est_button("Tools"));
    if (ImGui::Button("Tools")) ImGui::OpenPopup("##ne_tools");

    if (!status.empty()) status_in_room_left(status, _status_text(ctx));

    _render_tools_popup(ctx, *reg, *graph);
    ImGui::Separator();
}

// ---------------------------------------------------------------------------
// The tools popup

void NodeGraphEditor::_render_tools_popup(const WidgetRenderContext& ctx, NodeRegistry& reg, GraphState& st) {
    const ix::Popup popup("##ne_tools");
    if (!popup) return;
    try {
        // A section that replaced the graph leaves the next ones the new one.
        GraphState* graph = &st;
        std::shared_ptr<GraphState> replacement;
        const auto current = [&]() -> GraphState& {
            if (!_is_current_graph(ctx, *graph)) {
                replacement = _get_state(ctx);
                graph = replacement.get();
            }
            return *graph;
        };
        _render_view_section(ctx);
        _render_arrange_section(ctx, current());
        _render_packs_section(ctx, reg);
        ImGui::Separator();
        _render_clipboard_section(ctx, current());
        ImGui::Separator();
        _render_file_section(ctx, current());
    } catch (const std::exception& e) {
        _set_status(ctx, describe(e));
    } catch (...) {
        _set_status(ctx, describe_current_exception());
    }
}

void NodeGraphEditor::_render_view_section(const WidgetRenderContext& ctx) {
    StateMap& state = _state(ctx);
    ImGui::TextDisabled("View");
    if (const std::optional<bool> on = flag_checkbox(state, "Hover Preview", _hover_previews_key(ctx), true)) {
        if (!*on) release_textures(_find_entry<PreviewTextureCache>(ctx, _preview_textures_key(ctx)), "hover:");
        _request_redraw(ctx);
    }
    if (flag_checkbox(state, "Run Overlay", _run_overlay_key(ctx), true)) _request_redraw(ctx);
    ImGui::Separator();
}

void NodeGraphEditor::_render_arrange_section(const WidgetRenderContext& ctx, GraphState& st) {
    static constexpr std::pair<const char*, std::string_view> ITEMS[] = {
        {"Align Left (X=min)", "align_left"},     {"Align Right (X=max)", "align_right"},
        {"Align Top (Y=min)", "align_top"},       {"Align Bottom (Y=max)", "align_bottom"},
        {"Distribute X", "distribute_x"},         {"Distribute Y", "distribute_y"},
    };
    ImGui::TextDisabled("Arrange");
    for (const auto& [label, mode] : ITEMS) {
        if (mode == "distribute_x") ImGui::Separator();
        if (ImGui::MenuItem(label)) {
            _arrange_selected(ctx, st, mode);
            _commit(ctx, st);
        }
    }
    ImGui::Separator();
}

void NodeGraphEditor::_render_packs_section(const WidgetRenderContext& ctx, NodeRegistry& reg) {
    ImGui::TextDisabled("Packs");
    const PackCatalogue& catalogue = _pack_catalogue();
    int index = 0;
    for (const NodePack& pack : catalogue.packs()) {
        const ix::Id id(index++);
        if (ImGui::MenuItem(("Load " + pack.id).c_str())) {
            register_pack(reg, pack);
            _set_status(ctx, "Loaded pack: " + pack.id);
        }
    }
    const std::string typed = _stored_text_field(_state(ctx), "Module##pack_module", _nav_key(ctx, "pack_module"), "");
    ImGui::SameLine();
    if (ImGui::Button("Load##pack_module")) {
        const std::string name(strip(typed));
        catalogue.load(reg, name);
        _set_status(ctx, "Loaded pack module: " + name);
    }
}

void NodeGraphEditor::_render_clipboard_section(const WidgetRenderContext& ctx, GraphState& st) {
    ImGui::TextDisabled("Clipboard");
    if (ImGui::MenuItem("Export JSON")) {
        const std::string text = dumps_json(dump_graph(st), {.indent = 2, .sort_keys = false});
        ImGui::SetClipboardText(text.c_str());
        _set_status(ctx, "Exported to clipboard.");
    }
    if (ImGui::MenuItem("Import JSON")) {
        const char* clip = ImGui::GetClipboardText();
        const std::string_view text = clip ? clip : "";
        if (strip(text).empty()) {
            _set_status(ctx, "Import: clipboard empty.");
            return;
        }
        const Value data = parse_json(text);
        if (data.is_dict() && !has_graph_key(data)) {
            _set_status(ctx, "Import: clipboard holds no graph.");
            return;
        }
        auto imported = std::make_shared<GraphState>(load_graph(data));
        check_param_depth(*imported);
        _replace_whole_graph(ctx, std::move(imported));
        _set_status(ctx, "Imported from clipboard.");
    }
}

void NodeGraphEditor::_render_file_section(const WidgetRenderContext& ctx, GraphState& st) {
    StateMap& state = _state(ctx);
    ImGui::TextDisabled("File");
    const std::string key = _nav_key(ctx, "file_path");
    const std::string path = _stored_text_field(state, "##graph_file_path", key, "graph.json");
    const auto take = [&](const std::optional<std::string>& chosen) {
        if (!chosen || chosen->empty()) return;
        state.set(key, Value(*chosen));
        _request_redraw(ctx);
    };
    ImGui::SameLine();
    if (ImGui::Button("Browse Load##graph_file_browse_load")) {
        static const FileFilters filters{{"Graph JSON", {"*.json"}}, {"All files", {"*.*"}}};
        take(open_file("Load graph", _file_dialog_start_dir(path), filters));
    }
    ImGui::SameLine();
    if (ImGui::Button("Browse Save##graph_file_browse_save"))
        take(save_file("Save graph", _file_dialog_start_dir(path)));

    // A path the user types may name a FIFO or a device: the frame must not
    // wait on one or read one without end, so only files are read or replaced.
    if (ImGui::Button("Save")) {
        save_graph_to_file(path, st, {.regular_only = true});
        _set_status(ctx, "Saved: " + path);
    }
    ImGui::SameLine();
    if (ImGui::Button("Load")) {
        GraphState loaded = load_graph_from_file(path, {.regular_only = true});
        check_param_depth(loaded);
        _load_whole_graph(ctx, std::move(loaded));
        _set_status(ctx, "Loaded: " + path);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Clear Graph")) {
        _replace_whole_graph(ctx, std::make_shared<GraphState>());
        _set_status(ctx, "Cleared.");
    }
}

// ---------------------------------------------------------------------------
// Replacing the whole graph

void NodeGraphEditor::_replace_whole_graph(const WidgetRenderContext& ctx, std::shared_ptr<GraphState> g) {
    if (!g) throw TypeError("the editor's graph cannot be replaced by nothing");
    if (const auto old = _find_entry<GraphState>(ctx, _graph_key(ctx))) _commit(ctx, *old);
    const std::shared_ptr<GraphState> fresh = g;
    _replace_graph(ctx, std::move(g));
    _commit(ctx, *fresh);
    _drop_run_state(ctx);
}

void NodeGraphEditor::_load_whole_graph(const WidgetRenderContext& ctx, GraphState loaded) {
    const std::shared_ptr<GraphState> st = _get_state(ctx);
    _commit(ctx, *st);
    *st = std::move(loaded);
    _forget_old_graph(ctx);
    _rebuild_attr_index(*st);
    _commit(ctx, *st);
    _drop_run_state(ctx);
}

void NodeGraphEditor::_drop_run_state(const WidgetRenderContext& ctx) {
    StateMap& state = _state(ctx);
    for (const std::string& key : {_last_run_key(ctx), _last_run_info_key(ctx), _last_run_error_key(ctx),
                                   _paused_at_key(ctx), _paused_reason_key(ctx), _breakpoints_key(ctx),
                                   _runner_key(ctx)})
        state.erase(key);
    release_textures(_find_entry<PreviewTextureCache>(ctx, _preview_textures_key(ctx)), "");
}

std::string NodeGraphEditor::_file_dialog_start_dir(std::string_view path) {
    const std::string expanded = expand_user(std::filesystem::path(std::string(path))).string();
    const bool absolute = expanded.starts_with('/');
    std::vector<std::string_view> parts;
    std::string_view rest = expanded;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('/');
        const std::string_view part = rest.substr(0, cut);
        if (!part.empty() && part != ".") parts.push_back(part);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    if (!parts.empty()) parts.pop_back();
    if (parts.empty()) return absolute ? "/" : ".";
    std::string folder = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) folder += '/';
        folder += parts[i];
    }
    return folder;
}

const PackCatalogue& NodeGraphEditor::_pack_catalogue() const { return builtin_pack_catalogue(); }

}  // namespace mosaro
