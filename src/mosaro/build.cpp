#include "mosaro/build.hpp"

#include <cmath>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/tiles/registry.hpp"

namespace mosaro {

namespace {

// The group's ids that name built tiles, as entities. When ids are left out,
// `active` moves back by those before it so that it still shows the tile it
// named, and is clamped; a group left without tabs keeps its index as given.
TabsNode build_tabs(const TabsSpec& spec, const std::unordered_map<std::string, Entity>& entity_by_tile_id) {
    TabsNode node{.active = spec.active};
    node.tabs.reserve(spec.tabs.size());
    int skipped_before_active = 0;
    for (std::size_t i = 0; i < spec.tabs.size(); ++i) {
        auto it = entity_by_tile_id.find(spec.tabs[i]);
        if (it != entity_by_tile_id.end()) {
            node.tabs.push_back(it->second);
        } else if (static_cast<std::int64_t>(i) < spec.active) {
            ++skipped_before_active;
        }
    }
    if (node.tabs.size() != spec.tabs.size() && !node.tabs.empty()) {
        node.active -= skipped_before_active;
        node.clamp_active();
    }
    return node;
}

// A SplitSpec made directly is not checked when it is made, as LayoutH and
// LayoutV check theirs; a non-finite ratio has no meaning as a share.
void check_ratios(const LayoutNodeSpec& node) {
    const SplitSpec* split = node.as_split();
    if (!split) return;
    if (!std::isfinite(split->ratio)) throw ValueError("split ratio must be finite, not " + format_float(split->ratio));
    check_ratios(split->first);
    check_ratios(split->second);
}

LayoutNode build_node(const LayoutNodeSpec& spec, const std::unordered_map<std::string, Entity>& entity_by_tile_id) {
    if (const TabsSpec* tabs = spec.as_tabs()) return build_tabs(*tabs, entity_by_tile_id);
    const SplitSpec& split = *spec.as_split();
    // The first subtree is converted before the second.
    LayoutNode first = build_node(split.first, entity_by_tile_id);
    LayoutNode second = build_node(split.second, entity_by_tile_id);
    return SplitNode{.axis = split.axis, .ratio = split.ratio, .first = std::move(first), .second = std::move(second)};
}

}  // namespace

RuntimeLayout build_runtime(World& world, const TileRegistry& registry, const Blueprint& blueprint,
                            const Dict& env) {
    check_ratios(blueprint.layout);  // before any tile is built
    RuntimeLayout out;
    Dict build_env = env;
    for (const TileSpec& tile : blueprint.tiles) {
        TileBuildContext ctx{.world = world, .spec = tile, .env = build_env};
        const Entity e = registry.build(ctx);
        out.entity_by_tile_id[tile.id] = e;
        out.tile_id_by_entity[e] = tile.id;
        out.tile_kind_by_entity[e] = tile.kind;
        out.title_by_entity[e] = tile.title.empty() ? tile.id : tile.title;
        if (tile.theme_override) out.theme_override_by_entity[e] = *tile.theme_override;
    }
    // After every tile is built, so that the tree sees all their entities.
    out.node = build_node(blueprint.layout, out.entity_by_tile_id);
    return out;
}

}  // namespace mosaro
