/*
 * Turns values into text under a small format language and fills named fields in pattern strings.
 * format_fields splits a pattern into literal text and fields and hands each field to
 * format_value, which parses the format once into a FieldFormat and picks a formatter by the
 * value's kind. The number formatters build the digits of the magnitude without a sign, group them
 * if asked, and leave sign and fill to pad; strings go through pad as well. Syntax errors come
 * from parse_format, while a type or option that does not suit the value is refused by the
 * formatter. No state is kept between calls.
 */
#include "mosaro/core/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"

namespace mosaro {

namespace {

// Keeps a format from asking for megabytes of padding or digits.
constexpr int MAX_FORMAT_NUMBER = 10000;

// A parsed format, where zero or empty members mean "not given". Whether the options suit the
// value is not checked here but in the format_* functions.
struct FieldFormat {
    // A view into the format text, so a FieldFormat must not outlive that text.
    std::string_view fill;  // one code point; empty: not given
    char align = 0;         // '<', '>', '^', '=' or 0
    char sign = 0;          // '+', '-', ' ' or 0
    bool zero = false;
    int width = 0;
    bool grouping = false;
    std::optional<int> precision;
    char type = 0;
};

bool is_align(char c) {
    return c == '<' || c == '>' || c == '^' || c == '=';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length in bytes of the code point at s[i]; ill-formed bytes count one each.
std::size_t code_point_length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    // utf8_sequence expects a first byte of 0x80 or more, hence the ASCII test before it. The
    // result is at least 1, so loops stepping by it always advance.
    const std::size_t n = utf8_sequence(s.data() + i, s.data() + s.size());
    return n == 0 ? 1 : n;
}

std::size_t code_point_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += code_point_length(s, i)) ++n;
    return n;
}

// Reads digits from s[i] on and leaves i at the first non-digit. With no digits it returns 0,
// which is how a missing width becomes 0.
int parse_number(std::string_view s, std::size_t& i) {
    int n = 0;
    while (i < s.size() && is_digit(s[i])) {
        n = n * 10 + (s[i] - '0');
        // Checked after every digit, so n never grows far enough to overflow an int, however long
        // the run is.
        if (n > MAX_FORMAT_NUMBER) throw ValueError("Too many decimal digits in format string");
        ++i;
    }
    return n;
}

FieldFormat parse_format(std::string_view s) {
    FieldFormat fmt;
    std::size_t i = 0;
    if (!s.empty()) {
        const std::size_t first = code_point_length(s, 0);
        // The fill is looked for first, because an alignment character can itself be a fill: "<<5"
        // fills with '<', while "<5" has only an alignment.
        if (first < s.size() && is_align(s[first])) {
            fmt.fill = s.substr(0, first);
            fmt.align = s[first];
            i = first + 1;
        } else if (is_align(s[0])) {
            fmt.align = s[0];
            i = 1;
        }
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) fmt.sign = s[i++];
    if (i < s.size() && (s[i] == '#' || s[i] == 'z'))
        throw ValueError(std::string("Unsupported flag '") + s[i] + "' in format specifier");
    // After an explicit fill a '0' is no flag but the first digit of the width: "*>08" pads with
    // '*' to width 8.
    if (fmt.fill.empty() && i < s.size() && s[i] == '0') {
        fmt.zero = true;
        ++i;
    }
    fmt.width = parse_number(s, i);
    if (i < s.size() && s[i] == ',') {
        fmt.grouping = true;
        ++i;
    } else if (i < s.size() && s[i] == '_') {
        throw ValueError("Unsupported grouping '_' in format specifier");
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !is_digit(s[i])) throw ValueError("Format specifier missing precision");
        fmt.precision = parse_number(s, i);
    }
    // Any single byte is taken as the type here; the formatter for the value's kind decides
    // whether it is known.
    if (i < s.size()) fmt.type = s[i++];
    if (i != s.size()) throw ValueError("Invalid format specifier");
    if (fmt.zero && fmt.grouping) throw ValueError("Zero padding with grouping is not supported");
    return fmt;
}

[[noreturn]] void unknown_code(char type, const char* kind) {
    throw ValueError(std::string("Unknown format code '") + type + "' for object of type '" + kind + "'");
}

// Inserts a comma between every three digits of the run of digits `body` starts with.
void group_thousands(std::string& body) {
    std::size_t digits = 0;
    while (digits < body.size() && is_digit(body[digits])) ++digits;
    // Goes from right to left so that positions still to be used do not shift: "1234567" becomes
    // "1234,567", then "1,234,567". A body such as "inf" starts with no digits and stays as it is.
    for (std::size_t pos = digits; pos > 3; pos -= 3) body.insert(pos - 3, 1, ',');
}

// Pads `sign` + `body` to the fmt's width.
std::string pad(const FieldFormat& fmt, std::string_view sign, std::string_view body, char default_align) {
    // The zero flag turns into '=' only for right-aligned defaults, that is numbers. A string
    // keeps its left alignment, so "05" on "ab" gives "ab000".
    const char align = fmt.align ? fmt.align : (fmt.zero && default_align == '>') ? '=' : default_align;
    const std::string_view fill = !fmt.fill.empty() ? fmt.fill : fmt.zero ? std::string_view("0") : " ";
    const std::size_t length = sign.size() + code_point_count(body);
    // The comparison comes first because the subtraction is unsigned and would wrap for text
    // longer than the width.
    const std::size_t missing = static_cast<std::size_t>(fmt.width) > length ? fmt.width - length : 0;
    std::size_t left = 0;
    std::size_t right = 0;
    switch (align) {
        case '<': right = missing; break;
        // An odd remainder goes to the right: 3 missing characters give 1 left and 2 right.
        case '^': left = missing / 2; right = missing - left; break;
        default: left = missing; break;  // '>' and '='
    }
    std::string out;
    out.reserve((left + right) * fill.size() + sign.size() + body.size());
    // With '=' the sign precedes the padding: -5 at width 5 filled with '0' is "-0005", whereas
    // '>' gives "000-5".
    if (align == '=') out += sign;
    for (std::size_t k = 0; k < left; ++k) out += fill;
    if (align != '=') out += sign;
    out += body;
    for (std::size_t k = 0; k < right; ++k) out += fill;
    return out;
}

std::string sign_text(const FieldFormat& fmt, bool negative) {
    if (negative) return "-";
    if (fmt.sign == '+') return "+";
    if (fmt.sign == ' ') return " ";
    return {};
}

std::string chars(double x, std::chars_format fmt, int precision) {
    // The largest double has 309 digits before the point; 352 leaves room for those, the point and
    // an exponent on top of the requested precision.
    std::string buf(static_cast<std::size_t>(precision) + 352, '\0');
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, fmt, precision);
    if (ec != std::errc()) throw ValueError("number too large to format");
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

void strip_trailing_zeros(std::string& s) {
    // Without a point the zeros are significant: "100" must not become "1". With one, the point
    // also stops the loop below.
    if (s.find('.') == std::string::npos) return;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
}

// General form of a finite, non-negative x with p significant digits: exponent
// form when the decimal exponent is below -4 or at least p (p - 1 when
// `keep_point`), trailing zeros removed; `keep_point` keeps ".0" on whole numbers.
std::string general(double x, int p, bool keep_point) {
    if (p == 0) p = 1;
    // The exponent is read from the already rounded text, so a carry counts: 99.9 with p = 2 gives
    // "1.0e+02", hence exponent 2 and the result "1e+02".
    const std::string sci = chars(x, std::chars_format::scientific, p - 1);
    const std::size_t e_pos = sci.find('e');
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    // keep_point lowers the limit by one to leave a digit for the fraction: 123.0 becomes
    // "1.23e+02" with p = 3 but "123.0" with p = 4.
    if (exponent < -4 || exponent >= (keep_point ? p - 1 : p)) {
        std::string mantissa = sci.substr(0, e_pos);
        strip_trailing_zeros(mantissa);
        return mantissa + sci.substr(e_pos);
    }
    // This many decimals make p significant digits in all, and the test above keeps the number
    // from being negative. 1234.5 with p = 6 has exponent 3, so 2 decimals: "1234.50", then
    // "1234.5".
    std::string fixed = chars(x, std::chars_format::fixed, p - 1 - exponent);
    strip_trailing_zeros(fixed);
    if (keep_point && fixed.find('.') == std::string::npos) fixed += ".0";
    return fixed;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string format_double(double x, const FieldFormat& fmt) {
    const char type = fmt.type;
    if (type != 0 && type != 'f' && type != 'F' && type != 'e' && type != 'E' && type != 'g' && type != 'G' &&
        type != '%')
        unknown_code(type, "float");
    // signbit also catches negative zero, and the sign survives rounding: -0.001 as ".2f" is
    // "-0.00". NaN never shows a sign.
    const bool negative = std::signbit(x) && !std::isnan(x);
    const double ax = std::fabs(x);
    const int p = fmt.precision.value_or(6);
    std::string body;
    if (!std::isfinite(ax)) {
        body = std::isnan(ax) ? "nan" : "inf";
        if (type == '%') body += '%';
    } else {
        switch (type) {
            case 'f': case 'F': body = chars(ax, std::chars_format::fixed, p); break;
            case 'e': case 'E': body = chars(ax, std::chars_format::scientific, p); break;
            case 'g': case 'G': body = general(ax, p, false); break;
            case '%': body = chars(ax * 100.0, std::chars_format::fixed, p) + "%"; break;
            default: body = fmt.precision ? general(ax, p, true) : format_float(ax); break;
        }
    }
    if (type == 'F' || type == 'E' || type == 'G') body = upper(std::move(body));
    if (fmt.grouping) group_thousands(body);
    return pad(fmt, sign_text(fmt, negative), body, '>');
}

std::string format_int(std::int64_t v, const FieldFormat& fmt) {
    if (fmt.type != 0 && fmt.type != 'd') {
        if (std::string_view("fFeEgG%").find(fmt.type) == std::string_view::npos) unknown_code(fmt.type, "int");
        return format_double(static_cast<double>(v), fmt);
    }
    // Reached only for integer output; ".2f" on an integer has already gone to format_double
    // above.
    if (fmt.precision) throw ValueError("Precision not allowed in integer format specifier");
    const bool negative = v < 0;
    // Negated as unsigned because the lowest 64-bit value has no positive counterpart: it yields
    // 9223372036854775808 without signed overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string body = std::to_string(magnitude);
    if (fmt.grouping) group_thousands(body);
    return pad(fmt, sign_text(fmt, negative), body, '>');
}

std::string format_string(std::string_view s, const FieldFormat& fmt) {
    if (fmt.type != 0 && fmt.type != 's') unknown_code(fmt.type, "str");
    if (fmt.sign) throw ValueError("Sign not allowed in string format specifier");
    if (fmt.grouping) throw ValueError("Cannot specify ',' with 's'.");
    if (fmt.align == '=') throw ValueError("'=' alignment not allowed in string format specifier");
    if (fmt.precision) {
        std::size_t end = 0;
        // Cuts by code points, not bytes, so a multi-byte character is never split.
        for (int n = 0; n < *fmt.precision && end < s.size(); ++n) end += code_point_length(s, end);
        s = s.substr(0, end);
    }
    return pad(fmt, {}, s, '<');
}

}  // namespace

std::string format_value(const Value& value, std::string_view format_text) {
    // Must come before the switch: this is how None and lists get their text, and why true is
    // "True" here but "1" with format "d".
    if (format_text.empty()) return to_text(value);
    const FieldFormat fmt = parse_format(format_text);
    switch (value.kind()) {
        case Value::Kind::Bool: return format_int(value.as_bool() ? 1 : 0, fmt);
        case Value::Kind::Int: return format_int(value.as_int(), fmt);
        case Value::Kind::Float: return format_double(value.as_float(), fmt);
        case Value::Kind::String: return format_string(value.as_string(), fmt);
        default:
            throw ValueError("unsupported format string passed to " + value.type_name() + ".__format__");
    }
}

std::string format_fields(std::string_view pattern, std::initializer_list<NamedField> fields) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            throw ValueError("Single '}' encountered in format string");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        // Stops at either brace, so neither can appear inside a format, not even as a fill
        // character.
        const std::size_t close = pattern.find_first_of("{}", i + 1);
        if (close == std::string_view::npos) throw ValueError("expected '}' before end of string");
        if (pattern[close] == '{') throw ValueError("Nested replacement fields are not supported");
        const std::string_view field = pattern.substr(i + 1, close - i - 1);
        i = close + 1;
        // Only the first ':' or '!' ends the name; later ones belong to the format, so "{v:!>5}"
        // fills with '!'.
        const std::size_t name_end = field.find_first_of(":!");
        const std::string_view name = field.substr(0, name_end);
        if (name_end != std::string_view::npos && field[name_end] == '!')
            throw ValueError("Conversions are not supported in format strings");
        const std::string_view fmt = name_end == std::string_view::npos ? std::string_view() : field.substr(name_end + 1);
        if (name.empty() || is_digit(name.front())) throw ValueError("Positional fields are not supported");
        const NamedField* found = nullptr;
        // There is no early exit, so the last of several fields with the same name wins.
        for (const NamedField& f : fields)
            if (f.name == name) found = &f;
        if (!found) throw ValueError("Unknown field '" + std::string(name) + "' in format string");
        // The value's text goes straight to out and is not scanned again, so braces in it stay
        // literal.
        out += format_value(*found->value, fmt);
    }
    return out;
}

}  // namespace mosaro
