#pragma once
// Printable characters, as the text form of values decides them: a character
// above U+007F is printable unless its general category is Cc, Cf, Cs, Co, Cn,
// Zl, Zp or Zs.

namespace mosaro {

// True for a code point above U+007F that the text form writes as itself.
// Code points up to U+007F are not covered here (the text form has its own
// rules for them) and give true.
bool is_printable_above_ascii(char32_t cp) noexcept;

}  // namespace mosaro
