// Any bytes either fail to parse with one of the library's errors or parse to
// a value that writes out and reads back equal, in the same text; a write
// stopped by a byte budget gives the beginning of the whole text.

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

// The bounded writer gives a prefix of the whole text, at least the budget
// long, or the whole text when it fits.
void check_bounded(const Value& v, std::size_t budget) {
    const JsonWriteOptions opts{.indent = std::nullopt, .sort_keys = false, .spaced = true};
    const std::string whole = dumps_json(v, opts);
    JsonWriteOptions bounded = opts;
    bounded.max_bytes = budget;
    std::string part;
    const bool complete = dump_json_to(part, v, bounded);
    if (complete ? part != whole : (part.size() <= budget || whole.compare(0, part.size(), part) != 0)) std::abort();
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
    check_bounded(v, size % 64);
    return 0;
}
