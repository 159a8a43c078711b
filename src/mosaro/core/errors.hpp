#pragma once
// The library's exception types. Each carries the exact message in what() and a
// short kind name that the interface shows as "kind: message".

#include <exception>
#include <stdexcept>
#include <string>

namespace mosaro {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept { return "Error"; }
};

#define MOSARO_DECLARE_ERROR(Name, Base)                                   \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        const char* kind() const noexcept override { return #Name; }       \
    }

MOSARO_DECLARE_ERROR(ValueError, Error);
MOSARO_DECLARE_ERROR(TypeError, Error);
MOSARO_DECLARE_ERROR(LookupError, Error);
MOSARO_DECLARE_ERROR(KeyError, LookupError);
MOSARO_DECLARE_ERROR(IndexError, LookupError);
MOSARO_DECLARE_ERROR(OverflowError, Error);
MOSARO_DECLARE_ERROR(RuntimeError, Error);
MOSARO_DECLARE_ERROR(OSError, Error);

// Name of an exception's kind: ours give theirs, anything else is "Exception".
const char* error_kind(const std::exception& e) noexcept;

// "kind: message", the form the interface shows an error in.
std::string describe(const std::exception& e);

// The same for the exception currently being handled (for catch (...) blocks);
// a thrown non-exception gives "Exception: unknown error".
std::string describe_current_exception();

}  // namespace mosaro
