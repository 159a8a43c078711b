#pragma once
// Values in GoogleTest messages, in their text form (repr).

#include <ostream>

#include "mosaro/core/text.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << repr(v);
}
}  // namespace mosaro
