// The previews' text form: JSON on one line or indented, repr for what JSON
// cannot express, lengths in characters, cut between characters, and long
// values never written out whole.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "mosaro/core/unicode.hpp"

using namespace mosaro;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(PreviewText, ValuesReadAsJsonOnOneLineOrIndented) {
    struct Row {
        Value value;
        std::string inline_text;
        std::string panel_text;
    };
    const std::vector<Row> rows = {
        {42, "42", "42"},
        {2.5, "2.5", "2.5"},
        {2.0, "2.0", "2.0"},
        {true, "true", "true"},
        {Value(), "null", "null"},
        {"abc", "\"abc\"", "\"abc\""},
        {"a\nb", "\"a\\nb\"", "\"a\\nb\""},
        {"héllo", "\"héllo\"", "\"héllo\""},
        {List{}, "[]", "[]"},
        {Dict{}, "{}", "{}"},
        {Value::list({7}), "[7]", "[\n  7\n]"},
        {Value::dict({{"a", 1}}), "{\"a\": 1}", "{\n  \"a\": 1\n}"},
        {Value::dict({{"b", 1}, {"a", Value::list({1.5, NAN})}}), "{\"b\": 1, \"a\": [1.5, NaN]}",
         "{\n  \"b\": 1,\n  \"a\": [\n    1.5,\n    NaN\n  ]\n}"},
        // What JSON cannot express shows its repr.
        {Value(editor_test::image(2, 3)), "array(dtype=uint8, shape=(2, 3, 3))", "array(dtype=uint8, shape=(2, 3, 3))"},
        {Value::list({1, Value(editor_test::image(1, 1, 1))}), "[1, array(dtype=uint8, shape=(1, 1))]",
         "[1, array(dtype=uint8, shape=(1, 1))]"},
        {Value(std::string("\xff")), "'\\xff'", "'\\xff'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(repr(row.value));
        EXPECT_EQ(_preview_text(row.value, false, INLINE_TEXT_MAX_CHARS).text, row.inline_text);
        EXPECT_EQ(_preview_text(row.value, true, PANEL_TEXT_MAX_CHARS).text, row.panel_text);
        EXPECT_FALSE(_preview_text(row.value, false, INLINE_TEXT_MAX_CHARS).clipped);
    }
}

TEST(PreviewText, TextsAreCutAfterTheirLimitInCharacters) {
    // A text value of n characters is n + 2 with its quotes.
    const auto text_of = [](std::size_t n, std::string_view ch = "x") { return Value(repeat(ch, n)); };
    struct Row {
        const char* what;
        Value value;
        std::size_t limit;
        bool clipped;
        std::size_t chars;  // of the text shown, "..." included
    };
    const std::vector<Row> rows = {
        {"240 exactly", text_of(238), 240, false, 240},
        {"241", text_of(239), 240, true, 243},
        {"240 non-ASCII", text_of(238, "é"), 240, false, 240},
        {"241 non-ASCII", text_of(239, "日"), 240, true, 243},
        {"4096 exactly", text_of(4094), 4096, false, 4096},
        {"4095 characters and the quotes", text_of(4095), 4096, true, 4099},
        {"four-byte characters", text_of(300, "😀"), 240, true, 243},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PreviewText t = _preview_text(row.value, row.limit == PANEL_TEXT_MAX_CHARS, row.limit);
        EXPECT_EQ(t.clipped, row.clipped);
        EXPECT_EQ(utf8_length(t.text), row.chars);
        if (row.clipped) {
            EXPECT_TRUE(t.text.ends_with("...")) << t.text;
        }
    }
    // The cut falls between characters: the text before "..." is whole UTF-8.
    const std::string cut = _preview_text(text_of(300, "😀"), false, 240).text;
    EXPECT_EQ(cut, "\"" + repeat("😀", 239) + "...");
}

TEST(PreviewText, ClipCharsCountsCodePoints) {
    EXPECT_EQ(clip_chars("abc", 3), "abc");
    EXPECT_EQ(clip_chars("abcd", 3), "abc...");
    EXPECT_EQ(clip_chars("", 0), "");
    EXPECT_EQ(clip_chars("a", 0), "...");
    EXPECT_EQ(clip_chars("日本語です", 3), "日本語...");
    EXPECT_EQ(clip_chars("日本語", 3), "日本語");
    EXPECT_EQ(clip_chars("a😀b", 2), "a😀...");

    // Drawn frame after frame: a text within the limit is handed back as it
    // is; a cut one is written into the buffer, which is used again.
    std::string buffer;
    const std::string label = repeat("é", 5000);
    EXPECT_EQ(clip_chars(label, 5000, buffer).data(), label.data());
    EXPECT_EQ(clip_chars(label, 4096, buffer), repeat("é", 4096) + "...");
    const char* storage = buffer.data();
    EXPECT_EQ(clip_chars(label, 10, buffer), repeat("é", 10) + "...");
    EXPECT_EQ(buffer.data(), storage);
}

// A value far larger than anything shown is written only as far as needed:
// its text stops a little past the limit, whether JSON or repr writes it.
TEST(PreviewText, LongValuesAreWrittenOnlyAsFarAsShown) {
    List big(200'000, Value(123456789));
    const PreviewText json = _preview_text(Value(big), false, 240);
    EXPECT_TRUE(json.clipped);
    EXPECT_EQ(json.text.substr(0, 21), "[123456789, 123456789");
    EXPECT_EQ(utf8_length(json.text), 243u);

    big.front() = Value(editor_test::image(1, 1, 1));  // JSON fails at once: repr
    const PreviewText text = _preview_text(Value(big), false, 240);
    EXPECT_TRUE(text.clipped);
    EXPECT_EQ(text.text.substr(0, 35), "[array(dtype=uint8, shape=(1, 1)), ");

    const PreviewText huge_string = _preview_text(Value(std::string(50'000'000, 'x')), true, 4096);
    EXPECT_EQ(utf8_length(huge_string.text), 4099u);
}
