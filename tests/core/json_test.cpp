/*
 * Pins down how Value trees become JSON text and how text becomes Value trees again. Writer tests
 * compare the output of dumps_json, or of dump_json_to appending to a caller's string, byte for
 * byte. Reader tests compare parsed values and their kinds, or the kind and position carried by a
 * thrown error. The round-trip and depth tests run both directions against each other, so a change
 * to a number form, an escape or the nesting limit has to be made in writer and reader together.
 * The tests share small builder helpers but no mutable state, so their order does not matter.
 */
#include "mosaro/core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace mosaro;

namespace {

// The plain spelling NAN is a macro of <cmath>, so it cannot name a constant here.
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The payload of an empty graph, keys in the order the graph writer builds them.
Value empty_graph_payload() {
    return Value::dict({
        {"schema_version", 1},
        {"graph_version", 1},
        {"graph", Value::dict({
                      {"nodes", Value::list({})},
                      {"links", Value::list({})},
                      {"counters", Value::dict({{"next_node_id", 1}, {"next_attr_id", 100}, {"next_link_id", 1000}})},
                  })},
    });
}

// Switches off only the indent. Sorting stays on by default, so texts compared through this helper
// must list dict keys in sorted order, whatever order the value was built in.
std::string compact(const Value& v) { return dumps_json(v, {.indent = std::nullopt}); }

TEST(JsonWrite, EmptyGraphPayloadForms) {
    const Value payload = empty_graph_payload();
    struct Case {
        const char* name;
        JsonWriteOptions opts;
        const char* text;
    };
    // An empty option set has to equal indent 2 with sorted keys. The other rows change one option
    // each: no indent removes line breaks and the space after the colon, while indent 0 keeps both
    // and drops only the leading spaces. Empty lists stay "[]" in every layout.
    const Case cases[] = {
        {"indent 2, sorted (the file form)", {},
         "{\n"
         "  \"graph\": {\n"
         "    \"counters\": {\n"
         "      \"next_attr_id\": 100,\n"
         "      \"next_link_id\": 1000,\n"
         "      \"next_node_id\": 1\n"
         "    },\n"
         "    \"links\": [],\n"
         "    \"nodes\": []\n"
         "  },\n"
         "  \"graph_version\": 1,\n"
         "  \"schema_version\": 1\n"
         "}"},
        {"compact", {.indent = std::nullopt},
         R"({"graph":{"counters":{"next_attr_id":100,"next_link_id":1000,"next_node_id":1},"links":[],"nodes":[]},)"
         R"("graph_version":1,"schema_version":1})"},
        {"indent 0", {.indent = 0},
         "{\n\"graph\": {\n\"counters\": {\n\"next_attr_id\": 100,\n\"next_link_id\": 1000,\n\"next_node_id\": 1\n},\n"
         "\"links\": [],\n\"nodes\": []\n},\n\"graph_version\": 1,\n\"schema_version\": 1\n}"},
        {"negative indent is indent 0", {.indent = -3},
         "{\n\"graph\": {\n\"counters\": {\n\"next_attr_id\": 100,\n\"next_link_id\": 1000,\n\"next_node_id\": 1\n},\n"
         "\"links\": [],\n\"nodes\": []\n},\n\"graph_version\": 1,\n\"schema_version\": 1\n}"},
        {"insertion order", {.sort_keys = false},
         "{\n"
         "  \"schema_version\": 1,\n"
         "  \"graph_version\": 1,\n"
         "  \"graph\": {\n"
         "    \"nodes\": [],\n"
         "    \"links\": [],\n"
         "    \"counters\": {\n"
         "      \"next_node_id\": 1,\n"
         "      \"next_attr_id\": 100,\n"
         "      \"next_link_id\": 1000\n"
         "    }\n"
         "  }\n"
         "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(dumps_json(payload, c.opts), c.text) << c.name;
}

TEST(JsonWrite, SpacedCompactFormForPeople) {
    const Value v = Value::dict({{"b", Value::list({1, 2.5, Value()})}, {"a", Value::dict({})}});
    EXPECT_EQ(dumps_json(v, {.indent = std::nullopt, .sort_keys = false, .spaced = true}),
              R"({"b": [1, 2.5, null], "a": {}})");
    // The indented form already has ": " and puts its "," at line ends.
    EXPECT_EQ(dumps_json(Value::list({1, 2}), {.indent = 2, .spaced = true}), "[\n  1,\n  2\n]");
}

// A budget stops the writer a little past it, without looking at the rest of
// the value: a failure there goes unnoticed, and a long string is not scanned.
TEST(JsonWrite, AByteBudgetStopsTheTextEarly) {
    // The budget counts only bytes added by this call, not the prefix. The bracket and three items
    // with their commas make 19 bytes, still under 20, so a fourth item and its comma follow and
    // the text ends at 25. With the 7 prefix bytes counted it would have ended sooner.
    List items(100000, Value(12345));
    items.push_back(Value(make_array(std::vector<double>{1, 2})));  // no JSON form, never reached
    std::string out = "prefix:";
    EXPECT_FALSE(dump_json_to(out, Value(items), {.indent = std::nullopt, .max_bytes = 20}));
    EXPECT_EQ(out, "prefix:[12345,12345,12345,12345,");

    out.clear();
    // The opening quote comes on top of the 10 bytes taken from the string, so 11 bytes are
    // written. The invalid byte at the end lies beyond the cut and raises nothing.
    EXPECT_FALSE(dump_json_to(out, Value(std::string(1000, 'x') + "\xff"), {.max_bytes = 10}));
    EXPECT_EQ(out, "\"" + std::string(10, 'x'));
    // A character cut by the budget is not taken for bad UTF-8.
    out.clear();
    // Three bytes would end inside the first three-byte character, after "ab" and one byte of it.
    // The writer finishes that character, giving 5 content bytes, so even a cut text stays valid
    // UTF-8.
    EXPECT_FALSE(dump_json_to(out, Value("ab\u65e5\u672c"), {.max_bytes = 3}));
    EXPECT_EQ(out, "\"ab\u65e5");

    out.clear();
    // A text of exactly max_bytes counts as complete: "[1,2]" is 5 bytes and the call returns
    // true.
    EXPECT_TRUE(dump_json_to(out, Value::list({1, 2}), {.indent = std::nullopt, .max_bytes = 5}));
    EXPECT_EQ(out, "[1,2]");
    // A budget does not hide an error that is met before it runs out. Unlike a budget stop, which
    // leaves its partial text in the string, a throw leaves the earlier content as it was.
    EXPECT_THROW(dump_json_to(out, Value(make_array(std::vector<double>{1})), {.max_bytes = 5}), TypeError);
    EXPECT_EQ(out, "[1,2]");
}

TEST(JsonWrite, ScalarAndStringForms) {
    struct Case {
        Value value;
        std::string text;  // compact form
    };
    // Whole doubles keep ".0", otherwise they would read back as integers. Exponent form begins at
    // 1e16 and below 0.0001: 9999999999999998.0 and 0.0001 are written out, 1e16 and 1e-05 are
    // not. Control characters below 0x20 are escaped, by a short escape where one exists, while
    // "/", 0x7f and non-ASCII text pass through unchanged. The string with a NUL needs its
    // explicit length, since construction from a plain literal would stop at the first byte.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {100.25, "100.25"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15 + 0.5, "1000000000000000.5"},
        {2.5e20, "2.5e+20"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {NAN_, "NaN"},
        {INF, "Infinity"},
        {-INF, "-Infinity"},
        {0, "0"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {true, "true"},
        {false, "false"},
        {Value(), "null"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"节点 Ünïcode 😀", "\"节点 Ünïcode 😀\""},
        {Value::list({1, Value::list({2, Value::list({})}), Value::dict({})}), "[1,[2,[]],{}]"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.text);
}

TEST(JsonWrite, IndentedLayout) {
    // Keys are inserted as pos, in, id, so the sorted default and the unsorted call below give
    // visibly different orders. The empty dict stays on one line at both indents.
    const Value node = Value::dict({{"pos", Value::list({10.0, 20.5})}, {"in", Value::dict({})}, {"id", 3}});
    EXPECT_EQ(dumps_json(node),
              "{\n  \"id\": 3,\n  \"in\": {},\n  \"pos\": [\n    10.0,\n    20.5\n  ]\n}");
    EXPECT_EQ(dumps_json(node, {.indent = 4, .sort_keys = false}),
              "{\n    \"pos\": [\n        10.0,\n        20.5\n    ],\n    \"in\": {},\n    \"id\": 3\n}");
    EXPECT_EQ(dumps_json(Value::list({})), "[]");
    EXPECT_EQ(dumps_json(7), "7");
}

// Plain byte order of UTF-8 gives the same result as code point order. Comparing UTF-16 units
// would not: U+1F600 starts with the unit 0xD83D, which is below 0xFFFF, so the last two keys
// would swap.
TEST(JsonWrite, KeysSortByCodePointAtEveryDepth) {
    // U+FFFF sorts before U+1F600 although it is the "larger" UTF-16 unit.
    const Value keys = Value::dict({{"b", 1}, {"\xF0\x9F\x98\x80", 2}, {"a", 3}, {"\xEF\xBF\xBF", 4}, {"é", 5},
                                    {"\x7f", 6}, {"B", 7}, {"aa", 8}});
    const Value doc = Value::dict({{"z", keys}, {"y", Value::list({keys})}});
    const std::string sorted = R"({"B":7,"a":3,"aa":8,"b":1,")"
                               "\x7f"
                               R"(":6,"é":5,")"
                               "\xEF\xBF\xBF"
                               R"(":4,")"
                               "\xF0\x9F\x98\x80"
                               R"(":2})";
    EXPECT_EQ(compact(doc), R"({"y":[)" + sorted + R"(],"z":)" + sorted + "}");
    // Twelve bytes reach just past the first entry of the inner dict, enough to show that both
    // levels keep insertion order when sorting is off.
    EXPECT_EQ(dumps_json(doc, {.indent = std::nullopt, .sort_keys = false}).substr(0, 12), R"({"z":{"b":1,)");
}

TEST(JsonWrite, ValuesWithoutJsonFormAreRefused) {
    // The dict has begun to be written when the array is met, so the unchanged prefix checked
    // below proves that the partial text was removed again and not merely that nothing had been
    // started.
    const Value with_array = Value::dict({{"ok", 1}, {"img", make_array(std::vector<std::uint8_t>{1, 2, 3})}});
    const Value with_object = Value::list({Value(std::make_shared<int>(5))});
    std::string out = "prefix";
    try {
        dump_json_to(out, with_array);
        FAIL() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "Object of type ndarray is not JSON serializable");
    }
    EXPECT_EQ(out, "prefix");  // nothing half-written is left behind
    EXPECT_THROW(dumps_json(with_object), TypeError);
    // A string that is not UTF-8 would give a file the reader refuses.
    EXPECT_THROW(dumps_json(Value::dict({{"label", "bad \xff byte"}})), ValueError);
    // Keys go through the same UTF-8 check as values. The bytes C0 80 are an overlong form of NUL,
    // which is invalid although each byte looks like part of a sequence.
    EXPECT_THROW(dumps_json(Value::dict({{"bad \xc0\x80 key", 1}})), ValueError);
}

// Builds from the innermost list outward, so no recursion is needed here. The starting empty list
// is already level one, hence depth - 1 wraps: depth 3 gives [[[]]]. Each inner value is moved
// into its wrapper, which an initializer list would not allow because its elements are const.
Value nested_lists(int depth) {
    Value v = Value::list({});
    for (int i = 1; i < depth; ++i) {
        List outer;
        outer.push_back(std::move(v));
        v = Value(std::move(outer));
    }
    return v;
}

// The limit is inclusive: JSON_MAX_DEPTH levels pass and one more is refused. Dicts and lists
// count alike, so a dict around a list of full depth is already one level too deep.
TEST(JsonDepth, LimitHoldsForReaderAndWriter) {
    const std::string ok = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
    EXPECT_EQ(parse_json(ok), nested_lists(JSON_MAX_DEPTH));
    EXPECT_EQ(compact(nested_lists(JSON_MAX_DEPTH)), ok);
    EXPECT_NO_THROW(dumps_json(nested_lists(JSON_MAX_DEPTH)));
    EXPECT_THROW(dumps_json(nested_lists(JSON_MAX_DEPTH + 1)), ValueError);
    EXPECT_THROW(compact(Value::dict({{"a", nested_lists(JSON_MAX_DEPTH)}})), ValueError);
    // Far deeper than any stack would take, unclosed.
    EXPECT_THROW(parse_json(std::string(1'000'000, '[')), ValueError);
    EXPECT_THROW(parse_json(std::string(1'000'000, '{')), ValueError);
}

TEST(JsonRoundTrip, ValuesComeBackEqualAndWriteTheSameText) {
    std::string all_controls;
    // Collects all 32 control characters, NUL included, so that each escape the writer produces is
    // also read back.
    for (char c = 0; c < 0x20; ++c) all_controls.push_back(c);
    // The numbers sit where precision is easily lost. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so an integer routed through double would come back changed. 0.1 + 0.2 needs 17
    // digits, and 5e-324 and 1.7976931348623157e308 are the smallest and largest positive finite
    // doubles.
    const Value values[] = {
        NAN_, -0.0, 1e16, 1e15 + 0.5, 999999999999999.9, 0.0001, 1e-05, 2.5e+20, 5e-324,
        1.7976931348623157e308, 0.1 + 0.2, INF, -INF, 1.0,
        std::int64_t{9007199254740993}, std::numeric_limits<std::int64_t>::min(), true, Value(),
        "节点标签 — ラベル", all_controls, "tab\there", "esc\x1b[0m", "a/b\x7f", "😀 \xEF\xBF\xBF",
        Value::dict({{"\n\"key\\", Value::list({1, 2.5, "x", Value(), false, Value::dict({})})},
                     {"params", Value::dict({{"gain", 0.5}, {"name", "é"}, {"n", -3}, {"nan", NAN_}})}}),
    };
    const JsonWriteOptions forms[] = {{}, {.indent = std::nullopt}, {.indent = 0, .sort_keys = false}};
    for (const auto& v : values) {
        for (const auto& opts : forms) {
            const std::string text = dumps_json(v, opts);
            const Value back = parse_json(text);
            // Holds for NaN too, so Value equality must treat two NaNs as equal, unlike double. It
            // must also ignore key order, because the sorted forms bring "n" back ahead of "name"
            // although the original has them the other way round.
            EXPECT_EQ(back, v) << text;
            EXPECT_EQ(back.kind(), v.kind()) << text;
            EXPECT_EQ(dumps_json(back, opts), text);
        }
    }
    // Comparing numbers cannot tell -0.0 from 0.0, so the sign is checked by itself.
    EXPECT_TRUE(std::signbit(parse_json("-0.0").as_float()));
}

TEST(JsonRead, AcceptedTexts) {
    struct Case {
        std::string text;
        Value value;
    };
    // A fraction or exponent makes a number a float, even a whole one such as 1E2; without either
    // it is an integer, so "-0" is plain 0 and loses its sign. Floats out of range become infinity
    // or zero instead of failing. The 30-digit number is accepted only because of its ".0": the
    // same digits alone are an OverflowError in the error table further down.
    const Case cases[] = {
        {" \t\r\n{ \"a\" :\n[ 1 , 2.5 ] }\n ", Value::dict({{"a", Value::list({1, 2.5})}})},
        {"[NaN,Infinity,-Infinity]", Value::list({NAN_, INF, -INF})},
        {R"("\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t")", "é😀/\"\\\b\f\n\r\t"},
        {R"("\u0000")", std::string("\0", 1)},
        {R"("\u00E9\uD83D\uDE00")", "é😀"},
        {"1E2", 100.0},
        {"-0", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"1e400", INF},
        {"-1e400", -INF},
        {"1e-400", 0.0},
        {"0.1e+1", 1.0},
        {"123456789012345678901234567890.0", 1.2345678901234568e+29},
        {"\"节点\"", "节点"},
    };
    for (const auto& c : cases) {
        const Value v = parse_json(c.text);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(v.kind(), c.value.kind()) << c.text;
    }
    EXPECT_TRUE(std::signbit(parse_json("-1e-400").as_float()));
}

// The later value replaces the earlier one, but the key keeps the position of its first
// appearance, so "a" still comes before "b".
TEST(JsonRead, RepeatedKeyTakesLastValueAtFirstPlace) {
    const Value v = parse_json(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(v.at("a"), Value(3));
    EXPECT_EQ(v.as_dict().keys(), (std::vector<std::string>{"a", "b"}));
}

TEST(JsonRead, ErrorsNameKindAndPosition) {
    struct Case {
        std::string text;
        const char* kind;
        int char_pos;  // all cases are one line: column = char + 1
    };
    const std::string deep_lists = std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']');
    std::string deep_dicts;
    // Each opening is 5 characters long and carries a key, since an object cannot nest directly
    // inside a brace. The first brace beyond the limit therefore stands at character 5 *
    // JSON_MAX_DEPTH.
    for (int i = 0; i <= JSON_MAX_DEPTH; ++i) deep_dicts += "{\"a\":";
    deep_dicts += "1" + std::string(JSON_MAX_DEPTH + 1, '}');
    // The position depends on the fault. A trailing comma is reported at the comma, a malformed
    // escape or lone surrogate at its backslash, and an unclosed string at its opening quote. A
    // leading zero points to the start of the number, but a missing digit points to where it was
    // expected, as in "[1.]" at 3. Leading blanks are skipped first, so "   " fails at its end.
    const Case cases[] = {
        {"\xEF\xBB\xBF{}", "ValueError", 0},                  // byte-order mark
        {"[\"a\xff\"]", "ValueError", 3},                     // invalid byte
        {"[\"\xc0\x80\"]", "ValueError", 2},                  // overlong NUL
        {"[\"\xed\xa0\x80\"]", "ValueError", 2},              // encoded surrogate
        {"[\"\xf4\x90\x80\x80\"]", "ValueError", 2},          // above U+10FFFF
        {"[\"\xe6\x97\"]", "ValueError", 2},                  // truncated sequence
        {"[\"é\", \xff]", "ValueError", 6},                   // positions count characters
        {"[1,2,]", "ValueError", 4},
        {"{\"a\":1,}", "ValueError", 6},
        {"[01]", "ValueError", 1},
        {"-01", "ValueError", 0},
        {R"(["\ud800"])", "ValueError", 2},
        {R"(["\udc00"])", "ValueError", 2},
        {R"("\ud800\u0041")", "ValueError", 1},
        {R"("\ud800\u00G1")", "ValueError", 7},
        {deep_lists, "ValueError", JSON_MAX_DEPTH},
        {deep_dicts, "ValueError", 5 * JSON_MAX_DEPTH},
        {"9223372036854775808", "OverflowError", 0},
        {"[1, -9223372036854775809]", "OverflowError", 4},
        {"123456789012345678901234567890", "OverflowError", 0},
        {"{} x", "ValueError", 3},
        {"[1] [2]", "ValueError", 4},
        {"\"a\tb\"", "ValueError", 2},
        {"", "ValueError", 0},
        {"   ", "ValueError", 3},
        {R"(["\x"])", "ValueError", 2},
        {R"(["\u12G4"])", "ValueError", 2},
        {"['a']", "ValueError", 1},
        {"\"abc", "ValueError", 0},
        {"\"abc\\", "ValueError", 0},
        {"[1.]", "ValueError", 3},
        {"1e+", "ValueError", 3},
        {"-", "ValueError", 0},
        {"+1", "ValueError", 0},
        {".5", "ValueError", 0},
        {"tru", "ValueError", 0},
        {"nan", "ValueError", 0},
        {"-NaN", "ValueError", 0},
        {"{\"a\" 1}", "ValueError", 5},
        {"{1:2}", "ValueError", 1},
        {"[1 2]", "ValueError", 3},
        {std::string("[\"a\0\"]", 5), "ValueError", 3},
    };
    for (const auto& c : cases) {
        // The closing parenthesis is part of the searched text, so "(char 3)" cannot match a
        // message that says "(char 30)". The wording before the position is left open here.
        const std::string where =
            "line 1 column " + std::to_string(c.char_pos + 1) + " (char " + std::to_string(c.char_pos) + ")";
        try {
            parse_json(c.text);
            // Records the failure without leaving the function, so the remaining cases still run.
            // The text is cut to 40 bytes because the deep nesting cases would flood the log.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
        } catch (const Error& e) {
            // The catch takes the common base class, so kind() is what separates a ValueError from
            // an OverflowError.
            EXPECT_STREQ(e.kind(), c.kind) << c.text.substr(0, 40) << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos)
                << c.text.substr(0, 40) << " -> " << e.what() << ", wanted " << where;
        }
    }
}

TEST(JsonRead, PositionCountsLinesAndColumns) {
    try {
        parse_json("{\n  \"a\": 1\n  \"b\": 2\n}");
        FAIL() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Expecting ',' delimiter: line 3 column 3 (char 13)");
    }
}

}  // namespace
