#pragma once
// The record helper. A record is a plain aggregate with default member
// initialisers and defaulted equality; MOSARO_RECORD lists its fields once and
// gives it:
//   - for_each_field(f): calls f(name, value) for each field in declaration order;
//   - a text form, to_string(r) == "Name(a=1, b='x')", fields in declaration order;
//   - a hash over all fields (std::hash<Name> works), so a record can be a map key.
//
//   struct KeyChord {
//       int key = 0;
//       int mods = 0;
//       bool operator==(const KeyChord&) const = default;
//       MOSARO_RECORD(KeyChord, key, mods)
//   };
//
// Immutability is a matter of how a record is handed out (const T& or
// std::shared_ptr<const T>); "a copy with fields replaced" is a copy and an
// assignment.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/core/text.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

// ------------------------------------------------------------ field iteration

#define MOSARO_PP_EXPAND(...) MOSARO_PP_EXPAND4(MOSARO_PP_EXPAND4(MOSARO_PP_EXPAND4(MOSARO_PP_EXPAND4(__VA_ARGS__))))
#define MOSARO_PP_EXPAND4(...) MOSARO_PP_EXPAND3(MOSARO_PP_EXPAND3(MOSARO_PP_EXPAND3(MOSARO_PP_EXPAND3(__VA_ARGS__))))
#define MOSARO_PP_EXPAND3(...) MOSARO_PP_EXPAND2(MOSARO_PP_EXPAND2(MOSARO_PP_EXPAND2(MOSARO_PP_EXPAND2(__VA_ARGS__))))
#define MOSARO_PP_EXPAND2(...) MOSARO_PP_EXPAND1(MOSARO_PP_EXPAND1(MOSARO_PP_EXPAND1(MOSARO_PP_EXPAND1(__VA_ARGS__))))
#define MOSARO_PP_EXPAND1(...) __VA_ARGS__
#define MOSARO_PP_PARENS ()
#define MOSARO_PP_FOR_EACH(macro, ...) __VA_OPT__(MOSARO_PP_EXPAND(MOSARO_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define MOSARO_PP_FOR_EACH_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(MOSARO_PP_FOR_EACH_AGAIN MOSARO_PP_PARENS(macro, __VA_ARGS__))
#define MOSARO_PP_FOR_EACH_AGAIN() MOSARO_PP_FOR_EACH_HELPER

#define MOSARO_RECORD_VISIT_FIELD(field) f(#field, field);

#define MOSARO_RECORD(Name, ...)                                          \
    static constexpr std::string_view record_name() { return #Name; }    \
    template <class F>                                                    \
    void for_each_field(F&& f) const {                                    \
        MOSARO_PP_FOR_EACH(MOSARO_RECORD_VISIT_FIELD, __VA_ARGS__)        \
    }                                                                     \
    template <class F>                                                    \
    void for_each_field(F&& f) {                                          \
        MOSARO_PP_FOR_EACH(MOSARO_RECORD_VISIT_FIELD, __VA_ARGS__)        \
    }

template <class T>
concept Record = requires(const T& r) {
    { T::record_name() } -> std::convertible_to<std::string_view>;
    r.for_each_field([](std::string_view, const auto&) {});
};

// ------------------------------------------------------------ text form

// Text form of one field value. Enums and other types can join by providing
// an ADL-visible `std::string record_text(const T&)`.
template <class T>
void append_record_text(std::string& out, const T& v);

template <Record T>
std::string to_string(const T& r) {
    std::string out(T::record_name());
    out += '(';
    bool first = true;
    r.for_each_field([&](std::string_view name, const auto& value) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += '=';
        append_record_text(out, value);
    });
    out += ')';
    return out;
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_function : std::false_type {};
template <class T>
struct is_function<std::function<T>> : std::true_type {};
template <class T>
concept Sequence = requires(const T& t) {
    t.begin();
    t.end();
    typename T::value_type;
} && !std::is_convertible_v<T, std::string_view>;
template <class T>
concept HasRecordText = requires(const T& t) {
    { record_text(t) } -> std::convertible_to<std::string>;
};
}  // namespace detail

template <class T>
void append_record_text(std::string& out, const T& v) {
    if constexpr (Record<T>) {
        out += to_string(v);
    } else if constexpr (detail::HasRecordText<T>) {
        out += record_text(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        out += repr(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "True" : "False";
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        append_float(out, static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += quote_string(std::string_view(v));
    } else if constexpr (detail::is_optional<T>::value) {
        if (v) append_record_text(out, *v);
        else out += "None";
    } else if constexpr (detail::is_shared_ptr<T>::value) {
        if (!v) out += "None";
        else if constexpr (Record<typename T::element_type>) out += to_string(*v);
        else out += "<object>";
    } else if constexpr (detail::is_function<T>::value) {
        out += v ? "<function>" : "None";
    } else if constexpr (requires { v.first; v.second; }) {
        out += '(';
        append_record_text(out, v.first);
        out += ", ";
        append_record_text(out, v.second);
        out += ')';
    } else if constexpr (detail::Sequence<T>) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            append_record_text(out, item);
        }
        out += ']';
    } else {
        out += '<';
        out += typeid(T).name();
        out += '>';
    }
}

// ------------------------------------------------------------ hash

inline std::size_t hash_combine(std::size_t seed, std::size_t h) noexcept {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
std::size_t record_hash_of(const T& v);

template <Record T>
std::size_t record_hash(const T& r) {
    std::size_t seed = std::hash<std::string_view>{}(T::record_name());
    r.for_each_field([&](std::string_view, const auto& value) { seed = hash_combine(seed, record_hash_of(value)); });
    return seed;
}

template <class T>
std::size_t record_hash_of(const T& v) {
    if constexpr (Record<T>) {
        return record_hash(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        return hash_value(v);
    } else if constexpr (detail::is_optional<T>::value) {
        return v ? hash_combine(1, record_hash_of(*v)) : 0;
    } else if constexpr (detail::is_function<T>::value) {
        return v ? 1 : 0;  // equality of callables is not defined; only presence is hashed
    } else if constexpr (requires { v.first; v.second; }) {
        return hash_combine(record_hash_of(v.first), record_hash_of(v.second));
    } else if constexpr (detail::Sequence<T> && !requires { std::hash<T>{}(v); }) {
        std::size_t seed = 0x51ed27;
        for (const auto& item : v) seed = hash_combine(seed, record_hash_of(item));
        return seed;
    } else {
        return std::hash<T>{}(v);
    }
}

}  // namespace mosaro

template <mosaro::Record T>
struct std::hash<T> {
    std::size_t operator()(const T& r) const { return mosaro::record_hash(r); }
};
