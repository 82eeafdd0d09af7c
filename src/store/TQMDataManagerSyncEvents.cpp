// The sync-event queue: which items wait to be submitted, which accepted
// transactions wait for their result and which received items wait to be
// verified. Every value is bound; event ids are matched together with their
// client id so that a stale completion cannot remove a newer event.
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Clock.h"
#include "foundation/Json.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {

constexpr std::size_t kEventPageSize = 500;
// A pending event whose request has not answered in this time is sent again.
constexpr double kStuckPendingSeconds = 4 * 60;
// A source that keeps answering stored ids would otherwise hold the queue.
constexpr int kMaxEventIdDraws = 64;

const char* const kEventColumns =
    "SELECT eventId, eventType, itemType, clientId, submitAction, transactionId, itemId, revisionId FROM "
    "zelmore_events";
// The same columns and then the row's rowid, for the rows being taken.
const char* const kTakenEventColumns =
    "SELECT eventId, eventType, itemType, clientId, submitAction, transactionId, itemId, revisionId, rowid FROM "
    "zelmore_events";

std::optional<std::string> optionalText(const SqlResultSet& rows, int column) {
    if (rows.isNull(column)) return std::nullopt;
    return rows.stringForColumn(column);
}

// Which of the rows read were handed out, and which were passed over for a
// later row of their client id.
struct TakenRowIds {
    fnd::Array handedOut, passedOver;
};

// One event per client id, the last row of a client id winning; rows
// without a client id are skipped. With `taken`, the rows were read with
// kTakenEventColumns and their rowids are sorted into it. Every event is
// stamped with the store's open generation `generation`.
std::optional<TQMZelmoreEvents> eventsFromRows(SqlResultSet rows, std::uint64_t generation,
                                               TakenRowIds* taken = nullptr) {
    TQMZelmoreEvents events;
    std::map<std::string, std::int64_t> rowIdOfClientId;
    while (rows.next()) {
        TQMZelmoreEvent event;
        event.eventId = static_cast<std::int32_t>(rows.longLongForColumn(0));
        event.eventType = static_cast<std::uint64_t>(rows.longLongForColumn(1));
        event.itemType = optionalText(rows, 2);
        event.clientId = optionalText(rows, 3);
        event.submitAction = optionalText(rows, 4);
        event.transactionId = optionalText(rows, 5);
        event.itemId = optionalText(rows, 6);
        event.revisionId = optionalText(rows, 7);
        event.storeGeneration = generation;
        if (!event.clientId) continue;
        if (taken) {
            const std::int64_t rowId = rows.longLongForColumn(8);
            auto [entry, first] = rowIdOfClientId.try_emplace(*event.clientId, rowId);
            if (!first) taken->passedOver.push_back(fnd::Value::int64(std::exchange(entry->second, rowId)));
        }
        events[*event.clientId] = event;  // the last row of a client id wins
    }
    // A read that failed or was cut is not the events: none is handed out.
    if (!rows.readToEnd()) return std::nullopt;
    if (taken) {
        for (const auto& [clientId, rowId] : rowIdOfClientId) taken->handedOut.push_back(fnd::Value::int64(rowId));
    }
    return events;
}

// Verify events are inserted this many rows to a statement (seven bound
// values a row, well below SQLite's limit on parameters).
constexpr std::size_t kVerifyRowsPerInsert = 64;

// Statement texts made once for every count from 1 to `most`, by `make`;
// index 0 stays empty.
std::vector<std::string> textsForCounts(std::size_t most, const std::function<std::string(std::size_t)>& make) {
    std::vector<std::string> made(most + 1);
    for (std::size_t count = 1; count <= most; ++count) made[count] = make(count);
    return made;
}

// The insert of `rows` verify events. Every row takes the page's timestamp
// from the first parameter, its own values from the seven after the
// previous row's.
const std::string& verifyInsertStatement(std::size_t rows) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::string>& statements =
        *new std::vector<std::string>(textsForCounts(kVerifyRowsPerInsert, [](std::size_t count) {
            std::string sql =
                "INSERT INTO zelmore_events (eventId, eventType, eventStatus, itemType, clientId, itemId, "
                "revisionId, timestamp) VALUES ";
            std::size_t parameter = 2;
            for (std::size_t row = 0; row < count; ++row) {
                sql += row == 0 ? "(" : ", (";
                for (int column = 0; column < 7; ++column) sql += "?" + std::to_string(parameter++) + ", ";
                sql += "?1)";
            }
            return sql;
        }));
    return statements[rows];
}

// Drawn ids are looked up this many to a query.
constexpr std::size_t kIdsPerLookup = 64;

const std::string& storedIdsQuery(std::size_t ids) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::string>& queries =
        *new std::vector<std::string>(textsForCounts(kIdsPerLookup, [](std::size_t count) {
            std::string sql = "SELECT eventId FROM zelmore_events WHERE eventId IN (";
            for (std::size_t id = 0; id < count; ++id) sql += id == 0 ? "?" : ", ?";
            return sql + ")";
        }));
    return queries[ids];
}

// Which of `ids` (sorted) the table holds already, sorted. A query asks for
// many at once: one probe of the event id index each, without a statement
// run, a cursor and a reset for every id.
std::vector<std::int32_t> storedEventIds(const std::vector<std::int32_t>& ids, SqlDatabase& db) {
    std::vector<std::int32_t> stored;
    fnd::Array arguments;
    arguments.reserve(kIdsPerLookup);
    for (std::size_t start = 0; start < ids.size(); start += kIdsPerLookup) {
        const std::size_t end = std::min(ids.size(), start + kIdsPerLookup);
        arguments.clear();
        for (std::size_t i = start; i < end; ++i) arguments.push_back(fnd::Value::int32(ids[i]));
        auto rows = db.executeQuery(storedIdsQuery(end - start), arguments);
        while (rows.next()) stored.push_back(static_cast<std::int32_t>(rows.longLongForColumn(0)));
    }
    std::sort(stored.begin(), stored.end());
    return stored;
}

bool isStoredEventId(std::int32_t id, SqlDatabase& db) {
    auto rows = db.executeQuery("SELECT 1 FROM zelmore_events WHERE eventId = ?", {fnd::Value::int32(id)});
    return rows.next();
}

fnd::Value optionalValue(const std::optional<std::string>& text) {
    return text ? fnd::Value(*text) : fnd::Value::null();
}

}  // namespace

void TQMDataManager::anchorEventClock() {
    auto clock = fnd::Clock::currentShared();
    std::lock_guard lock(eventClockMutex_);
    eventClock_ = {clock, clock->now(), clock->monotonic()};
}

std::string TQMDataManager::eventStamp(double secondsAgo) {
    auto clock = fnd::Clock::currentShared();
    fnd::Date stamp;
    {
        std::lock_guard lock(eventClockMutex_);
        // Monotonic scales of two clocks have nothing in common.
        if (eventClock_.clock.lock() != clock) eventClock_ = {clock, clock->now(), clock->monotonic()};
        stamp = eventClock_.wall.byAdding(clock->monotonic() - eventClock_.monotonic - secondsAgo);
    }
    return TQMDateFunctions::dateInGMTWithTime(fnd::Value(stamp)).stringValue();
}

void TQMDataManager::setEventIdSource(EventIdSource source) {
    std::lock_guard lock(eventIdMutex_);
    eventIdSource_ = std::move(source);
}

std::int32_t TQMDataManager::drawEventId() {
    std::lock_guard lock(eventIdMutex_);
    if (eventIdSource_) return eventIdSource_();
    std::uniform_int_distribution<std::int32_t> ids(1, std::numeric_limits<std::int32_t>::max());
    return ids(eventIdEngine_);
}

std::int32_t TQMDataManager::unusedEventId(SqlDatabase& db) {
    std::int32_t id = drawEventId();
    for (int draw = 1; draw < kMaxEventIdDraws; ++draw) {
        if (!isStoredEventId(id, db)) break;
        id = drawEventId();
    }
    return id;
}

std::vector<std::int32_t> TQMDataManager::unusedEventIds(std::size_t count, SqlDatabase& db) {
    // As unusedEventId for many rows at once: the draws are checked against
    // the table and against each other, and only the ids that met a stored
    // or an earlier one are drawn again. Each draw is one probe of the
    // event id index, many to a query; a page of thousands of draws handed
    // over as one JSON list cost more in writing, parsing and matching the
    // list than the probes themselves.
    std::vector<std::int32_t> ids(count);
    for (auto& id : ids) id = drawEventId();
    std::vector<std::size_t> unchecked(count);
    for (std::size_t i = 0; i < count; ++i) unchecked[i] = i;
    // The ids kept in earlier rounds, in order; a round's draws meet each
    // other through a sorted copy, where a repeat follows its first.
    std::vector<std::int32_t> kept;
    kept.reserve(count);
    std::vector<std::pair<std::int32_t, std::size_t>> sorted;  // id, place in the round
    std::vector<std::int32_t> roundIds;                        // the round's ids, sorted
    std::vector<char> meets;
    for (int draw = 1; !unchecked.empty(); ++draw) {
        meets.assign(unchecked.size(), 0);
        sorted.clear();
        for (std::size_t k = 0; k < unchecked.size(); ++k) sorted.emplace_back(ids[unchecked[k]], k);
        std::sort(sorted.begin(), sorted.end());
        roundIds.clear();
        for (const auto& entry : sorted) roundIds.push_back(entry.first);
        const std::vector<std::int32_t> stored = storedEventIds(roundIds, db);
        for (const auto& [id, k] : sorted) {
            if (std::binary_search(stored.begin(), stored.end(), id) ||
                std::binary_search(kept.begin(), kept.end(), id))
                meets[k] = 1;
        }
        // A draw equal to an earlier one of its round meets it, kept or not:
        // the earlier one is kept unless it met something itself, and then
        // so does this one.
        for (std::size_t j = 1; j < sorted.size(); ++j) {
            if (sorted[j].first == sorted[j - 1].first) meets[sorted[j].second] = 1;
        }
        const std::size_t keptBefore = kept.size();
        std::vector<std::size_t> again;
        for (std::size_t k = 0; k < unchecked.size(); ++k) {
            const std::size_t i = unchecked[k];
            // The last draw is kept whatever it meets, as for one row.
            if (draw < kMaxEventIdDraws && meets[k]) {
                ids[i] = drawEventId();
                again.push_back(i);
            } else {
                kept.push_back(ids[i]);
            }
        }
        std::sort(kept.begin() + static_cast<std::ptrdiff_t>(keptBefore), kept.end());
        std::inplace_merge(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keptBefore), kept.end());
        unchecked = std::move(again);
    }
    // Which row gets which id means nothing; in ascending order the rows'
    // index entries are written in one pass through the index.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool TQMDataManager::openSubmitEvent(const std::string& clientId, const std::string& itemType,
                                     const std::string& submitAction, SqlDatabase& db) {
    const auto action = submitActionFor(clientId, submitAction, db);
    if (!action) return false;
    const std::int32_t id = unusedEventId(db);
    // A deletion carries a revision of its own: one deletion of an id is
    // told apart from another of the same id, and from its own resend.
    const fnd::Value revision = *action == "Delete" ? fnd::Value(TQMItem::generateId()) : fnd::Value::null();
    // The new event goes in before the others go, so the change's base
    // (kept while a submit event of its client id stands) stays with it.
    const bool inserted = db.executeUpdate(
        "INSERT INTO zelmore_events (eventId, eventType, eventStatus, itemType, clientId, submitAction, "
        "revisionId, timestamp) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {fnd::Value::int32(id), fnd::Value::int64(TQMZelmoreEvent::kSubmit),
         fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value(itemType), fnd::Value(clientId),
         fnd::Value(*action), revision, fnd::Value(eventStamp())});
    if (!inserted || !db.executeUpdate("DELETE FROM zelmore_events WHERE clientId = ? AND eventId != ?",
                                       {fnd::Value(clientId), fnd::Value::int32(id)})) {
        logDBErrors(db);
        return false;
    }
    return true;
}

std::optional<std::string> TQMDataManager::submitActionFor(const std::string& clientId,
                                                           const std::string& submitAction, SqlDatabase& db) {
    if (submitAction != "Create") return submitAction;
    // The server holds the item once a create of it was accepted (its
    // receive event, still to bring the server id, says so) or a change of
    // it already goes as an update: a change made before the server id came
    // is an update of that item, never a second create.
    SqlResultSet rows = db.executeQuery(
        "SELECT 1 FROM zelmore_events WHERE eventType IN (?1, ?2) AND clientId = ?3 AND submitAction = CASE "
        "eventType WHEN ?1 THEN 'Create' ELSE 'Update' END LIMIT 1",
        {fnd::Value::int64(TQMZelmoreEvent::kReceive), fnd::Value::int64(TQMZelmoreEvent::kSubmit),
         fnd::Value(clientId)});
    bool held = false;
    while (rows.next()) held = true;
    if (!rows.readToEnd()) {
        logDBErrors(db);
        return std::nullopt;
    }
    return std::string(held ? "Update" : "Create");
}

void TQMDataManager::openSubmitEvent(const std::string& clientId, const std::string& itemType,
                                     const std::string& submitAction) {
    auto queue = zelmoreEventQueue();
    if (!queue) return;
    queue->inDatabase([&](SqlDatabase& db) { openSubmitEvent(clientId, itemType, submitAction, db); });
}

namespace {
// `acceptedAction`: the action the server accepted, kept on the event (null
// for none: a rejection, or no submit).
bool insertReceiveEvent(SqlDatabase& db, std::int32_t eventId, const std::string& clientId,
                        const std::string& transactionId, const std::string& stamp,
                        const fnd::Value& acceptedAction = fnd::Value::null()) {
    return db.executeUpdate(
        "INSERT INTO zelmore_events (eventId, eventType, eventStatus, clientId, transactionId, submitAction, "
        "timestamp) SELECT "
        "?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM zelmore_events WHERE eventType = "
        "? AND "
        "clientId = ?)",
        {fnd::Value::int32(eventId), fnd::Value::int64(TQMZelmoreEvent::kReceive),
         fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value(clientId), fnd::Value(transactionId), acceptedAction,
         fnd::Value(stamp), fnd::Value::int64(TQMZelmoreEvent::kSubmit), fnd::Value(clientId)});
}
}  // namespace

bool TQMDataManager::openReceiveEvent(const std::string& clientId, const std::string& transactionId) {
    auto queue = zelmoreEventQueue();
    if (!queue) return false;
    bool ok = false;
    queue->inDatabase([&](SqlDatabase& db) {
        ok = insertReceiveEvent(db, unusedEventId(db), clientId, transactionId, eventStamp());
        if (!ok) logDBErrors(db);
    });
    return ok;
}

bool TQMDataManager::completeSubmitEventOpeningReceiveEvent(const TQMZelmoreEvent& submitEvent,
                                                            const std::string& transactionId, bool accepted) {
    const std::uint64_t generation = generation_.load();
    if (eventsOfGeneration({submitEvent}, generation).empty()) return false;
    auto queue = zelmoreEventQueue();
    if (!queue || !submitEvent.clientId) return false;
    const std::string& clientId = *submitEvent.clientId;
    return queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        // Opened again meanwhile: the queue may be the new store's.
        if (generation_.load() != generation) {
            rollback = true;
            return;
        }
        rollback = !db.executeUpdate("DELETE FROM zelmore_events WHERE eventId = ? AND clientId = ?",
                                     {fnd::Value::int32(submitEvent.eventId), fnd::Value(clientId)}) ||
                   !insertReceiveEvent(db, unusedEventId(db), clientId, transactionId, eventStamp(),
                                       accepted ? optionalValue(submitEvent.submitAction) : fnd::Value::null());
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::openVerifyEvents(const fnd::Array& items) {
    TQMVerifyEventRows rows;
    appendVerifyEventRows(items, rows);
    return openVerifyEvents(rows);
}

void TQMDataManager::appendVerifyEventRows(const fnd::Array& items, TQMVerifyEventRows& rows) {
    // Each item's type, client id, id and revision, read under one lock of
    // its header.
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::size_t>& columns = *new std::vector<std::size_t>([] {
        std::vector<std::size_t> indexes;
        for (const char* property : {"type", "clientId", "id", "revisionId"})
            indexes.push_back(static_cast<std::size_t>(TQMItemHeader::propertyIndex(property)));
        return indexes;
    }());
    if (rows.empty()) rows.reserve(items.size());
    fnd::Array read;
    read.reserve(columns.size());
    for (const auto& value : items) {
        if (!value.isObject()) continue;
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        read.clear();
        item->header()->appendValuesAtIndexes(columns, read);
        rows.push_back({std::move(read[0]), std::move(read[1]), std::move(read[2]), std::move(read[3])});
    }
}

bool TQMDataManager::openVerifyEvents(const TQMVerifyEventRows& rows) {
    if (rows.empty()) return true;
    auto queue = zelmoreEventQueue();
    if (!queue) return false;
    // One transaction for the page: committed row by row, a received page of
    // thousands of items spent most of its time syncing the journal. A row
    // that fails (a full disk) rolls the page back, so the caller hears of it
    // and no page is half opened. The page's client ids that
    // wait for a submit are read once, inside the transaction, so none can
    // be added before the rows are; a plain INSERT then needs no copy of the
    // table, which an INSERT reading its own table makes on every run.
    return queue->inTransaction(
        [&](SqlDatabase& db, bool& rollback) { rollback = !insertVerifyEventRows(rows, db); });
}

bool TQMDataManager::insertVerifyEventRows(const TQMVerifyEventRows& rows, SqlDatabase& db) {
    if (rows.empty()) return true;
    using Row = TQMVerifyEventRow;
    bool rollback = false;
    {
        // Mostly no submit waits at all (a first sync): one probe of the
        // index spares matching the whole page against it.
        bool anySubmitWaits = false;
        {
            auto any = db.executeQuery("SELECT 1 FROM zelmore_events WHERE eventType = ? LIMIT 1",
                                       {fnd::Value::int64(TQMZelmoreEvent::kSubmit)});
            anySubmitWaits = any.next();
        }
        fnd::Array clientIds;
        if (anySubmitWaits) {
            clientIds.reserve(rows.size());
            for (const auto& row : rows) {
                if (!row.clientId.isNilOrNull()) clientIds.push_back(row.clientId);
            }
        }
        std::set<std::string> awaitingSubmit;
        if (!clientIds.empty()) {
            auto found = db.executeQuery(
                "SELECT clientId FROM zelmore_events WHERE eventType = ? AND clientId IN (SELECT value FROM "
                "json_each(?))",
                {fnd::Value::int64(TQMZelmoreEvent::kSubmit), fnd::Value(std::move(clientIds))});
            while (found.next()) awaitingSubmit.insert(found.stringForColumn(0));
        }
        // A row without a client id matches no submit event.
        auto awaits = [&](const Row& row) {
            return !row.clientId.isNilOrNull() && !awaitingSubmit.empty() &&
                   awaitingSubmit.count(row.clientId.stringValue()) != 0;
        };
        std::vector<const Row*> opened;
        opened.reserve(rows.size());
        for (const auto& row : rows) {
            if (!awaits(row)) opened.push_back(&row);
        }
        std::vector<fnd::Value> eventIds;
        eventIds.reserve(opened.size());
        for (const std::int32_t id : unusedEventIds(opened.size(), db)) eventIds.push_back(fnd::Value::int32(id));
        // The page's events are opened at one time, read once rather than
        // made by every row.
        const fnd::Value timestamp = fnd::Value(eventStamp());
        // The rows go in by statements of many rows each: one statement opens
        // the table and its three indexes once for all its rows, and is
        // bound, stepped and reset once.
        const fnd::Value eventType = fnd::Value::int64(TQMZelmoreEvent::kVerify);
        const fnd::Value eventStatus = fnd::Value(TQMZelmoreEvent::kOpen);
        std::vector<const fnd::Value*> arguments;
        arguments.reserve(1 + kVerifyRowsPerInsert * 7);
        // Rows [first, end) of the opened ones.
        auto insertRows = [&](std::size_t first, std::size_t end) {
            arguments.clear();
            arguments.push_back(&timestamp);
            for (std::size_t i = first; i < end; ++i) {
                const Row& row = *opened[i];
                for (const fnd::Value* value : {static_cast<const fnd::Value*>(&eventIds[i]), &eventType, &eventStatus, &row.type, &row.clientId,
                                                &row.itemId, &row.revisionId})
                    arguments.push_back(value);
            }
            auto insert = db.cachedStatement(verifyInsertStatement(end - first));
            return insert && db.executeUpdate(*insert, arguments);
        };
        for (std::size_t first = 0; first < opened.size() && !rollback; first += kVerifyRowsPerInsert) {
            const std::size_t end = std::min(opened.size(), first + kVerifyRowsPerInsert);
            if (!insertRows(first, end)) {
                logDBErrors(db, "SQLite error while opening verify events!");
                rollback = true;
            }
        }
    }
    return !rollback;
}

TQMZelmoreEvents TQMDataManager::attemptEventsOfType(std::uint64_t eventType, std::optional<std::size_t> limit,
                                                    const std::map<std::string, std::int32_t>* fetchedFor) {
    TQMZelmoreEvents events;
    // Read before the queue: the events are stamped with a generation no
    // later than the store they come from.
    const std::uint64_t generation = generation_.load();
    auto queue = zelmoreEventQueue();
    if (!queue) return events;
    const fnd::Value type = fnd::Value::int64(static_cast<std::int64_t>(eventType));
    const fnd::Value open(TQMZelmoreEvent::kOpen);
    const fnd::Value stamp = fnd::Value(eventStamp());
    // The oldest rows first, so a later row of a client id is the newer one.
    const std::string taken = " ORDER BY rowid" + (limit ? " LIMIT " + std::to_string(*limit) : std::string());
    // A change over a server copy not fetched for at its event stays open
    // (the same change as openChangesOverServerCopies lists). The list of
    // those fetched for is read once into a transient index (an IN over an
    // uncorrelated subquery), not once per event.
    std::string unfetched;
    fnd::Array arguments{open, type};
    if (fetchedFor && eventType == TQMZelmoreEvent::kSubmit) {
        fnd::Dictionary fetched;
        for (const auto& [clientId, eventId] : *fetchedFor) fetched.emplace(clientId, fnd::Value::int32(eventId));
        unfetched =
            " AND NOT (ifnull(submitAction, '') != 'Delete' AND clientId IS NOT NULL AND EXISTS (SELECT 1 FROM "
            "TQM_unsentBases b WHERE b.clientId = zelmore_events.clientId) AND NOT EXISTS (SELECT 1 FROM "
            "TQM_sentChanges s WHERE s.clientId = zelmore_events.clientId) AND (clientId, eventId) NOT IN "
            "(SELECT key, value FROM json_each(?)))";
        arguments.push_back(fnd::Value(fnd::Json::write(fnd::Value(std::move(fetched))).value_or("{}")));
    }
    const bool committed = queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        // Opened again meanwhile: nothing is handed out of a store whose
        // events could not be told apart from the new one's.
        if (generation_.load() != generation) {
            rollback = true;
            return;
        }
        TakenRowIds rowIds;
        auto read = eventsFromRows(
            db.executeQuery(
                std::string(kTakenEventColumns) + " WHERE eventStatus = ? AND eventType = ?" + unfetched + taken,
                arguments),
            generation, &rowIds);
        if (!read) {
            logDBErrors(db);
            rollback = true;
            return;
        }
        events = std::move(*read);
        // A submit handed out is a change on its way to the server.
        if (eventType == TQMZelmoreEvent::kSubmit && !rowIds.handedOut.empty() &&
            !db.executeUpdate(
                "INSERT INTO TQM_sentChanges (clientId, eventId) SELECT clientId, eventId FROM zelmore_events "
                "WHERE rowid IN (SELECT value FROM json_each(?)) AND clientId IS NOT NULL ON CONFLICT (clientId) "
                "DO UPDATE SET eventId = excluded.eventId",
                {fnd::Value(rowIds.handedOut)})) {
            logDBErrors(db);
            rollback = true;
            return;
        }
        // Only the rows handed out turn pending: a row marked but not handed
        // out would be neither completed nor reopened by the request.
        if (!rowIds.handedOut.empty() &&
            !db.executeUpdate(
                "UPDATE zelmore_events SET eventStatus = ?, timestamp = ? WHERE rowid IN (SELECT value FROM "
                "json_each(?))",
                {fnd::Value(TQMZelmoreEvent::kPending), stamp, fnd::Value(std::move(rowIds.handedOut))})) {
            rollback = true;
        }
        // A verify event stands for one received revision of its item; a
        // later one of the item stands for a newer revision and replaces it,
        // as a newer submit event replaces the older. Any other row passed
        // over stays open and is taken next time.
        if (!rollback && eventType == TQMZelmoreEvent::kVerify && !rowIds.passedOver.empty() &&
            !db.executeUpdate("DELETE FROM zelmore_events WHERE rowid IN (SELECT value FROM json_each(?))",
                              {fnd::Value(std::move(rowIds.passedOver))})) {
            rollback = true;
        }
    });
    // Events that stayed open are not handed out: they are taken next time.
    if (!committed) events.clear();
    return events;
}

TQMZelmoreEvents TQMDataManager::incompleteEventsOfType(std::uint64_t eventType) {
    return incompleteEventsOfTypeOrFailure(eventType).value_or(TQMZelmoreEvents{});
}

std::optional<TQMZelmoreEvents> TQMDataManager::incompleteEventsOfTypeOrFailure(std::uint64_t eventType) {
    const std::uint64_t generation = generation_.load();  // before the connection, as above
    auto db = readOnlyDB();
    if (!db) return std::nullopt;
    auto events = eventsFromRows(db->executeQuery(std::string(kEventColumns) + " WHERE eventType = ?",
                                                  {fnd::Value::int64(static_cast<std::int64_t>(eventType))}),
                                 generation);
    if (!events) logDBErrors(*db);
    return events;
}

long TQMDataManager::countOfOpenEventsOfType(std::uint64_t eventType) {
    auto db = readOnlyDB();
    if (!db) return 0;
    auto rows = db->executeQuery(
        "SELECT count(*) FROM zelmore_events WHERE eventStatus = ? AND eventType = ?",
        {fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value::int64(static_cast<std::int64_t>(eventType))});
    return rows.next() ? static_cast<long>(rows.longLongForColumn(0)) : 0;
}

void TQMDataManager::updateEventsById(const std::string& statementHead, const fnd::Array& leadingArgs,
                                      const std::vector<TQMZelmoreEvent>& allEvents) {
    const std::uint64_t generation = generation_.load();
    const std::vector<TQMZelmoreEvent> events = eventsOfGeneration(allEvents, generation);
    if (events.empty()) return;
    auto queue = zelmoreEventQueue();
    if (!queue) return;
    for (std::size_t start = 0; start < events.size(); start += kEventPageSize) {
        const std::size_t end = std::min(events.size(), start + kEventPageSize);
        std::string sql = statementHead + " WHERE (eventId, clientId) IN (VALUES ";
        fnd::Array args = leadingArgs;
        for (std::size_t i = start; i < end; ++i) {
            sql += i == start ? "(?, ?)" : ", (?, ?)";
            args.push_back(fnd::Value::int32(events[i].eventId));
            args.push_back(optionalValue(events[i].clientId));
        }
        sql += ")";
        queue->inDatabase([&](SqlDatabase& db) {
            // Opened again meanwhile: the queue may be the new store's.
            if (generation_.load() == generation) db.executeUpdate(sql, args);
        });
    }
}

std::vector<TQMZelmoreEvent> TQMDataManager::eventsOfGeneration(const std::vector<TQMZelmoreEvent>& events,
                                                                 std::uint64_t generation) {
    std::vector<TQMZelmoreEvent> kept;
    kept.reserve(events.size());
    for (const auto& event : events)
        if (event.storeGeneration == 0 || event.storeGeneration == generation) kept.push_back(event);
    if (kept.size() < events.size())
        TQLog("%d events of a store opened before are left alone", static_cast<int>(events.size() - kept.size()));
    return kept;
}

void TQMDataManager::completeEvents(const std::vector<TQMZelmoreEvent>& events) {
    updateEventsById("DELETE FROM zelmore_events", {}, events);
}

void TQMDataManager::reopenEvents(const std::vector<TQMZelmoreEvent>& events) {
    updateEventsById("UPDATE zelmore_events SET eventStatus = ?, timestamp = ?",
                     {fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value(eventStamp())}, events);
}

void TQMDataManager::reopenStuckPendingEvents() {
    auto queue = zelmoreEventQueue();
    if (!queue) return;
    queue->inDatabase([&](SqlDatabase& db) {
        // Stamped once the queue runs this: a batch stamped pending while
        // it waited is not newer than `now`, so it stays in flight. The
        // stamps' fixed-width text orders as their times do.
        const std::string stuckBefore = eventStamp(kStuckPendingSeconds);
        const std::string now = eventStamp();
        db.executeUpdate(
            "UPDATE zelmore_events SET eventStatus = ? WHERE eventStatus = ? AND (timestamp < ? OR timestamp > ?)",
            {fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value(TQMZelmoreEvent::kPending), fnd::Value(stuckBefore),
             fnd::Value(now)});
    });
}

std::map<std::string, std::shared_ptr<TQMItem>> TQMDataManager::itemsByIdForSubmitEvents(
    const TQMZelmoreEvents& events, std::vector<std::string>* unreadable) {
    std::map<std::string, std::shared_ptr<TQMItem>> result;
    std::map<std::string, std::vector<std::string>> idsByType;
    std::map<std::string, std::string> actionById;
    for (const auto& [key, event] : events) {
        if (!event.itemType || !event.clientId || !event.submitAction) continue;
        idsByType[*event.itemType].push_back(*event.clientId);
        actionById[*event.clientId] = *event.submitAction;
        if (*event.submitAction == "Delete") {
            fnd::Dictionary headers{{"type", fnd::Value(*event.itemType)},
                                    {"clientId", fnd::Value(*event.clientId)},
                                    {"action", fnd::Value("Delete")}};
            auto stub = TQMItem::initWithDict(
                fnd::Dictionary{{"headers", fnd::Value(headers)}, {"data", fnd::Value(fnd::Dictionary{})}});
            if (stub) result[*event.clientId] = stub;
        }
    }
    for (const auto& [type, ids] : idsByType) {
        auto items = itemsOfType(type, ids, true);
        if (!items) {
            // A "Delete" goes out with its stub; the others wait for a read.
            if (unreadable)
                for (const auto& id : ids)
                    if (actionById[id] != "Delete") unreadable->push_back(id);
            continue;
        }
        for (const auto& value : *items) {
            auto item = value.objectAs<TQMItem>();
            if (!item) continue;
            const std::string clientId = item->header()->clientId();
            auto action = actionById.find(clientId);
            if (action == actionById.end()) continue;
            item->setHeaderValue(fnd::Value(action->second), "action");
            result[clientId] = item;
        }
    }
    return result;
}

}  // namespace tq
