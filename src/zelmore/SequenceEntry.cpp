#include "zelmore/SequenceEntry.h"

#include <limits>
#include <map>

#include "core/TQCLog.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "foundation/UserDefaults.h"
#include "foundation/ValueFile.h"
#include "zelmore/TQMDataManagerREST.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

std::int64_t sequenceNumberMember(const fnd::Dictionary& dict, const char* key) {
    const auto it = dict.find(key);
    return it != dict.end() && it->second.isInteger() ? it->second.integerValue() : 0;
}

// A reply's number: only a JSON number counts, and a fraction only within
// the range of int64 (2^63 itself is not: the cast would be undefined).
std::optional<std::int64_t> sequenceReplyNumber(const fnd::Value& reply, const char* key) {
    const fnd::Value& value = reply[key];
    if (value.isInteger()) return value.integerValue();
    if (!value.isNumber() || value.isBoolean()) return std::nullopt;
    const double number = value.doubleValue();
    constexpr double kBound = 9223372036854775808.0;  // 2^63
    if (!(number >= -kBound && number < kBound)) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

bool blocksOverlap(std::int64_t start, std::int64_t end, std::int64_t otherStart, std::int64_t otherEnd) {
    return otherStart != 0 && start <= otherEnd && otherStart <= end;
}

// The positions record: a file of its own beside the settings, left out of
// backups, holding for each sequence name the block in use and the position
// in it (server, community, sequenceStart, sequenceEnd, sequenceNext).
std::string positionsPath() {
    return fnd::FileLocations::appSupportDir() + "/sequencePositions";
}

// Orders the record's read-change-write across sequences (each holds its own
// lock only).
std::mutex& positionsMutex() {
    static std::mutex& shared = *new std::mutex;
    return shared;
}

// The record; empty when there is none or what stands there is not one (it
// then holds no position, and is replaced at the next write); none when it
// is there but cannot be read.
std::optional<fnd::Dictionary> readPositions() {
    std::string refusal;
    const auto bytes = fnd::Files::readBack(positionsPath(), 1u << 20, fnd::Files::Owner::Self, &refusal);
    if (!bytes) {
        if (refusal.empty()) return fnd::Dictionary{};
        TQLog("Sequences: the positions record could not be read: %@", refusal);
        return std::nullopt;
    }
    const auto value = fnd::ValueFile::decode(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->isDictionary()) return fnd::Dictionary{};
    return value->dictionary();
}

bool samePositionBlock(const fnd::Dictionary& position, std::int64_t start, std::int64_t end) {
    return start >= 1 && sequenceNumberMember(position, "sequenceStart") == start &&
           sequenceNumberMember(position, "sequenceEnd") == end;
}

// The later of two positions in one block; 0 (past its end) is the latest.
std::int64_t laterPosition(std::int64_t one, std::int64_t other) {
    if (one == 0 || other == 0) return 0;
    return std::max(one, other);
}

}  // namespace

SequenceEntry::SequenceEntry(const fnd::Dictionary& dict) {
    const auto name = dict.find("sequenceName");
    if (name != dict.end() && name->second.isString()) sequenceName = name->second.string();
    sequenceStart = sequenceNumberMember(dict, "sequenceStart");
    sequenceEnd = sequenceNumberMember(dict, "sequenceEnd");
    sequenceNext = sequenceNumberMember(dict, "sequenceNext");
    nextStart = sequenceNumberMember(dict, "nextStart");
    nextEnd = sequenceNumberMember(dict, "nextEnd");
    const auto requested = dict.find("nextRequested");
    if (requested != dict.end() && requested->second.isDate()) nextRequested = requested->second.date();
    const auto text = [&dict](const char* key) {
        const auto it = dict.find(key);
        return it != dict.end() && it->second.isString() ? it->second.string() : std::string();
    };
    server = text("server");
    community = text("community");
    start = text("start");
}

namespace {

std::string& startSlot() {
    // Never destroyed: threads still running at the process's exit may read it.
    static std::string& start = *new std::string(fnd::Uuid::make());
    return start;
}

}  // namespace

const std::string& SequenceEntry::currentStart() {
    return startSlot();
}

void SequenceEntry::beginNewStartForTesting() {
    static int starts = 0;
    startSlot() = fnd::Uuid::make() + "-" + std::to_string(++starts);
}

std::mutex& SequenceEntry::lockFor(const std::string& name) {
    static std::mutex mapMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(mapMutex);
    auto& slot = locks[name];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

SequenceEntry SequenceEntry::persistedEntryNamed(const std::string& name) {
    auto dict = fnd::UserDefaults::standard().dictionaryForKey(defaultsKey(name));
    if (!dict) dict = fnd::Dictionary{{"sequenceName", fnd::Value(name)}};
    return SequenceEntry(*dict);
}

bool SequenceEntry::belongsTo(const std::string& askedServer, const std::string& askedCommunity) const {
    return !askedServer.empty() && !askedCommunity.empty() &&
           fnd::text::equalsIgnoringAsciiCase(server, askedServer) &&
           fnd::text::equalsIgnoringAsciiCase(community, askedCommunity);
}

SequenceEntry SequenceEntry::loadEntryNamed(const std::string& name) {
    SequenceEntry entry = persistedEntryNamed(name);
    const auto identity = TZCSyncController::sharedInstance().currentIdentity();
    const bool owned = entry.belongsTo(identity.server, identity.community);
    // An earlier start's blocks go on only as far as the positions record
    // vouches for them.
    const bool adopted = owned && entry.start != currentStart() && entry.adoptRecordedPosition();
    if (!owned || (entry.start != currentStart() && !adopted)) {
        const bool held = entry.sequenceStart != 0 || entry.nextStart != 0 || entry.nextRequested;
        // Another's numbers (or whose is not known): the server may hand
        // them out again under the current community.
        if (held && !owned) TQLog("Sequence %@: the blocks of another server or community are dropped", name);
        // An earlier start's that the record does not vouch for: the file
        // may be an older copy whose position lies behind numbers already
        // handed out.
        else if (held)
            TQLog("Sequence %@: the blocks of an earlier start are dropped: the positions record does not "
                  "hold their position",
                  name);
        entry = SequenceEntry(fnd::Dictionary{{"sequenceName", fnd::Value(name)},
                                              {"server", fnd::Value(identity.server)},
                                              {"community", fnd::Value(identity.community)},
                                              {"start", fnd::Value(currentStart())}});
        entry.store();
    }
    if (entry.sequenceStart == 0 && !entry.nextRequested)
        entry.requestNextBlock(true);
    else if (entry.blockUsedUp() && entry.nextStart == 0)
        entry.requestNextBlock(false);
    return entry;
}

bool SequenceEntry::adoptRecordedPosition() {
    if (sequenceStart == 0 && nextStart == 0) return false;  // nothing to go on with
    std::optional<fnd::Dictionary> positions;
    {
        std::lock_guard lock(positionsMutex());
        positions = readPositions();
    }
    if (!positions) return false;
    const auto it = positions->find(sequenceName);
    if (it == positions->end() || !it->second.isDictionary()) return false;
    const fnd::Dictionary& position = it->second.dictionary();
    const auto text = [&position](const char* key) {
        const auto found = position.find(key);
        return found != position.end() && found->second.isString() ? found->second.string() : std::string();
    };
    if (!belongsTo(text("server"), text("community"))) return false;
    const std::int64_t recordedNext = sequenceNumberMember(position, "sequenceNext");
    if (samePositionBlock(position, sequenceStart, sequenceEnd)) {
        // The settings may lie behind the record: never before it.
        sequenceNext = laterPosition(sequenceNext, recordedNext);
    } else if (samePositionBlock(position, nextStart, nextEnd)) {
        // The settings went back to before the held block was taken into use.
        sequenceStart = nextStart;
        sequenceEnd = nextEnd;
        sequenceNext = recordedNext;
        nextStart = nextEnd = 0;
    } else {
        return false;
    }
    // A request of the earlier start is answered to no one.
    nextRequested.reset();
    start = currentStart();
    if (!store()) return false;
    TQLog("Sequence %@: the blocks of an earlier start go on from the recorded position", sequenceName);
    return true;
}

bool SequenceEntry::blockUsedUp() const {
    return sequenceStart >= 1 && !(sequenceStart <= sequenceNext && sequenceNext <= sequenceEnd);
}

std::optional<std::int64_t> SequenceEntry::nextValue() {
    // The position after `number`: past the last number of the range there
    // is none to compute, and 0 lies outside every block.
    const auto after = [](std::int64_t number) {
        return number < std::numeric_limits<std::int64_t>::max() ? number + 1 : 0;
    };
    std::optional<std::int64_t> result;
    if (sequenceStart >= 1 && !blockUsedUp()) {
        result = sequenceNext;
        sequenceNext = after(sequenceNext);
    } else if (nextStart >= 1) {
        sequenceStart = nextStart;
        sequenceEnd = nextEnd;
        result = nextStart;
        sequenceNext = after(nextStart);
        nextStart = nextEnd = 0;
        nextRequested.reset();
    }
    // The request time is stored, so it is a wall date: one that lies ahead
    // (the clock was set back since) counts as an answer overdue.
    const double sinceRequest = nextRequested ? fnd::Date::now().timeIntervalSince(*nextRequested) : -1;
    const bool pending = nextRequested && sinceRequest >= 0 && sinceRequest <= kPendingWindowSeconds;
    // A block used up asks for the next whatever its size (one of a single
    // number is used up by its first).
    if (!pending && nextStart == 0 && sequenceStart >= 1 &&
        (blockUsedUp() || sequenceNext - sequenceStart > (sequenceEnd - sequenceStart) / 2))
        requestNextBlock(false);
    if (!store() && result) {
        // Not handed out: after a restart the file would give it again.
        TQLog("Sequence %@: the next position could not be written; no number is handed out", sequenceName);
        return std::nullopt;
    }
    return result;
}

void SequenceEntry::requestNextBlock(bool first) {
    const auto base = TZCSyncController::sharedInstance().urlBase();
    // A block asked for nobody's entry could not be told from another's.
    if (!base || server.empty() || community.empty()) return;
    // The name is the server's, but it goes into a URL: escape it so it cannot
    // change the query ("primaryKey" and "transactionId" are unchanged).
    const std::string url = *base + "/tz/api/sequence/next?sequenceName=" +
                            fnd::percentEscape(sequenceName, "!*'();:@&+$,/?%#[]=") +
                            "&size=" + std::to_string(kBlockSize);
    if (!first) nextRequested = fnd::Date::now();
    store();
    const std::string name = sequenceName;
    TQMDataManagerREST::createHTTPRequestForURL(
        url, "GET", {}, static_cast<unsigned>(kRequestTimeoutSeconds),
        [name, first, askedServer = server, askedCommunity = community, askedStart = start](
            const fnd::Value& reply, const std::string&, const std::optional<fnd::Error>& error) {
            if (error || !reply.isDictionary()) return;
            const auto start = sequenceReplyNumber(reply, "sequenceStart");
            const auto end = sequenceReplyNumber(reply, "sequenceEnd");
            if (!start || !end) return;
            std::lock_guard lock(lockFor(name));
            SequenceEntry entry = persistedEntryNamed(name);
            // The identity changed while the block was on its way: it is not
            // the entry's now.
            if (!entry.belongsTo(askedServer, askedCommunity)) {
                TQLog("Sequence %@: a block asked under another server or community is not taken", name);
                return;
            }
            // Asked by an earlier start (a test's), or the file went back
            // to a copy of one: the entry is not this start's.
            if (entry.start != askedStart) return;
            if (entry.mergeBlock(*start, *end, first)) entry.store();
        });
}

bool SequenceEntry::mergeBlock(std::int64_t start, std::int64_t end, bool first) {
    if (start < 1 || end < start || blocksOverlap(start, end, sequenceStart, sequenceEnd) ||
        blocksOverlap(start, end, nextStart, nextEnd)) {
        TQLog("Sequence %@: refusing block %lld-%lld", sequenceName, static_cast<long long>(start),
              static_cast<long long>(end));
        return false;
    }
    if (first && sequenceStart == 0) {
        sequenceStart = start;
        sequenceEnd = end;
        sequenceNext = start;
        return true;
    }
    if (nextStart != 0) return false;  // a block is held already
    nextStart = start;
    nextEnd = end;
    return true;
}

fnd::Dictionary SequenceEntry::dictionary() const {
    fnd::Dictionary dict{{"sequenceName", fnd::Value(sequenceName)},
                         {"sequenceStart", fnd::Value::int64(sequenceStart)},
                         {"sequenceEnd", fnd::Value::int64(sequenceEnd)},
                         {"sequenceNext", fnd::Value::int64(sequenceNext)},
                         {"nextStart", fnd::Value::int64(nextStart)},
                         {"nextEnd", fnd::Value::int64(nextEnd)},
                         {"server", fnd::Value(server)},
                         {"community", fnd::Value(community)},
                         {"start", fnd::Value(start)}};
    if (nextRequested) dict.insert_or_assign("nextRequested", fnd::Value(*nextRequested));
    return dict;
}

bool SequenceEntry::store() const {
    // The record first: a position the settings hold is never ahead of it.
    if (!recordPosition()) return false;
    auto& defaults = fnd::UserDefaults::standard();
    return defaults.setObject(defaultsKey(sequenceName), fnd::Value(dictionary())) && defaults.synchronize();
}

bool SequenceEntry::recordPosition() const {
    std::lock_guard lock(positionsMutex());
    auto positions = readPositions();
    // What could not be read is not written over.
    if (!positions) return false;
    fnd::Dictionary position{{"server", fnd::Value(server)},
                             {"community", fnd::Value(community)},
                             {"sequenceStart", fnd::Value::int64(sequenceStart)},
                             {"sequenceEnd", fnd::Value::int64(sequenceEnd)},
                             {"sequenceNext", fnd::Value::int64(sequenceNext)}};
    const auto it = positions->find(sequenceName);
    if (it != positions->end() && it->second.isDictionary() && it->second.dictionary() == position) return true;
    positions->insert_or_assign(sequenceName, fnd::Value(std::move(position)));
    const auto bytes = fnd::ValueFile::encode(fnd::Value(*positions));
    const std::string path = positionsPath();
    if (!bytes || !fnd::Files::writeAtomic(path, *bytes, fnd::Files::kPrivateMode)) {
        TQLog("Sequence %@: the positions record could not be written", sequenceName);
        return false;
    }
    // A backup put back elsewhere, or later, must not bring it along.
    fnd::Files::excludeFromBackup(path);
    return true;
}

}  // namespace tq
