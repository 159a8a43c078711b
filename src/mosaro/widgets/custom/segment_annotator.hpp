#pragma once
// SegmentAnnotator: a full-tile widget that shows a table of N samples of M
// series as M lines over the sample axis and lets the user label its phases.
//
//   auto ann = std::make_shared<SegmentAnnotator>(SegmentAnnotator::Fields{.key = "gait"});
//   ann->set_data(rows, {{"hip", "knee", "ankle"}});    // rows[i][j]: sample i of series j
//   WidgetTile{.id = "labels"}.add({ann});
//   ...between frames, on the interface thread:
//   if (ann->active_range()) ann->set_active_label("swing");
//
// The mouse, over the plot:
//   left click or drag      moves the cursor to the sample under the mouse
//   right drag              selects the samples from the press to the mouse
//   right click             selects the segment under the mouse
//   middle drag             pans (horizontally; vertically too once y was zoomed)
//   Ctrl + wheel            zooms the sample axis about the mouse
//   Ctrl + Shift + wheel    zooms the value axis about the mouse
// The wheel over the plot never scrolls the tile, Ctrl or not. A left click
// anywhere outside the widget (while no popup is open) drops the selection.
//
// Layout: a legend column legend_width pixels wide (cursor, selection, one
// row per label with a colour swatch to change the label's colour) beside the
// plot, filling the space the tile offers.
//
// Segments always cover all samples without overlap (see segment_model.hpp);
// set_data starts over with one segment carrying default_label. Labels get
// colours from a hash of their kind and text, stable between runs.
//
// State mirror: after every frame in which the plot was drawn, the tile's
// state map holds, under key followed by
//   "__cursor_idx"    the cursor (int),
//   "__segments"      [[start, end, label], ...],
//   "__active_range"  [start, end] or None.
// The annotator writes them and never reads them back.
//
// Threads: the annotator has no lock. Build it anywhere; draw it and call
// every other operation on the interface thread, between frames.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/custom/segment_model.hpp"

namespace mosaro {

// The options, which the application may change between frames.
struct SegmentAnnotatorFields {
    std::string key = "segment_annotator";  // IDs "##segann_<key>", "##segplot_<key>"; mirror key prefix
    double legend_width = 140.0;            // pixels
    Label default_label = -1;               // the label of samples nobody labelled
    double line_width = 2.0;                // series line weight
    Rgba default_bg{0.55, 0.55, 0.55, 0.18};  // tint and legend colour of default_label
    double segment_bg_alpha = 0.24;           // tint alpha of every other label
    Rgba highlight_fill{1.0, 0.85, 0.25, 0.24};
    Rgba highlight_border{1.0, 0.85, 0.25, 0.78};
    Rgba cursor_color{1.0, 0.95, 0.25, 0.95};

    bool operator==(const SegmentAnnotatorFields&) const = default;
    MOSARO_RECORD(SegmentAnnotator, key, legend_width, default_label, line_width, default_bg, segment_bg_alpha,
                  highlight_fill, highlight_border, cursor_color)
};

// What the annotator keeps between frames, readable for inspection.
struct SegmentAnnotatorState {
    std::int64_t n = 0;                   // samples
    std::int64_t m = 0;                   // series
    std::vector<std::string> series_names;
    std::vector<double> data;             // the table, row-major: sample i of series j at i * m + j
    segments::SegmentList segments;
    std::uint64_t segments_revision = 0;  // raised whenever segments change
    std::int64_t cursor_idx = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> active_range;  // [start, end)
    bool rdrag_active = false;
    std::int64_t rdrag_start_idx = 0;
    std::int64_t rdrag_last_idx = 0;
    bool cache_dirty = true;
    std::optional<std::vector<double>> x;  // 0, 1, ..., n - 1 once built
    std::vector<std::vector<double>> ys;   // one array per series
    std::vector<plot_canvas::LineSummary> summaries;  // of each array of ys, built with it
    segments::ViewWindow view;
    bool y_auto_fixed = true;  // the value window is still the one set_data fitted
    bool pan_active = false;
    std::optional<ImVec2> pan_last;  // mouse position (pixels) at the last pan step
    std::unordered_map<Label, Rgba> label_color;
    std::bitset<360> used_hues;
};

class SegmentAnnotator : public Widget {
public:
    using Fields = SegmentAnnotatorFields;
    using Range = std::pair<std::int64_t, std::int64_t>;

    explicit SegmentAnnotator(Fields fields = {});

    // The options; changes show from the next frame on.
    Fields& fields() noexcept { return _f; }
    const Fields& fields() const noexcept { return _f; }

    // Loads a table: rows[i][j] is sample i of series j; names default to
    // "0", "1", ... Refuses, changing nothing, rows of unequal length
    // (ValueError "data_2d must be rectangular (all rows same length)") and a
    // name count other than the row length (ValueError "series_names length
    // mismatch: expected M, got K"). Starts over: one segment with
    // default_label, cursor 0, no selection, label colours forgotten, the
    // view fitted to the data. A drag or pan under way goes on.
    void set_data(const std::vector<std::vector<double>>& rows,
                  const std::optional<std::vector<std::string>>& series_names = std::nullopt);
    // The same from dynamic values: a list of lists of numbers (or of texts
    // holding numbers), and None or a list of names taken in their text form.
    // Other kinds are a TypeError, a text that is no number a ValueError.
    void set_data(const Value& rows, const Value& series_names = Value());

    std::int64_t current_cursor() const noexcept { return _s.cursor_idx; }
    std::optional<Range> active_range() const noexcept { return _s.active_range; }
    // The segment whose bounds are exactly the selection, if any.
    std::optional<Segment> active_segment() const;
    std::vector<Segment> get_segments() const { return _s.segments.list(); }
    // The distinct labels, sorted by kind name, then text form.
    const std::vector<Label>& get_labels() const;
    // Labels the selection, when there is one; selection and cursor stay.
    void set_active_label(const Label& label);
    // Labels [start, end), clamped to the samples; an empty range changes
    // nothing. Costs a logarithmic search plus the segments it changes.
    void set_label_for_range(std::int64_t start, std::int64_t end, const Label& label);

    void render(const WidgetRenderContext& ctx) override;

    // The colour of a label: default_bg for default_label, otherwise the
    // colour given to it (chosen and remembered on first use).
    Rgba color_for_label(const Label& label);
    // A segment's background: default_bg for default_label, otherwise the
    // label's colour with segment_bg_alpha.
    Rgba bg_tint_for_label(const Label& label);

    const SegmentAnnotatorState& internal_state() const noexcept { return _s; }

private:
    void _commit_data(std::vector<double> data, std::int64_t n, std::int64_t m, std::vector<std::string> names);
    void _set_segments(segments::SegmentList segments);
    void _ensure_cache();
    void _render_legend(const WidgetRenderContext& ctx);
    void _render_plot(const WidgetRenderContext& ctx);
    // The plot's parts (segment_annotator_plot.cpp), run in this order
    // between BeginPlot and EndPlot.
    struct PlotFrame;
    void _plot_view_input(const WidgetRenderContext& ctx, const PlotFrame& f);
    void _draw_plot(const PlotFrame& f);
    void _plot_cursor_input(const WidgetRenderContext& ctx, const PlotFrame& f);
    void _plot_selection_input(const WidgetRenderContext& ctx, const PlotFrame& f);
    void _mirror(StateMap& state);

    // The IDs and state keys made from key, made again only when key changes
    // (the application may change it between frames).
    struct KeyTexts {
        std::string key, scope_id, plot_id, cursor_entry, segments_entry, range_entry;
    };
    const KeyTexts& _key_texts();
    // A legend row's texts, made once per label.
    struct LegendRow {
        std::string text, id;
    };

    Fields _f;
    SegmentAnnotatorState _s;
    // Worked out from the segments once per revision, not once per frame.
    mutable std::vector<Label> _labels;
    mutable std::uint64_t _labels_revision = UINT64_MAX;
    std::vector<LegendRow> _legend_rows;
    std::uint64_t _legend_revision = UINT64_MAX;
    Value _mirrored_segments;
    std::uint64_t _mirrored_revision = UINT64_MAX;
    Value _mirrored_range;  // none while _mirrored_range_of is
    std::optional<Range> _mirrored_range_of;
    KeyTexts _key_texts_cache;
};

}  // namespace mosaro
