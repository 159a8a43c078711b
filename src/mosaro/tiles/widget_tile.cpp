/*
 * Turns a tile spec into a widget tile's entity and draws that tile each frame. Building resolves
 * the props into one WidgetTileCmp: the widget list, the drawing function and the merged defaults.
 * Rendering reads the component back, seeds the state map from it once, and draws inside a padded
 * child window. Building does not touch the state map, so the defaults wait in the component until
 * a frame brings one.
 */
#include "mosaro/tiles/widget_tile.hpp"

#include <memory>
#include <string>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/tiles/tile_support.hpp"

namespace mosaro {

namespace {

WidgetList widgets_prop(const Dict& props) {
    const Value* v = props.get("widgets");
    if (!v) return {};
    if (auto list = v->object_as<WidgetList>()) return *list;
    throw TypeError("WidgetTile \"widgets\" must be a WidgetList, not " + v->type_name());
}

// The given defaults first, then each widget's, the first value of a key winning.
std::optional<Dict> merged_defaults(const Dict& props, const WidgetList& widgets) {
    // Stays unset until a source provides something, which lets seed_state tell "nothing to seed"
    // from a dict. Given {a: 1} and a widget offering a: 2 and b: 3, the result is {a: 1, b: 3}.
    std::optional<Dict> merged;
    if (const Value* given = props.get("state_defaults"); given && given->is_dict()) merged = given->as_dict();
    for (const WidgetPtr& w : widgets) {
        if (!w) continue;
        const std::optional<StateDefaults> items = w->state_default_items();
        if (!items) continue;
        for (const auto& [key, value] : *items) {
            if (key.empty()) continue;
            if (!merged) merged.emplace();
            if (!merged->contains(key)) merged->insert_or_assign(key, value);
        }
    }
    return merged;
}

// The flag is set even when the map already held each key, so a key erased later is not seeded
// again.
void seed_state(WidgetTileCmp& cmp, StateMap& state) {
    if (cmp.defaults_applied || !cmp.state_defaults) return;
    for (const auto& [key, value] : *cmp.state_defaults)
        if (!key.empty() && !state.contains(key)) state.set(key, value);
    cmp.defaults_applied = true;
}

}  // namespace

Entity build_widget_tile(TileBuildContext& ctx) {
    const Entity entity = ctx.world.create();
    const Dict& props = ctx.spec.props;
    auto cmp = std::make_shared<WidgetTileCmp>();
    cmp->widgets = widgets_prop(props);
    if (const Value* fn = props.get("render_fn")) {
        if (auto draw = fn->object_as<WidgetTileDrawFn>()) cmp->render_fn = *draw;
    }
    cmp->state_defaults = merged_defaults(props, cmp->widgets);
    ctx.world.add(entity, std::move(cmp));
    return entity;
}

void render_widget_tile(TileRenderContext& ctx) {
    const auto cmp = ctx.world.try_get<WidgetTileCmp>(ctx.entity);
    if (!cmp) return;
    // Before drawing, so that widgets find their defaults in the first frame. Without a state map
    // the flag stays unset and a later frame seeds.
    if (ctx.state) seed_state(*cmp, *ctx.state);
    const ThemePtr theme = theme_or_default(ctx.theme);
    // Declared before the child window, which reads the padding when it begins; destruction in
    // reverse order closes the child before the styles are popped, also when a widget throws.
    ix::Styles styles({}, {{ImGuiStyleVar_WindowPadding, to_imvec2(theme->widget.padding)},
                           {ImGuiStyleVar_ItemSpacing, to_imvec2(theme->widget.item_spacing)}});
    ix::IdChild child(ctx.entity, "##widget_scroll", ctx.available,
                      {.child_flags = ix::ChildFlags::AlwaysUseWindowPadding});
    const WidgetRenderContext wctx{.theme = theme,
                                   .tile_id = ctx.tile_id,
                                   .entity = ctx.entity,
                                   .available = ctx.available,
                                   .state = ctx.state,
                                   .actions = ctx.actions,
                                   .dispatcher = ctx.dispatcher};
    if (!cmp->widgets.empty()) {
        for (const WidgetPtr& w : cmp->widgets) render_widget(w, wctx);
    } else if (cmp->render_fn) {
        cmp->render_fn(wctx);
    } else {
        ImGui::TextUnformatted("WidgetTile (empty)");
        ImGui::Separator();
        ImGui::TextDisabled("Pass widgets=[...] to the tile spec.");
    }
}

}  // namespace mosaro
