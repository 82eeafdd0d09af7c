#pragma once
// A change to one field of a stored row, as fieldsChanged reports it and
// writeChangesToStoredRows applies it to the row the store holds at the
// write. A plain value replaces the stored one. Two changes are not a plain
// value, and travel as this object in the changes dictionary:
// - what a user did to a list of blocks (or a single block): the blocks
//   added, changed and removed between the copy the screen loaded and the
//   copy it edited. Applied block by block to the list stored now: a changed
//   block gets only its changed fields, a removed one goes, an added one goes
//   in before the next block the user kept (at the end when none follows); a
//   block the user did not touch stays as stored. The user's blocks are
//   matched to the loaded ones by their ids (TQMItem::isEqual); the loaded
//   ones to the stored ones by their contents, since the store numbers a
//   list's blocks by position and the office may have removed or moved some
//   (docs/LIMITS.md); a changed or removed block no longer stored, or not
//   to be told apart from another stored one, is left out, never applied to
//   another (blocksLeftOut tells the screen). The matching costs time linear
//   in the lists' lengths, whatever the office changed.
// - a value the screen made up itself (a default): set only where the stored
//   field still holds what the screen loaded (still empty, for a default
//   that fills an empty field).
#include <atomic>
#include <cstddef>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMFieldChange : public fnd::Object {
  public:
    // The change from the loaded value to a different edited one (see
    // sameValue): a block change when either holds blocks and neither holds
    // anything else, else the edited value.
    static fnd::Value between(const fnd::Value& loaded, const fnd::Value& edited);
    // The default, to be set only where the stored field still holds the
    // loaded value (nil, null and "" alike when that is empty).
    static fnd::Value ifStill(const fnd::Value& loaded, const fnd::Value& value);
    // Whether the two values are the same: blocks by their contents, not
    // their ids; nil and null alike.
    static bool sameValue(const fnd::Value& a, const fnd::Value& b);

    // The field's value after the change (plain or this) from what it holds now.
    static fnd::Value applied(const fnd::Value& change, const fnd::Value& stored);
    // How many blocks the user changed or removed the last application of
    // the changes' block changes (applied) left out, since it found them no
    // longer stored or could not tell which stored block they are. Read
    // after the write that applied them (its commit) has returned.
    static std::size_t blocksLeftOut(const fnd::Dictionary& changes);
    // A change to one block alone (a grid row of a parent's list of blocks):
    // the list stored now with the changes applied to the stored block that
    // is the one changed, the nearest to the place it was read from among
    // those holding its other filled fields alike. Nil when none does (the
    // office changed or removed the line since): applied to no other line.
    static fnd::Value appliedToOneBlock(const TQMItem& block, const fnd::Dictionary& changes,
                                        const fnd::Value& stored, std::size_t readAt);
    // The value written when no row is stored: the edited list, the default.
    static fnd::Value whole(const fnd::Value& change);

    // After a save: the item's fields of blocks take copies of the written
    // row's blocks, under the ids the store gave them, which the next save
    // matches its user's blocks by. Other fields stay as they are.
    static void takeWrittenBlocks(TQMItem& item, const TQMItem& written);
    // Cancel on a screen over a caller's item: each field the item holds
    // unlike the copy taken when the screen began (see sameValue), which is
    // what the screen changed, takes the copy's value back, blocks as copies
    // of its blocks. A field alike stays as the item holds it, its block
    // objects included (a grid's rows over the item's lines stay its lines).
    // Observers hear of the fields put back.
    static void putBackChangedFields(TQMItem& item, const TQMItem& began);

    // ---- Between two stored lists (a waiting change over a newer copy)
    // The change from a list of blocks the store held to the list it holds
    // later, whose ids tell nothing of which block became which (the store
    // numbers a list's blocks by position): each earlier block is matched
    // to the later one it became as loaded blocks are to stored ones (the
    // same fields first, then the most alike between matched neighbours)
    // and takes its id; then between(). Not blocks: between().
    static fnd::Value betweenStoredLists(const fnd::Value& before, const fnd::Value& after);

    std::string className() const override { return "TQMFieldChange"; }
    std::string description() const override;

  private:
    enum class Kind { Blocks, IfStill };
    TQMFieldChange(Kind kind, fnd::Value loaded, fnd::Value edited);
    fnd::Value appliedBlocks(const fnd::Value& stored) const;

    Kind kind_;
    fnd::Value loaded_;  // the loaded list or value
    fnd::Value edited_;  // the edited list, or the default
    // Set on the writer's thread, read by the screen once the write is done.
    mutable std::atomic<std::size_t> leftOut_{0};
};

}  // namespace tq
