/*
 * Checks which key presses make a KeyMap run a bound action, and where that action then runs. Each
 * process() test binds lambdas, builds one frame of key state with pressed() and hands it to
 * process(). With no dispatcher the action has run by the time process() returns, so a counter can
 * be read straight away. With a CoalescingDispatcher the action is only queued under a key, and
 * the test has to call drain_ui() or start the worker before it looks at the results.
 */
#include "mosaro/core/keymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_util.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"

using namespace mosaro;
using mosaro::testing::Counter;
using mosaro::testing::message_of;

namespace {

// GLFW key codes, spelled out so these tests need no GUI header.
constexpr int KEY_A = 65;
constexpr int KEY_W = 87;
constexpr int KEY_TAB = 258;

// One frame in which a single key goes down. The key becomes an unsigned index into the pressed
// set, so it must not be negative. By default no modifier is held and nobody is typing.
KeyFrameState pressed(int key, int mods = 0, bool want_text = false) {
    KeyFrameState s;
    s.pressed.set(static_cast<std::size_t>(key));
    s.mods = mods;
    s.want_text = want_text;
    return s;
}

using Log = std::vector<std::string>;

TEST(KeyMap, ChordMatching) {
    constexpr int CTRL = KEY_MOD_CTRL, SHIFT = KEY_MOD_SHIFT, ALT = KEY_MOD_ALT;
    constexpr int OUTSIDE = 1 << 5;  // not a modifier bit
    struct Case {
        const char* what;
        KeyChord chord;
        KeyFrameState keys;
        bool fires;
    };
    // Modifiers named by the chord must be held; extra held ones matter only when the chord's
    // third field asks for an exact match. While typing, the plain and Shift chords are left to
    // the text, and the ones with Ctrl still fire.
    const Case cases[] = {
        {"ctrl+W with ctrl", {KEY_W, CTRL}, pressed(KEY_W, CTRL), true},
        {"ctrl+W with ctrl+shift, not exact", {KEY_W, CTRL}, pressed(KEY_W, CTRL | SHIFT), true},
        {"ctrl+W with ctrl+shift, exact", {KEY_W, CTRL, true}, pressed(KEY_W, CTRL | SHIFT), false},
        {"ctrl+W with ctrl, exact", {KEY_W, CTRL, true}, pressed(KEY_W, CTRL), true},
        {"ctrl+W without ctrl", {KEY_W, CTRL}, pressed(KEY_W, 0), false},
        {"ctrl+shift+Tab with ctrl only", {KEY_TAB, CTRL | SHIFT}, pressed(KEY_TAB, CTRL), false},
        {"ctrl+W, another key went down", {KEY_W, CTRL}, pressed(KEY_A, CTRL), false},
        {"plain W", {KEY_W}, pressed(KEY_W), true},
        {"plain W with alt held", {KEY_W}, pressed(KEY_W, ALT), true},
        {"plain W, exact, alt held", {KEY_W, 0, true}, pressed(KEY_W, ALT), false},
        {"plain W while typing", {KEY_W}, pressed(KEY_W, 0, true), false},
        {"shift+A while typing: a capital letter", {KEY_A, SHIFT}, pressed(KEY_A, SHIFT, true), false},
        {"shift+A not typing", {KEY_A, SHIFT}, pressed(KEY_A, SHIFT), true},
        {"ctrl+W while typing", {KEY_W, CTRL}, pressed(KEY_W, CTRL, true), true},
        {"ctrl+shift+W while typing", {KEY_W, CTRL | SHIFT}, pressed(KEY_W, CTRL | SHIFT, true), true},
        {"bits outside the mask: plain", {KEY_W, OUTSIDE}, pressed(KEY_W), true},
        {"bits outside the mask while typing", {KEY_W, OUTSIDE}, pressed(KEY_W, 0, true), false},
        {"held bits outside the mask are ignored", {KEY_W, CTRL, true}, pressed(KEY_W, CTRL | OUTSIDE), true},
    };
    // A fresh map per case keeps earlier bindings out of the count, which is therefore 0 or 1.
    for (const auto& c : cases) {
        KeyMap km;
        int fired = 0;
        km.bind(c.chord, [&] { ++fired; });
        km.process(c.keys);
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.what;
    }
}

TEST(KeyMap, Scopes) {
    struct Case {
        std::string_view scope;
        KeyProcessOptions tiles;
        bool fires;
    };
    // A tile scope looks only at its own kind of tile: a hovered "editor" does not satisfy the
    // active scope. The chord matches in every row, so the scope alone decides.
    const Case cases[] = {
        {SCOPE_GLOBAL, {}, true},
        {SCOPE_ACTIVE_TILE, {}, false},
        {SCOPE_ACTIVE_TILE, {.active_tile_id = ""}, false},
        {SCOPE_ACTIVE_TILE, {.active_tile_id = "editor"}, true},
        {SCOPE_ACTIVE_TILE, {.hovered_tile_id = "editor"}, false},
        {SCOPE_HOVERED_TILE, {}, false},
        {SCOPE_HOVERED_TILE, {.hovered_tile_id = ""}, false},
        {SCOPE_HOVERED_TILE, {.hovered_tile_id = "plot"}, true},
        {"somewhere", {}, true},  // unknown scopes behave as global
    };
    for (const auto& c : cases) {
        KeyMap km;
        int fired = 0;
        km.bind({KEY_W, KEY_MOD_CTRL}, [&] { ++fired; }, c.scope);
        km.process(pressed(KEY_W, KEY_MOD_CTRL), c.tiles);
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.scope;
    }
}

TEST(KeyMap, BindRefusesWhatCouldNeverFire) {
    KeyMap km;
    // Both ends of the key range are probed: -1 and KEY_COUNT are refused, 0 and KEY_COUNT - 1
    // accepted.
    EXPECT_THROW(km.bind({-1}, [] {}), ValueError);
    EXPECT_THROW(km.bind({KEY_COUNT}, [] {}), ValueError);
    EXPECT_THROW(km.bind({KEY_W}, Callback{}), ValueError);
    EXPECT_NO_THROW(km.bind({0}, [] {}));
    EXPECT_NO_THROW(km.bind({KEY_COUNT - 1}, [] {}));
    // Two bindings for five calls: a refused bind must leave nothing behind.
    EXPECT_EQ(km.bindings().size(), 2u);
}

TEST(KeyMap, WithoutDispatcherActionsRunAtOnceInOrderAndMayBindMore) {
    KeyMap km;
    Log log;
    km.bind({KEY_W, KEY_MOD_CTRL}, [&] { log.push_back("first"); });
    km.bind({KEY_W, KEY_MOD_CTRL}, [&] { log.push_back("second, same chord"); });
    // Throws in the middle of the walk. The error has to end up on standard error, and the binding
    // after this one still has to run.
    km.bind({KEY_W, KEY_MOD_CTRL}, [&] { throw ValueError("broken shortcut"); });
    km.bind({KEY_W, KEY_MOD_CTRL}, [&] {
        log.push_back("binder");
        // The log holds three entries here, so the guard lets the bind through. The new chord
        // names no modifier and is not exact, so the press with Ctrl held matches it, and the same
        // process() call must still reach it although the list grew during the walk.
        if (log.size() < 10) km.bind({KEY_W}, [&] { log.push_back("bound during the walk"); });
    });
    ::testing::internal::CaptureStderr();
    km.process(pressed(KEY_W, KEY_MOD_CTRL));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ValueError: broken shortcut\n");
    EXPECT_EQ(log, (Log{"first", "second, same chord", "binder", "bound during the walk"}));
}

TEST(KeyMap, CoalescingKeysAndLanes) {
    CoalescingDispatcher d;
    KeyMap km(&d);
    Log log;
    // The returned lambda copies the pointer s, because the parameter is gone once add returns;
    // log outlives both and is held by reference.
    auto add = [&](const char* s) { return [&log, s] { log.push_back(s); }; };
    km.bind({KEY_W, KEY_MOD_CTRL}, ui(add("ui default key")));
    // Bit 5 plays no part in matching but stays in the default key: 1 | 32 gives the 33 expected
    // below.
    km.bind({KEY_W, KEY_MOD_CTRL | (1 << 5)}, ui(add("ui unmasked mods in key")));
    km.bind({KEY_W, KEY_MOD_CTRL}, ui(add("ui own key"), "mine"));
    km.bind({KEY_W, KEY_MOD_CTRL}, ui(add("ui empty key"), ""), SCOPE_HOVERED_TILE);
    // One press matches all four bindings. They are queued under four different keys, so none
    // replaces another.
    km.process(pressed(KEY_W, KEY_MOD_CTRL), {.hovered_tile_id = "t"});
    EXPECT_TRUE(log.empty());  // queued, not run

    // A marker under each expected key replaces the queued action.
    d.submit_ui("key:87:1:global", add("marker 1"));
    d.submit_ui("key:87:33:global", add("marker 2"));
    d.submit_ui("mine", add("marker 3"));
    d.submit_ui("key:87:1:hovered_tile", add("marker 4"));
    d.drain_ui();
    // Had a marker missed its key, the original action would still be queued and its own text
    // would appear here.
    EXPECT_EQ(log, (Log{"marker 1", "marker 2", "marker 3", "marker 4"}));
}

TEST(KeyMap, SameChordSharesItsKeyWithinALaneOnly) {
    CoalescingDispatcher d;
    KeyMap km(&d);
    Log log;
    Counter background;
    km.bind({KEY_W, KEY_MOD_CTRL}, ui([&] { log.push_back("older"); }));
    km.bind({KEY_W, KEY_MOD_CTRL}, ui([&] { log.push_back("newer"); }));
    km.bind({KEY_W, KEY_MOD_CTRL}, [&] { background.bump(); });  // plain: background lane, same key
    km.process(pressed(KEY_W, KEY_MOD_CTRL));
    d.drain_ui();
    // Both UI actions had the same default key, so the later one took the place of the earlier.
    // The background action used that key too, but in the other lane, and displaced nothing.
    EXPECT_EQ(log, (Log{"newer"}));
    d.start();
    EXPECT_TRUE(background.wait_for(1));
    d.stop();
    EXPECT_EQ(background.value(), 1);
}

TEST(KeyMap, FailingQueuedActionIsReportedByTheDispatcher) {
    CoalescingDispatcher d;
    KeyMap km(&d);
    std::vector<std::string> errors;
    // The actions run inside drain_ui() on this thread, so the hook can append to a plain vector
    // without a lock.
    d.set_on_error([&](std::exception_ptr e) { errors.push_back(message_of(e)); });
    int later = 0;
    // The two keys must differ: under a shared one the second action would replace this one and no
    // error would arise.
    km.bind({KEY_W, KEY_MOD_CTRL}, ui([] { throw RuntimeError("close failed"); }, "close"));
    km.bind({KEY_W, KEY_MOD_CTRL}, ui([&] { ++later; }, "other"));
    km.process(pressed(KEY_W, KEY_MOD_CTRL));
    d.drain_ui();
    EXPECT_EQ(errors, (std::vector<std::string>{"RuntimeError: close failed"}));
    EXPECT_EQ(later, 1);
}

}  // namespace
