#pragma once
// The server's state in SQLite: users and their communities and roles,
// communities, schemas, items, sessions and the devices' delivery state.
// Credentials are stored as digests: passwords salted, tokens plain SHA-256.
// Not thread-safe: the server serialises access.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "syncserver/RelationalReplica.h"
#include "syncserver/SqliteDb.h"

namespace syncserver {

struct UserRecord {
    std::string userId;  // as seeded; look-ups ignore letter case
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string language;
};

struct SessionRecord {
    std::int64_t id = 0;
    std::string credentialedUser;
    std::string effectiveUser;
    std::string community;  // "" while the session has none
    std::string deviceId;
    fnd::Value properties = fnd::Dictionary{};
    double issued = 0;
    double expires = 0;  // 0: never
    bool revoked = false;
};

// Delivery state of one (device, community, effective user).
struct DeliveryRecord {
    std::string deviceId;
    std::string community;
    std::string effectiveUser;
    bool manifestSetUp = false;
    int inProgressLeft = 0;    // "in progress" answers still to give
    bool switched = false;     // the effective user changed: answer "ManifestSwitchInProgress"
    bool truncateAll = false;  // the next delivery starts by truncating every type
    std::int64_t cursor = 0;   // elements of the initial share already delivered
    // Where the initial share was taken: items up to this row number, changes
    // up to this change number. Items created later, and every later change,
    // come through the change log.
    std::int64_t baseItemSeq = 0;
    std::int64_t baseChangeSeq = 0;
    bool initialDone = false;       // the initial share is delivered; changes follow
    std::int64_t changeCursor = 0;  // the last change delivered
};

// One item row as stored: the compact item JSON and the weight the client
// gives it, so streams are written without parsing. A deleted item stays as
// a tombstone, so a delivery in progress keeps its positions.
struct StoredItem {
    std::int64_t seq = 0;
    std::string type;
    std::string clientId;
    std::string serverId;
    std::string json;
    std::int64_t weight = 0;
    bool deleted = false;
};

// An entry of a community's change log. `target` names the one device it is
// for (a re-delivery), "" for every device.
struct ChangeRecord {
    std::int64_t seq = 0;
    std::string type;
    std::string clientId;
    std::string serverId;
    std::string op;  // "item", "delete", "truncate" (of the whole type)
    std::string target;
};

// The items of one type in a delivery of the initial share.
struct TypeGroup {
    std::string type;
    std::int64_t count = 0;
    std::int64_t firstSeq = 0;
};

// A submitted change as the server decided it.
struct TransactionRecord {
    std::string id;  // "T-<n>"
    std::int64_t session = 0;
    std::string user;
    std::string community;
    std::string type;
    std::string clientId;
    std::string serverId;
    std::string action;
    bool accepted = false;
    std::string reason;  // the deliveryReason of a rejection
    double time = 0;
    // What identifies the change when it is submitted again: the revision the
    // device gave it, a digest of the submitted item, and the confirmation
    // that was answered (compact JSON).
    std::string submittedRevision;
    std::string contentDigest;
    std::string confirmation;
};

class ServerData {
  public:
    explicit ServerData(const std::string& path);
    bool ok() const { return ok_; }
    std::string lastError() const {
        if (!valueError_.empty()) return valueError_;
        return commitError_.empty() ? db_.lastError() : commitError_;
    }

    // Removes every row (sessions included), for re-seeding.
    bool clear();
    bool begin() {
        replica_.begin();
        return db_.run("BEGIN");
    }
    // Stores the relational copy's transactions (one per community), then
    // the state's. False when one could not be stored (a full disk),
    // lastError() then saying why; what was not stored by then is rolled
    // back. What holds: a community the copy could not store leaves the state
    // uncommitted too, but communities stored before it stay stored; and
    // when the state's COMMIT fails, the whole copy is already stored and
    // stays ahead of the state. Nothing undoes a stored transaction.
    bool commit();
    // Undoes the open transaction in the state and in its relational copy.
    void rollback();

    // Where the seeding of the state stands. A seeding marks "started" before
    // its transaction and "seeded" inside it, so "seeded" is stored only with
    // the whole dataset; a seeding that failed marks "failed" with the reason
    // in `detail`. An empty state: never seeded (a new data folder, or one
    // kept from a server that did not mark it).
    struct SeedingMark {
        std::string state;
        std::string detail;
    };
    bool markSeeding(const std::string& state, const std::string& detail = "");
    SeedingMark seeding() const;

    // The relational copy of the communities' items, kept in step with every
    // schema and item written here (sqlQuery and data queries run on it).
    RelationalReplica& replica() { return replica_; }

    // Users and communities.
    bool putUser(const UserRecord& user, const std::string& password);
    std::optional<UserRecord> user(const std::string& userId) const;
    bool checkPassword(const std::string& userId, const std::string& password) const;
    bool addMembership(const std::string& userId, const std::string& community, const std::string& role);
    std::vector<std::string> communitiesOf(const std::string& userId) const;
    std::vector<std::string> rolesOf(const std::string& userId, const std::string& community) const;
    std::vector<UserRecord> membersOf(const std::string& community) const;
    bool putCommunity(const std::string& name, const std::string& description);
    bool hasCommunity(const std::string& name) const;
    std::vector<std::string> allCommunities() const;

    // Schemas and items; a "share" is a community name, or the global
    // community's name for the global schemas.
    bool putSchema(const std::string& share, const std::string& type, const fnd::Value& schema);
    std::vector<fnd::Value> schemas(const std::string& share) const;
    bool hasSchema(const std::string& share, const std::string& type) const;
    bool putRelationship(const std::string& share, const fnd::Value& relationship);
    std::vector<fnd::Value> relationships(const std::string& share) const;
    // Definitions sent as one "definitions" element rather than as items:
    // definition type -> item type -> the definition's JSON text.
    bool putLegacyDefinition(const std::string& share, const std::string& defType, const std::string& type,
                             const std::string& jsonText);
    fnd::Value legacyDefinitions(const std::string& share) const;
    // Inserts or replaces by (type, client id); a replaced item, live or a
    // tombstone, keeps its row number.
    bool putItem(const std::string& share, const fnd::Value& item);
    // Live items only.
    std::vector<fnd::Value> items(const std::string& share) const;
    // Live items of one type, read without parsing the share's other items.
    std::vector<fnd::Value> items(const std::string& share, const std::string& type) const;
    std::optional<fnd::Value> item(const std::string& share, const std::string& type,
                                   const std::string& clientId) const;
    std::optional<StoredItem> storedItem(const std::string& share, const std::string& type,
                                         const std::string& clientId) const;  // tombstones included
    std::optional<StoredItem> storedItemById(const std::string& share, const std::string& type,
                                             const std::string& serverId) const;
    // Rows of that client id of any type, newest first, tombstones included.
    std::vector<StoredItem> storedItemsByClientId(const std::string& share,
                                                  const std::string& clientId) const;
    // Makes the item a tombstone deleted by change `changeSeq`.
    bool markDeleted(const std::string& share, const std::string& type, const std::string& clientId,
                     std::int64_t changeSeq);
    std::int64_t lastItemSeq() const;

    // The initial share of a delivery taken at (baseItemSeq, baseChangeSeq):
    // the items that existed then, including those deleted since (so
    // positions stay put while it is delivered). Role items only when their
    // client id is in `roleIds`. Types in order of their first row.
    std::vector<TypeGroup> itemGroups(const std::string& share, std::int64_t baseItemSeq,
                                      std::int64_t baseChangeSeq,
                                      const std::vector<std::string>& roleIds) const;
    // Up to `limit` items of the group from `offset` on, counted after the
    // item numbered `afterSeq` (0: from the group's first). Going on from the
    // last item read, pass its seq and offset 0: the rows before it are then
    // not walked again.
    std::vector<StoredItem> groupItems(const std::string& share, const std::string& type,
                                       std::int64_t baseItemSeq, std::int64_t baseChangeSeq,
                                       const std::vector<std::string>& roleIds, std::int64_t offset,
                                       std::int64_t limit, std::int64_t afterSeq = 0) const;

    // The change log.
    std::int64_t addChange(const std::string& share, const ChangeRecord& change, double time);
    std::int64_t lastChangeSeq() const;
    std::vector<ChangeRecord> changesAfter(const std::string& share, const std::string& deviceId,
                                           std::int64_t after, std::int64_t limit) const;

    // Transactions and numbering.
    bool putTransaction(const TransactionRecord& transaction);
    std::optional<TransactionRecord> transaction(const std::string& id) const;
    std::vector<TransactionRecord> transactions() const;
    // The latest accepted transaction of a client id in a community.
    std::optional<TransactionRecord> lastAcceptedTransaction(const std::string& community,
                                                             const std::string& clientId) const;
    // The next number of a named counter, starting at 1.
    std::int64_t nextNumber(const std::string& name);
    // The last number of the next block of `size` numbers of a named
    // counter whose first block starts at `start`; 0 on failure. Blocks
    // follow each other without gaps or overlaps.
    std::int64_t allocateBlock(const std::string& name, std::int64_t size, std::int64_t start);

    // Sessions, found by the digest of their token.
    std::int64_t addSession(const fnd::Data& tokenDigest, const SessionRecord& session);
    std::optional<SessionRecord> sessionByToken(const fnd::Data& tokenDigest) const;
    std::optional<SessionRecord> session(std::int64_t id) const;
    bool updateSession(const SessionRecord& session);
    bool revokeAllSessions();

    // Delivery state.
    DeliveryRecord delivery(const std::string& deviceId, const std::string& community,
                            const std::string& effectiveUser) const;
    bool putDelivery(const DeliveryRecord& delivery);

  private:
    mutable SqliteDb db_;
    bool ok_ = false;
    std::string commitError_;  // of the last commit
    // Of the last put refused because JSON cannot hold its value (a NaN, an
    // object): the row is refused rather than stored as "{}".
    std::string valueError_;
    // The JSON a row stores, or none (valueError_ says why).
    std::optional<std::string> storableJson(const fnd::Value& value, const char* what);
    RelationalReplica replica_;
};

}  // namespace syncserver
