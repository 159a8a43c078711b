// The plot's scope: the context and its style stacks, opening and ending a
// plot, its queries, the items' common part (identity, colour, legend entry,
// record, fit contribution) and the layers drawn around them: the frame and
// background under the items; the border, title, legend and mouse
// read-out over them. The axes, the renderers and the histogram binning
// have files of their own.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "mosaro/canvas/plot_canvas.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/canvas/plot_canvas_context.hpp"
#include "mosaro/canvas/plot_canvas_items.hpp"
#include "mosaro/canvas/plot_canvas_markers.hpp"
#include "mosaro/canvas/plot_canvas_line.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace mosaro::plot_canvas {

namespace {

using internal::add_rect;
using internal::add_rect_filled;
using internal::add_text;
using internal::append_text;
using internal::AxisState;
using internal::chrome_color;
using internal::include;
using internal::ItemEntry;
using internal::LinePoints;
using internal::Mapping;
using internal::NaN;
using internal::open_plot;
using internal::OpenPlot;
using internal::Series;
using internal::var_vec2;
using internal::visible_end;

}  // namespace

namespace internal {

// Returns the offset at which the text starts, not a pointer, because a later append can move the
// buffer. The text is stored with its terminating NUL, so several strings can lie back to back in
// one buffer, as the notes do.
int append_format(std::vector<char>& buf, const char* fmt, ...) {
    const int start = static_cast<int>(buf.size());
    std::va_list args;
    va_start(args, fmt);
    // The first vsnprintf uses up args, so a second pass over the arguments needs a copy taken
    // beforehand.
    std::va_list again;
    va_copy(again, args);
    char local[64];
    const int n = std::vsnprintf(local, sizeof local, fmt, args);
    va_end(args);
    // On a formatting error an empty string is still appended, so the returned offset names a
    // terminated string.
    if (n < 0) {
        va_end(again);
        buf.push_back('\0');
        return start;
    }
    buf.resize(start + static_cast<std::size_t>(n) + 1);
    // n leaves out the NUL: 63 characters and their NUL just fill the 64 bytes and are copied,
    // while 64 characters were cut short and are formatted again straight into the buffer.
    if (n < static_cast<int>(sizeof local))
        std::memcpy(buf.data() + start, local, static_cast<std::size_t>(n) + 1);
    else
        std::vsnprintf(buf.data() + start, static_cast<std::size_t>(n) + 1, fmt, again);
    va_end(again);
    return start;
}

// Takes a range that need not be NUL-terminated and adds the NUL itself. The range must not lie
// inside buf, since the insert may reallocate it.
int append_text(std::vector<char>& buf, const char* begin, const char* end) {
    const int start = static_cast<int>(buf.size());
    buf.insert(buf.end(), begin, end);
    buf.push_back('\0');
    return start;
}

}  // namespace internal

// ---------- context ------------------------------------------------------------------

namespace {

// The context that the public calls work on. It is one plain global, not one per thread, and it
// doesn't own the context: whoever called CreateContext hands it back to DestroyContext.
Context* g_current = nullptr;

// Takes 0xRRGGBB and gives an opaque colour: 0x1F77B4 becomes 31/255, 119/255 and 180/255, about
// 0.12, 0.47 and 0.71.
ImVec4 hex_color(unsigned rgb) {
    return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

}  // namespace

namespace internal {

// The gate for calls that need an open plot. Having no context gives null quietly, while a context
// without an open plot asserts first and gives null where asserts are compiled out. Callers
// therefore test only the returned pointer. It does not lock the plot; locked_plot does that as
// well.
Context* open_plot() {
    Context* c = g_current;
    if (!c) return nullptr;
    IM_ASSERT(c->plot.open && "plot_canvas: this call needs a plot between BeginPlot and EndPlot");
    return c->plot.open ? c : nullptr;
}

// The latest push of a variable wins, so the stack is searched from its top, and the context's
// style answers when nothing is pushed. Only the ImVec2 variables belong here: any other index
// would end up in the default case and give the legend padding.
ImVec2 var_vec2(const Context& c, StyleVar idx) {
    for (auto it = c.vars.rbegin(); it != c.vars.rend(); ++it)
        if (it->idx == idx) return it->value;
    switch (idx) {
        case StyleVar_PlotPadding: return c.style.plot_padding;
        case StyleVar_LabelPadding: return c.style.label_padding;
        default: return c.style.legend_padding;
    }
}

}  // namespace internal

namespace {

// The float counterpart of var_vec2. PushStyleVar keeps a float in the x of the stack's ImVec2,
// which is why x is read here. The default case stands for the fill alpha.
float var_float(const Context& c, StyleVar idx) {
    for (auto it = c.vars.rbegin(); it != c.vars.rend(); ++it)
        if (it->idx == idx) return it->value.x;
    switch (idx) {
        case StyleVar_LineWeight: return c.style.line_weight;
        case StyleVar_MarkerSize: return c.style.marker_size;
        case StyleVar_MarkerWeight: return c.style.marker_weight;
        default: return c.style.fill_alpha;
    }
}

// Looks for a colour somebody chose: the latest push for the slot first, then the context's style.
// On false, out is left untouched and the caller supplies its own default, which is a Dear ImGui
// colour in chrome_color and a colormap colour in item_color.
bool explicit_color(const Context& c, Col idx, ImVec4& out) {
    for (auto it = c.colors.rbegin(); it != c.colors.rend(); ++it) {
        if (it->idx == idx) {
            out = it->color;
            return true;
        }
    }
    // A negative alpha marks a slot as unset, as the Style constructor leaves them all. An alpha
    // of 0 is a real choice and hides the element.
    if (c.style.colors[idx].w >= 0) {
        out = c.style.colors[idx];
        return true;
    }
    return false;
}

ImVec4 colormap_color(const Context& c, int k) {
    const auto& map = c.style.colormap;
    if (map.empty()) return ImVec4(1, 1, 1, 1);
    const int n = static_cast<int>(map.size());
    // The second modulo brings negative positions into range: with 10 colours, 12 gives 2, and -1
    // gives (-1 + 10) % 10 = 9.
    return map[static_cast<std::size_t>(((k % n) + n) % n)];
}

}  // namespace

namespace internal {

// Resolves the colours of everything around the items. alpha_scale applies to chosen and default
// colours alike, and the final GetColorU32 also multiplies in Dear ImGui's global style alpha.
ImU32 chrome_color(const Context& c, Col idx, float alpha_scale) {
    ImVec4 col;
    if (!explicit_color(c, idx, col)) {
        switch (idx) {
            case Col_FrameBg: col = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg); break;
            case Col_PlotBg: col = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg); break;
            case Col_PlotBorder:
            case Col_LegendBorder: col = ImGui::GetStyleColorVec4(ImGuiCol_Border); break;
            case Col_LegendBg: col = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg); break;
            case Col_AxisGrid:
                col = ImGui::GetStyleColorVec4(ImGuiCol_Text);
                // Replaces the text colour's alpha instead of scaling it. This holds for the
                // default grid colour only; a pushed or styled one keeps its own alpha.
                col.w = 0.25f;
                break;
            case Col_Selection: col = ImVec4(1, 1, 0, 1); break;
            default: col = ImGui::GetStyleColorVec4(ImGuiCol_Text); break;
        }
    }
    col.w *= alpha_scale;
    return ImGui::GetColorU32(col);
}

}  // namespace internal

namespace {

// position is the index of the item's legend entry, so items that share a label share a default
// colour, and each new label takes the next one in the colormap.
ImU32 item_color(const Context& c, Col idx, int position) {
    ImVec4 col;
    if (!explicit_color(c, idx, col)) col = colormap_color(c, position);
    // The fill alpha also scales a colour the caller chose: a pushed alpha of 0.5 with a fill
    // alpha of 0.5 is drawn at 0.25.
    if (idx == Col_Fill) col.w *= var_float(c, StyleVar_FillAlpha);
    return ImGui::GetColorU32(col);
}

double sanitize_size(float v) { return v > 0 ? v : 0.0; }  // NaN fails the test too

// ---------- lock: ranges, layout, hover, input, ticks, bottom layer ---------------

void draw_bottom_layer(Context& c) {
    // The order of the calls is the stacking order in the draw list. As lock calls this before an
    // item has drawn, the items land on top of the grid. PlotFlags_NoFrame drops the outer fill
    // alone, and the plot area keeps its background.
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    if (!(p.flags & PlotFlags_NoFrame)) add_rect_filled(dl, p.frame_rect.Min, p.frame_rect.Max, chrome_color(c, Col_FrameBg));
    add_rect_filled(dl, p.area.Min, p.area.Max, chrome_color(c, Col_PlotBg));
    internal::draw_grid(c);
}

// Settles the plot's ranges, layout and mapping at the first item, the first query that needs them
// or EndPlot, whichever comes first. Later calls return at once, so all items and queries of one
// plot work with the same mapping. Whatever is to influence the ranges of this frame has to be set
// before that first call.
void lock(Context& c) {
    OpenPlot& p = c.plot;
    if (p.locked) return;
    // Set before the work is done, so a call that gets back here from one of the steps below
    // returns instead of starting over.
    p.locked = true;
    internal::start_ranges(p);
    internal::layout(c);
    const ImVec2 mouse = ImGui::GetMousePos();
    // BeginPlot sets the area to the whole frame, so the test waits until layout has run. Being
    // over the frame is not enough: a mouse over the axis labels is outside the area. Dear ImGui
    // reports a missing mouse as a position far off screen, hence the validity test.
    p.hovered = p.frame_hovered && ImGui::IsMousePosValid(&mouse) && p.area.Contains(mouse);
    // Input comes after the hover test and before the mapping is made, so a range it changes
    // already counts for this frame's drawing.
    if (!(p.flags & PlotFlags_NoInputs)) internal::handle_input(p);
    // The state belongs to the plot's ID and outlives the frame, unlike the axes, which BeginPlot
    // resets. The ranges are stored once input has had its say.
    p.state->x = p.axes[Axis_X1].range;
    p.state->y = p.axes[Axis_Y1].range;
    internal::update_mapping(p);
    internal::compute_ticks(p.axes[Axis_X1], p.axes[Axis_X1].range, p.map.w, true, p.label_padding.x);
    internal::compute_ticks(p.axes[Axis_Y1], p.axes[Axis_Y1].range, p.map.h, false, p.label_padding.x);
    draw_bottom_layer(c);
}

// ---------- top layer, at EndPlot ----------------------------------------------------

void draw_legend(Context& c) {
    // Goes over the entries twice: the box has to be drawn before its rows, and its size is known
    // only after all the labels have been measured.
    OpenPlot& p = c.plot;
    if (p.flags & PlotFlags_NoLegend) return;
    int rows = 0;
    float widest = 0;
    for (const ItemEntry& e : c.entries) {
        if (!e.legend) continue;
        ++rows;
        // Entries keep offsets into item_text, because that buffer may have moved while labels
        // were being added. Pointers are formed only now, when no more items can come.
        const char* text = c.item_text.data() + e.text;
        widest = std::max(widest, ImGui::CalcTextSize(text, text + e.length).x);
    }
    if (rows == 0) return;
    ImDrawList* dl = p.draw_list;
    const float th = ImGui::GetFontSize();
    const ImVec2 ip = p.label_padding;
    const float row_gap = 2.0f;
    const ImVec2 mn = p.area.Min + p.legend_padding;
    // With a padding of 5, a font size of 13, a widest label of 40 and 3 rows, the box is 5 + 13 +
    // 5 + 40 + 5 = 68 wide and 10 + 39 + 4 = 53 high. The row gap counts only between rows.
    const ImVec2 mx(mn.x + ip.x + th + ip.x + widest + ip.x, mn.y + ip.y * 2 + rows * th + (rows - 1) * row_gap);
    // A legend larger than the plot area is cut off at its edge instead of running over the axes.
    dl->PushClipRect(p.area.Min, p.area.Max, true);
    add_rect_filled(dl, mn, mx, chrome_color(c, Col_LegendBg));
    add_rect(dl, mn, mx, chrome_color(c, Col_LegendBorder));
    const ImU32 text_col = chrome_color(c, Col_LegendText);
    float y = mn.y + ip.y;
    for (const ItemEntry& e : c.entries) {
        if (!e.legend) continue;
        const ImVec2 sw(mn.x + ip.x, y);
        add_rect_filled(dl, sw, sw + ImVec2(th, th), e.swatch);
        const char* text = c.item_text.data() + e.text;
        add_text(dl, ImVec2(sw.x + th + ip.x, y), text_col, text, text + e.length);
        y += th + row_gap;
    }
    dl->PopClipRect();
}

// The items' notes, one under another from the plot area's top right,
// wrapped where wider than the area.
void draw_notes(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const ImVec2 lp = p.label_padding;
    const ImU32 col = chrome_color(c, Col_InlayText);
    // Dear ImGui takes a wrap width of 0 or less as no wrapping at all, so an area narrower than
    // its padding still gets a width of 1.
    const float wrap = std::max(1.0f, a.GetWidth() - 2 * lp.x);
    dl->PushClipRect(a.Min, a.Max, true);
    float y = a.Min.y + lp.y;
    // The notes lie back to back in one buffer, each ended by a NUL. The loop has no step of its
    // own; at moves on at the end of the body.
    for (std::size_t at = 0; at < c.notes.size();) {
        const char* s = c.notes.data() + at;
        const char* e = s + std::strlen(s);
        const ImVec2 size = ImGui::CalcTextSize(s, e, false, wrap);
        // Aligns the note to the right but not past the left padding. In an area from 0 to 200
        // with a padding of 5, a note 60 wide starts at 135, and one 190 wide at 5.
        const ImVec2 pos(std::max(a.Min.x + lp.x, a.Max.x - size.x - lp.x), y);
        if (internal::fits(dl, internal::text_vtx(s, e)))
            dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, col, s, e, wrap);
        // Advances even when the draw list had no room for the note, so the notes below it keep
        // their places.
        y += size.y;
        // The extra 1 steps over the NUL to the start of the next note.
        at += static_cast<std::size_t>(e - s) + 1;
    }
    dl->PopClipRect();
}

// The mouse's position in plot units, at the plot area's bottom right.
void draw_mouse_text(Context& c) {
    OpenPlot& p = c.plot;
    if (!p.hovered || (p.flags & PlotFlags_NoMouseText)) return;
    ImDrawList* dl = p.draw_list;
    const ImRect& a = p.area;
    const ImVec2 lp = p.label_padding;
    const ImVec2 m = ImGui::GetMousePos();
    auto& buf = c.scratch_text;
    buf.clear();
    int length = 0;
    internal::format_value(buf, p.map.x_of(m.x), p.axes[Axis_X1].format, 1, length);
    // Takes off the first value's NUL so that the separator and the second value continue the same
    // string, as in "1.5, 20". Without this, strlen below would stop after the x value.
    buf.pop_back();
    buf.push_back(',');
    buf.push_back(' ');
    internal::format_value(buf, p.map.y_of(m.y), p.axes[Axis_Y1].format, 1, length);
    const char* s = buf.data();
    const char* e = s + std::strlen(s);
    const ImVec2 size = ImGui::CalcTextSize(s, e);
    dl->PushClipRect(a.Min, a.Max, true);
    add_text(dl, ImVec2(a.Max.x - size.x - lp.x, a.Max.y - size.y - lp.y), chrome_color(c, Col_InlayText), s, e);
    dl->PopClipRect();
}

// Runs at EndPlot, after the last item, so all of this covers the data. The legend, the notes and
// the mouse read-out come last and lie over the border and the tick marks.
void draw_top_layer(Context& c) {
    OpenPlot& p = c.plot;
    ImDrawList* dl = p.draw_list;
    const ImRect& f = p.frame_rect;

    internal::draw_zoom_box(c);
    add_rect(dl, p.area.Min, p.area.Max, chrome_color(c, Col_PlotBorder));
    internal::draw_tick_marks(c);

    // The axis labels and the title sit outside the plot area, so they are clipped to the frame
    // instead.
    dl->PushClipRect(f.Min, f.Max, true);
    internal::draw_axis_labels(c);
    if (!(p.flags & PlotFlags_NoTitle) && !p.title.empty()) {
        const char* s = p.title.c_str();
        const char* e = s + p.title.size();
        const float w = ImGui::CalcTextSize(s, e).x;
        // Rounded down to a whole pixel, since glyphs placed at a fraction look blurred: a title
        // 100 wide in a frame from 0 to 401 starts at 150, not 150.5.
        add_text(dl, ImVec2(std::floor((f.Min.x + f.Max.x - w) * 0.5f), f.Min.y + var_vec2(c, StyleVar_PlotPadding).y),
                 chrome_color(c, Col_TitleText), s, e);
    }
    dl->PopClipRect();

    draw_legend(c);
    draw_notes(c);
    draw_mouse_text(c);
}

// Drops a plot that will not be ended; restores the draw list only while it is still this frame's.
void close_plot(Context& c) {
    OpenPlot& p = c.plot;
    ImGuiContext* g = ImGui::GetCurrentContext();
    // Pops whatever clip rectangles were left above the depth BeginPlot recorded. In a later frame
    // the draw list has been reset, so the stored pointer is only dropped. EndPlot also finishes
    // through here, and with balanced clips there is nothing left to pop.
    if (g && g->WithinFrameScope && p.frame == g->FrameCount && p.draw_list) {
        while (p.draw_list->_ClipRectStack.Size > p.clip_depth) p.draw_list->PopClipRect();
    }
    p.open = false;
    p.state = nullptr;
    p.draw_list = nullptr;
}

// ---------- items --------------------------------------------------------------------

// What an item call has in common: identity, colour position, legend entry,
// record, clipping to the plot area and the fit contribution.
class ItemScope {
public:
    // Locks the plot, finds or creates the label's entry, appends the record and clips to the plot
    // area. The caller then draws and fills in the record, and the destructor passes the results
    // on. Without an open plot the scope stays empty and tests false. Two scopes must not overlap,
    // because record() is simply the last item.
    ItemScope(int kind, int form, const char* label_id, ItemFlags flags, int count) : _c(open_plot()) {
        if (!_c) return;
        Context& c = *_c;
        OpenPlot& p = c.plot;
        lock(c);
        if (!label_id) label_id = "";
        // Hashes the label with the plot's ID as the seed, so the same label in two plots gives
        // two items. The whole label counts, including what lies beyond its visible end.
        const ImGuiID id = ImHashStr(label_id, 0, p.id);
        // The text is stored for each item, even when its label already has an entry, because each
        // record gets a label of its own at EndPlot.
        const int text = append_text(c.item_text, label_id, label_id + std::strlen(label_id));
        _position = -1;
        // Items with the same ID share one entry, and with it a legend row and a colormap
        // position. The first item gets position 0, and a second item of the same label gets 0
        // again.
        for (int i = 0; i < static_cast<int>(c.entries.size()); ++i) {
            if (c.entries[static_cast<std::size_t>(i)].id == id) {
                _position = i;
                break;
            }
        }
        if (_position < 0) {
            _position = static_cast<int>(c.entries.size());
            // The entry starts without a swatch and outside the legend. The destructor adds both,
            // since the item's colour is not known yet.
            c.entries.push_back({id, text, static_cast<int>(visible_end(label_id) - label_id), 0, false});
        }
        ItemRecord r{};
        r.kind = kind;
        r.form = form;
        // Filled in by EndPlot. A pointer taken now would dangle as soon as another label made
        // item_text grow.
        r.label_id = nullptr;
        r.count = count;
        r.flags = flags;
        r.extents = internal::empty_rect();
        c.items.push_back(r);
        // Kept in step with items, one offset per record, since EndPlot pairs the two by index.
        c.item_labels.push_back(text);
        // A legend row needs a visible label and neither the item nor the plot opting out.
        _entry_legend = c.entries[static_cast<std::size_t>(_position)].length > 0 && !(flags & ItemFlags_NoLegend) &&
                        !(p.flags & PlotFlags_NoLegend);
        p.draw_list->PushClipRect(p.area.Min, p.area.Max, true);
    }

    // Runs once the item has been drawn, when its record holds the final colour and extents. It
    // passes them on to the legend entry and to the plot's fit.
    ~ItemScope() {
        if (!_c) return;
        Context& c = *_c;
        OpenPlot& p = c.plot;
        p.draw_list->PopClipRect();
        ItemRecord& r = c.items.back();
        ItemEntry& e = c.entries[static_cast<std::size_t>(_position)];
        // The first item that wants a row decides the swatch; later items with the same label
        // don't change it.
        if (_entry_legend && !e.legend) {
            e.legend = true;
            e.swatch = r.color;
        }
        // Taken from the entry, not from this item's own wish: an item with ItemFlags_NoLegend
        // still reports true if an earlier one with its label has a row.
        r.in_legend = e.legend;
        // The record keeps its extents either way; the flag only holds them back from the plot's
        // fit.
        if (!(r.flags & ItemFlags_NoFit)) {
            include(p.extents.x, r.extents.x);
            include(p.extents.y, r.extents.y);
        }
    }

    // A copy would pop the clip rectangle a second time.
    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

    // To be tested before the accessors below are used: they dereference the context without a
    // check.
    explicit operator bool() const { return _c != nullptr; }
    Context& ctx() const { return *_c; }
    OpenPlot& plot() const { return _c->plot; }
    ItemRecord& record() const { return _c->items.back(); }
    ImU32 color(Col slot) const { return item_color(*_c, slot, _position); }
    // Whether a fit this frame needs the bounds of the item's data.
    bool fitting() const {
        // One fitting axis is enough, as an item's extents cover both. Renderers are told through
        // this whether the bounds are needed.
        const OpenPlot& p = _c->plot;
        return (p.fit[Axis_X1] || p.fit[Axis_Y1]) && !(record().flags & ItemFlags_NoFit);
    }

private:
    Context* _c;
    int _position = 0;
    bool _entry_legend = false;
};

// Wraps an offset into 0 to count - 1: for 10 samples, 12 gives 2 and -1 gives 9. An empty series
// gives 0, which also avoids a division by zero.
int normalize_offset(int offset, int count) { return count > 0 ? ((offset % count) + count) % count : 0; }

// One null array empties the whole item, so the renderers get either all of their data or a count
// of 0. An item with a count of 0 still gets its record, its colour and its legend row.
int usable_count(int count, std::initializer_list<const double*> series) {
    if (count <= 0) return 0;
    for (const double* s : series)
        if (!s) return 0;
    return count;
}

// Spans of unequal length are cut to the shortest: 100 xs with 80 ys give 80 points. Expects at
// least one span, as the minimum starts from the largest size; the cap at INT_MAX makes the result
// fit the int counts.
int shortest(std::initializer_list<Span> spans) {
    std::size_t n = SIZE_MAX;
    for (const Span& s : spans) n = std::min(n, s.size());
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// Lines and stairs: the record here, the drawing in the line renderer.
void plot_polyline(int kind, const char* label_id, const LinePoints& pts, int form, ItemFlags flags) {
    ItemScope item(kind, form, label_id, flags, pts.ys.count);
    if (!item) return;
    Context& c = item.ctx();
    OpenPlot& p = item.plot();
    ItemRecord& rec = item.record();
    rec.line_weight = var_float(c, StyleVar_LineWeight);
    rec.color = item.color(Col_Line);
    internal::LineShape shape = internal::LineShape::Line;
    if (kind == ItemKind_Stairs)
        shape = (flags & StairsFlags_PreStep) ? internal::LineShape::StairsPre : internal::LineShape::StairsPost;
    // Line and stairs flags arrive in the same flags word, so SkipNaN is looked at only for lines,
    // and PreStep above only for stairs.
    const internal::LineJob job{p.draw_list, p.area, p.map, rec.line_weight, rec.color, shape,
                                kind == ItemKind_Line && (flags & LineFlags_SkipNaN) != 0, item.fitting()};
    rec.extents = internal::draw_line(job, pts);
}

// Points without an x array: the null series and the final true tell the renderer to work out x
// from xscale and xstart.
LinePoints values_points(const double* values, int count, double xscale, double xstart, int offset) {
    const int n = usable_count(count, {values});
    return LinePoints{Series{nullptr, 0, 0}, Series{values, n, normalize_offset(offset, n)}, xscale, xstart, true};
}

LinePoints xy_points(const double* xs, const double* ys, int count, int offset) {
    const int n = usable_count(count, {xs, ys});
    // Both arrays get the same offset, so each x stays with its y.
    const int off = normalize_offset(offset, n);
    return LinePoints{Series{xs, n, off}, Series{ys, n, off}, 1.0, 0.0, false};
}

// Bars, shaded areas and histograms: where they draw, and whether this frame fits.
internal::FillJob fill_job(const ItemScope& item) {
    // Reads the colour from the record, so a caller has to set rec.color before it asks for the
    // job.
    const OpenPlot& p = item.plot();
    return internal::fill_job(p.draw_list, p.area, p.map, item.record().color, item.fitting(), item.ctx().fills);
}

void plot_bars(const char* label_id, const Series& xs, const Series& ys, bool values_form, double bar_size,
               double shift, ItemFlags flags) {
    ItemScope item(ItemKind_Bars, values_form ? ItemForm_Values : ItemForm_XY, label_id, flags, ys.count);
    if (!item) return;
    ItemRecord& rec = item.record();
    rec.color = item.color(Col_Fill);
    rec.extents = internal::draw_bars(fill_job(item), xs, ys, values_form, bar_size, shift);
}

// Shaded area between a curve and a second curve or a reference line.
// ys2 null: against yref; values_form: x from xscale and xstart.
void plot_shaded(const char* label_id, int form, const Series& xs, const Series& ys, const Series* ys2, double yref,
                 double xscale, double xstart, ItemFlags flags) {
    ItemScope item(ItemKind_Shaded, form, label_id, flags, ys.count);
    if (!item) return;
    ItemRecord& rec = item.record();
    // Set before fill_job, which takes the colour from the record.
    rec.color = item.color(Col_Fill);
    rec.extents = internal::draw_shaded(fill_job(item), form, xs, ys, ys2, yref, xscale, xstart);
}

// How a note names its item: by its visible label, or else by its kind.
std::pair<const char*, int> note_label(const char* label_id, const char* kind) {
    // The visible label is not terminated where it ends, so the pair has to be printed with its
    // length, as "%.*s" does. The pointer goes into the caller's own string or into kind, and
    // nothing is copied.
    const char* label = label_id ? label_id : "";
    const int length = static_cast<int>(visible_end(label) - label);
    if (length > 0) return {label, length};
    return {kind, static_cast<int>(std::strlen(kind))};
}

// Returns the height draw_histogram reports for its tallest bar, or 0 when no plot is open.
double plot_histogram(const char* label_id, std::span<const double> values, int bins, double bar_scale, Range range,
                      ItemFlags flags) {
    ItemScope item(ItemKind_Histogram, ItemForm_Values, label_id, flags, static_cast<int>(values.size()));
    if (!item) return 0;
    Context& c = item.ctx();
    ItemRecord& rec = item.record();
    rec.color = item.color(Col_Fill);
    // Hands its results back in three ways: the height as the return value, the extents straight
    // into the record, and the bin counts in c.histogram, which the note below reads.
    const double tallest = internal::draw_histogram(fill_job(item), values, bins, bar_scale, range, c.histogram,
                                                    rec.extents);
    // Fewer bins than asked for make wider, taller bars: never without a word.
    const detail::HistogramBins& h = c.histogram;
    if (h.asked > h.count) {
        const auto [label, length] = note_label(label_id, "histogram");
        // A positive bins is a number the caller gave and can be quoted: 5000 asked for and 1000
        // drawn reads "drawn in 1000 bins, not the 5000 asked for". Any other value selects a
        // rule, and printing it as a count would mislead.
        if (bins > 0)
            internal::append_format(c.notes, "%.*s: drawn in %d bins, not the %d asked for", length, label, h.count,
                                    bins);
        else
            internal::append_format(c.notes, "%.*s: drawn in %d bins, fewer than its rule gives", length, label,
                                    h.count);
    }
    return tallest;
}

}  // namespace

// ---------- Style ------------------------------------------------------------------------

Style::Style() {
    // An alpha of -1 means not set, which explicit_color tests for, so a fresh style follows the
    // Dear ImGui colours and the colormap.
    for (ImVec4& c : colors) c = ImVec4(0, 0, 0, -1);
    // The order matters: the first label in a plot takes the first colour. With ten of them, the
    // eleventh label starts over at the first.
    for (unsigned rgb : {0x1F77B4u, 0xFF7F0Eu, 0x2CA02Cu, 0xD62728u, 0x9467BDu, 0x8C564Bu, 0xE377C2u, 0x7F7F7Fu,
                         0xBCBD22u, 0x17BECFu})
        colormap.push_back(hex_color(rgb));
}

// ---------- context -------------------------------------------------------------------------

Context* CreateContext() {
    auto* c = new Context();
    // Only a context created while none is current becomes current by itself; further ones need
    // SetCurrentContext.
    if (!g_current) g_current = c;
    return c;
}

void DestroyContext(Context* ctx) {
    // Null stands for the current context.
    if (!ctx) ctx = g_current;
    if (!ctx) return;
    IM_ASSERT(!ctx->plot.open && "plot_canvas: DestroyContext with a plot open");
    // Where asserts are compiled out, a context with an open plot is left alone and stays current.
    if (ctx->plot.open) return;
    if (g_current == ctx) g_current = nullptr;
    delete ctx;
}

Context* GetCurrentContext() { return g_current; }

void SetCurrentContext(Context* ctx) { g_current = ctx; }

// Reads the request and clears it in one go, so each request is reported once.
bool TakeRedrawRequest() {
    Context* c = g_current;
    if (!c) return false;
    return std::exchange(c->redraw, false);
}

// Brings the current context back to a clean start when a frame was abandoned midway. An open plot
// is dropped without its top layer, its fit or its records, so GetLastPlotItems keeps showing the
// plot ended before it. Pushes made outside a plot are removed too.
void ErrorCheckEndFrameRecover() {
    Context* c = g_current;
    if (!c) return;
    if (c->plot.open) close_plot(*c);
    c->colors.clear();
    c->vars.clear();
}

// ---------- plot -------------------------------------------------------------------------------

void SetNextAxesToFit() {
    if (Context* c = g_current) c->next_fit = true;
}

namespace {

// The ID of a plot titled title_id in the window's current ID scope. A title
// is hashed into the scope's ID, as Dear ImGui does with labels; "" adds
// nothing to it, and the plot would take the scope's own ID (at a window's
// root the window's, which Dear ImGui refuses by aborting). An untitled plot
// takes a hidden ID of its own instead: its place among the untitled plots
// of the scope in this frame, the same from frame to frame while they are
// drawn in the same order.
ImGuiID plot_id(Context& c, ImGuiWindow* window, const char* title_id, int frame) {
    if (*title_id) return window->GetID(title_id);
    if (c.untitled_frame != frame) {
        c.untitled.clear();
        c.untitled_frame = frame;
    }
    const ImGuiID scope = window->IDStack.back();
    auto it = std::find_if(c.untitled.begin(), c.untitled.end(), [&](const auto& e) { return e.first == scope; });
    if (it == c.untitled.end()) it = c.untitled.insert(c.untitled.end(), {scope, 0});
    // Counts up within the scope: the first untitled plot of a frame gets 0 and the second 1. The
    // hash below is seeded with an ID from the same scope, so place 0 of two scopes gives two IDs.
    const int place = it->second++;
    return ImHashData(&place, sizeof place, window->GetID("##untitled plot"));
}

}  // namespace

// Reserves the space, then opens the plot if it can be seen. Nothing but the background of the
// record keeping happens here: ranges and drawing wait for lock. On false no new plot was opened,
// and the caller skips the matching EndPlot.
bool BeginPlot(const char* title_id, const ImVec2& size, PlotFlags flags) {
    Context* c = g_current;
    if (!c) return false;
    // Taken before the checks below, so a fit request is used up by this call even when it returns
    // false, and doesn't pass to some later plot.
    const bool fit = std::exchange(c->next_fit, false);
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope || !g->CurrentWindow) return false;
    OpenPlot& p = c->plot;
    if (p.open) {
        // A plot from an earlier frame is dropped quietly and the new one goes ahead; one from
        // this frame is a nesting mistake and stays open.
        if (p.frame != g->FrameCount) {
            close_plot(*c);  // left open by an earlier frame that never reached EndPlot
        } else {
            IM_ASSERT(false && "plot_canvas: BeginPlot while a plot is open");
            return false;
        }
    }
    if (!title_id) title_id = "";
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Negative and NaN sizes become 0, so they can't upset the window's layout.
    const ImVec2 sz(static_cast<float>(sanitize_size(size.x)), static_cast<float>(sanitize_size(size.y)));
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + sz);
    // Layout first, always: auto-sized windows and scroll extents must count the plot.
    ImGui::ItemSize(frame);
    // Worked out before the visibility test, so an untitled plot that is scrolled out of view
    // still takes its place, and the untitled plots after it keep their IDs.
    const ImGuiID id = plot_id(*c, window, title_id, g->FrameCount);
    // False when the frame is clipped away or the window skips its items. The space is reserved by
    // then, and the plot's stored state is left as it was.
    if (!ImGui::ItemAdd(frame, id) || window->SkipItems) return false;
    const bool hovered = ImGui::ItemHoverable(frame, id);

    p.open = true;
    p.frame = g->FrameCount;
    p.id = id;
    p.state = &c->plots[id];
    p.flags = flags;
    p.frame_rect = frame;
    p.area = frame;
    p.draw_list = window->DrawList;
    // These depths are what EndPlot compares against to find unbalanced pushes, and what
    // close_plot unwinds the clip stack to.
    p.clip_depth = p.draw_list->_ClipRectStack.Size;
    p.color_depth = static_cast<int>(c->colors.size());
    p.var_depth = static_cast<int>(c->vars.size());
    p.plot_clips = 0;
    p.locked = false;
    p.frame_hovered = hovered;
    p.hovered = false;
    p.fit[Axis_X1] = p.fit[Axis_Y1] = fit;
    p.title.assign(title_id, visible_end(title_id));
    for (AxisState& ax : p.axes) ax.reset();
    p.extents = internal::empty_rect();
    p.map = Mapping{};
    // Empties only the buffers that this plot fills. last_items and last_item_text still hold the
    // previously ended plot, so GetLastPlotItems can be read while this one is open.
    c->items.clear();
    c->item_labels.clear();
    c->item_text.clear();
    c->entries.clear();
    c->notes.clear();
    return true;
}

void EndPlot() {
    Context* c = open_plot();
    if (!c) return;
    OpenPlot& p = c->plot;
    if (p.frame != ImGui::GetFrameCount()) {  // ended in a later frame: its draw list is gone
        IM_ASSERT(false && "plot_canvas: EndPlot in a later frame than its BeginPlot");
        close_plot(*c);
        return;
    }
    // A plot without items or queries has not been locked yet, and the top layer needs its layout,
    // mapping and ticks.
    lock(*c);
    draw_top_layer(*c);
    // Waits until all items have added their extents and the top layer is drawn, so the labels
    // match the ranges the items were drawn with.
    internal::apply_fit(*c);
    p.state->initialised = true;
    IM_ASSERT(static_cast<int>(c->colors.size()) == p.color_depth && "plot_canvas: PushStyleColor/PopStyleColor unbalanced in the plot");
    IM_ASSERT(static_cast<int>(c->vars.size()) == p.var_depth && "plot_canvas: PushStyleVar/PopStyleVar unbalanced in the plot");
    IM_ASSERT(p.plot_clips == 0 && "plot_canvas: PushPlotClipRect without PopPlotClipRect");

    // The last ended plot's records, with labels that stay put until the next BeginPlot.
    std::swap(c->items, c->last_items);
    // Swapping trades the finished buffers for the older ones, whose memory the next plot reuses,
    // and copies no records or text.
    std::swap(c->item_text, c->last_item_text);
    // The text has stopped growing, so offsets can become pointers now. item_labels was not
    // swapped but still matches the records index by index.
    for (std::size_t i = 0; i < c->last_items.size(); ++i)
        c->last_items[i].label_id = c->last_item_text.data() + c->item_labels[i];
    close_plot(*c);
}

// ---------- queries ---------------------------------------------------------------------------

namespace {
// For queries whose answer depends on the final layout or mapping. Asking one of them therefore
// fixes the plot's ranges, even before the first item.
Context* locked_plot() {
    Context* c = open_plot();
    if (c) lock(*c);
    return c;
}
}  // namespace

ImVec2 GetPlotPos() {
    Context* c = locked_plot();
    return c ? c->plot.area.Min : ImVec2();
}

ImVec2 GetPlotSize() {
    Context* c = locked_plot();
    return c ? c->plot.area.GetSize() : ImVec2();
}

bool IsPlotHovered() {
    Context* c = locked_plot();
    return c && c->plot.hovered;
}

void SetPlotUsingMouseWheel() {
    // Only marks the plot as using the wheel, so that Dear ImGui doesn't scroll the window with
    // it. It needs the ID but no mapping, so the plot stays unlocked.
    Context* c = open_plot();
    if (!c) return;
    ImGuiContext& g = *GImGui;
    if (g.HoveredId == c->plot.id) g.HoveredIdUsingMouseWheel = true;
    if (g.ActiveId == c->plot.id) g.ActiveIdUsingMouseWheel = true;
}

PlotPoint GetPlotMousePos() {
    Context* c = locked_plot();
    if (!c) return {};
    // NaN tells a missing mouse apart from a real position. The result is not limited to the plot
    // area, so a mouse outside it still gives coordinates.
    if (!ImGui::IsMousePosValid()) return {NaN, NaN};
    const ImVec2 m = ImGui::GetMousePos();
    return {c->plot.map.x_of(m.x), c->plot.map.y_of(m.y)};
}

Rect GetPlotLimits() {
    Context* c = locked_plot();
    if (!c) return {};
    return {c->plot.axes[Axis_X1].range, c->plot.axes[Axis_Y1].range};
}

PlotPoint PixelsToPlot(float x, float y) {
    Context* c = locked_plot();
    if (!c) return {};
    return {c->plot.map.x_of(x), c->plot.map.y_of(y)};
}

PlotPoint PixelsToPlot(const ImVec2& pix) { return PixelsToPlot(pix.x, pix.y); }

ImVec2 PlotToPixels(double x, double y) {
    Context* c = locked_plot();
    if (!c) return {};
    return ImVec2(static_cast<float>(c->plot.map.px(x)), static_cast<float>(c->plot.map.py(y)));
}

ImVec2 PlotToPixels(const PlotPoint& p) { return PlotToPixels(p.x, p.y); }

// Locking has already drawn the grid, so the caller's shapes land above it and below items plotted
// later. They are not clipped to the plot area unless PushPlotClipRect is called first.
ImDrawList* GetPlotDrawList() {
    Context* c = locked_plot();
    return c ? c->plot.draw_list : nullptr;
}

void FillRanges(const XRanges& ranges) {
    Context* c = locked_plot();
    if (!c) return;
    const OpenPlot& p = c->plot;
    // Draws without an ItemScope: the ranges get no record, no legend row and no part in the fit.
    internal::draw_ranges(internal::fill_job(p.draw_list, p.area, p.map, 0, false, c->fills), ranges);
}

void PushPlotClipRect(float expand) {
    Context* c = locked_plot();
    if (!c) return;
    const ImVec2 e(expand, expand);
    // A positive expand widens the area on all four sides and a negative one shrinks it. The
    // result is intersected with the clip in force, so it can't reach outside the window's.
    c->plot.draw_list->PushClipRect(c->plot.area.Min - e, c->plot.area.Max + e, true);
    ++c->plot.plot_clips;
}

void PopPlotClipRect() {
    Context* c = open_plot();
    if (!c) return;
    IM_ASSERT(c->plot.plot_clips > 0 && "plot_canvas: PopPlotClipRect without PushPlotClipRect");
    // The count covers only the clips pushed through PushPlotClipRect, so a surplus pop can't
    // remove one that belongs to an item or the window.
    if (c->plot.plot_clips <= 0) return;
    c->plot.draw_list->PopClipRect();
    --c->plot.plot_clips;
}

// ---------- items ---------------------------------------------------------------------------------

void PlotLine(const char* label_id, const double* values, int count, double xscale, double xstart, ItemFlags flags,
              int offset) {
    plot_polyline(ItemKind_Line, label_id, values_points(values, count, xscale, xstart, offset), ItemForm_Values, flags);
}

void PlotLine(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    plot_polyline(ItemKind_Line, label_id, xy_points(xs, ys, count, offset), ItemForm_XY, flags);
}

void PlotScatter(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    ItemScope item(ItemKind_Scatter, ItemForm_XY, label_id, flags, pts.ys.count);
    if (!item) return;
    Context& c = item.ctx();
    OpenPlot& p = item.plot();
    ItemRecord& rec = item.record();
    const ImU32 fill = item.color(Col_MarkerFill);
    const ImU32 outline = item.color(Col_MarkerOutline);
    // The legend swatch and the record show the fill, not the outline.
    rec.color = fill;
    // The item's clip rectangle: the plot area within the window's.
    const internal::MarkerJob job{p.draw_list,
                                  ImRect(p.draw_list->GetClipRectMin(), p.draw_list->GetClipRectMax()),
                                  p.map,
                                  var_float(c, StyleVar_MarkerSize),
                                  var_float(c, StyleVar_MarkerWeight),
                                  fill,
                                  outline};
    rec.extents = internal::draw_markers(job, pts.xs, pts.ys, c.markers);
    // Markers left out for want of room: never without a word.
    if (const long long one_in = c.markers.drawn_one_in; one_in != 1) {
        const auto [label, length] = note_label(label_id, "scatter");
        // Above 1 the value is a rate that can be put into words: 4 reads "1 marker in 4 drawn".
        // Otherwise there is no rate to give, and the note only says that markers are missing.
        if (one_in > 1)
            internal::append_format(c.notes, "%.*s: 1 marker in %lld drawn, too many for the draw list", length, label,
                                    one_in);
        else
            internal::append_format(c.notes, "%.*s: markers left out, too many for the draw list", length, label);
    }
}

void PlotBars(const char* label_id, const double* values, int count, double bar_size, double shift, ItemFlags flags,
              int offset) {
    const int n = usable_count(count, {values});
    plot_bars(label_id, Series{nullptr, 0, 0}, Series{values, n, normalize_offset(offset, n)}, true, bar_size, shift,
              flags);
}

void PlotBars(const char* label_id, const double* xs, const double* ys, int count, double bar_size, ItemFlags flags,
              int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    // The shift is 0 because the xs already say where the bars stand.
    plot_bars(label_id, pts.xs, pts.ys, false, bar_size, 0.0, flags);
}

double PlotHistogram(const char* label_id, const double* values, int count, int bins, double bar_scale, Range range,
                     ItemFlags flags) {
    // A null array gives a count of 0, so the span below is empty and not a null pointer with a
    // length.
    const int n = usable_count(count, {values});
    return plot_histogram(label_id, std::span<const double>(values, static_cast<std::size_t>(n)), bins, bar_scale,
                          range, flags);
}

void PlotShaded(const char* label_id, const double* values, int count, double yref, double xscale, double xstart,
                ItemFlags flags, int offset) {
    const LinePoints pts = values_points(values, count, xscale, xstart, offset);
    plot_shaded(label_id, ItemForm_Values, pts.xs, pts.ys, nullptr, yref, xscale, xstart, flags);
}

void PlotShaded(const char* label_id, const double* xs, const double* ys, int count, double yref, ItemFlags flags,
                int offset) {
    const LinePoints pts = xy_points(xs, ys, count, offset);
    plot_shaded(label_id, ItemForm_XY, pts.xs, pts.ys, nullptr, yref, 1.0, 0.0, flags);
}

void PlotShaded(const char* label_id, const double* xs, const double* ys1, const double* ys2, int count,
                ItemFlags flags, int offset) {
    const int n = usable_count(count, {xs, ys1, ys2});
    const int off = normalize_offset(offset, n);
    // Handed on by pointer, which is fine for a local: plot_shaded has finished drawing when it
    // returns.
    const Series lower{ys2, n, off};
    plot_shaded(label_id, ItemForm_XYY, Series{xs, n, off}, Series{ys1, n, off}, &lower, 0.0, 1.0, 0.0, flags);
}

void PlotStairs(const char* label_id, const double* values, int count, double xscale, double xstart, ItemFlags flags,
                int offset) {
    plot_polyline(ItemKind_Stairs, label_id, values_points(values, count, xscale, xstart, offset), ItemForm_Values, flags);
}

void PlotStairs(const char* label_id, const double* xs, const double* ys, int count, ItemFlags flags, int offset) {
    plot_polyline(ItemKind_Stairs, label_id, xy_points(xs, ys, count, offset), ItemForm_XY, flags);
}

void PlotLine(const char* label_id, Span ys, const LineSummary& summary, double xscale, double xstart,
              ItemFlags flags) {
    LinePoints pts = values_points(ys.data(), shortest({ys}), xscale, xstart, 0);
    // The summary is used only when it covers this very array and count. A stale one is ignored,
    // and the line is drawn from the samples alone.
    if (summary.covers(pts.ys.data, pts.ys.count)) pts.summary = &summary;
    plot_polyline(ItemKind_Line, label_id, pts, ItemForm_Values, flags);
}
void PlotLine(const char* label_id, Span ys, double xscale, double xstart, ItemFlags flags) {
    PlotLine(label_id, ys.data(), shortest({ys}), xscale, xstart, flags, 0);
}
void PlotLine(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotLine(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}
void PlotScatter(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotScatter(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}
void PlotBars(const char* label_id, Span ys, double bar_size, double shift, ItemFlags flags) {
    PlotBars(label_id, ys.data(), shortest({ys}), bar_size, shift, flags, 0);
}
void PlotBars(const char* label_id, Span xs, Span ys, double bar_size, ItemFlags flags) {
    PlotBars(label_id, xs.data(), ys.data(), shortest({xs, ys}), bar_size, flags, 0);
}
double PlotHistogram(const char* label_id, Span values, int bins, double bar_scale, Range range, ItemFlags flags) {
    return PlotHistogram(label_id, values.data(), shortest({values}), bins, bar_scale, range, flags);
}
void PlotShaded(const char* label_id, Span ys, double yref, double xscale, double xstart, ItemFlags flags) {
    PlotShaded(label_id, ys.data(), shortest({ys}), yref, xscale, xstart, flags, 0);
}
void PlotShaded(const char* label_id, Span xs, Span ys, double yref, ItemFlags flags) {
    PlotShaded(label_id, xs.data(), ys.data(), shortest({xs, ys}), yref, flags, 0);
}
void PlotShaded(const char* label_id, Span xs, Span ys1, Span ys2, ItemFlags flags) {
    PlotShaded(label_id, xs.data(), ys1.data(), ys2.data(), shortest({xs, ys1, ys2}), flags, 0);
}
void PlotStairs(const char* label_id, Span ys, double xscale, double xstart, ItemFlags flags) {
    PlotStairs(label_id, ys.data(), shortest({ys}), xscale, xstart, flags, 0);
}
void PlotStairs(const char* label_id, Span xs, Span ys, ItemFlags flags) {
    PlotStairs(label_id, xs.data(), ys.data(), shortest({xs, ys}), flags, 0);
}

// ---------- style ------------------------------------------------------------------------------------

Style& GetStyle() {
    // Hands out the live style, so a change applies from the next lookup on. Changes made to the
    // fallback don't carry over to a context created later.
    if (Context* c = g_current) return c->style;
    static Style fallback;  // no context: a harmless stand-in
    return fallback;
}

void PushStyleColor(Col idx, ImU32 col) { PushStyleColor(idx, ImGui::ColorConvertU32ToFloat4(col)); }

void PushStyleColor(Col idx, const ImVec4& col) {
    Context* c = g_current;
    if (!c) return;
    // An index outside the slots pushes nothing, so it must not be matched by a pop.
    IM_ASSERT(idx >= 0 && idx < Col_COUNT && "plot_canvas: unknown colour slot");
    if (idx < 0 || idx >= Col_COUNT) return;
    c->colors.push_back({idx, col});
}

namespace {
// Removes the count most recent entries; popping more than is there pops what is there.
template <class Entry>
void pop_entries(std::vector<Entry>& stack, int count) {
    IM_ASSERT(count <= static_cast<int>(stack.size()) && "plot_canvas: style stack popped below empty");
    // Asking for 5 with 3 on the stack removes 3, and a negative count removes none.
    const int n = std::clamp(count, 0, static_cast<int>(stack.size()));
    stack.resize(stack.size() - static_cast<std::size_t>(n));
}
}  // namespace

void PopStyleColor(int count) {
    if (Context* c = g_current) pop_entries(c->colors, count);
}

void PushStyleVar(StyleVar idx, float val) {
    Context* c = g_current;
    if (!c) return;
    // Relies on the enum keeping the float variables in one unbroken run from StyleVar_LineWeight
    // to StyleVar_FillAlpha. One added outside that run would be refused.
    const bool is_float = idx >= StyleVar_LineWeight && idx <= StyleVar_FillAlpha;
    IM_ASSERT(is_float && "plot_canvas: PushStyleVar(float) on a variable that is not a float");
    if (is_float) c->vars.push_back({idx, ImVec2(val, 0)});
}

void PushStyleVar(StyleVar idx, const ImVec2& val) {
    Context* c = g_current;
    if (!c) return;
    // The ImVec2 variables must likewise form one run in the enum, from StyleVar_PlotPadding to
    // StyleVar_LegendPadding.
    const bool is_vec2 = idx >= StyleVar_PlotPadding && idx <= StyleVar_LegendPadding;
    IM_ASSERT(is_vec2 && "plot_canvas: PushStyleVar(ImVec2) on a variable that is not an ImVec2");
    if (is_vec2) c->vars.push_back({idx, val});
}

void PopStyleVar(int count) {
    if (Context* c = g_current) pop_entries(c->vars, count);
}

int GetStyleColorStackDepth() {
    Context* c = g_current;
    return c ? static_cast<int>(c->colors.size()) : 0;
}

int GetStyleVarStackDepth() {
    Context* c = g_current;
    return c ? static_cast<int>(c->vars.size()) : 0;
}

int GetColormapSize() {
    Context* c = g_current;
    return c ? static_cast<int>(c->style.colormap.size()) : 0;
}

ImVec4 GetColormapColor(int idx) {
    Context* c = g_current;
    // The index wraps around in both directions, so a caller can pass a running item number. An
    // empty colormap gives white.
    return c ? colormap_color(*c, idx) : ImVec4();
}

// A view into the context's own storage, empty until a first plot has ended. The next EndPlot
// swaps that storage away, so records and labels needed for longer have to be copied.
std::span<const ItemRecord> GetLastPlotItems() {
    Context* c = g_current;
    if (!c) return {};
    return {c->last_items.data(), c->last_items.size()};
}

}  // namespace mosaro::plot_canvas
