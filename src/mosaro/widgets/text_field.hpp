#pragma once
// The text fields that edit the user's text (InputText, the pickers' path
// field, the text tile's box, the node editor's fields), over a std::string.
//
// Dear ImGui edits its own copy of the text, in 16-bit characters, read up to
// the first NUL or the first byte that does not start a UTF-8 character: a
// character beyond U+FFFF becomes U+FFFD, and whatever follows a NUL or a
// stray byte is left out. Such a text would be changed by the first key the
// user pressed, so it is shown read-only, with a tooltip saying why, and
// never written. Every other text is edited as usual.
//
// Dear ImGui also sizes the text it hands back by the byte count of what it
// was given plus the edits, not by what it writes, so imgui_stdlib's string
// can come back with NULs at its end; the text a field returns ends at the
// first NUL of the edit buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

namespace mosaro {

struct TextFieldOptions {
    // A field costs the length of its text in every frame it is drawn, shown
    // or not. A text longer than this many bytes is shown read-only, as its
    // first few KB and a mark of the cut, with a tooltip saying why; the text
    // itself is left whole.
    std::size_t max_bytes = SIZE_MAX;
};

// Draws the field with `label` (its ID, as Dear ImGui takes labels) and
// returns whether the user changed `text` in this frame.
bool text_field(const char* label, std::string& text, const TextFieldOptions& options = {});

// The multi-line form, `size` and `flags` as Dear ImGui's InputTextMultiline takes them.
bool text_box(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags = 0,
              const TextFieldOptions& options = {});

// Whether Dear ImGui's edit buffer holds `text` exactly, byte for byte.
bool editable_exactly(std::string_view text);

}  // namespace mosaro
