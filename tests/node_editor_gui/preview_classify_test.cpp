// How the previews read values: the inline form chosen for each kind of value,
// image and series tests, and the sizes of images and series plots.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor_fixture.hpp"

using namespace mosaro;
using editor_test::image;
using Kind = InlineForm::Kind;

namespace {

// Checks, without drawing anything, how a value is sorted into a preview form and how large its
// preview becomes. _inline_form picks the form and its label, _try_image_spec and _try_series_1d
// tell whether a value is an image or a series, and _image_draw_size and _series_plot_params turn
// extents and numbers into sizes and axis limits. Most tests walk a table of inputs and expected
// results, with a trace that names the failing row. Two limits recur: the first 16 items of a list
// are tested for being numbers, and 2048 points are kept unless the caller asks for another count.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Holds the integers 0 to n - 1, so numbers(16) fills exactly the part of a list that is tested
// item by item.
List numbers(std::size_t n) {
    List out;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(static_cast<std::int64_t>(i));
    return out;
}

// A type the previews know nothing about, for the row that has to end up as text.
struct Opaque {};

}  // namespace

TEST(PreviewClassify, EachValueGetsTheFirstInlineFormThatFits) {
    // "abc" has index 16, the first one past the tested items, so it is noticed when the list is
    // converted and not before.
    List sixteen_then_text = numbers(16);
    sixteen_then_text.emplace_back("abc");
    List sixteen_then_number_text = numbers(16);
    // This text does convert to a number, blanks and all, so the list remains a series of 17.
    sixteen_then_number_text.emplace_back(" 7 ");
    const ArrayPtr rgb = image(480, 640, 3);

    struct Row {
        const char* what;
        Value value;
        Kind kind;
        std::string label;
    };
    // The order of the tests decides: four numbers are a colour and two a pair before a series is
    // considered, so three numbers make a series. Bools do not count as numbers, which turns {1,
    // true, 0, 1} into text. The float image is still an image, as its element type plays no part
    // in choosing the form. A series label counts the points kept, hence 2048 for 5000 numbers.
    const std::vector<Row> rows = {
        {"colour", Value::list({0.2, 0.4, 0.6, 1.0}), Kind::Colour, "(0.200, 0.400, 0.600, 1.000)"},
        {"colour, unclamped ints", Value::list({255, 128, 0, 255}), Kind::Colour,
         "(255.000, 128.000, 0.000, 255.000)"},
        {"pair", Value::list({3, 4.25}), Kind::Pair, "(3.000, 4.250)"},
        {"true", true, Kind::Bool, "true"},
        {"false", false, Kind::Bool, "false"},
        {"int", 42, Kind::Int, "42"},
        {"negative int", -12, Kind::Int, "-12"},
        {"zero", 0, Kind::Int, "0"},
        {"float, six digits", 3.14159265, Kind::Float, "3.14159"},
        {"float, whole", 2.0, Kind::Float, "2"},
        {"float, tenth", 0.1, Kind::Float, "0.1"},
        {"float, large", 2.5e6, Kind::Float, "2.5e+06"},
        {"float, tiny", 1e-7, Kind::Float, "1e-07"},
        {"float, 1e20", 1e20, Kind::Float, "1e+20"},
        {"nan", NaN, Kind::Float, "nan"},
        {"negative nan", -NaN, Kind::Float, "nan"},
        {"inf", Inf, Kind::Float, "inf"},
        {"-inf", -Inf, Kind::Float, "-inf"},
        {"three numbers", Value::list({3, 4, 5}), Kind::Series, "series[3]"},
        {"5000 numbers, 2048 kept", Value(numbers(5000)), Kind::Series, "series[2048]"},
        {"a number text after the 16 tested", Value(sixteen_then_number_text), Kind::Series, "series[17]"},
        {"1-D array", Value(make_array(std::vector<double>{1, 2, 3, 4, 5})), Kind::Series, "series[5]"},
        {"image", Value(rgb), Kind::Image, ""},
        {"float image", Value(make_array(std::vector<double>(12, 0.5), {2, 2, 3})), Kind::Image, ""},
        {"one item", Value::list({7}), Kind::Text, ""},
        {"four items, a bool among them", Value::list({1, true, 0, 1}), Kind::Text, ""},
        {"bools", Value::list({true, false}), Kind::Text, ""},
        {"texts", Value::list({"1", "2"}), Kind::Text, ""},
        {"16 numbers, then a text that is none", Value(sixteen_then_text), Kind::Text, ""},
        {"dict", Value::dict({{"a", 1}}), Kind::Text, ""},
        {"text", "abc", Kind::Text, ""},
        {"none", Value(), Kind::Text, ""},
        {"array with two channels", Value(make_array(std::vector<std::uint8_t>(8), {2, 2, 2})), Kind::Text, ""},
        {"one-element array", Value(make_array(std::vector<double>{1.0})), Kind::Text, ""},
        {"opaque object", Value(std::make_shared<Opaque>()), Kind::Text, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const InlineForm form = _inline_form(row.value);
        EXPECT_EQ(form.kind, row.kind);
        // Images and texts leave the label empty; the other forms put their whole text there.
        EXPECT_EQ(form.label, row.label);
    }

    // The channels are kept as given, neither clamped to 1 nor divided by 255.
    EXPECT_EQ(_inline_form(Value::list({255, 128, 0, 255})).numbers, (std::vector<double>{255, 128, 0, 255}));
    EXPECT_EQ(_inline_form(Value(numbers(5000))).numbers.size(), 2048u);
    EXPECT_EQ(_inline_form(Value(sixteen_then_number_text)).numbers.back(), 7.0);
    EXPECT_EQ(_inline_form(Value(rgb)).image->w, 640);
}

// Extents run height, width, channels, so {480, 640, 3} has w = 640 and h = 480. Two extents mean
// one channel, and an empty {0, 0} array still counts as an image.
TEST(PreviewClassify, ImageSpecsComeFromTwoOrThreeExtentsWithOneThreeOrFourChannels) {
    struct Row {
        std::vector<std::size_t> shape;
        bool image;
        std::int64_t w, h, c;
    };
    const std::vector<Row> rows = {
        {{480, 640}, true, 640, 480, 1},   {{480, 640, 1}, true, 640, 480, 1}, {{480, 640, 3}, true, 640, 480, 3},
        {{480, 640, 4}, true, 640, 480, 4}, {{0, 0}, true, 0, 0, 1},          {{480, 640, 2}, false, 0, 0, 0},
        {{640}, false, 0, 0, 0},            {{2, 2, 3, 1}, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // The element count has to match the shape: {480, 640, 3} needs 921600 elements, {0, 0}
        // none.
        std::size_t n = 1;
        for (const std::size_t d : row.shape) n *= d;
        const auto spec = _try_image_spec(Value(make_array(std::vector<std::uint8_t>(n), row.shape)));
        SCOPED_TRACE(::testing::PrintToString(row.shape));
        // An assertion and not an expectation, because the lines below read through spec.
        ASSERT_EQ(spec.has_value(), row.image);
        if (!spec) continue;
        EXPECT_EQ(spec->w, row.w);
        EXPECT_EQ(spec->h, row.h);
        EXPECT_EQ(spec->c, row.c);
        EXPECT_EQ(spec->dtype, "uint8");
    }
    // Other element types give a spec too and are reported by name, so whoever draws the image can
    // refuse them.
    EXPECT_EQ(_try_image_spec(Value(make_array(std::vector<double>(4), {2, 2})))->dtype, "float64");
    EXPECT_EQ(_try_image_spec(Value(make_array(std::vector<std::int64_t>(4), {2, 2})))->dtype, "int64");
    // Nested lists are no image even when their shape would fit; it takes an array.
    EXPECT_FALSE(_try_image_spec(Value::list({Value::list({1, 2}), Value::list({3, 4})})));
}

TEST(PreviewClassify, TheFingerprintNamesTheArrayObjectNotItsAddressOrPixels) {
    const ArrayPtr a = image(4, 4);
    const ImageSpec first = *_try_image_spec(Value(a));
    EXPECT_EQ(_try_image_spec(Value(a))->fp, first.fp);
    // The identity is the array's serial number, so asking twice about the same object gives the
    // same fingerprint.
    EXPECT_EQ(first.fp.identity, a->serial());

    // An equal copy is another object.
    const auto copy = std::make_shared<const NdArray>(*a);
    // Equality compares the contents, so equal arrays may still carry different serial numbers, as
    // the next check requires.
    EXPECT_EQ(*copy, *a);
    EXPECT_NE(_try_image_spec(Value(copy))->fp, first.fp);

    // A new array that may well take the freed place of an old one is still new.
    std::uint64_t old_serial = 0;
    {
        // The array is freed at the end of this block, and its memory may go to the next one of
        // the same size. An identity made from the address could then take the new array for the
        // old.
        const ArrayPtr gone = image(4, 4);
        old_serial = gone->serial();
    }
    EXPECT_NE(_try_image_spec(Value(image(4, 4)))->fp.identity, old_serial);
}

TEST(PreviewClassify, SeriesComeFromNumberListsAndOneDimensionalArrays) {
    List with_nan{1.0, NaN, 2.0};
    struct Row {
        const char* what;
        Value value;
        std::size_t max_points;
        // Empty where the value is no series, which is not the same as a series without points.
        std::optional<std::vector<double>> series;
    };
    // A series needs at least two points. Among the tested items a text such as "1" is refused
    // although it reads as a number, and so is a bool.
    const std::vector<Row> rows = {
        {"two ints", Value::list({1, 2}), 2048, std::vector<double>{1, 2}},
        {"mixed", Value::list({1, 2.5, 3}), 2048, std::vector<double>{1, 2.5, 3}},
        {"one item", Value::list({1}), 2048, std::nullopt},
        {"empty", Value(List{}), 2048, std::nullopt},
        {"a bool second", Value::list({1, true}), 2048, std::nullopt},
        {"texts", Value::list({"1", "2"}), 2048, std::nullopt},
        {"int array", Value(make_array(std::vector<std::int64_t>{4, 5})), 2048, std::vector<double>{4, 5}},
        {"uint8 array", Value(make_array(std::vector<std::uint8_t>{0, 255, 1})), 2048,
         std::vector<double>{0, 255, 1}},
        {"array of one", Value(make_array(std::vector<double>{1})), 2048, std::nullopt},
        {"2-D array", Value(make_array(std::vector<double>(12), {3, 4})), 2048, std::nullopt},
        {"dict", Value::dict({{"a", 1}, {"b", 2}}), 2048, std::nullopt},
        {"number", 5, 2048, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(_try_series_1d(row.value, row.max_points), row.series);
    }

    // Checked outside the table because NaN is unequal to itself, so comparing whole vectors would
    // fail. The NaN has to stay in its place and not be dropped.
    const auto kept = _try_series_1d(Value(with_nan));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::isnan((*kept)[1]));

    EXPECT_EQ(_try_series_1d(Value(numbers(5000)))->size(), 2048u);
    // The larger limit leaves all 5000 points in place; the array of 10000 in the next check is
    // cut to 8192.
    EXPECT_EQ(_try_series_1d(Value(numbers(5000)), 8192)->size(), 5000u);
    EXPECT_EQ(_try_series_1d(Value(make_array(std::vector<double>(10000, 1.0))), 8192)->size(), 8192u);
}

// A list that passes the test of its first 16 items but holds something past
// them that is no number is no series: it is shown as text, not an error.
TEST(PreviewClassify, AnItemPastTheTestedOnesThatIsNoNumberMakesNoSeries) {
    for (const Value& bad : {Value("abc"), Value(), Value::list({1})}) {
        // The 16 numbers pass the first test, so it is the conversion of the item after them that
        // has to fail quietly.
        List items = numbers(16);
        items.push_back(bad);
        EXPECT_FALSE(_try_series_1d(Value(items))) << repr(bad);
    }
    // Past max_points nothing is converted.
    List long_list = numbers(20);
    // The text has index 20 and the limit below is 18, so the conversion stops before reaching it.
    long_list.emplace_back("abc");
    EXPECT_EQ(_try_series_1d(Value(long_list), 18)->size(), 18u);
}

TEST(PreviewClassify, ImagesAreScaledIntoTheirBounds) {
    struct Row {
        const char* what;
        double w, h, max_w, max_h, avail_x;
        ImVec2 size;
    };
    // The smaller ratio wins: 640x480 in 280x220 gives 280 / 640 = 0.4375 against 220 / 480 =
    // 0.458, hence 280x210. Small images grow as well: 4x4 is scaled by 55. For 1000x1 the height
    // comes to 0.28 and is raised to 1.
    const std::vector<Row> rows = {
        {"640x480, wide window", 640, 480, 280, 220, 1000, {280, 210}},
        {"640x480, 140 wide left", 640, 480, 280, 220, 140, {140, 105}},
        {"4x4 enlarged", 4, 4, 280, 220, 1000, {220, 220}},
        {"1000x1, floor of one pixel", 1000, 1, 280, 220, 1000, {280, 1}},
        {"panel bounds", 640, 480, 820, 520, 2000, {693.333313f, 520}},
        // With no width left the height bound alone decides.
        {"no width left", 4000, 3000, 280, 220, 0, {293.333344f, 220}},
        {"negative width left", 4, 4, 280, 220, -5, {220, 220}},
        {"zero height bound: own size", 640, 480, 280, 0, 1000, {640, 480}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ImVec2 size = _image_draw_size(row.w, row.h, row.max_w, row.max_h, row.avail_x);
        EXPECT_FLOAT_EQ(size.x, row.size.x);
        EXPECT_FLOAT_EQ(size.y, row.size.y);
    }
}

// The margin is a share of the range, 5% on each side in a tooltip and 25% in the panel: for 2 to
// 4 that gives 1.9 to 4.1 and 1.5 to 4.5. A flat series has no range, so it gets 1 on each side,
// and the axis does not collapse.
TEST(PreviewClassify, SeriesPlotsTakeTheirLimitsFromTheExtremesAndTheirSizeFromTheBounds) {
    using K = SeriesPlotKind;
    struct Row {
        const char* what;
        std::vector<double> vals;
        K kind;
        double max_w, max_h, avail_x;
        std::string message;
        double y_min, y_max;
        ImVec2 size;
    };
    // Comparisons with NaN are false, so an inner NaN leaves the extremes alone, while a leading
    // one or any infinity spoils them and gives a message. The tooltip ignores avail_x and is at
    // least 120x80; the panel is narrowed to avail_x but stays at least 120 on each side.
    const std::vector<Row> rows = {
        {"tooltip margins", {2, 4, 3}, K::Tooltip, 280, 120, 0, "", 1.9, 4.1, {280, 120}},
        {"panel margins", {2, 4, 3}, K::Panel, 820, 520, 300, "", 1.5, 4.5, {300, 520}},
        {"flat", {5, 5}, K::Tooltip, 280, 120, 0, "", 4, 6, {280, 120}},
        {"signed zeros are flat", {-0.0, 0.0}, K::Panel, 820, 520, 1000, "", -1, 1, {820, 520}},
        {"inner NaN plotted", {1, NaN, 2}, K::Tooltip, 280, 120, 0, "", 0.95, 2.05, {280, 120}},
        {"leading NaN", {NaN, 1, 2}, K::Tooltip, 280, 120, 0, "series contains non-finite values", 0, 0, {}},
        {"infinity inside", {1, Inf, 2}, K::Panel, 820, 520, 300, "series contains non-finite values", 0, 0, {}},
        {"-infinity last", {1, 2, -Inf}, K::Tooltip, 280, 120, 0, "series contains non-finite values", 0, 0, {}},
        {"one value", {1}, K::Tooltip, 280, 120, 0, "series is empty", 0, 0, {}},
        {"no values", {}, K::Tooltip, 280, 120, 0, "series is empty", 0, 0, {}},
        {"tooltip floor", {1, 2}, K::Tooltip, 50, 30, 0, "", 0.95, 2.05, {120, 80}},
        {"tooltip at the floor", {1, 2}, K::Tooltip, 120, 80, 0, "", 0.95, 2.05, {120, 80}},
        {"panel narrow window", {1, 2}, K::Panel, 820, 60, 90, "", 0.75, 2.25, {120, 120}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SeriesPlotParams p = _series_plot_params(row.vals, row.kind, row.max_w, row.max_h, row.avail_x);
        EXPECT_EQ(p.message, row.message);
        // Rows with a message have no plot to check, and for an empty series size() - 1 below
        // would wrap round.
        if (!row.message.empty()) continue;
        // Points are plotted against their index, so three values span 0 to 2.
        EXPECT_DOUBLE_EQ(p.x_max, static_cast<double>(row.vals.size() - 1));
        EXPECT_DOUBLE_EQ(p.y_min, row.y_min);
        EXPECT_DOUBLE_EQ(p.y_max, row.y_max);
        EXPECT_FLOAT_EQ(p.size.x, row.size.x);
        EXPECT_FLOAT_EQ(p.size.y, row.size.y);
    }
}
