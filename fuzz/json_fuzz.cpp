// Any bytes either fail to parse with one of the library's errors or parse to
// a value that writes out and reads back equal, in the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mosaro/core/json.hpp"

using namespace mosaro;

namespace {

void check_round_trip(const Value& v, const JsonWriteOptions& opts) {
    const std::string text = dumps_json(v, opts);
    const Value back = parse_json(text);
    if (!(back == v)) std::abort();
    // Equality is numeric across int and float; the text also pins the kinds.
    if (dumps_json(back, opts) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value v;
    try {
        v = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ValueError&) {
        return 0;
    } catch (const OverflowError&) {
        return 0;
    }
    check_round_trip(v, {});
    check_round_trip(v, {.indent = std::nullopt, .sort_keys = false});
    return 0;
}
