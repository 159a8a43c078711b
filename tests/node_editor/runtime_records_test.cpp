// Fingerprints, the tee stream buffer, the port look-up and the error text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mosaro/node_editor/runtime.hpp"

using namespace mosaro;

namespace {

// Short forms for nested values in the table: L({"a", L({2})}) is the list ["a", [2]].
Value L(std::initializer_list<Value> items) { return Value::list(items); }
Value D(std::initializer_list<std::pair<std::string, Value>> items) { return Value::dict(items); }

TEST(Fingerprint, EqualityTable) {
    // NaN is unequal to itself under ==, yet its fingerprints have to match, alone and inside
    // lists.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Value a, b;
        bool equal;
    };
    // The rows at the edge of int64 need an exact comparison. The largest int64 is 2^63 - 1, which
    // rounds up to 2^63 as a double, so comparing as doubles would call the two equal. The
    // smallest, -2^63, is exact in both kinds and does match.
    const std::vector<Case> cases = {
        {"none", Value(), Value(), true},
        {"int and float", 3, 3.0, true},
        {"true and 1", true, 1, true},
        {"true and 1.0", true, 1.0, true},
        {"false and -0.0", false, -0.0, true},
        {"fraction", 2.5, 2.5, true},
        {"fraction vs int", 2.5, 2, false},
        {"text", "a", "a", true},
        {"text vs number", "1", 1, false},
        {"none vs 0", Value(), 0, false},
        {"none vs empty list", Value(), L({}), false},
        {"empty text vs empty list", "", L({}), false},
        {"NaN", nan, nan, true},
        {"NaN in lists", L({1, nan}), L({1.0, nan}), true},
        {"int64 max vs 2^63", std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0, false},
        {"int64 min vs -2^63", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0, true},
        {"huge floats", 1e300, 1e300, true},
        {"infinities", INFINITY, INFINITY, true},
        {"list order matters", L({1, 2}), L({2, 1}), false},
        {"list numbers across kinds", L({1, 2}), L({true, 2.0}), true},
        {"empty list and empty dict", L({}), D({}), true},
        {"dict key order ignored", D({{"b", 1}, {"a", 2}}), D({{"a", 2}, {"b", 1}}), true},
        // {b: 1, a: [2]} stands for ((a, (2,)), (b, 1)): sorted pairs, lists as tuples.
        {"dict as sorted pairs", D({{"b", 1}, {"a", L({2})}}), L({L({"a", L({2})}), L({"b", 1})}), true},
        // Keys sort by code point: "10" before "9".
        {"key text order", D({{"9", 2}, {"10", 1}}), L({L({"10", 1}), L({"9", 2})}), true},
        {"dicts differing in value kinds only", D({{"a", true}, {"b", L({1})}}), D({{"a", 1.0}, {"b", L({1.0})}}),
         true},
        {"dict values differ", D({{"a", 1}}), D({{"a", 2}}), false},
        {"dict keys differ", D({{"a", 1}}), D({{"b", 1}}), false},
        {"nested depth differs", L({L({1})}), L({1}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_fingerprint(c.a) == _fingerprint(c.b), c.equal) << c.name;
        // Compared the other way round too, since a rule across kinds, such as int against float,
        // could hold in one direction and not in the other.
        EXPECT_EQ(_fingerprint(c.b) == _fingerprint(c.a), c.equal) << c.name << " (reversed)";
    }
}

TEST(Fingerprint, ObjectsAndArraysByIdentity) {
    auto shared = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
    const Value same_a(shared), same_b(shared);  // two wrappers of one object
    // The same contents in a separate object: equal data is not enough for equal fingerprints
    // here.
    const Value twin(std::make_shared<std::vector<int>>(std::vector<int>{1, 2}));
    EXPECT_EQ(_fingerprint(same_a), _fingerprint(same_b));
    EXPECT_FALSE(_fingerprint(same_a) == _fingerprint(twin));

    // Changed in place: still the same object.
    const Fingerprint before = _fingerprint(L({same_a}));
    // Contents play no part for objects, so a fingerprint does not show an edit made in place.
    // Whoever wants a change noticed has to supply a new object.
    shared->push_back(3);
    EXPECT_EQ(_fingerprint(L({same_a})), before);

    const ArrayPtr arr = make_array<double>({1.0, 2.0});
    EXPECT_EQ(_fingerprint(Value(arr)), _fingerprint(Value(arr)));
    // Arrays follow the same rule: two arrays holding 1.0 and 2.0 each still differ.
    EXPECT_FALSE(_fingerprint(Value(arr)) == _fingerprint(Value(make_array<double>({1.0, 2.0}))));

    // An object is never taken for plain data that looks like a tagged triple.
    EXPECT_FALSE(_fingerprint(same_a) == _fingerprint(L({"<obj>", "vector", 0})));
}

TEST(Fingerprint, IdentityIsNotReusedWithTheAddress) {
    // Objects allocated apart from their ownership block: once the first dies,
    // the allocator commonly hands its address to the next one of that size.
    int reused = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::shared_ptr<long long> first(new long long(1));
        const void* address = first.get();
        // The temporary Value ends with this statement, so it does not keep the object alive past
        // the reset() below. The fingerprint is kept, to be compared with that of the next object.
        const Fingerprint old_fp = _fingerprint(Value(first));
        first.reset();
        std::shared_ptr<long long> second(new long long(1));
        // Counts the attempts in which the new object really sits at the old address, the case
        // where a fingerprint made from the address alone would match by mistake.
        if (second.get() == address) ++reused;
        EXPECT_FALSE(_fingerprint(Value(second)) == old_fp) << "attempt " << attempt;
    }
    // Logged and not failed, because reuse is up to the allocator; without it the checks above
    // passed without meeting the hard case.
    if (reused == 0) GTEST_LOG_(INFO) << "the allocator never reused an address here";
}

TEST(Fingerprint, TooDeepIsAnError) {
    Value deep = 1;
    // Each turn wraps the value in one more list, ending five levels above the limit. The answer
    // must be a ValueError and not an overflow of the stack.
    for (int i = 0; i < FINGERPRINT_MAX_DEPTH + 5; ++i) deep = L({deep});
    EXPECT_THROW(_fingerprint(deep), ValueError);

    Value fine = 1;
    for (int i = 0; i < 1000; ++i) fine = D({{"k", fine}});  // as deep as a JSON document may be
    // Two separate calls on the same value: neither may throw, and both must agree.
    EXPECT_EQ(_fingerprint(fine), _fingerprint(fine));
}

// A stream buffer whose writes and flushes fail, as a closed console might.
class FailingBuf : public std::streambuf {
protected:
    // Blocks of text arrive through xsputn and single characters through overflow, so both must
    // fail to cover all writes. The flush throws a different text, which tells the two failures
    // apart.
    std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("write a"); }
    int_type overflow(int_type) override { throw std::runtime_error("write a"); }
    int sync() override { throw std::runtime_error("flush a"); }
};

// Collects text and counts flushes; its flush can be made to fail.
class RecordingBuf : public std::stringbuf {
public:
    int syncs = 0;
    bool fail_sync = false;

protected:
    int sync() override {
        // Counted before the throw, so failed flushes are included.
        ++syncs;
        if (fail_sync) throw std::runtime_error("flush b");
        // 0 means success for sync(); -1 would report a failure.
        return 0;
    }
};

TEST(TeeBuffer, FirstStreamFailuresDoNotStopTheSecond) {
    FailingBuf a;
    RecordingBuf b;
    // The tee is given pointers to both buffers, so they are declared first and outlive it.
    Tee tee(&a, &b);
    // The full count is reported although the first buffer threw, and sputc below likewise returns
    // its character.
    EXPECT_EQ(tee.sputn("hello", 5), 5);
    EXPECT_EQ(tee.sputc('!'), '!');
    std::ostream os(&tee);
    os << " world";
    // An ostream turns a short write or an exception from its buffer into badbit, so good() shows
    // that neither got out of the tee.
    EXPECT_TRUE(os.good());
    EXPECT_EQ(b.str(), "hello! world");

    // Flush: b is flushed too, then a's failure is reported.
    try {
        // Called on the buffer directly, because flush() on an ostream would catch the exception
        // and set badbit instead.
        tee.pubsync();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flush a");
    }
    // The second buffer was flushed even though the first had already failed.
    EXPECT_EQ(b.syncs, 1);

    // A failure of b replaces a's.
    b.fail_sync = true;
    try {
        tee.pubsync();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flush b");
    }
}

TEST(TeeBuffer, WritesBothInOrder) {
    std::stringbuf a, b;
    Tee tee(&a, &b);
    std::ostream os(&tee);
    // endl writes the newline and flushes, so the flush path runs here with two working buffers.
    os << "x=" << 42 << std::endl;
    EXPECT_EQ(a.str(), "x=42\n");
    EXPECT_EQ(b.str(), "x=42\n");
}

TEST(PortSchemaByName, DirectionAndFirstMatch) {
    NodeRegistry reg;
    // Three ports share the name "x", and their dtype tells which one was found.
    reg.register_node(NodeSchema{.type = "t",
                                 .label = "t",
                                 .inputs = {{.name = "x", .dtype = "first", .multiple = true}, {.name = "x", .dtype = "second"}},
                                 .outputs = {{.name = "x", .dtype = "out"}, {.name = "y"}}});
    // ASSERT guards the uses of -> below, which need a port to have been found.
    ASSERT_TRUE(_port_schema_by_name(reg, "t", "in", "x"));
    EXPECT_EQ(_port_schema_by_name(reg, "t", "in", "x")->dtype, "first");
    EXPECT_EQ(_port_schema_by_name(reg, "t", "out", "x")->dtype, "out");
    // Any direction other than "in" is looked up among the outputs.
    EXPECT_EQ(_port_schema_by_name(reg, "t", "anything", "x")->dtype, "out");
    // "y" is declared as an output alone, so the search does not fall back to the other side. A
    // missing port gives an empty result, while an unknown type throws.
    EXPECT_FALSE(_port_schema_by_name(reg, "t", "in", "y"));
    EXPECT_TRUE(_port_schema_by_name(reg, "t", "out", "y"));
    EXPECT_FALSE(_port_schema_by_name(reg, "t", "in", "nope"));
    EXPECT_THROW(_port_schema_by_name(reg, "unknown", "in", "x"), KeyError);
}

TEST(NodeComputeErrorRecord, TextAndFields) {
    const NodeComputeError e(3, "note", "missing compute() implementation");
    EXPECT_STREQ(e.what(), "NodeComputeError(node_id=3, type=note): missing compute() implementation");
    // describe() puts the kind in front of what(), which already starts with it, so the name
    // appears twice.
    EXPECT_EQ(describe(e), "NodeComputeError: NodeComputeError(node_id=3, type=note): missing compute() implementation");
    EXPECT_EQ(e.node_id, 3);
    EXPECT_EQ(e.node_type, "note");
    // The message field holds the bare text without the node prefix that what() adds.
    EXPECT_EQ(e.message, "missing compute() implementation");
    // Equality goes by the fields, so two separately made errors can match; a different node id is
    // enough to tell them apart.
    EXPECT_EQ(e, NodeComputeError(3, "note", "missing compute() implementation"));
    EXPECT_FALSE(e == NodeComputeError(4, "note", "missing compute() implementation"));
}

}  // namespace
