#include "mosaro/core/ordered_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
