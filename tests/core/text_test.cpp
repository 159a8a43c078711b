/*
 * Pins how core values turn into text and back, and how UTF-8 text is counted, cut, decoded and
 * lowercased. Float formatting is checked in both directions: against fixed text, and by parsing
 * the result back to the same double. Refused conversions go through expect_throws, which tells a
 * wrong kind of value, unreadable content and a number out of range apart by exception type. The
 * UTF-8 tests keep byte sizes and character counts separate, also for input that is not valid
 * UTF-8. The tests share only constants, so they can run in any order.
 */
#include "mosaro/core/text.hpp"
#include "mosaro/core/unicode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mosaro;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Plain digits are used from 0.0001 up to just below 1e16, and exponent form outside that range:
// 9999999999999998.0 stays plain and 1e16 does not. Plain whole numbers keep ".0", and exponents
// have at least two digits. 123456789012345678.0 shows 17 significant digits, which are enough to
// identify a double.
TEST(FormatFloat, MatchesTheShortestRoundTripLayout) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {100.25, "100.25"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.000123, "0.000123"},
        {-0.000012345, "-1.2345e-05"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {2.5e20, "2.5e+20"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-3.25, "-3.25"},
        {NaN, "nan"},
        {Inf, "inf"},
        {-Inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.x), c.text) << c.text;
}

TEST(FormatFloat, ReadsBackToTheSameDouble) {
    for (double x : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 6.02214076e23, 1e16 - 2, 123.456e-10}) {
        // Compared without a tolerance on purpose: one digit too few in the text would read back
        // as a neighbouring double.
        EXPECT_EQ(*parse_float(format_float(x)), x);
    }
}

// Floats are cut toward zero, so 2.9 gives 2 and -2.9 gives -2; rounding down would give -3. Text
// may have surrounding whitespace and a sign. The last two rows are the limits of the range; the
// magnitude of INT64_MIN does not fit a positive int64, so it cannot be parsed as one and negated
// afterwards.
TEST(ToInt, ConvertsAsTheIntegerValueOf) {
    struct Case {
        Value v;
        std::int64_t expected;
    };
    const Case cases[] = {
        {Value(7), 7},
        {Value(true), 1},
        {Value(false), 0},
        {Value(2.9), 2},
        {Value(-0.5), 0},
        {Value(0.9), 0},
        {Value(-2.9), -2},
        {Value("2"), 2},
        {Value("  -17 \n"), -17},
        {Value("+5"), 5},
        {Value("9223372036854775807"), INT64_MAX},
        {Value("-9223372036854775808"), INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(to_int(c.v), c.expected) << repr(c.v);
}

// Passes when fn throws E or a class derived from it. The handler for E has to come before the
// general one, which would otherwise catch it first. Failures are recorded without ending the
// test, so later calls still run, and what names the case because the reported line is in this
// helper.
template <class E>
void expect_throws(auto&& fn, const char* what) {
    try {
        fn();
        ADD_FAILURE() << what << ": no exception";
    } catch (const E&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": wrong kind " << describe(e);
    }
}

// Text must be a whole integer, so "1.5" is refused although the float 1.5 would be cut to 1. NaN
// has no integer value and is a ValueError, while infinities and finite numbers out of range
// overflow: "9223372036854775808" is one more than INT64_MAX.
TEST(ToInt, RefusesWhatIsNotAnInteger) {
    expect_throws<TypeError>([] { to_int(Value()); }, "none");
    expect_throws<TypeError>([] { to_int(Value(List{})); }, "list");
    expect_throws<TypeError>([] { to_int(Value(Dict{})); }, "dict");
    expect_throws<ValueError>([] { to_int(Value("x")); }, "text");
    expect_throws<ValueError>([] { to_int(Value("1.5")); }, "decimal text");
    expect_throws<ValueError>([] { to_int(Value("")); }, "empty text");
    expect_throws<ValueError>([] { to_int(Value("- 1")); }, "split sign");
    expect_throws<ValueError>([] { to_int(Value(NaN)); }, "nan");
    expect_throws<OverflowError>([] { to_int(Value(Inf)); }, "inf");
    expect_throws<OverflowError>([] { to_int(Value(-Inf)); }, "-inf");
    expect_throws<OverflowError>([] { to_int(Value(1e19)); }, "huge float");
    expect_throws<OverflowError>([] { to_int(Value("9223372036854775808")); }, "huge text");
}

// Too large a number in text becomes infinity here, where to_int raises an error. The names of
// infinity and NaN are read in any case, but "nan(1)" and "0x10", which strtod accepts, are
// refused.
TEST(ToFloat, ConvertsAsTakenAsAFloat) {
    EXPECT_EQ(to_float(Value(3)), 3.0);
    EXPECT_EQ(to_float(Value(true)), 1.0);
    EXPECT_EQ(to_float(Value(" 2.5 ")), 2.5);
    EXPECT_EQ(to_float(Value("1e3")), 1000.0);
    EXPECT_EQ(to_float(Value(".5")), 0.5);
    EXPECT_EQ(to_float(Value("-INF")), -Inf);
    EXPECT_EQ(to_float(Value("Infinity")), Inf);
    EXPECT_EQ(to_float(Value("1e999")), Inf);
    EXPECT_TRUE(std::isnan(to_float(Value("nAn"))));
    expect_throws<ValueError>([] { to_float(Value("nan(1)")); }, "nan payload");
    expect_throws<ValueError>([] { to_float(Value("0x10")); }, "hex");
    expect_throws<ValueError>([] { to_float(Value("abc")); }, "text");
    expect_throws<TypeError>([] { to_float(Value()); }, "none");
    expect_throws<TypeError>([] { to_float(Value(List{})); }, "list");
}

// A string stands as it is at the top level but is quoted inside a container. Single quotes are
// the default; "it's" contains one and gets double quotes instead.
TEST(ToText, GivesTheUsualTextForms) {
    EXPECT_EQ(to_text(Value()), "None");
    EXPECT_EQ(to_text(Value(true)), "True");
    EXPECT_EQ(to_text(Value(-12)), "-12");
    EXPECT_EQ(to_text(Value(3.0)), "3.0");
    EXPECT_EQ(to_text(Value("as is")), "as is");
    EXPECT_EQ(to_text(Value::list({1, "a", 2.5})), "[1, 'a', 2.5]");
    EXPECT_EQ(to_text(Value::dict({{"k", Value()}, {"it's", "q\"x"}})), "{'k': None, \"it's\": 'q\"x'}");
    EXPECT_EQ(repr(Value("tab\there\x01")), "'tab\\there\\x01'");
}

// The result tells whether the whole value was written. The budget is where writing stops, not a
// hard limit on size: with 10, the output is the bracket and four items of three characters, 13 in
// all, and the list stays open.
TEST(ReprTo, StopsAfterItsBudgetAndCapsDepth) {
    std::string out;
    EXPECT_TRUE(repr_to(out, Value::list({1, "a"})));
    EXPECT_EQ(out, "[1, 'a']");

    out.clear();
    EXPECT_FALSE(repr_to(out, Value(List(100000, Value(7))), 10));
    EXPECT_EQ(out, "[7, 7, 7, 7, ");
    out.clear();
    EXPECT_FALSE(repr_to(out, Value(std::string(100000, 'q')), 5));
    EXPECT_EQ(out, "'qqqqqq'");

    Value deep;
    // Builds 1002 nested lists around a None. The outer 1000 appear as brackets and the next one
    // as "[...]", so neither the innermost list nor the None is shown.
    for (int i = 0; i < 1002; ++i) {
        List outer;
        outer.push_back(std::move(deep));
        deep = Value(std::move(outer));
    }
    const std::string text = repr(deep);
    EXPECT_EQ(text, std::string(1000, '[') + "[...]" + std::string(1000, ']'));
}

TEST(Utf8, LengthsAndCutsCountCharacters) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("abc"), 3u);
    // The four characters take 1, 2, 3 and 4 bytes. A prefix of two characters is therefore 3
    // bytes, one of three is 6, and a limit beyond the end gives all 10.
    EXPECT_EQ(utf8_length("h\u00e9\u65e5\U0001F600"), 4u);
    EXPECT_EQ(utf8_prefix_size("h\u00e9\u65e5\U0001F600", 2), 3u);
    EXPECT_EQ(utf8_prefix_size("h\u00e9\u65e5\U0001F600", 3), 6u);
    EXPECT_EQ(utf8_prefix_size("h\u00e9\u65e5\U0001F600", 9), 10u);
    EXPECT_EQ(utf8_prefix_size("abc", 0), 0u);
    // A stray byte is a character of its own, so that a limit in characters
    // also bounds text that is not UTF-8.
    EXPECT_EQ(utf8_length("a\x80" "b"), 3u);
    EXPECT_EQ(utf8_prefix_size("a\x80" "b", 1), 1u);
    EXPECT_EQ(utf8_prefix_size("a\x80" "b", 2), 2u);
    EXPECT_EQ(utf8_length(std::string(5000, '\x80')), 5000u);
    EXPECT_EQ(utf8_prefix_size(std::string(5000, '\x80'), 2000), 2000u);
    EXPECT_EQ(utf8_prefix_size("\xE6\x97", 1), 1u);  // a cut-off sequence: its bytes count one by one
}

// The code points lie at the edges of each encoded length: U+07FF is the last with two bytes,
// U+0800 the first with three, U+FFFF the last with three and U+10000 the first with four.
TEST(Utf8, DecodeAndAppendRoundTripEveryLength) {
    for (const char32_t cp : {U'\u00e9', U'\u07ff', U'\u0800', U'\u65e5', U'\uffff', U'\U00010000', U'\U0001F600',
                              U'\U0010FFFF'}) {
        std::string s;
        utf8_append(s, cp);
        const auto [decoded, len] = utf8_decode(s);
        EXPECT_EQ(decoded, cp);
        EXPECT_EQ(len, s.size());
    }
    // A length of 0 marks ill-formed input; a loop that advances by the length must handle it or
    // it would never move on.
    EXPECT_EQ(utf8_decode("\xC0\x80").second, 0u) << "an overlong form is ill-formed";
}

TEST(Utf8, LowerMapsEveryCharacterOneToOneAndKeepsStrayBytes) {
    EXPECT_EQ(utf8_lower("ReRoute 42"), "reroute 42");
    EXPECT_EQ(utf8_lower("\u00c4PFEL \u03a3\u039f\u03a6\u0399\u0391 \u042f"),
              "\u00e4pfel \u03c3\u03bf\u03c6\u03b9\u03b1 \u044f");
    EXPECT_EQ(utf8_lower("STRA\u00dfE"), "stra\u00dfe") << "no one-to-many mappings";
    EXPECT_EQ(utf8_lower("A\x80" "B\xE6\x97"), "a\x80" "b\xE6\x97");
    EXPECT_EQ(utf8_lower("\U0001F600x"), "\U0001F600x");
}

}  // namespace
