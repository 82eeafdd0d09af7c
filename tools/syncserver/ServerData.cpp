#include "syncserver/ServerData.h"

#include "foundation/Json.h"
#include "syncserver/Digest.h"

namespace syncserver {

namespace {

// A test server's state need not survive a crash: skip the syncs to disk.
constexpr const char* kSchema = R"sql(
PRAGMA synchronous = OFF;
PRAGMA journal_mode = MEMORY;
CREATE TABLE IF NOT EXISTS users (user_id TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB, digest BLOB,
  first_name TEXT, last_name TEXT, email TEXT, language TEXT);
CREATE TABLE IF NOT EXISTS memberships (user_id TEXT COLLATE NOCASE, community TEXT, role TEXT,
  UNIQUE (user_id, community, role));
CREATE TABLE IF NOT EXISTS communities (name TEXT PRIMARY KEY, description TEXT);
CREATE TABLE IF NOT EXISTS schemas (seq INTEGER PRIMARY KEY, share TEXT, type TEXT, json TEXT,
  UNIQUE (share, type));
CREATE TABLE IF NOT EXISTS relationships (seq INTEGER PRIMARY KEY, share TEXT, json TEXT);
CREATE TABLE IF NOT EXISTS legacy_definitions (seq INTEGER PRIMARY KEY, share TEXT, def_type TEXT, type TEXT,
  json TEXT, UNIQUE (share, def_type, type));
CREATE TABLE IF NOT EXISTS items (seq INTEGER PRIMARY KEY, share TEXT, type TEXT, client_id TEXT,
  server_id TEXT, json TEXT, UNIQUE (share, type, client_id));
CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, token_digest BLOB UNIQUE,
  credentialed_user TEXT, effective_user TEXT, community TEXT, device_id TEXT, properties TEXT,
  issued REAL, expires REAL, revoked INTEGER);
CREATE TABLE IF NOT EXISTS deliveries (device_id TEXT, community TEXT, effective_user TEXT COLLATE NOCASE,
  manifest INTEGER, in_progress_left INTEGER, switched INTEGER, truncate_all INTEGER, cursor INTEGER,
  PRIMARY KEY (device_id, community, effective_user));
)sql";

std::string text(const fnd::Value& value) { return value.isString() ? value.string() : value.stringValue(); }

std::string compact(const fnd::Value& value) { return fnd::Json::write(value).value_or("{}"); }

UserRecord userFrom(const Row& row) {
    return UserRecord{text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4])};
}

SessionRecord sessionFrom(const Row& row) {
    SessionRecord s;
    s.id = row[0].integerValue();
    s.credentialedUser = text(row[1]);
    s.effectiveUser = text(row[2]);
    s.community = text(row[3]);
    s.deviceId = text(row[4]);
    s.properties = fnd::Json::parse(text(row[5]));
    if (!s.properties.isDictionary()) s.properties = fnd::Dictionary{};
    s.issued = row[6].doubleValue();
    s.expires = row[7].doubleValue();
    s.revoked = row[8].integerValue() != 0;
    return s;
}

constexpr const char* kSessionColumns =
    "SELECT id, credentialed_user, effective_user, community, device_id, properties, issued, expires, revoked "
    "FROM sessions ";

}  // namespace

ServerData::ServerData(const std::string& path) : db_(path) { ok_ = db_.ok() && db_.script(kSchema); }

bool ServerData::clear() {
    return db_.script(
        "DELETE FROM users; DELETE FROM memberships; DELETE FROM communities; DELETE FROM schemas;"
        "DELETE FROM items; DELETE FROM sessions; DELETE FROM deliveries; DELETE FROM relationships;"
        "DELETE FROM legacy_definitions;");
}

bool ServerData::putUser(const UserRecord& user, const std::string& password) {
    const fnd::Data salt = randomBytes(16);
    if (salt.empty()) return false;
    std::string salted(salt.begin(), salt.end());
    salted += password;
    return db_.run(
        "INSERT OR REPLACE INTO users (user_id, salt, digest, first_name, last_name, email, language) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {user.userId, salt, sha256(salted), user.firstName, user.lastName, user.email, user.language});
}

std::optional<UserRecord> ServerData::user(const std::string& userId) const {
    std::vector<Row> rows;
    if (!db_.run("SELECT user_id, first_name, last_name, email, language FROM users WHERE user_id = ?1", {userId},
                 &rows) ||
        rows.empty())
        return std::nullopt;
    return userFrom(rows.front());
}

bool ServerData::checkPassword(const std::string& userId, const std::string& password) const {
    std::vector<Row> rows;
    if (!db_.run("SELECT salt, digest FROM users WHERE user_id = ?1", {userId}, &rows) || rows.empty()) return false;
    const fnd::Data& salt = rows.front()[0].data();
    std::string salted(salt.begin(), salt.end());
    salted += password;
    return sameBytes(sha256(salted), rows.front()[1].data());
}

bool ServerData::addMembership(const std::string& userId, const std::string& community, const std::string& role) {
    return db_.run("INSERT OR IGNORE INTO memberships (user_id, community, role) VALUES (?1, ?2, ?3)",
                   {userId, community, role});
}

std::vector<std::string> ServerData::communitiesOf(const std::string& userId) const {
    std::vector<Row> rows;
    db_.run("SELECT DISTINCT community FROM memberships WHERE user_id = ?1 ORDER BY rowid", {userId}, &rows);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(text(row[0]));
    return out;
}

std::vector<std::string> ServerData::rolesOf(const std::string& userId, const std::string& community) const {
    std::vector<Row> rows;
    db_.run("SELECT role FROM memberships WHERE user_id = ?1 AND community = ?2 AND role <> '' ORDER BY rowid",
            {userId, community}, &rows);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(text(row[0]));
    return out;
}

std::vector<UserRecord> ServerData::membersOf(const std::string& community) const {
    std::vector<Row> rows;
    db_.run(
        "SELECT u.user_id, u.first_name, u.last_name, u.email, u.language FROM users u "
        "WHERE u.user_id IN (SELECT user_id FROM memberships WHERE community = ?1) ORDER BY u.rowid",
        {community}, &rows);
    std::vector<UserRecord> out;
    for (const auto& row : rows) out.push_back(userFrom(row));
    return out;
}

bool ServerData::putCommunity(const std::string& name, const std::string& description) {
    return db_.run("INSERT OR REPLACE INTO communities (name, description) VALUES (?1, ?2)", {name, description});
}

bool ServerData::hasCommunity(const std::string& name) const {
    std::vector<Row> rows;
    return db_.run("SELECT 1 FROM communities WHERE name = ?1", {name}, &rows) && !rows.empty();
}

std::vector<std::string> ServerData::allCommunities() const {
    std::vector<Row> rows;
    db_.run("SELECT name FROM communities ORDER BY rowid", {}, &rows);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(text(row[0]));
    return out;
}

bool ServerData::putSchema(const std::string& share, const std::string& type, const fnd::Value& schema) {
    return db_.run("INSERT OR REPLACE INTO schemas (share, type, json) VALUES (?1, ?2, ?3)",
                   {share, type, compact(schema)});
}

std::vector<fnd::Value> ServerData::schemas(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM schemas WHERE share = ?1 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

bool ServerData::hasSchema(const std::string& share, const std::string& type) const {
    std::vector<Row> rows;
    return db_.run("SELECT 1 FROM schemas WHERE share = ?1 AND type = ?2", {share, type}, &rows) && !rows.empty();
}

bool ServerData::putRelationship(const std::string& share, const fnd::Value& relationship) {
    return db_.run("INSERT INTO relationships (share, json) VALUES (?1, ?2)", {share, compact(relationship)});
}

std::vector<fnd::Value> ServerData::relationships(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM relationships WHERE share = ?1 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

bool ServerData::putLegacyDefinition(const std::string& share, const std::string& defType, const std::string& type,
                                     const std::string& jsonText) {
    return db_.run("INSERT OR REPLACE INTO legacy_definitions (share, def_type, type, json) VALUES (?1, ?2, ?3, ?4)",
                   {share, defType, type, jsonText});
}

fnd::Value ServerData::legacyDefinitions(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT def_type, type, json FROM legacy_definitions WHERE share = ?1 ORDER BY seq", {share}, &rows);
    fnd::Value out = fnd::Dictionary{};
    for (const auto& row : rows) {
        fnd::Value byType = out[text(row[0])];
        byType.set(text(row[1]), text(row[2]));
        out.set(text(row[0]), std::move(byType));
    }
    return out;
}

bool ServerData::putItem(const std::string& share, const fnd::Value& item) {
    const fnd::Value& headers = item["headers"];
    return db_.run(
        "INSERT OR REPLACE INTO items (share, type, client_id, server_id, json) VALUES (?1, ?2, ?3, ?4, ?5)",
        {share, text(headers["type"]), text(headers["clientId"]), text(headers["id"]), compact(item)});
}

std::vector<fnd::Value> ServerData::items(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM items WHERE share = ?1 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

std::optional<fnd::Value> ServerData::item(const std::string& share, const std::string& type,
                                           const std::string& clientId) const {
    std::vector<Row> rows;
    if (!db_.run("SELECT json FROM items WHERE share = ?1 AND type = ?2 AND client_id = ?3", {share, type, clientId},
                 &rows) ||
        rows.empty())
        return std::nullopt;
    return fnd::Json::parse(text(rows.front()[0]));
}

std::int64_t ServerData::addSession(const fnd::Data& tokenDigest, const SessionRecord& s) {
    if (!db_.run("INSERT INTO sessions (token_digest, credentialed_user, effective_user, community, device_id, "
                 "properties, issued, expires, revoked) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
                 {tokenDigest, s.credentialedUser, s.effectiveUser, s.community, s.deviceId, compact(s.properties),
                  s.issued, s.expires}))
        return 0;
    return db_.lastInsertId();
}

std::optional<SessionRecord> ServerData::sessionByToken(const fnd::Data& tokenDigest) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kSessionColumns) + "WHERE token_digest = ?1", {tokenDigest}, &rows) || rows.empty())
        return std::nullopt;
    return sessionFrom(rows.front());
}

std::optional<SessionRecord> ServerData::session(std::int64_t id) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kSessionColumns) + "WHERE id = ?1", {static_cast<long long>(id)}, &rows) ||
        rows.empty())
        return std::nullopt;
    return sessionFrom(rows.front());
}

bool ServerData::updateSession(const SessionRecord& s) {
    return db_.run(
        "UPDATE sessions SET credentialed_user = ?2, effective_user = ?3, community = ?4, device_id = ?5, "
        "properties = ?6, expires = ?7, revoked = ?8 WHERE id = ?1",
        {static_cast<long long>(s.id), s.credentialedUser, s.effectiveUser, s.community, s.deviceId,
         compact(s.properties), s.expires, s.revoked});
}

bool ServerData::revokeAllSessions() { return db_.run("UPDATE sessions SET revoked = 1"); }

DeliveryRecord ServerData::delivery(const std::string& deviceId, const std::string& community,
                                    const std::string& effectiveUser) const {
    DeliveryRecord d{deviceId, community, effectiveUser};
    std::vector<Row> rows;
    if (db_.run("SELECT manifest, in_progress_left, switched, truncate_all, cursor FROM deliveries "
                "WHERE device_id = ?1 AND community = ?2 AND effective_user = ?3",
                {deviceId, community, effectiveUser}, &rows) &&
        !rows.empty()) {
        const Row& row = rows.front();
        d.manifestSetUp = row[0].integerValue() != 0;
        d.inProgressLeft = row[1].intValue();
        d.switched = row[2].integerValue() != 0;
        d.truncateAll = row[3].integerValue() != 0;
        d.cursor = row[4].integerValue();
    }
    return d;
}

bool ServerData::putDelivery(const DeliveryRecord& d) {
    return db_.run(
        "INSERT OR REPLACE INTO deliveries (device_id, community, effective_user, manifest, in_progress_left, "
        "switched, truncate_all, cursor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {d.deviceId, d.community, d.effectiveUser, d.manifestSetUp, d.inProgressLeft, d.switched, d.truncateAll,
         static_cast<long long>(d.cursor)});
}

}  // namespace syncserver
