#pragma once
// The four built-in tile kinds, for the application shell to register.

#include "mosaro/tiles/registry.hpp"

namespace mosaro {

// Registers "text", "widget", "image" and "scene" with their build and render
// functions (tiles/text_tile, widget_tile, image_tile, scene_tile), replacing
// kinds of those names registered before. Images and scenes go through OpenGL.
void register_builtin_tiles(TileRegistry& registry);

}  // namespace mosaro
