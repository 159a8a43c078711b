#pragma once
// The demo application's content: its blueprint and the wiring between its
// tiles. Shared by the demo program and the idle benchmark.
//
// The blueprint is put together from tile groups, one function each (widgets,
// inputs, media, notes); a new group is a new function returning its tiles,
// plus its place in demo_layout().

#include <vector>

#include "mosaro/app.hpp"
#include "mosaro/core/blueprint.hpp"

namespace demo {

// The widget tile with the text and layout widgets ("widgets").
std::vector<mosaro::TileLike> widget_tiles();
// The widget tile with the input widgets, pickers, list editor and node demo ("inputs").
std::vector<mosaro::TileLike> input_tiles();
// The node-graph editor ("graph") with the math pack's node types.
std::vector<mosaro::TileLike> graph_tiles();
// The demo scene ("scene") and an image ("image") whose clicks are noted.
std::vector<mosaro::TileLike> media_tiles();
// Plots of every item kind, one following a slider ("plots").
std::vector<mosaro::TileLike> plot_tiles();
// A segment annotator over three series with two labelled segments ("annotator").
std::vector<mosaro::TileLike> annotator_tiles();
// An editable text tile ("notes") and a read-only one ("about").
std::vector<mosaro::TileLike> text_tiles();

// Where the groups go: widgets and inputs as tabs on the left; scene and
// image side by side at the top right; the graph, plots, annotator and notes
// as tabs below them.
mosaro::LayoutNodeSpec demo_layout();

mosaro::Blueprint demo_blueprint();

// Installs the blueprint in `app` and hands its tiles their start-up data
// (the image; the image's clicks written into the notes).
void start_demo(mosaro::App& app);

}  // namespace demo
