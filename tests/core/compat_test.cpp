/*
 * Checks that records declared with MOSARO_RECORD print as text, compare field by field and hash
 * in step with equality, also when one record holds another. Spec contains a Chord, so a single
 * Spec case runs through both declarations.
 */
#include "mosaro/compat.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

struct Chord {
    int key = 0;
    std::string scope = "global";
    std::optional<double> weight;
    std::vector<int> extra;
    bool operator==(const Chord&) const = default;
    MOSARO_RECORD(Chord, key, scope, weight, extra)
};

struct Spec {
    std::string id;
    mosaro::Value props;
    Chord chord;
    bool operator==(const Spec&) const = default;
    MOSARO_RECORD(Spec, id, props, chord)
};

TEST(Record, TextFormAndHash) {
    struct Case {
        Spec spec;
        const char* text;
    };
    // The second case has an id with a single quote in it, which turns the quotes around it into
    // double ones.
    const Case cases[] = {
        {Spec{}, "Spec(id='', props=None, chord=Chord(key=0, scope='global', weight=None, extra=[]))"},
        {Spec{.id = "it's", .props = mosaro::Value::dict({{"n", 1.5}}), .chord = {.key = 87, .weight = 2.0, .extra = {1, 2}}},
         "Spec(id=\"it's\", props={'n': 1.5}, chord=Chord(key=87, scope='global', weight=2.0, extra=[1, 2]))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mosaro::to_string(c.spec), c.text);
        Spec copy = c.spec;
        EXPECT_EQ(copy, c.spec);
        EXPECT_EQ(std::hash<Spec>{}(copy), std::hash<Spec>{}(c.spec));
    }
    // A copy with one field replaced differs in that field only, and the hash follows.
    Spec a{.id = "a"};
    Spec b = a;
    b.chord.key = 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.chord.key, 0);
    // a goes in twice and b once; hash and equality drop the repeat, leaving 2 elements.
    std::unordered_set<Spec> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
