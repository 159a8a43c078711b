/*
 * Exercises the undo history of a graph editor, which holds a current snapshot between an undo
 * list and a redo list. A commit that changes something moves the old current to the undo list and
 * empties redo; undo_once and redo_once shift one step and return the new current, or null at the
 * end. Snapshots are compared by value to decide whether a commit counts, and the tests identify
 * them by a name stored inside.
 */
#include "mosaro/node_editor/history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mosaro/node_editor/state.hpp"

using namespace mosaro;

namespace {

// A distinct snapshot per name.
Snapshot snap(const std::string& name) { return std::make_shared<const Value>(Value::dict({{"name", name}})); }

// A null snapshot gets a name too, so a wrong null shows up as a failed comparison and not as a
// crash.
std::string name_of(const Snapshot& s) { return s ? s->at("name").as_string() : "absent"; }

std::vector<std::string> names(const std::deque<Snapshot>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(name_of(s));
    return out;
}

TEST(UndoRedo, NewRecord) {
    UndoRedo h;
    EXPECT_EQ(h.limit, 200);
    EXPECT_FALSE(h.can_undo());
    EXPECT_FALSE(h.can_redo());
    EXPECT_EQ(h.undo_once(), nullptr);
    EXPECT_EQ(h.redo_once(), nullptr);

    // The first commit of an unseeded record only sets current.
    h.commit(snap("A"));
    EXPECT_EQ(name_of(h.current), "A");
    EXPECT_FALSE(h.can_undo());
}

TEST(UndoRedo, UndoRedoScenario) {
    UndoRedo h;
    const Snapshot a = snap("A"), b = snap("B"), c = snap("C");
    h.reset(a);
    h.commit(b);
    h.commit(c);
    // Comparing shared pointers compares addresses, so an equal copy would not pass.
    EXPECT_EQ(h.undo_once(), b);  // the very snapshot committed
    EXPECT_EQ(h.undo_once(), a);
    EXPECT_EQ(h.undo_once(), nullptr);
    EXPECT_FALSE(h.can_undo());
    EXPECT_EQ(h.redo_once(), b);
    EXPECT_EQ(h.redo_once(), c);
    EXPECT_EQ(h.redo_once(), nullptr);
    // The list runs from oldest to newest and leaves out current, which is C here.
    EXPECT_EQ(names(h.undo), (std::vector<std::string>{"A", "B"}));

    // A fresh but equal snapshot after an undo keeps redo.
    EXPECT_EQ(h.undo_once(), b);
    h.commit(snap("B"));
    // The equal snapshot is not adopted: current still points to the object committed first.
    EXPECT_EQ(h.current, b);
    ASSERT_TRUE(h.can_redo());
    // A changed one empties it.
    h.commit(snap("D"));
    EXPECT_FALSE(h.can_redo());
    // B, current until now, is pushed behind A, while C is lost with the redo list.
    EXPECT_EQ(names(h.undo), (std::vector<std::string>{"A", "B"}));

    h.reset(snap("E"));
    EXPECT_FALSE(h.can_undo());
    EXPECT_FALSE(h.can_redo());
    EXPECT_EQ(name_of(h.current), "E");
}

TEST(UndoRedo, EqualityOfSnapshots) {
    struct Case {
        const char* name;
        Value current;
        Value next;
        bool adds_step;
    };
    // NaN is unequal to itself under plain ==, so without special treatment a graph holding one
    // would gain an undo step on every commit.
    const double nan = std::nan("");
    const Case cases[] = {
        {"int and float of one value", Value::dict({{"x", 1}}), Value::dict({{"x", 1.0}}), false},
        {"key order", Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}), false},
        {"NaN equals NaN", Value::dict({{"x", nan}}), Value::dict({{"x", nan}}), false},
        {"None only equals None", Value::dict({{"x", Value()}}), Value::dict({{"x", 0}}), true},
        {"list order", Value::dict({{"x", Value::list({1, 2})}}), Value::dict({{"x", Value::list({2, 1})}}), true},
        {"nested change", Value::dict({{"x", Value::dict({{"y", "a"}})}}), Value::dict({{"x", Value::dict({{"y", "b"}})}}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UndoRedo h;
        h.reset(c.current);
        h.commit(c.next);
        EXPECT_EQ(h.can_undo(), c.adds_step);
    }

    // A graph holding a NaN parameter, committed again unchanged, adds no step.
    GraphState st;
    st.nodes.set(1, NodeInstance{.id = 1, .type = "t", .label = "t", .params = {{"gain", nan}}});
    UndoRedo h;
    h.reset(st.to_dict());
    // to_dict is called again here, so the match has to come from the contents.
    h.commit(st.to_dict());
    EXPECT_FALSE(h.can_undo());
}

TEST(UndoRedo, LimitTrimsAtTheNextChangingCommit) {
    UndoRedo h;
    h.reset(snap("S0"));
    for (int i = 1; i <= 201; ++i) h.commit(snap(std::string("S").append(std::to_string(i))));
    // The 201 commits push S0 to S200. The last push makes 201 entries, so S0 is dropped from the
    // front.
    ASSERT_EQ(h.undo.size(), 200u);
    EXPECT_EQ(name_of(h.undo.front()), "S1");
    EXPECT_EQ(name_of(h.undo.back()), "S200");
    Snapshot last;
    // The undos return S200 down to S1; the starting point S201 was current and is not among them.
    for (int i = 0; i < 200; ++i) last = h.undo_once();
    EXPECT_EQ(name_of(last), "S1");
    EXPECT_EQ(h.undo_once(), nullptr);
    // Redo never trims: 201 snapshots in all.
    while (h.redo_once()) {
    }
    EXPECT_EQ(h.undo.size(), 200u);

    UndoRedo small;
    small.reset(snap("0"));
    for (int i = 1; i <= 10; ++i) small.commit(snap(std::to_string(i)));
    ASSERT_EQ(small.undo.size(), 10u);
    // Lowering the limit alone removes nothing; trimming waits for a commit that adds a step.
    small.limit = 5;
    EXPECT_EQ(small.undo.size(), 10u);
    small.commit(snap("10"));  // unchanged: nothing trims
    EXPECT_EQ(small.undo.size(), 10u);
    small.commit(snap("11"));
    // Pushing "10" makes eleven entries, and the six oldest, "0" to "5", go at once.
    EXPECT_EQ(names(small.undo), (std::vector<std::string>{"6", "7", "8", "9", "10"}));

    // A limit below 1 keeps no undo step and never trims below empty.
    for (std::int64_t limit : {0, -3}) {
        UndoRedo none;
        none.limit = limit;
        none.reset(snap("a"));
        none.commit(snap("b"));
        none.commit(snap("c"));
        EXPECT_FALSE(none.can_undo());
        // The changes are still taken over; only the way back is missing.
        EXPECT_EQ(name_of(none.current), "c");
    }
}

TEST(UndoRedo, NonMapSnapshotIsRefused) {
    UndoRedo h;
    h.reset(snap("A"));
    h.commit(snap("B"));
    // This copy is what the record must still equal after the failed calls, so a refused snapshot
    // may not leave a partial change, such as a cleared redo list or a new current.
    const UndoRedo before = h;
    try {
        h.commit(Value::list({1}));
        FAIL() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "snapshot must be a dict, not 'list'");
    }
    EXPECT_THROW(h.reset(Value()), TypeError);
    EXPECT_THROW(h.commit(Snapshot()), TypeError);
    EXPECT_THROW(h.reset(Value(3)), TypeError);
    EXPECT_EQ(h, before);
    EXPECT_EQ(name_of(h.current), "B");
}

}  // namespace
