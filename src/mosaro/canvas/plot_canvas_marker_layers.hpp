#pragma once
// Internal to the plot layer: the compositor that lays the markers of one
// scatter item pixel by pixel (see plot_canvas_markers.hpp). Not part of the
// public API.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mosaro/canvas/plot_canvas_items.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mosaro::plot_canvas::internal {

// The kernel of MarkerLayers::lay, for LANES pixels at once. One layer of a
// marker takes part[j] (of 65536) of what shows through pixel j; `count`
// layers take what it takes laid again and again (p, then q of what p
// leaves: p + (q - p q), whose sum alone may pass 65535; by squaring). What they take leaves through[j]; with line_of (markers of
// two colours), line_of[j] (of 65536) of it is the outlines', and adds to
// share[j]. Returns a bit per pixel that ends below HIDDEN. In SSE2 where
// the machine has it, else in plain code; both give the same numbers.
struct MarkerLanes {
    static constexpr int LANES = 8;
    // What shows through a pixel below this (of 65536) shows by less than half a level.
    static constexpr std::uint16_t HIDDEN = 128;

    static unsigned lay(std::uint16_t* through, std::uint16_t* share, const std::uint16_t* part,
                        const std::uint16_t* line_of, int count) {
#if defined(__SSE2__)
        return lay_sse2(through, share, part, line_of, count);
#else
        return lay_plain(through, share, part, line_of, count);
#endif
    }

    static unsigned lay_plain(std::uint16_t* through, std::uint16_t* share, const std::uint16_t* part,
                              const std::uint16_t* line_of, int count) {
        auto both = [](unsigned p, unsigned q) { return std::min(65535u, p + (q - ((p * q) >> 16))); };
        unsigned bits = 0;
        for (int j = 0; j < LANES; ++j) {
            unsigned taken_part = part[j];
            if (count > 1) {
                unsigned base = taken_part;
                taken_part = 0;
                for (int e = count; e; e >>= 1) {
                    if (e & 1) taken_part = both(taken_part, base);
                    base = both(base, base);
                }
            }
            unsigned t = through[j];
            const unsigned taken = (t * taken_part) >> 16;
            if (line_of) share[j] = static_cast<std::uint16_t>(std::min(65535u, share[j] + ((taken * line_of[j]) >> 16)));
            t -= taken;
            through[j] = static_cast<std::uint16_t>(t);
            bits |= static_cast<unsigned>(t < HIDDEN) << j;
        }
        return bits;
    }

#if defined(__SSE2__)
    static unsigned lay_sse2(std::uint16_t* through, std::uint16_t* share, const std::uint16_t* part,
                             const std::uint16_t* line_of, int count) {
        static_assert(LANES == 8 && HIDDEN == 1 << 7);
        const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part));
        __m128i taken_part = one;
        if (count > 1) {
            auto both = [](__m128i p, __m128i q) {
                return _mm_adds_epu16(p, _mm_sub_epi16(q, _mm_mulhi_epu16(p, q)));
            };
            __m128i base = one;
            taken_part = _mm_setzero_si128();
            for (int e = count; e; e >>= 1) {
                if (e & 1) taken_part = both(taken_part, base);
                base = both(base, base);
            }
        }
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(through));
        const __m128i taken = _mm_mulhi_epu16(t, taken_part);
        if (line_of) {
            const __m128i by_line = _mm_mulhi_epu16(taken, _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_of)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(share),
                             _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(share)), by_line));
        }
        t = _mm_sub_epi16(t, taken);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(through), t);
        const __m128i below = _mm_cmpeq_epi16(_mm_srli_epi16(t, 7), _mm_setzero_si128());
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(below, _mm_setzero_si128()))) & 0xFF;
    }
#endif
};

// The markers of one item laid pixel by pixel of the framebuffer, for items
// whose markers are too many to draw one by one (see-through, or outlined
// in another colour). What a marker paints at each pixel centre is read
// from tables made once per marker and scale from its triangles as the GPU
// fills them (anti-aliased fringes, the line texture), for 32 x 32 places of
// its centre in its pixel (fewer for big markers; 64 x 64 or 128 x 128
// where its edges are hard, places alike kept once).
// - In one colour, whose layers blend alike in any order, what shows
//   through a pixel is the product of what each marker leaves of it, kept
//   as the sum of their logarithms. Inside a marker that is one value across
//   each row, so a marker adds along each of its rows only where the value
//   changes (its fringes and outline), and the rows are summed once, when
//   painted: a marker costs its radius, not its area. The markers are kept
//   as they come and laid when painted, tile by tile of the pixels, so that
//   the sums they add to stay in the processor's cache in any order; where
//   a tile's markers crowd a few pixels (a cloud of points in one spot),
//   each place's markers are laid at once, with their count.
// - In two colours the markers are laid from the top down (the last first),
//   each pixel keeping how much of what lies under it still shows and what
//   the outlines above it add. A marker whose pixels are all covered (to
//   less than half a level) shows nothing and is left out.
// What the markers add up to is painted pixel by pixel, in runs of one colour.
// The context keeps one between items and frames, so that a steady plot
// allocates nothing.
class MarkerLayers {
public:
    static constexpr std::uint64_t NOWHERE = ~0ULL;

    // Makes the tables of the item's marker (radius and outline weight in
    // units; no outline when it is not > 0) as the draw list draws it at
    // sx x sy framebuffer pixels a unit. A marker whose fill or outline is
    // not anti-aliased, or that has a hard edge (where such an edge lies
    // within a place is known only from a place of a small part of a pixel),
    // has tables of such places, made as lay_exact lays it (hard() tells); one
    // too big for those, or that reaches too far for tables, is laid exactly
    // instead: exact() tells, and lay_exact lays it. False when there is no
    // memory for them.
    bool tables(const ImDrawList& like, float radius, float weight, double sx, double sy);
    // Whether the item's markers are laid one by one from their triangles,
    // where they land, rather than from the tables.
    bool exact() const { return _tables && _tables->exact; }
    // Whether the item's markers have a hard edge: their tables (if any)
    // are of fine places, and they may be laid exactly too.
    bool hard() const { return _tables && (_tables->exact || _tables->fine); }
    // Starts an item whose markers show in the w x h pixels of the
    // framebuffer from (x0, y0), in these colours; ordered: the markers' order
    // matters (two colours), and they are laid from the last. False, leaving
    // nothing to clear, when the pixels are too many to keep.
    bool begin(int x0, int y0, int w, int h, ImU32 fill, ImU32 outline, bool ordered);
    // Where a marker centred at (px, py), in pixels of the framebuffer, lies:
    // its pixel and its place there. NOWHERE beyond the pixels kept (never
    // for a marker that can show).
    std::uint64_t spot(double px, double py) const;
    // Lays `count` markers at `where` under those laid before: whether they
    // show (in one colour, whether they have pixels: they are laid when painted).
    bool lay(std::uint64_t where, int count = 1);
    // Markers of two colours that land all over many pixels (tables of
    // soft edges), laid band by band of rows, each band's markers in turn,
    // so that the pixels laid stay in the processor's cache: every pixel is
    // laid in the same order as by lay() in turn. begin_bands takes runs of
    // markers at one spot each (spots[k], counts[k]: as lay() takes them),
    // in turn, and tells those that lay() in turn might not lay alone
    // (unsure[k]): at a spot found all hidden before, that comes again, or
    // that lies nowhere (lay() leaves those out, and what comes about them
    // may then be laid as one run). lay_bands lays runs [from, to) of them,
    // none unsure, band by band: shows[k], whether run k shows, as lay()
    // would return. Runs before `from` are laid otherwise (in turn) or not
    // at all, and so are all those about them.
    void begin_bands(const std::uint64_t* spots, const int* counts, std::size_t n, std::uint8_t* unsure);
    void lay_bands(std::size_t from, std::size_t to, std::uint8_t* shows);
    // Whether the item's markers can be laid in bands (two colours, from
    // tables none of whose pixels a marker settles about its own centre);
    // whether that may pay: over more pixels than the processor's caches keep.
    bool bands_can() const { return _ordered && !exact() && !(hard() && !_tables->unsure.empty()); }
    // Of the pixels a marker of the item covers, the share that it hides
    // alone, over what shows through them clear (two colours; once begun).
    double hidden_at_once() const { return _tables ? _tables->hidden_at_once : 0.0; }
    bool bands_pay() const { return bands_can() && _past_caches(); }
    // The caller's scratch for the markers it lays in bands, kept between
    // frames so that a steady plot allocates nothing.
    struct Banded {
        std::vector<int> points;
        std::vector<std::uint64_t> spots;  // per point
        std::vector<std::uint64_t> run_spots;
        std::vector<int> run_counts;
        std::vector<std::uint8_t> unsure, shows;
    };
    Banded& banded() { return _banded; }
    // Whether the pixels of a marker at `where` were found all hidden: then
    // they stay so (what shows through a pixel only ever shrinks), and such
    // a marker is left out at once.
    bool known_hidden(std::uint64_t where) const { return _all_hidden[_hash(where)] == where; }
    // For tests: whether a small marker's rows are all looked at before any
    // is laid where that pays (over pixels more than the caches keep), or
    // always, or never.
    enum class RowsFirst { Never, WherePays, Always };
    static inline RowsFirst rows_first = RowsFirst::WherePays;
    // Lays a marker centred at (cx, cy) in the grid's units, as the draw list
    // holds its centre, under those laid before, its triangles filled where
    // the GPU fills them: its vertices on their 1/256 pixel, the pixel
    // centres on an edge taken by the edges on the left and at the bottom.
    // Whether it shows. The item is begun as `ordered` (what shows through
    // each pixel kept, in one colour too).
    bool lay_exact(float cx, float cy, const FillGrid& grid);
    // Whether a marker centred at (cx, cy) in the grid's units, at `where`,
    // is laid from the tables as the GPU fills it. Tables of hard edges
    // place a marker's centre in the middle of its place, where its
    // vertices may snap a 1/256 pixel away from where they snap about its
    // own centre: the pixels that may decide so (those still showing) are
    // filled about its centre, and where one differs it is false, and the
    // marker is to be laid with lay_settled in its turn. Two colours.
    bool settles(std::uint64_t where, double cx, double cy, const FillGrid& grid);
    // Lays the marker settles() last found otherwise, as lay(where) does but
    // with the pixels it settled as its centre fills them. Whether it shows.
    bool lay_settled(std::uint64_t where);
    // Paints what the markers laid add up to over what lies under them, in
    // the grid's units: runs of pixels of one colour as rectangles, rows
    // whose colours change often as a mesh with a vertex at every pixel
    // centre. False, painting nothing, when the draw list cannot have the
    // room.
    bool paint(ImDrawList* dl, const FillGrid& grid);
    // For tests: in one colour, how many times the item's markers laid so
    // far were added to the sums, those laid at once at a place once.
    std::uint64_t places_laid() const { return _places_laid; }
    // For tests: in one colour, every row a tile's markers reach is capped
    // before they are laid, however much room it has left.
    bool cap_each_tile = false;

private:
    static constexpr int MAX_STEPS = 32;  // centres are placed to 1/32 pixel (coarser for big markers)...
    static constexpr long long MAX_PIXELS = 1LL << 25;  // 128 MB of what shows through and what outlines add, or of the sums of logarithms
    static constexpr int LANES = MarkerLanes::LANES;  // a span's coverage is padded with zeros to a multiple of this
    // What shows through a pixel, in 1/65536 (65535: everything); below
    // HIDDEN, what lies under it shows by less than half a level.
    static constexpr std::uint16_t CLEAR = 65535, HIDDEN = MarkerLanes::HIDDEN;
    // A change of coverage (of 65535) between neighbouring places that
    // makes an edge hard: far more than an anti-aliased fringe changes.
    static constexpr int HARD_EDGE = 65535 / 4;
    // The tables of the last few markers are kept (a plot of several
    // scatters lays each with its own), each of at most this many pixels.
    static constexpr std::size_t KEPT_TABLES = 4;
    static constexpr long long MAX_TABLE_PIXELS = 1LL << 21;
    // Markers with a hard edge are placed to 1/FINE_STEPS pixel without
    // anti-aliasing, whose every edge is hard and shows in full, and to
    // 1/FOLD_STEPS where the outline folds over an anti-aliased marker's
    // middle, whose tables, all fringe, share no places and would not stay
    // in the processor's cache at FINE_STEPS (twice the time to lay); in
    // tables made from places of at most MAX_FINE_TABLE_WALK pixels in all
    // (markers reaching 10 pixels) and of at most MAX_FINE_TABLE_PIXELS of
    // coverage (64 MB with what it takes of a pixel); larger ones are laid
    // exactly, or drawn.
    static constexpr int FINE_STEPS = 128, FOLD_STEPS = 64;
    static constexpr long long MAX_FINE_TABLE_WALK = 1LL << 23, MAX_FINE_TABLE_PIXELS = 1LL << 23;
    struct Span {
        std::int16_t from, count;  // pixels from the centre's pixel, in one row
        std::uint32_t at;          // their coverage, in fill_cover and line_cover
        bool operator==(const Span&) const = default;
    };
    struct Rows {
        int first, count;  // rows of a place's spans that are not empty, from its first
    };
    struct ExactVertex {
        ImVec2 at;            // about the centre, in units
        double alpha, texel;  // how much it covers; where it lies across the line texture's row
        bool textured;
    };
    // Tables of hard edges whose unsure pixels are kept (see Tables::unsure)
    // keep per place a record of PLACE_WORDS words: its number among those
    // kept (as ever), where its unsure pixels start, and the first NEAR of
    // those, NEAR_BITS each (dx, then dy, plus NEAR_ZERO), their count (at
    // most NEAR_COUNT, for NEAR or more) in the top bits: one line of the
    // processor's cache tells spot() where a marker lies and settles()
    // whether those pixels are all hidden.
    static constexpr std::size_t PLACE_WORDS = 4, NEAR = 6;
    static constexpr int NEAR_BITS = 10, NEAR_ZERO = 16;  // fine tables reach 10 pixels at most
    static constexpr std::uint64_t NEAR_COUNT = NEAR + 1;
    struct Key {
        float radius, weight;
        double sx, sy;
        ImDrawListFlags flags;
        float fringe;
        const ImVec4* lines;
        bool operator==(const Key&) const = default;
    };
    // One marker's tables.
    struct Tables {
        Key key{};
        bool usable = false;
        int steps = 0, place_bits = 0;  // places: steps x steps, numbered in place_bits
        // Where places alike share their spans (fine tables): per place, its
        // number among those kept, which spot() gives in its stead.
        std::vector<std::uint32_t> alike;
        std::size_t alike_stride = 1;  // words a place (PLACE_WORDS with unsure pixels)
        int r = 0, side = 0;            // a marker's pixels lie within r of its centre's pixel
        std::vector<Span> spans;        // per place, a row each
        std::vector<Rows> rows;         // per place
        std::vector<std::uint16_t> fill_cover, line_cover;  // 0..65535, per pixel of the spans
        // For the colours' alphas (and order) last laid, in two colours: per
        // pixel of the spans, in 1/65536, what the marker takes of what shows
        // through it, and the outline's share of that; by LANES pixels, each
        // LANES of what it takes followed by their LANES shares, so that the
        // lanes kernel reads one line of the processor's cache (from the
        // first of them on 32 bytes: _aligned).
        int fill_alpha = -1, line_alpha = -1;
        bool ordered = false;
        std::vector<std::uint16_t> taken;
        double hidden_at_once = 0;  // ...and of the pixels it covers, the share it hides alone (below HIDDEN)
        // In one colour: per place and row, the changes along the row of
        // what the marker takes, as logarithms (LOG_ONE a halving), from its
        // span's first pixel to the one after its last; where the row's
        // inside takes alike, as two pieces about it. The most it takes of a pixel.
        std::vector<Span> log_pieces;  // per place, two a row
        std::vector<std::uint32_t> log_steps;
        std::uint32_t most_log = 0;
        std::uint64_t logs_made = 0;  // their number, among those of every table made
        std::uint64_t used = 0;  // when last asked for
        // Laid exactly instead: the marker's vertices about its centre (in
        // units) and its triangles, the fill's first.
        bool exact = false;
        bool fine = false;  // tables of a marker with a hard edge, of fine places
        std::vector<ExactVertex> shape;
        // Tables of hard edges: per place (before places alike are shared,
        // from where its record says), the pixels its centres do not all
        // fill alike: their count, then each pixel's words: dx and dy (a
        // byte each, from the centre's pixel) and its triangles' count in
        // the top half; the cover the tables give it (fill, outline in the
        // top half); and the triangles that may cover it, each its first
        // index in shape_idx.
        std::vector<std::uint32_t> unsure;
        std::vector<int> shape_idx;
        std::size_t fill_idx = 0;
        double texels = 0;       // of the outline's row of the line texture
        double shape_reach = 0;  // how far its vertices lie from the centre along an axis, at most (units)
    };
    struct Run {
        int a, b, y;  // pixels [a, b) of rows from y on
        ImU32 colour;
    };

    // A triangle of the marker about its centre, in pixels: its barycentric
    // weights, alpha and place across the line texture's row as planes
    // (x, y, 1), and its box.
    struct Triangle {
        double dx[3], dy[3], at[3];
        double alpha[3], texel[3];
        double texels;  // of the line texture's row
        bool textured;
        double x0, x1, y0, y1;
    };
    void _make(Tables& t, const ImDrawList& like, bool outlined);
    void _keep_exact(Tables& t, int fill_idx, int line_width);
    // Tables of a marker with a hard edge, made by the exact rasterizer at
    // `steps` places a side: false, making none, where they would pass
    // MAX_FINE_TABLE_WALK or MAX_FINE_TABLE_PIXELS.
    bool _make_fine(Tables& t, int steps, bool settled);
    // The edges of t's triangles (its vertices placed about (0, 0)) that
    // may move a pixel's cover, and the triangles' boxes, for _add_unsure.
    void _find_unsure_edges(const Tables& t);
    // The pixels of place (qx, qy) (1/steps pixel each) whose cover its
    // centres may not fill alike, whose cover (fill, then outline) is `here`.
    void _add_unsure(Tables& t, int qx, int qy, const std::uint16_t* here, std::size_t pixels);
    // Places t's vertices about (cx, cy) in the grid's units where the GPU
    // does, in _exact_x and _exact_y; their box, in 1/256 pixel. False where
    // they lie too far off to place.
    bool _place_vertices(const Tables& t, float cx, float cy, const FillGrid& grid, double box[4]);
    bool _place_vertex(const Tables& t, std::size_t k, float cx, float cy, const FillGrid& grid);
    // A place's coverage (fill, then outline: a window of t.side x t.side
    // pixels, the centre's pixel at (t.r, t.r)) added to the tables.
    void _add_place(Tables& t, int place, const std::uint16_t* here, std::size_t pixels);
    // Fills the triangles of t's shape, their vertices at _exact_x and
    // _exact_y (1/256 pixel), over samples [i0, i1] x [j0, j1] into
    // _through_fill and _through_line, as the GPU fills them at pixel
    // centres: laying, the pixels' centres; making tables, a row of pixels'
    // centres as the centre in each place of a row of places sees them. With
    // skip_hidden (samples that are the layers' pixels), triangles over
    // pixels all hidden are left out.
    struct Samples {
        long long x0, dx, y0, dy;  // sample (i, j) at (x0 + i dx, y0 + j dy)
    };
    void _fill_exact(const Tables& t, long long i0, long long i1, long long j0, long long j1, const Samples& at,
                     bool skip_hidden);
    struct ExactTriangle;
    // Lays the cover of a marker (fill and outline, 0..1, per pixel of a
    // window w pixels wide from pixel (x, y) of the item's) as lay does.
    bool _lay_cover(int x, int y, int w, int h, const float* through_fill, const float* through_line);
    void _triangles(const ImDrawList& shape, int first_idx, int end_idx, int line_width, const Tables& t);
    // Lays triangles [first, end) with the centre at (cx, cy) of a window of
    // side x side pixels over what shows through its pixel centres.
    void _rasterize(std::size_t first, std::size_t end, double cx, double cy, int side,
                    std::vector<float>& through) const;
    // Lays rows [first, first + count) of the table of `where`'s place, as
    // lay() lays them all: whether they show.
    bool _lay_rows(std::uint64_t where, int count, int first, int rows);
    // The colours to paint `count` pixels from pixel `at` with (0: none).
    void _row_colours(std::size_t at, int count, ImU32* out) const;
    // One colour: lays the markers kept, each in turn; paints the colours of
    // row y's columns (from the margin) into out, widening [first, last) to
    // those that have one.
    void _lay_pending();
    // Lays markers [begin, end) of _sorted, those of one tile whose first
    // row is y0, in tile column `column`, their rows seen to have room for them.
    void _lay_tile(std::size_t begin, std::size_t end, int y0, int column);
    // Where a tile's markers crowd a few pixels, those of markers [begin,
    // end) of _sorted at one place made one, with their count: the new end.
    std::size_t _merge_places(std::size_t begin, std::size_t end, int y0);
    void _lay_logs(std::uint64_t where, int count);
    // Whether the rows from `top` on can take what markers of a tile add,
    // in tile columns [first, last] of them, those of its row j adding
    // most_of(column)[j] to each of theirs there, capped where they must:
    // then capped so, and taken as added.
    template <class MostOf>
    bool _make_room(const MostOf& most_of, int first, int last, int top);
    // The pieces of each place's rows as blocks of LOG_BLOCK changes, where they
    // add to in the item's rows of sums.
    void _make_log_blocks();
    void _log_row_colours(int y, ImU32* out, int& first, int& last) const;
    // Makes row y's sums of logarithms no more than LOG_CAP, to keep adding
    // to it; its columns changed known (_row_from, _row_to).
    void _cap_logs(int y);
    void _make_log_pieces(Tables& t);
    static constexpr std::size_t TAKEN_ALIGN = 16;  // entries of Tables::taken before the first on 32 bytes, at most
    template <class T>
    static auto* _aligned(T& taken) {
        return taken.data() + (-reinterpret_cast<std::uintptr_t>(taken.data()) & 31) / 2;
    }
    // Painting, in turn: each row's colours, runs and whether it is painted
    // as a mesh; the bands of mesh rows; the rectangles of the other rows;
    // the bands' meshes. The first two add the vertices and indices they
    // will take.
    void _colour_rows(long long& vtx, long long& idx);
    void _mesh_bands(long long& vtx, long long& idx);
    void _paint_runs(ImDrawList* dl, const FillGrid& grid);
    void _paint_bands(ImDrawList* dl, const FillGrid& grid);
    // Rows of quads in a piece of a mesh band `across` vertices wide, whose
    // vertices 16-bit indices reach.
    static int _rows_a_piece(int across) { return std::max(1, 65535 / across - 1); }

    std::vector<Tables> _kept;
    std::uint64_t _asked = 0;
    const Tables* _tables = nullptr;  // the item's
    ImDrawList _scratch{nullptr};     // the marker, made in white
    std::vector<Triangle> _tris;      // ...and its triangles
    std::vector<float> _through_fill, _through_line;  // making tables, laying exactly: what shows through, per pixel
    std::vector<long long> _exact_x, _exact_y;        // laying exactly: the vertices, in 1/256 pixel
    std::vector<std::uint16_t> _recent;               // ...and the coverage of the last places made
    std::vector<std::uint32_t> _placed;               // settling: per vertex, the marker it was last placed for...
    std::uint32_t _placing = 0;                       // ...numbered in turn
    // ...and the pixels that differ from the tables': what the marker's
    // fill and outline leave showing there; what showed through them.
    struct Settled {
        std::size_t p;
        int i, j;
        float fill, line;
        std::uint16_t through, share;
        bool hidden;
    };
    std::vector<Settled> _settling;
    std::vector<int> _unsure_found;                   // making tables: a place's pixels found unsure...
    std::vector<std::uint8_t> _unsure_seen;           // ...and whether each pixel is
    std::vector<std::pair<int, int>> _unsure_edges;   // ...of the triangles' edges, those that may move a cover
    std::vector<std::array<double, 4>> _unsure_boxes;  // ...and the triangles' boxes, UNSURE_REACH wider
    // How far (1/256 pixel) from an edge of a place's middle a pixel centre
    // may lie on its other side about another centre of the place.
    static constexpr double UNSURE_REACH = 3.0;
    // Making tables: rows kept, by a hash of their coverage (count 0: none).
    struct SeenRow {
        std::uint32_t at;
        int count;
    };
    static constexpr std::size_t ROWS_SEEN = 1 << 12;
    std::vector<SeenRow> _rows_seen;
    std::vector<std::uint32_t> _places_seen;  // places kept (+ 1), by a hash of their spans
    // The item.
    int _x0 = 0, _y0 = 0, _width = 0, _height = 0, _margin = 0;
    int _r = 0, _steps = 1;  // its tables'
    const std::uint32_t* _alike = nullptr;  // its tables' places alike, if any...
    std::size_t _alike_stride = 1;          // ...a place's record this many words apart
    bool _ordered = false;
    float _fill_rgb[3] = {}, _line_rgb[3] = {};
    std::vector<std::uint16_t> _through;     // per pixel: what shows of what lies under the markers laid
    std::vector<std::uint16_t> _line_share;  // per pixel, in two colours: what the outlines add
    std::vector<std::uint64_t> _hidden;      // a bit per pixel: _through below HIDDEN
    bool _far_pixels = false;                // ...those two more than the processor's caches keep
    // One colour: per pixel, the change from the pixel before in the row of
    // what all markers laid take, as logarithms (mod 2^32: a row's sums stay
    // below that); per row and tile column of it, the most the sums there
    // may have grown to.
    std::vector<std::uint32_t> _logs;
    std::vector<std::uint64_t> _row_logs;
    int _row_segments = 1;  // tile columns a row
    std::vector<int> _row_from, _row_to;  // per row, the columns [from, to) markers changed
    // One colour: the markers kept to be laid, where they lie with their
    // count in the top bits; sorted by tile of 32 rows x 256 columns.
    static constexpr int PENDING_COUNT_SHIFT = 40, TILE_ROWS_SHIFT = 5, TILE_COLUMNS_SHIFT = 8;
    static constexpr int TILE_ROWS = 1 << TILE_ROWS_SHIFT;
    static constexpr std::uint64_t PENDING_WHERE = (1ULL << PENDING_COUNT_SHIFT) - 1;
    std::vector<std::uint64_t> _pending, _sorted;
    std::vector<std::uint32_t> _tile_starts;
    // ...per place of the item's tables, its blocks of LOG_BLOCK changes
    // (those that change nothing left out), one after another: from the
    // centre's pixel, where they add to (rows of the item's width), and their
    // changes; made for the tables' logarithms numbered _blocks_made and rows
    // this wide. Blocks of half the pieces' padding: a hard edge's piece has
    // a few changes, and its padding would cost as much again to add.
    static constexpr int LOG_BLOCK = LANES / 2;
    std::vector<std::int32_t> _log_block_to;
    std::vector<std::uint32_t> _log_block_steps, _log_block_starts;
    const Tables* _blocks_of = nullptr;
    std::uint64_t _blocks_made = 0;
    int _blocks_width = 0;
    std::uint64_t _logs_made = 0;  // tables' logarithms made, numbered in turn
    std::vector<std::uint64_t> _tile_logs;  // laying a tile: per row it may reach, the most its markers add
    std::vector<std::uint64_t> _band_logs;  // ...and what those rows may hold
    // ...and, its markers crowding few pixels: per pixel of the tile, the
    // number of those seen (0xFFFF: none); per such pixel, where it is, and
    // its markers' count at each place.
    std::vector<std::uint16_t> _tile_slot;
    std::vector<std::uint32_t> _slot_pixel;
    std::vector<std::uint64_t> _place_counts;
    std::uint64_t _places_laid = 0;  // since begin(): places whose markers were laid (at once)
    std::uint32_t _fill_rgb32 = 0;
    // Logarithms in fixed point: LOG_ONE halves what shows through. Past
    // LOG_SOLID halvings a pixel is painted solid, so that what a marker
    // takes of a pixel counts up to that alone, and sums are capped there
    // (LOG_CAP) before they could pass 2^32: the lower the cap, the more
    // markers a row takes between caps.
    static constexpr int LOG_BITS = 18, LOG_SOLID = 10;
    static constexpr std::uint32_t LOG_ONE = 1u << LOG_BITS, LOG_CAP = static_cast<std::uint32_t>(LOG_SOLID) << LOG_BITS;
    static constexpr std::uint64_t LOG_ROOM = 0xFFFFFFFFull;
    // A row's inside is left out of its changes where it is this long at least.
    static constexpr int LOG_GAP = LANES;
    // The alpha that a sum of logarithms paints with, by the sum / 2^LOG_ALPHA_SHIFT.
    static constexpr int LOG_ALPHA_SHIFT = 6;
    static const std::vector<std::uint8_t>& _alpha_of_logs();
    // Places (spots) found with every pixel hidden, by a hash of the spot.
    static constexpr std::size_t ALL_HIDDEN_KEPT = 1024;
    static std::size_t _hash(std::uint64_t where) { return (where ^ (where >> 17)) & (ALL_HIDDEN_KEPT - 1); }
    std::vector<std::uint64_t> _all_hidden;
    // Laying in bands of rows whose pixels (what shows through them and what
    // outlines add) take about BAND_BYTES: per band, its runs (a run that
    // reaches two bands is in both), in turn, from the first not yet laid;
    // a band's spots by a hash, to find one that comes twice; what
    // _all_hidden held at the spots of the runs laid before laying them.
    static constexpr std::size_t BAND_BYTES = std::size_t{1} << 19;
    static constexpr int MIN_BAND_ROWS = 16;
    // Below this (a full-size plot at scale 1), laying in bands costs more
    // than it saves: the processor's last cache keeps most of the pixels.
    static constexpr long long BANDS_FROM_BYTES = 1LL << 24;
    // Whether what shows through the pixels and what outlines add there
    // pass BANDS_FROM_BYTES.
    bool _past_caches() const { return static_cast<long long>(_through.size()) * 4 > BANDS_FROM_BYTES; }
    struct BandRun {
        std::uint64_t where;
        std::uint32_t run;
        int count;
    };
    const std::uint64_t* _band_spots = nullptr;  // the runs begin_bands took
    int _band_rows = 0;
    std::vector<BandRun> _band_runs;
    std::vector<std::uint32_t> _band_starts, _band_next;
    std::vector<std::int32_t> _run_bands;  // per run, its first band and its last
    std::vector<std::uint64_t> _band_seen, _all_hidden_before;
    std::vector<std::uint32_t> _band_seen_in;  // per slot of _band_seen, the band (+ 1) it holds a spot of
    Banded _banded;
    // A bit per block of BLOCK pixels of a row that markers changed: all
    // others are clear, and have nothing to paint.
    static constexpr int BLOCK = 32;
    std::vector<std::uint64_t> _touched;
    std::size_t _touched_words = 0;  // a row's
    // Painting: the colours of the rows shown; per row, its runs of one
    // colour and its painted pixels' extent; rectangles still growing.
    std::vector<ImU32> _colours;
    struct RowPaint {
        int runs, from, to;  // painted [from, to), in the grid's columns
        bool mesh;
    };
    std::vector<RowPaint> _row_paint;
    struct Band {
        int r0, r1, from, to;  // mesh rows [r0, r1), painting columns [from, to)
    };
    std::vector<Band> _bands;
    std::vector<float> _mesh_x;        // a band's vertex columns, in units
    std::vector<ImDrawIdx> _mesh_idx;  // ...and the indices of a piece's first row of quads
    std::vector<Run> _open, _next;
};

inline std::uint64_t MarkerLayers::spot(double px, double py) const {
    const double gx = px - _x0, gy = py - _y0;
    // Where its pixels, and a span's padding, lie inside. Inside, both are
    // positive, so that truncation rounds down.
    if (!(gx >= _r + 1 && gx < _width - _r - 1 - LANES && gy >= _r + 1 && gy < _height - _r - 1)) return NOWHERE;
    const int ci = static_cast<int>(gx), cj = static_cast<int>(gy);
    const int qx = std::min(_steps - 1, static_cast<int>((gx - ci) * _steps));
    const int qy = std::min(_steps - 1, static_cast<int>((gy - cj) * _steps));
    const int place = qy * _steps + qx;
    return ((static_cast<std::uint64_t>(cj) * static_cast<std::uint64_t>(_width) + static_cast<std::uint64_t>(ci))
            << _tables->place_bits) |
           static_cast<std::uint64_t>(_alike ? _alike[static_cast<std::size_t>(place) * _alike_stride]
                                          : static_cast<std::uint32_t>(place));
}

}  // namespace mosaro::plot_canvas::internal
