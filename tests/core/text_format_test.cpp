// Format specifications over values and format strings with named fields.

#include "mosaro/core/text_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

using namespace mosaro;

namespace {

// One row of a table: formatting value by spec must give exactly expected. The literal in a row
// picks the kind of Value, so 3 and 3.0 are different cases even where the text agrees.
struct SpecCase {
    Value value;
    std::string spec;
    std::string expected;
};

// Binds exactly two names, so a pattern that uses another name has to fail. The map holds pointers
// to the arguments; temporaries made for a call live until its full expression ends, which is long
// enough for format_fields to read them.
std::string fields(std::string_view pattern, const Value& value, const Value& key) {
    return format_fields(pattern, {{"value", &value}, {"key", &key}});
}

}  // namespace

TEST(FormatValue, SpecificationsByKindOfValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Some rows sit on a switch of layout. With ".4" and no type, 1234.0 has exponent 3 and turns
    // to exponent form, while 123.0 keeps its text form. With "g" and its default of six digits,
    // 100000.0 stays plain and 1000000.0 does not. 9.9996 with ".4g" is rounded to 10.00 before
    // the trailing zeros go, giving "10". Zero padding counts the sign: -42 in "08" has five
    // zeros. The literal "\xc3\xa9" "ab" is split because a and b would otherwise be read as hex
    // digits of the escape.
    const std::vector<SpecCase> cases = {
        // Empty specification: the text form.
        {2.0, "", "2.0"},
        {1e16, "", "1e+16"},
        {true, "", "True"},
        {Value(), "", "None"},
        {Value::list({1, "a"}), "", "[1, 'a']"},
        // Floats without a type keep their text form inside the padding.
        {2.0, ">8", "     2.0"},
        {1234567.0, ",", "1,234,567.0"},
        {1234.0, ".4", "1.234e+03"},
        {123.0, ".4", "123.0"},
        {1.5, ".4", "1.5"},
        // Fixed, exponent, general and percent.
        {3, ".2f", "3.00"},
        {1234.5, ",.2f", "1,234.50"},
        {-0.0, ".2f", "-0.00"},
        {0.5, "%", "50.000000%"},
        {0.25, ".1%", "25.0%"},
        {0.001234, "e", "1.234000e-03"},
        {1234.5, "E", "1.234500E+03"},
        {3.14159265, ".6g", "3.14159"},
        {2.0, ".6g", "2"},
        {2.5e6, ".6g", "2.5e+06"},
        {1e-7, ".6g", "1e-07"},
        {0.0, "g", "0"},
        {100000.0, "g", "100000"},
        {1000000.0, "g", "1e+06"},
        {0.0001, "g", "0.0001"},
        {9.9996, ".4g", "10"},
        {nan, ".6g", "nan"},
        {-inf, ".6g", "-inf"},
        {inf, "F", "INF"},
        {12, "f", "12.000000"},
        // Integers, signs, alignment and zero padding.
        {1234567, ",", "1,234,567"},
        {std::numeric_limits<std::int64_t>::min(), ",", "-9,223,372,036,854,775,808"},
        {3, "+d", "+3"},
        {3, " d", " 3"},
        {-3, "+", "-3"},
        {-42, "=8", "-     42"},
        {42, "08", "00000042"},
        {-42, "08", "-0000042"},
        {5, "*^7", "***5***"},
        {5, "<3", "5  "},
        {true, ">3", "  1"},
        {false, "d", "0"},
        // Strings: left-aligned, precision cuts code points, fill may be any character.
        {"ab", ">8", "      ab"},
        {"ab", "^5", " ab  "},
        {"ab", "s", "ab"},
        {"h\xc3\xa9llo", ".2", "h\xc3\xa9"},
        {"ab", "\xc3\xa9>4", "\xc3\xa9\xc3\xa9" "ab"},
        {"\xc3\xa9", ">3", "  \xc3\xa9"},
        {"ab", "05", "ab000"},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(to_text(c.value) + " with '" + c.spec + "'");
        EXPECT_EQ(format_value(c.value, c.spec), c.expected);
    }
}

TEST(FormatValue, RefusesWhatTheKindDoesNotTake) {
    // Each row breaks one rule for its kind: a precision or "s" on an integer, a sign, comma or
    // "=" on a string, padding on None, a width or precision that is too large, a point without
    // digits, or text left over after the type.
    const std::vector<std::pair<Value, std::string>> refused = {
        {"fast", ".2f"}, {2.5, "d"},   {12, ".2"},   {12, "s"},    {"ab", "+"},   {"ab", ","},
        {"ab", "=5"},    {Value(), ">5"}, {Value::list({1}), "s"}, {7, "x"}, {7, "#d"}, {7, "_"},
        {7, "010,"},     {1, ">99999"}, {1.0, ".99999f"}, {1, ".f"}, {1, "5.2fx"},
    };
    for (const auto& [value, spec] : refused) {
        SCOPED_TRACE(to_text(value) + " with '" + spec + "'");
        EXPECT_THROW(format_value(value, spec), ValueError);
    }
}

// Doubled braces are taken in pairs from the left: "{{{value}}}" is a literal brace, the field,
// and a literal brace, hence "{1}".
TEST(FormatFields, NamedFieldsAndLiteralBraces) {
    EXPECT_EQ(fields("{value:.2f} m/s", 3, "speed"), "3.00 m/s");
    EXPECT_EQ(fields("{key} = {value}", 5, "k"), "k = 5");
    EXPECT_EQ(fields("{{value}}", 1, "k"), "{value}");
    EXPECT_EQ(fields("{{{value}}}", 1, "k"), "{1}");
    EXPECT_EQ(fields("", 7, "k"), "");
    EXPECT_EQ(fields("100%d {value}%", 7, "k"), "100%d 7%");

    // Only a plain known name is a field: positions, attributes, indexing, conversions and nested
    // fields are refused, and so are unbalanced braces. In the last pattern the field itself is
    // valid for 7, so the lone closing brace must cause the failure.
    for (const char* bad : {"{}", "{0}", "{other}", "{value.x}", "{value[0]}", "{value!r}", "{value:{key}}",
                            "{value", "value}", "{value:.2f} m/s }"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(fields(bad, 7, "k"), ValueError);
    }
    // A specification the value refuses fails the whole text.
    EXPECT_THROW(fields("{value:.2f} m/s", "fast", "speed"), ValueError);
}
