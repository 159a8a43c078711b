/*
 * Ties each built-in kind name to the function that builds its tile and the one that draws it. The
 * image lambda picks the render_image_tile overload that uses the shared OpenGL uploader.
 */
#include "mosaro/tiles/builtin.hpp"

#include "mosaro/tiles/image_tile.hpp"
#include "mosaro/tiles/scene_tile.hpp"
#include "mosaro/tiles/text_tile.hpp"
#include "mosaro/tiles/widget_tile.hpp"

namespace mosaro {

void register_builtin_tiles(TileRegistry& registry) {
    registry.register_kind("text", build_text_tile, render_text_tile);
    registry.register_kind("widget", build_widget_tile, render_widget_tile);
    registry.register_kind("image", build_image_tile, [](TileRenderContext& ctx) { render_image_tile(ctx); });
    registry.register_kind("scene", build_scene_tile, [](TileRenderContext& ctx) { render_scene_tile(ctx); });
}

}  // namespace mosaro
