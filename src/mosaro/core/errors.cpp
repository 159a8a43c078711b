/*
 * Builds the text for an exception, with the kind found by a runtime type check and the current
 * exception recovered by rethrowing it.
 */
#include "mosaro/core/errors.hpp"

#include <string_view>

namespace mosaro {

const char* error_kind(const std::exception& e) noexcept {
    // The pointer cast yields null on a mismatch, so nothing throws here.
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->kind();
    return "Exception";
}

std::string describe(const std::exception& e) {
    std::string_view kind = error_kind(e), message = e.what();
    std::string out;
    out.reserve(kind.size() + 2 + message.size());
    out.append(kind).append(": ").append(message);
    return out;
}

std::string describe_current_exception() {
    try {
        // Call only while handling an exception: with none active, this ends in std::terminate.
        throw;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "Exception: unknown error";
    }
}

}  // namespace mosaro
