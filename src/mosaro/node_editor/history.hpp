#pragma once
// UndoRedo: a snapshot history for the node-graph editor.
//
// A snapshot is a whole graph dictionary (GraphState::to_dict()), held as an
// immutable shared Value: stored as handed in, handed back as stored, never
// looked into except to compare a new one with `current`. The editor resets the
// history on first use and after import, load or clear, commits a fresh
// snapshot after every edit, and on an undo or redo step rebuilds its graph
// with GraphState::from_dict of the snapshot handed back.
//
// Snapshots compare by deep value: dicts regardless of key order, numbers by
// value across int and float, NaN equal to NaN (so committing an unchanged graph
// that holds a NaN parameter adds no step).

#include <cstdint>
#include <deque>
#include <memory>

#include "mosaro/core/value.hpp"

namespace mosaro {

using Snapshot = std::shared_ptr<const Value>;

struct UndoRedo {
    // Most snapshots `undo` keeps after a commit; read at every commit, so a
    // lowered limit trims at the next changing commit. 0 or less keeps none.
    std::int64_t limit = 200;
    Snapshot current;          // null only before the first reset or commit
    std::deque<Snapshot> undo;  // oldest first; an undo step goes to the last
    std::deque<Snapshot> redo;  // in the order left; a redo step goes to the last

    // Makes `snapshot` current and forgets both lists. TypeError naming
    // `snapshot` when it is null or not a dict; the record is then unchanged.
    void reset(Snapshot snapshot);
    void reset(Value snapshot) { reset(std::make_shared<const Value>(std::move(snapshot))); }

    // Records a new state. A snapshot equal to `current` changes nothing (redo
    // included); otherwise the old current goes onto `undo` (trimmed to the
    // newest `limit`), the snapshot becomes current and `redo` is emptied.
    // TypeError as for reset().
    void commit(Snapshot snapshot);
    void commit(Value snapshot) { commit(std::make_shared<const Value>(std::move(snapshot))); }

    // One step back (forward): the snapshot to restore, or null when there is
    // nothing to undo (redo). Redo steps never trim `undo`.
    Snapshot undo_once();
    Snapshot redo_once();

    bool can_undo() const noexcept { return !undo.empty(); }
    bool can_redo() const noexcept { return !redo.empty(); }

    // Field-wise, snapshots by value.
    bool operator==(const UndoRedo& other) const;

private:
    Snapshot _step(std::deque<Snapshot>& toward, std::deque<Snapshot>& away);
};

}  // namespace mosaro
