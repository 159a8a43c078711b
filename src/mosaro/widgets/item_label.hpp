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
#include <string_view>

#include "mosaro/widgets/base.hpp"

namespace mosaro {

// A label for a control that shows a text from data (a tab's title, a node's
// label, a list's entry) or takes its identity from one (a key).
//
// Dear ImGui reads a label up to its first NUL, shows it up to its first "##"
// and takes the ID from what follows its last "###". Built from such a text,
// a label could lose its ID (a text starting with NUL leaves none, and Dear
// ImGui aborts the process for an empty ID at a window's root), share it with
// another control's (two texts alike after a "###" or a NUL), or show cut.
// So the label shows `text` whole, "##" drawn as "# #" and a NUL as U+FFFD,
// and takes its identity from `id` alone, within the current ID scope: any
// bytes, the empty id included, each one its own.
//
//   ImGui::Button(id_label(title, "tab_12").c_str());
std::string id_label(std::string_view text, std::string_view id);
// The same written into `out` (its storage used again), for labels made every frame.
const std::string& id_label(std::string_view text, std::string_view id, std::string& out);
// `text` as id_label shows it, for a widget that shows a text but takes no ID
// from it (a combo's preview) and for measuring what a label shows.
std::string shown_text(std::string_view text);
const std::string& shown_text(std::string_view text, std::string& out);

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
