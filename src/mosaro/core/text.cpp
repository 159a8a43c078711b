/*
 * Turns Values into text and text into numbers. Number parsing strips blanks, checks the whole
 * string by hand and only then calls std::from_chars, which would otherwise accept a valid prefix.
 * The parsers return nullopt for text that is no number, and to_int and to_float turn that into a
 * ValueError quoting the input. In the other direction, quote_string and append_float are the
 * building blocks of ReprWriter, which walks nested values recursively and appends to one output
 * string. A private exception ends that walk early when its byte budget is spent, and repr_to
 * turns it into a false result.
 */
#include "mosaro/core/text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "mosaro/core/unicode.hpp"

namespace mosaro {

namespace {

// Compares against a fixed ASCII set, so the result does not depend on the locale and bytes of
// multi-byte characters never count as blanks.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Folds only A to Z, and only in s: lower_word must already be in lower case.
bool equals_lower(std::string_view s, std::string_view lower_word) {
    if (s.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when text is a plain decimal number: digits with an optional fraction
// and exponent, with at least one digit in the mantissa.
bool is_decimal_number(std::string_view s) {
    // No sign is accepted here; parse_float removes one first. "5." and ".5" pass, while "." has
    // no mantissa digit and "1e" has no exponent digit, so both fail.
    std::size_t i = 0, n = s.size();
    std::size_t mantissa_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Anything left over, such as the "x" of "1.5x", makes the whole text invalid.
    return i == n;
}

// Being noreturn, it lets the default branch of to_int end without a return value.
[[noreturn]] void throw_int_type(const Value& v) {
    throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                    v.type_name() + "'");
}

}  // namespace

// Only moves the ends of the view: nothing is copied, and the result is valid no longer than the
// text behind s. Text made only of blanks gives an empty view.
std::string_view strip(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// ------------------------------------------------------------ float text

void append_float(std::string& out, double x) {
    // NaN, infinities and zero leave early, so the digit code below sees only finite, non-zero
    // numbers.
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    if (x == 0.0) {
        // -0.0 < 0 is false, so the sign of a zero has to come from signbit.
        out += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
    char buf[64];
    // The longest result, a sign, 17 digits, a point and a three-digit exponent, is far below 64
    // characters, so res.ec needs no check.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // std::from_chars accepts a minus but no plus, so a '+' after the 'e' is stepped over.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    char digits[32];
    std::size_t nd = 0;
    // Collects the bare digits, so the point can be placed anew: 1234.5 arrives as "1.2345e+03"
    // and leaves "12345" with exponent 3.
    for (char c : mantissa)
        if (c != '.') digits[nd++] = c;

    if (negative) out += '-';
    // From 0.0001 up to, but not including, 1e16 the number is written positionally; outside that
    // range it takes the exponent form.
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            auto int_len = static_cast<std::size_t>(exponent) + 1;
            // All digits lie before the point: 1e5 has one digit and int_len 6, so five zeros and
            // ".0" follow, giving "100000.0". The ".0" keeps the text recognisable as a float.
            if (nd <= int_len) {
                out.append(digits, nd);
                out.append(int_len - nd, '0');
                out += ".0";
            } else {
                // With digits "12345" and exponent 3, int_len is 4 and the result is "1234.5".
                out.append(digits, int_len);
                out += '.';
                out.append(digits + int_len, nd - int_len);
            }
        } else {
            out += "0.";
            // 0.00012 has digits "12" and exponent -4, so three zeros go between "0." and the
            // digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, nd);
        }
        return;
    }
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits + 1, nd - 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int mag = exponent < 0 ? -exponent : exponent;
    // Pads the exponent to at least two digits, as in "1e+16" or "1.5e-07".
    if (mag < 10) out += '0';
    out += std::to_string(mag);
}

std::string format_float(double x) {
    std::string out;
    append_float(out, x);
    return out;
}

// ------------------------------------------------------------ parsing

std::optional<std::int64_t> parse_int(std::string_view text) {
    // Returns nullopt for text that is not an integer, but throws OverflowError for a well-formed
    // integer outside the 64-bit range, so callers can tell the two apart.
    std::string_view s = strip(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Needed because from_chars stops at the first foreign character: "12a" would otherwise parse
    // as 12. It also refuses a second sign.
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    // Parse the magnitude as unsigned so that INT64_MIN is reachable.
    std::uint64_t mag = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), mag);
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // On overflow from_chars leaves mag at 0, so the error code must be tested as well as the
    // value. A negative number may be one larger in magnitude than a positive one.
    if (res.ec == std::errc::result_out_of_range || mag > limit + (negative ? 1 : 0))
        throw OverflowError("integer '" + std::string(strip(text)) + "' does not fit in 64 bits");
    // A magnitude of 2^63 cannot be cast to int64 and then negated, so the minimum is returned
    // directly.
    if (negative) return mag == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
    return static_cast<std::int64_t>(mag);
}

// Expects text already checked to be a decimal number: text that does not parse gives 0.0, not an
// error. Values too large become infinity and values too small become zero.
double decimal_to_double(std::string_view text) {
    double out = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves out untouched, hence
    // the analysis below.
    if (res.ec != std::errc::result_out_of_range) return out;
    // Out of range: decide between overflow and underflow from the position of
    // the first significant digit and the exponent.
    bool negative = !text.empty() && text.front() == '-';
    std::string_view s = text;
    if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
    long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
    bool seen_point = false, seen_digit = false;
    long long int_digits = 0, leading_frac_zeros = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        char c = s[i];
        if (c == '.') {
            seen_point = true;
        } else if (!seen_digit && c == '0') {
            // Zeros before the point carry no weight and are skipped; those after it push the
            // first significant digit down.
            if (seen_point) ++leading_frac_zeros;
        } else {
            if (!seen_digit) seen_digit = true;
            if (!seen_point) ++int_digits;
        }
    }
    long long exp = 0;
    if (i < s.size()) {
        std::string_view e = s.substr(i + 1);
        bool eneg = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
        // Exponents beyond what a long long holds are clamped; only the sign matters then.
        for (char c : e) {
            // Stops growing after at most ten digits, so a very long exponent cannot overflow.
            if (exp < 1000000000LL) exp = exp * 10 + (c - '0');
        }
        if (eneg) exp = -exp;
    }
    // "1e400" gives 1 + 400 = 401, hence infinity; "0.001e-400" gives -2 - 400 = -402, hence zero.
    magnitude = (int_digits > 0 ? int_digits : -leading_frac_zeros) + exp;
    double r = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -r : r;
}

// Unlike parse_int, it does not throw for a number out of range: "1e400" yields infinity. The sign
// is taken off first and applied to the result, because neither is_decimal_number nor from_chars
// accepts a leading plus.
std::optional<double> parse_float(std::string_view text) {
    std::string_view s = strip(text);
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_lower(body, "nan")) return negative ? -std::numeric_limits<double>::quiet_NaN()
                                                   : std::numeric_limits<double>::quiet_NaN();
    if (equals_lower(body, "inf") || equals_lower(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (!is_decimal_number(body)) return std::nullopt;
    double v = decimal_to_double(body);
    return negative ? -v : v;
}

// ------------------------------------------------------------ conversions

std::int64_t to_int(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return v.as_int();
        case Value::Kind::Bool: return v.as_bool() ? 1 : 0;
        case Value::Kind::Float: {
            double d = v.as_float();
            if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
            if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
            double t = std::trunc(d);
            // The bounds are -2^63 and 2^63, both exact as doubles. The lower one is a valid int64
            // and the upper one is not, hence < against >=. Casting a value outside them would be
            // undefined behaviour.
            if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
                throw OverflowError("float " + format_float(d) + " does not fit in a 64-bit integer");
            return static_cast<std::int64_t>(t);
        }
        case Value::Kind::String: {
            if (auto i = parse_int(v.as_string())) return *i;
            throw ValueError("invalid literal for int() with base 10: " + quote_string(v.as_string()));
        }
        default: throw_int_type(v);
    }
}

// Integers beyond 2^53 in magnitude may be rounded, since a double cannot hold them all.
double to_float(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Float: return v.as_float();
        case Value::Kind::Int: return static_cast<double>(v.as_int());
        case Value::Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
        case Value::Kind::String: {
            if (auto d = parse_float(v.as_string())) return *d;
            throw ValueError("could not convert string to float: " + quote_string(v.as_string()));
        }
        default:
            throw TypeError("float() argument must be a string or a real number, not '" + v.type_name() + "'");
    }
}

namespace {

// Appends the character at the start of s (first byte >= 0x80) as the text
// form writes it: printable characters as they are, others as \xNN, \uNNNN or
// \UNNNNNNNN; a byte that starts no well-formed sequence as \xNN. Returns the
// number of bytes taken.
std::size_t append_non_ascii(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    auto [cp, len] = utf8_decode(s);
    if (len != 0 && is_printable_above_ascii(cp)) {
        out.append(s.data(), len);
        return len;
    }
    // Takes just the one bad byte, so decoding resumes at the byte after it.
    if (len == 0) {
        cp = static_cast<unsigned char>(s[0]);
        len = 1;
    }
    int digits = 8;
    if (cp <= 0xFF) out += "\\x", digits = 2;
    else if (cp <= 0xFFFF) out += "\\u", digits = 4;
    else out += "\\U";
    // Writes the highest hex digit first: with four digits the shifts are 12, 8, 4 and 0, so
    // 0x200B becomes "200b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xFu];
    return len;
}

}  // namespace

std::string quote_string(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are chosen only when they save escaping: it's becomes "it's", but text holding
    // both kinds is put in single quotes with each inner single quote escaped.
    char q = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out += q;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the comparison
        // below.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // The loop adds one itself, hence the - 1. At least one byte is taken each time, so i
            // never moves back.
            i += append_non_ascii(out, s.substr(i)) - 1;
            continue;
        }
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == static_cast<unsigned char>(q)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += q;
    return out;
}

namespace {

// Writes only the element type and shape, never the elements, so a huge array stays short.
void append_array_text(std::string& out, const NdArray& a) {
    out += "array(dtype=";
    out += dtype_name(a.dtype());
    out += ", shape=(";
    for (std::size_t i = 0; i < a.shape().size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(a.shape()[i]);
    }
    // A single axis gets a trailing comma, as in "shape=(3,)", the tuple notation of Python.
    if (a.shape().size() == 1) out += ',';
    out += "))";
}

// Thrown inside ReprWriter once it has written its byte budget; never leaves repr_to.
struct ReprBudgetSpent {};

// Lists and dicts nested deeper than this are written as "[...]" and "{...}",
// so that no value can exhaust the stack.
constexpr int REPR_MAX_DEPTH = 1000;

// Appends the text form of a value to a string it does not own. The budget counts only bytes added
// since construction, because _base records the length out had then. It is a stopping point, not a
// hard cap: it is tested before each value, so separators, closing brackets and short items may
// run past it.
class ReprWriter {
public:
    ReprWriter(std::string& out, std::size_t budget) : _out(out), _base(out.size()), _budget(budget) {}

    // depth: number of containers around v.
    void write(const Value& v, int depth = 0) {
        if (_written() > _budget) throw ReprBudgetSpent{};
        switch (v.kind()) {
            case Value::Kind::None: _out += "None"; break;
            case Value::Kind::Bool: _out += v.as_bool() ? "True" : "False"; break;
            case Value::Kind::Int: _out += std::to_string(v.as_int()); break;
            case Value::Kind::Float: append_float(_out, v.as_float()); break;
            case Value::Kind::String: _string(v.as_string()); break;
            case Value::Kind::List: {
                if (depth >= REPR_MAX_DEPTH) {
                    _out += "[...]";
                    break;
                }
                _out += '[';
                bool first = true;
                for (const auto& item : v.as_list()) {
                    if (!first) _out += ", ";
                    first = false;
                    write(item, depth + 1);
                }
                _out += ']';
                break;
            }
            case Value::Kind::Dict: {
                if (depth >= REPR_MAX_DEPTH) {
                    _out += "{...}";
                    break;
                }
                _out += '{';
                bool first = true;
                for (const auto& [k, item] : v.as_dict()) {
                    if (!first) _out += ", ";
                    first = false;
                    _string(k);
                    _out += ": ";
                    write(item, depth + 1);
                }
                _out += '}';
                break;
            }
            case Value::Kind::Array: append_array_text(_out, v.as_array()); break;
            case Value::Kind::Object:
                _out += '<';
                _out += v.type_name();
                _out += " object>";
                break;
        }
    }

private:
    std::size_t _written() const noexcept { return _out.size() - _base; }

    // A string longer than the budget can still take is quoted from its
    // beginning only (a character is never more than 10 bytes quoted).
    void _string(const std::string& s) {
        // Separators may already have passed the budget, and the unsigned subtraction would then
        // wrap around to a huge number.
        const std::size_t room = _budget >= _written() ? _budget - _written() : 0;
        // Compares the unquoted length, so quotes and escapes can still overrun the budget; the
        // next write() then stops the walk.
        if (s.size() <= room) {
            _out += quote_string(s);
            return;
        }
        // Quoting never shortens text, so room + 1 bytes are sure to pass the budget, and the rest
        // of a huge string is never processed. The cut may split a multi-byte character, whose
        // bytes then appear as \xNN.
        _out += quote_string(std::string_view(s).substr(0, room + 1));
        throw ReprBudgetSpent{};
    }

    std::string& _out;
    std::size_t _base;
    std::size_t _budget;
};

}  // namespace

// Passes no budget of its own, so the default max_bytes of repr_to applies.
std::string repr(const Value& v) {
    std::string out;
    repr_to(out, v);
    return out;
}

// On false the text written so far stays in out, after whatever out held before; a caller that
// wants it gone must truncate out itself.
bool repr_to(std::string& out, const Value& v, std::size_t max_bytes) {
    try {
        ReprWriter(out, max_bytes).write(v);
    } catch (const ReprBudgetSpent&) {
        return false;
    }
    return true;
}

// Only a string at the top level comes out bare; strings inside a list or dict are still quoted by
// repr.
std::string to_text(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) return *s;
    return repr(v);
}

}  // namespace mosaro
