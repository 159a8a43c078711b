/*
 * Keeps one current snapshot between two stacks whose newest entries are at the back. Commits push
 * onto undo and empty redo, while both step methods share _step with the stacks swapped.
 */
#include "mosaro/node_editor/history.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace mosaro {

namespace {

void check_snapshot(const Snapshot& s) {
    if (!s || !s->is_dict())
        throw TypeError("snapshot must be a dict, not '" + (s ? s->type_name() : std::string("NoneType")) + "'");
}

bool same(const Snapshot& a, const Snapshot& b) {
    // Settles shared snapshots, and two nulls, without a deep comparison.
    if (a == b) return true;
    return a && b && *a == *b;
}

bool same_list(const std::deque<Snapshot>& a, const std::deque<Snapshot>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

}  // namespace

void UndoRedo::reset(Snapshot snapshot) {
    check_snapshot(snapshot);
    current = std::move(snapshot);
    undo.clear();
    redo.clear();
}

void UndoRedo::commit(Snapshot snapshot) {
    check_snapshot(snapshot);
    // Returning before redo.clear() keeps the redo steps when nothing changed.
    if (current && same(current, snapshot)) return;
    if (current) {
        undo.push_back(std::move(current));
        // Clamped first, since a negative limit cast to size_t would become huge and trim nothing.
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
        while (undo.size() > keep) undo.pop_front();
    }
    current = std::move(snapshot);
    redo.clear();
}

Snapshot UndoRedo::undo_once() { return _step(undo, redo); }

Snapshot UndoRedo::redo_once() { return _step(redo, undo); }

// Moves current onto `away` and takes the newest of `toward` as current.
Snapshot UndoRedo::_step(std::deque<Snapshot>& toward, std::deque<Snapshot>& away) {
    if (toward.empty() || !current) return nullptr;
    // With undo [A, B] and current C, an undo step leaves undo [A], current B and redo [C].
    away.push_back(std::move(current));
    current = std::move(toward.back());
    toward.pop_back();
    return current;
}

bool UndoRedo::operator==(const UndoRedo& other) const {
    return limit == other.limit && same(current, other.current) && same_list(undo, other.undo) &&
           same_list(redo, other.redo);
}

}  // namespace mosaro
