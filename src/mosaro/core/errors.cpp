#include "mosaro/core/errors.hpp"

namespace mosaro {

const char* error_kind(const std::exception& e) noexcept {
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->kind();
    return "Exception";
}

std::string describe(const std::exception& e) {
    std::string out = error_kind(e);
    out += ": ";
    out += e.what();
    return out;
}

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "Exception: unknown error";
    }
}

}  // namespace mosaro
