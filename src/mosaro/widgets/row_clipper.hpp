#pragma once
// RowClipper: draws only the rows of a long list that are in view, whatever
// each row's height.
//
// Dear ImGui's list clipper takes every row's height from the first one it
// measures, so a list whose rows differ (a text with line breaks in one row)
// gets a scroll range that is off: rows past the end of the list, or rows no
// scrolling reaches. RowClipper measures each row as it draws it and keeps the
// heights from frame to frame; a row it has never drawn counts at the
// estimate the caller gives, the height of a one-line row. The rows out of
// view keep their room from those heights, so the scroll range covers every
// row, and scrolled to its end the list always draws its last row. The rows
// a view high at the end of the list are drawn once to be measured, so the
// room at the end of the list, where End scrolls to, is theirs. A frame
// costs the rows in view and a few look-ups in the heights, whose cost grows
// with the logarithm of the row count.
//
//   RowClipper& rows = _rows;  // kept with the list, from frame to frame
//   rows.begin(items.size(), one_line_height, RowClipper::Layout::TableRows);
//   while (const auto i = rows.next()) draw_row(*i);  // each row starts with TableNextRow()
//
// The heights belong to row positions. A caller who knows that rows changed
// says so: reset() forgets every height, erase(i) drops row i's. A change it
// is not told of (a row replaced by a taller one) shows once the row is drawn
// again; until then the rows below it sit a little off, and none is lost.
// Rows that have an identity (node ids) are begun with their keys instead:
// each height then stays with its key as rows come, go and move, so a row
// added or removed out of view moves nothing in view.
//
// What is in view stays where it is when rows above it are added, removed
// or measured anew, or take a new estimate: the row at the top of the view
// (followed by its key, or through erase()) keeps its place, the window's
// scroll changing by as much in the frame of the change. The scroll is that
// of the window that scrolls the rows: the window they are drawn in, or, for
// the rows of a table that scrolls only sideways (in a window of its own as
// high as its rows), the window the table is in.
//
// The heights are those of one list at one place on screen. A widget that
// may be drawn in several places (one widget object in two tiles, each with
// its own list) keeps a RowClipper per place: RowClippers.
//
// With Dear ImGui's keyboard navigation, the rows a move may go to are drawn
// too, as Dear ImGui's own clipper draws them: one row past the view in the
// direction of the move, the rows around the item the move starts from and
// the focused row wherever the view is, and the last row for Shift+Tab. So
// the arrow keys walk through every row, scrolling each into view. Where
// the rows' own window never scrolls up or down, Page Up and Page Down go a
// page of the window that scrolls them, and the row a key moves the focus to
// is brought into its view (Dear ImGui's Home and End scroll only the window
// that holds the focus).
//
// Home, End, Page Up and Page Down land right also after the caller changed
// rows without saying so. The frame of the key draws, and so measures anew,
// the rows the next frame's view may show: those in view and a page away,
// and, for End or where a page may reach them, the rows at the end of the
// list, as many as rows of the least height measured fill a view. End looks
// for the lowest item from far below the rows, wherever they end. The next
// frame shows the row the focus landed on whole where the view holds it, at
// the view's top rather than under the edge of the row before it.
//
// While Dear ImGui logs (LogToBuffer and the like), every row is drawn, as
// Dear ImGui's own clipper does.
//
// Interface thread only, inside a frame, like every Dear ImGui call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

namespace mosaro {

class RowClipper {
public:
    enum class Layout {
        Lines,      // rows one under the other in the current window
        TableRows,  // rows of the current table: each row begins with TableNextRow()
    };

    // Starts the rows of this frame at the cursor: count rows, a row never
    // drawn counting estimate pixels (from the top of one row to the top of
    // the next). In a table, the row before (the header row) is ended here.
    void begin(std::size_t count, float estimate, Layout layout = Layout::Lines);
    // The same for rows named by keys (one row per key, in the order drawn):
    // the heights follow the keys from frame to frame.
    void begin(std::span<const std::int64_t> keys, float estimate, Layout layout = Layout::Lines);
    // The estimate for a table row of one line that holds framed controls (a
    // check box, a button): their height within the cells' padding.
    static float control_row_height();
    // The next row to draw; none once the rows in view are drawn, when the
    // cursor has been moved past the room of the rest.
    std::optional<std::size_t> next();

    // Forgets every measured height.
    void reset();
    // Drops the height of a removed row: the rows after it move up by one.
    void erase(std::size_t row);

    // The room of rows [0, row) as known now, in pixels.
    double offset_of(std::size_t row) const;

private:
    void _begin(std::size_t count, float estimate, Layout layout);
    void _add_spans(std::size_t count, float top);
    void _rekey(std::span<const std::int64_t> keys);
    void _resize(std::size_t count);
    void _rebuild();
    void _set(std::size_t row, double height);
    std::size_t _row_at(double offset) const;
    float _position() const;
    void _seek(float y, std::size_t rows_skipped) const;
    void _reach_view();
    // Returns the pixels scrolled.
    float _scroll_now(double by);
    void _follow_end() const;

    // Heights of the rows, whether each was measured, and the partial sums
    // over them (a Fenwick tree, one-based) that find a row by its offset.
    std::vector<double> _heights;
    std::vector<unsigned char> _measured;
    std::vector<double> _sums{0.0};
    float _estimate = 0.0f;
    // The least height a row was measured at.
    double _least_height = std::numeric_limits<double>::infinity();
    // The rows' keys, when they were begun with keys.
    std::vector<std::int64_t> _keys;
    // The row at the top of the view when the last pass ended, with rows
    // above it, and its offset then.
    struct Anchor {
        std::size_t row = 0;  // the row count: the end of the list
        double offset = 0.0;
        int frame = 0;  // the frame of that pass
    };
    std::optional<Anchor> _anchor;
    // The last frame in which Home, End, Page Up or Page Down moved the
    // focus from an item of the rows' window.
    int _jumped_frame = -1;
    // Whether End is scored in this pass, from END_SCORED_FROM below the rows.
    bool _scoring_end = false;

    // The pass of this frame.
    Layout _layout = Layout::Lines;
    bool _open = false;
    bool _all = false;  // logging: no clipping
    std::size_t _next = 0;
    // The rows in view: from _view_first to the first row below the view's
    // bottom, then _past_view rows more; _view_done once they are drawn.
    std::size_t _view_first = 0;
    std::size_t _past_view = 0;
    bool _view_done = false;
    // Where row 0 begins (moved with the scroll where the pass scrolls), the
    // top of the window's view, and _view_first's offset as the pass began;
    // _view_reached once the pass is at _view_first.
    float _list_top = 0.0f;
    float _view_top = 0.0f;
    double _view_first_offset = 0.0;
    bool _view_reached = false;
    // Rows [first, last) drawn wherever the view is, for keyboard navigation.
    struct Span {
        std::size_t first = 0, last = 0;
    };
    std::array<Span, 4> _spans;
    std::size_t _spans_count = 0;
    std::optional<std::size_t> _drawing;  // handed out, not yet measured
    float _top = 0.0f;                    // where _drawing began
    float _clip_bottom = 0.0f;
};

// A RowClipper for each place a list is drawn in, for a widget that may be
// drawn in several places: each keeps the heights of what it shows there. A
// place is a Dear ImGui id (of the list's child window, say), so two tiles,
// or two id scopes in one, are two places. Past MAX_PLACES, the place drawn
// least recently is forgotten.
class RowClippers {
public:
    static constexpr std::size_t MAX_PLACES = 8;

    // The clipper of a place, for this frame.
    RowClipper& at(ImGuiID place);
    // The same for a list that is replaced whole, never changed in place
    // (held by shared_ptr): a list other than the one drawn at the place
    // before starts with no row measured. Lists are told apart by their
    // ownership, not their address, which a new list may take over.
    RowClipper& at(ImGuiID place, const std::shared_ptr<const void>& list);

private:
    struct Place {
        ImGuiID id = 0;
        int frame = 0;  // the last frame it was drawn in
        RowClipper rows;
        std::weak_ptr<const void> list;  // the list drawn there, when replaced whole
    };
    Place& _place(ImGuiID place);
    std::deque<Place> _places;  // a clipper stays where it is while others are added
};

}  // namespace mosaro
