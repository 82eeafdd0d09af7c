#pragma once
// The endpoints of the sync server, behind the listener: takes a decoded
// request, checks its credentials, answers it from the server's state.
//
// Tokens are bearer credentials: every "/tz/api/..." path but the heartbeat
// and the token request needs a known, unexpired, unrevoked token, or it is
// answered 401. Thread-safe: one lock serialises the state.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "syncserver/MetricBatch.h"
#include "syncserver/ApiScripts.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/DataQueryScripts.h"
#include "syncserver/FaultRules.h"
#include "syncserver/HttpMessage.h"
#include "syncserver/PushSockets.h"
#include "syncserver/ServerData.h"
#include "syncserver/ServerSettings.h"
#include "syncserver/TransactionScripts.h"

namespace syncserver {

struct SeedContext;

class SyncService {
  public:
    // `databasePath`: the SQLite file of the state. With a seed, tokens are
    // derived from it (repeatable in tests); without, they are random.
    SyncService(const std::string& databasePath, std::optional<std::uint64_t> seed,
                std::shared_ptr<fnd::Clock> clock);
    bool ok() const;
    // Why the database did not open (SQLite's text and the system's reason).
    std::string lastError() const;
    // Whether the database already holds a state a server left: data, or
    // the mark of a seeding, whole or not.
    bool hasData();
    // Takes up the state the database holds, with the dataset's settings.
    // Refused, with the cause, when its seeding did not store the whole
    // dataset.
    bool resume(const std::string& folder, const SeedContext& context, std::string* error);

    // Replaces the whole state with a dataset; a start-up user (when named)
    // is added, or has his password replaced, and joins every community.
    bool load(const std::string& folder, const SeedContext& context, const std::string& extraUser,
              const std::string& extraPassword, std::string* error);

    // Answers one request; *session gets the session the request
    // authenticated as, if any. `shaping`, when given, is a Stream fault for
    // an element stream (other endpoints ignore it).
    HttpResponse handle(const HttpRequest& request, std::optional<std::int64_t>* session,
                        const FaultRule* shaping = nullptr);

    // What the request log shows of an "Authorization" header: the scheme
    // and the session ("Bearer session#3", "Bearer unknown"), never the token.
    std::string describeAuthorization(const std::string& header);

    // Inspection and control for tests.
    std::vector<fnd::Value> items(const std::string& community, const std::string& type);
    std::optional<fnd::Value> item(const std::string& community, const std::string& type,
                                   const std::string& clientId);
    std::optional<SessionRecord> session(std::int64_t id);
    DeliveryRecord delivery(const std::string& deviceId, const std::string& community,
                            const std::string& user);
    ServerSettings settings();
    void revokeAllTokens();
    // The next request with that session's token gets 401.
    bool expireSession(std::int64_t id);
    void setCommandReplyShape(CommandReplyShape shape);

    // Items changed by the server's side (another device, a back office):
    // written and logged, so they flow to every device of the community. A
    // put fills in the headers it lacks and gives a new revision.
    bool putServerItem(const std::string& community, fnd::Value item);
    bool deleteServerItem(const std::string& community, const std::string& type, const std::string& clientId);
    // Every device is told to empty the type ("truncate"), then receives the
    // type's items anew.
    bool truncateType(const std::string& community, const std::string& type);

    // The push socket (PushEndpoints.cpp). The session a push token maps
    // to: known, live, and with a community.
    std::optional<SessionRecord> sessionForPushToken(const std::string& token);
    bool sessionMayRead(std::int64_t session, const std::string& type);
    // The changes logged since the last call, per community, as elements to
    // push: items, deletions, and a truncation followed by the type's items.
    // The first call only marks where pushing starts.
    std::vector<std::pair<std::string, std::vector<PushElement>>> takeChangesToPush();

    // How "/tz/api/data/query" answers the requests of a server function
    // (DataQueryEndpoint.cpp).
    void scriptDataQuery(const std::string& functionId, DataQueryScript script);
    void clearDataQueryScripts();

    // Number sequences and export jobs (ApiEndpoints.cpp).
    void setSequenceScript(SequenceScript script);
    std::vector<ExportJob> exportJobs();
    // Manifest reconciliation (ReconcileEndpoints.cpp).
    void setReconcileScript(ReconcileScript script);

    // Transaction scripts.
    void scriptSubmit(const std::string& clientId, SubmitScript script);
    void omitFromPoll(const std::string& clientId, bool omit);
    void setVerifyScript(VerifyScript script);
    void clearScripts();
    std::vector<TransactionRecord> transactions();
    // Office 365 connection (CloudConnectEndpoints.cpp): the bodies posted to
    // "/auth/password", oldest first, and whether a code is issued and unused.
    std::vector<std::string> passwordPageBodies();
    bool authorizationCodeLive(const std::string& code);
    // Every metric upload received, oldest first (MetricEndpoint.cpp).
    std::vector<MetricBatch> metricBatches();

  private:
    double now() const;
    std::string newToken();
    std::optional<SessionRecord> sessionForHeader(const std::string& authorization);

    HttpResponse heartbeat(const HttpRequest& request);
    HttpResponse sendLog(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request, std::optional<std::int64_t>* session);
    HttpResponse tokenInfo(const SessionRecord& session);
    HttpResponse loginAsUsers(const HttpRequest& request, const SessionRecord& session);
    HttpResponse setProperties(const HttpRequest& request, SessionRecord session);
    HttpResponse setupManifest(const SessionRecord& session);
    HttpResponse manifestStatus(const SessionRecord& session);
    HttpResponse switchUser(const HttpRequest& request, SessionRecord session);
    HttpResponse getItems(const HttpRequest& request, const SessionRecord& session, const FaultRule* shaping);
    // The command endpoint (CommandEndpoint.cpp).
    HttpResponse command(const HttpRequest& request, std::optional<std::int64_t>* session);
    HttpResponse getItemsByFieldValue(const fnd::Value& command, const SessionRecord& session);
    bool mayRead(const SessionRecord& session, const std::string& type);
    void deliveryWritten(const DeliveryRecord& sent, const DeliveryRecord& after);
    HttpResponse submit(const HttpRequest& request, const SessionRecord& session);
    HttpResponse poll(const HttpRequest& request, const SessionRecord& session, const FaultRule* shaping);
    HttpResponse verifyChanges(const HttpRequest& request, const SessionRecord& session);
    HttpResponse sequenceNext(const HttpRequest& request, const SessionRecord& session);
    HttpResponse batchExport(const HttpRequest& request, const SessionRecord& session);
    HttpResponse manifestReconciliation(const HttpRequest& request, std::optional<std::int64_t>* session);
    HttpResponse reconcileUpload(const HttpRequest& request, std::optional<std::int64_t>* session);
    HttpResponse reconcileStatus(const HttpRequest& request);
    std::map<std::string, std::uint64_t> reconcileChecksums(const SessionRecord& session);
    // The changes queued for the device per type; nullopt when they could not
    // be written.
    std::optional<std::map<std::string, std::int64_t>> reconcileDetail(const SessionRecord& session,
                                                                       const fnd::Value& manifest);
    void loadSequenceStarts(const std::string& folder);
    // Server SQL over the relational replica (SqlQueryEndpoint.cpp).
    HttpResponse sqlQuery(const HttpRequest& request, const SessionRecord& session);
    void loadProcedures(const std::string& folder);
    // Indexes a dataset names for its order columns ("replicaIndexes.json":
    // type -> list of column lists).
    void createReplicaIndexes(const std::string& folder);
    // The canned rows a stored-procedure statement answers; nullopt when the
    // statement calls no procedure of the community.
    std::optional<fnd::Array> procedureRows(const std::string& community, const std::string& sql);
    // Server functions of the data query endpoint (DataQueryEndpoint.cpp).
    HttpResponse dataQuery(const HttpRequest& request, const SessionRecord& session);
    void loadDataFunctions(const std::string& folder);
    // A function's rows as flat objects: canned, or its statement run on the
    // replica under the session's read rights; nullopt (and *error) when the
    // statement fails.
    // A function with "rowsByClientId" answers the rows under the body's
    // "clientId".
    std::optional<std::vector<fnd::Value>> functionRows(const SessionRecord& session, const fnd::Value& function,
                                                        const fnd::Value& body, std::string* error);
    // Online data functions (OnlineQueryEndpoint.cpp).
    HttpResponse onlineQuery(const HttpRequest& request, std::optional<std::int64_t>* session);
    void loadOnlineQueries(const std::string& folder);
    // Media and static files (MediaEndpoints.cpp): no token is needed to
    // download; the search checks the "loginToken" of its form.
    HttpResponse media(const HttpRequest& request);
    HttpResponse mediaSearch(const HttpRequest& request, std::optional<std::int64_t>* session);
    HttpResponse videoThumbnail(const HttpRequest& request);
    HttpResponse staticFile(const HttpRequest& request);
    // A community's slideshow for the first-sync screen (SlideshowEndpoints.cpp):
    // "/tq/<community>/registrationImages/<file>" from the dataset's
    // "communities/<c>/static/registrationImages/", "{{BASE_URL}}" in
    // "images.json" filled with the address the client used.
    HttpResponse registrationImage(const HttpRequest& request);
    // The configured endpoints under "/ext/" (ExtEndpoints.cpp).
    HttpResponse extEndpoint(const HttpRequest& request);
    std::string submitCheck(const SessionRecord& session, const fnd::Value& item, const std::string& action,
                            const std::optional<StoredItem>& existing);
    void applyChange(const SessionRecord& session, fnd::Value item, const std::string& action,
                     const std::optional<StoredItem>& existing, const std::string& transactionId);
    // Whether a submitted deletion matching the last accepted transaction of
    // its client id is a new deletion rather than that one's resend: one
    // without a revision of its own, of an item live again (put back since).
    bool isNewDeletion(const std::string& community, const std::string& type, const std::string& clientId,
                       const std::string& action, const std::string& submittedRevision);
    bool mayWrite(const std::string& user, const std::string& community, const std::string& type,
                  fnd::Value* fieldPermissions);
    std::optional<fnd::Value> schemaFor(const std::string& community, const std::string& type);
    std::string newRevision(const std::string& type, const std::string& clientId,
                            const std::string& transactionId);
    // A server id "<type>-<n>" that no item of the type in the community
    // holds, tombstones included. Under mutex_.
    std::string unusedServerId(const std::string& community, const std::string& type);
    std::string nowText() const;

    bool mayLogInAs(const std::string& user, const std::string& community);
    bool isMember(const std::string& user, const std::string& community);
    void changeEffectiveUser(SessionRecord& session, const std::string& user);
    fnd::Value userItem(const std::string& type, const UserRecord& user, const std::string& community);
    std::int64_t initialCount(const DeliveryRecord& delivery);
    void startDelivery(DeliveryRecord& delivery);
    HttpResponse manifestAnswer(DeliveryRecord& delivery);

    std::mutex mutex_;
    ServerData data_;
    ServerSettings settings_;
    std::shared_ptr<fnd::Clock> clock_;
    std::optional<std::mt19937_64> tokenEngine_;
    CommandReplyShape commandReplyShape_ = CommandReplyShape::Normal;
    std::optional<std::uint64_t> seed_;
    std::map<std::string, SubmitScript> submitScripts_;
    std::set<std::string> pollOmitted_;
    VerifyScript verifyScript_;
    std::vector<MetricBatch> metricBatches_;
    std::optional<std::int64_t> lastPushedChange_;
    std::string datasetFolder_;  // where media and static files are read from
    std::int64_t requestCounter_ = 1;  // tells redirect tickets apart
    std::map<std::string, std::int64_t> sequenceStarts_;  // from the dataset's "sequences.json"
    // Canned online-query replies per community: (query text, answer).
    std::map<std::string, std::vector<std::pair<std::string, fnd::Value>>> onlineQueries_;
    // Canned rows of stored procedures: community -> procedure name -> rows.
    std::map<std::string, std::map<std::string, fnd::Value>> procedures_;
    // Server functions per community and id, their scripts by id, and the
    // cached queries the first requests opened, by query id.
    std::map<std::string, std::map<std::string, fnd::Value>> dataFunctions_;
    std::map<std::string, DataQueryScript> dataQueryScripts_;
    struct CachedQuery {
        std::string id;
        std::string user;
        std::string community;
        std::string function;
        std::vector<fnd::Value> rows;
        long long timestampMs = 0;
    };
    std::map<std::string, CachedQuery> cachedQueries_;
    SequenceScript sequenceScript_ = SequenceScript::Normal;
    // Office 365 connection (CloudConnectEndpoints.cpp).
    struct AuthorizationCode {
        SessionRecord session;  // the session it was issued for
        double issued = 0;
        bool used = false;
    };
    static constexpr double kAuthorizationCodeLifetime = 60;
    HttpResponse authorizationCodeForToken(const SessionRecord& session);
    // The session a live code was issued for, marking the code used.
    std::optional<SessionRecord> redeemAuthorizationCode(const std::string& code);
    HttpResponse cloudConnectPage(const HttpRequest& request);
    HttpResponse passwordPage(const HttpRequest& request);
    std::map<std::string, AuthorizationCode> authorizationCodes_;
    std::vector<std::string> passwordPageBodies_;

    std::vector<ExportJob> exportJobs_;
    // One upload's exchange, as its status requests see it.
    struct ReconcileExchange {
        std::int64_t session = 0;
        bool detail = false;
        int pendingLeft = 0;
        fnd::Value result;  // the answer once the pending ones are given
        bool done = false;  // the result was answered
        double touched = 0; // the last upload or status request of it
    };
    std::map<std::string, ReconcileExchange> reconcileExchanges_;
    ReconcileScript reconcileScript_;
};

// {"error": code, "error_description": text} with the status.
HttpResponse errorResponse(int status, const std::string& code, const std::string& description);

}  // namespace syncserver
