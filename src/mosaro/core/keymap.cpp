#include "mosaro/core/keymap.hpp"

#include <exception>
#include <utility>

#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

namespace mosaro {

void KeyMap::bind(const KeyChord& chord, Callback action, std::string_view scope) {
    // Dear ImGui asserts (and Debian's build aborts) on a key index outside io.KeysDown[].
    if (chord.key < 0 || chord.key >= KEY_COUNT)
        throw ValueError("Key code out of range: " + std::to_string(chord.key));
    if (!action) throw ValueError("Key binding action is empty");
    _bindings.push_back({.chord = chord, .action = std::move(action), .scope = std::string(scope)});
}

namespace {

bool scope_applies(std::string_view scope, const KeyProcessOptions& options) {
    auto given = [](const std::optional<std::string_view>& id) { return id && !id->empty(); };
    if (scope == SCOPE_ACTIVE_TILE) return given(options.active_tile_id);
    if (scope == SCOPE_HOVERED_TILE) return given(options.hovered_tile_id);
    return true;
}

}  // namespace

void KeyMap::process(const KeyFrameState& keys, const KeyProcessOptions& options) {
    const int held = keys.mods & KEY_MOD_MASK;
    // By position against the current length: an action run at once may bind more.
    for (std::size_t i = 0; i < _bindings.size(); ++i) {
        const KeyBinding& binding = _bindings[i];
        if (!scope_applies(binding.scope, options)) continue;
        const int required = binding.chord.mods & KEY_MOD_MASK;
        // Plain and Shift-only chords are what typing produces.
        if (keys.want_text && (required & ~KEY_MOD_SHIFT) == 0) continue;
        if (binding.chord.exact_mods ? held != required : (held & required) != required) continue;
        if (!keys.pressed.test(static_cast<std::size_t>(binding.chord.key))) continue;

        // A copy: running the action may append to _bindings and move them.
        const KeyBinding fired = binding;
        if (!_dispatcher) {
            try {
                fired.action.fn();
            } catch (...) {
                report_error(nullptr, std::current_exception());
            }
            continue;
        }
        const std::string key = fired.action.key_or([&] {
            return "key:" + std::to_string(fired.chord.key) + ":" + std::to_string(fired.chord.mods) + ":" +
                   fired.scope;
        });
        submit_to_lane(*_dispatcher, fired.action.thread, key, fired.action.fn);
    }
}

}  // namespace mosaro
