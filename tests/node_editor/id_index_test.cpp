/*
 * Compares IdIndex, a lookup table keyed by 64-bit ids, with std::map over differently spread id
 * sets. For each case the ids are first announced to an IdSpan, the index is built from that span,
 * and then values are set and looked up. The announced range is only a hint for the index: ids
 * outside it must still be stored and found.
 */
#include "mosaro/node_editor/id_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

using mosaro::detail::IdIndex;
using mosaro::detail::IdSpan;

namespace {

// Whatever the ids, the index answers like a map with last-writer-wins.
TEST(IdIndex, BehavesLikeAMap) {
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<std::int64_t> announced;  // ids the span is built from
        std::vector<std::int64_t> set;        // ids set, in order (repeats replace)
        std::vector<std::int64_t> absent;     // ids that must not be found
    };
    std::vector<std::int64_t> consecutive, strided, spread;
    for (std::int64_t i = 0; i < 500; ++i) {
        consecutive.push_back(100 + i);
        strided.push_back(i << 20);  // all equal modulo any small power of two
        // Seeding with i keeps the numbers the same on every run, and the cast lets about half of
        // the range come out negative.
        spread.push_back(static_cast<std::int64_t>(std::mt19937_64(static_cast<unsigned>(i))()));
    }
    // Absent ids sit next to the edges of a range or, like 102 in the repeats case, were announced
    // but never set. The extremes case spans the whole type, where MAX minus MIN does not fit a
    // signed 64-bit value.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {0, 1, MIN, MAX}},
        {"dense, direct", consecutive, consecutive, {99, 600, MIN, MAX, -1}},
        {"dense with repeats", consecutive, {100, 101, 100, 599, 101}, {102, 598, 600}},
        {"an id outside the announced range", {100, 101, 102}, {100, 101, 102, 5000, MIN, MAX}, {103, 99, 4999}},
        {"nothing announced", {}, {7, 8, 7}, {9}},
        {"strided", strided, strided, {1, 1 << 19, -(1 << 20)}},
        {"spread", spread, spread, {0, 1, 2}},
        {"extremes", {MIN, MAX}, {MIN, MAX, 0}, {MIN + 1, MAX - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdSpan span;
        for (std::int64_t id : c.announced) span.add(id);
        IdIndex<int> index(span);
        std::map<std::int64_t, int> expected;
        int value = 0;
        for (std::int64_t id : c.set) {
            // The value grows with every call, so a repeat is told apart from the first write:
            // setting 100, 101, 100, 599, 101 leaves 3 for 100 and 5 for 101.
            index.set(id, ++value);
            expected[id] = value;
        }
        for (const auto& [id, v] : expected) {
            const int* found = index.find(id);
            // Stops before a null result is dereferenced below.
            ASSERT_NE(found, nullptr) << id;
            EXPECT_EQ(*found, v) << id;
        }
        for (std::int64_t id : c.absent) EXPECT_FALSE(index.contains(id)) << id;
    }
}

}  // namespace
