#pragma once
// One row of the sync-event queue as the sync client sees it. A set of events
// is always keyed by client id (TQMZelmoreEvents).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
};

using TQMZelmoreEvents = std::map<std::string, TQMZelmoreEvent>;

}  // namespace tq
