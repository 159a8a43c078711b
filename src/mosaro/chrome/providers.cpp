/*
 * Adapts plain callables to the menu and status bar provider interfaces, so an application needn't
 * derive classes of its own. The two make functions move their callables into adapter objects and
 * return them as the interface type, leaving the adapter classes local to this unit. Each call is
 * then forwarded with the context unchanged.
 */
#include "mosaro/chrome/providers.hpp"

#include <utility>

namespace mosaro {

namespace {

class FnMenuProvider final : public MenuProvider {
public:
    explicit FnMenuProvider(std::function<void(const ChromeContext&)> render) : _render(std::move(render)) {}
    void render(const ChromeContext& ctx) override {
        // The test matters because calling an empty std::function throws std::bad_function_call.
        if (_render) _render(ctx);
    }

private:
    std::function<void(const ChromeContext&)> _render;
};

class FnStatusBarProvider final : public StatusBarProvider {
public:
    FnStatusBarProvider(std::function<float(const ChromeContext&)> height,
                        std::function<void(const ChromeContext&, const StatusBarArea&)> render_bar)
        : _height(std::move(height)), _render_bar(std::move(render_bar)) {}
    // The two callables are tested separately, so a height function without a drawing function
    // still reserves an empty strip.
    float height(const ChromeContext& ctx) override { return _height ? _height(ctx) : 0.0f; }
    void render_bar(const ChromeContext& ctx, const StatusBarArea& area) override {
        if (_render_bar) _render_bar(ctx, area);
    }

private:
    std::function<float(const ChromeContext&)> _height;
    std::function<void(const ChromeContext&, const StatusBarArea&)> _render_bar;
};

}  // namespace

std::shared_ptr<MenuProvider> make_menu_provider(std::function<void(const ChromeContext&)> render) {
    return std::make_shared<FnMenuProvider>(std::move(render));
}

std::shared_ptr<StatusBarProvider> make_status_bar_provider(
    std::function<float(const ChromeContext&)> height,
    std::function<void(const ChromeContext&, const StatusBarArea&)> render_bar) {
    return std::make_shared<FnStatusBarProvider>(std::move(height), std::move(render_bar));
}

}  // namespace mosaro
