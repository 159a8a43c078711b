#include "mosaro/widgets/text_field.hpp"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

namespace mosaro {

namespace {

constexpr const char* READ_ONLY_REASON =
    "Read-only: this text holds characters the field cannot keep as they are "
    "(beyond U+FFFF, a NUL, or bytes that are not UTF-8), so editing it here would change it.";

}  // namespace

bool editable_exactly(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    char encoded[5];
    while (p < end) {
        if (*p == '\0') return false;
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
// extra flags), read-only when the text cannot be edited exactly.
template <class Input>
bool exact_edit(std::string& text, Input input) {
    if (!editable_exactly(text)) {
        std::string shown = text;  // a read-only field never writes, but its buffer is not the user's text
        input(shown, ImGuiInputTextFlags_ReadOnly);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", READ_ONLY_REASON);
        return false;
    }
    const bool edited = input(text, ImGuiInputTextFlags_None);
    if (edited) text.resize(std::strlen(text.c_str()));
    return edited;
}

}  // namespace

bool text_field(const char* label, std::string& text) {
    return exact_edit(text, [&](std::string& s, ImGuiInputTextFlags extra) { return ImGui::InputText(label, &s, extra); });
}

bool text_box(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags) {
    return exact_edit(text, [&](std::string& s, ImGuiInputTextFlags extra) {
        return ImGui::InputTextMultiline(label, &s, size, flags | extra);
    });
}

}  // namespace mosaro
