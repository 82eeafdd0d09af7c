/*
 * Answers the sync server's requests from one database-backed state, which can be seeded from a
 * dataset folder or taken up as an earlier server left it. A request runs through one dispatcher
 * that matches its path and method, resolves the bearer token to a session where the path needs
 * one, and hands over to an endpoint method. The state, the settings and the scripts share one
 * mutex: public calls that read or change them take it, private helpers expect it held. Either
 * load or resume has to succeed before requests find the dataset's settings and canned answers in
 * place.
 */
#include "syncserver/SyncService.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/Digest.h"
#include "syncserver/SeedLoader.h"

namespace syncserver {

namespace {

constexpr std::string_view kApiPrefix = "/tz/api/";

// Yields the text after the scheme, which is matched without regard to case: "bearer abc" gives
// "abc". Another scheme, or "Bearer " with nothing behind it, gives an empty string, which callers
// take as no token.
std::string bearerToken(const std::string& authorization) {
    constexpr std::string_view kScheme = "Bearer ";
    if (authorization.size() <= kScheme.size() ||
        !fnd::text::equalsIgnoringAsciiCase(std::string_view(authorization).substr(0, kScheme.size()),
                                            kScheme))
        return {};
    return authorization.substr(kScheme.size());
}

}  // namespace

// Both texts go through the JSON writer, so quotes in a description are escaped; if writing fails
// the body is an empty object and the status still tells the outcome.
HttpResponse errorResponse(int status, const std::string& code, const std::string& description) {
    fnd::Value body = fnd::Dictionary{};
    body.set("error", code);
    body.set("error_description", description);
    return HttpResponse::json(status, fnd::Json::write(body).value_or("{}"));
}

// The token engine exists only when a seed was given; newToken tests for it to choose between
// repeatable and random tokens.
SyncService::SyncService(const std::string& databasePath, std::optional<std::uint64_t> seed,
                         std::shared_ptr<fnd::Clock> clock)
    : data_(databasePath), clock_(std::move(clock)), seed_(seed) {
    if (seed) tokenEngine_.emplace(*seed);
}

bool SyncService::ok() const {
    return data_.ok();
}

std::string SyncService::lastError() const {
    return data_.lastError();
}

// A seeding mark counts even without a community, so a seeding that stopped early is still noticed
// and resume can refuse it.
bool SyncService::hasData() {
    std::lock_guard lock(mutex_);
    return !data_.allCommunities().empty() || !data_.seeding().state.empty();
}

// Seconds since 1970, the unit session expiry times are compared in. Without a clock of its own
// the service asks for the process clock at each call.
double SyncService::now() const {
    return (clock_ ? clock_->now() : fnd::Clock::current().now()).timeIntervalSince1970();
}

// Builds 16 bytes and returns them as hex. Seeded, they come from two 64-bit engine words, lowest
// byte first, so a word 0x0102 starts with the bytes 02 01. Each call advances the engine: the
// same seed repeats the same tokens only if they are requested in the same order. Call it with the
// mutex held.
std::string SyncService::newToken() {
    fnd::Data bytes;
    if (tokenEngine_) {
        for (int i = 0; i < 2; ++i) {
            const std::uint64_t word = (*tokenEngine_)();
            for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
    } else {
        bytes = randomBytes(16);
    }
    return hexText(bytes);
}

bool SyncService::resume(const std::string& folder, const SeedContext& context, std::string* error) {
    std::lock_guard lock(mutex_);
    // A state without a mark was kept from a server that did not mark its
    // seedings; it is taken as it is.
    if (const auto mark = data_.seeding(); !mark.state.empty() && mark.state != "seeded") {
        // Two causes are told apart: a "failed" mark brings its stored detail, and any other mark
        // but "seeded" means the seeding was cut short.
        if (error)
            *error = "the kept data was never seeded whole (" +
                     (mark.state == "failed" ? "its seeding failed: " + mark.detail
                                             : std::string("its seeding did not finish")) +
                     "); start without --keep-data to seed it again";
        return false;
    }
    // The stored data stays as it is; what lives only in memory is rebuilt from the folder, since
    // a new process starts without it.
    settings_ = ServerSettings{};
    loadSequenceStarts(folder);
    loadOnlineQueries(folder);
    loadProcedures(folder);
    loadDataFunctions(folder);
    cachedQueries_.clear();
    createReplicaIndexes(folder);
    datasetFolder_ = folder;
    return SeedLoader(data_, settings_, context).loadSettings(folder, error);
}

bool SyncService::load(const std::string& folder, const SeedContext& context, const std::string& extraUser,
                       const std::string& extraPassword, std::string* error) {
    std::lock_guard lock(mutex_);
    settings_ = ServerSettings{};
    // Once this succeeds the former state is gone, so a later failure in this method does not
    // bring it back.
    if (!data_.clear()) {
        if (error) *error = data_.lastError();
        return false;
    }
    SeedLoader loader(data_, settings_, context);
    if (!loader.load(folder, error)) return false;
    loadSequenceStarts(folder);
    loadOnlineQueries(folder);
    loadProcedures(folder);
    loadDataFunctions(folder);
    // Cached queries hold rows computed from the previous dataset and would otherwise go on
    // answering with them.
    cachedQueries_.clear();
    createReplicaIndexes(folder);
    datasetFolder_ = folder;
    if (extraUser.empty()) return true;
    const auto existing = data_.user(extraUser);
    // A user the dataset already has keeps the record and gets the given password; an unknown one
    // is created with the login name in the first two fields.
    const UserRecord user = existing.value_or(UserRecord{extraUser, extraUser, "", "", ""});
    if (!data_.putUser(user, extraPassword)) {
        if (error) *error = data_.lastError();
        return false;
    }
    // Only a newly created user is joined to the communities here; an existing one keeps the
    // memberships the dataset gave.
    if (!existing) {
        for (const auto& community : data_.allCommunities()) data_.addMembership(user.userId, community, "");
    }
    return true;
}

// Sessions are looked up by the SHA-256 of the token, not the token itself. Call it with the mutex
// held.
std::optional<SessionRecord> SyncService::sessionForHeader(const std::string& authorization) {
    const std::string token = bearerToken(authorization);
    if (token.empty()) return std::nullopt;
    auto session = data_.sessionByToken(sha256(token));
    if (!session || session->revoked) return std::nullopt;
    // An expiry of 0 means the session does not run out. The end itself is already too late: with
    // expires 1000, a request at 999.5 passes and one at 1000 is refused.
    if (session->expires > 0 && now() >= session->expires) return std::nullopt;
    return session;
}

// A revoked or expired token reads "Bearer unknown", the same as one never issued. The lock is
// taken only once a session lookup is needed, and must not be held by the caller.
std::string SyncService::describeAuthorization(const std::string& header) {
    if (header.empty()) return {};
    const auto blank = header.find(' ');
    const std::string scheme = header.substr(0, blank);
    if (!fnd::text::equalsIgnoringAsciiCase(scheme, "Bearer")) return scheme + " <redacted>";
    std::lock_guard lock(mutex_);
    const auto session = sessionForHeader(header);
    return session ? "Bearer session#" + std::to_string(session->id) : "Bearer unknown";
}

HttpResponse SyncService::handle(const HttpRequest& request, std::optional<std::int64_t>* sessionOut,
                                 const FaultRule* shaping) {
    // Held until the response is built. The mutex is not recursive, so endpoint methods must work
    // on the members directly; calling a public method that locks, such as settings(), would
    // deadlock.
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    auto onlyMethod = [&](const char* method) { return request.method == method; };
    auto wrongMethod = [] { return errorResponse(405, "method_not_allowed", "Method not allowed"); };

    // The heartbeat runs before login and after log-out: never 401 here, or
    // the client would log itself out.
    if (path == "/tz/api/monitoring/heartbeats")
        return onlyMethod("GET") ? heartbeat(request) : wrongMethod();
    if (path == "/tz/api/oauth2/token")
        return onlyMethod("POST") ? token(request, sessionOut) : wrongMethod();
    if (path == "/tz/1/device/command") return command(request, sessionOut);
    if (path == "/sendLog") return onlyMethod("POST") ? sendLog(request) : wrongMethod();
    if (path == "/tz/manifestReconciliation") return manifestReconciliation(request, sessionOut);
    if (path == "/ext/onlineQuery") return onlyMethod("POST") ? onlineQuery(request, sessionOut) : wrongMethod();
    if (path == "/ext/cloudConnect") return onlyMethod("GET") ? cloudConnectPage(request) : wrongMethod();
    // This prefix takes whatever is left under "/ext/", so exact paths such as "/ext/onlineQuery"
    // must be tested before it.
    if (path.rfind("/ext/", 0) == 0) return extEndpoint(request);
    if (path == "/auth/password") return onlyMethod("POST") ? passwordPage(request) : wrongMethod();
    if (path == "/tz/external/media") return onlyMethod("GET") ? media(request) : wrongMethod();
    // Matched ahead of the bearer check although it lies under the API prefix, because it
    // authenticates by its form; further down, a request without the header would get 401.
    if (path == "/tz/api/items/search") return onlyMethod("POST") ? mediaSearch(request, sessionOut) : wrongMethod();
    if (path.rfind("/vi/", 0) == 0) return onlyMethod("GET") ? videoThumbnail(request) : wrongMethod();
    if (path.rfind("/static/", 0) == 0) return onlyMethod("GET") ? staticFile(request) : wrongMethod();
    if (path.rfind("/tq/", 0) == 0) return onlyMethod("GET") ? registrationImage(request) : wrongMethod();
    // Unknown paths outside the API end here with 404, before any token is asked for.
    if (path.compare(0, kApiPrefix.size(), kApiPrefix) != 0)
        return errorResponse(404, "not_found", "Not found");

    // From here on the token is checked before path and method: without a valid one even an
    // unknown API path gets 401, and 404 or 405 is seen only by a live session. The session is
    // reported to the caller before dispatch, so those refusals are attributed to it too.
    auto session = sessionForHeader(request.header("Authorization"));
    if (!session) return errorResponse(401, "invalid_token", "Unknown or expired token");
    *sessionOut = session->id;

    if (path == "/tz/api/oauth2/authorizationCodeForToken")
        return onlyMethod("POST") ? authorizationCodeForToken(*session) : wrongMethod();
    if (path == "/tz/api/oauth2/tokenInfo") return onlyMethod("POST") ? tokenInfo(*session) : wrongMethod();
    if (path == "/tz/api/oauth2/loginAsUsers")
        return onlyMethod("GET") ? loginAsUsers(request, *session) : wrongMethod();
    if (path == "/tz/api/oauth2/setProperties")
        return onlyMethod("POST") ? setProperties(request, *session) : wrongMethod();
    if (path == "/tz/api/sync/3.1/setupManifest")
        return onlyMethod("POST") ? setupManifest(*session) : wrongMethod();
    if (path == "/tz/api/sync/3.1/manifestStatus")
        return onlyMethod("POST") ? manifestStatus(*session) : wrongMethod();
    if (path == "/tz/api/sync/3.1/switchUser")
        return onlyMethod("POST") ? switchUser(request, *session) : wrongMethod();
    if (path == "/tz/api/sync/3.1/getItems")
        return onlyMethod("POST") ? getItems(request, *session, shaping) : wrongMethod();
    if (path == "/tz/api/transactions/submit")
        return onlyMethod("POST") ? submit(request, *session) : wrongMethod();
    if (path == "/tz/api/transactions/poll")
        return onlyMethod("POST") ? poll(request, *session, shaping) : wrongMethod();
    if (path == "/tz/api/sync/3.1/verifyChanges")
        return onlyMethod("POST") ? verifyChanges(request, *session) : wrongMethod();
    if (path == "/tz/api/sequence/next") return onlyMethod("GET") ? sequenceNext(request, *session) : wrongMethod();
    if (path == "/tz/api/data/query") return onlyMethod("POST") ? dataQuery(request, *session) : wrongMethod();
    if (path == "/tz/api/data/sqlQuery")
        return onlyMethod("POST") ? sqlQuery(request, *session) : wrongMethod();
    if (path == "/tz/api/batch/export")
        return onlyMethod("POST") ? batchExport(request, *session) : wrongMethod();
    return errorResponse(404, "not_found", "Not found");
}

std::vector<fnd::Value> SyncService::items(const std::string& community, const std::string& type) {
    std::lock_guard lock(mutex_);
    // The row's type is the one its headers name (putItem writes both), so
    // a share of thousands is not parsed whole for one type's items.
    return data_.items(community, type);
}

std::optional<fnd::Value> SyncService::item(const std::string& community, const std::string& type,
                                            const std::string& clientId) {
    std::lock_guard lock(mutex_);
    return data_.item(community, type, clientId);
}

std::optional<SessionRecord> SyncService::session(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return data_.session(id);
}

DeliveryRecord SyncService::delivery(const std::string& deviceId, const std::string& community,
                                     const std::string& user) {
    std::lock_guard lock(mutex_);
    return data_.delivery(deviceId, community, user);
}

// Returns a copy made under the lock, so the caller can read it while a reload replaces the
// original.
ServerSettings SyncService::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SyncService::revokeAllTokens() {
    std::lock_guard lock(mutex_);
    data_.revokeAllSessions();
}

// Sets the revoked flag instead of moving the expiry time, so it also works on a session that does
// not run out. False when the id is unknown or the change could not be stored.
bool SyncService::expireSession(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto session = data_.session(id);
    if (!session) return false;
    session->revoked = true;
    return data_.updateSession(*session);
}

}  // namespace syncserver
