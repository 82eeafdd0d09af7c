#pragma once
// One row of the sync-event queue as the sync client sees it. A set of events
// is always keyed by client id (TQMZelmoreEvents).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tq {

struct TQMZelmoreEvent {
    // Kinds and states the queue writes; no other value is stored.
    static constexpr std::uint64_t kSubmit = 0;
    static constexpr std::uint64_t kReceive = 1;
    static constexpr std::uint64_t kVerify = 2;
    static constexpr int kOpen = 0;
    static constexpr int kPending = 2;

    std::int32_t eventId = 0;
    std::uint64_t eventType = kSubmit;
    std::optional<std::string> itemType;
    std::optional<std::string> clientId;
    std::optional<std::string> submitAction;   // submit events: "Create", "Update", "Save" or "Delete"
    std::optional<std::string> transactionId;  // receive events
    std::optional<std::string> itemId;         // verify events
    std::optional<std::string> revisionId;     // verify events
    // The store's open generation when the event was read (0: not read from
    // a store). An event is completed or reopened only in the store it was
    // read from, never in a store opened since (another identity's).
    std::uint64_t storeGeneration = 0;
};

using TQMZelmoreEvents = std::map<std::string, TQMZelmoreEvent>;

// The events of a set, in client-id order: what the store's calls that
// complete or reopen events take.
inline std::vector<TQMZelmoreEvent> listOfEvents(const TQMZelmoreEvents& events) {
    std::vector<TQMZelmoreEvent> list;
    list.reserve(events.size());
    for (const auto& entry : events) list.push_back(entry.second);
    return list;
}

// What a verify event is opened from: a received item's type, client id, id
// and revision, read off its header. Kept instead of the item, so a caller
// can gather the rows of several pages and write them at once without
// holding the pages.
struct TQMVerifyEventRow {
    fnd::Value type, clientId, itemId, revisionId;
};
using TQMVerifyEventRows = std::vector<TQMVerifyEventRow>;

}  // namespace tq
