#pragma once
// How well the text of a draw list can be read: for every glyph, its colour
// against what was drawn under it before it, read from the draw list's own
// triangles. What a renderer would show is rebuilt at the glyph's centre by
// blending, in drawing order, every untextured triangle that covers that
// point within its clip rectangle (vertex colours interpolated, so the
// anti-aliased fringes of shapes count as drawn). Lines drawn through the
// line texture would count as text: clear ImGuiStyle::AntiAliasedLinesUseTex
// before drawing what is read here.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/theme.hpp"

namespace mosaro::testing {

struct TextOnFill {
    ImVec2 at;             // the glyph triangle's centre, in screen pixels
    RGBA text;             // the glyph's colour
    RGBA under;            // what it is drawn on, opaque
    double contrast = 0.0;  // of text blended over `under`, against `under`
};

namespace text_contrast_detail {

inline RGBA colour_of(ImU32 c) {
    const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    return RGBA{v.x, v.y, v.z, v.w};
}

// The barycentric weights of p in triangle abc; false when p is outside it.
inline bool weights(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c, double w[3]) {
    const double area = static_cast<double>(b.x - a.x) * (c.y - a.y) - static_cast<double>(c.x - a.x) * (b.y - a.y);
    if (std::fabs(area) < 1e-9) return false;
    w[0] = (static_cast<double>(b.x - p.x) * (c.y - p.y) - static_cast<double>(c.x - p.x) * (b.y - p.y)) / area;
    w[1] = (static_cast<double>(c.x - p.x) * (a.y - p.y) - static_cast<double>(a.x - p.x) * (c.y - p.y)) / area;
    w[2] = 1.0 - w[0] - w[1];
    constexpr double EDGE = -1e-6;
    return w[0] >= EDGE && w[1] >= EDGE && w[2] >= EDGE;
}

inline bool inside(ImVec2 p, const ImVec4& clip) {
    return p.x >= clip.x && p.y >= clip.y && p.x < clip.z && p.y < clip.w;
}

struct Fill {
    ImVec2 p[3];
    RGBA c[3];
    ImVec4 clip;
};

// The fills and glyph triangles of a draw list, in drawing order.
inline void read_triangles(const ImDrawList& dl, std::vector<Fill>& fills,
                           const std::function<void(const ImDrawVert* v[3], const ImVec4& clip,
                                                    std::size_t fills_before)>& glyph) {
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        if (cmd.UserCallback) continue;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert* v[3];
            bool textured = false;
            for (int k = 0; k < 3; ++k) {
                const int index = static_cast<int>(cmd.IdxOffset + i + static_cast<unsigned>(k));
                v[k] = &dl.VtxBuffer[static_cast<int>(cmd.VtxOffset + dl.IdxBuffer[index])];
                textured = textured || v[k]->uv.x != white.x || v[k]->uv.y != white.y;
            }
            if (textured) {
                if (glyph) glyph(v, cmd.ClipRect, fills.size());
                continue;
            }
            fills.push_back({{v[0]->pos, v[1]->pos, v[2]->pos},
                             {colour_of(v[0]->col), colour_of(v[1]->col), colour_of(v[2]->col)},
                             cmd.ClipRect});
        }
    }
}

}  // namespace text_contrast_detail

// Every glyph triangle of dl whose centre lies in `within`, with what it is
// drawn on: `base` (opaque) under everything, then every fill of `beneath`
// (Dear ImGui draws a child window's background and border into its
// parent's draw list: pass the parent's here for a child window), then the
// fills of dl drawn before the glyph.
inline std::vector<TextOnFill> text_on_fills(const ImDrawList& dl, const ImRect& within, const RGBA& base,
                                             const ImDrawList* beneath = nullptr) {
    namespace d = text_contrast_detail;
    std::vector<d::Fill> fills;
    if (beneath) d::read_triangles(*beneath, fills, nullptr);
    std::vector<TextOnFill> out;
    d::read_triangles(dl, fills, [&](const ImDrawVert* v[3], const ImVec4& clip, std::size_t fills_before) {
        const ImVec2 at((v[0]->pos.x + v[1]->pos.x + v[2]->pos.x) / 3.0f,
                        (v[0]->pos.y + v[1]->pos.y + v[2]->pos.y) / 3.0f);
        if (!within.Contains(at) || !d::inside(at, clip)) return;  // clipped glyphs are not seen
        RGBA under = base;
        for (std::size_t k = 0; k < fills_before; ++k) {
            const d::Fill& f = fills[k];
            if (!d::inside(at, f.clip)) continue;
            double w[3];
            if (!d::weights(at, f.p[0], f.p[1], f.p[2], w)) continue;
            const RGBA c{w[0] * f.c[0].r + w[1] * f.c[1].r + w[2] * f.c[2].r,
                         w[0] * f.c[0].g + w[1] * f.c[1].g + w[2] * f.c[2].g,
                         w[0] * f.c[0].b + w[1] * f.c[1].b + w[2] * f.c[2].b,
                         w[0] * f.c[0].a + w[1] * f.c[1].a + w[2] * f.c[2].a};
            under = blend_over(c, under);
        }
        const RGBA text = d::colour_of(v[0]->col);
        out.push_back({at, text, under, contrast_ratio(blend_over(text, under), under)});
    });
    return out;
}

// The least readable glyph of text_on_fills(); a contrast of 0 when no glyph
// lies in `within`.
inline TextOnFill least_readable(const ImDrawList& dl, const ImRect& within, const RGBA& base,
                                 const ImDrawList* beneath = nullptr) {
    TextOnFill worst;
    bool any = false;
    for (const TextOnFill& t : text_on_fills(dl, within, base, beneath))
        if (!any || t.contrast < worst.contrast) {
            worst = t;
            any = true;
        }
    return worst;
}

// "at (x, y): text <colour> on <colour>, contrast <c>", for a failure message.
inline std::string describe(const TextOnFill& t) {
    return "at (" + std::to_string(t.at.x) + ", " + std::to_string(t.at.y) + "): text " + mosaro::to_string(t.text) +
           " on " + mosaro::to_string(t.under) + ", contrast " + std::to_string(t.contrast);
}

}  // namespace mosaro::testing
