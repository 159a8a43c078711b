/*
 * Builds, compares and hashes dynamically typed values and the numeric arrays they share. A value
 * is a tagged variant, whose accessors test the tag and report a mismatch through one TypeError
 * thrower. Arrays given a shape pass one check of shape against data, and array objects draw
 * serials from a process-wide counter. Equality and hashing form a pair: values that compare equal
 * must hash alike, so a change to one needs the matching change in the other.
 */
#include "mosaro/core/value.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>

namespace mosaro {

namespace {
std::atomic<std::uint64_t> g_array_serial{0};
}  // namespace

// ---------------------------------------------------------------- NdArray

const char* dtype_name(DType d) noexcept {
    // dtype() casts the variant's index to DType, so the enum must keep the order of the
    // alternatives in Data.
    switch (d) {
        case DType::UInt8: return "uint8";
        case DType::Int64: return "int64";
        case DType::Float64: return "float64";
    }
    return "?";
}

NdArray::NdArray(std::vector<std::uint8_t> data, std::vector<std::size_t> shape)
    : _data(std::move(data)), _shape(std::move(shape)) {
    _check_shape();
}
NdArray::NdArray(std::vector<std::int64_t> data, std::vector<std::size_t> shape)
    : _data(std::move(data)), _shape(std::move(shape)) {
    _check_shape();
}
NdArray::NdArray(std::vector<double> data, std::vector<std::size_t> shape)
    : _data(std::move(data)), _shape(std::move(shape)) {
    _check_shape();
}
NdArray::NdArray(std::vector<std::uint8_t> data) : _data(std::move(data)) {
    // The count comes from _data because the move has already emptied the parameter.
    _shape = {std::get<0>(_data).size()};
}
NdArray::NdArray(std::vector<std::int64_t> data) : _data(std::move(data)) {
    _shape = {std::get<1>(_data).size()};
}
NdArray::NdArray(std::vector<double> data) : _data(std::move(data)) {
    _shape = {std::get<2>(_data).size()};
}

std::uint64_t NdArray::_next_serial() noexcept {
    // fetch_add returns the count before the addition, so the first serial is 1. Relaxed order is
    // enough: the numbers must differ between threads, but they publish no other data.
    return g_array_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An assigned array holds other elements: it takes a new identity.
NdArray& NdArray::operator=(const NdArray& other) {
    if (this != &other) {
        _data = other._data;
        _shape = other._shape;
        _serial = _next_serial();
    }
    return *this;
}

NdArray& NdArray::operator=(NdArray&& other) noexcept {
    if (this != &other) {
        _data = std::move(other._data);
        _shape = std::move(other._shape);
        _serial = _next_serial();
    }
    return *this;
}

std::size_t NdArray::size() const noexcept {
    return std::visit([](const auto& v) { return v.size(); }, _data);
}

std::size_t NdArray::itemsize() const noexcept {
    return std::visit([](const auto& v) { return sizeof(typename std::decay_t<decltype(v)>::value_type); }, _data);
}

const void* NdArray::raw() const noexcept {
    return std::visit([](const auto& v) -> const void* { return v.data(); }, _data);
}

double NdArray::at_f64(std::size_t i) const {
    if (i >= size()) throw IndexError("array index out of range");
    return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, _data);
}

void NdArray::_check_shape() const {
    // An extent of 0 makes no elements, however large the others are; otherwise
    // the count and the byte size must fit, or a wrapped product could match
    // the data.
    std::size_t n = 1;
    bool overflow = false;
    // The multiplication stands left of || so that it runs for each extent, and one overflow stays
    // recorded. With a 64-bit size_t, shape {2^32, 2^32} wraps n to 0, which without the flag
    // would match an empty vector. With no extents n stays 1: such an array holds one element.
    for (std::size_t d : _shape) overflow = __builtin_mul_overflow(n, d, &n) || overflow;
    const bool empty = std::find(_shape.begin(), _shape.end(), std::size_t{0}) != _shape.end();
    std::size_t bytes = 0;
    // A zero extent is settled first, so {2^40, 2^40, 0} counts as 0 elements despite its
    // overflow. The byte test refuses 2^61 float64 elements, whose count fits but whose 2^64 bytes
    // do not.
    if (empty) {
        n = 0;
    } else if (overflow || __builtin_mul_overflow(n, itemsize(), &bytes)) {
        std::string dims;
        for (std::size_t d : _shape) dims += (dims.empty() ? "" : ", ") + std::to_string(d);
        throw ValueError("array shape (" + dims + ") is too large: its size does not fit in memory");
    }
    if (n != size())
        throw ValueError("array shape does not match its data: " + std::to_string(n) + " elements expected, " +
                         std::to_string(size()) + " given");
}

bool NdArray::operator==(const NdArray& other) const {
    // Once the dtypes agree, the std::get below cannot throw; equal shapes stand for equal counts,
    // on which the indexing of b relies.
    if (dtype() != other.dtype() || _shape != other._shape) return false;
    // Doubles are compared one by one because the vector's own == would find an array with a NaN
    // unequal to itself.
    if (const auto* a = std::get_if<std::vector<double>>(&_data)) {
        const auto& b = std::get<std::vector<double>>(other._data);
        for (std::size_t i = 0; i < a->size(); ++i) {
            double x = (*a)[i], y = b[i];
            if (!(x == y) && !(std::isnan(x) && std::isnan(y))) return false;
        }
        return true;
    }
    return _data == other._data;
}

// ----------------------------------------------------------------- Object

std::string Object::type_name() const {
    if (!_type) return "NoneType";
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer or null, so the text is copied out before free(),
    // which accepts null. If it fails, the raw typeid name is used.
    char* name = abi::__cxa_demangle(_type->name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : _type->name();
    std::free(name);
    return out;
}

// ------------------------------------------------------------------ Value

Value::Value(ArrayPtr a) noexcept {
    // A null pointer leaves the value none. truthy(), size(), == and hash_value() dereference an
    // Array's pointer without a test and rely on this.
    if (a) _v = std::move(a);
}

Value::Value(Object o) noexcept {
    // Object(p) records a type even for a null p, so the pointer decides here, not the type;
    // truthy() then answers true for an Object without looking inside.
    if (o) _v = std::move(o);
}

Value Value::dict(std::initializer_list<std::pair<std::string, Value>> items) {
    Dict d;
    d.reserve(items.size());
    for (const auto& [k, v] : items) d.insert_or_assign(k, v);
    return Value(std::move(d));
}

const char* kind_name(Value::Kind k) noexcept {
    // As with DType, kind() is the variant's index, so Kind must follow the order of Storage.
    switch (k) {
        case Value::Kind::None: return "NoneType";
        case Value::Kind::Bool: return "bool";
        case Value::Kind::Int: return "int";
        case Value::Kind::Float: return "float";
        case Value::Kind::String: return "str";
        case Value::Kind::List: return "list";
        case Value::Kind::Dict: return "dict";
        case Value::Kind::Array: return "ndarray";
        case Value::Kind::Object: return "object";
    }
    return "?";
}

std::string Value::type_name() const {
    if (const auto* o = std::get_if<Object>(&_v)) return o->type_name();
    return kind_name(kind());
}

void Value::_throw_kind(Kind wanted) const {
    throw TypeError(std::string("expected ") + kind_name(wanted) + ", got " + type_name());
}

bool Value::to_double(double& out) const noexcept {
    switch (kind()) {
        case Kind::Bool: out = std::get<bool>(_v) ? 1.0 : 0.0; return true;
        case Kind::Int: out = static_cast<double>(std::get<std::int64_t>(_v)); return true;
        case Kind::Float: out = std::get<double>(_v); return true;
        default: return false;
    }
}

bool Value::truthy() const noexcept {
    switch (kind()) {
        case Kind::None: return false;
        case Kind::Bool: return std::get<bool>(_v);
        case Kind::Int: return std::get<std::int64_t>(_v) != 0;
        case Kind::Float: return std::get<double>(_v) != 0.0;
        case Kind::String: return !std::get<std::string>(_v).empty();
        case Kind::List: return !std::get<List>(_v).empty();
        case Kind::Dict: return !std::get<Dict>(_v).empty();
        case Kind::Array: return std::get<ArrayPtr>(_v)->size() != 0;
        case Kind::Object: return true;
    }
    return false;
}

const Value* Value::find(std::string_view key) const {
    if (is_none()) return nullptr;
    return as_dict().get(key);
}

Value* Value::find(std::string_view key) {
    if (is_none()) return nullptr;
    return as_dict().get(key);
}

Value& Value::operator[](std::string_view key) {
    if (is_none()) _v = Dict{};
    Dict& d = as_dict();
    // append_unchecked() is reached only after get() has found no such key, so a key is not
    // entered twice.
    if (Value* v = d.get(key)) return *v;
    return d.append_unchecked(std::string(key), Value());
}

const Value& Value::at(std::string_view key) const {
    if (const Value* v = as_dict().get(key)) return *v;
    throw KeyError(std::string(key));
}

const Value& Value::at(std::size_t i) const {
    const List& l = as_list();
    if (i >= l.size()) throw IndexError("list index out of range");
    return l[i];
}

Value& Value::operator[](std::size_t i) {
    List& l = as_list();
    if (i >= l.size()) throw IndexError("list index out of range");
    return l[i];
}

void Value::push_back(Value v) {
    if (is_none()) _v = List{};
    // Appending may reallocate the vector, so references taken earlier from at() or operator[]
    // must not be used afterwards. v is this call's own object, so appending a copy of an element
    // of the same list works.
    as_list().push_back(std::move(v));
}

std::size_t Value::size() const noexcept {
    switch (kind()) {
        case Kind::String: return std::get<std::string>(_v).size();
        case Kind::List: return std::get<List>(_v).size();
        case Kind::Dict: return std::get<Dict>(_v).size();
        case Kind::Array: return std::get<ArrayPtr>(_v)->size();
        default: return 0;
    }
}

namespace {

// Exact comparison of an int64 with a double: no rounding of the int.
bool int_equals_double(std::int64_t i, double d) {
    // isfinite() keeps infinities out, which would pass the trunc() test, and a number with a
    // fraction equals no int.
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    // [-2^63, 2^63) is exactly representable at the bounds.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    // In range, the cast is exact: 9007199254740993 stays unequal to the double
    // 9007199254740992.0, where converting the int to double would make them equal.
    return static_cast<std::int64_t>(d) == i;
}

bool numbers_equal(const Value& a, const Value& b) {
    auto as_int = [](const Value& v, std::int64_t& out) {
        if (const auto* p = v.get_if<std::int64_t>()) return out = *p, true;
        if (const auto* p = v.get_if<bool>()) return out = *p ? 1 : 0, true;
        return false;
    };
    std::int64_t ia = 0, ib = 0;
    bool a_int = as_int(a, ia), b_int = as_int(b, ib);
    if (a_int && b_int) return ia == ib;
    // Both operands are numeric by the caller's test, so the one that is not int-like is a Float
    // and as_float() cannot throw.
    if (a_int) return int_equals_double(ia, b.as_float());
    if (b_int) return int_equals_double(ib, a.as_float());
    double x = a.as_float(), y = b.as_float();
    return x == y || (std::isnan(x) && std::isnan(y));
}

bool is_numeric(Value::Kind k) {
    return k == Value::Kind::Bool || k == Value::Kind::Int || k == Value::Kind::Float;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    auto ka = a.kind(), kb = b.kind();
    // Numbers go first because values of different kinds may be equal here; after the kind test
    // below, the as_*() calls cannot throw.
    if (is_numeric(ka) && is_numeric(kb)) return numbers_equal(a, b);
    if (ka != kb) return false;
    switch (ka) {
        case Value::Kind::None: return true;
        case Value::Kind::String: return a.as_string() == b.as_string();
        case Value::Kind::List: return a.as_list() == b.as_list();
        case Value::Kind::Dict: return a.as_dict().same_items(b.as_dict());
        case Value::Kind::Array: {
            const auto& pa = a.array_ptr();
            const auto& pb = b.array_ptr();
            // Two values sharing one array are equal without a walk over the elements. This agrees
            // with the full comparison, since NaN equals NaN there too.
            return pa == pb || *pa == *pb;
        }
        case Value::Kind::Object: return a.as_object() == b.as_object();
        default: return false;
    }
}

namespace {

std::size_t mix(std::size_t seed, std::size_t h) noexcept {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hash_double(double d) noexcept {
    if (std::isnan(d)) return 0x7ff8dead;
    // Integral doubles hash as int64, so 1.0 meets 1 and true, and -0.0 meets 0. An infinity
    // passes the trunc() test but fails the range test, which also keeps the cast defined.
    if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d));
    return std::hash<double>{}(d);
}

}  // namespace

std::size_t hash_value(const Value& v) noexcept {
    switch (v.kind()) {
        case Value::Kind::None: return 0x4e6f6e65;
        case Value::Kind::Bool: return std::hash<std::int64_t>{}(*v.get_if<bool>() ? 1 : 0);
        case Value::Kind::Int: return std::hash<std::int64_t>{}(*v.get_if<std::int64_t>());
        case Value::Kind::Float: return hash_double(*v.get_if<double>());
        case Value::Kind::String: return std::hash<std::string>{}(*v.get_if<std::string>());
        case Value::Kind::List: {
            std::size_t seed = 0x4c697374;
            for (const auto& item : *v.get_if<List>()) seed = mix(seed, hash_value(item));
            return seed;
        }
        case Value::Kind::Dict: {
            // A sum of per-entry hashes does not depend on the order of the keys.
            std::size_t sum = 0x44696374;
            for (const auto& [k, item] : *v.get_if<Dict>()) sum += mix(std::hash<std::string>{}(k), hash_value(item));
            return sum;
        }
        case Value::Kind::Array: {
            const NdArray& a = **v.get_if<ArrayPtr>();
            std::size_t seed = static_cast<std::size_t>(a.dtype());
            for (std::size_t d : a.shape()) seed = mix(seed, d);
            // Elements pass through double, so large int64 values that round alike collide; that
            // is allowed, since equal arrays still hash alike.
            for (std::size_t i = 0; i < a.size(); ++i) seed = mix(seed, hash_double(a.at_f64(i)));
            return seed;
        }
        case Value::Kind::Object: return std::hash<const void*>{}(v.get_if<Object>()->address());
    }
    return 0;
}

}  // namespace mosaro
