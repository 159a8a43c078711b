// The settings file is outside input: any bytes either fail with one of the
// library's errors or give settings that write out and read back equal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mosaro/core/json.hpp"
#include "mosaro/storage/settings.hpp"

using namespace mosaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AppSettings settings;
    try {
        settings = parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    const std::string text = dumps_json(settings.to_dict(), {.indent = 2, .sort_keys = false});
    if (!(parse_settings(text) == settings)) std::abort();
    return 0;
}
