#pragma once
// Tile kinds by name, with the contexts their functions receive.
//
// A tile kind is a name ("text", "widget", "image", "scene", or an
// application's own) with two functions: a build function that turns one
// declared tile (TileSpec) into an entity of the World with its components,
// and a render function that draws one such tile for one frame. The registry
// starts empty; the application shell registers the four built-in kinds.
//
//   registry.register_kind("clock",
//       [](TileBuildContext& ctx) { Entity e = ctx.world.create(); ...; return e; },
//       [](TileRenderContext& ctx) { ImGui::TextUnformatted("..."); });
//
// Render functions call ImGui:: directly, inside the pane's child window.
//
// Thread safety: none. Register kinds before the first layout is built;
// build and render run on the interface thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/theme.hpp"

struct GLFWwindow;

namespace mosaro {

class AppActions;
class CoalescingDispatcher;
class StateMap;

// What a build function gets: the world to create the tile's entity in, the
// declared tile, and the build environment. The environment is one map for
// all tiles of a build (what one build function stores in it, the later ones
// see); the application shell puts the window under "window" and the
// dispatcher under "dispatcher" (see make_tile_env).
struct TileBuildContext {
    World& world;
    const TileSpec& spec;
    Dict& env;
};

// What a render function gets, made afresh for each shown tile each frame.
struct TileRenderContext {
    World& world;
    Entity entity = 0;
    std::optional<std::string> tile_id;  // the tile's declared id, if known
    GLFWwindow* window = nullptr;        // the application window; null when none exists
    ImVec2 available;                    // the size in pixels the tile may fill
    std::shared_ptr<StateMap> state;     // the tile's state map, kept by the pane manager across frames
    ThemePtr theme;                      // the tile's theme, merged with its override
    // The application's operations, or null. Shared: what a tile hands to a
    // task keeps them alive however long the task waits.
    std::shared_ptr<const AppActions> actions;
    CoalescingDispatcher* dispatcher = nullptr;
    bool input_blocked = false;  // true while the pane manager drags a tab or a splitter
};

// Returns the new tile's entity.
using TileBuildFn = std::function<Entity(TileBuildContext&)>;
using TileRenderFn = std::function<void(TileRenderContext&)>;

class TileRegistry {
public:
    // Registers `kind` (matched exactly, case included), replacing both
    // functions of a kind registered before. An empty function makes the
    // kind unknown to that operation.
    void register_kind(const std::string& kind, TileBuildFn build, TileRenderFn render);

    // Calls the build function of ctx.spec.kind with `ctx` itself and returns
    // its entity. Throws LookupError "Unknown tile kind: <kind>" when the kind
    // has none; failures of the build function pass through.
    Entity build(TileBuildContext& ctx) const;

    // Calls the render function of `kind` with `ctx` itself. Throws
    // LookupError "Unknown tile kind: <kind>" when the kind has none;
    // failures of the render function pass through.
    void render(std::string_view kind, TileRenderContext& ctx) const;

private:
    std::unordered_map<std::string, TileBuildFn> _build;
    std::unordered_map<std::string, TileRenderFn> _render;
};

// The build environment the application shell hands to build_runtime:
// "window" and "dispatcher", each none when null, otherwise an Object that
// refers to the application's own (the application outlives every build):
// of type GLFWwindow* for the window, of type CoalescingDispatcher for the
// dispatcher.
Dict make_tile_env(GLFWwindow* window, CoalescingDispatcher* dispatcher);
// The entries back; null when absent, none or of another type.
GLFWwindow* env_window(const Dict& env);
CoalescingDispatcher* env_dispatcher(const Dict& env);

}  // namespace mosaro
