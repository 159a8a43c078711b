#pragma once
// Value: the one dynamic type of the library. It carries widget state, node
// parameters and outputs, graph dictionaries, settings and JSON documents.
//
// Kinds: none, bool, int (int64), float (double), string (UTF-8), list, dict
// (insertion-ordered, string keys), array (shared, immutable n-d array of uint8,
// int64 or float64) and object (a shared C++ object with its type).
// Lists and dicts have value semantics; arrays and objects are shared.
//
// Equality: numbers compare across bool/int/float exactly (1 == 1.0 == true),
// dicts regardless of key order, and NaN equals NaN, so a document holding a NaN
// still equals its own copy. Arrays compare by content, objects by identity.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/ordered_map.hpp"

namespace mosaro {

class Value;
using List = std::vector<Value>;
using Dict = OrderedMap<std::string, Value>;

// ---------------------------------------------------------------------------
// NdArray: contiguous n-dimensional array, row-major. Images are uint8 arrays
// shaped HxW or HxWxC; series are 1-D arrays.
//
// Identity: every array object gets a serial number when it is made (copies
// and assignments included), unique in the process and never reused, so that
// caches keyed by an array's identity (preview textures) can tell a new array
// from an old one that lived at the same address.

enum class DType { UInt8, Int64, Float64 };
const char* dtype_name(DType d) noexcept;

class NdArray {
public:
    using Data = std::variant<std::vector<std::uint8_t>, std::vector<std::int64_t>, std::vector<double>>;

    NdArray() : _data(std::vector<double>{}), _shape{0} {}
    // Throws ValueError when the shape does not describe data.size() elements.
    NdArray(std::vector<std::uint8_t> data, std::vector<std::size_t> shape);
    NdArray(std::vector<std::int64_t> data, std::vector<std::size_t> shape);
    NdArray(std::vector<double> data, std::vector<std::size_t> shape);
    // 1-D arrays.
    explicit NdArray(std::vector<std::uint8_t> data);
    explicit NdArray(std::vector<std::int64_t> data);
    explicit NdArray(std::vector<double> data);

    NdArray(const NdArray& other) : _data(other._data), _shape(other._shape) {}
    NdArray(NdArray&& other) noexcept : _data(std::move(other._data)), _shape(std::move(other._shape)) {}
    NdArray& operator=(const NdArray& other);
    NdArray& operator=(NdArray&& other) noexcept;
    ~NdArray() = default;

    // This object's serial number (see Identity above).
    std::uint64_t serial() const noexcept { return _serial; }

    DType dtype() const noexcept { return static_cast<DType>(_data.index()); }
    const std::vector<std::size_t>& shape() const noexcept { return _shape; }
    std::size_t ndim() const noexcept { return _shape.size(); }
    std::size_t size() const noexcept;  // number of elements
    std::size_t itemsize() const noexcept;
    std::size_t nbytes() const noexcept { return size() * itemsize(); }

    // Typed access; throws TypeError when T is not the array's element type.
    template <class T>
    std::span<const T> data() const {
        if (const auto* v = std::get_if<std::vector<T>>(&_data)) return {v->data(), v->size()};
        throw TypeError(std::string("array of dtype ") + dtype_name(dtype()) + " accessed as another type");
    }
    const void* raw() const noexcept;
    const Data& storage() const noexcept { return _data; }

    // Element i (flat index) as a double, whatever the dtype.
    double at_f64(std::size_t i) const;

    bool operator==(const NdArray& other) const;  // same dtype, shape and elements (NaN equal)

private:
    void _check_shape() const;
    static std::uint64_t _next_serial() noexcept;
    Data _data;
    std::vector<std::size_t> _shape;
    std::uint64_t _serial = _next_serial();
};

using ArrayPtr = std::shared_ptr<const NdArray>;

template <class T>
ArrayPtr make_array(std::vector<T> data, std::vector<std::size_t> shape) {
    return std::make_shared<const NdArray>(std::move(data), std::move(shape));
}
template <class T>
ArrayPtr make_array(std::vector<T> data) {
    return std::make_shared<const NdArray>(std::move(data));
}

// ---------------------------------------------------------------------------
// Object: a shared C++ object (callable, widget, scene, cache, editor state)
// held by reference. Two objects are equal when they are the same object.

class Object {
public:
    Object() = default;
    template <class T>
    explicit Object(std::shared_ptr<T> p) : _ptr(std::move(p)), _type(&typeid(T)) {}

    explicit operator bool() const noexcept { return static_cast<bool>(_ptr); }
    const std::type_info& type() const noexcept { return _type ? *_type : typeid(void); }
    // The object's type name, demangled, for messages.
    std::string type_name() const;

    // The object as a T when it was stored as exactly a T, otherwise nullptr.
    template <class T>
    std::shared_ptr<T> as() const {
        if (_type && *_type == typeid(T)) return std::static_pointer_cast<T>(_ptr);
        return nullptr;
    }
    const void* address() const noexcept { return _ptr.get(); }
    // A weak reference to the object's owner. While it lives, the ownership block
    // cannot be reused, so (owner, address) tells this object apart from every
    // other one, also from a later object at a reused address.
    std::weak_ptr<const void> weak() const noexcept { return _ptr; }

    bool operator==(const Object& other) const noexcept { return _ptr == other._ptr; }

private:
    std::shared_ptr<void> _ptr;
    const std::type_info* _type = nullptr;
};

// ---------------------------------------------------------------------------

class Value {
public:
    enum class Kind { None, Bool, Int, Float, String, List, Dict, Array, Object };
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Dict, ArrayPtr, Object>;

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : _v(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                            !std::is_same_v<I, char>, int> = 0>
    Value(I i) : _v(_to_int64(i)) {}
    Value(double d) noexcept : _v(d) {}
    Value(float f) noexcept : _v(static_cast<double>(f)) {}
    Value(std::string s) noexcept : _v(std::move(s)) {}
    Value(std::string_view s) : _v(std::string(s)) {}
    Value(const char* s) : _v(std::string(s)) {}
    Value(List l) noexcept : _v(std::move(l)) {}
    Value(Dict d) noexcept : _v(std::move(d)) {}
    Value(ArrayPtr a) noexcept;  // a null pointer gives none
    Value(Object o) noexcept;    // an empty object gives none
    template <class T, std::enable_if_t<!std::is_same_v<std::remove_const_t<T>, NdArray>, int> = 0>
    Value(std::shared_ptr<T> p) noexcept : Value(Object(std::move(p))) {}

    // A list from items: Value::list({1, "a", 2.5}).
    static Value list(std::initializer_list<Value> items) { return Value(List(items)); }
    // A dict from key/value pairs in order: Value::dict({{"a", 1}, {"b", 2}}).
    static Value dict(std::initializer_list<std::pair<std::string, Value>> items);

    Kind kind() const noexcept { return static_cast<Kind>(_v.index()); }
    bool is_none() const noexcept { return kind() == Kind::None; }
    bool is_bool() const noexcept { return kind() == Kind::Bool; }
    bool is_int() const noexcept { return kind() == Kind::Int; }
    bool is_float() const noexcept { return kind() == Kind::Float; }
    bool is_number() const noexcept { return is_int() || is_float(); }  // bool not included
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_list() const noexcept { return kind() == Kind::List; }
    bool is_dict() const noexcept { return kind() == Kind::Dict; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    // Exact-kind access: throws TypeError naming both kinds on a mismatch.
    bool as_bool() const { return _get<bool>(); }
    std::int64_t as_int() const { return _get<std::int64_t>(); }
    double as_float() const { return _get<double>(); }
    const std::string& as_string() const { return _get<std::string>(); }
    const List& as_list() const { return _get<List>(); }
    List& as_list() { return _get<List>(); }
    const Dict& as_dict() const { return _get<Dict>(); }
    Dict& as_dict() { return _get<Dict>(); }
    const NdArray& as_array() const { return *_get<ArrayPtr>(); }
    const ArrayPtr& array_ptr() const { return _get<ArrayPtr>(); }
    const Object& as_object() const { return _get<Object>(); }

    // Pointer access: nullptr when the kind differs.
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&_v); }
    template <class T>
    T* get_if() noexcept { return std::get_if<T>(&_v); }

    // Any number (bool, int or float) as a double; false when not numeric.
    bool to_double(double& out) const noexcept;

    // The object as a T when this holds exactly a T, otherwise nullptr.
    template <class T>
    std::shared_ptr<T> object_as() const {
        if (const auto* o = std::get_if<Object>(&_v)) return o->template as<T>();
        return nullptr;
    }

    // Truth value: none, false, 0, 0.0, "", empty list/dict/array are false.
    bool truthy() const noexcept;
    explicit operator bool() const = delete;  // say truthy() or is_none()

    // "NoneType", "bool", "int", "float", "str", "list", "dict", "ndarray", or the
    // object's type name: the names error messages use.
    std::string type_name() const;

    // Dict helpers (throw TypeError on a non-dict; a none value becomes a dict on write).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    Value& operator[](std::string_view key);
    const Value& at(std::string_view key) const;  // KeyError when absent

    // List helpers.
    const Value& at(std::size_t i) const;  // IndexError when out of range
    Value& operator[](std::size_t i);
    const Value& operator[](std::size_t i) const { return at(i); }
    void push_back(Value v);  // a none value becomes a list

    // Number of items of a list, dict, string (bytes) or array; 0 otherwise.
    std::size_t size() const noexcept;

    const Storage& storage() const noexcept { return _v; }

    friend bool operator==(const Value& a, const Value& b);

private:
    template <class T>
    const T& _get() const {
        if (const auto* p = std::get_if<T>(&_v)) return *p;
        _throw_kind(_kind_of<T>());
    }
    template <class T>
    T& _get() {
        if (auto* p = std::get_if<T>(&_v)) return *p;
        _throw_kind(_kind_of<T>());
    }
    template <class T, class... Ts>
    static constexpr std::size_t _index_in(std::type_identity<std::variant<Ts...>>) {
        constexpr bool matches[] = {std::is_same_v<T, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i)
            if (matches[i]) return i;
        return sizeof...(Ts);
    }
    template <class T>
    static constexpr Kind _kind_of() {
        return static_cast<Kind>(_index_in<T>(std::type_identity<Storage>{}));
    }
    [[noreturn]] void _throw_kind(Kind wanted) const;

    template <class I>
    static std::int64_t _to_int64(I i) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (i > static_cast<I>(INT64_MAX)) throw OverflowError("integer too large for a 64-bit value");
        }
        return static_cast<std::int64_t>(i);
    }

    Storage _v;
};

// Name of a kind, as type_name() gives it ("NoneType", "int", ...).
const char* kind_name(Value::Kind k) noexcept;

// A hash consistent with operator==: equal numbers of any kind hash alike,
// dicts hash regardless of key order, all NaNs hash alike.
std::size_t hash_value(const Value& v) noexcept;

}  // namespace mosaro

template <>
struct std::hash<mosaro::Value> {
    std::size_t operator()(const mosaro::Value& v) const noexcept { return mosaro::hash_value(v); }
};
