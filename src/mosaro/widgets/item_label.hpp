#pragma once
// The label a widget hands to Dear ImGui for a control.
//
// Dear ImGui takes a control's ID from its label, hashed into the current ID
// scope, and an empty label adds nothing to the hash: the control would get
// the scope's own ID, which at the root of a window is the window's (Dear
// ImGui then aborts the process) and elsewhere is shared by every unlabelled
// control of the scope. So an empty label becomes a hidden one naming the
// widget, "##" and its serial: the control shows no text and has an ID of its
// own, the same in every frame for as long as the widget lives. Any other
// label is handed on unchanged, Dear ImGui's "##" and "###" rules included.
//
//   ImGui::Button(ItemLabel(_f.label, *this).c_str());

#include <string>

#include "mosaro/widgets/base.hpp"

namespace mosaro {

class ItemLabel {
public:
    ItemLabel(const std::string& label, const Widget& owner) noexcept;
    ItemLabel(const ItemLabel&) = delete;
    ItemLabel& operator=(const ItemLabel&) = delete;

    const char* c_str() const noexcept { return _text; }

private:
    char _hidden[24];  // "##", a 64-bit serial in decimal and the terminator
    const char* _text;
};

}  // namespace mosaro
