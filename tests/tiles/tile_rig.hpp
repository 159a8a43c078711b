#pragma once
// What the tile tests build and render tiles with: a world, one state map, a
// theme, application actions that count redraw requests, and contexts made
// from them the way the pane manager makes them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "mosaro/core/actions.hpp"
#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro::testing {

inline GLFWwindow* fake_window() {
    return reinterpret_cast<GLFWwindow*>(std::uintptr_t{0x1000});
}

struct TileRig {
    World world;
    Dict env = make_tile_env(fake_window(), nullptr);
    std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
    ThemePtr theme = std::make_shared<const Theme>(theme_dark());
    int redraws = 0;
    std::shared_ptr<const AppActions> actions =
        std::make_shared<const AppActions>([this] { ++redraws; }, [] {}, [](const Theme&) {});
    CoalescingDispatcher* dispatcher = nullptr;

    // Builds one tile with `build` (a build function of a tile kind).
    template <class Build>
    Entity build(Build&& build_fn, const TileSpec& spec) {
        TileBuildContext ctx{.world = world, .spec = spec, .env = env};
        return build_fn(ctx);
    }

    TileRenderContext context(Entity e, ImVec2 available = ImVec2(320, 240),
                              std::optional<std::string> tile_id = "tile") {
        return TileRenderContext{.world = world,
                                 .entity = e,
                                 .tile_id = std::move(tile_id),
                                 .window = fake_window(),
                                 .available = available,
                                 .state = state,
                                 .theme = theme,
                                 .actions = actions,
                                 .dispatcher = dispatcher};
    }
};

inline TileSpec spec_with(std::string kind, Dict props, std::string title = {}) {
    return TileSpec{.id = "t", .kind = std::move(kind), .title = std::move(title), .props = std::move(props)};
}

template <class T>
Value object_value(T value) {
    return Value(std::make_shared<T>(std::move(value)));
}

}  // namespace mosaro::testing
