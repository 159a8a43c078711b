#pragma once
// What a draw list shows, pixel by pixel: its triangles rasterised at pixel
// centres, the way a renderer would, for comparing pictures in tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace plot_test {

// Pixels of a rectangle [x0, x0 + w) x [y0, y0 + h) that are covered, and
// how strongly each shows its colour.
struct Coverage {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<std::uint8_t> bits;
    std::vector<float> opacity;  // 0..1: what blending every triangle over the pixel gives
    std::vector<float> strongest;  // 0..1: the highest alpha one triangle gives the pixel

    Coverage(int x, int y, int width, int height)
        : x0(x), y0(y), w(width), h(height), bits(static_cast<std::size_t>(width * height), 0),
          opacity(bits.size(), 0.0f), strongest(bits.size(), 0.0f) {}
    bool at(int x, int y) const {
        return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h && bits[static_cast<std::size_t>((y - y0) * w + x - x0)];
    }
    void set(int x, int y) { bits[static_cast<std::size_t>((y - y0) * w + x - x0)] = 1; }
    // One more layer of the colour at alpha a, as a renderer blends it.
    void blend(int x, int y, float a) {
        const std::size_t i = static_cast<std::size_t>((y - y0) * w + x - x0);
        a = std::clamp(a, 0.0f, 1.0f);
        opacity[i] += a * (1.0f - opacity[i]);
        strongest[i] = std::max(strongest[i], a);
    }
    float opacity_at(int x, int y) const {
        if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return 0.0f;
        return opacity[static_cast<std::size_t>((y - y0) * w + x - x0)];
    }
    // Whether one triangle alone shows the colour at full strength there.
    bool solid_at(int x, int y) const {
        return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h &&
               strongest[static_cast<std::size_t>((y - y0) * w + x - x0)] >= 0.999f;
    }
    int count() const { return static_cast<int>(std::count(bits.begin(), bits.end(), 1)); }
    // Whether (x, y) or one of its 8 neighbours is covered.
    bool near(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x + dx, y + dy)) return true;
        return false;
    }
    // Topmost and bottommost covered row of column x; false when it has none.
    bool column(int x, int& top, int& bottom) const {
        top = bottom = -1;
        for (int y = y0; y < y0 + h; ++y) {
            if (!at(x, y)) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        return top >= 0;
    }
};

// Alpha of the font atlas under uv, 0..1, filtered linearly between the four
// nearest texels as Dear ImGui's OpenGL back end samples it.
inline float atlas_alpha(ImVec2 uv) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas->TexPixelsAlpha8) return 1.0f;
    const int w = atlas->TexWidth, h = atlas->TexHeight;
    const double fx = uv.x * w - 0.5, fy = uv.y * h - 0.5;
    const int tx = static_cast<int>(std::floor(fx)), ty = static_cast<int>(std::floor(fy));
    const double ax = fx - tx, ay = fy - ty;
    auto texel = [&](int x, int y) {
        return atlas->TexPixelsAlpha8[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)] / 255.0;
    };
    const double top = texel(tx, ty) * (1 - ax) + texel(tx + 1, ty) * ax;
    const double bottom = texel(tx, ty + 1) * (1 - ax) + texel(tx + 1, ty + 1) * ax;
    return static_cast<float>(top * (1 - ay) + bottom * ay);
}

// Where a renderer puts a vertex at v: in single precision, on a grid of
// 1/256 pixel (the sub-pixel precision of GPUs, Mesa's included).
inline double on_grid(float v) { return std::nearbyint(static_cast<double>(v) * 256.0) / 256.0; }

// Whether a pixel centre lying exactly on the edge from p to q of a triangle
// whose third vertex is r counts as inside, as the OpenGL back end draws: on
// a left edge it does, on a right one not; on a horizontal edge it does when
// the triangle lies above the edge (Dear ImGui's y grows downwards; OpenGL's
// rows run the other way).
inline bool edge_takes_ties(double px, double py, double qx, double qy, double rx, double ry) {
    double nx = -(qy - py), ny = qx - px;  // a normal of the edge, turned to point inside
    if (nx * (rx - px) + ny * (ry - py) < 0) nx = -nx, ny = -ny;
    return nx > 0 || (nx == 0 && ny < 0);
}

// Marks the pixels of `out` whose centre lies inside one of the triangles
// that indices [idx_from, idx_to) of dl draw, their vertices put on the
// renderer's grid, within each command's clip rectangle, where the colour
// reaches at least half its full alpha (vertex alpha interpolated, times the
// atlas texel under the interpolated uv), and blends every triangle's alpha
// at each pixel centre into its opacity.
inline void rasterize(const ImDrawList& dl, int idx_from, int idx_to, Coverage& out) {
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        const int b = std::max(idx_from, static_cast<int>(cmd.IdxOffset));
        const int e = std::min(idx_to, static_cast<int>(cmd.IdxOffset + cmd.ElemCount));
        for (int i = b; i + 2 < e; i += 3) {
            const ImDrawVert* v[3];
            for (int k = 0; k < 3; ++k) v[k] = &dl.VtxBuffer[static_cast<int>(cmd.VtxOffset + dl.IdxBuffer[i + k])];
            const double x0 = on_grid(v[0]->pos.x), y0 = on_grid(v[0]->pos.y);
            const double x1 = on_grid(v[1]->pos.x), y1 = on_grid(v[1]->pos.y);
            const double x2 = on_grid(v[2]->pos.x), y2 = on_grid(v[2]->pos.y);
            // Which edges take a centre lying exactly on them: w0 is 0 on the
            // edge from vertex 1 to 2, w1 on the one from 2 to 0, w2 from 0 to 1.
            const bool ties[3] = {edge_takes_ties(x1, y1, x2, y2, x0, y0), edge_takes_ties(x2, y2, x0, y0, x1, y1),
                                  edge_takes_ties(x0, y0, x1, y1, x2, y2)};
            const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
            if (std::fabs(area) < 1e-9) continue;
            const double lo_x = std::max({std::min({x0, x1, x2}), static_cast<double>(cmd.ClipRect.x), static_cast<double>(out.x0)});
            const double hi_x = std::min({std::max({x0, x1, x2}), static_cast<double>(cmd.ClipRect.z), static_cast<double>(out.x0 + out.w)});
            const double lo_y = std::max({std::min({y0, y1, y2}), static_cast<double>(cmd.ClipRect.y), static_cast<double>(out.y0)});
            const double hi_y = std::min({std::max({y0, y1, y2}), static_cast<double>(cmd.ClipRect.w), static_cast<double>(out.y0 + out.h)});
            const float a[3] = {((v[0]->col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f, ((v[1]->col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f,
                                ((v[2]->col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f};
            const bool textured = v[0]->uv.x != white.x || v[0]->uv.y != white.y || v[1]->uv.x != white.x ||
                                  v[1]->uv.y != white.y || v[2]->uv.x != white.x || v[2]->uv.y != white.y;
            // Pixels whose centre lies in the box, the clip rectangle and out.
            for (int py = static_cast<int>(std::ceil(lo_y - 0.5)); py + 0.5 <= hi_y; ++py) {
                for (int px = static_cast<int>(std::ceil(lo_x - 0.5)); px + 0.5 <= hi_x; ++px) {
                    const double cx = px + 0.5, cy = py + 0.5;
                    if (px >= out.x0 + out.w || py >= out.y0 + out.h) continue;
                    const double w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / area;
                    const double w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / area;
                    const double w2 = 1 - w0 - w1;
                    const double w[3] = {w0, w1, w2};
                    bool inside = true;
                    for (int k = 0; k < 3 && inside; ++k) inside = w[k] > 1e-12 || (w[k] >= -1e-12 && ties[k]);
                    if (!inside) continue;
                    float alpha = static_cast<float>(w0 * a[0] + w1 * a[1] + w2 * a[2]);
                    if (textured) {
                        const ImVec2 uv(static_cast<float>(w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x),
                                        static_cast<float>(w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y));
                        alpha *= atlas_alpha(uv);
                    }
                    if (alpha >= 0.5f) out.set(px, py);
                    if (alpha > 0.0f) out.blend(px, py, alpha);
                }
            }
        }
    }
}

}  // namespace plot_test
