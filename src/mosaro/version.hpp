#pragma once
// The library's version.

namespace mosaro {

inline constexpr const char* VERSION = "0.1.0";

}  // namespace mosaro
