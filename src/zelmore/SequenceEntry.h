#pragma once
// The state of one named number sequence: its current block of
// server-allocated numbers, the number to hand out next, and a following
// block held ready once more than half of the current one is used. Kept in
// the user defaults under "sequence_entry_<name>"; every operation loads it
// afresh and stores every change at once.
//
// Rules a caller keeps:
// - Load, change and store of one sequence happen under lockFor(name), and
//   a block reply is merged into the entry as persisted at that moment, so
//   no number is ever handed out twice. Numbers are taken through
//   SequenceManager alone, which takes the lock; nothing else calls
//   nextValue.
// - A block that overlaps the current or the held one, or is not a block
//   (start < 1, end < start), is refused.
// - Blocks belong to the server and community that gave them (the server
//   numbers each community on its own): the entry records the ones its
//   blocks were asked under, and is used only while the sync controller's
//   current identity has the same (names compared as fnd::text::
//   equalsIgnoringAsciiCase compares them). Loaded under another, or with
//   no owner recorded (an entry from before), it is dropped, numbers and
//   all, for a new one of the current identity's. A block reply is taken
//   only into an entry of the server and community it was asked under.
// - The settings file may go back to an older copy between starts (a
//   restored backup, a device set up from another's), and its position then
//   lies behind numbers already handed out. So every store also writes the
//   block in use and the position in it to a positions record of its own
//   (a file beside the settings, left out of backups), before the settings:
//   the record is never behind the settings. The entry records the start of
//   the process (an id made afresh by every process) that last vouched for
//   it; at the first load of another start it goes on only as the record
//   vouches: from the later of the two positions when the record holds the
//   entry's block, from the record's when it holds the entry's held block
//   (the settings went back to before it was taken into use). Otherwise
//   (no record, another block in it, a record that cannot be read or
//   written) its blocks are dropped, numbers and all, so a number handed
//   out is never handed out again, whatever copy of the settings the next
//   start reads; only a copy of the record taken together with the settings
//   could bring back an older position, and backups leave the record out.
//   A number is handed out only once the record and the settings both hold
//   the position after it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tq {

class SequenceEntry {
  public:
    static constexpr std::int64_t kBlockSize = 250;
    static constexpr double kRequestTimeoutSeconds = 60;
    static constexpr double kPendingWindowSeconds = 60;

    std::string sequenceName = "sequence";
    std::int64_t sequenceStart = 0;
    std::int64_t sequenceEnd = 0;
    std::int64_t sequenceNext = 0;
    std::optional<fnd::Date> nextRequested;
    std::int64_t nextStart = 0;
    std::int64_t nextEnd = 0;
    // Whose blocks these are; empty when not recorded.
    std::string server;
    std::string community;
    // The start of the process that last vouched for the blocks; empty when
    // not recorded.
    std::string start;

    // The persisted entry when it belongs to the current identity's server
    // and community and to this start (or the positions record vouches for
    // it), else a new one of theirs (stored in its place), asking
    // the server for a block where the sequence needs one.
    static SequenceEntry loadEntryNamed(const std::string& name);
    // The persisted entry as it is, without asking for anything.
    static SequenceEntry persistedEntryNamed(const std::string& name);
    explicit SequenceEntry(const fnd::Dictionary& dict);

    // The next number, or none; stores the entry either way. A number is
    // handed out only once the position after it is written: when the
    // entry cannot be written the answer is none (and logged), since after a
    // restart the file would hand the same number out again.
    // A block hands out every number from its start to its end, one of a
    // single number too, and the last of the int64 range without computing
    // past it (the position after it is 0). Once none is left the next
    // block is asked for, unless one is held or a request is pending.
    std::optional<std::int64_t> nextValue();
    // Whether the current block can hand out nothing more (false before the
    // first block).
    bool blockUsedUp() const;
    void requestNextBlock(bool first);
    // True when the positions record and then the settings file hold the
    // entry afterwards.
    bool store() const;
    // Writes the block in use and the position in it to the positions
    // record; false (the record unchanged) when it cannot be read or written.
    bool recordPosition() const;
    // An entry of an earlier start goes on as the positions record vouches
    // (see the rules above), stamped with this start and stored; false when
    // the record does not vouch for it, nothing changed in the file.
    bool adoptRecordedPosition();
    fnd::Dictionary dictionary() const;

    // Merges a block reply into this entry (the persisted state); false when
    // the block is refused or not wanted any more.
    bool mergeBlock(std::int64_t start, std::int64_t end, bool first);
    // Whether the entry's blocks were asked under this server and community;
    // never for an empty name on either side.
    bool belongsTo(const std::string& askedServer, const std::string& askedCommunity) const;

    // This process's start: an id no other start of any process shares.
    static const std::string& currentStart();
    // Tests: the process counts as started anew from here on.
    static void beginNewStartForTesting();

    // The lock that serialises one sequence's load, change and store.
    static std::mutex& lockFor(const std::string& name);
    static std::string defaultsKey(const std::string& name) { return "sequence_entry_" + name; }
};

}  // namespace tq
