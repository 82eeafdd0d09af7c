// Manifest reconciliation: a device uploads a summary manifest (one checksum
// per item type) and, for the types the server names, a detail manifest of
// ids and revisions. The server compares both with the share it delivers to
// that device, by the device's own rules, and queues what differs for that
// device's next getItems. Status requests carry only the exchange's id.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// An exchange whose device stopped asking for this long no longer keeps
// later uploads of its session waiting.
constexpr double kAbandonedExchangeSeconds = 30;
// A CRC-32 has at most 32 bits, so this 64-bit maximum can never equal a real checksum.
constexpr std::uint64_t kNoIdChecksum = std::numeric_limits<std::uint64_t>::max();

// "%XX" decoded, everything else kept: the summary sends blanks as "%20",
// the detail sends them as they are.
std::string percentDecoded(const std::string& text) {
    // A '%' without two hex digits after it is copied as it stands: "a%20b" becomes "a b", while
    // "50%" and "%zz" stay unchanged. A '+' is not turned into a blank.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && fnd::text::isAsciiHexDigit(text[i + 1]) &&
            fnd::text::isAsciiHexDigit(text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string lowerText(std::string text) {
    return fnd::text::asciiLowercase(text);
}

std::uint64_t crcOver(std::uint64_t running, const std::string& text) {
    // Passing the previous result as the start value continues the checksum, so two calls in a row
    // equal one call over the joined text.
    return ::crc32(static_cast<uLong>(running), reinterpret_cast<const Bytef*>(text.data()),
                   static_cast<uInt>(text.size()));
}

fnd::Value statusAnswer(const std::string& status) {
    fnd::Value body = fnd::Dictionary{};
    body.set("status", status);
    return body;
}

// One row the server delivers to the device.
struct ReconcileRow {
    std::string id;
    std::string clientId;
    std::string revision;
};

}  // namespace

void SyncService::setReconcileScript(ReconcileScript script) {
    std::lock_guard lock(mutex_);
    reconcileScript_ = std::move(script);
}

HttpResponse SyncService::manifestReconciliation(const HttpRequest& request, std::optional<std::int64_t>* session) {
    if (request.method == "GET") return reconcileStatus(request);
    if (request.method == "POST") return reconcileUpload(request, session);
    return errorResponse(405, "method_not_allowed", "Method not allowed");
}

// Validates the form, works out the whole result at once and stores it as an exchange under a new
// id. The device gets only that id and fetches the result through reconcileStatus. The early error
// returns store no exchange.
HttpResponse SyncService::reconcileUpload(const HttpRequest& request, std::optional<std::int64_t>* sessionOut) {
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts) return errorResponse(400, "invalid_request", "Not a multipart body");
    std::string token, community, type;
    const MultipartPart* manifest = nullptr;
    for (const auto& part : *parts) {
        if (part.name == "loginToken") token = part.body;
        if (part.name == "community") community = part.body;
        if (part.name == "type") type = part.body;
        if (part.name == "manifest") manifest = &part;
    }
    const auto session = token.empty() ? std::nullopt : sessionForHeader("Bearer " + token);
    if (!session) return errorResponse(401, "invalid_token", "Unknown or expired token");
    *sessionOut = session->id;
    // An empty session community is refused on its own; otherwise a form without a community would
    // match it.
    if (session->community.empty() || percentDecoded(community) != session->community)
        return errorResponse(403, "forbidden", "Not the session's community");
    if (type != "summary" && type != "detail")
        return errorResponse(400, "invalid_request", "type must be summary or detail");
    const fnd::Value manifestJson = manifest ? fnd::Json::parse(manifest->body) : fnd::Value();
    if (!manifestJson.isDictionary()) return errorResponse(400, "invalid_request", "The manifest is not a JSON object");
    // Comes after the validation, so bad uploads still get their proper errors, and before an
    // exchange exists, so there is nothing to poll for.
    if (reconcileScript_.nonJsonUpload) {
        HttpResponse page;
        page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        page.body = "<html><body>Reconciliation is not available</body></html>";
        return page;
    }

    const bool detail = type == "detail";
    ReconcileExchange exchange;
    exchange.session = session->id;
    exchange.detail = detail;
    exchange.touched = now();
    bool running = false;
    // An exchange blocks its session until its result has been fetched or it has gone 30 seconds
    // without a poll. The comparison is strict: one last touched 29 seconds ago still blocks, one
    // at exactly 30 does not.
    for (const auto& [id, other] : reconcileExchanges_)
        running = running || (other.session == session->id && !other.done &&
                              exchange.touched - other.touched < kAbandonedExchangeSeconds);
    if (running) {
        // The refusal is itself an exchange, so the device learns of it by polling like any other
        // result. The manifest is not compared and nothing is queued.
        exchange.result = statusAnswer(detail ? "DETAIL_ALREADY_RUNNING" : "SUMMARY_ALREADY_RUNNING");
    } else if (reconcileScript_.unknownStatus) {
        exchange.pendingLeft = reconcileScript_.pendingAnswers;
        exchange.result = statusAnswer("RECONCILE_DEFERRED");
    } else if (!detail) {
        exchange.pendingLeft = reconcileScript_.pendingAnswers;
        // Types forced by the script are asked for even if their checksums agree. The set keeps
        // each name once, although a type may be added by several of these steps.
        std::set<std::string> needed(reconcileScript_.forcedTypes.begin(), reconcileScript_.forcedTypes.end());
        const auto server = reconcileChecksums(*session);
        for (const auto& [name, value] : manifestJson.dictionary()) {
            const auto known = server.find(name);
            // A type the server does not know counts as 0, the checksum of a type without rows. A
            // device that reports "0" for it is therefore in agreement, and any other value asks
            // for detail. The comparison is on decimal text.
            const std::uint64_t expected = known == server.end() ? 0 : known->second;
            if (value.stringValue() != std::to_string(expected)) needed.insert(name);
        }
        for (const auto& [name, value] : server) {
            // Types the device left out matter only if the server has rows for them; a 0 means
            // both sides hold nothing.
            if (value != 0 && !manifestJson.dictionary().count(name)) needed.insert(name);
        }
        if (needed.empty()) {
            exchange.result = statusAnswer("SUMMARY_COMPLETE_NO_DIFFERENCES");
        } else {
            exchange.result = statusAnswer("SUMMARY_COMPLETE_DIFFERENCES");
            fnd::Value list = fnd::Array{};
            for (const auto& name : needed) list.append(fnd::Value(name));
            exchange.result.set("detailNeeded", std::move(list));
        }
    } else {
        exchange.pendingLeft = reconcileScript_.pendingAnswers;
        exchange.result = statusAnswer("DETAIL_COMPLETE");
        // The changes are queued now, during the upload, and not when the device fetches the
        // result. detailFound only reports how many were queued per type.
        const auto detail = reconcileDetail(*session, manifestJson);
        // The device counts on the changes it is told of being queued for it.
        if (!detail) return errorResponse(500, "server_error", data_.lastError());
        const auto& found = *detail;
        if (!found.empty()) {
            fnd::Value counts = fnd::Dictionary{};
            for (const auto& [name, count] : found) counts.set(name, fnd::Value::int64(count));
            exchange.result.set("detailFound", std::move(counts));
        }
    }
    const std::string id = "reconcile-" + std::to_string(data_.nextNumber("reconcileExchange"));
    reconcileExchanges_[id] = std::move(exchange);
    fnd::Value body = fnd::Dictionary{};
    body.set("manifestExchangeSessionId", id);
    return HttpResponse::json(200, fnd::Json::write(body).value_or("{}"));
}

// Needs no token; the exchange id alone selects the result. An unknown id is a normal 200 answer
// with the status NOT_FOUND.
HttpResponse SyncService::reconcileStatus(const HttpRequest& request) {
    const std::string id = fieldValue(parseFormFields(request.query), "manifestExchangeSessionId").value_or("");
    const auto found = reconcileExchanges_.find(id);
    if (found == reconcileExchanges_.end())
        return HttpResponse::json(200, fnd::Json::write(statusAnswer("NOT_FOUND")).value_or("{}"));
    ReconcileExchange& exchange = found->second;
    // Each poll renews the time, so a device that keeps asking is not taken for one that gave up.
    exchange.touched = now();
    fnd::Value answer;
    // With pendingLeft 2 the first two polls answer pending and the third gives the result. The
    // exchange is then done and no longer blocks uploads, but it stays in the map, so repeating
    // the poll gives the same result again.
    if (exchange.pendingLeft > 0) {
        --exchange.pendingLeft;
        answer = statusAnswer(exchange.detail ? "DETAIL_PENDING" : "SUMMARY_PENDING");
    } else {
        exchange.done = true;
        answer = exchange.result;
    }
    return HttpResponse::json(200, fnd::Json::write(answer).value_or("{}"));
}

// The rows the device should hold, per type, with the device's exclusions:
// block types (they travel inside their parents), the fixed types the
// device leaves out, client composites, and roles that are not the user's.
namespace {

// A type with an empty row list is one the device knows but has no items of; a type missing from
// the map is not part of the share at all.
struct ReconcileShare {
    std::map<std::string, std::vector<ReconcileRow>> rows;  // by type, in id byte order
    std::set<std::string> graphTypes;
};

ReconcileShare reconcileShare(const ServerData& data, const std::string& global, const SessionRecord& session) {
    static const std::set<std::string> kIgnored = {"Community", "DecoratedDimension", "SystemUser"};
    ReconcileShare share;
    std::set<std::string> excluded(kIgnored);
    // Schemas of the global community and of the session's own both define types, but the items
    // further down come from the session's community only.
    for (const std::string& name : {global, session.community}) {
        for (const auto& schema : data.schemas(name)) {
            const std::string type = schema["type"].stringValue();
            const std::string category = lowerText(schema["category"].stringValue());
            if (category == "block") excluded.insert(type);
            if (category == "graph") share.graphTypes.insert(type);
            // Creates the empty list, so a type without items still gets a checksum of 0. A type
            // may be entered here and excluded by a later schema or composite definition, which is
            // why the excluded ones are erased at the end.
            if (!excluded.count(type)) share.rows[type];
        }
    }
    for (const auto& [type, definition] :
         data.legacyDefinitions(session.community)["clientCompositeItems"].dictionary())
        excluded.insert(type);
    const auto roles = visibleRoleIds(data, session.community, session.effectiveUser);
    for (const auto& item : data.items(session.community)) {
        const fnd::Value& headers = item["headers"];
        const std::string type = headers["type"].stringValue();
        if (excluded.count(type)) continue;
        const std::string clientId = headers["clientId"].stringValue();
        // Roles are matched by client id against those visible to the effective user, so two users
        // of one community can get different checksums for this type.
        if (type == "Role" && std::find(roles.begin(), roles.end(), clientId) == roles.end()) continue;
        share.rows[type].push_back({headers["id"].stringValue(), clientId, headers["revisionId"].stringValue()});
    }
    for (const auto& type : excluded) share.rows.erase(type);
    // The checksum depends on the order of the rows, so they need one fixed order that does not
    // follow from how the items are stored.
    for (auto& [type, rows] : share.rows)
        std::sort(rows.begin(), rows.end(), [](const ReconcileRow& a, const ReconcileRow& b) { return a.id < b.id; });
    return share;
}

}  // namespace

// Gives one checksum per type of the share, running over the id and revision of each row without
// separators: rows a1/5 and b2/7 are summed as "a15b27".
std::map<std::string, std::uint64_t> SyncService::reconcileChecksums(const SessionRecord& session) {
    const ReconcileShare share = reconcileShare(data_, settings_.globalCommunity, session);
    std::map<std::string, std::uint64_t> out;
    for (const auto& [type, rows] : share.rows) {
        std::uint64_t crc = 0;
        for (const auto& row : rows) {
            // One row without an id makes the whole type count as different, whatever the other
            // rows hold.
            if (row.id.empty()) {
                crc = kNoIdChecksum;
                break;
            }
            // Graph types put the fixed text "Any" in place of the revision, so only added or
            // missing ids change their checksum, not a new revision.
            crc = crcOver(crcOver(crc, row.id), share.graphTypes.count(type) ? std::string("Any") : row.revision);
        }
        out[type] = crc;
    }
    return out;
}

// Compares the device's list with the share in both directions and queues a change for each
// difference. Ids unknown to the share are deleted, outdated revisions and unlisted rows are
// delivered again. Only types named in the manifest are looked at. The result counts the queued
// changes per type, and is empty if all agree.
std::optional<std::map<std::string, std::int64_t>> SyncService::reconcileDetail(const SessionRecord& session,
                                                                 const fnd::Value& manifest) {
    const ReconcileShare share = reconcileShare(data_, settings_.globalCommunity, session);
    std::map<std::string, std::int64_t> found;
    auto redeliver = [&](const std::string& type, const std::string& clientId, const std::string& serverId,
                         const char* op) {
        // Naming the device as target keeps the change to this one device; takeChangesToPush skips
        // changes that have a target.
        data_.addChange(session.community, ChangeRecord{0, type, clientId, serverId, op, session.deviceId}, now());
        ++found[type];
    };
    // All changes of the manifest are queued in one transaction, so the loop must run through to
    // commit() without returning early.
    data_.begin();
    for (const auto& [type, list] : manifest.dictionary()) {
        // Holds pointers into share.rows, so share must stay unchanged while this map is in use.
        // For a type outside the share it stays empty, and the confirmed ids listed under it are
        // queued for deletion.
        std::map<std::string, const ReconcileRow*> server;
        const auto rows = share.rows.find(type);
        if (rows != share.rows.end())
            for (const auto& row : rows->second) server[row.id] = &row;
        std::set<std::string> listed;
        for (const auto& entry : list.array()) {
            const std::string text = entry.stringValue();
            // Splits at the last colon because the key may contain one: "clientId:c7:Pending"
            // gives the key "clientId:c7" and the revision "Pending".
            const auto colon = text.rfind(':');
            if (colon == std::string::npos) continue;
            const std::string key = text.substr(0, colon);
            const std::string revision = text.substr(colon + 1);
            // A row the server never confirmed is the device's own work in
            // progress: neither counted nor touched.
            if (key.rfind("clientId:", 0) == 0) continue;
            listed.insert(key);
            const auto known = server.find(key);
            if (known == server.end()) {
                // Gone from the server, or never its own: the device drops it.
                const auto stored = data_.storedItemById(session.community, type, key);
                // The item may still be stored but left out of this session's share, such as a
                // role of other users; then its real client id is used. Otherwise the id stands in
                // for it.
                redeliver(type, stored ? stored->clientId : key, key, "delete");
            } else if (revision != "Pending" && revision != known->second->revision) {
                redeliver(type, known->second->clientId, key, "item");
            }
        }
        // Runs after the whole list has been read, since only then is it known which server rows
        // the device did not mention.
        for (const auto& [id, row] : server)
            if (!listed.count(id)) redeliver(type, row->clientId, id, "item");
    }
    // A failed commit gives nullopt, which the upload turns into a 500 instead of reporting counts
    // for changes that were not queued.
    if (!data_.commit()) return std::nullopt;
    return found;
}

}  // namespace syncserver
