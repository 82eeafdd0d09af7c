// The first sync of N generated records of 20 fields from the loopback sync
// server: the get-items handler, the streaming parser, the batches and the
// store's server writes, tick by tick until the sync completes. Beside it, in
// the same run, the raw baseline of the same responses: the HTTP client's
// inflate, one yajl parse of each whole response and a prepared INSERT of the
// same columns in one transaction. "maxrss_MB" is the process's peak memory:
// compare the 25k and 100k runs to see that it does not grow with N. Run it
// also with MALLOC_ARENA_MAX=1: with glibc's default of one arena per thread,
// batches made on one pool thread and freed on another leave the arenas
// fragmented and the peak creeps up with N although the live memory does not.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "datamodel/SyncServices.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncThreads.h"

namespace {

using tqbench::maxRssMegabytes;

class Host : public tq::TZCStateHandlerHost, public tq::TZCSyncThreadsHost, public tq::SyncServices {
  public:
    std::string base;
    std::string token;
    std::optional<std::string> url() const override { return base + "/tz/1/device/command"; }
    std::optional<std::string> urlBase() const override { return base; }
    std::string connectionType() const override { return "Wifi"; }
    std::optional<std::string> loginToken() const override { return token; }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override {}
    void serverNetworkError(bool) override {}
    void logoutWithMessage(const std::optional<std::string>&) override {}
    bool serverIsReachable() const override { return true; }
    bool manifestRequired() const override { return true; }
    void actOnState() override {}
    void registeringWithMessage(const std::string&, bool, float) override {}
    std::optional<std::string> communityName() const override { return std::string("Acme"); }
    bool zelmoreHasSynced() const override {
        return tq::TZCSyncController::sharedInstance().zelmoreHasSynced();
    }
    std::optional<std::string> credentialedUserId() const override { return std::string("bench"); }
    std::optional<std::string> zelmoreUserName() const override { return std::string("bench"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }
};

// One server per item count, seeded once; every iteration logs in as a new
// device, which gets the whole share again.
struct Server {
    tqbench::TempFolder root{"tqsyncbench"};  // outlives the server
    std::unique_ptr<syncserver::SyncServer> server;
    int devices = 0;

    explicit Server(std::int64_t count) {
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/bench";
        options.generateCount = count;
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        if (!server->start(&error)) std::abort();
    }

    std::string newDevice() {
        auto request = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/token", "POST");
        request->addFormField("client_id", "TarvexQuorvelin");
        request->addFormField("grant_type", "password");
        request->addFormField("username", "bench");
        request->addFormField("password", "bench-pw");
        request->addFormField("scope", "community=Acme deviceId=bench-" + std::to_string(++devices));
        auto answer = request->startSync();
        const std::string token =
            fnd::Json::parse(answer.response ? answer.response->text() : "")["access_token"].stringValue();
        auto manifest =
            net::HttpRequest::create(server->baseUrl() + "/tz/api/sync/3.1/setupManifest", "POST");
        manifest->setHeader("Authorization", "Bearer " + token);
        manifest->startSync();
        return token;
    }
};

// Both servers are seeded before anything is measured, so the peak memory of
// a run does not include the seeding of a larger server.
Server& serverFor(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<Server>> servers = [] {
        std::map<std::int64_t, std::unique_ptr<Server>> made;
        for (std::int64_t n : {25000, 100000}) made[n] = std::make_unique<Server>(n);
        return made;
    }();
    auto& slot = servers[count];
    if (!slot) slot = std::make_unique<Server>(count);
    return *slot;
}

void BM_FirstSyncPipeline(benchmark::State& state) {
    auto& s = serverFor(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<tqbench::TempFolder>("tqsyncstore");
        const std::string& root = folder->path();
        fnd::FileLocations::setRoot(root);
        fnd::UserDefaults::resetForTesting(root + "/prefs.defaults");
        auto host = std::make_shared<Host>();
        host->base = s.server->baseUrl();
        host->token = s.newDevice();
        tq::SyncServices::setShared(host);
        tq::TZCStateHandler::setHost(host);
        auto store = std::make_shared<tq::TQMDataManager>();
        store->openDatabaseWithName("Bench");
        auto threads = std::make_shared<tq::TZCSyncThreads>(host);
        threads->setDataManager(store);
        tq::TZCSyncThreads::setShared(threads);
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.setManifestSetupComplete(true);
        controller.setZelmoreHasSynced(false);
        threads->requestSync();
        state.ResumeTiming();

        while (!controller.zelmoreHasSynced()) {
            if (threads->shouldSync()) threads->getItemsRunloopIteration();
            fnd::RunLoop::main()->runUntil(
                [&] {
                    return controller.zelmoreHasSynced() ||
                           (threads->openRequestCount() == 0 && threads->openProcessingCount() == 0);
                },
                600);
        }

        state.PauseTiming();
        tq::TZCSyncThreads::setShared(nullptr);
        tq::TZCStateHandler::setHost(nullptr);
        store->closeDatabase();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["maxrss_MB"] = maxRssMegabytes();
}

// The same responses, read whole: inflated by the HTTP client, parsed once
// by yajl, written by one prepared INSERT per record in one transaction.
void BM_RawBaseline(benchmark::State& state) {
    auto& s = serverFor(state.range(0));
    const tqbench::TempFolder folder("tqsyncraw");
    sqlite3* db = nullptr;
    sqlite3_open((folder.path() + "/raw.sqlite").c_str(), &db);
    std::string columns = "h_clientId TEXT PRIMARY KEY, h_id TEXT";
    std::string names = "h_clientId, h_id";
    std::string marks = "?, ?";
    for (int f = 1; f <= 20; ++f) {
        char name[8];
        std::snprintf(name, sizeof name, "f%02d", f);
        columns += std::string(", ") + name;
        names += std::string(", ") + name;
        marks += ", ?";
    }
    sqlite3_exec(db, ("CREATE TABLE records (" + columns + ")").c_str(), nullptr, nullptr, nullptr);
    const std::string insertSql = "INSERT OR REPLACE INTO records (" + names + ") VALUES (" + marks + ")";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM records", nullptr, nullptr, nullptr);
        const std::string token = s.newDevice();
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr);
        for (bool more = true; more;) {
            auto request =
                net::HttpRequest::create(s.server->baseUrl() + "/tz/api/sync/3.1/getItems", "POST");
            request->setHeader("Authorization", "Bearer " + token);
            request->setHeader("Accept-Encoding", "gzip");
            request->addFormField("count", "5000");
            request->addFormField("weight", "250000");
            auto answer = request->startSync();
            if (!answer.response) {
                state.SkipWithError("request failed");
                break;
            }
            const fnd::Value elements = fnd::Json::parse(answer.response->text());
            std::size_t records = 0;
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (const auto& element : elements.array()) {
                const fnd::Value& item = element["item"];
                if (!item.isDictionary() || item["headers"]["type"].stringValue() != "Record") continue;
                ++records;
                const std::string clientId = item["headers"]["clientId"].stringValue();
                const std::string id = item["headers"]["id"].stringValue();
                sqlite3_bind_text(insert, 1, clientId.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
                int index = 3;
                for (const auto& [key, value] : item["data"].dictionary()) {
                    const std::string text = value.stringValue();
                    sqlite3_bind_text(insert, index++, text.c_str(), -1, SQLITE_TRANSIENT);
                    if (index > 22) break;
                }
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // As the client decides: a response below a fifth of the maximum ends the sync.
            more = records >= 1000;
        }
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["maxrss_MB"] = maxRssMegabytes();
}

BENCHMARK(BM_RawBaseline)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FirstSyncPipeline)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
