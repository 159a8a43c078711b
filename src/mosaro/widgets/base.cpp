/*
 * Numbers widgets and wrapped callbacks, and fires those callbacks. A fired callback either runs
 * on the spot or goes to submit_to_lane under a key. A change callback without a key of its own
 * gets one built from a serial, while a click callback left without any key is called directly.
 */
#include "mosaro/widgets/base.hpp"

#include <atomic>
#include <utility>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace {
// The first serial handed out is 1, so 0 stays with callbacks that wrap no callable. Relaxed order
// is enough: the numbers need only differ, not order other memory.
std::atomic<std::uint64_t> g_widget_serial{0};
std::atomic<std::uint64_t> g_callback_serial{0};
}  // namespace

std::uint64_t Widget::_next_serial() noexcept {
    return g_widget_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t detail::next_callback_serial() noexcept {
    return g_callback_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Widget::render(const WidgetRenderContext&) {}

void FnWidget::render(const WidgetRenderContext& ctx) {
    _fn(ctx);
}

WidgetPtr widget(FnWidget::Fn fn) {
    if (!fn) throw ValueError("widget() needs a callable, not an empty function");
    return std::make_shared<FnWidget>(std::move(fn));
}

void render_widget(Widget* obj, const WidgetRenderContext& ctx) {
    if (!obj) throw TypeError("Object is not renderable as a widget: NoneType");
    obj->render(ctx);
}

// Entity 7, identity 12 and event "change" give "widget:7:12:change".
std::string widget_callback_key(Entity entity, std::uint64_t identity, std::string_view event) {
    std::string key = "widget:";
    key += std::to_string(entity);
    key += ':';
    key += std::to_string(identity);
    key += ':';
    key += event;
    return key;
}

void _call_on_change(const OnChange& cb, const WidgetRenderContext& ctx, const Value& value, const Widget* source,
                     std::string_view event) {
    if (!cb) return;
    const std::string key =
        cb.key && !cb.key->empty() ? *cb.key : widget_callback_key(ctx.entity, source ? source->serial() : cb.serial(), event);
    if (!ctx.dispatcher) {
        cb(ctx, value);
        return;
    }
    // Captures copies because the task may run after this call has returned and the caller's
    // references have ended.
    submit_to_lane(*ctx.dispatcher, cb.thread, key, [cb, ctx, value] { cb(ctx, value); });
}

void _call_maybe(const OnClick& cb, const WidgetRenderContext& ctx, std::string_view key) {
    if (!cb) return;
    std::string k(key);
    if (k.empty() && cb.key) k = *cb.key;
    if (k.empty() || !ctx.dispatcher) {
        cb(ctx);
        return;
    }
    submit_to_lane(*ctx.dispatcher, cb.thread, k, [cb, ctx] { cb(ctx); });
}

}  // namespace mosaro
