// Drawing the canvas: the grid, the nodes' frames and pins, the links, the
// minimap and the gesture overlays, each into its channel of the scope's
// draw list.

#include "mosaro/canvas/node_canvas_internal.hpp"

#include <array>
#include <cfloat>

namespace mosaro::node_canvas::detail {

int curve_segments(const ImVec2 p[4]) {
    const float len = std::sqrt(length_sqr(p[0], p[1])) + std::sqrt(length_sqr(p[1], p[2])) +
                      std::sqrt(length_sqr(p[2], p[3]));
    const float n = len / PIXELS_PER_LINK_SEGMENT;
    if (!(n > MIN_LINK_SEGMENTS)) return MIN_LINK_SEGMENTS;
    return n >= MAX_LINK_SEGMENTS ? MAX_LINK_SEGMENTS : static_cast<int>(n);
}

namespace {

// ---- shape meshes ----------------------------------------------------------------------------------------
//
// A canvas frame draws a body, a title bar, an outline and a few pins for every
// node, and a curve for every link. Dear ImGui's primitives would work out each
// shape's arcs, normals and index pattern anew, and most of a full canvas's
// frame went there. The node shapes differ between nodes only in where their
// corners lie, so each is tessellated once per frame, with Dear ImGui's own
// paths and anti-aliasing rules, into vertices that each follow one corner of
// the box; drawing a node then only places them. Curves skip the primitives'
// intermediate path and work on several points at a time. The vertices and
// indices are those the primitives would write (tests/node_canvas/
// drawing_test.cpp holds the two side by side); what the fast paths do not
// cover (anti-aliasing off, a rounding the box's size clamps, line widths
// drawn another way) is left to the primitives.

// The box the node meshes are cut from: large enough that no rounding up to
// MAX_MESH_ROUNDING is clamped, small enough that offsets from its far corners
// stay exact to a ten-thousandth of a pixel.
constexpr float REFERENCE_BOX = 1024.0f;
constexpr float MAX_MESH_ROUNDING = 256.0f;

// Dear ImGui's unit normal of the edge a -> b (zero for a zero-length edge).
ImVec2 edge_normal(ImVec2 a, ImVec2 b) {
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > 0.0f) {
        const float inv = ImRsqrt(d2);
        dx *= inv;
        dy *= inv;
    }
    return {dy, -dx};
}

// The normal at a joint between two edges: their mean, lengthened so that a
// widened outline keeps its width around the joint, capped as Dear ImGui caps it.
ImVec2 joint_normal(ImVec2 n0, ImVec2 n1) {
    float x = (n0.x + n1.x) * 0.5f;
    float y = (n0.y + n1.y) * 0.5f;
    const float d2 = x * x + y * y;
    if (d2 > 0.000001f) {
        const float inv = std::min(1.0f / d2, 100.0f);
        x *= inv;
        y *= inv;
    }
    return {x, y};
}

// Cuts the closed path that `add_path` appends to the draw list's path (built
// on the box (0,0)-(size,size); size 0 for a circle about the origin) into
// m.path (offsets from each point's corner), m.corners and m.normals. The draw
// list's path is left as it was.
template <class AddPath>
void cut_path(ImDrawList* dl, ShapeMeshes& m, float size, AddPath add_path) {
    const int before = dl->_Path.Size;
    add_path();
    m.path.clear();
    m.corners.clear();
    const float mid = 0.5f * size;
    for (int i = before; i < dl->_Path.Size; ++i) {
        const ImVec2 p = dl->_Path[i];
        const bool right = p.x > mid;
        const bool bottom = p.y > mid;
        m.corners.push_back(bottom ? (right ? 2 : 3) : (right ? 1 : 0));
        m.path.emplace_back(right ? p.x - size : p.x, bottom ? p.y - size : p.y);
    }
    dl->_Path.resize(before);
    // Edge directions do not depend on the box's size, so neither do the normals.
    const int n = static_cast<int>(m.path.size());
    m.normals.resize(static_cast<std::size_t>(n));
    if (n == 0) return;
    auto point = [&](int i) {
        const ImVec2 o = m.path[static_cast<std::size_t>(i)];
        const int corner = m.corners[static_cast<std::size_t>(i)];
        return ImVec2(o.x + (corner == 1 || corner == 2 ? size : 0.0f), o.y + (corner >= 2 ? size : 0.0f));
    };
    ImVec2 previous = edge_normal(point(n - 1), point(0));
    for (int i = 0; i < n; ++i) {
        const ImVec2 next = edge_normal(point(i), point(i + 1 < n ? i + 1 : 0));
        m.normals[static_cast<std::size_t>(i)] = joint_normal(previous, next);
        previous = next;
    }
}

void add_vertex(ShapeMesh& mesh, ImVec2 offset, ImVec2 normal, float along, int corner, bool fringe) {
    mesh.vertices.push_back({ImVec2(offset.x + normal.x * along, offset.y + normal.y * along), corner, fringe});
}

// AddConvexPolyFilled with anti-aliasing: an inner polygon and a fringe that
// fades out across the fringe width.
void build_fill(ShapeMesh& mesh, const ShapeMeshes& m, float fringe) {
    mesh.vertices.clear();
    mesh.indices.clear();
    const int n = static_cast<int>(m.path.size());
    mesh.usable = n >= 3;
    if (!mesh.usable) return;
    const float half = fringe * 0.5f;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        add_vertex(mesh, m.path[k], m.normals[k], -half, m.corners[k], false);
        add_vertex(mesh, m.path[k], m.normals[k], half, m.corners[k], true);
    }
    for (int i = 2; i < n; ++i) mesh.indices.insert(mesh.indices.end(), {0, (i - 1) * 2, i * 2});
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++)
        mesh.indices.insert(mesh.indices.end(), {i1 * 2, i0 * 2, i0 * 2 + 1, i0 * 2 + 1, i1 * 2 + 1, i1 * 2});
}

// A closed AddPolyline with anti-aliasing, wider than the fringe and not drawn
// with the line texture: an opaque band with a fringe on either side.
void build_stroke(ShapeMesh& mesh, const ShapeMeshes& m, float thickness, float fringe) {
    mesh.vertices.clear();
    mesh.indices.clear();
    const int n = static_cast<int>(m.path.size());
    mesh.usable = n >= 2;
    if (!mesh.usable) return;
    const float inner = (thickness - fringe) * 0.5f;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        add_vertex(mesh, m.path[k], m.normals[k], inner + fringe, m.corners[k], true);
        add_vertex(mesh, m.path[k], m.normals[k], inner, m.corners[k], false);
        add_vertex(mesh, m.path[k], m.normals[k], -inner, m.corners[k], false);
        add_vertex(mesh, m.path[k], m.normals[k], -(inner + fringe), m.corners[k], true);
    }
    for (int i = 0; i < n; ++i) {
        const int a = i * 4;
        const int b = i + 1 == n ? 0 : a + 4;
        mesh.indices.insert(mesh.indices.end(), {b + 1, a + 1, a + 2, a + 2, b + 2, b + 1, b + 1, a + 1, a + 0,
                                                 a + 0, b + 0, b + 1, b + 2, a + 2, a + 3, a + 3, b + 3, b + 2});
    }
}

// How Dear ImGui's AddPolyline draws an anti-aliased line of this thickness:
// with the baked line texture (two vertices per point), else as a band with
// fringes (four), else (thin lines) three.
enum class LineKind { None, Textured, Band, Thin };
struct LineMode {
    LineKind kind = LineKind::None;
    float thickness = 1.0f;
    float half_width = 0.0f;  // textured: from the curve to each edge vertex
    ImVec2 uv0{};
    ImVec2 uv1{};
};

LineMode line_mode(const ImDrawList* dl, float thickness) {
    LineMode mode;
    if (!(dl->Flags & ImDrawListFlags_AntiAliasedLines)) return mode;
    const float fringe = dl->_FringeScale;
    mode.thickness = ImMax(thickness, 1.0f);
    const int whole = static_cast<int>(mode.thickness);
    const float fraction = mode.thickness - static_cast<float>(whole);
    if ((dl->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) && whole < IM_DRAWLIST_TEX_LINES_WIDTH_MAX &&
        fraction <= 0.00001f && fringe == 1.0f) {
        mode.kind = LineKind::Textured;
        mode.half_width = mode.thickness * 0.5f + 1.0f;
        const ImVec4 uv = dl->_Data->TexUvLines[whole];
        mode.uv0 = ImVec2(uv.x, uv.y);
        mode.uv1 = ImVec2(uv.z, uv.w);
    } else {
        mode.kind = mode.thickness > fringe ? LineKind::Band : LineKind::Thin;
    }
    return mode;
}

// Tessellates this frame's node shapes for the draw list's settings and the style.
void build_meshes(Context& c, ImDrawList* dl) {
    ShapeMeshes& m = c.meshes;
    const Style& st = c.style;
    m.body.usable = m.title.usable = m.outline.usable = m.pin.usable = false;
    const float fringe = dl->_FringeScale;
    const bool aa_fill = dl->Flags & ImDrawListFlags_AntiAliasedFill;
    const float r = st.NodeCornerRounding;
    // Below half a pixel Dear ImGui fills a plain quad without a fringe.
    const bool rounded = r >= 0.5f && r <= MAX_MESH_ROUNDING;  // false for NaN
    const ImVec2 box(REFERENCE_BOX, REFERENCE_BOX);
    if (aa_fill && rounded) {
        cut_path(dl, m, REFERENCE_BOX, [&] { dl->PathRect(ImVec2(0.0f, 0.0f), box, r); });
        build_fill(m.body, m, fringe);
        cut_path(dl, m, REFERENCE_BOX, [&] { dl->PathRect(ImVec2(0.0f, 0.0f), box, r, ImDrawFlags_RoundCornersTop); });
        build_fill(m.title, m, fringe);
    }
    const LineMode outline = line_mode(dl, st.NodeBorderThickness);
    if (outline.kind == LineKind::Band && rounded) {
        cut_path(dl, m, REFERENCE_BOX, [&] { dl->PathRect(ImVec2(0.0f, 0.0f), box, r); });
        build_stroke(m.outline, m, outline.thickness, fringe);
    }
    const float radius = st.PinRadius;
    if (aa_fill && radius > 0.0f && std::isfinite(radius)) {
        const float a_max = (IM_PI * 2.0f) * (static_cast<float>(PIN_SEGMENTS) - 1.0f) / static_cast<float>(PIN_SEGMENTS);
        cut_path(dl, m, 0.0f, [&] { dl->PathArcTo(ImVec2(0.0f, 0.0f), radius, 0.0f, a_max, PIN_SEGMENTS - 1); });
        build_fill(m.pin, m, fringe);
    }
}

// Writes a mesh with its corners at `corners`.
void place(ImDrawList* dl, const ShapeMesh& mesh, const ImVec2 corners[4], ImU32 col) {
    const int nv = static_cast<int>(mesh.vertices.size());
    dl->PrimReserve(static_cast<int>(mesh.indices.size()), nv);
    const ImU32 faded = col & ~IM_COL32_A_MASK;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    ImDrawVert* v = dl->_VtxWritePtr;
    for (const ShapeMesh::Vertex& mv : mesh.vertices) {
        const ImVec2 at = corners[mv.corner];
        v->pos = ImVec2(at.x + mv.offset.x, at.y + mv.offset.y);
        v->uv = uv;
        v->col = mv.fringe ? faded : col;
        ++v;
    }
    dl->_VtxWritePtr = v;
    const unsigned base = dl->_VtxCurrentIdx;
    ImDrawIdx* ix = dl->_IdxWritePtr;
    for (int i : mesh.indices) *ix++ = static_cast<ImDrawIdx>(base + static_cast<unsigned>(i));
    dl->_IdxWritePtr = ix;
    dl->_VtxCurrentIdx += static_cast<unsigned>(nv);
}

// Whether the box a-b takes the meshes as they are: PathRect keeps `rounding`
// rather than clamping it to a small box's size, and the box is not turned
// inside out (which reverses its outline, and so its normals). Dear ImGui
// measures the size without its sign; a negative size fails here, as the
// meshes' rounding is at least half a pixel.
bool rounding_fits(ImVec2 a, ImVec2 b, float rounding, ImDrawFlags flags) {
    if ((flags & ImDrawFlags_RoundCornersMask_) == 0) flags |= ImDrawFlags_RoundCornersAll;
    const auto all = [flags](int bits) { return (flags & bits) == bits; };
    const float fx = all(ImDrawFlags_RoundCornersTop) || all(ImDrawFlags_RoundCornersBottom) ? 0.5f : 1.0f;
    const float fy = all(ImDrawFlags_RoundCornersLeft) || all(ImDrawFlags_RoundCornersRight) ? 0.5f : 1.0f;
    return rounding <= (b.x - a.x) * fx - 1.0f && rounding <= (b.y - a.y) * fy - 1.0f;
}

void place_box(ImDrawList* dl, const ShapeMesh& mesh, ImVec2 a, ImVec2 b, ImU32 col) {
    const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), b, ImVec2(a.x, b.y)};
    place(dl, mesh, corners, col);
}

// AddRectFilled.
void fill_box(ImDrawList* dl, const ShapeMesh& mesh, ImVec2 a, ImVec2 b, ImU32 col, float rounding,
              ImDrawFlags flags = 0) {
    if (transparent(col)) return;
    if (mesh.usable && rounding_fits(a, b, rounding, flags))
        place_box(dl, mesh, a, b, col);
    else
        dl->AddRectFilled(a, b, col, rounding, flags);
}

// AddRect, whose outline runs half a pixel inside the box.
void outline_box(ImDrawList* dl, const ShapeMesh& mesh, ImVec2 a, ImVec2 b, ImU32 col, float rounding,
                 float thickness) {
    if (transparent(col)) return;
    const ImVec2 ia(a.x + 0.5f, a.y + 0.5f);
    const ImVec2 ib(b.x - 0.5f, b.y - 0.5f);
    if (mesh.usable && rounding_fits(ia, ib, rounding, 0))
        place_box(dl, mesh, ia, ib, col);
    else
        dl->AddRect(a, b, col, rounding, 0, thickness);
}

// AddCircleFilled with PIN_SEGMENTS segments.
void fill_pin(ImDrawList* dl, const ShapeMesh& mesh, ImVec2 centre, float radius, ImU32 col) {
    if (transparent(col)) return;
    if (mesh.usable) {
        const ImVec2 corners[4] = {centre, centre, centre, centre};
        place(dl, mesh, corners, col);
    } else {
        dl->AddCircleFilled(centre, radius, col, PIN_SEGMENTS);
    }
}

// Two triangles per segment between its edge vertices (2i, 2i + 1) and
// (2i + 2, 2i + 3), in Dear ImGui's order.
constexpr auto CURVE_INDICES = [] {
    std::array<unsigned, 6 * MAX_LINK_SEGMENTS> rel{};
    for (unsigned i = 0; i < MAX_LINK_SEGMENTS; ++i) {
        const unsigned a = 2 * i;
        const unsigned b = a + 2;
        const unsigned tri[6] = {b, a, a + 1, b + 1, a + 1, b};
        for (unsigned k = 0; k < 6; ++k) rel[6 * i + k] = tri[k];
    }
    return rel;
}();

// 1 / sqrt(x) for each of n values, as ImRsqrt gives it for one (the same
// approximation, four at a time where Dear ImGui uses SSE).
void rsqrt_each(const float* in, float* out, int n) {
    int i = 0;
#if defined(IMGUI_ENABLE_SSE)
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_rsqrt_ps(_mm_loadu_ps(in + i)));
#endif
    for (; i < n; ++i) out[i] = ImRsqrt(in[i]);
}

// joint_normal(e[i - 1], e[i]) into o[i] for i in [1, count), four at a time
// where Dear ImGui uses SSE.
void joint_normals(const float* ex, const float* ey, float* ox, float* oy, int count) {
    int i = 1;
#if defined(IMGUI_ENABLE_SSE)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 cap = _mm_set1_ps(100.0f);
    const __m128 tiny = _mm_set1_ps(0.000001f);
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(ex + i - 1), _mm_loadu_ps(ex + i)), half);
        const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(ey + i - 1), _mm_loadu_ps(ey + i)), half);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
        // min(cap, v) keeps v when v is NaN, as the scalar cap does.
        const __m128 lengthen = _mm_min_ps(cap, _mm_div_ps(one, d2));
        const __m128 use = _mm_cmpgt_ps(d2, tiny);
        const __m128 k = _mm_or_ps(_mm_and_ps(use, lengthen), _mm_andnot_ps(use, one));
        _mm_storeu_ps(ox + i, _mm_mul_ps(x, k));
        _mm_storeu_ps(oy + i, _mm_mul_ps(y, k));
    }
#endif
    for (; i < count; ++i) {
        const ImVec2 n = joint_normal(ImVec2(ex[i - 1], ey[i - 1]), ImVec2(ex[i], ey[i]));
        ox[i] = n.x;
        oy[i] = n.y;
    }
}

// AddBezierCubic with `segments` even steps of t (at most MAX_LINK_SEGMENTS).
// Each stage runs over all points at once, which the compiler vectorises.
void stroke_curve(ImDrawList* dl, const LineMode& mode, const ImVec2 p[4], int segments, ImU32 col,
                  float thickness) {
    if (transparent(col)) return;
    if (mode.kind != LineKind::Textured || segments < 1 || segments > MAX_LINK_SEGMENTS) {
        dl->AddBezierCubic(p[0], p[1], p[2], p[3], col, thickness, segments);
        return;
    }
    constexpr int CAP = MAX_LINK_SEGMENTS + 1;
    const int count = segments + 1;
    // The points, as ImBezierCubicCalc gives them.
    float x[CAP];
    float y[CAP];
    const float step = 1.0f / static_cast<float>(segments);
    for (int i = 0; i < count; ++i) {
        const float t = step * static_cast<float>(i);
        const float u = 1.0f - t;
        const float w1 = u * u * u;
        const float w2 = 3 * u * u * t;
        const float w3 = 3 * u * t * t;
        const float w4 = t * t * t;
        x[i] = w1 * p[0].x + w2 * p[1].x + w3 * p[2].x + w4 * p[3].x;
        y[i] = w1 * p[0].y + w2 * p[1].y + w3 * p[2].y + w4 * p[3].y;
    }
    x[0] = p[0].x;
    y[0] = p[0].y;
    // Each segment's unit normal (zero for a zero-length segment); the last
    // point repeats the last segment's.
    float ex[CAP];
    float ey[CAP];
    float d2[CAP];
    float inv[CAP];
    for (int i = 0; i < segments; ++i) {
        ex[i] = x[i + 1] - x[i];
        ey[i] = y[i + 1] - y[i];
        d2[i] = ex[i] * ex[i] + ey[i] * ey[i];
    }
    rsqrt_each(d2, inv, segments);
    for (int i = 0; i < segments; ++i) {
        const float k = d2[i] > 0.0f ? inv[i] : 1.0f;
        const float dx = ex[i] * k;
        const float dy = ey[i] * k;
        ex[i] = dy;
        ey[i] = -dx;
    }
    ex[segments] = ex[segments - 1];
    ey[segments] = ey[segments - 1];
    // Offsets of the two edge vertices: the open end takes its segment's
    // normal as it is, every later point the joint normal.
    float ox[CAP];
    float oy[CAP];
    ox[0] = ex[0];
    oy[0] = ey[0];
    joint_normals(ex, ey, ox, oy, count);

    dl->PrimReserve(segments * 6, count * 2);
    ImDrawVert* v = dl->_VtxWritePtr;
    const float w = mode.half_width;
    for (int i = 0; i < count; ++i) {
        const float dx = ox[i] * w;
        const float dy = oy[i] * w;
        v[0].pos = ImVec2(x[i] + dx, y[i] + dy);
        v[0].uv = mode.uv0;
        v[0].col = col;
        v[1].pos = ImVec2(x[i] - dx, y[i] - dy);
        v[1].uv = mode.uv1;
        v[1].col = col;
        v += 2;
    }
    dl->_VtxWritePtr = v;
    const unsigned base = dl->_VtxCurrentIdx;
    ImDrawIdx* ix = dl->_IdxWritePtr;
    const int indices = segments * 6;
    for (int i = 0; i < indices; ++i) ix[i] = static_cast<ImDrawIdx>(base + CURVE_INDICES[static_cast<std::size_t>(i)]);
    dl->_IdxWritePtr = ix + indices;
    dl->_VtxCurrentIdx += static_cast<unsigned>(count * 2);
}

// ---- drawing -------------------------------------------------------------------------------------------

void draw_grid(Context& c, ImDrawList* dl) {
    const ImRect r = canvas_rect(c);
    if (!transparent(c.grid_colors[GC_BACKGROUND]) && vertex_room(dl, 8))
        dl->AddRectFilled(r.Min, r.Max, c.grid_colors[GC_BACKGROUND]);
    const float spacing = c.style.GridSpacing;
    if (!(c.style.Flags & StyleFlags::GridLines) || !(spacing > 0.0f)) return;
    const bool primary_on = (c.style.Flags & StyleFlags::GridLinesPrimary) && c.style.GridPrimaryEvery > 0;
    const double every = static_cast<double>(c.style.GridPrimaryEvery);
    for (int axis = 0; axis < 2; ++axis) {
        const float pan = axis == 0 ? c.panning.x : c.panning.y;
        const float extent = axis == 0 ? c.size.x : c.size.y;
        const double first = std::ceil(-static_cast<double>(pan) / spacing);
        const double last = std::floor((static_cast<double>(extent) - pan) / spacing);
        if (!(last - first < MAX_GRID_LINES)) continue;  // also NaN and infinite panning
        // Counted, not stepped: at huge panning, k + 1 == k.
        const int count = static_cast<int>(last - first) + 1;
        for (int i = 0; i < count; ++i) {
            const double k = first + i;
            const bool primary = primary_on && std::fmod(k, every) == 0.0;
            const ImU32 col = c.grid_colors[primary ? GC_PRIMARY : GC_LINE];
            if (transparent(col) || !vertex_room(dl, 8)) continue;
            const float at = static_cast<float>(pan + k * spacing);
            if (axis == 0) {
                const float x = c.origin.x + at;
                dl->AddLine(ImVec2(x, r.Min.y), ImVec2(x, r.Max.y), col);
            } else {
                const float y = c.origin.y + at;
                dl->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), col);
            }
        }
    }
}

void draw_links(Context& c, ImDrawList* dl) {
    const float thickness = c.style.LinkThickness;
    const LineMode mode = line_mode(dl, thickness);
    for (const FrameLink& l : c.links) {
        if (!l.visible || !vertex_room(dl, 4 * (l.segments + 1))) continue;
        const bool hovered = c.hover.kind == HoverKind::Link && &c.links[c.hover.index] == &l;
        const ImU32 col = l.colors[l.selected ? LC_SELECTED : hovered ? LC_HOVERED : LC_NORMAL];
        stroke_curve(dl, mode, l.p, l.segments, col, thickness);
    }
}

void draw_nodes(Context& c, ImDrawList* dl) {
    const Style& st = c.style;
    const ShapeMeshes& m = c.meshes;
    const float rounding = st.NodeCornerRounding;
    for (int i = 0; i < static_cast<int>(c.nodes.size()); ++i) {
        const FrameNode& n = c.nodes[i];
        if (!n.visible) continue;  // never for a non-finite rectangle
        const int next_pin = i + 1 < static_cast<int>(c.nodes.size()) ? c.nodes[i + 1].first_pin
                                                                        : static_cast<int>(c.pins.size());
        const int pin_count = next_pin - n.first_pin;
        if (!vertex_room(dl, 512 + pin_count * 2 * (PIN_SEGMENTS + 1))) continue;
        c.splitter.SetCurrentChannel(dl, frame_channel(n.slot));
        const bool hovered = c.hover.kind == HoverKind::Node && c.hover.index == i;
        const int variant = n.rec->selected ? 2 : hovered ? 1 : 0;
        fill_box(dl, m.body, n.rect.Min, n.rect.Max, n.colors[NC_BG + variant], rounding);
        if (n.title_bottom >= 0.0f) {
            const float bottom = std::min(n.title_bottom, n.rect.Max.y);
            fill_box(dl, m.title, n.rect.Min, ImVec2(n.rect.Max.x, bottom), n.colors[NC_TITLE + variant], rounding,
                     ImDrawFlags_RoundCornersTop);
        }
        if (st.Flags & StyleFlags::NodeOutline)
            outline_box(dl, m.outline, n.rect.Min, n.rect.Max, n.colors[NC_OUTLINE], rounding, st.NodeBorderThickness);
        for (int p = n.first_pin; p < next_pin; ++p) {
            const FramePin& pin = c.pins[p];
            if (!pin.live) continue;
            const bool hot = (c.hover.kind == HoverKind::Pin && c.hover.index == p) || c.link_target_pin == p;
            fill_pin(dl, m.pin, pin.pos, st.PinRadius, n.colors[hot ? NC_PIN_HOVERED : NC_PIN]);
        }
    }
}

void draw_minimap(Context& c, ImDrawList* dl) {
    if (!c.minimap_on) return;
    const ImRect& r = c.minimap_rect;
    if (!vertex_room(dl, 64 + 8 * static_cast<int>(c.nodes.size()))) return;
    dl->PushClipRect(r.Min, r.Max, true);
    dl->AddRectFilled(r.Min, r.Max, c.minimap_colors[MC_BACKGROUND]);
    const MiniMapMapping& map = c.minimap_map;
    for (const FrameNode& n : c.nodes) {
        const ImRect g = grid_rect(n);
        const ImRect shown(map.to_screen(g.Min), map.to_screen(g.Max));
        if (finite(shown))
            dl->AddRectFilled(shown.Min, shown.Max, c.minimap_colors[n.rec->selected ? MC_NODE_SELECTED : MC_NODE]);
    }
    const ImRect view = view_in_grid(c);
    const ImRect shown(map.to_screen(view.Min), map.to_screen(view.Max));
    if (finite(shown)) dl->AddRect(shown.Min, shown.Max, c.minimap_colors[MC_VIEWPORT]);
    dl->AddRect(r.Min, r.Max, c.minimap_colors[MC_OUTLINE]);
    dl->PopClipRect();
}

void draw_overlays(Context& c, ImDrawList* dl) {
    const Gesture& gs = c.gesture;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (gs.kind == GestureKind::LinkDrag && gs.moved) {
        if (const int* s = c.pin_map.find(gs.start_attr); s && vertex_room(dl, 4 * (MAX_LINK_SEGMENTS + 1))) {
            const FramePin& from = c.pins[*s];
            const bool snapped = c.link_target_pin >= 0;
            const ImVec2 to = snapped ? c.pins[c.link_target_pin].pos : mouse;
            const bool to_output = snapped ? c.pins[c.link_target_pin].output : !from.output;
            ImVec2 p[4];
            curve_points(from.pos, from.output, to, to_output, p);
            const float thickness = c.style.LinkThickness;
            if (finite(from.pos) && finite(to))
                stroke_curve(dl, line_mode(dl, thickness), p, curve_segments(p), color_in_force(c, Col::Link),
                             thickness);
        }
    }
    if (gs.kind == GestureKind::BoxSelect && gs.moved && vertex_room(dl, 64)) {
        const ImVec2 a = canvas_to_screen(c, gs.press_grid);
        const ImVec2 min = ImMin(a, mouse);
        const ImVec2 max = ImMax(a, mouse);
        if (finite(min) && finite(max)) {
            dl->AddRectFilled(min, max, color_in_force(c, Col::BoxSelector));
            dl->AddRect(min, max, color_in_force(c, Col::BoxSelectorOutline));
        }
    }
    draw_minimap(c, dl);
}

}  // namespace

void draw(Context& c, bool with_input) {
    ImDrawList* dl = c.scope.draw_list;
    // Channels fix the stacking; the order of drawing here only decides what
    // survives when a 16-bit draw list runs out of vertices: nodes before links.
    build_meshes(c, dl);
    c.splitter.SetCurrentChannel(dl, GRID_CHANNEL);
    draw_grid(c, dl);
    draw_nodes(c, dl);
    c.splitter.SetCurrentChannel(dl, LINK_CHANNEL);
    draw_links(c, dl);
    c.splitter.SetCurrentChannel(dl, overlay_channel(c));
    if (with_input)
        draw_overlays(c, dl);
    else
        draw_minimap(c, dl);
    c.splitter.Merge(dl);
}

}  // namespace mosaro::node_canvas::detail
