#pragma once
// What an application declares: its tiles and their layout.
//
//   Blueprint bp({TextTile{.id = "notes", .content = "Hello"},
//                 ImageTile{.id = "camera", .on_click = [](const ImageMouseEvent& e) { ... }},
//                 WidgetTile{.id = "controls"}.add({slider, button})},
//                LayoutH({"controls", LayoutV({"camera", "notes"}, {2, 1})}, {1, 3}));
//
// A TileSpec is one declared tile: an id, the name of its kind (resolved
// through the TileRegistry when the blueprint is built), a title and the
// props handed to the kind's build function. The shorthand records
// WidgetTile, TextTile, SceneTile and ImageTile hold the settings of the four
// built-in kinds as named fields and turn into a TileSpec with to_spec().
//
// Props written by the shorthands, and the C++ form of each value (the tile
// kinds read them back in this form; a TileSpec given directly uses it too):
//   "widget": "widgets"         Object of type WidgetList (always; a new list)
//             "state_defaults"  Dict (only when given)
//   "text":   "content"         string (always)
//             "read_only"       bool (always)
//             "on_change"       Object of type TextChangeFn (only when set)
//   "scene":  "scene"           Object of type SceneSource (only when given)
//   "image":  "flip_y"          bool (always)
//             "on_click", "on_double_click", "on_press", "on_release", "on_drag"
//                               Object of type ImageMouseHandler (each only when set)
// No key ever holds none. Objects are made with Value(std::make_shared<T>(...)).
//
// The layout is a tree of immutable specs naming tiles by id: LayoutH puts
// its children side by side, LayoutV stacks them, Tabs makes one tab group. A
// child is a tile id (one tab), a list of tile ids (one tab group) or another
// spec.
//
// Everything here is a plain value: it may be built on any thread; the
// callables it carries run where the tile kinds call them (the interface thread).

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/events.hpp"
#include "mosaro/core/layout.hpp"
#include "mosaro/core/ordered_map.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

// A ratio list that sums to zero: "float division".
MOSARO_DECLARE_ERROR(DivisionError, Error);

// ------------------------------------------------------------ layout specs

struct TabsSpec;
struct SplitSpec;

// Any node of a declared layout: a TabsSpec (leaf) or a SplitSpec. Shared and
// immutable, so one spec may appear in several places or several trees.
class LayoutNodeSpec : public detail::SharedNode<TabsSpec, SplitSpec> {
public:
    using SharedNode::SharedNode;
};

// One tab group, by tile id.
struct TabsSpec {
    std::vector<std::string> tabs;  // tile ids in tab order; may be empty
    int active = 0;                 // index of the tab shown first; not checked against the tabs

    bool operator==(const TabsSpec&) const = default;
    MOSARO_RECORD(TabsSpec, tabs, active)
};

// A region divided between two children.
struct SplitSpec {
    Axis axis = Axis::X;
    double ratio = 0.5;     // share of `first` in the split extent; neither checked nor clamped
    LayoutNodeSpec first;   // left or top
    LayoutNodeSpec second;  // right or bottom

    bool operator==(const SplitSpec&) const = default;
    MOSARO_RECORD(SplitSpec, axis, ratio, first, second)
};

// A child of LayoutH and LayoutV: a tile id (a one-tab group), a list of tile
// ids (one tab group, {"b", "c"}) or a spec, used unchanged.
class LayoutChild {
public:
    LayoutChild(const char* id) : _child(std::string(id)) {}
    LayoutChild(std::string id) : _child(std::move(id)) {}
    LayoutChild(std::initializer_list<std::string> ids) : _child(std::vector<std::string>(ids)) {}
    LayoutChild(std::vector<std::string> ids) : _child(std::move(ids)) {}
    LayoutChild(LayoutNodeSpec spec) : _child(std::move(spec)) {}
    LayoutChild(TabsSpec spec) : _child(LayoutNodeSpec(std::move(spec))) {}
    LayoutChild(SplitSpec spec) : _child(LayoutNodeSpec(std::move(spec))) {}

    // The child as a spec. Throws ValueError "List children must be a
    // non-empty list[str] of tile ids" for an empty list.
    LayoutNodeSpec to_spec() const;

private:
    std::variant<std::string, std::vector<std::string>, LayoutNodeSpec> _child;
};

// One tab group holding `ids` in order, showing `active` first. Neither the
// ids nor the range of `active` are checked.
TabsSpec Tabs(std::vector<std::string> ids, int active = 0);

// The children side by side, in equal shares, or in shares proportional to
// `ratios` (one per child). Two or more children give a right-leaning chain
// of splits: each split's `first` is one child, its `second` the split of all
// children after it, and its ratio the child's ratio over the sum of the
// ratios from it on. One child gives that child as a spec, ignoring `ratios`.
// Throws:
//  - ValueError "Layout requires at least one child";
//  - ValueError "List children must be a non-empty list[str] of tile ids";
//  - ValueError "ratios length must match children length";
//  - ValueError "ratios must be finite and non-negative" (a negative or NaN
//    share would lay out panes of negative or NaN size);
//  - DivisionError "float division" when the ratios from some child on sum to 0.
// Children are all checked before the ratios.
LayoutNodeSpec LayoutH(std::vector<LayoutChild> children);
LayoutNodeSpec LayoutH(std::vector<LayoutChild> children, std::vector<double> ratios);
// The same with the children stacked, the first on top.
LayoutNodeSpec LayoutV(std::vector<LayoutChild> children);
LayoutNodeSpec LayoutV(std::vector<LayoutChild> children, std::vector<double> ratios);

// ------------------------------------------------------------ tiles

// The shorthands carry callables and widgets, which have no equality: they
// are compared through the specs they turn into, if at all.

// Types the tile kinds define; the records here only carry them.
class Widget;             // the widget protocol
class Scene;              // integrations/prismo.hpp
struct SceneParent;       // integrations/prismo.hpp
struct TileRenderContext;  // tiles/registry.hpp

// The widgets of a widget tile, drawn in this order.
using WidgetList = std::vector<std::shared_ptr<Widget>>;
// Makes a scene under the application window when the blueprint is built
// (the same type as in integrations/prismo.hpp).
using SceneFactory = std::function<std::shared_ptr<Scene>(const SceneParent&)>;
// What a scene tile shows: nothing, an existing scene, or a factory.
using SceneSource = std::variant<std::monostate, std::shared_ptr<Scene>, SceneFactory>;
// An image tile's mouse handler, called on the interface thread.
using ImageMouseHandler = std::function<void(const ImageMouseEvent&)>;

// A text tile's change callback, called on the interface thread after each
// edit with the whole new text. A callable that takes the frame's render
// context as well, (TileRenderContext&, const std::string&), gets both; which
// form a callable has is decided when it is wrapped.
class TextChangeFn {
public:
    TextChangeFn() = default;

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TextChangeFn> &&
                 std::is_invocable_v<F&, const std::string&>)
    TextChangeFn(F&& f) : _text_only(std::forward<F>(f)) {}

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TextChangeFn> &&
                 !std::is_invocable_v<F&, const std::string&> &&
                 std::is_invocable_v<F&, TileRenderContext&, const std::string&>)
    TextChangeFn(F&& f) : _with_context(std::forward<F>(f)) {}

    // True when a callable is held.
    explicit operator bool() const noexcept { return _text_only || _with_context; }
    // True when the callable takes the render context.
    bool wants_context() const noexcept { return static_cast<bool>(_with_context); }

    // Calls the callable in its form; does nothing when none is held.
    void operator()(TileRenderContext& ctx, const std::string& text) const {
        if (_text_only) _text_only(text);
        else if (_with_context) _with_context(ctx, text);
    }

private:
    std::function<void(const std::string&)> _text_only;
    std::function<void(TileRenderContext&, const std::string&)> _with_context;
};

// One declared tile.
struct TileSpec {
    std::string id;     // the layout names the tile by it
    std::string kind;   // the tile kind, resolved through the TileRegistry
    std::string title;  // the tab label; the pane shows the id when empty
    Dict props;         // handed to the kind's build function
    std::optional<std::pair<int, int>> size_hint;  // kept; nothing reads it
    std::optional<Dict> theme_override;             // the tile's overrides for merge_theme

    bool operator==(const TileSpec&) const = default;
    MOSARO_RECORD(TileSpec, id, kind, title, props, size_hint, theme_override)
};

// A tile showing a list of widgets (kind "widget").
struct WidgetTile {
    std::string id;
    std::string title;
    WidgetList widgets;
    std::optional<Dict> state_defaults;  // first entries of the tile's state map
    std::optional<Dict> theme_override;

    // A copy whose widget list is exactly `widgets`: the list is replaced,
    // not appended to. This tile is unchanged.
    WidgetTile add(WidgetList widgets) const;
    TileSpec to_spec() const;
};

// A tile showing a text, read-only or editable (kind "text").
struct TextTile {
    std::string id;
    std::string title;
    std::string content;
    bool read_only = true;
    TextChangeFn on_change;  // empty: none
    std::optional<Dict> theme_override;

    TileSpec to_spec() const;
};

// A tile showing an embedded 3-D scene (kind "scene").
struct SceneTile {
    std::string id;
    std::string title;
    SceneSource scene;  // monostate: none
    std::optional<Dict> theme_override;

    TileSpec to_spec() const;
};

// A tile showing an image (kind "image"). Empty handlers are none.
struct ImageTile {
    std::string id;
    std::string title;
    ImageMouseHandler on_click;
    ImageMouseHandler on_double_click;
    ImageMouseHandler on_press;
    ImageMouseHandler on_release;
    ImageMouseHandler on_drag;
    bool flip_y = false;
    std::optional<Dict> theme_override;

    TileSpec to_spec() const;
};

// Anything with a to_spec() that gives a TileSpec.
template <class T>
concept HasToSpec = requires(const T& tile) {
    { tile.to_spec() } -> std::convertible_to<TileSpec>;
};

// What a blueprint accepts as a tile: a TileSpec, kept as it is, or anything
// with to_spec() (the four shorthands among them), turned into its spec at once.
class TileLike {
public:
    TileLike(TileSpec spec) : _spec(std::move(spec)) {}
    template <HasToSpec T>
    TileLike(const T& tile) : _spec(tile.to_spec()) {}

    const TileSpec& spec() const& noexcept { return _spec; }
    TileSpec spec() && noexcept { return std::move(_spec); }

private:
    TileSpec _spec;
};

// The declared tiles, their layout and the window's theme override. Nothing
// is checked against anything else: duplicate ids, ids the layout names but
// no tile declares, and unregistered kinds are dealt with when the blueprint
// is built.
class Blueprint {
public:
    Blueprint(std::vector<TileLike> tiles, LayoutNodeSpec layout, std::optional<Dict> theme = std::nullopt);

    std::vector<TileSpec> tiles;  // in the order given
    LayoutNodeSpec layout;
    std::optional<Dict> theme;  // overrides for merge_theme

    // The tiles by id, in declaration order; of two tiles with one id the
    // later wins. Made anew on each call.
    OrderedMap<std::string, TileSpec> tile_map() const;
};

}  // namespace mosaro
