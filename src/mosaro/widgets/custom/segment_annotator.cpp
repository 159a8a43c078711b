// The annotator's data, queries, colours, series cache and frame. The legend
// and the plot are drawn in segment_annotator_legend.cpp and
// segment_annotator_plot.cpp.

#include "mosaro/widgets/custom/segment_annotator.hpp"

#include <imgui.h>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

// Until set_data is called the state keeps its defaults: zero samples, no selection, and a cache
// marked stale.
SegmentAnnotator::SegmentAnnotator(Fields fields) : _f(std::move(fields)) {}

// ---------------------------------------------------------------- loading

namespace {

// Shared by both set_data overloads, so that typed and dynamic tables fail with the same error.
[[noreturn]] void throw_not_rectangular() { throw ValueError("data_2d must be rectangular (all rows same length)"); }

// Must run before _commit_data, which stores the names without checking their count again.
void check_name_count(std::int64_t m, std::size_t k) {
    if (static_cast<std::size_t>(m) != k)
        throw ValueError("series_names length mismatch: expected " + std::to_string(m) + ", got " + std::to_string(k));
}

// Numbers the series by position: m = 3 gives "0", "1", "2", and m = 0 gives no names.
std::vector<std::string> default_names(std::int64_t m) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(m));
    for (std::int64_t j = 0; j < m; ++j) names.push_back(std::to_string(j));
    return names;
}

}  // namespace

// All checks run before the table is flattened, and the result stays in locals until _commit_data,
// so a throw leaves the old table in place.
void SegmentAnnotator::set_data(const std::vector<std::vector<double>>& rows,
                                const std::optional<std::vector<std::string>>& series_names) {
    const std::int64_t n = static_cast<std::int64_t>(rows.size());
    // The first row sets the width. An empty table has width 0, so names given with it must be an
    // empty list.
    const std::size_t m = rows.empty() ? 0 : rows.front().size();
    for (const auto& row : rows)
        if (row.size() != m) throw_not_rectangular();
    if (series_names) check_name_count(static_cast<std::int64_t>(m), series_names->size());
    std::vector<double> data;
    data.reserve(rows.size() * m);
    // Rows are appended end to end, which makes the row-major layout: with m = 3, sample 1 of
    // series 2 lands at 1 * 3 + 2 = 5.
    for (const auto& row : rows) data.insert(data.end(), row.begin(), row.end());
    _commit_data(std::move(data), n, static_cast<std::int64_t>(m),
                 series_names ? *series_names : default_names(static_cast<std::int64_t>(m)));
}

// Converts into local vectors, then hands over to _commit_data as the typed overload does.
void SegmentAnnotator::set_data(const Value& rows, const Value& series_names) {
    if (!rows.is_list()) throw TypeError("data_2d must be a list of rows, not " + rows.type_name());
    const List& table = rows.as_list();
    std::vector<double> data;
    std::size_t m = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Value& row = table[i];
        if (!row.is_list()) throw TypeError("a row of data_2d must be a list, not " + row.type_name());
        if (i == 0) {
            m = row.size();
            data.reserve(table.size() * m);
        }
        // Conversion runs over the whole table before the lengths are compared, so a table with
        // both a bad value and a short row reports the bad value.
        for (const Value& v : row.as_list()) data.push_back(to_float(v));
    }
    // Every row is known to be a list by now, so size() is its element count.
    for (const Value& row : table)
        if (row.size() != m) throw_not_rectangular();
    std::vector<std::string> names;
    if (series_names.is_none()) {
        names = default_names(static_cast<std::int64_t>(m));
    } else {
        if (!series_names.is_list())
            throw TypeError("series_names must be a list of names, not " + series_names.type_name());
        check_name_count(static_cast<std::int64_t>(m), series_names.size());
        for (const Value& name : series_names.as_list()) names.push_back(to_text(name));
    }
    _commit_data(std::move(data), static_cast<std::int64_t>(table.size()), static_cast<std::int64_t>(m),
                 std::move(names));
}

// Everything has been checked: from here on nothing fails but allocation,
// which happens before the first field changes.
void SegmentAnnotator::_commit_data(std::vector<double> data, std::int64_t n, std::int64_t m,
                                    std::vector<std::string> names) {
    std::vector<Segment> first;
    // With no samples the list stays empty; otherwise one segment [0, n) covers them all.
    if (n > 0) first.push_back(Segment{0, n, _f.default_label});
    segments::SegmentList segs(first);
    segments::ViewWindow view;
    view.xmin = 0.0;
    // Without samples the window is 0 to 1, so that it never has zero width.
    view.xmax = n > 0 ? static_cast<double>(n) : 1.0;
    segments::fit_y(n > 0 && m > 0 ? std::span<const double>(data) : std::span<const double>(), view.ymin, view.ymax);

    _s.data = std::move(data);
    _s.n = n;
    _s.m = m;
    _s.series_names = std::move(names);
    // Goes through _set_segments so that the revision rises and everything worked out from the old
    // segments is rebuilt.
    _set_segments(std::move(segs));
    _s.cursor_idx = 0;
    _s.active_range.reset();
    // The colours and the used hues are two views of one assignment and must be cleared together.
    _s.label_color.clear();
    _s.used_hues.reset();
    _s.view = view;
    _s.y_auto_fixed = true;
    _s.cache_dirty = true;
}

// ---------------------------------------------------------------- queries

std::optional<Segment> SegmentAnnotator::active_segment() const {
    if (!_s.active_range) return std::nullopt;
    const auto [a, b] = *_s.active_range;
    // Both bounds must match: a selection of [10, 20) inside a segment [0, 50) yields nothing.
    for (const Segment& s : _s.segments)
        if (s.start == a && s.end == b) return s;
    return std::nullopt;
}

const std::vector<Label>& SegmentAnnotator::get_labels() const {
    // _labels_revision starts at UINT64_MAX, so the first call builds the list even at revision 0.
    // The returned reference is to this cache, whose contents change on the first call after an
    // edit.
    if (_labels_revision != _s.segments_revision) {
        _labels = segments::sorted_labels(_s.segments);
        _labels_revision = _s.segments_revision;
    }
    return _labels;
}

void SegmentAnnotator::set_active_label(const Label& label) {
    if (!_s.active_range) return;
    set_label_for_range(_s.active_range->first, _s.active_range->second, label);
}

void SegmentAnnotator::set_label_for_range(std::int64_t start, std::int64_t end, const Label& label) {
    _s.segments.apply_label(start, end, label, _s.n);
    // Raised on every call, even when the range turns out empty; that costs the caches one rebuild
    // and nothing else.
    ++_s.segments_revision;
}

void SegmentAnnotator::_set_segments(segments::SegmentList segments) {
    _s.segments = std::move(segments);
    ++_s.segments_revision;
}

// ---------------------------------------------------------------- colours

Rgba SegmentAnnotator::color_for_label(const Label& label) {
    // Tested before the map, so the default label never takes a hue and a changed default_bg shows
    // at once.
    if (label == _f.default_label) return _f.default_bg;
    if (auto it = _s.label_color.find(label); it != _s.label_color.end()) return it->second;
    const int hue = segments::pick_hue(segments::label_start_hue(label), _s.used_hues);
    const Rgba colour = segments::hue_color(hue);
    _s.label_color.emplace(label, colour);
    // The hue is the bit's index, so it must lie in 0 to 359; set() throws beyond that.
    _s.used_hues.set(static_cast<std::size_t>(hue));
    return colour;
}

Rgba SegmentAnnotator::bg_tint_for_label(const Label& label) {
    if (label == _f.default_label) return _f.default_bg;
    const Rgba c = color_for_label(label);
    // Only the alpha is replaced, so a tint follows its label's colour, while default_bg keeps its
    // own alpha.
    return {c[0], c[1], c[2], _f.segment_bg_alpha};
}

// ---------------------------------------------------------------- cache

void SegmentAnnotator::_ensure_cache() {
    if (!_s.cache_dirty) return;
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(_s.n, 0));
    const std::size_t m = static_cast<std::size_t>(std::max<std::int64_t>(_s.m, 0));
    // Built aside and swapped in, so that a failed build leaves the old cache marked stale.
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    std::vector<std::vector<double>> ys(m, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Turns the row-major table into one contiguous array per series: with n = 2 and m = 3,
        // ys[2] becomes data[2], data[5].
        const double* row = _s.data.data() + i * m;
        for (std::size_t j = 0; j < m; ++j) ys[j][i] = row[j];
    }
    // Moving the arrays keeps their storage, which the summaries refer to.
    std::vector<plot_canvas::LineSummary> summaries;
    summaries.reserve(m);
    for (const std::vector<double>& series : ys) summaries.emplace_back(series);
    _s.x = std::move(x);
    _s.ys = std::move(ys);
    _s.summaries = std::move(summaries);
    // Cleared last, once x, ys and summaries all belong to the same table.
    _s.cache_dirty = false;
}

// ---------------------------------------------------------------- frame

const SegmentAnnotator::KeyTexts& SegmentAnnotator::_key_texts() {
    KeyTexts& t = _key_texts_cache;
    // scope_id carries a fixed prefix, so it is non-empty once made, even for an empty key.
    if (!t.scope_id.empty() && t.key == _f.key) return t;  // scope_id is empty only until first made
    // For the key "gait" this gives "##segann_gait", "##segplot_gait" and the entries
    // "gait__cursor_idx", "gait__segments" and "gait__active_range".
    t = KeyTexts{.key = _f.key,
                 .scope_id = "##segann_" + _f.key,
                 .plot_id = "##segplot_" + _f.key,
                 .cursor_entry = _f.key + "__cursor_idx",
                 .segments_entry = _f.key + "__segments",
                 .range_entry = _f.key + "__active_range"};
    return t;
}

void SegmentAnnotator::render(const WidgetRenderContext& ctx) {
    // Held until render returns, so "##layout" and the IDs inside it stay apart for annotators
    // with different keys.
    ix::Id scope(std::string_view(_key_texts().scope_id));

    // A fresh left click outside the widget drops the selection. A click in a
    // popup (the legend's colour picker) is not outside, whatever its place.
    if (_s.active_range && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup)) {
        // Read before the table begins, while the cursor is still at the widget's top left corner;
        // inside a column the position and the available size would be the cell's.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        if (!segments::mouse_in_rect(ImGui::GetMousePos(), pos, avail)) {
            _s.active_range.reset();
            // A right drag under way ends together with the selection it was making.
            _s.rdrag_active = false;
            if (ctx.actions) ctx.actions->request_redraw();
        }
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ix::Table table("##layout", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerV, avail);
    // BeginTable returns false when the table is clipped away. Neither part is drawn then, so the
    // state map keeps the entries of the last drawn frame.
    if (!table) return;
    // Dear ImGui wants the columns declared before the first row. The legend keeps its pixel width
    // and the plot takes the rest.
    ImGui::TableSetupColumn("legend", ImGuiTableColumnFlags_WidthFixed, static_cast<float>(_f.legend_width));
    ImGui::TableSetupColumn("plot", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    _render_legend(ctx);
    ImGui::TableSetColumnIndex(1);
    _render_plot(ctx);
}

}  // namespace mosaro
