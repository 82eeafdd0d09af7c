#pragma once
// What a device receives from getItems: first the initial share of its
// community, then the community's changes since the share was taken.
//
// The initial share, in delivery order: the header schema first, base types
// before the types that extend them, then per type an optional "prepare"
// and its items, definitions and application definitions before the data
// that the screens show. Positions in it stay put while it is delivered:
// it holds the items that existed when the manifest was set up (deleted
// ones since then go as deletions), and everything later comes through the
// change log. Items are written from their stored JSON, never re-parsed, so
// a share of a hundred thousand items streams quickly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "syncserver/ServerData.h"
#include "syncserver/ServerSettings.h"

namespace syncserver {

struct StreamElement {
    std::string kind;  // "schema", "item", "deleteItem", "prepare", "truncate", ...
    fnd::Value payload;
    std::int64_t count = 1;   // as the client counts it
    std::int64_t weight = 1;  // as the client weighs it for the response limits
    std::string text;         // the element's JSON when already composed; else written from kind and payload

    // The element's JSON text: {"<kind>": <payload>}.
    std::string json() const;
};

// The number of scalar values anywhere inside a value (keys do not count).
std::int64_t scalarWeight(const fnd::Value& value);

// An "item" element for a live stored item, a "deleteItem" for a tombstone.
StreamElement elementFor(const StoredItem& item);
// A "deleteItem" element naming only type, client id and (when known) id.
StreamElement deletionElement(const std::string& type, const std::string& clientId,
                              const std::string& serverId);

// The client ids of the Role items a user receives: only his own roles.
std::vector<std::string> visibleRoleIds(const ServerData& data, const std::string& community,
                                        const std::string& user);

class DeliveryPlan {
  public:
    // The initial share of a delivery as taken at its base positions.
    DeliveryPlan(const ServerData& data, const ServerSettings& settings, const DeliveryRecord& delivery);

    std::int64_t size() const;         // elements
    std::int64_t clientCount() const;  // what the client will count for them (the manifest's "itemCount")
    // Up to `limit` elements from position `from`.
    std::vector<StreamElement> elements(std::int64_t from, std::int64_t limit) const;
    // The ids of the role items the delivery's user sees.
    const std::vector<std::string>& roleIds() const { return roleIds_; }

  private:
    struct Group {
        TypeGroup items;
        std::int64_t start = 0;  // position of its first element
    };
    const ServerData& data_;
    DeliveryRecord delivery_;
    bool prepare_ = true;
    std::vector<std::string> roleIds_;
    std::vector<StreamElement> head_;
    std::vector<Group> groups_;
    std::int64_t size_ = 0;
    // Where the last read of a group stopped: a read that goes on from there
    // starts after that item instead of counting the group from its start,
    // so a share streams in time proportional to its size.
    mutable std::string nextType_;
    mutable std::int64_t nextOffset_ = 0;
    mutable std::int64_t nextAfterSeq_ = 0;
};

// The elements of a delivery in order, from where the device stands: the
// rest of the initial share, then the change log. peek() answers the next
// element without taking it; take() moves past it; state() is the delivery
// record as it stands after the elements taken.
class DeliverySource {
  public:
    DeliverySource(const ServerData& data, const ServerSettings& settings, const DeliveryRecord& delivery);
    const StreamElement* peek();
    void take();
    const DeliveryRecord& state() const { return state_; }

  private:
    bool fill();
    const ServerData& data_;
    DeliveryRecord state_;
    std::optional<DeliveryPlan> plan_;
    std::vector<std::string> roleIds_;
    std::vector<StreamElement> buffer_;
    std::vector<std::int64_t> bufferChangeSeqs_;  // change number of each buffered element (change phase)
    std::size_t next_ = 0;
    bool exhausted_ = false;
};

}  // namespace syncserver
