#pragma once
// The widget tile (kind "widget"): a list of widgets, or an application's own
// drawing function in their place, drawn every frame inside a padded child
// window that fills the tile, over the tile's state map.
//
// Props read by build_widget_tile:
//   "widgets"         Object of type WidgetList: the widgets, in drawing order
//                     (the tile keeps its own copy of the list); absent: none.
//                     Any other value, none included, is a TypeError.
//   "render_fn"       Object of type WidgetTileDrawFn: drawn while the tile
//                     has no widgets; any other value is ignored.
//   "state_defaults"  Dict: the first entries of the state map; any other
//                     value is ignored.
// The state map is seeded once per component, on its first frame: first the
// given defaults, then the widgets' state_default_items() in order, each key
// only when no earlier source named it and only when the state map does not
// hold it yet (a value already there, none included, is kept). Empty keys are
// dropped.
//
// Build and render run on the interface thread; nothing here is locked.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/widgets/base.hpp"

namespace mosaro {

// A widget tile's drawing function: fn(ctx) gets the frame's widget context,
// fn() gets nothing; which form a callable has is decided when it is wrapped.
class WidgetTileDrawFn {
public:
    WidgetTileDrawFn() = default;

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, WidgetTileDrawFn> &&
                 std::is_invocable_v<F&, const WidgetRenderContext&>)
    WidgetTileDrawFn(F&& f) : _with_context(std::forward<F>(f)) {}

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, WidgetTileDrawFn> &&
                 !std::is_invocable_v<F&, const WidgetRenderContext&> && std::is_invocable_v<F&>)
    WidgetTileDrawFn(F&& f) : _plain(std::forward<F>(f)) {}

    // True when a callable is held.
    explicit operator bool() const noexcept { return _with_context || _plain; }
    // True when the callable takes the widget context.
    bool wants_context() const noexcept { return static_cast<bool>(_with_context); }

    void operator()(const WidgetRenderContext& ctx) const {
        if (_with_context) _with_context(ctx);
        else if (_plain) _plain();
    }

private:
    std::function<void(const WidgetRenderContext&)> _with_context;
    std::function<void()> _plain;
};

// The component of a widget tile.
struct WidgetTileCmp {
    WidgetList widgets;                   // drawn in order; null entries are a TypeError when drawn
    WidgetTileDrawFn render_fn;           // drawn only while `widgets` is empty
    std::optional<Dict> state_defaults;   // seeded once; none: nothing to seed
    bool defaults_applied = false;        // set by the frame that seeded
};

// Creates the tile's entity first, then its WidgetTileCmp from the props (see
// above), and returns the entity. An error (a "widgets" prop of another type)
// leaves the entity without a component.
Entity build_widget_tile(TileBuildContext& ctx);

// Seeds the state map once, then, with the theme's widget padding and item
// spacing, inside the child window "##widget_scroll" of the tile's available
// size in the entity's ID scope, draws the widgets through render_widget with
// one WidgetRenderContext (its `available` is the tile's whole size), else the
// drawing function, else a hint that the tile is empty. Errors of widgets
// leave after every scope is closed. Without a WidgetTileCmp nothing is drawn.
void render_widget_tile(TileRenderContext& ctx);

}  // namespace mosaro
