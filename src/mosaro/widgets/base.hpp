#pragma once
// The widget protocol: what every widget of a widget tile is handed each frame,
// the interface it implements, and how its callbacks reach the dispatcher.
//
//   class Gauge : public Widget {
//   public:
//       void render(const WidgetRenderContext& ctx) override {
//           ImGui::ProgressBar(static_cast<float>(ctx.state->get_as<double>("load", 0.0)));
//       }
//   };
//   WidgetTile{.id = "panel"}.add({std::make_shared<Gauge>(),
//                                  widget([](const WidgetRenderContext& ctx) { ImGui::Separator(); })});
//
// A widget is a Widget object; a callable taking the context becomes one with
// widget(fn). Both stand in one WidgetList and are drawn by render_widget.
//
// Callbacks. A value widget's change callback is an OnChange, a click
// callback an OnClick. Each accepts a plain callable in either of two forms,
// chosen when it is wrapped (never by trying a call): fn(value) or
// fn(ctx, value), and fn() or fn(ctx). The lane and an own coalescing key come
// from the wrapping:
//
//   .on_change = [](const Value& v) { save(v); }                         // background lane
//   .on_change = OnChange([&](const Value& v) { ... }, Thread::Ui)       // interface lane
//   .on_click = OnClick([](const WidgetRenderContext& ctx) { ... }, Thread::Ui, "reload")
//
// Threads. Widgets are drawn on the interface thread. A callback on the
// background lane runs on the worker and receives its own copy of the context:
// the copy keeps the theme, the state map and the actions alive, but the state
// map is not synchronised and Dear ImGui belongs to the interface thread, so
// only interface-lane callbacks may touch `state` or call ImGui::. A background
// callback that needs to change the state posts that change to the interface
// lane (ctx.dispatcher->submit_ui).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/core/callbacks.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/theme.hpp"

namespace mosaro {

class AppActions;
class CoalescingDispatcher;

// What a widget is drawn with, made afresh by the widget tile every frame and
// handed down unchanged by containers. Immutable: widgets get it as const&.
// Copies are cheap and safe to keep on another thread (see Threads above).
struct WidgetRenderContext {
    ThemePtr theme;                      // the tile's theme, merged with its override
    std::optional<std::string> tile_id;  // the tile's declared id, if any
    Entity entity = 0;                   // the tile's entity; widgets derive state and coalescing keys from it
    ImVec2 available;                    // the tile's whole size, not reduced by the tile's padding
    std::shared_ptr<StateMap> state;     // the tile's state map itself, kept across frames; interface thread only
    std::shared_ptr<const AppActions> actions;   // the application's operations, or null; kept alive by every copy
    CoalescingDispatcher* dispatcher = nullptr;  // runs widget callbacks; null: they run at once
};

// State-map entries a widget wants present before it is first drawn, in order.
using StateDefaults = std::vector<std::pair<std::string, Value>>;

// The widget interface. Every widget object of the library derives from it;
// the base's render draws nothing.
//
// Identity. Each widget object has a serial number, given at construction and
// never reused; a copy is another widget and gets its own. Coalescing keys
// are made from it, so that a widget's queued callbacks never mix with
// another's, not even with a later widget's at the same address.
class Widget {
public:
    Widget() noexcept : _serial(_next_serial()) {}
    Widget(const Widget&) noexcept : _serial(_next_serial()) {}
    Widget& operator=(const Widget&) noexcept { return *this; }  // keeps its own serial
    virtual ~Widget() = default;

    virtual void render(const WidgetRenderContext& ctx);

    // The state-map entries this widget (and, for a container, its children)
    // wants seeded, or nullopt when it offers none. An empty list counts as
    // offered.
    virtual std::optional<StateDefaults> state_default_items() const { return std::nullopt; }

    // The widget's label, when it has one; a row container sizes a labelled
    // child so that its label fits beside it.
    virtual std::optional<std::string> label() const { return std::nullopt; }

    // Whether the widget takes a row container's whole width budget as its own
    // width (buttons do); then set_row_width() hands it that width before drawing.
    virtual bool fills_row_budget() const { return false; }
    virtual void set_row_width(float /*width*/) {}

    std::uint64_t serial() const noexcept { return _serial; }

private:
    static std::uint64_t _next_serial() noexcept;
    std::uint64_t _serial;
};

using WidgetPtr = std::shared_ptr<Widget>;

// A widget that draws through a callable taking the context.
class FnWidget : public Widget {
public:
    using Fn = std::function<void(const WidgetRenderContext&)>;
    explicit FnWidget(Fn fn) : _fn(std::move(fn)) {}
    void render(const WidgetRenderContext& ctx) override;

private:
    Fn _fn;
};

// A callable taking the context, as a widget. An empty callable is a
// ValueError.
WidgetPtr widget(FnWidget::Fn fn);

// A widget of class W built from its record of fields, for widget lists:
//   make_widget<SliderFloat>({.label = "Gain", .key = "gain", .max_value = 2.0})
template <class W>
std::shared_ptr<W> make_widget(typename W::Fields fields = {}) {
    return std::make_shared<W>(std::move(fields));
}

// Draws one widget with the context: no ID scope, no style, nothing caught.
// A null widget is the TypeError "Object is not renderable as a widget: NoneType".
void render_widget(Widget* obj, const WidgetRenderContext& ctx);
inline void render_widget(const WidgetPtr& obj, const WidgetRenderContext& ctx) { render_widget(obj.get(), ctx); }

// ------------------------------------------------------------------ callbacks

namespace detail {
std::uint64_t next_callback_serial() noexcept;

// A callback whose callable takes (ctx, Args...) or just (Args...), which one
// decided when it is wrapped; stored as the full form. Copies share one
// identity (the serial given when wrapped).
template <class... Args>
class ContextCallback {
public:
    using Fn = std::function<void(const WidgetRenderContext&, Args...)>;

    ContextCallback() = default;

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, ContextCallback> &&
                 (std::is_invocable_v<F&, Args...> || std::is_invocable_v<F&, const WidgetRenderContext&, Args...>))
    ContextCallback(F&& f, Thread lane = Thread::Bg, std::optional<std::string> own_key = std::nullopt)
        : thread(lane), key(std::move(own_key)) {
        if constexpr (std::is_constructible_v<bool, F&>) {
            if (!static_cast<bool>(f)) return;  // an empty std::function or a null function pointer
        }
        _serial = next_callback_serial();
        if constexpr (std::is_invocable_v<F&, Args...>) {
            _fn = [g = std::forward<F>(f)](const WidgetRenderContext&, Args... args) mutable { g(args...); };
        } else {
            _fn = std::forward<F>(f);
        }
    }

    // From a callback already carrying a lane and key, in either form; one
    // holding no callable gives an empty callback.
    ContextCallback(BasicCallback<Args...> cb) : thread(cb.thread), key(std::move(cb.key)) {
        if (!cb.fn) return;
        _fn = [g = std::move(cb.fn)](const WidgetRenderContext&, Args... args) { g(args...); };
        _serial = next_callback_serial();
    }
    ContextCallback(BasicCallback<const WidgetRenderContext&, Args...> cb)
        : thread(cb.thread), key(std::move(cb.key)) {
        if (!cb.fn) return;
        _fn = std::move(cb.fn);
        _serial = next_callback_serial();
    }

    explicit operator bool() const noexcept { return static_cast<bool>(_fn); }
    void operator()(const WidgetRenderContext& ctx, Args... args) const { _fn(ctx, args...); }

    // Identity of the wrapped callable, the same for every copy.
    std::uint64_t serial() const noexcept { return _serial; }

    // Copies of one wrapped callable with the same lane and key are equal;
    // two empty callbacks are equal.
    friend bool operator==(const ContextCallback& a, const ContextCallback& b) noexcept {
        return a._serial == b._serial && a.thread == b.thread && a.key == b.key;
    }

    Thread thread = Thread::Bg;      // the lane that runs it
    std::optional<std::string> key;  // own coalescing key; absent or empty: the widget's

private:
    Fn _fn;
    std::uint64_t _serial = 0;
};
}  // namespace detail

// A value widget's change callback: fn(value) or fn(ctx, value).
using OnChange = detail::ContextCallback<const Value&>;
// A click callback: fn() or fn(ctx).
using OnClick = detail::ContextCallback<>;

// The coalescing key a widget callback is submitted under when it has none of
// its own: "widget:<entity>:<identity>:<event>", the identity being the
// source widget's serial, or the callback's when no source is given.
std::string widget_callback_key(Entity entity, std::uint64_t identity, std::string_view event);

// Fires a change callback with the new value: at once on the calling thread
// when the context has no dispatcher (errors reach the caller), otherwise
// submitted to the callback's lane under its own key or, without one, under
// widget_callback_key(ctx.entity, source or callback, event). The event names
// the callback among its widget's callbacks ("change", "select", "remove"),
// so that different callbacks of one widget never replace each other while
// they wait. The task holds copies of the value and the context.
void _call_on_change(const OnChange& cb, const WidgetRenderContext& ctx, const Value& value,
                     const Widget* source = nullptr, std::string_view event = "change");

// Fires a click callback: under `key` when non-empty, else under the
// callback's own key when non-empty; with neither, or without a dispatcher,
// it runs at once on the calling thread (errors reach the caller).
void _call_maybe(const OnClick& cb, const WidgetRenderContext& ctx, std::string_view key = {});

}  // namespace mosaro
