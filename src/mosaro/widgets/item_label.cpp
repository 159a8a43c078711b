#include "mosaro/widgets/item_label.hpp"

#include <charconv>

namespace mosaro {

ItemLabel::ItemLabel(const std::string& label, const Widget& owner) noexcept : _hidden{'#', '#'}, _text(label.c_str()) {
    // Dear ImGui reads the label up to its first NUL.
    if (label.c_str()[0] != '\0') return;
    char* end = std::to_chars(_hidden + 2, _hidden + sizeof(_hidden) - 1, owner.serial()).ptr;
    *end = '\0';
    _text = _hidden;
}

}  // namespace mosaro
