#include "mosaro/widgets/row_clipper.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

namespace mosaro {

namespace {

std::size_t low_bit(std::size_t i) { return i & (~i + 1); }

// How far below the end of the rows End looks from for the lowest item: more
// than any row grows in one frame, and little enough that whole pixels still
// tell apart the distances from there.
constexpr float END_SCORED_FROM = 1 << 20;

// The table whose rows are being drawn: the current one, when its rows are
// laid out in the current window.
ImGuiTable* row_table(RowClipper::Layout layout) {
    if (layout != RowClipper::Layout::TableRows) return nullptr;
    ImGuiContext& g = *GImGui;
    ImGuiTable* table = g.CurrentTable;
    return table && table->InnerWindow == g.CurrentWindow ? table : nullptr;
}

// The window whose scroll moves the rows up and down: the current one; for
// the rows of a table that scrolls only sideways, the window the table is in,
// as the table's own window never scrolls up or down.
ImGuiWindow* scrolled_window(RowClipper::Layout layout) {
    ImGuiWindow* window = GImGui->CurrentWindow;
    const ImGuiTable* table = row_table(layout);
    if (table && table->OuterWindow != window && !(table->Flags & ImGuiTableFlags_ScrollY)) return table->OuterWindow;
    return window;
}

// Page Up and Page Down move by a page of the window that holds the focus,
// as Dear ImGui reckons it: its height less a line. The window of a table
// that scrolls only sideways is as high as all its rows, so a page would be
// the whole list; the move goes a page of the window that scrolls the rows
// instead. Dear ImGui scores the items drawn from here on from the focus
// moved by a page, and has the rows of the view moved by a page drawn: both
// move by the page of the window that scrolls.
void page_by_view(ImGuiWindow* window, ImGuiWindow* scrolled) {
    ImGuiContext& g = *GImGui;
    const ImRect from = ImGui::WindowRectRelToAbs(window, window->NavRectRel[g.NavLayer]);
    const float paged = g.NavScoringRect.Min.y - from.Min.y;
    const float page = std::max(0.0f, scrolled->InnerRect.GetHeight() - window->CalcFontSize() + from.GetHeight());
    if (!(std::fabs(paged) > page)) return;
    g.NavScoringRect.TranslateY(std::copysign(page, paged) - paged);
    g.NavScoringNoClipRect = scrolled->InnerRect;
    g.NavScoringNoClipRect.TranslateY(std::copysign(page, paged));
    g.NavScoringNoClipRect.Add(g.NavScoringRect);
}

}  // namespace

void RowClipper::begin(std::size_t count, float estimate, Layout layout) {
    _keys.clear();
    _begin(count, estimate, layout);
}

void RowClipper::begin(std::span<const std::int64_t> keys, float estimate, Layout layout) {
    if (!std::equal(keys.begin(), keys.end(), _keys.begin(), _keys.end())) _rekey(keys);
    _begin(keys.size(), estimate, layout);
}

void RowClipper::_begin(std::size_t count, float estimate, Layout layout) {
    ImGuiContext& g = *GImGui;
    _scoring_end = false;
    if (!(estimate > 0.0f) || !std::isfinite(estimate)) estimate = g.FontSize > 0.0f ? g.FontSize : 1.0f;
    if (estimate != _estimate) {
        // The style changed: rows never drawn take the new estimate.
        _estimate = estimate;
        for (std::size_t i = 0; i < _heights.size(); ++i)
            if (!_measured[i]) _heights[i] = estimate;
        _rebuild();
    }
    _resize(count);
    _layout = layout;
    _drawing.reset();
    if (ImGuiTable* table = row_table(_layout); table && table->IsInsideRow) ImGui::TableEndRow(table);

    ImGuiWindow* window = g.CurrentWindow;
    ImGuiWindow* scrolled = scrolled_window(_layout);
    _list_top = _position();
    _view_top = scrolled->InnerRect.Min.y;
    // Rows above the view added, removed or changed since the last frame
    // move the row that was at its top by as much: the view follows it.
    if (_anchor && _anchor->frame == ImGui::GetFrameCount() - 1 && _anchor->row <= count)
        _scroll_now(offset_of(_anchor->row) - _anchor->offset);
    _anchor.reset();
    // Keyboard navigation scrolls the window that holds the focus, and the
    // windows around it as far as a move needs, but Home and End that window
    // alone: where it never scrolls, the window that does brings the item
    // the focus just moved to into view. After Home, End, Page Up and Page
    // Down, the row that holds the focus is shown whole where the view holds
    // it: Dear ImGui scrolled to the item, or to the end of the room, as the
    // frame before laid them out, and rows drawn in that frame may have been
    // measured anew.
    const int frame = ImGui::GetFrameCount();
    const bool focus_here = g.NavId != 0 && window->NavLastIds[0] == g.NavId;
    const bool jumped = focus_here && g.NavWindow == window && _jumped_frame == frame - 1;
    const bool moved = focus_here && g.NavJustMovedToId == g.NavId;
    if (jumped || (moved && scrolled != window)) {
        const ImRect focus = ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
        const ImRect& view = scrolled->InnerRect;
        float top = focus.Min.y, bottom = focus.Max.y, margin = g.Style.ItemSpacing.y;
        bool to_top = false;
        const double in_list = static_cast<double>(focus.Min.y) - _list_top;
        if (jumped && in_list >= 0.0 && in_list < offset_of(count)) {
            const std::size_t row = _row_at(in_list);
            const float spacing = _layout == Layout::Lines ? g.Style.ItemSpacing.y : 0.0f;
            const float row_top = _list_top + static_cast<float>(offset_of(row));
            const float row_bottom = _list_top + static_cast<float>(offset_of(row + 1)) - spacing;
            if (row_bottom - row_top <= view.GetHeight()) {
                top = row_top;
                bottom = row_bottom;
                margin = 0.0f;
                // Dear ImGui scrolls an item to the top of the view with a
                // spacing above it, which shows the edge of the row before:
                // that row may not be measured yet, and drawn in view it
                // would push this one down. The row goes to the top instead.
                to_top = row > 0 && row_top > view.Min.y && row_top <= view.Min.y + g.Style.ItemSpacing.y + 0.5f;
            }
        }
        float by = 0.0f;
        if (top < view.Min.y || to_top)
            by = _scroll_now(top - margin - view.Min.y);
        else if (bottom > view.Max.y)
            by = _scroll_now(bottom + margin - view.Max.y);
        // A move scored in this frame starts from the focus where it is now.
        if (by != 0.0f && g.NavMoveScoringItems && g.NavWindow == window) {
            g.NavScoringRect.TranslateY(-by);
            if (!g.NavScoringNoClipRect.IsInverted()) g.NavScoringNoClipRect.TranslateY(-by);
        }
    }
    const bool moving_here = g.NavMoveScoringItems && g.NavWindow == window;
    if (moving_here && (g.NavMoveFlags & (ImGuiNavMoveFlags_AlsoScoreVisibleSet | ImGuiNavMoveFlags_ScrollToEdgeY)))
        _jumped_frame = frame;
    // End looks for the lowest item, from the end of the window's content as
    // a frame before laid it out. Rows added, removed or measured anew since
    // then, or in this frame, move the end of the rows below that place: End
    // looks from far below the rows instead.
    _scoring_end = moving_here && (g.NavMoveFlags & ImGuiNavMoveFlags_ScrollToEdgeY) && g.NavMoveDir == ImGuiDir_Up;
    _follow_end();

    const float top = _list_top;
    const ImRect& clip = window->ClipRect;
    _clip_bottom = clip.Max.y;
    _all = g.LogEnabled;
    _next = 0;
    _view_first = std::min(_row_at(static_cast<double>(clip.Min.y) - top), count);
    _view_reached = false;
    _view_done = false;
    _past_view = 0;
    _spans_count = 0;
    _open = true;
    if (!_all && count > 0) _add_spans(count, top);
    _view_first_offset = offset_of(_view_first);
}

// The rows drawn out of view, and the rows past the view, for this pass.
void RowClipper::_add_spans(std::size_t count, float top) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    // Keyboard navigation scores the items drawn in this frame: the row a move
    // goes to must be drawn, also when it lies out of view. As Dear ImGui's
    // own clipper does, draw one row more past the view in the direction of
    // the move, the rows around the item the move starts from (where the view
    // was scrolled away from it, or Home/End/PageUp/PageDown moved it), the
    // row the focus is on, and the last row when Shift+Tab may wrap to it.
    const bool moving = g.NavMoveScoringItems && g.NavWindow &&
                        g.NavWindow->RootWindowForNav == window->RootWindowForNav;
    ImGuiWindow* scrolled = scrolled_window(_layout);
    if (moving && scrolled != window && g.NavWindow == window &&
        (g.NavMoveFlags & ImGuiNavMoveFlags_AlsoScoreVisibleSet))
        page_by_view(window, scrolled);
    const int up = moving && g.NavMoveClipDir == ImGuiDir_Up ? 1 : 0;
    const int down = moving && g.NavMoveClipDir == ImGuiDir_Down ? 1 : 0;
    if (up && _view_first > 0) --_view_first;
    _past_view = static_cast<std::size_t>(down);
    // The rows a vertical range of the window reaches (a range before the
    // list gives its first row, one after it its last), and `up`/`down` more.
    const auto add_rows = [&](const ImRect& r, int up_rows, int down_rows) {
        std::size_t first = std::min(_row_at(static_cast<double>(r.Min.y) - top), count - 1);
        std::size_t last = std::clamp(_row_at(static_cast<double>(r.Max.y) - top) + 1, first + 1, count);
        first -= std::min(first, static_cast<std::size_t>(up_rows));
        last = std::min(count, last + static_cast<std::size_t>(down_rows));
        _spans[_spans_count++] = {first, last};
    };
    const bool paging =
        _jumped_frame == ImGui::GetFrameCount() && (g.NavMoveFlags & ImGuiNavMoveFlags_AlsoScoreVisibleSet);
    if (moving && !g.NavScoringNoClipRect.IsInverted()) {
        // Dear ImGui's page reaches from the focused item, so that a tall
        // focused row leaves rows between the view and the page: they are
        // drawn too, as the next frame may show them with the row the page
        // goes to.
        ImRect rows = g.NavScoringNoClipRect;
        if (paging) rows.Add(scrolled->InnerRect);
        add_rows(rows, up, down);
    }
    // The focused item, when it lies among the rows (not above or below them).
    if (g.NavId != 0 && window->NavLastIds[0] == g.NavId) {
        const ImRect focus = ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
        if (focus.Max.y > top && focus.Min.y < top + static_cast<float>(offset_of(count))) add_rows(focus, 0, 0);
    }
    if (moving && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == -1)
        _spans[_spans_count++] = {count - 1, count};
    // The rows a view high at the end of the list are kept measured: End and
    // a Shift+Tab that wraps round scroll to the end of the list's room,
    // which must then be the room of the rows there, not an estimate.
    const ImRect& view = scrolled->InnerRect;
    const std::size_t tail = std::min(_row_at(offset_of(count) - view.GetHeight()), count - 1);
    auto first = static_cast<std::size_t>(
        std::find(_measured.begin() + static_cast<std::ptrdiff_t>(tail), _measured.end(), 0) - _measured.begin());
    // End shows the rows a view high at the end in the next frame, and so
    // may Page Up and Page Down, where the view they go to reaches them or
    // where rows drawn in this frame come out shorter than they count now
    // (the next frame then scrolls back to the end of the room): those rows
    // are measured as this frame finds them. Rows measured before may have
    // changed since (the list is the caller's), and rows found shorter bring
    // rows before them into that view: every row that may be in it is
    // measured, as many as rows of the least height seen fill a view.
    const double least = std::max(1.0, std::min(static_cast<double>(_estimate), _least_height));
    bool to_end = _scoring_end;
    if (paging) {
        float reach = view.Max.y;
        if (!g.NavScoringNoClipRect.IsInverted()) reach = std::max(reach, g.NavScoringNoClipRect.Max.y);
        // The least room the rows from the view's first to those the page
        // reaches can come out at.
        const std::size_t last = std::min(_row_at(static_cast<double>(reach) - top) + 1, count);
        const std::size_t from = std::min(_view_first, last);
        const double shrink = offset_of(last) - offset_of(from) - static_cast<double>(last - from) * least;
        to_end = top + offset_of(count) - std::max(0.0, shrink) < reach + view.GetHeight();
    }
    if (to_end) {
        const double rows = std::ceil(static_cast<double>(view.GetHeight()) / least);
        first = std::min(first, count - static_cast<std::size_t>(std::min(rows, static_cast<double>(count))));
    }
    if (first < count) _spans[_spans_count++] = {first, count};
}

// Rows above the view drawn in this pass (for keyboard navigation, at the
// end of the list, or every row while logging) may have been measured anew:
// what is in view stays where the pass began it.
void RowClipper::_reach_view() {
    if (_view_reached) return;
    _view_reached = true;
    _scroll_now(offset_of(_view_first) - _view_first_offset);
}

// Scrolls the window that scrolls the rows by `by` pixels from here on, in
// this frame already: the rows are drawn where the view scrolled so shows
// them, and the scroll keeps them there from the next frame on. What was
// drawn before the rows lies above the view. The start of the windows'
// content moves with the scroll, as Dear ImGui places it, so that their
// content sizes and the focus's place stay right. Where the rows lie in a
// window of their own (a table that scrolls sideways), what follows them in
// the window that scrolls is already where this frame's view shows it.
float RowClipper::_scroll_now(double by) {
    ImGuiWindow* window = GImGui->CurrentWindow;
    ImGuiWindow* scrolled = scrolled_window(_layout);
    // Whole pixels, as Dear ImGui keeps the scroll; never above the top.
    const float d = std::max(std::round(static_cast<float>(by)), -scrolled->Scroll.y);
    if (d == 0.0f || !std::isfinite(d)) return 0.0f;
    scrolled->Scroll.y += d;
    scrolled->DC.CursorStartPos.y -= d;
    if (window != scrolled) window->DC.CursorStartPos.y -= d;
    _list_top -= d;
    _seek(_position() - d, 0);
    // The items scored for End so far move up with what follows, in the
    // window's content: where End looks from moves as far, and they keep
    // their distances from it.
    if (_scoring_end) GImGui->NavScoringRect.TranslateY(-d);
    return d;
}

// Keeps the place End looks from END_SCORED_FROM pixels below the end of the
// rows, whatever a row drawn in this pass comes out at: a row drawn for the
// first time, or drawn anew after the caller changed it, may be far taller
// than counted, and must still lie above that place. The items scored before
// it moved are scored as from where it is now, so that the lowest one wins.
void RowClipper::_follow_end() const {
    if (!_scoring_end) return;
    ImGuiContext& g = *GImGui;
    const float to = _list_top + static_cast<float>(offset_of(_heights.size())) + END_SCORED_FROM;
    const float by = to - g.NavScoringRect.Min.y;
    if (by == 0.0f) return;
    g.NavScoringRect.TranslateY(by);
    // Dear ImGui's distances between centres count both edges.
    for (ImGuiNavItemData* scored : {&g.NavMoveResultLocal, &g.NavMoveResultLocalVisible, &g.NavMoveResultOther}) {
        if (scored->ID == 0) continue;
        for (const auto& [distance, edges] : {std::pair(&scored->DistBox, 1.0f), std::pair(&scored->DistCenter, 2.0f),
                                              std::pair(&scored->DistAxial, 1.0f)})
            if (*distance != FLT_MAX) *distance += edges * by;
    }
}

float RowClipper::control_row_height() { return ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y; }

std::optional<std::size_t> RowClipper::next() {
    if (!_open) return std::nullopt;
    if (_drawing) {
        if (ImGuiTable* table = row_table(_layout); table && table->IsInsideRow) ImGui::TableEndRow(table);
        _set(*_drawing, std::max(0.0f, _position() - _top));
        _drawing.reset();
        _follow_end();
    }
    const std::size_t count = _heights.size();
    while (_next < count) {
        if (_next == _view_first) _reach_view();
        const float y = _position();
        bool draw = _all;
        // The view: from its first row on while the rows begin above its
        // bottom, then the rows a move asks for past it.
        if (!draw && !_view_done && _next >= _view_first) {
            if (y < _clip_bottom) {
                draw = true;
            } else if (_past_view > 0) {
                --_past_view;
                draw = true;
            } else {
                _view_done = true;
            }
        }
        for (std::size_t s = 0; !draw && s < _spans_count; ++s) draw = _spans[s].first <= _next && _next < _spans[s].last;
        if (draw) {
            _drawing = _next;
            _top = y;
            return _next++;
        }
        // Over the rows not drawn, to the next one that is; the rows below
        // the last keep their room.
        std::size_t to = _view_done ? count : _view_first;
        for (std::size_t s = 0; s < _spans_count; ++s)
            if (_spans[s].first > _next) to = std::min(to, _spans[s].first);
        _seek(y + static_cast<float>(offset_of(to) - offset_of(_next)), to - _next);
        _next = to;
    }
    _reach_view();  // a view below the rows
    _open = false;
    _scoring_end = false;
    // The row at the top of the view, when rows lie above it (the end of the
    // list when the view is below it).
    if (_list_top < _view_top) {
        const std::size_t row = std::min(_row_at(static_cast<double>(_view_top) - _list_top), count);
        _anchor = Anchor{.row = row, .offset = offset_of(row), .frame = ImGui::GetFrameCount()};
    }
    return std::nullopt;
}

void RowClipper::reset() {
    std::fill(_heights.begin(), _heights.end(), static_cast<double>(_estimate));
    std::fill(_measured.begin(), _measured.end(), 0);
    _rebuild();
}

void RowClipper::erase(std::size_t row) {
    if (row >= _heights.size()) return;
    _heights.erase(_heights.begin() + static_cast<std::ptrdiff_t>(row));
    _measured.erase(_measured.begin() + static_cast<std::ptrdiff_t>(row));
    if (row < _keys.size()) _keys.erase(_keys.begin() + static_cast<std::ptrdiff_t>(row));
    // The row at the top of the view moves up with the rows after the one
    // removed; when it is that row, the next takes its place.
    if (_anchor && row < _anchor->row) --_anchor->row;
    _rebuild();
}

// The heights of the rows as they were, moved to where their keys are now;
// a new key's row counts at the estimate. The row at the top of the view is
// followed to where its key is; when it is gone, the first row after it that
// is still there takes its place, or the end of the list.
void RowClipper::_rekey(std::span<const std::int64_t> keys) {
    std::vector<double> heights(keys.size(), static_cast<double>(_estimate));
    std::vector<unsigned char> measured(keys.size(), 0);
    std::size_t anchor_from = _heights.size();
    std::optional<std::size_t> anchor_to;
    const auto take = [&](std::size_t to, std::size_t from) {
        if (from >= _heights.size()) return;
        heights[to] = _heights[from];
        measured[to] = _measured[from];
        if (_anchor && from >= _anchor->row && from < anchor_from) {
            anchor_from = from;
            anchor_to = to;
        }
    };
    if (std::is_sorted(keys.begin(), keys.end()) && std::is_sorted(_keys.begin(), _keys.end())) {
        // Both in order (node ids, ascending): one walk through both.
        for (std::size_t to = 0, from = 0; to < keys.size(); ++to) {
            while (from < _keys.size() && _keys[from] < keys[to]) ++from;
            if (from < _keys.size() && _keys[from] == keys[to]) take(to, from++);
        }
    } else {
        std::unordered_map<std::int64_t, std::size_t> was;
        was.reserve(_keys.size());
        for (std::size_t from = 0; from < _keys.size(); ++from) was.emplace(_keys[from], from);
        for (std::size_t to = 0; to < keys.size(); ++to)
            if (const auto it = was.find(keys[to]); it != was.end()) take(to, it->second);
    }
    _heights = std::move(heights);
    _measured = std::move(measured);
    _keys.assign(keys.begin(), keys.end());
    if (_anchor) _anchor->row = anchor_to.value_or(keys.size());
    _rebuild();
}

double RowClipper::offset_of(std::size_t row) const {
    double sum = 0.0;
    for (std::size_t i = std::min(row, _heights.size()); i > 0; i -= low_bit(i)) sum += _sums[i];
    return sum;
}

// Appending keeps the sums of the rows before; cutting leaves them valid.
void RowClipper::_resize(std::size_t count) {
    const std::size_t old = _heights.size();
    if (_anchor && _anchor->row == old) _anchor->row = count;  // the end stays the end
    if (count <= old) {
        _heights.resize(count);
        _measured.resize(count);
        _sums.resize(count + 1);
        return;
    }
    _heights.resize(count, _estimate);
    _measured.resize(count, 0);
    // Many rows at once (a list made or loaded whole): the sums anew, in one pass.
    if (count - old > old) {
        _rebuild();
        return;
    }
    _sums.resize(count + 1);
    for (std::size_t i = old + 1; i <= count; ++i) {
        // The sum of rows (i - low_bit(i), i]: this row and those before it.
        _sums[i] = _heights[i - 1] + offset_of(i - 1) - offset_of(i - low_bit(i));
    }
}

void RowClipper::_rebuild() {
    const std::size_t n = _heights.size();
    _sums.assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
        _sums[i] += _heights[i - 1];
        if (const std::size_t up = i + low_bit(i); up <= n) _sums[up] += _sums[i];
    }
}

void RowClipper::_set(std::size_t row, double height) {
    if (row >= _heights.size()) return;
    _measured[row] = 1;
    _least_height = std::min(_least_height, height);
    const double delta = height - _heights[row];
    if (delta == 0.0) return;
    _heights[row] = height;
    for (std::size_t i = row + 1; i < _sums.size(); i += low_bit(i)) _sums[i] += delta;
}

// The row whose room holds the offset: the first row for an offset before
// the list, the row count for one past its end.
std::size_t RowClipper::_row_at(double offset) const {
    const std::size_t n = _heights.size();
    if (!(offset > 0.0)) return 0;
    std::size_t step = 1;
    while (step <= n / 2) step <<= 1;
    std::size_t pos = 0;
    for (; step > 0; step >>= 1) {
        if (pos + step <= n && _sums[pos + step] <= offset) {
            pos += step;
            offset -= _sums[pos];
        }
    }
    return pos;
}

// Where the next row begins: in a table, below the row ended last.
float RowClipper::_position() const {
    if (const ImGuiTable* table = row_table(_layout)) return table->RowPosY2;
    return GImGui->CurrentWindow->DC.CursorPos.y;
}

// Moves the cursor over rows not drawn, as Dear ImGui's clipper does. A table
// starts its next row there, its row colours alternating as if the skipped
// rows had been drawn (only the counter's parity is read).
void RowClipper::_seek(float y, std::size_t rows_skipped) const {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    ImGuiTable* table = row_table(_layout);
    window->DC.CursorPos.y = y;
    // The room of lines ends where the spacing after their last one begins.
    const float content_end = table ? y : y - g.Style.ItemSpacing.y;
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, content_end);
    if (table) {
        table->RowPosY2 = y;
        table->RowBgColorCounter += static_cast<int>(rows_skipped & 1);
    }
}

RowClipper& RowClippers::at(ImGuiID place) { return _place(place).rows; }

RowClipper& RowClippers::at(ImGuiID place, const std::shared_ptr<const void>& list) {
    Place& p = _place(place);
    if (p.list.owner_before(list) || list.owner_before(p.list)) {
        p.rows = RowClipper();
        p.list = list;
    }
    return p.rows;
}

RowClippers::Place& RowClippers::_place(ImGuiID place) {
    const int frame = ImGui::GetFrameCount();
    Place* slot = nullptr;
    for (Place& p : _places) {
        if (p.id == place) {
            p.frame = frame;
            return p;
        }
        if (!slot || p.frame < slot->frame) slot = &p;
    }
    if (_places.size() < MAX_PLACES)
        slot = &_places.emplace_back();
    else
        *slot = Place();  // a new place in the least recently drawn one's stead
    slot->id = place;
    slot->frame = frame;
    return *slot;
}

}  // namespace mosaro
