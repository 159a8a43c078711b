// The run tab of the side panel and the run state behind it: one graph runner
// per editor, breakpoints, the last stored run (outputs, per-node records,
// pause, error), and the tab that runs, steps and continues the graph and
// shows the last run node by node.
//
// Runs are synchronous on the interface thread: a button press runs the graph
// to its end or to its stop before the frame goes on, so the sections below
// the toolbar already show that run. A long compute holds the interface.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <imgui_internal.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/node_editor/compile.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/row_clipper.hpp"

namespace mosaro {

// What the run tab keeps from frame to frame.
struct NodeGraphEditor::RunTabKept {
    // The node ids of _render_run_table's rows and its breakpoints in the
    // last frame, for their storage.
    std::vector<std::int64_t> table_rows;
    std::vector<std::int64_t> table_breakpoints;
    // The heights of the table's rows, measured as drawn and kept by node,
    // for each place drawn.
    RowClippers table_clip;
    // The widest of what each of the table's columns showed, a short value
    // counting up to RUN_TABLE_SHORT_VALUE_EMS font sizes, for the font size
    // they were measured at; and the table's height, for a table that
    // scrolls sideways, whose rows lie in a window of their own.
    std::array<float, 5> table_widest{};
    float table_widest_font = 0.0f;
    float table_height = 0.0f;
    // The widths the table's columns are to have (0 for none yet), as the
    // user left them, in the table as wide as the panel and in the one that
    // scrolls sideways: a panel too narrow for them narrows the columns
    // shown, not these.
    std::array<float, 5> wide_widths{};
    std::array<float, 5> sideways_widths{};
    // What _render_run_outputs draws with, for their storage: the node's
    // output names, a texture key, the keys of the textures shown and the
    // nodes of the last frame's keys.
    std::vector<std::string_view> output_names;
    std::string tex_key;
    TextureKeySet tex_keys;
    SpareKeyNodes spare_key_nodes;
};

namespace {

// The statuses the filters know, and "none" for a node the last run has no record of.
constexpr std::string_view RUN_FILTER_NAMES[] = {"ok", "cached", "skipped", "error", "none"};

// A button as wide as what is left of its table cell.
bool cell_button(const char* label) { return ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 0.0f)); }

// The width a button or a check box takes with its label whole.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
float checkbox_width(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}

// The width of each of `columns` columns of the same width that a table
// without borders lays out in the width left in the window.
float cell_width(int columns) {
    const float between = 2.0f * ImGui::GetStyle().CellPadding.x;
    return (ImGui::GetContentRegionAvail().x - between * static_cast<float>(columns - 1)) / static_cast<float>(columns);
}

// The most columns, up to `most`, whose cells each hold an item `widest`
// wide: what does not fit side by side goes to the next row.
int columns_that_fit(float widest, int most) {
    int columns = most;
    while (columns > 1 && cell_width(columns) < widest) --columns;
    return columns;
}

// The node ids of st in ascending order, into ids (emptied first). Nodes are
// mostly kept in the order of their ids, which then costs no sort.
void sorted_node_ids(const GraphState& st, std::vector<std::int64_t>& ids) {
    ids.clear();
    ids.reserve(st.nodes.size());
    for (const auto& [id, node] : st.nodes) ids.push_back(id);
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
}

std::vector<std::int64_t> sorted_node_ids(const GraphState& st) {
    std::vector<std::int64_t> ids;
    sorted_node_ids(st, ids);
    return ids;
}

// The node table's columns, and the one of them that stretches.
constexpr std::size_t RUN_TABLE_COLUMNS = 5;
constexpr std::size_t RUN_TABLE_TYPE = 1;
using ColumnWidths = std::array<float, RUN_TABLE_COLUMNS>;

// Whether the filters hide the rows of a status: those with a false entry.
bool hidden_by(const Dict& filters, std::string_view status) {
    const Value* flag = filters.get(status);
    return flag && !flag->truthy();
}

}  // namespace

// ---------------------------------------------------------------------------
// Run state

std::shared_ptr<GraphRunner> NodeGraphEditor::_runner(const WidgetRenderContext& ctx) {
    return _shared_entry<GraphRunner>(ctx, _runner_key(ctx));
}

std::set<std::int64_t> NodeGraphEditor::_breakpoints(const WidgetRenderContext& ctx) {
    std::set<std::int64_t> bps;
    if (const Value* stored = _state(ctx).find(_breakpoints_key(ctx))) {
        if (stored->is_list()) {
            for (const Value& item : stored->as_list())
                if (item.is_int()) bps.insert(item.as_int());
        } else if (stored->is_int()) {
            bps.insert(stored->as_int());
        }
    }
    _store_breakpoints(ctx, bps);
    return bps;
}

void NodeGraphEditor::_store_breakpoints(const WidgetRenderContext& ctx, const std::set<std::int64_t>& bps) {
    List list;
    list.reserve(bps.size());
    for (const std::int64_t id : bps) list.emplace_back(id);
    _state(ctx).set(_breakpoints_key(ctx), Value(std::move(list)));
}

void NodeGraphEditor::_read_breakpoints(const WidgetRenderContext& ctx, std::vector<std::int64_t>& ids) {
    ids.clear();
    const Value* stored = _state(ctx).find(_breakpoints_key(ctx));
    if (stored && stored->is_list()) {
        bool normal = true;
        for (const Value& item : stored->as_list()) {
            normal = item.is_int() && (ids.empty() || item.as_int() > ids.back());
            if (!normal) break;
            ids.push_back(item.as_int());
        }
        if (normal) return;
    }
    const std::set<std::int64_t> bps = _breakpoints(ctx);
    ids.assign(bps.begin(), bps.end());
}

std::shared_ptr<const GraphOutputs> NodeGraphEditor::_last_run_outputs(const WidgetRenderContext& ctx) const {
    const std::string& key = _last_run_key(ctx);
    if (auto stored = _find_entry<GraphOutputs>(ctx, key)) return stored;
    // Node drawing asks for every node in every frame: no allocation for "no run".
    static const auto none = std::make_shared<const GraphOutputs>();
    return none;
}

std::shared_ptr<const NodeGraphEditor::RunRecords> NodeGraphEditor::_last_run_info(
    const WidgetRenderContext& ctx) const {
    const std::string& key = _last_run_info_key(ctx);
    if (auto stored = _find_entry<RunRecords>(ctx, key)) return stored;
    static const auto none = std::make_shared<const RunRecords>();
    return none;
}

void NodeGraphEditor::_clear_run_error(const WidgetRenderContext& ctx) {
    _state(ctx).set(_last_run_error_key(ctx), Value(""));
}

void NodeGraphEditor::_set_run_error(const WidgetRenderContext& ctx, std::string message) {
    _state(ctx).set(_last_run_error_key(ctx), Value(message));
    _set_status(ctx, std::move(message));
}

std::string NodeGraphEditor::_run_status_message(const GraphRunResult& rr) {
    if (rr.stopped_at) {
        const std::string node = std::to_string(*rr.stopped_at);
        if (rr.stopped_reason == "breakpoint") return "Stopped at breakpoint: node " + node;
        if (rr.stopped_reason == "error") return "Stopped on error: node " + node;
        return "Stopped: node " + node;
    }
    std::size_t nerr = 0, nok = 0, ncached = 0, nskipped = 0;
    for (const auto& [id, info] : rr.info) {
        if (info.status == "error")
            ++nerr;
        else if (info.status == "ok")
            ++nok;
        else if (info.status == "cached")
            ++ncached;
        else if (info.status == "skipped")
            ++nskipped;
    }
    std::string msg = nerr > 0 ? "Run finished: ok=" : "Run OK: ok=";
    msg += std::to_string(nok) + " cached=" + std::to_string(ncached) + " skipped=" + std::to_string(nskipped);
    if (nerr > 0) msg += " error=" + std::to_string(nerr);
    msg += " (" + std::to_string(rr.outputs.size()) + " node(s))";
    return msg;
}

void NodeGraphEditor::_store_run_result(const WidgetRenderContext& ctx, GraphRunResult rr) {
    std::string message = _run_status_message(rr);
    StateMap& state = _state(ctx);
    // Stored once and never changed: readers share them without copies.
    state.set(_last_run_key(ctx), Value(std::make_shared<GraphOutputs>(std::move(rr.outputs))));
    state.set(_last_run_info_key(ctx), Value(std::make_shared<RunRecords>(std::move(rr.info))));
    if (rr.stopped_at) {
        state.set(_paused_at_key(ctx), Value(*rr.stopped_at));
        state.set(_paused_reason_key(ctx), Value(std::move(rr.stopped_reason)));
    } else {
        state.erase(_paused_at_key(ctx));
        state.erase(_paused_reason_key(ctx));
    }
    _set_status(ctx, std::move(message));
}

// ---------------------------------------------------------------------------
// Run actions

void NodeGraphEditor::_run(RunTabFrame& f, RunRequest request) {
    _clear_run_error(f.ctx);
    try {
        GraphRunResult rr = f.runner->run_traced(f.reg, f.st,
                                                 TracedRunOptions{.strict = false,
                                                                  .targets = std::move(request.targets),
                                                                  .breakpoints = std::move(request.breakpoints),
                                                                  .stop_on_error = f.stop_on_error});
        const std::optional<std::int64_t> stopped_at = rr.stopped_at;
        _store_run_result(f.ctx, std::move(rr));
        if (stopped_at && f.st.nodes.contains(*stopped_at)) _go_to_node(f.ctx, *stopped_at);
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        _set_run_error(f.ctx, describe_current_exception());
    }
    _request_redraw(f.ctx);
}

std::optional<std::vector<std::int64_t>> NodeGraphEditor::_run_order(RunTabFrame& f) {
    try {
        return compile_graph(f.reg, f.st).order;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        _set_run_error(f.ctx, describe_current_exception());
        _request_redraw(f.ctx);
        return std::nullopt;
    }
}

void NodeGraphEditor::_step(RunTabFrame& f, bool from_top) {
    const auto order = _run_order(f);
    if (!order || order->empty()) return;
    RunRequest request;
    if (const auto next = _step_breakpoint(*order, f.paused_at, from_top)) request.breakpoints.push_back(*next);
    _run(f, std::move(request));
}

void NodeGraphEditor::_continue(RunTabFrame& f) {
    const auto order = _run_order(f);
    if (!order) return;
    _run(f, RunRequest{.breakpoints = _continue_breakpoints(_breakpoints(f.ctx), *order, f.paused_at)});
}

std::optional<std::int64_t> NodeGraphEditor::_step_breakpoint(std::span<const std::int64_t> order,
                                                              std::optional<std::int64_t> paused_at, bool from_top) {
    if (paused_at && !from_top) {
        const auto it = std::find(order.begin(), order.end(), *paused_at);
        if (it != order.end()) {
            const auto next = std::next(it);
            if (next == order.end()) return std::nullopt;
            return *next;
        }
    }
    if (order.size() > 1) return order[1];
    return std::nullopt;
}

std::vector<std::int64_t> NodeGraphEditor::_continue_breakpoints(const std::set<std::int64_t>& bps,
                                                                 std::span<const std::int64_t> order,
                                                                 std::optional<std::int64_t> paused_at) {
    std::vector<std::int64_t> kept;
    const auto paused = paused_at ? std::find(order.begin(), order.end(), *paused_at) : order.end();
    if (paused == order.end()) {
        // No pause in this graph: every breakpoint but the (gone) paused node.
        for (const std::int64_t id : bps)
            if (id != paused_at) kept.push_back(id);
        return kept;
    }
    // A run starts at the top, so a breakpoint at or before the pause would
    // stop it again before it gets past the pause.
    for (auto it = std::next(paused); it != order.end(); ++it)
        if (bps.contains(*it)) kept.push_back(*it);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// ---------------------------------------------------------------------------
// The tab

void NodeGraphEditor::_render_run_tab(const WidgetRenderContext& ctx, const NodeRegistry& reg, const GraphState& st,
                                      std::optional<std::int64_t> selected_node_id) {
    StateMap& state = _state(ctx);
    RunTabFrame f{.ctx = ctx, .reg = reg, .st = st, .runner = _runner(ctx)};

    _text("Execution (prototype)");
    ImGui::Separator();

    const std::string& sok_key = _stop_on_error_key(ctx);
    const Value* sok = state.find(sok_key);
    f.stop_on_error = !sok || sok->truthy();
    if (ImGui::Checkbox("Stop on error", &f.stop_on_error)) {
        state.set(sok_key, Value(f.stop_on_error));
        _request_redraw(ctx);
    }

    // The pause as it stands now holds for the whole frame, also after a run
    // of this frame stored another one.
    const std::string& paused_key = _paused_at_key(ctx);
    if (const Value* paused = state.find(paused_key); paused && paused->is_int()) f.paused_at = paused->as_int();
    if (f.paused_at) {
        const std::string& reason_key = _paused_reason_key(ctx);
        const Value* reason = state.find(reason_key);
        f.can_resume = !(reason && reason->is_string() && reason->as_string() == "error");
    }

    _render_run_toolbar(f, selected_node_id);

    const std::string& error_key = _last_run_error_key(ctx);
    if (const Value* err = state.find(error_key); err && err->is_string() && !err->as_string().empty()) {
        ImGui::Spacing();
        // Wrapped, as the hints are, so that a narrow panel cuts none of its words.
        const ix::StyleColor red(ImGuiCol_Text, error_text_color());
        const ix::TextWrapPos wrap(0.0f);
        _text(err->as_string());
    }
    // Read after the toolbar, so that a run of this frame shows at once.
    const std::shared_ptr<const GraphOutputs> outputs = _last_run_outputs(ctx);
    const std::shared_ptr<const RunRecords> records = _last_run_info(ctx);

    _render_run_filters(f, *records);
    _render_run_table(f, *records, _run_filters(ctx), selected_node_id);
    _render_run_outputs(ctx, outputs, *records, selected_node_id);
}

void NodeGraphEditor::_render_run_toolbar(RunTabFrame& f, std::optional<std::int64_t> selected_node_id) {
    ImGui::Spacing();
    // The stored breakpoints, ascending, read at the press.
    auto breakpoints = [&] {
        const std::set<std::int64_t> bps = _breakpoints(f.ctx);
        return std::vector<std::int64_t>(bps.begin(), bps.end());
    };
    enum class Action { Run, RunSelected, Continue, Step, ClearCache, StepFromTop };
    struct ToolbarButton {
        const char* label;
        bool disabled;
        Action action;
    };
    // Two to a row, or one where two do not fit side by side.
    const ToolbarButton buttons[] = {{"Run Graph", false, Action::Run},
                                     {"Run Selected", !selected_node_id, Action::RunSelected},
                                     {"Continue", !f.can_resume, Action::Continue},
                                     {"Step", !f.can_resume, Action::Step},
                                     {"Clear Cache", false, Action::ClearCache},
                                     {"Step (from top)", false, Action::StepFromTop}};
    float widest = 0.0f;
    for (const ToolbarButton& b : buttons) widest = std::max(widest, button_width(b.label));
    const int columns = columns_that_fit(widest, 2);
    // Columns of the same width, whatever the table held before: by their
    // contents' widths, a column that comes back after a narrow panel would
    // be weighed by the width its buttons had there, which is none, and
    // its buttons would stay slivers.
    const ix::Table table("##run_toolbar", columns,
                          ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoSavedSettings);
    if (!table) return;
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        const int column = static_cast<int>(i) % columns;
        if (column == 0) ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(column);
        const ix::Disabled disabled(buttons[i].disabled);
        if (!cell_button(buttons[i].label)) continue;
        switch (buttons[i].action) {
            case Action::Run: _run(f, RunRequest{.breakpoints = breakpoints()}); break;
            case Action::RunSelected:
                if (selected_node_id)
                    _run(f, RunRequest{.targets = std::vector<std::int64_t>{*selected_node_id},
                                       .breakpoints = breakpoints()});
                break;
            case Action::Continue: _continue(f); break;
            case Action::Step: _step(f, false); break;
            case Action::ClearCache:
                f.runner->clear_cache();
                _set_status(f.ctx, "Execution cache cleared.");
                break;
            case Action::StepFromTop: _step(f, true); break;
        }
    }
}

Dict& NodeGraphEditor::_run_filters(const WidgetRenderContext& ctx) {
    Value& stored = _state(ctx)[_run_filters_key(ctx)];
    if (!stored.is_dict()) stored = Value(Dict{});
    Dict& filters = stored.as_dict();
    for (const std::string_view name : RUN_FILTER_NAMES) {
        const Value* flag = filters.get(name);
        if (!flag || !flag->is_bool()) filters.insert_or_assign(std::string(name), Value(true));
    }
    return filters;
}

void NodeGraphEditor::_render_run_filters(RunTabFrame& f, const RunRecords& records) {
    ImGui::Spacing();
    _text_disabled("Nodes");
    ImGui::Separator();
    // The stored map: a click changes it at once, and the table below already follows it.
    Dict& filters = _run_filters(f.ctx);

    // Three to a row, fewer where three do not fit side by side; the
    // button in the cell after the last check box, or under them where it
    // does not fit there.
    float widest = 0.0f;
    for (const std::string_view name : RUN_FILTER_NAMES) widest = std::max(widest, checkbox_width(name.data()));
    const int columns = columns_that_fit(widest, 3);
    const bool button_in_table = std::size(RUN_FILTER_NAMES) % static_cast<std::size_t>(columns) != 0 &&
                                 button_width("Focus first error") <= cell_width(columns);
    {
        const ix::Table table("##run_filters", columns, ImGuiTableFlags_SizingStretchSame);
        if (!table) return;
        for (std::size_t i = 0; i < std::size(RUN_FILTER_NAMES); ++i) {
            const int column = static_cast<int>(i % static_cast<std::size_t>(columns));
            if (column == 0) ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(column);
            const std::string_view name = RUN_FILTER_NAMES[i];  // a literal, so NUL-terminated
            bool shown = filters.at(name).as_bool();
            if (ImGui::Checkbox(name.data(), &shown)) filters.insert_or_assign(std::string(name), Value(shown));
        }
        if (button_in_table) {
            ImGui::TableSetColumnIndex(static_cast<int>(std::size(RUN_FILTER_NAMES) % static_cast<std::size_t>(columns)));
            _render_focus_first_error(f, records);
        }
    }
    if (!button_in_table) _render_focus_first_error(f, records);
}

void NodeGraphEditor::_render_focus_first_error(RunTabFrame& f, const RunRecords& records) {
    if (!ImGui::Button("Focus first error")) return;
    // Filters aside: a failed node is found also while its row is hidden.
    if (const auto first = _first_error_node(f.st, records)) {
        _go_to_node(f.ctx, *first);
        _request_redraw(f.ctx);
    }
}

void NodeGraphEditor::_render_run_table(RunTabFrame& f, const RunRecords& records, const Dict& filters,
                                        std::optional<std::int64_t> selected_node_id) {
    RunTabKept& kept = _run_tab_kept.get();
    // Every column keeps its header and its widest short value whole: the
    // fixed columns are at least as wide as those, and the type column as
    // wide as what is left. A panel narrower than that scrolls the table
    // sideways, where the fixed columns start with only what they need. The
    // user may drag the borders between the columns, within the same rule.
    static constexpr const char* HEADERS[RUN_TABLE_COLUMNS] = {"ID", "Type", "Status", "ms", "BP"};
    static constexpr ColumnWidths FIRST_WIDTHS = {46.0f, 0.0f, 72.0f, 62.0f, 36.0f};
    constexpr std::size_t TYPE = RUN_TABLE_TYPE;
    const float font = ImGui::GetFontSize();
    if (kept.table_widest_font != font) {
        kept.table_widest.fill(0.0f);
        kept.table_widest_font = font;
    }
    ColumnWidths need{};
    for (std::size_t c = 0; c < need.size(); ++c)
        need[c] = std::max(ImGui::CalcTextSize(HEADERS[c]).x, kept.table_widest[c]);
    // Between two columns: their cells' padding and the border.
    const float between = 2.0f * ImGui::GetStyle().CellPadding.x + 1.0f;
    const auto total = [&](const ColumnWidths& widths) {
        float sum = between * static_cast<float>(widths.size() - 1);
        for (const float w : widths) sum += w;
        return sum;
    };
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool sideways = avail < total(need);
    // The table that scrolls sideways is a table of its own, so that
    // neither takes the other's column widths or scrolling.
    std::optional<ix::Id> sideways_scope;
    if (sideways) sideways_scope.emplace("sideways");

    // The widths wanted, a new table's first, each at least what its words
    // need; the type column's the least it may have where it fills what is
    // left of the panel. Dear ImGui fits the columns to their content when
    // the user asks it to (the header's context menu).
    ColumnWidths& wanted = sideways ? kept.sideways_widths : kept.wide_widths;
    const ix::TableResize resize("##run_table", static_cast<int>(RUN_TABLE_COLUMNS));
    ColumnWidths widths = need;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        if (!(wanted[c] > 0.0f)) wanted[c] = sideways ? need[c] : std::max(need[c], FIRST_WIDTHS[c]);
        if (const auto fitted = resize.fitted(static_cast<int>(c))) wanted[c] = *fitted;
        if (c != TYPE || sideways) widths[c] = std::max(need[c], wanted[c]);
    }
    if (const float over = total(widths) - avail; over > 0.0f && !sideways) {
        // Narrower than the widths wanted: each fixed column gives up in
        // proportion what it has over what its words need.
        float spare = 0.0f;
        for (std::size_t c = 0; c < widths.size(); ++c) spare += widths[c] - need[c];
        const float keep = spare > over ? 1.0f - over / spare : 0.0f;
        for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = need[c] + std::floor((widths[c] - need[c]) * keep);
    }
    // A border the user dragged or double-clicked to fit a column, within
    // what each column's words need; a column widened alone widens the
    // table as far as the panel holds the type column's words, or without
    // end where the table scrolls sideways.
    resize.apply(widths, wanted, {.min_widths = need, .room = sideways ? FLT_MAX : avail - total(widths)});
    if (!sideways) widths[TYPE] = need[TYPE];

    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable |
                            ImGuiTableFlags_SizingFixedFit;
    ImVec2 outer_size(0.0f, 0.0f);
    if (sideways) {
        flags |= ImGuiTableFlags_ScrollX;
        // As high as its rows, so that the panel scrolls them, not the table.
        const float rows_height = kept.table_height > 0.0f
                                      ? kept.table_height
                                      : static_cast<float>(f.st.nodes.size() + 1) * RowClipper::control_row_height();
        outer_size.y = rows_height + ImGui::GetStyle().ScrollbarSize;
    }
    std::array<ix::TableColumn, RUN_TABLE_COLUMNS> columns;
    for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c] = c == TYPE ? ix::TableColumn{HEADERS[c], ImGuiTableColumnFlags_WidthStretch}
                               : ix::TableColumn{HEADERS[c], ImGuiTableColumnFlags_WidthFixed, widths[c]};
    const ix::Table table("##run_table", static_cast<int>(RUN_TABLE_COLUMNS), flags, outer_size,
                          sideways ? total(widths) : 0.0f, {.columns = columns, .hold_column_widths = true});
    if (!table) return;
    // Where the table's content is, from the start of its window's content,
    // which the row clipper moves with what it draws when it scrolls.
    const auto content_y = [] {
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        return window->DC.CursorPos.y - window->DC.CursorStartPos.y;
    };
    const float top = content_y();
    ImGui::TableHeadersRow();
    // What a cell just drawn showed: its width counts for its column.
    const float short_value = RUN_TABLE_SHORT_VALUE_EMS * font;
    const auto measure = [&](int column, float width) {
        float& widest = kept.table_widest[static_cast<std::size_t>(column)];
        widest = std::max(widest, std::min(width, short_value));
    };

    std::vector<std::int64_t>& bps = kept.table_breakpoints;
    _read_breakpoints(f.ctx, bps);
    static const NodeRunInfo NO_RECORD{.status = "none"};
    const auto record_of = [&](std::int64_t id) -> const NodeRunInfo& {
        const NodeRunInfo* found = records.get(id);
        return found ? *found : NO_RECORD;
    };

    // The rows, worked out in full; only those in view are drawn.
    std::vector<std::int64_t>& rows = kept.table_rows;
    sorted_node_ids(f.st, rows);
    const bool filtering = std::any_of(filters.begin(), filters.end(),
                                       [](const auto& entry) { return !entry.second.truthy(); });
    if (filtering) std::erase_if(rows, [&](std::int64_t id) { return hidden_by(filters, record_of(id).status); });

    const auto draw_row = [&](std::int64_t id) {
        const NodeRunInfo& info = record_of(id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char id_text[24];
        const auto printed = std::to_chars(id_text, id_text + sizeof id_text - 1, id);
        *printed.ptr = '\0';
        if (ImGui::Selectable(id_text, selected_node_id == id, 0, ImVec2(0.0f, 0.0f))) {
            _go_to_node(f.ctx, id);
            _request_redraw(f.ctx);
        }
        measure(0, ImGui::CalcTextSize(id_text).x);

        ImGui::TableSetColumnIndex(1);
        _text(f.st.nodes.at(id).type);
        measure(1, ImGui::GetItemRectSize().x);

        ImGui::TableSetColumnIndex(2);
        if (info.status == "error") {
            {
                const ix::StyleColor red(ImGuiCol_Text, error_text_color());
                _text("error");
            }
            if (ImGui::IsItemHovered() && (!info.error.empty() || !info.traceback.empty())) {
                const ix::Tooltip tip;
                _render_run_failure(info);
            }
        } else {
            _text_disabled(info.status.empty() || info.status == "none" ? std::string_view("-")
                                                                        : std::string_view(info.status));
        }
        measure(2, ImGui::GetItemRectSize().x);

        ImGui::TableSetColumnIndex(3);
        _text_disabled(_run_time_text(info.time_ms));
        measure(3, ImGui::GetItemRectSize().x);

        ImGui::TableSetColumnIndex(4);
        const ix::Id row(id);
        bool on = std::binary_search(bps.begin(), bps.end(), id);
        const bool clicked = ImGui::Checkbox("##bp", &on);
        measure(4, ImGui::GetItemRectSize().x);
        if (clicked) {
            std::set<std::int64_t> changed(bps.begin(), bps.end());
            if (on)
                changed.insert(id);
            else
                changed.erase(id);
            _store_breakpoints(f.ctx, changed);
            bps.assign(changed.begin(), changed.end());  // the rows below see the change
            _request_redraw(f.ctx);
        }
    };
    // A type name or a status may hold line breaks, so rows differ in height:
    // each is measured when drawn and kept with its node, so that nodes added
    // or removed out of view move nothing in view. A row of one line is as
    // high as its check box.
    RowClipper& clip = kept.table_clip.at(ImGui::GetID("##rows"));
    clip.begin(rows, RowClipper::control_row_height(), RowClipper::Layout::TableRows);
    while (const std::optional<std::size_t> i = clip.next()) draw_row(rows[*i]);
    kept.table_height = content_y() - top;
}

void NodeGraphEditor::_render_run_outputs(const WidgetRenderContext& ctx,
                                          const std::shared_ptr<const GraphOutputs>& outputs_owner,
                                          const RunRecords& records, std::optional<std::int64_t> selected_node_id) {
    const GraphOutputs& outputs = *outputs_owner;
    ImGui::Spacing();
    if (!selected_node_id) {
        _hint("Select a node to inspect outputs.");
        return;
    }
    const std::int64_t node_id = *selected_node_id;
    // Texts and ids made from the node id, in a buffer: a steady frame allocates nothing.
    char text[64];
    const auto with_id = [&](const char* start) {
        std::snprintf(text, sizeof text, "%s%" PRId64, start, node_id);
        return static_cast<const char*>(text);
    };

    const Dict* out = outputs.get(node_id);
    if (!out || out->empty()) {
        _hint("No outputs (run first, or node has none).");
    } else {
        _text_disabled(with_id("Outputs for node "));
        ImGui::Separator();
        const std::shared_ptr<PreviewTextureCache> cache = _preview_tex_cache(ctx);
        const std::string prefix = _node_texture_prefix(node_id);
        RunTabKept& kept = _run_tab_kept.get();
        clear_keeping(kept.tex_keys, kept.spare_key_nodes);
        bool shown = false;
        {
            const ix::Table table(with_id("##outs_"), 2,
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable |
                                      ImGuiTableFlags_SizingStretchProp);
            if (table) {
                shown = true;
                ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, 140.0f);
                ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableHeadersRow();
                _output_names(*out, kept.output_names);
                for (const std::string_view name : kept.output_names) {
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    _text(name);
                    ImGui::TableSetColumnIndex(1);
                    const ix::Id row(name);
                    kept.tex_key.assign(prefix).append(name);
                    render_value_inline(*out->get(name), *cache, kept.tex_key, {.owner = outputs_owner});
                    insert_reusing(kept.tex_keys, kept.spare_key_nodes, kept.tex_key);
                }
            }
        }
        if (shown)
            cleanup_unused_textures(*cache, prefix, kept.tex_keys);
        else
            _text(_preview_text(Value(*out), true, PANEL_TEXT_MAX_CHARS).text);
    }

    // A failed node has no outputs, and its log is what tells why.
    const NodeRunInfo* info = records.get(node_id);
    if (!info || info->log.empty()) return;
    ImGui::Spacing();
    _text_disabled("Log");
    const ix::Child box(with_id("##run_log_"), ImVec2(0.0f, 120.0f),
                        {.window_flags = ImGuiWindowFlags_HorizontalScrollbar});
    _text(info->log);
}

std::optional<std::int64_t> NodeGraphEditor::_first_error_node(const GraphState& st, const RunRecords& records) {
    for (const std::int64_t id : sorted_node_ids(st)) {
        const NodeRunInfo* info = records.get(id);
        if (info && info->status == "error") return id;
    }
    return std::nullopt;
}

void NodeGraphEditor::_render_run_failure(const NodeRunInfo& info) {
    const std::string_view error = info.error;
    // The trace of a failure starts with the failure itself, the error text
    // already shown; a long trace may be cut short inside that text.
    std::string_view trace = info.traceback;
    if (!error.empty()) {
        if (trace.starts_with(error) && (trace.size() == error.size() || trace[error.size()] == '\n'))
            trace.remove_prefix(std::min(trace.size(), error.size() + 1));
        else if (error.starts_with(trace))
            trace = {};
    }
    // The trace's first RUN_TRACE_MAX_CHARS characters at most, and a mark
    // of how much of it follows.
    const std::size_t cut = utf8_prefix_size(trace, RUN_TRACE_MAX_CHARS);
    const std::string_view shown_trace = trace.substr(0, cut);
    const TooltipTextOptions trace_options{.after = trace.substr(cut)};
    // A long error leaves the trace under it the room it needs, up to half
    // the tooltip (a separator is a line of no height between two gaps).
    float below = 0.0f;
    if (!trace.empty())
        below = 2.0f * ImGui::GetStyle().ItemSpacing.y +
                std::min(_tooltip_text_height(shown_trace, trace_options), 0.5f * ix::tooltip_room().y);
    draw_tooltip_text(error.empty() ? std::string_view("error") : error, {.below = below});
    if (trace.empty()) return;
    ImGui::Separator();
    draw_tooltip_text(shown_trace, trace_options);
}

std::string NodeGraphEditor::_run_time_text(double ms) {
    if (!(ms > 0.0)) return {};
    char buf[400];  // the largest double has 309 digits before the point
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 2);
    if (ec != std::errc{}) return {};
    return std::string(buf, end);
}

}  // namespace mosaro
