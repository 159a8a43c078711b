#pragma once
// Dear ImGui's key state as the key map takes it.

#include "mosaro/core/keymap.hpp"

namespace mosaro {

// The key state of the current Dear ImGui frame: the keys (GLFW codes, as the
// GLFW back end fills io.KeysDown[]) that went down in this frame, without key
// repeat; the held modifiers from io.KeyMods (or, when that is 0, from
// io.KeyCtrl/KeyShift/KeyAlt/KeySuper); and io.WantTextInput.
// Call on the interface thread between ImGui::NewFrame() and ImGui::Render().
KeyFrameState key_frame_state();

}  // namespace mosaro
