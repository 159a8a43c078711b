#pragma once
// Turning a Blueprint into what the pane manager works on: one entity per
// declared tile, built through the tile registry, and the runtime layout tree
// with the tiles' metadata by entity.
//
// Thread safety: none; the interface thread builds, as the tile build
// functions expect.

#include <string>
#include <unordered_map>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/layout.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"

namespace mosaro {

class TileRegistry;

// The live layout of one blueprint. The pane manager owns it and replaces
// `node` whenever the user rearranges the panes; the maps are filled once.
struct RuntimeLayout {
    LayoutNode node;
    std::unordered_map<Entity, std::string> tile_kind_by_entity;
    // The tab label: the tile's title, or its id when the title is empty.
    std::unordered_map<Entity, std::string> title_by_entity;
    // Of several tiles with one id, the last one's entity.
    std::unordered_map<std::string, Entity> entity_by_tile_id;
    std::unordered_map<Entity, std::string> tile_id_by_entity;
    // Copies of the overrides of the tiles that have one (an empty one included).
    std::unordered_map<Entity, Dict> theme_override_by_entity;

    bool operator==(const RuntimeLayout&) const = default;
};

// Builds every tile of `blueprint`, in declaration order, through
// `registry`, then converts its layout into a runtime tree of entities. Every
// tile gets a new entity, whether or not the layout names it; a tab-group id
// that no tile declares is left out of its group, and the group's active tab
// stays on the tile it named (a group left without tabs keeps its index).
//
// The build functions all share one copy of `env`: what one of them stores
// there the later ones see, and the caller's map is never changed.
//
// Throws ValueError "split ratio must be finite, not nan" for a split whose
// ratio is NaN or infinite (a SplitSpec made directly; LayoutH and LayoutV
// refuse such ratios themselves), before any tile is built; other ratios are
// carried over unchanged. Throws the registry's LookupError "Unknown tile
// kind: <kind>" and whatever a build function throws; the entities built
// before stay in the world. The tree shares nothing with the blueprint.
RuntimeLayout build_runtime(World& world, const TileRegistry& registry, const Blueprint& blueprint,
                            const Dict& env = {});

}  // namespace mosaro
