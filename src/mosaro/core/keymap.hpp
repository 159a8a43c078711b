#pragma once
// Key bindings, tested once a frame against the GUI's key state.
//
// The key map works in immediate mode: it keeps no queue of key events. Each
// frame the caller hands process() a KeyFrameState (which keys went down in
// this frame, which modifiers are held, whether a text field has the
// keyboard); every binding whose chord matches fires: its action is submitted
// to the lane its policy names, under its own non-empty key or else
// "key:<key>:<mods>:<scope>", or called at once when the map has no dispatcher.
//
// Keys are GLFW key codes (GLFW_KEY_W == 87 ...), the indices Dear ImGui's
// GLFW back end fills io.KeysDown[] with; this module takes them as plain ints
// so that it needs no GUI header. Modifier bits are KEY_MOD_*, equal to
// Dear ImGui's ImGuiKeyModFlags_*. The GUI library fills a KeyFrameState from
// Dear ImGui with key_frame_state() (mosaro/ui/imgui_keys.hpp).
//
// Matching a chord:
//   - only the modifier bits of KEY_MOD_MASK count, on both sides;
//   - exact_mods: the held modifiers equal the chord's; otherwise they include them;
//   - the key must have gone down in this frame (a held key fires once; a
//     modifier pressed after the key does not fire the chord);
//   - while a text field has the keyboard, chords that need no modifier, or
//     only Shift, do not fire: they would steal the user's typing;
//   - scope "active_tile" needs an active tile id, "hovered_tile" a hovered
//     one (non-empty); any other scope text behaves as "global".
//
// Failures: with a dispatcher a failing action is reported like any failing
// task (the dispatcher's on_error, else standard error); without one it is
// written to standard error and the walk goes on.
//
// Thread safety: none. bind() and process() belong to the interface thread;
// actions then run on their lanes.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mosaro/core/callbacks.hpp"

namespace mosaro {

class CoalescingDispatcher;

// Modifier bits, equal to Dear ImGui 1.86's ImGuiKeyModFlags_*.
inline constexpr int KEY_MOD_CTRL = 1 << 0;
inline constexpr int KEY_MOD_SHIFT = 1 << 1;
inline constexpr int KEY_MOD_ALT = 1 << 2;
inline constexpr int KEY_MOD_SUPER = 1 << 3;
inline constexpr int KEY_MOD_MASK = KEY_MOD_CTRL | KEY_MOD_SHIFT | KEY_MOD_ALT | KEY_MOD_SUPER;

// Key codes are 0 .. KEY_COUNT - 1, the size of Dear ImGui's io.KeysDown[].
inline constexpr int KEY_COUNT = 512;

// Scopes.
inline constexpr std::string_view SCOPE_GLOBAL = "global";
inline constexpr std::string_view SCOPE_ACTIVE_TILE = "active_tile";
inline constexpr std::string_view SCOPE_HOVERED_TILE = "hovered_tile";

struct KeyChord {
    int key = 0;              // GLFW key code
    int mods = 0;             // KEY_MOD_* bits required
    bool exact_mods = false;  // true: exactly these modifiers; false: at least these

    bool operator==(const KeyChord&) const = default;
};

struct KeyBinding {
    KeyChord chord;
    Callback action;
    std::string scope = std::string(SCOPE_GLOBAL);
};

// The GUI's key state for one frame.
struct KeyFrameState {
    std::bitset<KEY_COUNT> pressed;  // keys that went down in this frame (no key repeat)
    int mods = 0;                    // modifiers held: KEY_MOD_* bits
    bool want_text = false;          // a text field has the keyboard
};

struct KeyProcessOptions {
    std::optional<std::string_view> active_tile_id;
    std::optional<std::string_view> hovered_tile_id;
};

class KeyMap {
public:
    // `dispatcher`: where fired actions go (null: they run inside process()).
    // Not owned: it must outlive the key map.
    explicit KeyMap(CoalescingDispatcher* dispatcher = nullptr) : _dispatcher(dispatcher) {}

    // Appends a binding; never replaces or removes one, so a chord may be bound
    // any number of times. Throws ValueError for a key outside 0 .. KEY_COUNT - 1
    // or an empty action.
    void bind(const KeyChord& chord, Callback action, std::string_view scope = SCOPE_GLOBAL);

    // Tests every binding, in the order bound, and fires each that matches. A
    // binding added by an action that runs at once is tested in the same call.
    void process(const KeyFrameState& keys, const KeyProcessOptions& options = {});

    const std::vector<KeyBinding>& bindings() const { return _bindings; }

private:
    CoalescingDispatcher* _dispatcher = nullptr;
    std::vector<KeyBinding> _bindings;
};

}  // namespace mosaro
