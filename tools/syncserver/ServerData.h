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
    int inProgressLeft = 0;     // "in progress" answers still to give
    bool switched = false;      // the effective user changed: answer "ManifestSwitchInProgress"
    bool truncateAll = false;   // the next delivery starts by truncating every type
    std::int64_t cursor = 0;
};

class ServerData {
  public:
    explicit ServerData(const std::string& path);
    bool ok() const { return ok_; }
    const std::string& lastError() const { return db_.lastError(); }

    // Removes every row (sessions included), for re-seeding.
    bool clear();
    bool begin() { return db_.run("BEGIN"); }
    bool commit() { return db_.run("COMMIT"); }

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
    bool putItem(const std::string& share, const fnd::Value& item);
    std::vector<fnd::Value> items(const std::string& share) const;
    std::optional<fnd::Value> item(const std::string& share, const std::string& type, const std::string& clientId) const;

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
};

}  // namespace syncserver
