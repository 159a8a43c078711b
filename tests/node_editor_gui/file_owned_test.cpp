// FileOwned: a member whose type only one file knows is made on first use,
// copied with its holder and destroyed with it, each exactly once.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mosaro/node_editor/widget/file_owned.hpp"

using mosaro::FileOwned;

namespace {

// Counts its own living instances, so the tests can read from one number whether a FileOwned made,
// copied, handed over or destroyed its value. The fixture zeroes the count before each test and
// expects zero after it, once the test's local holders are gone. Addresses tell the same object
// from an equal copy.
struct Counted {
    static inline int live = 0;
    std::vector<int> values;
    std::string text;

    Counted() { ++live; }
    // Declaring this leaves the type without a move constructor, so moving a Counted would also
    // copy and count one more.
    Counted(const Counted& other) : values(other.values), text(other.text) { ++live; }
    // Both objects already exist, so the count stays as it is.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};

class FileOwnedTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::live = 0; }
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "every T made is destroyed once"; }
};

TEST_F(FileOwnedTest, MadeOnFirstUseThenTheSameOne) {
    FileOwned<Counted> owned;
    EXPECT_EQ(Counted::live, 0);
    Counted& first = owned.get();
    EXPECT_TRUE(first.values.empty());
    first.values.push_back(1);
    EXPECT_EQ(&owned.get(), &first);
    EXPECT_EQ(Counted::live, 1);
}

TEST_F(FileOwnedTest, ACopyHoldsACopyOfItsOwn) {
    FileOwned<Counted> owned;
    {
        const FileOwned<Counted> empty_copy(owned);
        EXPECT_EQ(Counted::live, 0) << "nothing made is nothing copied";
    }
    owned.get().values = {1, 2};
    owned.get().text = "kept";

    FileOwned<Counted> copy(owned);
    EXPECT_EQ(Counted::live, 2);
    EXPECT_NE(&copy.get(), &owned.get());
    EXPECT_EQ(copy.get().values, (std::vector<int>{1, 2}));
    EXPECT_EQ(copy.get().text, "kept");
    copy.get().values.push_back(3);
    EXPECT_EQ(owned.get().values, (std::vector<int>{1, 2}));

    FileOwned<Counted> assigned;
    assigned.get().text = "replaced";
    assigned = copy;
    // One each for owned, copy and assigned, whether the assignment reused the old value or
    // replaced it.
    EXPECT_EQ(Counted::live, 3);
    EXPECT_EQ(assigned.get().values, (std::vector<int>{1, 2, 3}));
    assigned = FileOwned<Counted>();
    EXPECT_EQ(Counted::live, 2);
    EXPECT_TRUE(assigned.get().values.empty()) << "an emptied holder makes a new one";
}

TEST_F(FileOwnedTest, AMoveHandsTheOneMadeOver) {
    FileOwned<Counted> owned;
    Counted* made = &owned.get();
    FileOwned<Counted> moved(std::move(owned));
    EXPECT_EQ(&moved.get(), made);
    EXPECT_EQ(Counted::live, 1);

    FileOwned<Counted> target;
    // Gives target a value of its own, so the move must destroy it: the count goes from 2 back to
    // 1.
    target.get();
    target = std::move(moved);
    EXPECT_EQ(&target.get(), made);
    EXPECT_EQ(Counted::live, 1);
}

}  // namespace
