#include "mosaro/widgets/text_field.hpp"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "mosaro/core/unicode.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace {

constexpr const char* INEXACT_REASON =
    "Read-only: this text holds characters the field cannot keep as they are "
    "(beyond U+FFFF, a NUL, or bytes that are not UTF-8), so editing it here would change it.";
constexpr const char* TOO_LONG_REASON =
    "Read-only: this text is too long to edit here; only its start is shown, and the text is kept whole.";

}  // namespace

bool editable_exactly(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    char encoded[5];
    while (p < end) {
        if (*p == '\0') return false;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;  // ASCII comes back as it is
            continue;
        }
        // Read and written back as Dear ImGui does: a character it would
        // replace, or a byte sequence it would read otherwise, comes back different.
        unsigned int c = 0;
        const int read = ImTextCharFromUtf8(&c, p, end);
        if (read <= 0) return false;
        ImTextCharToUtf8(encoded, c);
        if (std::strlen(encoded) != static_cast<std::size_t>(read) || std::memcmp(encoded, p, read) != 0) return false;
        p += read;
    }
    return true;
}

namespace {

// Draws through `input` (a Dear ImGui text input over a std::string, given the
// extra flags), read-only when the text cannot be edited exactly or is too long.
template <class Input>
bool exact_edit(std::string& text, const TextFieldOptions& options, Input input) {
    const bool too_long = text.size() > options.max_bytes;
    if (too_long || !editable_exactly(text)) {
        // A read-only field never writes, but its buffer is not the user's
        // text; kept from call to call, so that a steady frame allocates nothing.
        thread_local std::string shown;
        if (too_long)
            clip_chars_into(text, DRAWN_TEXT_MAX_CHARS, shown);
        else
            shown = text;
        input(shown, ImGuiInputTextFlags_ReadOnly);
        if (ImGui::IsItemHovered()) {
            const ix::Tooltip tip;  // on a narrow display, the reason wraps
            ImGui::TextUnformatted(too_long ? TOO_LONG_REASON : INEXACT_REASON);
        }
        return false;
    }
    const bool edited = input(text, ImGuiInputTextFlags_None);
    if (edited) text.resize(std::strlen(text.c_str()));
    return edited;
}

}  // namespace

bool text_field(const char* label, std::string& text, const TextFieldOptions& options) {
    return exact_edit(text, options,
                      [&](std::string& s, ImGuiInputTextFlags extra) { return ImGui::InputText(label, &s, extra); });
}

bool text_box(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags,
              const TextFieldOptions& options) {
    return exact_edit(text, options, [&](std::string& s, ImGuiInputTextFlags extra) {
        return ImGui::InputTextMultiline(label, &s, size, flags | extra);
    });
}

}  // namespace mosaro
