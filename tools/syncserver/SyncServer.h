#pragma once
// The loopback sync server: a test peer for the sync client and the demo's
// embedded server. It listens on 127.0.0.1 (and, on request, further loopback
// addresses on the same port), serves the sync endpoints from a dataset
// folder, records every request, and misbehaves on purpose when a test adds
// fault rules.
//
// Tests run it in-process: start() picks a free port when none is given and
// reports it; stop() (or the destructor) closes every connection. Every call
// is safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/ApiScripts.h"
#include "syncserver/DataQueryScripts.h"
#include "syncserver/FaultRules.h"
#include "syncserver/MetricBatch.h"
#include "syncserver/PushSockets.h"
#include "syncserver/RequestLog.h"
#include "syncserver/ServerData.h"
#include "syncserver/ServerSettings.h"
#include "syncserver/TransactionScripts.h"

namespace syncserver {

struct SyncServerOptions {
    std::uint16_t port = 0;                   // 0: a free port
    std::vector<std::string> extraAddresses;  // e.g. "127.0.0.2"; loopback only
    std::string datasetFolder;                // the fixture folder to seed from
    std::string dataFolder;                   // "" : a temporary folder, removed at the end
    std::string user;                         // a user to add, or whose password to replace
    std::string password;
    std::optional<std::uint64_t> seed;  // repeatable tokens and revision ids
    std::shared_ptr<fnd::Clock> clock;  // nullptr: the process clock
    bool controlInterface = false;      // serve "/_test/..." to loopback peers
    // The count of every generated type of the dataset (see SeedLoader), e.g.
    // 100000 for the sync benchmark; unset: as the dataset says.
    std::optional<std::int64_t> generateCount;
    // With a data folder that already holds a server's state, start from it
    // instead of seeding again: a restarted server keeps its items, changes,
    // sessions and deliveries. A folder whose seeding did not store the
    // whole dataset (it failed, or the server stopped during it) is refused
    // with the cause.
    bool keepData = false;
};

class SyncServer {
  public:
    explicit SyncServer(SyncServerOptions options);
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    // Binds, seeds and starts serving. False with *error when an address
    // cannot be bound or the dataset is broken.
    bool start(std::string* error);
    void stop();
    std::uint16_t port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // Reloads the dataset: every session, delivery and change is forgotten.
    bool reset(std::string* error);

    // Request log.
    std::vector<RequestRecord> requests() const;
    void clearRequests();

    // Fault switches.
    void addFault(FaultRule rule);
    void clearFaults();
    void releaseStalls();
    // A listening address that refuses connections (a host that is down),
    // or listens again.
    bool setRefusing(const std::string& address, bool refusing, std::string* error = nullptr);

    // Items of a community as the server holds them (item JSON form).
    std::vector<fnd::Value> items(const std::string& community, const std::string& type) const;
    std::optional<fnd::Value> item(const std::string& community, const std::string& type,
                                   const std::string& clientId) const;
    // Changes made on the server's side, as another device or a back office
    // would: they go into the change log and reach every device's next
    // getItems. A put fills in the headers the item lacks (revision,
    // community, dates; the server id of a new item, one no item of its type
    // in the community holds) and always gives a new revision.
    bool putItem(const std::string& community, fnd::Value item);
    bool deleteItem(const std::string& community, const std::string& type, const std::string& clientId);
    // Every device empties the type ("truncate") and receives its items anew.
    bool truncateType(const std::string& community, const std::string& type);

    // Push sockets ("/1.0/sync.gz/<token>"). Every change above, and every
    // submit accepted from another session, is pushed to the community's
    // open sockets. These send a raw frame (to one session or all), close
    // sockets and count them; the settings shape the frames. Refusing
    // upgrades is a fault rule on the path prefix "/1.0/sync.gz/".
    std::size_t pushFrame(const std::string& text, std::optional<std::int64_t> session = std::nullopt);
    void closePushSockets(std::optional<std::int64_t> session = std::nullopt);
    std::size_t openPushSocketCount(std::optional<std::int64_t> session = std::nullopt) const;
    PushSettings pushSettings() const;
    void setPushSettings(PushSettings settings);

    // Number sequences and export jobs.
    void setSequenceScript(SequenceScript script);
    std::vector<ExportJob> exportJobs() const;
    // How "/tz/api/data/query" answers a server function's next requests
    // (waiting replies, errors, malformed replies); reset() clears them.
    void scriptDataQuery(const std::string& functionId, DataQueryScript script);
    void clearDataQueryScripts();
    // How "/tz/manifestReconciliation" answers.
    void setReconcileScript(ReconcileScript script);

    // Transaction scripts: the outcome of a client id's next submits, client
    // ids the poll leaves out, the verify answer. reset() clears them too.
    void scriptSubmit(const std::string& clientId, SubmitScript script);
    void omitFromPoll(const std::string& clientId, bool omit = true);
    void setVerifyScript(VerifyScript script);
    void clearScripts();
    std::vector<TransactionRecord> transactions() const;
    // Metric log uploads ("/sendLog"), oldest first.
    std::vector<MetricBatch> metricBatches() const;
    // Office 365 connection: bodies posted to "/auth/password", oldest first,
    // and whether an authorization code is issued, unused and unexpired.
    std::vector<std::string> passwordPageBodies() const;
    bool authorizationCodeLive(const std::string& code) const;

    // Sessions.
    std::optional<SessionRecord> session(std::int64_t id) const;
    DeliveryRecord delivery(const std::string& deviceId, const std::string& community,
                            const std::string& user) const;
    bool expireSession(std::int64_t id);
    // How the command endpoint shapes its GetItemsByFieldValue replies.
    void setCommandReplyShape(CommandReplyShape shape);
    void revokeAllTokens();
    ServerSettings settings() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace syncserver
