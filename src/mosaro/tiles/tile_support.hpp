#pragma once
// Small pieces the built-in tile kinds share. Internal to tiles/.

#include <memory>
#include <string>

#include "mosaro/theme.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

// The context's theme, or the default theme when the context carries none.
inline ThemePtr theme_or_default(const ThemePtr& theme) {
    if (theme) return theme;
    static const ThemePtr fallback = std::make_shared<const Theme>(theme_dark());
    return fallback;
}

// How events name a tile: its id, or its entity number in decimal without one.
inline std::string tile_name(const TileRenderContext& ctx) {
    return ctx.tile_id ? *ctx.tile_id : std::to_string(ctx.entity);
}

}  // namespace mosaro
