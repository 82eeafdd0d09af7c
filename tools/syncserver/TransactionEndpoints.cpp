// The transaction endpoints: submit applies a device's changes and confirms
// them, poll streams the resulting server versions back, verifyChanges
// compares the revisions a device holds and re-delivers the ones that
// differ.

#include <algorithm>
#include <cctype>

#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/Md5.h"
#include "foundation/Text.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/Digest.h"
#include "syncserver/ElementStream.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// The body as JSON: inflated when the header says gzip or the bytes start
// with the gzip magic, whatever else the headers claim.
fnd::Value jsonBody(const HttpRequest& request) {
    // The text is not checked here: what fails to inflate comes back as a default Value rather
    // than as an error. Each of the three endpoints tests the result with isArray and answers 400
    // when it is something else.
    const std::string& body = request.body;
    if (request.bodyIsGzip()) {
        const auto inflated = inflateRequestBytes(body);
        if (!inflated) return {};
        return fnd::Json::parse(std::string(inflated->begin(), inflated->end()));
    }
    return fnd::Json::parse(body);
}

// Matches case-sensitively, with "*" in the list standing for every name; entries that are not
// strings are passed over. The same test serves the type lists of roles and the
// supportedOperations of schemas, so the wildcard works in all of them.
bool listHas(const fnd::Value& list, const std::string& name) {
    for (const auto& entry : list.array()) {
        if (entry.isString() && (entry.string() == name || entry.string() == "*")) return true;
    }
    return false;
}

// "8-4-4-4-12" upper-case hex of the first 16 bytes of an MD5 text.
std::string uuidText(std::string hex) {
    // The cuts take 8, 4, 4, 4 and 12 characters from offsets 0, 8, 12, 16 and 20, 32 in all. A
    // text shorter than 20 characters would make the last substr throw, and anything past 32 is
    // dropped.
    hex = fnd::text::asciiUppercase(hex);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

// Spelling and case count: submitCheck answers "OperationNotSupported" for any other action, even
// one a schema lists.
const char* const kActions[] = {"Create", "Update", "Save", "Delete"};

}  // namespace

// With a seed the revision is a pure function of its inputs, so a run can be repeated: seed 7,
// type "Note", client id "c1" and transaction "T-3" hash the text "7/Note/c1/T-3". The same four
// inputs give the same revision again, which is why callers pass a transaction id taken from a
// counter.
std::string SyncService::newRevision(const std::string& type, const std::string& clientId,
                                     const std::string& transactionId) {
    if (seed_)
        return uuidText(
            fnd::md5Hex(std::to_string(*seed_) + "/" + type + "/" + clientId + "/" + transactionId));
    // Sixteen random bytes make the 32 hex digits uuidText needs.
    return uuidText(hexText(randomBytes(16)));
}

// Goes through now(), like the times of change and transaction records, so the stamps in the
// headers follow the same clock. The text is in UTC.
std::string SyncService::nowText() const {
    return fnd::Iso8601::format(fnd::Date(now()), fnd::TimeZone::utc());
}

std::optional<fnd::Value> SyncService::schemaFor(const std::string& community, const std::string& type) {
    // The order matters: a schema of the community itself hides one of the same type in the global
    // community. The result is a copy.
    for (const auto& share : {community, settings_.globalCommunity}) {
        for (auto& schema : data_.schemas(share)) {
            if (schema["type"].isString() && schema["type"].string() == type) return schema;
        }
    }
    return std::nullopt;
}

// Whether the user's roles let him write the type. A user without any Role
// item (the operator's start-up user) is not restricted.
bool SyncService::mayWrite(const std::string& user, const std::string& community, const std::string& type,
                           fnd::Value* fieldPermissions) {
    // The three flags gather over all roles before anything is decided. If one role may write
    // "Note" and another excludes it, the exclusion wins, whichever role comes first.
    bool anyRole = false;
    bool writeable = false;
    bool excluded = false;
    fnd::Value permissions = fnd::Dictionary{};
    for (const auto& role : data_.rolesOf(user, community)) {
        const auto item = data_.item(community, "Role", "Role-" + community + "-" + role);
        // A role name without a Role item does not count as a role, so a user who has only such
        // names stays unrestricted.
        if (!item) continue;
        anyRole = true;
        const fnd::Value& data = (*item)["data"];
        writeable = writeable || listHas(data["writeableItemTypes"], type);
        excluded = excluded || listHas(data["excludeItemTypes"], type);
        // Where two roles name the same field, the letters of the role read last replace the
        // earlier ones; they are not merged.
        for (const auto& [field, letters] : data["fieldPermissions"][type].dictionary())
            permissions.set(field, letters);
    }
    // Filled in before the verdict, so the caller gets the field letters on a refusal too. A null
    // pointer means the caller does not want them.
    if (fieldPermissions) *fieldPermissions = permissions;
    return !anyRole || (writeable && !excluded);
}

// Returns the delivery reason of a refusal, or an empty text when the change may be applied. It
// changes nothing itself. The order of the tests decides which reason a device sees when several
// apply: an unknown type is reported before a missing permission, and that before "NotFound".
std::string SyncService::submitCheck(const SessionRecord& session, const fnd::Value& item,
                                     const std::string& action, const std::optional<StoredItem>& existing) {
    const fnd::Value& headers = item["headers"];
    const std::string type = headers["type"].stringValue();
    const auto schema = schemaFor(session.community, type);
    if (!schema) return "UnknownType";
    const bool known =
        std::any_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return action == a; });
    const fnd::Value& operations = (*schema)["supportedOperations"];
    // A schema without a supportedOperations array allows all four actions; with one, the action
    // has to be listed there as well.
    if (!known || (operations.isArray() && !listHas(operations, action))) return "OperationNotSupported";
    fnd::Value fieldPermissions;
    if (!mayWrite(session.effectiveUser, session.community, type, &fieldPermissions))
        return "PermissionDenied";
    if (headers["community"].isString() && headers["community"].string() != session.community)
        return "CommunityMismatch";
    // The caller clears existing for a deleted item, so updating or deleting one again ends here,
    // while "Create" and "Save" may go on and build it anew.
    if ((action == "Update" || action == "Delete") && !existing) return "NotFound";
    // A type whose schema names an "ownerField" is changed only by its owner:
    // the stored copy's owner must be the session's user (no owner, no one).
    const fnd::Value& ownerField = (*schema)["ownerField"];
    if (ownerField.isString() && !ownerField.string().empty() && existing && !existing->deleted &&
        (action == "Update" || action == "Save" || action == "Delete")) {
        const fnd::Value owner = fnd::Json::parse(existing->json)["data"][ownerField.string()];
        if (!owner.isString() || owner.string() != session.effectiveUser) return "PermissionDenied";
    }
    // A client id may serve only one live item across types when creating: if "c1" is a live
    // "Note", creating a "Task" as "c1" is refused. Rows marked deleted do not block the id.
    if (action == "Create" && !existing) {
        for (const auto& other :
             data_.storedItemsByClientId(session.community, headers["clientId"].stringValue())) {
            if (!other.deleted && other.type != type) return "DuplicateClientId";
        }
    }
    // Fields the user may only read or not see keep their server values.
    if (existing && !existing->deleted && action != "Delete") {
        // Held by value, because the parsed document is a temporary that ends with this statement.
        const fnd::Value current = fnd::Json::parse(existing->json)["data"];
        for (const auto& [field, letters] : fieldPermissions.dictionary()) {
            const std::string l = letters.stringValue();
            // Only letters containing 'r' or 'h' restrict a field; with any others it is left
            // unchecked.
            if (l.find('r') == std::string::npos && l.find('h') == std::string::npos) continue;
            // Sending a restricted field back with its stored value passes, so a device may submit
            // the whole item. A differing value refuses the entire change, not just that field.
            if (item["data"].contains(field) && item["data"][field] != current[field])
                return "FieldPermissionDenied";
        }
    }
    return {};
}

// The type's counter runs apart from the ids a dataset was seeded with (or
// a test put), so a number it hands out may already be an item's id.
std::string SyncService::unusedServerId(const std::string& community, const std::string& type) {
    for (;;) {
        // Each try uses up a number: if the counter gives 7 and "Note-7" is taken, the next round
        // tries the following number. A row marked deleted also counts as taken when the lookup
        // returns it, so its id is not handed out again.
        std::string candidate = type + "-" + std::to_string(data_.nextNumber("id/" + type));
        if (!data_.storedItemById(community, type, candidate)) return candidate;
    }
}

// Writes an accepted change and logs it for every device of the community.
void SyncService::applyChange(const SessionRecord& session, fnd::Value item, const std::string& action,
                              const std::optional<StoredItem>& existing, const std::string& transactionId) {
    const std::string community = session.community;
    fnd::Value headers = item["headers"];
    const std::string type = headers["type"].stringValue();
    const std::string clientId = headers["clientId"].stringValue();
    // Relies on submitCheck having refused a "Delete" without an existing item, since existing is
    // dereferenced without a test. The change is logged first because markDeleted needs the number
    // addChange returns.
    if (action == "Delete") {
        const std::int64_t change = data_.addChange(
            community, ChangeRecord{0, type, clientId, existing->serverId, "delete", ""}, now());
        data_.markDeleted(community, type, clientId, change);
        return;
    }
    const bool live = existing && !existing->deleted;
    const fnd::Value previous =
        live ? fnd::Json::parse(existing->json)["headers"] : fnd::Value(fnd::Dictionary{});
    // An item put back after a deletion gets a new server id; only a live one keeps its own.
    const std::string serverId = live ? existing->serverId : unusedServerId(community, type);
    const auto schema = schemaFor(community, type);
    const std::string stamp = nowText();
    // These two headers belong to the submission, not to the item, and are taken out so that the
    // stored copy does not carry them.
    headers.mutableDictionary().erase("action");
    headers.mutableDictionary().erase("syncStatus");
    // From here on the server's values overwrite what the device sent for the id, revision,
    // community and update stamps. The revision is new for every applied change, which is what
    // verifyChanges later compares.
    headers.set("type", type);
    headers.set("clientId", clientId);
    headers.set("id", serverId);
    headers.set("revisionId", newRevision(type, clientId, transactionId));
    headers.set("community", community);
    if (schema && (*schema)["category"].isString()) headers.set("category", (*schema)["category"]);
    // A live item's creation headers outrank those in the change. For a new item the device's own
    // values stand if present, and the two lines below fill the gaps with the current time and
    // user.
    for (const char* kept : {"createdAt", "createdBy"}) {
        if (previous.contains(kept)) headers.set(kept, previous[kept]);
    }
    if (!headers.contains("createdAt")) headers.set("createdAt", stamp);
    if (!headers.contains("createdBy")) headers.set("createdBy", session.effectiveUser);
    headers.set("updatedAt", stamp);
    headers.set("processedAt", stamp);
    headers.set("updatedByUserId", session.effectiveUser);
    item.set("headers", std::move(headers));
    if (!item["data"].isDictionary()) item.set("data", fnd::Dictionary{});
    data_.putItem(community, item);
    // The empty last field addresses the change to all devices of the community; verifyChanges
    // puts a device id there instead.
    data_.addChange(community, ChangeRecord{0, type, clientId, serverId, "item", ""}, now());
}

// A deletion has no content to tell it by. One with a revision of its own is
// a resend when the revision is the last one's; one without is taken for a
// resend only while the item is still gone: one put back since is deleted
// again, not answered with the earlier deletion's confirmation.
bool SyncService::isNewDeletion(const std::string& community, const std::string& type,
                                const std::string& clientId, const std::string& action,
                                const std::string& submittedRevision) {
    // Only deletions without a revision need the look at the store; for everything else submit's
    // comparison of revision and digest is enough.
    if (action != "Delete" || !submittedRevision.empty()) return false;
    const auto stored = data_.storedItem(community, type, clientId);
    return stored && !stored->deleted;
}

HttpResponse SyncService::submit(const HttpRequest& request, const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const fnd::Value body = jsonBody(request);
    if (!body.isArray()) return errorResponse(400, "invalid_request", "The body is not an array of items");
    fnd::Value confirmations = fnd::Array{};
    // One transaction spans the whole body, so the changes of all its items are committed together
    // after the loop. Later items see what earlier ones in the same body did.
    data_.begin();
    for (const auto& item : body.array()) {
        // An entry that is no dictionary gets no confirmation, so the reply can be shorter than
        // the body.
        if (!item.isDictionary()) continue;
        const fnd::Value& headers = item["headers"];
        // Without a client id the server id stands in for it, here and as the key for scripts, the
        // confirmation and the transaction record.
        const std::string clientId =
            headers["clientId"].isString() ? headers["clientId"].string() : headers["id"].stringValue();
        const std::string type = headers["type"].stringValue();
        const std::string action = headers["action"].stringValue();

        // A change already applied comes again when its reply was lost (the
        // device retries, or an HTTP layer re-sent the request): it is
        // answered with the same confirmation and applied only once. The
        // content is what the change does (action, type, data); the device
        // stamps other headers, such as "updatedAt", again at every send.
        const std::string submittedRevision = headers["revisionId"].stringValue();
        fnd::Value content = fnd::Dictionary{};
        content.set("action", action);
        content.set("type", type);
        content.set("data", item["data"]);
        const std::string contentDigest = fnd::md5Hex(fnd::Json::write(content).value_or(""));
        // Checked before the scripts are looked up, so a resend neither uses up a scripted outcome
        // nor meets one. Revision and digest must both match: the same revision with changed data
        // is a new change.
        if (const auto last = data_.lastAcceptedTransaction(session.community, clientId);
            last && last->submittedRevision == submittedRevision && last->contentDigest == contentDigest &&
            !isNewDeletion(session.community, type, clientId, action, submittedRevision)) {
            // The stored text is returned as it was, with its first transaction id. If it does not
            // parse to a dictionary, the change is processed as new.
            const fnd::Value same = fnd::Json::parse(last->confirmation);
            if (same.isDictionary()) {
                confirmations.append(same);
                continue;
            }
        }

        SubmitScript script;
        if (auto found = submitScripts_.find(clientId); found != submitScripts_.end()) {
            // Copied before the entry may be erased below.
            script = found->second;
            // A script with times 2 drops to 1 on its first use and to 0 on the second, when it is
            // erased; the third submit runs normally. With times 0 or less it is not counted down
            // and stays until replaced or cleared.
            if (found->second.times > 0 && --found->second.times == 0) submitScripts_.erase(found);
        }
        // Nothing is applied, recorded or confirmed, so when the device sends the change again it
        // is judged afresh.
        if (script.outcome == SubmitOutcome::Omit) continue;
        fnd::Value confirmation = fnd::Dictionary{};
        confirmation.set("clientId", clientId);
        // Leaves no transaction record and gives no transaction id, because the change has not
        // been judged yet; a later send goes through the full path.
        if (script.outcome == SubmitOutcome::InProgress) {
            confirmation.set("accepted", false);
            confirmation.set("deliveryReason", "TransactionInProgressForItem");
            confirmations.append(std::move(confirmation));
            continue;
        }

        std::optional<StoredItem> existing = data_.storedItem(session.community, type, clientId);
        // A change that names only the server id "Note-7" misses the lookup by client id and is
        // found here. The same fallback applies when the client id leads to a deleted row, but
        // only a live item is accepted from it.
        if ((!existing || existing->deleted) && headers["id"].isString()) {
            if (auto byId = data_.storedItemById(session.community, type, headers["id"].string());
                byId && !byId->deleted)
                existing = byId;
        }
        // From here on an existing item is a live one; submitCheck and applyChange depend on that.
        if (existing && existing->deleted) existing.reset();

        TransactionRecord record;
        // Refused changes get a number and a record too, so that poll can look them up by their
        // id.
        record.id = "T-" + std::to_string(data_.nextNumber("transaction"));
        record.session = session.id;
        record.user = session.effectiveUser;
        record.community = session.community;
        record.type = type;
        record.clientId = clientId;
        record.action = action;
        record.time = now();
        // A scripted rejection takes the place of the real checks, which are then not run.
        record.reason = script.outcome == SubmitOutcome::Reject
                            ? script.reason
                            : submitCheck(session, item, action, existing);
        if (record.reason.empty()) {
            fnd::Value accepted = item;
            if (existing) {
                // The change may name the item by its server id alone.
                fnd::Value h = accepted["headers"];
                // Without this, applyChange would file the change under the id the device used
                // instead of updating the stored item. The confirmation and the record keep the
                // submitted id, which is what a resend is looked up by.
                h.set("clientId", existing->clientId);
                accepted.set("headers", std::move(h));
            }
            applyChange(session, std::move(accepted), action, existing, record.id);
            record.accepted = true;
            // applyChange returns nothing, so the server id, possibly just assigned, is read back
            // from the store.
            if (const auto stored =
                    data_.storedItem(session.community, type, existing ? existing->clientId : clientId))
                record.serverId = stored->serverId;
        }
        confirmation.set("accepted", record.accepted);
        if (!record.accepted) confirmation.set("deliveryReason", record.reason);
        // For that outcome the change is still checked, applied and recorded as usual; only the id
        // is missing from the reply.
        if (script.outcome != SubmitOutcome::AcceptWithoutTransactionId)
            confirmation.set("transactionId", record.id);
        record.submittedRevision = submittedRevision;
        record.contentDigest = contentDigest;
        // Written once all fields are set and before the confirmation is moved into the reply,
        // since this text is what a resend gets back.
        record.confirmation = fnd::Json::write(confirmation).value_or("");
        data_.putTransaction(record);
        confirmations.append(std::move(confirmation));
    }
    // Confirmations are promises that the server holds the change: none go
    // out unless it was written.
    if (!data_.commit()) return errorResponse(500, "server_error", data_.lastError());
    return HttpResponse::json(200, fnd::Json::write(confirmations).value_or("[]"));
}

HttpResponse SyncService::poll(const HttpRequest& request, const SessionRecord& session,
                               const FaultRule* shaping) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const fnd::Value body = jsonBody(request);
    if (!body.isArray())
        return errorResponse(400, "invalid_request", "The body is not an array of transactions");
    ElementStream stream(request, shaping, settings_.sendEom);
    for (const auto& pair : body.array()) {
        const std::string clientId = pair["clientId"].stringValue();
        // Scripted omissions drop the item silently from the stream, as does an empty client id.
        if (clientId.empty() || pollOmitted_.count(clientId)) continue;
        // A transaction of another user or community counts as "unknown".
        std::optional<TransactionRecord> transaction = data_.transaction(pair["transactionId"].stringValue());
        if (transaction && (transaction->community != session.community ||
                            !fnd::text::equalsIgnoringAsciiCase(transaction->user, session.effectiveUser)))
            transaction.reset();
        std::string type = transaction ? transaction->type : "";
        const auto rows = data_.storedItemsByClientId(session.community, clientId);
        // With an unknown transaction id the type comes from the first row stored under the client
        // id, so the device can still receive the item.
        if (type.empty() && !rows.empty()) type = rows.front().type;
        // Neither a transaction nor an item: nothing to say about it.
        if (type.empty()) continue;
        // Sends the item as it is now, not as the transaction left it: two transactions on one
        // item both yield its latest version. If nothing is stored, as after a refused "Create",
        // the device is sent a deletion.
        const auto stored = data_.storedItem(session.community, type, clientId);
        // A false result from the stream ends the loop, and the remaining pairs are not looked at.
        if (!stream.add(stored ? elementFor(*stored) : deletionElement(type, clientId, ""))) break;
    }
    return stream.finish(nullptr);
}

HttpResponse SyncService::verifyChanges(const HttpRequest& request, const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const fnd::Value body = jsonBody(request);
    if (!body.isArray())
        return errorResponse(400, "invalid_request", "The body is not an array of revisions");
    fnd::Value answer = fnd::Dictionary{};
    answer.set("willProcess", verifyScript_.willProcess);
    // A scripted refusal answers before the store is touched. The reply carries only this flag in
    // either case; the items themselves travel through the change log.
    if (!verifyScript_.willProcess) return HttpResponse::json(200, fnd::Json::write(answer).value_or("{}"));
    data_.begin();
    for (const auto& entry : body.array()) {
        const std::string type = entry["type"].stringValue();
        const std::string id = entry["id"].stringValue();
        const std::string revision = entry["revisionId"].stringValue();
        const auto stored = data_.storedItemById(session.community, type, id);
        if (!stored) continue;  // never the server's: nothing to re-deliver
        // A deleted item matches only the word "Deleted"; a live one matches its exact revision or
        // "Any". So "Any" for an item deleted meanwhile is a mismatch, and the device is sent the
        // deletion.
        bool matches = false;
        if (stored->deleted) {
            matches = revision == "Deleted";
        } else {
            matches = revision == "Any" ||
                      revision == fnd::Json::parse(stored->json)["headers"]["revisionId"].stringValue();
        }
        // Keyed by server id, and applied after the comparison so that it overrides even an exact
        // match.
        if (verifyScript_.mismatched.count(id)) matches = false;
        if (matches) continue;
        // Only this device gets it again, through its change log.
        data_.addChange(session.community,
                        ChangeRecord{0, type, stored->clientId, stored->serverId,
                                     stored->deleted ? "delete" : "item", session.deviceId},
                        now());
    }
    if (!data_.commit()) return errorResponse(500, "server_error", data_.lastError());
    return HttpResponse::json(200, fnd::Json::write(answer).value_or("{}"));
}

// Puts an item as the server itself: roles, owner and field permissions are not consulted, only
// the schema must exist. It takes the lock here, which the bodies of the endpoints above do not.
bool SyncService::putServerItem(const std::string& community, fnd::Value item) {
    std::lock_guard lock(mutex_);
    fnd::Value headers = item["headers"];
    const std::string type = headers["type"].stringValue();
    const auto schema = schemaFor(community, type);
    if (!schema) return false;
    // The server id serves as client id when none is given; with neither, the item cannot be
    // addressed and is refused.
    if (!headers["clientId"].isString()) {
        if (!headers["id"].isString()) return false;
        headers.set("clientId", headers["id"]);
    }
    const std::string clientId = headers["clientId"].string();
    const auto existing = data_.storedItem(community, type, clientId);
    // A given id is kept as it is. Otherwise a live item under the same client id keeps its server
    // id, and a new or deleted one gets an unused id.
    if (!headers["id"].isString())
        headers.set("id",
                    existing && !existing->deleted ? existing->serverId : unusedServerId(community, type));
    // The counter stands in for a transaction id, so repeated puts of one item differ in revision
    // even with a seed.
    headers.set("revisionId",
                newRevision(type, clientId, "server-" + std::to_string(data_.nextNumber("revision"))));
    headers.set("community", community);
    // Here a category in the item stands, whereas applyChange lets the schema's category replace
    // it.
    if (!headers.contains("category") && (*schema)["category"].isString())
        headers.set("category", (*schema)["category"]);
    const std::string stamp = nowText();
    if (!headers.contains("createdAt")) headers.set("createdAt", stamp);
    if (!headers.contains("createdBy")) headers.set("createdBy", "system");
    headers.set("updatedAt", stamp);
    // Read before the headers are moved into the item.
    const std::string serverId = headers["id"].string();
    item.set("headers", std::move(headers));
    if (!item["data"].isDictionary()) item.set("data", fnd::Dictionary{});
    // The change is logged only if the item was written, so devices are not told of a put that
    // failed.
    return data_.putItem(community, item) &&
           data_.addChange(community, ChangeRecord{0, type, clientId, serverId, "item", ""}, now()) != 0;
}

bool SyncService::deleteServerItem(const std::string& community, const std::string& type,
                                   const std::string& clientId) {
    std::lock_guard lock(mutex_);
    const auto existing = data_.storedItem(community, type, clientId);
    if (!existing || existing->deleted) return false;
    // Logged first for the same reason as in applyChange: the row is marked with the number of its
    // change. Zero means logging failed, and the item then stays undeleted.
    const std::int64_t change =
        data_.addChange(community, ChangeRecord{0, type, clientId, existing->serverId, "delete", ""}, now());
    return change != 0 && data_.markDeleted(community, type, clientId, change);
}

// Makes devices start over with a type without removing the server's items: a truncation is
// logged, then every current item of the type again.
bool SyncService::truncateType(const std::string& community, const std::string& type) {
    std::lock_guard lock(mutex_);
    if (!schemaFor(community, type)) return false;
    data_.begin();
    // Must precede the items in the log, or a device reading in order would drop what it had just
    // received. The empty ids make the record stand for the whole type.
    bool ok = data_.addChange(community, ChangeRecord{0, type, "", "", "truncate", ""}, now()) != 0;
    for (const auto& item : data_.items(community)) {
        const fnd::Value& headers = item["headers"];
        if (headers["type"].stringValue() != type) continue;
        // After the first failure the short circuit stops further logging, and the rollback below
        // discards the partial log.
        ok = ok && data_.addChange(community,
                                   ChangeRecord{0, type, headers["clientId"].stringValue(),
                                                headers["id"].stringValue(), "item", ""},
                                   now()) != 0;
    }
    data_.replica().rebuildType(community, type, data_.items(community));
    if (!ok) {
        data_.rollback();
        return false;
    }
    return data_.commit();
}

void SyncService::scriptSubmit(const std::string& clientId, SubmitScript script) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier script for the id, including its remaining count.
    submitScripts_[clientId] = std::move(script);
}

void SyncService::omitFromPoll(const std::string& clientId, bool omit) {
    std::lock_guard lock(mutex_);
    if (omit) {
        pollOmitted_.insert(clientId);
    } else {
        pollOmitted_.erase(clientId);
    }
}

void SyncService::setVerifyScript(VerifyScript script) {
    std::lock_guard lock(mutex_);
    verifyScript_ = std::move(script);
}

void SyncService::clearScripts() {
    // All three kinds of script are reset under one lock. Stored items and recorded transactions
    // are left alone.
    std::lock_guard lock(mutex_);
    submitScripts_.clear();
    pollOmitted_.clear();
    verifyScript_ = VerifyScript{};
}

// Returns the list by value, so the caller can go through it after the lock is released.
std::vector<TransactionRecord> SyncService::transactions() {
    std::lock_guard lock(mutex_);
    return data_.transactions();
}

}  // namespace syncserver
