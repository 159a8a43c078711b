/*
 * Pins the behaviour of the basic containers: Value, NdArray and StateMap. For Value the central
 * rule is that equality works across number kinds and that equal values share a hash. NdArray must
 * refuse a shape that does not match its data, even when the size calculation would wrap around,
 * and it gives every array object its own serial. StateMap stores values by name, keeps references
 * to entries usable while others are added, and also holds typed C++ objects that are made on
 * first request. Each test builds its own values, so no state passes between them.
 */
#include "mosaro/core/value.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>
#include <vector>

using namespace mosaro;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Value, EqualityAcrossKinds) {
    struct Case {
        Value a, b;
        bool equal;
    };
    // Numbers are compared exactly: converting INT64_MAX to double would round it to 2^63 and make
    // that row equal by mistake. NaN equals itself here, unlike in plain C++, so lists and arrays
    // that contain it can equal their copies. The expression true + 1 is the int 2. Arrays also
    // compare their element type, so doubles and integers with the same numbers differ.
    const Case cases[] = {
        {1, 1.0, true},
        {true, 1, true},
        {true, 1.0, true},
        {false, 0.0, true},
        {2, 2.5, false},
        {INT64_MAX, 9223372036854775807.0, false},  // the double is 2^63: not exactly INT64_MAX
        {Value(std::int64_t{1} << 53), 9007199254740992.0, true},
        {NaN, NaN, true},
        {0.0, -0.0, true},
        {"1", 1, false},
        {Value(), Value(), true},
        {Value(), false, false},
        {Value::list({1, 2}), Value::list({1.0, true + 1}), true},
        {Value::list({1, 2}), Value::list({2, 1}), false},
        {Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}), true},
        {Value::dict({{"a", 1}}), Value::dict({{"a", 1}, {"b", 2}}), false},
        {Value::list({NaN}), Value::list({NaN}), true},
        {Value(make_array(std::vector<double>{1, NaN})), Value(make_array(std::vector<double>{1, NaN})), true},
        {Value(make_array(std::vector<double>{1, 2})), Value(make_array(std::vector<std::int64_t>{1, 2})), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << repr(c.a) << " vs " << repr(c.b);
        EXPECT_EQ(c.b == c.a, c.equal) << repr(c.b) << " vs " << repr(c.a);
        // Equal values need equal hashes or hashed lookups would miss them; 1, 1.0 and true must
        // agree, and so must 0.0 and -0.0. Unequal values are not checked, since they may collide.
        if (c.equal) {
            EXPECT_EQ(hash_value(c.a), hash_value(c.b)) << repr(c.a);
        }
    }
}

TEST(Value, ObjectsCompareByIdentity) {
    auto p = std::make_shared<int>(3);
    // a and b hold the same pointer, while c holds another int that is also 3; equal contents do
    // not make objects equal. Asking for the wrong type, as with long below, gives null and does
    // not throw.
    Value a(p), b(p), c(std::make_shared<int>(3));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.object_as<int>(), p);
    EXPECT_EQ(a.object_as<long>(), nullptr);
    EXPECT_EQ(a.type_name(), "int");
}

TEST(Value, TruthAndTypeNames) {
    struct Case {
        Value v;
        bool truth;
        const char* type;
    };
    // Containers and strings are true when they are not empty, whatever they hold: "0" and a list
    // with a single None are true. NaN is true because it is not zero.
    const Case cases[] = {
        {Value(), false, "NoneType"},   {Value(false), false, "bool"},   {Value(0), false, "int"},
        {Value(-1), true, "int"},       {Value(0.0), false, "float"},    {Value(NaN), true, "float"},
        {Value(""), false, "str"},      {Value("0"), true, "str"},       {Value(List{}), false, "list"},
        {Value(Dict{}), false, "dict"}, {Value::list({Value()}), true, "list"},
        {Value(make_array(std::vector<std::uint8_t>{})), false, "ndarray"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.truthy(), c.truth) << repr(c.v);
        EXPECT_EQ(c.v.type_name(), c.type) << repr(c.v);
    }
}

TEST(Value, AccessOfTheWrongKindNamesBothKinds) {
    Value v("text");
    try {
        (void)v.as_int();
        // Reached only when as_int returned without throwing.
        FAIL();
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "expected int, got str");
    }
    EXPECT_THROW((void)Value::dict({{"a", 1}}).at("b"), KeyError);
    EXPECT_THROW((void)Value::list({1}).at(1), IndexError);
}

TEST(Value, DictsKeepInsertionOrderThroughOverwriteAndErase) {
    Value d;
    for (int i = 0; i < 40; ++i) d[std::string("k").append(std::to_string(i))] = i;  // past the index threshold
    // Overwriting keeps the place of a key, and erasing closes the gap: once k1 is gone, the order
    // starts k0, k2, k3 and 39 keys remain.
    d["k3"] = "again";
    d.as_dict().erase("k1");
    std::vector<std::string> keys = d.as_dict().keys();
    ASSERT_EQ(keys.size(), 39u);
    EXPECT_EQ(keys[0], "k0");
    EXPECT_EQ(keys[1], "k2");
    EXPECT_EQ(keys[2], "k3");
    EXPECT_EQ(d.at("k3"), Value("again"));
    // The erase moved k39 from place 39 to 38, so this lookup fails if the index still has the old
    // places.
    EXPECT_EQ(d.at("k39"), Value(39));
    Dict copy = d.as_dict();  // copies keep a working index
    EXPECT_EQ(*copy.get("k20"), Value(20));
    // get returns a pointer that is null for an absent key, where at throws.
    EXPECT_EQ(copy.get("k1"), nullptr);
}

// The product of the extents must equal the number of items: 2 x 2 needs 4, not 6. The data can be
// read only as its own element type; bytes are not reinterpreted as doubles.
TEST(NdArray, ShapeMustDescribeTheData) {
    EXPECT_THROW(NdArray(std::vector<std::uint8_t>(6), {2, 2}), ValueError);
    NdArray img(std::vector<std::uint8_t>(2 * 3 * 4), {2, 3, 4});
    EXPECT_EQ(img.ndim(), 3u);
    EXPECT_EQ(img.nbytes(), 24u);
    EXPECT_EQ(img.dtype(), DType::UInt8);
    EXPECT_THROW((void)img.data<double>(), TypeError);
}

// Extents whose product wraps around 64 bits once matched a small data size.
TEST(NdArray, ShapesWhoseSizeOverflowsAreRefused) {
    constexpr std::size_t TWO_32 = std::size_t{1} << 32;
    constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
    struct Case {
        const char* what;
        // Construction is wrapped in a function so that a throw happens inside the assertion and
        // not while the table is being built.
        std::function<NdArray()> make;
        bool refused;
    };
    // The refused shapes wrap to a size that fits the data. 2^32 x 2^32 is 2^64, which wraps to 0
    // and matches no data; max x max wraps to 1 and matches one item. 2^61 is a valid count, but
    // at 8 bytes each the byte size wraps to 0, so that product needs its own check.
    const std::vector<Case> cases = {
        {"2^32 x 2^32 bytes, no data", [] { return NdArray(std::vector<std::uint8_t>{}, {TWO_32, TWO_32}); }, true},
        {"2^63 x 2 floats, no data", [] { return NdArray(std::vector<double>{}, {std::size_t{1} << 63, 2}); }, true},
        {"max x max, one item", [] { return NdArray(std::vector<std::int64_t>{7}, {MAX, MAX}); }, true},
        {"2^32 x 2^32 x 1 ints", [] { return NdArray(std::vector<std::int64_t>{}, {TWO_32, TWO_32, 1}); }, true},
        {"2^61 floats: 2^64 bytes", [] { return NdArray(std::vector<double>{}, {std::size_t{1} << 61}); }, true},
        // The product is what counts: an empty extent makes no elements.
        {"0 x 2^32 x 2^32", [] { return NdArray(std::vector<double>{}, {0, TWO_32, TWO_32}); }, false},
        {"2^32 x 0", [] { return NdArray(std::vector<std::uint8_t>{}, {TWO_32, 0}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            EXPECT_THROW(c.make(), ValueError);
        } else {
            const NdArray a = c.make();
            EXPECT_EQ(a.size(), 0u);
            EXPECT_EQ(a.nbytes(), 0u);
        }
    }
}

// A serial belongs to the array object and not to its contents: copying, moving and assigning each
// give the target a new one, and equality ignores it. After the assignment the serial is neither
// the old one nor that of the source, so a cache keyed by serial cannot take the new contents for
// the old.
TEST(NdArray, EveryArrayObjectHasItsOwnSerial) {
    NdArray a(std::vector<std::uint8_t>(4), {2, 2});
    NdArray copy(a);
    NdArray moved(std::move(copy));
    EXPECT_NE(a.serial(), 0u);
    EXPECT_NE(copy.serial(), a.serial());
    EXPECT_NE(moved.serial(), a.serial());
    EXPECT_NE(moved.serial(), copy.serial());
    EXPECT_EQ(moved, a);
    const std::uint64_t before = moved.serial();
    moved = a;
    EXPECT_NE(moved.serial(), before);
    EXPECT_NE(moved.serial(), a.serial());
}

TEST(StateMap, EntriesStayPutAndPrefixesAreRanges) {
    StateMap s;
    // This reference is kept while more than a hundred entries are added, so the map must not move
    // its values when it grows.
    Value& held = s["__textures__:a"];
    held = 1;
    for (int i = 0; i < 100; ++i) s.set("other" + std::to_string(i), i);
    s.set("__textures__:b", 2);
    s.set("__textures_x", 3);
    EXPECT_EQ(held, Value(1));
    // An integer can be read as a double, but a number is not turned into text: a kind that does
    // not fit gives the fallback.
    EXPECT_EQ(s.get_as<double>("other5", -1.0), 5.0);
    EXPECT_EQ(s.get_as<std::string>("other5", "fallback"), "fallback");
    // "__textures_x" has an x where the prefix has its next underscore, so only the a and b
    // entries go. The reference held ends with its entry and must not be used from here on.
    EXPECT_EQ(s.erase_prefix("__textures__:"), 2u);
    EXPECT_TRUE(s.contains("__textures_x"));

    struct Cache {
        int hits = 0;
    };
    // The first request creates a Cache and the second finds the same one, so the hits add up to
    // 2. When another value has taken the name, the next request replaces it with a new Cache
    // starting at 0.
    state_object<Cache>(s, "cache").hits += 1;
    state_object<Cache>(s, "cache").hits += 1;
    EXPECT_EQ(state_object<Cache>(s, "cache").hits, 2);
    s.set("cache", "replaced by a user value");
    EXPECT_EQ(state_object<Cache>(s, "cache").hits, 0);

    // Shared entries outlive their replacement for whoever holds them.
    const std::shared_ptr<Cache> held_cache = state_shared<Cache>(s, "cache");
    // The find variant never creates: it gives null for a missing name and also for an entry of
    // another kind, such as the text below.
    EXPECT_EQ(find_state_shared<Cache>(s, "cache"), held_cache);
    s.erase("cache");
    EXPECT_EQ(find_state_shared<Cache>(s, "cache"), nullptr);
    held_cache->hits = 3;
    // The old Cache is still alive through held_cache, so the new one cannot reuse its address and
    // the comparison is reliable.
    EXPECT_NE(state_shared<Cache>(s, "cache"), held_cache);
    s.set("text", "x");
    EXPECT_EQ(find_state_shared<Cache>(s, "text"), nullptr);
}

}  // namespace
