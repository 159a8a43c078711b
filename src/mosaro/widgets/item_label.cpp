#include "mosaro/widgets/item_label.hpp"

#include <charconv>
#include <string_view>

namespace mosaro {

ItemLabel::ItemLabel(const std::string& label, const Widget& owner) noexcept : _hidden{'#', '#'}, _text(label.c_str()) {
    // Dear ImGui reads the label up to its first NUL.
    if (label.c_str()[0] != '\0') return;
    char* end = std::to_chars(_hidden + 2, _hidden + sizeof(_hidden) - 1, owner.serial()).ptr;
    *end = '\0';
    _text = _hidden;
}

std::string shown_text(std::string_view text) {
    std::string out;
    shown_text(text, out);
    return out;
}

const std::string& shown_text(std::string_view text, std::string& out) {
    constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
    out.clear();
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            out += REPLACEMENT_CHARACTER;
            continue;
        }
        if (c == '#' && !out.empty() && out.back() == '#') out += ' ';
        out += c;
    }
    return out;
}

std::string id_label(std::string_view text, std::string_view id) {
    std::string out;
    id_label(text, id, out);
    return out;
}

const std::string& id_label(std::string_view text, std::string_view id, std::string& out) {
    shown_text(text, out);
    // A text ending in "#" would join the "###" below and show a stray "#".
    if (!out.empty() && out.back() == '#') out += ' ';
    out += "###";
    // Escaped, so that the id holds no NUL and no "##" (each '#' follows a
    // backslash), and two ids stay two labels.
    for (const char c : id) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '#': out += "\\#"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace mosaro
