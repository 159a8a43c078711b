#include "mosaro/core/ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mosaro {
namespace {

// The reference: a plain list of pairs, searched from the front.
template <class K>
struct Model {
    std::vector<std::pair<K, int>> items;

    int* get(const K& k) {
        for (auto& [key, v] : items)
            if (key == k) return &v;
        return nullptr;
    }
    void set(const K& k, int v) {
        if (int* at = get(k))
            *at = v;
        else
            items.emplace_back(k, v);
    }
    bool erase(const K& k) {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->first == k) {
                items.erase(it);
                return true;
            }
        }
        return false;
    }
};

template <class K>
void expect_same(const OrderedMap<K, int>& map, Model<K>& model, const std::vector<K>& probes) {
    ASSERT_EQ(map.size(), model.items.size());
    std::size_t i = 0;
    for (const auto& [k, v] : map) {
        EXPECT_EQ(k, model.items[i].first);
        EXPECT_EQ(v, model.items[i].second);
        ++i;
    }
    // Backwards too, and every entry sits in the slot its key names.
    for (auto it = map.end(); it != map.begin();) {
        --it;
        --i;
        EXPECT_EQ(it->first, model.items[i].first);
        EXPECT_EQ(map.slot(map.position(it->first)), &*it);
    }
    EXPECT_GE(map.slot_count(), map.size());
    for (const K& k : probes) {
        const int* want = model.get(k);
        const int* got = map.get(k);
        ASSERT_EQ(got != nullptr, want != nullptr) << testing::PrintToString(k);
        if (want) {
            EXPECT_EQ(*got, *want);
        }
    }
}

// Random sets, overwrites, erases, copies, moves and reserves against the
// reference, across the size where the map starts keeping an index and well
// beyond, with key sets that collide in their low bits.
template <class K, class MakeKey>
void run_model(MakeKey make_key, unsigned seed) {
    std::mt19937 rng(seed);
    OrderedMap<K, int> map;
    Model<K> model;
    std::vector<K> probes;
    for (int i = 0; i < 600; ++i) probes.push_back(make_key(i));

    for (int step = 0; step < 4000; ++step) {
        const K key = probes[rng() % (step < 2000 ? 60 : probes.size())];
        switch (rng() % 16) {
            case 0:
            case 1: {
                const bool had = model.erase(key);
                EXPECT_EQ(map.erase(key), had);
                break;
            }
            case 2:
                if (rng() % 8 == 0) {
                    OrderedMap<K, int> copy(map);
                    map = OrderedMap<K, int>();
                    map = copy;  // assignment over an empty map, from a copy
                } else {
                    OrderedMap<K, int> moved(std::move(map));
                    map = std::move(moved);
                }
                break;
            case 3:
                map.reserve(map.size() + rng() % 300);
                break;
            case 4: {
                // Through an iterator: the one returned names the entry that followed.
                auto it = map.find(key);
                if (it == map.end()) break;
                std::size_t at = 0;
                while (!(model.items[at].first == key)) ++at;
                model.items.erase(model.items.begin() + static_cast<std::ptrdiff_t>(at));
                it = map.erase(it);
                if (at == model.items.size())
                    EXPECT_TRUE(it == map.end());
                else
                    EXPECT_EQ(it->first, model.items[at].first);
                break;
            }
            default: {
                const int v = static_cast<int>(rng() % 1000);
                model.set(key, v);
                map.set(key, v);
            }
        }
        if (step % 97 == 0) expect_same(map, model, probes);
    }
    expect_same(map, model, probes);

    // Copies hold their own index: changing one leaves the other intact.
    OrderedMap<K, int> copy = map;
    Model<K> copy_model = model;
    for (int i = 0; i < 50; ++i) {
        map.erase(probes[static_cast<std::size_t>(i)]);
        model.erase(probes[static_cast<std::size_t>(i)]);
    }
    expect_same(copy, copy_model, probes);
    expect_same(map, model, probes);

    map.clear();
    model.items.clear();
    expect_same(map, model, probes);
}

TEST(OrderedMap, BehavesAsAnOrderedListOfPairsAtEverySize) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        run_model<std::string>([](int i) { return "key" + std::to_string(i); }, seed);
        // Long keys: compared where they live, not copied into the index.
        run_model<std::string>([](int i) { return std::string(40, 'x') + std::to_string(i); }, seed);
        // Integer keys hash as themselves: multiples of a power of two and
        // negative ids must still spread.
        run_model<std::int64_t>([](int i) { return std::int64_t{i}; }, seed);  // dense ids
        run_model<std::int64_t>([](int i) { return std::int64_t{i} * 4096; }, seed);
        run_model<std::int64_t>([](int i) { return -std::int64_t{i} * 65536 - 1; }, seed);
    }
}

// Keys are read-only through iterators, as in the standard maps: a key changed
// in place would leave the index naming the wrong entry.
using IdMap = OrderedMap<std::int64_t, int>;
static_assert(std::is_same_v<IdMap::value_type, std::pair<const std::int64_t, int>>);
static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<IdMap::iterator>()->first)>>);
static_assert(std::is_const_v<std::remove_reference_t<decltype((*std::declval<IdMap::iterator>()).first)>>);
static_assert(std::bidirectional_iterator<IdMap::iterator>);
static_assert(std::bidirectional_iterator<IdMap::const_iterator>);
static_assert(std::is_convertible_v<IdMap::iterator, IdMap::const_iterator>);
// A map is no bigger than a vector and a pointer, so that Value does not grow.
static_assert(sizeof(OrderedMap<std::string, int>) <= 32);

TEST(OrderedMap, ErasingOneByOneKeepsOrderLookupsAndIterators) {
    struct Case {
        const char* name;
        int keys;
        std::vector<int> order;  // erase order (indexes into the insertion order)
    };
    auto ramp = [](int n, bool backwards) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(backwards ? n - 1 - i : i);
        return out;
    };
    std::vector<Case> cases = {
        {"first to last", 3000, ramp(3000, false)},
        {"last to first", 3000, ramp(3000, true)},
        {"small map", 10, ramp(10, false)},
    };
    std::vector<int> shuffled = ramp(3000, false);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    cases.push_back({"random", 3000, shuffled});
    std::vector<int> odd_then_even;
    for (int parity : {1, 0})
        for (int i = parity; i < 3000; i += 2) odd_then_even.push_back(i);
    cases.push_back({"every other, twice", 3000, odd_then_even});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdMap map;
        Model<std::int64_t> model;
        std::vector<std::int64_t> probes;
        for (int i = 0; i < c.keys; ++i) {
            const std::int64_t key = std::int64_t{i} * 4096 + 1;  // low bits all alike
            map.set(key, i);
            model.set(key, i);
            probes.push_back(key);
        }
        for (std::size_t step = 0; step < c.order.size(); ++step) {
            const std::int64_t key = probes[static_cast<std::size_t>(c.order[step])];
            ASSERT_TRUE(map.erase(key));
            model.erase(key);
            EXPECT_FALSE(map.contains(key));
            if (step % 211 == 0 || map.size() < 20) expect_same(map, model, probes);
        }
        EXPECT_TRUE(map.empty());
        EXPECT_TRUE(map.begin() == map.end());
        // Keys come back at the end.
        map.set(probes[1], 1);
        map.set(probes[0], 0);
        EXPECT_EQ(map.keys(), (std::vector<std::int64_t>{probes[1], probes[0]}));
    }
}

TEST(OrderedMap, ErasingThroughIteratorsWhileWalking) {
    for (int n : {5, 13, 1000}) {
        SCOPED_TRACE(n);
        IdMap map;
        for (int i = 0; i < n; ++i) map.set(i, i);
        // Non-const iterators: erase(iterator) picks the iterator overload.
        for (auto it = map.begin(); it != map.end();) {
            if (it->second % 3 != 0)
                it = map.erase(it);
            else
                ++it;
        }
        std::vector<std::int64_t> want;
        for (int i = 0; i < n; i += 3) want.push_back(i);
        EXPECT_EQ(map.keys(), want);
        // From the front until nothing is left.
        while (!map.empty()) {
            const std::int64_t first = map.begin()->first;
            map.erase(map.begin());
            EXPECT_FALSE(map.contains(first));
        }
        // And from the back.
        for (int i = 0; i < n; ++i) map.set(i, i);
        for (int left = n; left > 0; --left) {
            auto last = std::prev(map.end());
            EXPECT_EQ(last->first, left - 1);
            const auto next = map.erase(last);
            EXPECT_TRUE(next == map.end());
        }
        EXPECT_EQ(map.size(), 0u);
    }
}

TEST(OrderedMap, CopiesHoldTheirEntriesInTheFirstSlots) {
    OrderedMap<std::string, int> map;
    for (int i = 0; i < 40; ++i) map.set("k" + std::to_string(i), i);
    for (int i = 0; i < 40; i += 4) map.erase("k" + std::to_string(i));
    const OrderedMap<std::string, int> copy = map;
    EXPECT_EQ(copy.slot_count(), copy.size());
    EXPECT_EQ(copy.keys(), map.keys());
    for (std::size_t s = 0; s < copy.slot_count(); ++s) {
        ASSERT_NE(copy.slot(s), nullptr);
        EXPECT_EQ(copy.position(copy.slot(s)->first), s);
    }
    EXPECT_EQ(copy.slot(copy.slot_count()), nullptr);
    EXPECT_EQ(copy.position("k0"), copy.slot_count());  // absent
}

TEST(OrderedMap, LooksUpWithOtherFormsOfTheKey) {
    OrderedMap<std::string, int> texts;
    OrderedMap<std::int64_t, int> ids;
    for (int i = 0; i < 100; ++i) {
        texts.set("k" + std::to_string(i), i);
        ids.set(std::int64_t{i} << 40, i);
    }
    EXPECT_EQ(*texts.get("k42"), 42);                    // a literal
    EXPECT_EQ(*texts.get(std::string_view("k7")), 7);     // a view
    EXPECT_EQ(texts.position(std::string("k99")), 99u);  // a string
    EXPECT_EQ(*ids.get(std::int64_t{3} << 40), 3);
    EXPECT_EQ(ids.get(3), nullptr);  // an int of another width
    EXPECT_EQ(ids.position(std::int64_t{5} << 40), 5u);
}

}  // namespace
}  // namespace mosaro
