/*
 * Keeps a sync server's state in SQLite tables and passes schemas and items on to a replica opened
 * on the same path. Schemas and items are written to their table first and reach the replica only
 * if that succeeds; commit() and rollback() then end the work on both sides. Two rising numbers
 * carry delivery: the seq of an item's row and the seq of a change, which also marks the row of a
 * deleted item. With both fixed as a base, a caller can page through the items of that moment and
 * then read the later changes. Failed calls show up as false, 0, nullopt or an empty result.
 */
#include "syncserver/ServerData.h"

#include "foundation/Json.h"
#include "syncserver/DeliveryPlan.h"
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
  server_id TEXT, json TEXT, weight INTEGER, deleted_seq INTEGER DEFAULT 0, UNIQUE (share, type, client_id));
-- Covers what the initial share filters on, so grouping the share and
-- skipping to a position walk the index alone, not the items' JSON.
CREATE INDEX IF NOT EXISTS items_in_share ON items (share, type, seq, deleted_seq, client_id);
CREATE INDEX IF NOT EXISTS items_by_client_id ON items (share, client_id);
CREATE TABLE IF NOT EXISTS changes (seq INTEGER PRIMARY KEY, share TEXT, type TEXT, client_id TEXT,
  server_id TEXT, op TEXT, target TEXT, time REAL);
CREATE INDEX IF NOT EXISTS changes_by_share ON changes (share, seq);
CREATE TABLE IF NOT EXISTS transactions (id TEXT PRIMARY KEY, session INTEGER, user TEXT, community TEXT,
  type TEXT, client_id TEXT, server_id TEXT, action TEXT, accepted INTEGER, reason TEXT, time REAL,
  submitted_revision TEXT, content_digest TEXT, confirmation TEXT);
CREATE INDEX IF NOT EXISTS transactions_by_client_id ON transactions (community, client_id, accepted);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER);
CREATE TABLE IF NOT EXISTS seeding (id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT, detail TEXT);
CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, token_digest BLOB UNIQUE,
  credentialed_user TEXT, effective_user TEXT, community TEXT, device_id TEXT, properties TEXT,
  issued REAL, expires REAL, revoked INTEGER);
CREATE TABLE IF NOT EXISTS deliveries (device_id TEXT, community TEXT, effective_user TEXT COLLATE NOCASE,
  manifest INTEGER, in_progress_left INTEGER, switched INTEGER, truncate_all INTEGER, cursor INTEGER,
  base_item_seq INTEGER, base_change_seq INTEGER, initial_done INTEGER, change_cursor INTEGER,
  PRIMARY KEY (device_id, community, effective_user));
)sql";

// Reads a column as text whatever its type: a value that is not a string, such as a NULL or a
// number, goes through stringValue().
std::string text(const fnd::Value& value) {
    return value.isString() ? value.string() : value.stringValue();
}

// Falls back to "{}" when the value cannot be written as JSON, so the caller gets no sign of the
// loss. Where a value must not be lost, storableJson() is used instead, which refuses it.
std::string compact(const fnd::Value& value) {
    return fnd::Json::write(value).value_or("{}");
}

// Takes columns by position: user_id, first_name, last_name, email, language. user() and
// membersOf() must select them in this order.
UserRecord userFrom(const Row& row) {
    return UserRecord{text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4])};
}

// Takes columns by position, in the order kSessionColumns selects them; a column added there must
// be added at the same place here.
SessionRecord sessionFrom(const Row& row) {
    SessionRecord s;
    s.id = row[0].integerValue();
    s.credentialedUser = text(row[1]);
    s.effectiveUser = text(row[2]);
    s.community = text(row[3]);
    s.deviceId = text(row[4]);
    s.properties = fnd::Json::parse(text(row[5]));
    // Stored text that does not parse to a dictionary becomes an empty one, so readers of the
    // properties can rely on getting a dictionary.
    if (!s.properties.isDictionary()) s.properties = fnd::Dictionary{};
    s.issued = row[6].doubleValue();
    s.expires = row[7].doubleValue();
    s.revoked = row[8].integerValue() != 0;
    return s;
}

// Leaves out token_digest: a session read back does not carry the digest it was found by. Callers
// append their own WHERE, hence the trailing space.
constexpr const char* kSessionColumns =
    "SELECT id, credentialed_user, effective_user, community, device_id, properties, issued, expires, "
    "revoked "
    "FROM sessions ";

}  // namespace

// The replica gets a callback rather than the schemas themselves, so it can ask for those of a
// share when it needs them. The callback captures this, so the object must stay at its address as
// long as the replica may call it.
ServerData::ServerData(const std::string& path)
    : db_(path), replica_(path, [this](const std::string& share) { return schemas(share); }) {
    // CREATE TABLE IF NOT EXISTS leaves a table that is already there as it is, even with fewer
    // columns than kSchema names. That is why the transactions table is checked separately below.
    ok_ = db_.ok() && db_.script(kSchema);
    // A data folder kept from an older server lacks the columns that let a
    // submitted change be recognised when it comes again.
    std::vector<Row> columns;
    if (ok_ && db_.run("PRAGMA table_info(transactions)", {}, &columns)) {
        bool hasConfirmation = false;
        // In the rows of table_info, column 1 is the column's name. The one name stands for all
        // three columns, since they are added together.
        for (const auto& column : columns) hasConfirmation = hasConfirmation || text(column[1]) == "confirmation";
        if (!hasConfirmation)
            ok_ = db_.script(
                "ALTER TABLE transactions ADD COLUMN submitted_revision TEXT;"
                "ALTER TABLE transactions ADD COLUMN content_digest TEXT;"
                "ALTER TABLE transactions ADD COLUMN confirmation TEXT;");
    }
}

// Empties everything, counters included, so numbering starts over. A table added to kSchema needs
// its DROP here too, or its rows outlive a clear. The tables are created again at once, so the
// object can be used straight after.
bool ServerData::clear() {
    replica_.clear();
    // Dropped rather than emptied: a data folder kept from an older server
    // gets today's columns.
    return db_.script(
               "DROP TABLE IF EXISTS users; DROP TABLE IF EXISTS memberships; DROP TABLE IF EXISTS "
               "communities;"
               "DROP TABLE IF EXISTS schemas; DROP TABLE IF EXISTS items; DROP TABLE IF EXISTS sessions;"
               "DROP TABLE IF EXISTS deliveries; DROP TABLE IF EXISTS relationships;"
               "DROP TABLE IF EXISTS legacy_definitions; DROP TABLE IF EXISTS changes;"
               "DROP TABLE IF EXISTS transactions; DROP TABLE IF EXISTS counters;"
               "DROP TABLE IF EXISTS seeding;") &&
           db_.script(kSchema);
}

// Returns the JSON text, or nullopt with valueError_ naming the kind of value. The error is
// cleared first, so after a success it is empty and does not show an earlier failure.
std::optional<std::string> ServerData::storableJson(const fnd::Value& value, const char* what) {
    valueError_.clear();
    auto json = fnd::Json::write(value);
    if (!json) valueError_ = std::string("the ") + what + " holds a value JSON cannot hold; not stored";
    return json;
}

// Needs an open transaction, as SQLite refuses a COMMIT without one. The replica goes first: if it
// fails, the database can still be rolled back, whereas a finished COMMIT could not be undone. The
// reason for a failure is left in commitError_, which is empty after a success.
bool ServerData::commit() {
    commitError_ = replica_.commit();
    if (!commitError_.empty()) {
        db_.run("ROLLBACK");
        return false;
    }
    if (db_.run("COMMIT")) return true;
    // Read before the ROLLBACK below, which is a statement of its own and could replace the
    // message.
    commitError_ = db_.lastError();
    db_.run("ROLLBACK");  // a failed COMMIT may leave the transaction open
    return false;
}

// Undoes both sides. Numbers from nextNumber() and allocateBlock() live in the same database, so
// those taken inside the transaction are given back and will be handed out again.
void ServerData::rollback() {
    replica_.rollback();
    db_.run("ROLLBACK");
}

// The table can hold one row only (id is checked to be 1), so each call overwrites the previous
// mark.
bool ServerData::markSeeding(const std::string& state, const std::string& detail) {
    return db_.run("INSERT OR REPLACE INTO seeding (id, state, detail) VALUES (1, ?1, ?2)",
                   {fnd::Value(state), fnd::Value(detail)});
}

// A missing row and a failed query both give a default mark, so a caller cannot tell them apart.
ServerData::SeedingMark ServerData::seeding() const {
    std::vector<Row> rows;
    if (!db_.run("SELECT state, detail FROM seeding WHERE id = 1", {}, &rows) || rows.empty()) return {};
    return {text(rows[0][0]), text(rows[0][1])};
}

// Stores sha256(salt + password) with a fresh 16-byte salt, so two users with the same password
// get different digests. Replacing a user deletes the old row and inserts a new one, which can
// move the user to the end of membersOf().
bool ServerData::putUser(const UserRecord& user, const std::string& password) {
    const fnd::Data salt = randomBytes(16);
    // Without random bytes the user is not stored at all, rather than stored with an empty salt.
    if (salt.empty()) return false;
    std::string salted(salt.begin(), salt.end());
    salted += password;
    return db_.run(
        "INSERT OR REPLACE INTO users (user_id, salt, digest, first_name, last_name, email, language) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {user.userId, salt, sha256(salted), user.firstName, user.lastName, user.email, user.language});
}

// user_id compares without regard to ASCII case, so "anna" finds "Anna". The record carries the
// stored spelling, not the one asked for.
std::optional<UserRecord> ServerData::user(const std::string& userId) const {
    std::vector<Row> rows;
    if (!db_.run("SELECT user_id, first_name, last_name, email, language FROM users WHERE user_id = ?1",
                 {userId}, &rows) ||
        rows.empty())
        return std::nullopt;
    return userFrom(rows.front());
}

// Repeats the computation of putUser() with the stored salt. The order, salt before password, must
// be the same in both, or no password matches. An unknown user and a failed query both give false.
bool ServerData::checkPassword(const std::string& userId, const std::string& password) const {
    std::vector<Row> rows;
    if (!db_.run("SELECT salt, digest FROM users WHERE user_id = ?1", {userId}, &rows) || rows.empty())
        return false;
    const fnd::Data& salt = rows.front()[0].data();
    std::string salted(salt.begin(), salt.end());
    salted += password;
    return sameBytes(sha256(salted), rows.front()[1].data());
}

// An empty role records plain membership: communitiesOf() and membersOf() count it, rolesOf()
// leaves it out. A repeated membership is ignored and keeps its first row, and so its place in the
// order of roles.
bool ServerData::addMembership(const std::string& userId, const std::string& community,
                               const std::string& role) {
    return db_.run("INSERT OR IGNORE INTO memberships (user_id, community, role) VALUES (?1, ?2, ?3)",
                   {userId, community, role});
}

// A user with several roles in a community has several rows there; DISTINCT lists the community
// once.
std::vector<std::string> ServerData::communitiesOf(const std::string& userId) const {
    std::vector<Row> rows;
    db_.run("SELECT DISTINCT community FROM memberships WHERE user_id = ?1 ORDER BY rowid", {userId}, &rows);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(text(row[0]));
    return out;
}

std::vector<std::string> ServerData::rolesOf(const std::string& userId, const std::string& community) const {
    std::vector<Row> rows;
    db_.run(
        "SELECT role FROM memberships WHERE user_id = ?1 AND community = ?2 AND role <> '' ORDER BY rowid",
        {userId, community}, &rows);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(text(row[0]));
    return out;
}

// The subquery only tests for membership, so a user with three roles still appears once. A
// membership whose user has no row in users yields nothing.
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

// Replacing a community inserts its row anew, so it can move to the end of allCommunities().
bool ServerData::putCommunity(const std::string& name, const std::string& description) {
    return db_.run("INSERT OR REPLACE INTO communities (name, description) VALUES (?1, ?2)",
                   {name, description});
}

// A failed query also reads as false, so false does not prove that the community is absent.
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

// A replaced schema gets a new seq and so moves behind the others in schemas(). The replica hears
// of it only once the row is stored.
bool ServerData::putSchema(const std::string& share, const std::string& type, const fnd::Value& schema) {
    const auto json = storableJson(schema, "schema");
    if (!json) return false;
    if (!db_.run("INSERT OR REPLACE INTO schemas (share, type, json) VALUES (?1, ?2, ?3)", {share, type, *json}))
        return false;
    replica_.defineSchema(share, schema);
    return true;
}

// Also serves as the replica's source of schemas, through the callback set up in the constructor.
// The order is that of storing.
std::vector<fnd::Value> ServerData::schemas(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM schemas WHERE share = ?1 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

bool ServerData::hasSchema(const std::string& share, const std::string& type) const {
    std::vector<Row> rows;
    return db_.run("SELECT 1 FROM schemas WHERE share = ?1 AND type = ?2", {share, type}, &rows) &&
           !rows.empty();
}

// There is no unique key here, unlike for schemas: storing the same relationship twice keeps it
// twice. The && also keeps *json from being read when there is no text.
bool ServerData::putRelationship(const std::string& share, const fnd::Value& relationship) {
    const auto json = storableJson(relationship, "relationship");
    return json && db_.run("INSERT INTO relationships (share, json) VALUES (?1, ?2)", {share, *json});
}

std::vector<fnd::Value> ServerData::relationships(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM relationships WHERE share = ?1 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

// The text is stored as given, without being parsed or checked; only one is kept for each share,
// def_type and type.
bool ServerData::putLegacyDefinition(const std::string& share, const std::string& defType,
                                     const std::string& type, const std::string& jsonText) {
    return db_.run(
        "INSERT OR REPLACE INTO legacy_definitions (share, def_type, type, json) VALUES (?1, ?2, ?3, ?4)",
        {share, defType, type, jsonText});
}

// Builds two levels, def_type and then type, with the JSON left as text. Rows (A, x, j1) and (A,
// y, j2) become {"A": {"x": j1, "y": j2}}. A share without definitions gives an empty dictionary.
fnd::Value ServerData::legacyDefinitions(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT def_type, type, json FROM legacy_definitions WHERE share = ?1 ORDER BY seq", {share},
            &rows);
    fnd::Value out = fnd::Dictionary{};
    for (const auto& row : rows) {
        // The inner dictionary is taken out, extended and set back, so that types of the same
        // def_type gather under one key.
        fnd::Value byType = out[text(row[0])];
        byType.set(text(row[1]), text(row[2]));
        out.set(text(row[0]), std::move(byType));
    }
    return out;
}

// The key comes from the item's own headers: type and clientId within the share. The server id is
// not part of it, so storing an item again under the same client id can change its server id.
bool ServerData::putItem(const std::string& share, const fnd::Value& item) {
    const fnd::Value& headers = item["headers"];
    const auto json = storableJson(item, "item");
    if (!json) return false;
    // A replaced item keeps its row, a tombstone comes back to life in its
    // row: positions in a share being delivered never move back, so nothing
    // after them is skipped.
    if (!db_.run(
            "INSERT INTO items (share, type, client_id, server_id, json, weight, deleted_seq) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0) ON CONFLICT (share, type, client_id) DO UPDATE SET "
            "server_id = excluded.server_id, json = excluded.json, weight = excluded.weight, deleted_seq = 0",
            {share, text(headers["type"]), text(headers["clientId"]), text(headers["id"]), *json,
             static_cast<long long>(scalarWeight(item))}))
        return false;
    // Reached only when the row was written, so the replica is not given an item the table
    // refused.
    replica_.putItem(share, item);
    return true;
}

// Returns live items only, in the order their rows were first created; a later replacement does
// not move an item.
std::vector<fnd::Value> ServerData::items(const std::string& share) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM items WHERE share = ?1 AND deleted_seq = 0 ORDER BY seq", {share}, &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

std::vector<fnd::Value> ServerData::items(const std::string& share, const std::string& type) const {
    std::vector<Row> rows;
    db_.run("SELECT json FROM items WHERE share = ?1 AND type = ?2 AND deleted_seq = 0 ORDER BY seq", {share, type},
            &rows);
    std::vector<fnd::Value> out;
    for (const auto& row : rows) out.push_back(fnd::Json::parse(text(row[0])));
    return out;
}

// Treats a deleted item as absent. storedItem() is the variant that also returns deleted rows,
// with their flag.
std::optional<fnd::Value> ServerData::item(const std::string& share, const std::string& type,
                                           const std::string& clientId) const {
    std::vector<Row> rows;
    if (!db_.run(
            "SELECT json FROM items WHERE share = ?1 AND type = ?2 AND client_id = ?3 AND deleted_seq = 0",
            {share, type, clientId}, &rows) ||
        rows.empty())
        return std::nullopt;
    return fnd::Json::parse(text(rows.front()[0]));
}

// The id and the revoked flag of the record are ignored: SQLite assigns the id and a new session
// starts unrevoked. Assigned ids start at 1, so 0 can stand for failure. The caller passes the
// token's digest, not the token.
std::int64_t ServerData::addSession(const fnd::Data& tokenDigest, const SessionRecord& s) {
    if (!db_.run(
            "INSERT INTO sessions (token_digest, credentialed_user, effective_user, community, device_id, "
            "properties, issued, expires, revoked) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
            {tokenDigest, s.credentialedUser, s.effectiveUser, s.community, s.deviceId, compact(s.properties),
             s.issued, s.expires}))
        return 0;
    return db_.lastInsertId();
}

// Expired and revoked sessions are returned too; the caller must check expires and revoked itself.
std::optional<SessionRecord> ServerData::sessionByToken(const fnd::Data& tokenDigest) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kSessionColumns) + "WHERE token_digest = ?1", {tokenDigest}, &rows) ||
        rows.empty())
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

// Everything but the issue time and the token digest is overwritten, so the record should come
// from a fresh read, or newer values are lost.
bool ServerData::updateSession(const SessionRecord& s) {
    return db_.run(
        "UPDATE sessions SET credentialed_user = ?2, effective_user = ?3, community = ?4, device_id = ?5, "
        "properties = ?6, expires = ?7, revoked = ?8 WHERE id = ?1",
        {static_cast<long long>(s.id), s.credentialedUser, s.effectiveUser, s.community, s.deviceId,
         compact(s.properties), s.expires, s.revoked});
}

// The rows stay, so sessionByToken() still finds these sessions, now marked as revoked.
bool ServerData::revokeAllSessions() {
    return db_.run("UPDATE sessions SET revoked = 1");
}

// Always gives a record: when there is no row, or the query fails, it holds just the three keys
// and otherwise its defaults. A caller therefore cannot tell a first delivery from a failed read.
DeliveryRecord ServerData::delivery(const std::string& deviceId, const std::string& community,
                                    const std::string& effectiveUser) const {
    DeliveryRecord d{deviceId, community, effectiveUser};
    std::vector<Row> rows;
    if (db_.run("SELECT manifest, in_progress_left, switched, truncate_all, cursor, base_item_seq, "
                "base_change_seq, "
                "initial_done, change_cursor FROM deliveries "
                "WHERE device_id = ?1 AND community = ?2 AND effective_user = ?3",
                {deviceId, community, effectiveUser}, &rows) &&
        !rows.empty()) {
        const Row& row = rows.front();
        d.manifestSetUp = row[0].integerValue() != 0;
        d.inProgressLeft = row[1].intValue();
        d.switched = row[2].integerValue() != 0;
        d.truncateAll = row[3].integerValue() != 0;
        d.cursor = row[4].integerValue();
        d.baseItemSeq = row[5].integerValue();
        d.baseChangeSeq = row[6].integerValue();
        d.initialDone = row[7].integerValue() != 0;
        d.changeCursor = row[8].integerValue();
    }
    return d;
}

// Writes the whole record under device, community and effective user, replacing what was there.
// Fields the caller did not fill in overwrite stored progress, so start from the record delivery()
// returned.
bool ServerData::putDelivery(const DeliveryRecord& d) {
    return db_.run(
        "INSERT OR REPLACE INTO deliveries (device_id, community, effective_user, manifest, "
        "in_progress_left, "
        "switched, truncate_all, cursor, base_item_seq, base_change_seq, initial_done, change_cursor) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {d.deviceId, d.community, d.effectiveUser, d.manifestSetUp, d.inProgressLeft, d.switched,
         d.truncateAll, static_cast<long long>(d.cursor), static_cast<long long>(d.baseItemSeq),
         static_cast<long long>(d.baseChangeSeq), d.initialDone, static_cast<long long>(d.changeCursor)});
}

namespace {

// Shared by the reads that need tombstones or row positions; the order of the columns must match
// storedFrom().
constexpr const char* kStoredColumns =
    "SELECT seq, type, client_id, server_id, json, weight, deleted_seq FROM items ";

// The JSON stays text here, so paging through many items costs no parsing. The deletion number is
// reduced to a flag: any value but 0 means deleted.
StoredItem storedFrom(const Row& row) {
    return StoredItem{row[0].integerValue(),
                      text(row[1]),
                      text(row[2]),
                      text(row[3]),
                      text(row[4]),
                      row[5].integerValue(),
                      row[6].integerValue() != 0};
}

// The items of a delivery taken at (?2, ?3): rows that existed then and had
// not been deleted by then; Role rows only from the JSON array ?4.
constexpr const char* kInitialShare =
    "share = ?1 AND seq <= ?2 AND (deleted_seq = 0 OR deleted_seq > ?3) "
    "AND (type <> 'Role' OR client_id IN (SELECT value FROM json_each(?4))) ";

// Turns the names into one JSON array, so that a list of any length fits the single parameter ?4.
// An empty list matches no Role row. The "{}" that compact() gives on failure has no entries
// either, so it too lets no Role row through.
std::string jsonList(const std::vector<std::string>& names) {
    fnd::Array list;
    for (const auto& name : names) list.emplace_back(name);
    return compact(fnd::Value(std::move(list)));
}

ChangeRecord changeFrom(const Row& row) {
    return ChangeRecord{row[0].integerValue(), text(row[1]), text(row[2]),
                        text(row[3]),          text(row[4]), text(row[5])};
}

// Follows the column order of kTransactionColumns, with accepted stored as 0 or 1.
TransactionRecord transactionFrom(const Row& row) {
    TransactionRecord t;
    t.id = text(row[0]);
    t.session = row[1].integerValue();
    t.user = text(row[2]);
    t.community = text(row[3]);
    t.type = text(row[4]);
    t.clientId = text(row[5]);
    t.serverId = text(row[6]);
    t.action = text(row[7]);
    t.accepted = row[8].integerValue() != 0;
    t.reason = text(row[9]);
    t.time = row[10].doubleValue();
    t.submittedRevision = text(row[11]);
    t.contentDigest = text(row[12]);
    t.confirmation = text(row[13]);
    return t;
}

constexpr const char* kTransactionColumns =
    "SELECT id, session, user, community, type, client_id, server_id, action, accepted, reason, time, "
    "submitted_revision, content_digest, confirmation "
    "FROM transactions ";

}  // namespace

std::optional<StoredItem> ServerData::storedItem(const std::string& share, const std::string& type,
                                                 const std::string& clientId) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kStoredColumns) + "WHERE share = ?1 AND type = ?2 AND client_id = ?3",
                 {share, type, clientId}, &rows) ||
        rows.empty())
        return std::nullopt;
    return storedFrom(rows.front());
}

// Only the client id is unique within a share and type, so several rows may carry one server id;
// the one created last wins, even if it is deleted.
std::optional<StoredItem> ServerData::storedItemById(const std::string& share, const std::string& type,
                                                     const std::string& serverId) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kStoredColumns) +
                     "WHERE share = ?1 AND type = ?2 AND server_id = ?3 ORDER BY seq DESC",
                 {share, type, serverId}, &rows) ||
        rows.empty())
        return std::nullopt;
    return storedFrom(rows.front());
}

// A client id is unique only together with its type, so items of different types may share it.
// Deleted rows are included, and the newest row comes first.
std::vector<StoredItem> ServerData::storedItemsByClientId(const std::string& share,
                                                          const std::string& clientId) const {
    std::vector<Row> rows;
    db_.run(std::string(kStoredColumns) + "WHERE share = ?1 AND client_id = ?2 ORDER BY seq DESC",
            {share, clientId}, &rows);
    std::vector<StoredItem> out;
    for (const auto& row : rows) out.push_back(storedFrom(row));
    return out;
}

// Keeps the row and its JSON as a tombstone. changeSeq must not be 0, since 0 means live: record
// the change first, and do not pass on the 0 that addChange() returns on failure. The number
// decides which deliveries still include the item.
bool ServerData::markDeleted(const std::string& share, const std::string& type, const std::string& clientId,
                             std::int64_t changeSeq) {
    if (!db_.run("UPDATE items SET deleted_seq = ?4 WHERE share = ?1 AND type = ?2 AND client_id = ?3",
                 {share, type, clientId, static_cast<long long>(changeSeq)}))
        return false;
    replica_.removeItem(share, type, clientId);
    return true;
}

// Covers all shares, deleted rows included. MAX over an empty table is NULL, hence COALESCE; a
// failed query gives 0 as well.
std::int64_t ServerData::lastItemSeq() const {
    std::vector<Row> rows;
    if (!db_.run("SELECT COALESCE(MAX(seq), 0) FROM items", {}, &rows) || rows.empty()) return 0;
    return rows.front()[0].integerValue();
}

// Counts each type of the share as it stood at the base. With base item 100 and base change 40,
// item 90 deleted by change 45 still counts, one deleted by change 38 does not, and item 101 came
// too late. Types are ordered by their first row in the share. groupItems() must get the same base
// and roles, or its rows will not fit these counts.
std::vector<TypeGroup> ServerData::itemGroups(const std::string& share, std::int64_t baseItemSeq,
                                              std::int64_t baseChangeSeq,
                                              const std::vector<std::string>& roleIds) const {
    std::vector<Row> rows;
    db_.run(std::string("SELECT type, COUNT(*), MIN(seq) FROM items WHERE ") + kInitialShare +
                "GROUP BY type ORDER BY MIN(seq)",
            {share, static_cast<long long>(baseItemSeq), static_cast<long long>(baseChangeSeq),
             jsonList(roleIds)},
            &rows);
    std::vector<TypeGroup> out;
    for (const auto& row : rows) out.push_back({text(row[0]), row[1].integerValue(), row[2].integerValue()});
    return out;
}

// One page of a type, under the same filter as itemGroups(). The offset counts from the first row
// after afterSeq, so use one or the other: offset 50 with afterSeq 0 skips 50 rows, while afterSeq
// set to the last row read continues with offset 0 and need not walk the skipped rows. Only
// membership is fixed by the base; an item replaced since then comes with its current JSON.
std::vector<StoredItem> ServerData::groupItems(const std::string& share, const std::string& type,
                                               std::int64_t baseItemSeq, std::int64_t baseChangeSeq,
                                               const std::vector<std::string>& roleIds, std::int64_t offset,
                                               std::int64_t limit, std::int64_t afterSeq) const {
    std::vector<Row> rows;
    db_.run(std::string(kStoredColumns) + "WHERE " + kInitialShare +
                "AND type = ?5 AND seq > ?8 ORDER BY seq LIMIT ?6 OFFSET ?7",
            {share, static_cast<long long>(baseItemSeq), static_cast<long long>(baseChangeSeq),
             jsonList(roleIds), type, static_cast<long long>(limit), static_cast<long long>(offset),
             static_cast<long long>(afterSeq)},
            &rows);
    std::vector<StoredItem> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(storedFrom(row));
    return out;
}

// Returns the seq SQLite assigned, which markDeleted() takes as its changeSeq; the seq in the
// record is ignored. An empty target addresses every device.
std::int64_t ServerData::addChange(const std::string& share, const ChangeRecord& change, double time) {
    if (!db_.run("INSERT INTO changes (share, type, client_id, server_id, op, target, time) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 {share, change.type, change.clientId, change.serverId, change.op, change.target, time}))
        return 0;
    return db_.lastInsertId();
}

// Runs over all shares, so the number may belong to a change of another share; changesAfter() only
// compares with it, so that does no harm.
std::int64_t ServerData::lastChangeSeq() const {
    std::vector<Row> rows;
    if (!db_.run("SELECT COALESCE(MAX(seq), 0) FROM changes", {}, &rows) || rows.empty()) return 0;
    return rows.front()[0].integerValue();
}

// Leaves out changes aimed at other devices before the limit applies. For device A, after 10 and
// limit 2, with 11 for all, 12 for B, 13 and 14 for all, it returns 11 and 13; the next call goes
// on after 13.
std::vector<ChangeRecord> ServerData::changesAfter(const std::string& share, const std::string& deviceId,
                                                   std::int64_t after, std::int64_t limit) const {
    std::vector<Row> rows;
    db_.run(
        "SELECT seq, type, client_id, server_id, op, target FROM changes WHERE share = ?1 AND seq > ?2 "
        "AND (target = '' OR target = ?3) ORDER BY seq LIMIT ?4",
        {share, static_cast<long long>(after), deviceId, static_cast<long long>(limit)}, &rows);
    std::vector<ChangeRecord> out;
    for (const auto& row : rows) out.push_back(changeFrom(row));
    return out;
}

// Storing a known id again replaces its row and puts it at the end, which makes it the latest for
// lastAcceptedTransaction() and transactions().
bool ServerData::putTransaction(const TransactionRecord& t) {
    return db_.run(
        "INSERT OR REPLACE INTO transactions (id, session, user, community, type, client_id, server_id, "
        "action, accepted, reason, time, submitted_revision, content_digest, confirmation) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {t.id, static_cast<long long>(t.session), t.user, t.community, t.type, t.clientId, t.serverId,
         t.action, t.accepted, t.reason, t.time, t.submittedRevision, t.contentDigest, t.confirmation});
}

// The type is not part of the search, so the result may belong to an item of another type with the
// same client id. Latest means the last one stored, not the highest time.
std::optional<TransactionRecord> ServerData::lastAcceptedTransaction(const std::string& community,
                                                                     const std::string& clientId) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kTransactionColumns) +
                     "WHERE community = ?1 AND client_id = ?2 AND accepted = 1 ORDER BY rowid DESC LIMIT 1",
                 {community, clientId}, &rows) ||
        rows.empty())
        return std::nullopt;
    return transactionFrom(rows.front());
}

std::optional<TransactionRecord> ServerData::transaction(const std::string& id) const {
    std::vector<Row> rows;
    if (!db_.run(std::string(kTransactionColumns) + "WHERE id = ?1", {id}, &rows) || rows.empty())
        return std::nullopt;
    return transactionFrom(rows.front());
}

std::vector<TransactionRecord> ServerData::transactions() const {
    std::vector<Row> rows;
    db_.run(std::string(kTransactionColumns) + "ORDER BY rowid", {}, &rows);
    std::vector<TransactionRecord> out;
    for (const auto& row : rows) out.push_back(transactionFrom(row));
    return out;
}

// Creates the counter at 1 or raises it by one, and reads the result in the same statement, so no
// other writer can get in between. 0 means failure, as the first number is 1.
std::int64_t ServerData::nextNumber(const std::string& name) {
    std::vector<Row> rows;
    if (!db_.run("INSERT INTO counters (name, value) VALUES (?1, 1) ON CONFLICT (name) DO UPDATE SET "
                 "value = value + 1 RETURNING value",
                 {name}, &rows) ||
        rows.empty())
        return 0;
    return rows.front()[0].integerValue();
}

// Returns the last number of the block; the first is that minus size plus 1. With size 10 and
// start 100 the first call returns 109 (100 to 109) and the next 119 (110 to 119). start matters
// only while the counter does not exist. The names share one table with nextNumber(), so using a
// name in both mixes the two.
std::int64_t ServerData::allocateBlock(const std::string& name, std::int64_t size, std::int64_t start) {
    std::vector<Row> rows;
    if (!db_.run("INSERT INTO counters (name, value) VALUES (?1, ?3 + ?2 - 1) ON CONFLICT (name) DO UPDATE SET "
                 "value = value + ?2 RETURNING value",
                 {name, static_cast<long long>(size), static_cast<long long>(start)}, &rows) ||
        rows.empty())
        return 0;
    return rows.front()[0].integerValue();
}

}  // namespace syncserver
