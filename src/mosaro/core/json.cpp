#include "mosaro/core/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"

namespace mosaro {
namespace {

// ---------------------------------------------------------------------------
// Byte classes shared by the reader and the writer. A "plain" byte is printable
// ASCII other than '"' and '\': the writer copies it as is and the reader takes
// it into a string as is. Everything else needs a look.

constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

constexpr std::uint64_t has_zero_byte(std::uint64_t x) noexcept { return (x - ONES) & ~x & HIGHS; }

// First byte at or after p that is not plain (or end). Strings are mostly long
// plain runs, so eight bytes are tested at a time.
inline const char* skip_plain(const char* p, const char* end) noexcept {
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        const std::uint64_t special = (x & HIGHS)                      // non-ASCII
                                      | ((x - ONES * 0x20) & ~x & HIGHS)  // below 0x20
                                      | has_zero_byte(x ^ (ONES * '"')) | has_zero_byte(x ^ (ONES * '\\'));
        if (special) break;
        p += 8;
    }
    while (p < end && PLAIN[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

constexpr char HEX[] = "0123456789abcdef";

// The two-character escapes: the letter after the backslash and the character
// it stands for. The reader also takes "\/"; the writer never needs it.
constexpr std::pair<char, char> SHORT_ESCAPES[] = {{'"', '"'},  {'\\', '\\'}, {'b', '\b'}, {'f', '\f'},
                                                   {'n', '\n'}, {'r', '\r'},   {'t', '\t'}};
constexpr std::array<char, 256> ESCAPE_LETTER = [] {
    std::array<char, 256> t{};
    for (const auto& [letter, c] : SHORT_ESCAPES) t[static_cast<unsigned char>(c)] = letter;
    return t;
}();
constexpr std::array<char, 256> UNESCAPED = [] {
    std::array<char, 256> t{};
    for (const auto& [letter, c] : SHORT_ESCAPES) t[static_cast<unsigned char>(letter)] = c;
    t['/'] = '/';
    return t;
}();

std::string byte_text(unsigned char c) {
    return std::string("0x") + HEX[c >> 4] + HEX[c & 15];
}

// Thrown inside the writer once it has written its byte budget; never leaves
// dump_json_to.
struct BudgetSpent {};

[[noreturn, gnu::cold, gnu::noinline]] void throw_budget_spent() { throw BudgetSpent{}; }

[[noreturn]] void throw_depth() {
    throw ValueError("JSON nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels");
}

// ---------------------------------------------------------------------------

class Writer {
public:
    Writer(std::string& out, const JsonWriteOptions& opts)
        : _out(out),
          _pretty(opts.indent.has_value()),
          _spaced(_pretty || opts.spaced),
          _indent(opts.indent && *opts.indent > 0 ? static_cast<std::size_t>(*opts.indent) : 0),
          _sort(opts.sort_keys),
          _base(out.size()),
          _budget(opts.max_bytes),
          _bounded(opts.max_bytes != std::numeric_limits<std::size_t>::max()) {}

    // level: number of containers around v.
    void write(const Value& v, int level) {
        if (_bounded && _written() > _budget) throw_budget_spent();
        switch (v.kind()) {
            case Value::Kind::None: _out.append("null", 4); return;
            case Value::Kind::Bool:
                if (*v.get_if<bool>())
                    _out.append("true", 4);
                else
                    _out.append("false", 5);
                return;
            case Value::Kind::Int: {
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf, *v.get_if<std::int64_t>());
                _out.append(buf, r.ptr);
                return;
            }
            case Value::Kind::Float: _float(*v.get_if<double>()); return;
            case Value::Kind::String: _string(*v.get_if<std::string>()); return;
            case Value::Kind::List: _list(*v.get_if<List>(), level + 1); return;
            case Value::Kind::Dict: _dict(*v.get_if<Dict>(), level + 1); return;
            case Value::Kind::Array:
            case Value::Kind::Object: break;
        }
        throw TypeError("Object of type " + v.type_name() + " is not JSON serializable");
    }

private:
    void _newline(int depth) {
        if (!_pretty) return;
        _out.push_back('\n');
        _out.append(_indent * static_cast<std::size_t>(depth), ' ');
    }

    void _float(double x) {
        if (std::isnan(x))
            _out.append("NaN", 3);
        else if (std::isinf(x))
            _out.append(x > 0 ? "Infinity" : "-Infinity");
        else
            append_float(_out, x);
    }

    std::size_t _written() const noexcept { return _out.size() - _base; }

    void _string(std::string_view s) {
        _out.push_back('"');
        if (_bounded) [[unlikely]] {
            const std::size_t room = _budget >= _written() ? _budget - _written() : 0;
            if (s.size() > room) {
                // Only as much of the string as the budget can still take is looked at.
                _chars(s, s.data() + room + 1);
                throw_budget_spent();
            }
        }
        _chars(s, s.data() + s.size());
        _out.push_back('"');
    }

    // Appends the characters of s that start before `stop`, escaped.
    void _chars(std::string_view s, const char* stop) {
        const char* p = s.data();
        const char* const end = p + s.size();
        const char* run = p;
        while (p < stop) {
            p = skip_plain(p, stop);
            if (p >= stop) break;
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                const std::size_t n = utf8_sequence(p, end);
                if (n == 0)
                    throw ValueError("String is not valid UTF-8 (byte " + byte_text(c) + " at offset " +
                                     std::to_string(p - s.data()) + ")");
                p += n;
                continue;
            }
            _out.append(run, p);
            _escape(c);
            run = ++p;
        }
        _out.append(run, p);
    }

    void _escape(unsigned char c) {
        if (const char letter = ESCAPE_LETTER[c]) {
            const char two[2] = {'\\', letter};
            _out.append(two, 2);
        } else {
            const char u[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
            _out.append(u, 6);
        }
    }

    // Writes the opening bracket, or both brackets of an empty container (then
    // false: nothing more to write).
    bool _open(bool empty, int depth, const char* brackets) {
        if (depth > JSON_MAX_DEPTH) throw_depth();
        if (empty) {
            _out.append(brackets, 2);
            return false;
        }
        _out.push_back(brackets[0]);
        return true;
    }

    void _close(int depth, char bracket) {
        _newline(depth - 1);
        _out.push_back(bracket);
    }

    void _list(const List& items, int depth) {
        if (!_open(items.empty(), depth, "[]")) return;
        bool first = true;
        for (const Value& item : items) {
            if (!first) _separator();
            first = false;
            _newline(depth);
            write(item, depth);
        }
        _close(depth, ']');
    }

    // Between items: "," (a line break follows in the pretty form) or ", ".
    void _separator() {
        if (_spaced && !_pretty)
            _out.append(", ", 2);
        else
            _out.push_back(',');
    }

    // Inlined by force: a member is written per key of every dict.
    [[gnu::always_inline]] void _member(const Dict::value_type& kv, int depth, bool first) {
        if (!first) _separator();
        _newline(depth);
        _string(kv.first);
        if (_spaced)
            _out.append(": ", 2);
        else
            _out.push_back(':');
        write(kv.second, depth);
    }

    void _dict(const Dict& d, int depth) {
        if (!_open(d.empty(), depth, "{}")) return;
        if (_sort) {
            // One scratch stack for all depths: this dict's entries sit at
            // [base, base + n) while deeper dicts push and pop above them.
            const std::size_t base = _order.size();
            for (const auto& kv : d) _order.push_back(&kv);
            // std::string's ordering compares bytes as unsigned, which for
            // UTF-8 is code point order.
            std::sort(_order.begin() + static_cast<std::ptrdiff_t>(base), _order.end(),
                      [](const Dict::value_type* a, const Dict::value_type* b) { return a->first < b->first; });
            for (std::size_t i = 0; i < d.size(); ++i) _member(*_order[base + i], depth, i == 0);
            _order.resize(base);
        } else {
            bool first = true;
            for (const auto& kv : d) {
                _member(kv, depth, first);
                first = false;
            }
        }
        _close(depth, '}');
    }

    std::string& _out;
    bool _pretty;
    bool _spaced;  // ": " after keys (pretty or spaced), ", " between items (spaced compact)
    std::size_t _indent;
    bool _sort;
    std::size_t _base;    // out's size before this text
    std::size_t _budget;  // bytes of this text after which writing stops
    bool _bounded;        // a budget was given
    std::vector<const Dict::value_type*> _order;
};

// ---------------------------------------------------------------------------

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    explicit Reader(std::string_view text)
        : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

    Value document() {
        if (_end - _p >= 3 && std::memcmp(_p, "\xEF\xBB\xBF", 3) == 0)
            _fail("Unexpected UTF-8 byte-order mark", _p);
        Value v = _value(0);
        _skip_ws();
        if (_p != _end) _fail("Extra data", _p);
        return v;
    }

private:
    // "msg: line L column C (char N)", counted in characters (code points).
    std::string _at(std::string_view msg, const char* at) const {
        std::size_t line = 1, column = 1, chars = 0;
        for (const char* q = _begin; q < at; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if ((c & 0xC0) == 0x80) continue;
            ++chars;
            if (c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string out(msg);
        out += ": line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
               std::to_string(chars) + ")";
        return out;
    }

    [[noreturn]] void _fail(std::string_view msg, const char* at) const { throw ValueError(_at(msg, at)); }
    [[noreturn]] void _fail_depth() const {
        _fail("Nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels", _p);
    }

    // Indented text is mostly runs of spaces: those go eight at a time.
    void _skip_ws() noexcept {
        for (;;) {
            while (_end - _p >= 8) {
                std::uint64_t x;
                std::memcpy(&x, _p, 8);
                if (x != ONES * ' ') break;
                _p += 8;
            }
            if (_p == _end) return;
            const char c = *_p;
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++_p;
        }
    }

    void _word(std::string_view w) {
        if (static_cast<std::size_t>(_end - _p) < w.size() || std::memcmp(_p, w.data(), w.size()) != 0)
            _fail("Expecting value", _p);
        _p += w.size();
    }

    // level: number of containers around the value.
    Value _value(int level) {
        _skip_ws();
        if (_p == _end) _fail("Expecting value", _p);
        switch (*_p) {
            case '{': return _object(level + 1);
            case '[': return _array(level + 1);
            case '"': return Value(_string());
            case 't': _word("true"); return Value(true);
            case 'f': _word("false"); return Value(false);
            case 'n': _word("null"); return Value();
            case 'N': _word("NaN"); return Value(std::numeric_limits<double>::quiet_NaN());
            case 'I': _word("Infinity"); return Value(std::numeric_limits<double>::infinity());
            case '-':
                if (_end - _p > 1 && _p[1] == 'I') {
                    _word("-Infinity");
                    return Value(-std::numeric_limits<double>::infinity());
                }
                return _number();
            default:
                if (is_digit(*_p)) return _number();
                _fail("Expecting value", _p);
        }
    }

    // Members and elements are gathered on scratch stacks shared by all depths
    // (a container's own entries sit above the base it started at), so every
    // dict and list is allocated once at its final size.
    Value _object(int depth) {
        if (depth > JSON_MAX_DEPTH) _fail_depth();
        if (_opens_empty('}')) return Value(Dict());
        const std::size_t base = _members.size();
        do {
            _skip_ws();
            if (_p == _end || *_p != '"') _fail("Expecting property name enclosed in double quotes", _p);
            std::string key = _string();
            _skip_ws();
            if (_p == _end || *_p != ':') _fail("Expecting ':' delimiter", _p);
            ++_p;
            Value v = _value(depth);
            _members.emplace_back(std::move(key), std::move(v));
        } while (_more('}', "Illegal trailing comma before end of object"));
        const auto first = _members.begin() + static_cast<std::ptrdiff_t>(base);
        Dict d;
        d.reserve(static_cast<std::size_t>(_members.end() - first));
        // A repeated key takes the last value and keeps its first place.
        for (auto it = first; it != _members.end(); ++it) d.insert_or_assign(std::move(it->first), std::move(it->second));
        _members.erase(first, _members.end());
        return Value(std::move(d));
    }

    Value _array(int depth) {
        if (depth > JSON_MAX_DEPTH) _fail_depth();
        if (_opens_empty(']')) return Value(List());
        const std::size_t base = _items.size();
        do {
            Value v = _value(depth);
            _items.push_back(std::move(v));
        } while (_more(']', "Illegal trailing comma before end of array"));
        const auto first = _items.begin() + static_cast<std::ptrdiff_t>(base);
        List items(std::make_move_iterator(first), std::make_move_iterator(_items.end()));
        _items.erase(first, _items.end());
        return Value(std::move(items));
    }

    // At an opening bracket: steps over it, and over the closing one too when
    // the container is empty (then true).
    bool _opens_empty(char close) {
        ++_p;
        _skip_ws();
        if (_p < _end && *_p == close) {
            ++_p;
            return true;
        }
        return false;
    }

    // After a member: true when a comma announces another, false at the
    // closing bracket (stepped over).
    bool _more(char close, const char* trailing_comma) {
        _skip_ws();
        if (_p < _end && *_p == ',') {
            const char* comma = _p++;
            _skip_ws();
            if (_p < _end && *_p == close) _fail(trailing_comma, comma);
            return true;
        }
        if (_p < _end && *_p == close) {
            ++_p;
            return false;
        }
        _fail("Expecting ',' delimiter", _p);
    }

    // At the opening quote. Strings without escapes are copied straight from
    // the input; the others are decoded into one reused buffer.
    std::string _string() {
        const char* const open = _p;
        const char* p = _p + 1;
        const char* run = p;
        bool buffered = false;
        for (;;) {
            p = skip_plain(p, _end);
            if (p == _end) _fail("Unterminated string starting at", open);
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                _p = p + 1;
                if (!buffered) return std::string(run, p);
                _buf.append(run, p);
                return std::string(_buf);
            }
            if (c == '\\') {
                if (!buffered) {
                    _buf.clear();
                    buffered = true;
                }
                _buf.append(run, p);
                p = _escape(p, open);
                run = p;
                continue;
            }
            if (c < 0x20) _fail("Invalid control character at", p);
            const std::size_t n = utf8_sequence(p, _end);
            if (n == 0) _fail("Invalid UTF-8 byte " + byte_text(c), p);
            p += n;
        }
    }

    // Four hex digits at p as a number, or -1.
    int _hex4(const char* p) const noexcept {
        if (_end - p < 4) return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(p[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // At a backslash inside a string; appends the character to _buf and returns
    // the position after the escape.
    const char* _escape(const char* p, const char* open) {
        if (_end - p < 2) _fail("Unterminated string starting at", open);
        if (p[1] != 'u') {
            const char c = UNESCAPED[static_cast<unsigned char>(p[1])];
            if (c == 0) _fail("Invalid \\escape", p);
            _buf.push_back(c);
            return p + 2;
        }
        // \uXXXX, a surrogate pair only as two such escapes in a row.
        int cp = _hex4(p + 2);
        if (cp < 0) _fail("Invalid \\uXXXX escape", p);
        const char* next = p + 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            int low = -1;
            if (_end - next >= 2 && next[0] == '\\' && next[1] == 'u') {
                low = _hex4(next + 2);
                if (low < 0) _fail("Invalid \\uXXXX escape", next);
            }
            if (low < 0xDC00 || low > 0xDFFF) _fail("Unpaired surrogate in \\u escape", p);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            next += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            _fail("Unpaired surrogate in \\u escape", p);
        }
        utf8_append(_buf, static_cast<char32_t>(cp));
        return next;
    }

    Value _number() {
        const char* const start = _p;
        const char* p = _p;
        if (*p == '-') ++p;
        if (p == _end || !is_digit(*p)) _fail("Expecting value", start);
        if (*p == '0') {
            ++p;
            if (p < _end && is_digit(*p)) _fail("Leading zeros are not allowed", start);
        } else {
            while (p < _end && is_digit(*p)) ++p;
        }
        const char* const int_end = p;
        if (p < _end && *p == '.') {
            ++p;
            if (p == _end || !is_digit(*p)) _fail("Expecting digits after the decimal point", p);
            while (p < _end && is_digit(*p)) ++p;
        }
        if (p < _end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < _end && (*p == '+' || *p == '-')) ++p;
            if (p == _end || !is_digit(*p)) _fail("Expecting digits in the exponent", p);
            while (p < _end && is_digit(*p)) ++p;
        }
        _p = p;

        if (p == int_end) {
            std::int64_t i = 0;
            if (std::from_chars(start, p, i).ec != std::errc()) throw OverflowError(_at("Integer does not fit in 64 bits", start));
            return Value(i);
        }
        return Value(decimal_to_double(std::string_view(start, static_cast<std::size_t>(p - start))));
    }

    const char* const _begin;
    const char* _p;
    const char* const _end;
    std::string _buf;
    std::vector<std::pair<std::string, Value>> _members;
    std::vector<Value> _items;
};

}  // namespace

bool dump_json_to(std::string& out, const Value& v, const JsonWriteOptions& opts) {
    const std::size_t mark = out.size();
    try {
        Writer(out, opts).write(v, 0);
    } catch (const BudgetSpent&) {
        return false;
    } catch (...) {
        out.resize(mark);
        throw;
    }
    return true;
}

std::string dumps_json(const Value& v, const JsonWriteOptions& opts) {
    std::string out;
    dump_json_to(out, v, opts);
    return out;
}

Value parse_json(std::string_view text) { return Reader(text).document(); }

}  // namespace mosaro
