/*
 * Turns the declared layout and tiles into plain specs. Layout children are first converted to
 * nodes, then folded into nested two-way splits. Tile records become a TileSpec by a common path
 * that sets id, kind, title and theme override, after which each kind adds its own props. A
 * Blueprint stores only the resulting specs, so later edits to a shorthand's fields don't reach
 * it.
 */
#include "mosaro/core/blueprint.hpp"

#include <cmath>

namespace mosaro {

// ------------------------------------------------------------ layout specs

LayoutNodeSpec LayoutChild::to_spec() const {
    if (const auto* id = std::get_if<std::string>(&_child)) return TabsSpec{.tabs = {*id}};
    if (const auto* spec = std::get_if<LayoutNodeSpec>(&_child)) return *spec;
    const auto& ids = std::get<std::vector<std::string>>(_child);
    // An empty list is accepted when the LayoutChild is constructed and fails only here, on
    // conversion.
    if (ids.empty()) throw ValueError("List children must be a non-empty list[str] of tile ids");
    return TabsSpec{.tabs = ids};
}

TabsSpec Tabs(std::vector<std::string> ids, int active) { return TabsSpec{.tabs = std::move(ids), .active = active}; }

namespace {

// The chain of splits over `layouts` (two or more). Built from the last pair
// up; each level divides by the sum of its own ratio and those after it,
// added up front to back as the shares are read.
LayoutNodeSpec build_splits(Axis axis, std::vector<LayoutNodeSpec> layouts, const std::vector<double>& ratios) {
    const std::size_t n = layouts.size();
    LayoutNodeSpec second = std::move(layouts[n - 1]);
    // Testing before decrementing lets the unsigned index run from n - 2 down to 0 without
    // wrapping. With ratios {2, 1, 1}, k = 1 gives 1 / 2 and k = 0 gives 2 / 4, so the children
    // get a half, a quarter and a quarter.
    for (std::size_t k = n - 1; k-- > 0;) {
        double sum = 0.0;
        for (std::size_t j = k; j < n; ++j) sum += ratios[j];
        // Tested at each level, not just for the total: {1, 0, 0} throws at k = 1, where 0 + 0
        // remains, while {1, 0} passes with ratio 1.
        if (sum == 0.0) throw DivisionError("float division");
        // The chain built so far is moved into the new split before the result is assigned back to
        // the same variable.
        second = SplitSpec{.axis = axis, .ratio = ratios[k] / sum, .first = std::move(layouts[k]),
                           .second = std::move(second)};
    }
    return second;
}

// An absent ratio list means equal shares; a present but empty one isn't the same and fails the
// length check once there are two or more children.
LayoutNodeSpec create_layout(Axis axis, const std::vector<LayoutChild>& children,
                             const std::optional<std::vector<double>>& ratios) {
    if (children.empty()) throw ValueError("Layout requires at least one child");
    if (children.size() == 1) return children.front().to_spec();

    std::vector<LayoutNodeSpec> layouts;
    layouts.reserve(children.size());
    for (const LayoutChild& child : children) layouts.push_back(child.to_spec());

    // Equal weights don't give equal split ratios: three children get 1/3 at the outer split and
    // 1/2 at the inner one, which makes each a third of the whole.
    if (!ratios) return build_splits(axis, std::move(layouts), std::vector<double>(children.size(), 1.0));
    if (ratios->size() != children.size()) throw ValueError("ratios length must match children length");
    for (double r : *ratios)
        if (!std::isfinite(r) || r < 0.0) throw ValueError("ratios must be finite and non-negative");
    return build_splits(axis, std::move(layouts), *ratios);
}

}  // namespace

LayoutNodeSpec LayoutH(std::vector<LayoutChild> children) { return create_layout(Axis::X, children, std::nullopt); }
LayoutNodeSpec LayoutH(std::vector<LayoutChild> children, std::vector<double> ratios) {
    return create_layout(Axis::X, children, std::move(ratios));
}
LayoutNodeSpec LayoutV(std::vector<LayoutChild> children) { return create_layout(Axis::Y, children, std::nullopt); }
LayoutNodeSpec LayoutV(std::vector<LayoutChild> children, std::vector<double> ratios) {
    return create_layout(Axis::Y, children, std::move(ratios));
}

// ------------------------------------------------------------ tiles

namespace {

// Props start empty, and the id stands in for an empty title.
TileSpec spec_of(const std::string& id, const char* kind, const std::string& title,
                 const std::optional<Dict>& theme_override) {
    return TileSpec{.id = id, .kind = kind, .title = title.empty() ? id : title, .theme_override = theme_override};
}

// A callable as a prop: an Object of the callable's own type.
template <class Fn>
void put_callable(Dict& props, const char* key, const Fn& fn) {
    // Fn is deduced from the field, so the stored object has exactly the type its reader must ask
    // for. An empty callable leaves its key out.
    if (fn) props.insert_or_assign(key, Value(std::make_shared<Fn>(fn)));
}

}  // namespace

WidgetTile WidgetTile::add(WidgetList new_widgets) const {
    WidgetTile copy = *this;
    copy.widgets = std::move(new_widgets);
    return copy;
}

TileSpec WidgetTile::to_spec() const {
    TileSpec spec = spec_of(id, "widget", title, theme_override);
    // The list is copied for each spec, but its elements are shared pointers, so specs made from
    // one tile refer to the same widgets.
    spec.props.insert_or_assign("widgets", Value(std::make_shared<WidgetList>(widgets)));
    if (state_defaults) spec.props.insert_or_assign("state_defaults", Value(*state_defaults));
    return spec;
}

TileSpec TextTile::to_spec() const {
    TileSpec spec = spec_of(id, "text", title, theme_override);
    spec.props.insert_or_assign("content", Value(content));
    spec.props.insert_or_assign("read_only", Value(read_only));
    put_callable(spec.props, "on_change", on_change);
    return spec;
}

TileSpec SceneTile::to_spec() const {
    TileSpec spec = spec_of(id, "scene", title, theme_override);
    // Only monostate counts as no scene; a null scene pointer or an empty factory is still written
    // to the props.
    if (!std::holds_alternative<std::monostate>(scene))
        spec.props.insert_or_assign("scene", Value(std::make_shared<SceneSource>(scene)));
    return spec;
}

TileSpec ImageTile::to_spec() const {
    TileSpec spec = spec_of(id, "image", title, theme_override);
    spec.props.insert_or_assign("flip_y", Value(flip_y));
    put_callable(spec.props, "on_click", on_click);
    put_callable(spec.props, "on_double_click", on_double_click);
    put_callable(spec.props, "on_press", on_press);
    put_callable(spec.props, "on_release", on_release);
    put_callable(spec.props, "on_drag", on_drag);
    return spec;
}

Blueprint::Blueprint(std::vector<TileLike> tiles_, LayoutNodeSpec layout_, std::optional<Dict> theme_)
    : layout(std::move(layout_)), theme(std::move(theme_)) {
    tiles.reserve(tiles_.size());
    // The cast to an rvalue selects the overload of spec() that moves the spec out instead of
    // copying it.
    for (TileLike& tile : tiles_) tiles.push_back(std::move(tile).spec());
}

// Reads the public tiles member as it stands at the call, so changes made after construction show
// up; the entries are copies, and editing them leaves the blueprint alone.
OrderedMap<std::string, TileSpec> Blueprint::tile_map() const {
    OrderedMap<std::string, TileSpec> map;
    for (const TileSpec& spec : tiles) map.insert_or_assign(spec.id, spec);
    return map;
}

}  // namespace mosaro
