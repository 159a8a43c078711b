#include "mosaro/tiles/registry.hpp"

#include <memory>
#include <utility>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"
// The records of core/blueprint forward-declare the scene types and repeat
// SceneFactory; seeing both here makes a drift between the two a compile error.
#include "mosaro/integrations/prismo.hpp"

namespace mosaro {

namespace {

[[noreturn]] void unknown_kind(std::string_view kind) {
    throw LookupError("Unknown tile kind: " + std::string(kind));
}

}  // namespace

void TileRegistry::register_kind(const std::string& kind, TileBuildFn build, TileRenderFn render) {
    _build[kind] = std::move(build);
    _render[kind] = std::move(render);
}

Entity TileRegistry::build(TileBuildContext& ctx) const {
    auto it = _build.find(ctx.spec.kind);
    if (it == _build.end() || !it->second) unknown_kind(ctx.spec.kind);
    return it->second(ctx);
}

void TileRegistry::render(std::string_view kind, TileRenderContext& ctx) const {
    auto it = _render.find(std::string(kind));
    if (it == _render.end() || !it->second) unknown_kind(kind);
    it->second(ctx);
}

Dict make_tile_env(GLFWwindow* window, CoalescingDispatcher* dispatcher) {
    Dict env;
    env.insert_or_assign("window", window ? Value(std::make_shared<GLFWwindow*>(window)) : Value());
    // Aliasing an empty owner: the Object refers to the dispatcher without owning it.
    env.insert_or_assign("dispatcher",
                         dispatcher ? Value(std::shared_ptr<CoalescingDispatcher>(std::shared_ptr<void>(), dispatcher))
                                    : Value());
    return env;
}

GLFWwindow* env_window(const Dict& env) {
    const Value* v = env.get("window");
    if (!v) return nullptr;
    auto window = v->object_as<GLFWwindow*>();
    return window ? *window : nullptr;
}

CoalescingDispatcher* env_dispatcher(const Dict& env) {
    const Value* v = env.get("dispatcher");
    return v ? v->object_as<CoalescingDispatcher>().get() : nullptr;
}

}  // namespace mosaro
