#pragma once
// The node canvas in the look of a theme. Node bodies take the tile colours
// (tab.content_bg, and frame_hover_bg / frame_active_bg when hovered / selected),
// title bars the same tinted with the accent, outlines the border, links and
// pins the accent, the grid the panel with lines of fg, the minimap bg and fg.
// Text on a node is the theme's fg, so it reads on a node body as it does on
// a tile, whichever preset is in force.

#include <array>
#include <cstddef>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/theme.hpp"

namespace mosaro {

using NodeCanvasColors = std::array<RGBA, static_cast<std::size_t>(node_canvas::Col::COUNT)>;

// Every colour slot of the canvas, indexed by node_canvas::Col.
NodeCanvasColors node_canvas_colors(const Theme& theme);

// Pushes every slot onto the current canvas context's colour stack, under
// the colours a caller pushes later for one node (a note's own colour, a run
// status outline); `pushes` pops them when it goes.
void push_node_canvas_colors(const Theme& theme, node_canvas::ColorStyles& pushes);

}  // namespace mosaro
