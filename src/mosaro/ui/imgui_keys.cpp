/*
 * Copies the current Dear ImGui frame's modifiers, text-input wish and newly pressed keys into a
 * KeyFrameState.
 */
#include "mosaro/ui/imgui_keys.hpp"

#include <imgui.h>

namespace mosaro {

// io.KeyMods is copied into `mods` without translation, so the bits must agree.
static_assert(KEY_MOD_CTRL == ImGuiKeyModFlags_Ctrl && KEY_MOD_SHIFT == ImGuiKeyModFlags_Shift &&
              KEY_MOD_ALT == ImGuiKeyModFlags_Alt && KEY_MOD_SUPER == ImGuiKeyModFlags_Super);
// The loop below passes each index under KEY_COUNT to IsKeyPressed, so the count must match
// ImGui's key array.
static_assert(KEY_COUNT == IM_ARRAYSIZE(ImGuiIO::KeysDown));

KeyFrameState key_frame_state() {
    const ImGuiIO& io = ImGui::GetIO();
    KeyFrameState state;
    state.mods = io.KeyMods;
    if (state.mods == 0) {
        // A back end that fills only the single flags.
        if (io.KeyCtrl) state.mods |= KEY_MOD_CTRL;
        if (io.KeyShift) state.mods |= KEY_MOD_SHIFT;
        if (io.KeyAlt) state.mods |= KEY_MOD_ALT;
        if (io.KeySuper) state.mods |= KEY_MOD_SUPER;
    }
    state.want_text = io.WantTextInput;
    for (int key = 0; key < KEY_COUNT; ++key)
        if (ImGui::IsKeyPressed(key, false)) state.pressed.set(static_cast<std::size_t>(key));
    return state;
}

}  // namespace mosaro
