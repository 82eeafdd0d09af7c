// The first sync of N generated records of 20 fields, measured two ways.
//
// Client alone (BM_ClientOnlySync): the getItems responses of a first sync
// are recorded once from the loopback server, gzip as they came, and served
// again from memory, so the transfer costs next to nothing. Each figure runs
// in a fresh process of this program: the library's get-items path (handler,
// streaming parser, batches, the store's server writes, tick by tick until
// the sync completes) and, beside it, the raw baseline of the same bytes:
// the HTTP client's inflater, one yajl pass with no value tree (the schema
// elements alone written back to JSON for the store), the store making the
// tables and indexes from those schemas inside the timing as the library's
// run does, and prepared INSERTs into them, one transaction per response as
// the library commits. Both runs open the store before their timing and
// take their memory mark before it. Printed as "library / baseline": the
// library's time over the raw code's ("client_per_raw"; "raw_per_client" is
// its inverse, 1 = as fast as the raw code), and the same of the processor
// time of all threads, which a loaded machine distorts less; both are the
// median over several rounds of the two runs side by side, the side that
// goes first alternating (7 up to 100k records, 3 above; TQ_BENCH_LONG=1
// adds 1M). "rss_growth_MB" is the library process's peak resident memory
// over what it held when the sync began (default allocator, nothing tuned),
// the largest of the rounds.
//
// Server (BM_ServerPerItem): the loopback server's own time per item while
// it streams a share, read off the recording fetch (the client only keeps
// the bytes). It should not grow with the share.
//
// End to end (BM_EndToEndFirstSync, BM_EndToEndRawRead): the same through
// the loopback server, where the server's work is most of the time; two
// figures of their own, the raw one a rough reading, not a fair baseline.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"
#include <sqlite3.h>

#include <unistd.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "datamodel/SyncServices.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "RecordedStream.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Gzip.h"
#include "net/HttpClient.h"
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

// The share of the end-to-end figures, its server seeded before any figure.
const std::int64_t kEndToEndItems = tqbench::sized<std::int64_t>(100000, 2000);

class Host : public tq::TZCStateHandlerHost, public tq::TZCSyncThreadsHost, public tq::SyncServices {
  public:
    std::string base;
    std::string token;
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

// The end-to-end server is seeded before anything is measured, so the peak
// memory of a run does not include the seeding of a server.
Server& serverFor(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<Server>> servers = [] {
        std::map<std::int64_t, std::unique_ptr<Server>> made;
        made[kEndToEndItems] = std::make_unique<Server>(kEndToEndItems);
        return made;
    }();
    auto& slot = servers[count];
    if (!slot) slot = std::make_unique<Server>(count);
    return *slot;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Recording --------------------------------------------------------------

struct Recording {
    tqbench::TempFolder folder{"tqsyncrec"};
    double serverSeconds = 0;  // the fetch of the whole share from the server
    std::int64_t records = 0;
};

// getItems from a new device until the share is delivered, as the client
// asks (a response below a fifth of the maximum ends it), and once more for
// the answer that follows. The client only keeps the bytes meanwhile, so the
// time is the server's.
std::unique_ptr<Recording> record(std::int64_t count) {
    auto recording = std::make_unique<Recording>();
    Server server(count);
    const std::string token = server.newDevice();
    auto curl = net::HttpClient::shared().transport();
    auto recorder = std::make_shared<syncbench::RecordingTransport>(curl);
    net::HttpClient::shared().setTransport(recorder);
    const auto start = std::chrono::steady_clock::now();
    for (bool more = true, last = false; more || !last;) {
        if (!more) last = true;
        auto request = net::HttpRequest::create(server.server->baseUrl() + "/tz/api/sync/3.1/getItems", "POST");
        request->setHeader("Authorization", "Bearer " + token);
        request->setHeader("Accept-Encoding", "gzip");
        request->addFormField("count", "5000");
        request->addFormField("weight", "250000");
        auto answer = request->startSync();
        if (!answer.response) break;
        const std::string& text = answer.response->text();
        std::int64_t elements = 0;
        for (auto at = text.find("{\"item\":"); at != std::string::npos; at = text.find("{\"item\":", at + 1))
            ++elements;
        recording->records += elements;
        more = more && elements >= 1000;
    }
    recording->serverSeconds = secondsSince(start);
    net::HttpClient::shared().setTransport(nullptr);
    if (!recorder->take().save(recording->folder.path())) std::abort();
    return recording;
}

Recording& recordingFor(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<Recording>> recordings;
    auto& slot = recordings[count];
    if (!slot) slot = record(count);
    return *slot;
}

// Ticks the get-items thread's work on this thread until the first sync has
// completed, waiting for each request and its processing in between.
void syncUntilFirstSyncCompletes(tq::TZCSyncThreads& threads) {
    auto& controller = tq::TZCSyncController::sharedInstance();
    while (!controller.zelmoreHasSynced()) {
        if (threads.shouldSync()) threads.getItemsRunloopIteration();
        fnd::RunLoop::main()->runUntil(
            [&] {
                return controller.zelmoreHasSynced() ||
                       (threads.openRequestCount() == 0 && threads.openProcessingCount() == 0);
            },
            600);
    }
}

void BM_EndToEndFirstSync(benchmark::State& state) {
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

        syncUntilFirstSyncCompletes(*threads);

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

// End to end, a rough raw reading of the same responses from the server:
// inflated by the HTTP client, parsed whole into a tree, written by one
// prepared INSERT per record into a table with no index. Not the library's
// work (no schemas, no indexes, fields bound in dictionary order): a figure
// of its own beside BM_EndToEndFirstSync, not its baseline; the client-only
// benchmark holds the fair comparison.
void BM_EndToEndRawRead(benchmark::State& state) {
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

// ---- Client alone, one run per process ------------------------------------

// Resident memory of this process now and at its peak, in kB; the peak can
// be reset to what is resident now.
// The processor time of every thread of this process so far; on a loaded
// machine it says what the work cost when the wall time does not.
double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct ClientRun {
    double seconds = 0;
    double cpuSeconds = 0;
    long rows = 0;
    double growthMB = 0;
    int otherRequests = 0;
};

long countRows(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    long rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

std::string recordTable(const std::string& path) {
    sqlite3* db = nullptr;
    std::string name;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* find = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%\\_Record' ESCAPE '\\'",
                           -1, &find, nullptr) == SQLITE_OK &&
        sqlite3_step(find) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
    sqlite3_finalize(find);
    sqlite3_close(db);
    return name;
}

// A store in `root` with the sync services of the bench user.
struct ClientSetup {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<tq::TQMDataManager> store = std::make_shared<tq::TQMDataManager>();
    explicit ClientSetup(const std::string& root) {
        fnd::FileLocations::setRoot(root);
        fnd::UserDefaults::resetForTesting(root + "/prefs.defaults");
        // The replay answers every request; https, so the login token may go there.
        host->base = "https://replay.invalid";
        host->token = "recorded";
        tq::SyncServices::setShared(host);
        tq::TZCStateHandler::setHost(host);
        store->openDatabaseWithName("Bench");
    }
};

ClientRun libraryRun(const syncbench::RecordedStream& stream, const std::string& root) {
    ClientSetup setup(root);
    auto replay = std::make_shared<syncbench::ReplayTransport>(stream);
    net::HttpClient::shared().setTransport(replay);
    auto threads = std::make_shared<tq::TZCSyncThreads>(setup.host);
    threads->setDataManager(setup.store);
    tq::TZCSyncThreads::setShared(threads);
    auto& controller = tq::TZCSyncController::sharedInstance();
    controller.setManifestSetupComplete(true);
    controller.setZelmoreHasSynced(false);
    threads->requestSync();

    ClientRun run;
    const tqbench::RssGrowth growth;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    syncUntilFirstSyncCompletes(*threads);
    run.seconds = secondsSince(start);
    run.cpuSeconds = cpuSeconds() - cpuStart;
    run.growthMB = growth.megabytes();
    run.otherRequests = replay->otherRequests();
    const std::string path = setup.store->databasePath();
    tq::TZCSyncThreads::setShared(nullptr);
    setup.store->closeDatabase();
    run.rows = countRows(path, recordTable(path));
    return run;
}

// The raw reading of one response: yajl events straight into the columns of
// the record being read, no tree; a schema element (the one place the client
// needs a tree) is written back to JSON text as it is read, for the store to
// make its table and indexes from, as the library does.
struct RawReader {
    // Element array (1), element object (2), item or schema (3), headers or data (4).
    int depth = 0;
    std::string elementKind;
    std::string section;
    std::string key;
    std::vector<std::pair<std::string, std::string>> columns;  // name, text; reused
    std::size_t used = 0;
    std::function<void(RawReader&)> onItem;
    std::function<void(const std::string& json)> onSchema;
    yajl_gen schema = nullptr;  // while a schema element is read

    bool inSchema() const { return schema != nullptr; }
    void value(const char* text, std::size_t length) {
        if (depth != 4 || elementKind != "item") return;
        if (used == columns.size()) columns.emplace_back();
        auto& column = columns[used++];
        column.first.assign(section == "headers" ? "h_" : "");
        column.first.append(key);
        column.second.assign(text, length);
    }
    static RawReader& of(void* ctx) { return *static_cast<RawReader*>(ctx); }
    static int onNull(void* ctx) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_null(r.schema);
        r.value(nullptr, 0);
        return 1;
    }
    static int onBoolean(void* ctx, int b) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_bool(r.schema, b);
        r.value(b ? "1" : "0", 1);
        return 1;
    }
    static int onNumber(void* ctx, const char* s, size_t l) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_number(r.schema, s, l);
        r.value(s, l);
        return 1;
    }
    static int onString(void* ctx, const unsigned char* s, size_t l) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_string(r.schema, s, l);
        r.value(reinterpret_cast<const char*>(s), l);
        return 1;
    }
    static int onStartMap(void* ctx) {
        auto& r = of(ctx);
        if (++r.depth == 3 && r.elementKind == "item") r.used = 0;
        if (r.depth == 3 && r.elementKind == "schema") r.schema = yajl_gen_alloc(nullptr);
        if (r.inSchema()) yajl_gen_map_open(r.schema);
        return 1;
    }
    static int onMapKey(void* ctx, const unsigned char* s, size_t l) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_string(r.schema, s, l);
        const std::string_view k(reinterpret_cast<const char*>(s), l);
        if (r.depth == 2) r.elementKind = k;
        else if (r.depth == 3) r.section = k;
        else r.key = k;
        return 1;
    }
    static int onEndMap(void* ctx) {
        auto& r = of(ctx);
        if (r.inSchema()) {
            yajl_gen_map_close(r.schema);
            if (r.depth == 3) {
                const unsigned char* text = nullptr;
                size_t length = 0;
                yajl_gen_get_buf(r.schema, &text, &length);
                r.onSchema(std::string(reinterpret_cast<const char*>(text), length));
                yajl_gen_free(r.schema);
                r.schema = nullptr;
            }
        }
        if (r.depth-- == 3 && r.elementKind == "item") r.onItem(r);
        return 1;
    }
    static int onStartArray(void* ctx) {
        auto& r = of(ctx);
        ++r.depth;
        if (r.inSchema()) yajl_gen_array_open(r.schema);
        return 1;
    }
    static int onEndArray(void* ctx) {
        auto& r = of(ctx);
        if (r.inSchema()) yajl_gen_array_close(r.schema);
        --r.depth;
        return 1;
    }
    static constexpr yajl_callbacks kCallbacks = {onNull,     onBoolean, nullptr,  nullptr,      onNumber,  onString,
                                                  onStartMap, onMapKey,  onEndMap, onStartArray, onEndArray};
};

ClientRun rawRun(const syncbench::RecordedStream& stream, const std::string& root) {
    // As the library's run: the store opened before the timing, the tables
    // and indexes made from the schemas the stream carries within it.
    ClientRun run;
    const tqbench::RssGrowth growth;
    ClientSetup setup(root);
    const std::string path = setup.store->databasePath();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    std::string table;

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    sqlite3_stmt* insert = nullptr;
    std::unordered_map<std::string, int> parameter;
    const std::string updatedAt = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    RawReader reader;
    // A response's rows go in one transaction, begun at its first row: the
    // store's writer makes a schema's table on its own connection, so a
    // schema met mid-response commits what came before it.
    bool inTransaction = false;
    reader.onSchema = [&](const std::string& json) {
        if (inTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        inTransaction = false;
        auto schema = tq::TQMItemSchema::initWithJSONString(json);
        if (!schema) return;
        setup.store->processItemSchema(schema, json);
        if (schema->type() == "Record") table = schema->tableName();
    };
    reader.onItem = [&](RawReader& r) {
        if (!insert) {  // the columns of the first record name the statement
            std::string names = "h_syncStatus, h_updatedAt", marks = "'3', ?";
            parameter["h_updatedAt"] = 1;
            for (std::size_t i = 0; i < r.used; ++i) {
                names += ", \"" + r.columns[i].first + "\"";
                marks += ", ?";
                parameter[r.columns[i].first] = static_cast<int>(i) + 2;
            }
            sqlite3_prepare_v2(db, ("INSERT OR REPLACE INTO " + table + " (" + names + ") VALUES (" + marks + ")").c_str(),
                               -1, &insert, nullptr);
        }
        bool record = false;
        for (std::size_t i = 0; i < r.used; ++i) {
            if (r.columns[i].first == "h_type") record = r.columns[i].second == "Record";
        }
        if (!record || !insert) return;
        if (!inTransaction) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        inTransaction = true;
        sqlite3_bind_text(insert, 1, updatedAt.c_str(), -1, SQLITE_STATIC);
        for (std::size_t i = 0; i < r.used; ++i) {
            const auto found = parameter.find(r.columns[i].first);
            if (found == parameter.end()) continue;
            sqlite3_bind_text(insert, found->second, r.columns[i].second.data(),
                              static_cast<int>(r.columns[i].second.size()), SQLITE_STATIC);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    for (const auto& response : stream.responses) {
        yajl_handle parser = yajl_alloc(&RawReader::kCallbacks, nullptr, &reader);
        fnd::StreamingInflater inflater;
        fnd::Data inflated;
        for (std::size_t at = 0; at < response.body.size(); at += 16 * 1024) {
            inflated.clear();
            const std::size_t size = std::min<std::size_t>(16 * 1024, response.body.size() - at);
            inflater.feed(fnd::ByteSpan(response.body.data() + at, size), inflated);
            yajl_parse(parser, inflated.data(), inflated.size());
        }
        yajl_complete_parse(parser);
        yajl_free(parser);
        if (inTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        inTransaction = false;
    }
    sqlite3_finalize(insert);
    run.seconds = secondsSince(start);
    run.cpuSeconds = cpuSeconds() - cpuStart;
    run.growthMB = growth.megabytes();
    sqlite3_close(db);
    setup.store->closeDatabase();
    run.rows = countRows(path, table);
    return run;
}

// The child's side: `--client-run <library|raw> <recording folder>`; prints
// seconds, rows, growth and stray requests on one line.
int clientRunMain(const std::string& mode, const std::string& folder) {
    syncbench::RecordedStream stream;
    if (!stream.load(folder)) return 2;
    auto root = std::make_unique<tqbench::TempFolder>("tqsyncclient");
    const ClientRun run = mode == "raw" ? rawRun(stream, root->path()) : libraryRun(stream, root->path());
    std::printf("%.6f %ld %.3f %d %.6f\n", run.seconds, run.rows, run.growthMB, run.otherRequests, run.cpuSeconds);
    std::fflush(stdout);
    // _Exit runs no destructors: the store's folder (up to a few hundred MB)
    // is removed first, or every run would leave it behind.
    root.reset();
    std::_Exit(0);  // the sync threads run for ever
}

std::string selfPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::optional<ClientRun> runChild(const std::string& mode, const std::string& folder) {
    const std::string command = "'" + selfPath() + "' --client-run " + mode + " '" + folder + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    ClientRun run;
    const int read = std::fscanf(pipe, "%lf %ld %lf %d %lf", &run.seconds, &run.rows, &run.growthMB,
                                 &run.otherRequests, &run.cpuSeconds);
    const int status = pclose(pipe);
    if (read != 5 || status != 0) return std::nullopt;
    return run;
}

// The target of a size: the raw client at least about half the library's
// speed (raw/client), looser at both ends: a small download's fixed costs
// weigh more, and a million items outgrow the database's page cache.
tqbench::FigureTarget clientTarget(std::int64_t count) {
    if (count == 10000 || count == 1000000) return tqbench::FigureTarget::atMost(1 / 0.45, "raw/client >= 0.45");
    if (count == 100000) return tqbench::FigureTarget::atMost(1 / 0.5, "raw/client >= 0.5");
    return {};
}

void BM_ClientOnlySync(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    auto& recording = recordingFor(count);
    // One pair of runs moves by a tenth or more with whatever else the
    // machine does; the figures are medians over rounds of a library run
    // and a raw run side by side, the ratios the median of each round's own,
    // the side that goes first alternating.
    const int rounds = static_cast<int>(tqbench::rounds(count <= 100000 ? 7 : 3));
    const std::string size = std::to_string(count / 1000) + "k";
    tqbench::RatioFigure wall("sync client / raw client, " + size + " items", "client_per_raw", clientTarget(count));
    tqbench::RatioFigure cpu("sync client / raw client, processor time, " + size + " items", "client_per_raw_cpu");
    double growthMB = 0, rawGrowthMB = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::optional<ClientRun> library, raw;
            if (round % 2 == 0) {
                library = runChild("library", recording.folder.path());
                raw = runChild("raw", recording.folder.path());
            } else {
                raw = runChild("raw", recording.folder.path());
                library = runChild("library", recording.folder.path());
            }
            if (!library || !raw) {
                state.SkipWithError("a client run failed");
                return;
            }
            if (library->rows != count || raw->rows != count || library->otherRequests != 0) {
                state.SkipWithError("rows written differ from the records sent");
                return;
            }
            wall.add(library->seconds, raw->seconds);
            cpu.add(library->cpuSeconds, raw->cpuSeconds);
            growthMB = std::max(growthMB, library->growthMB);
            rawGrowthMB = std::max(rawGrowthMB, raw->growthMB);
        }
        state.SetIterationTime(wall.libraryMedianSeconds());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["rounds"] = rounds;
    wall.report(state);
    cpu.report(state);
    state.counters["raw_per_client"] = 1 / wall.median();
    state.counters["us_per_item"] = wall.libraryMedianSeconds() * 1e6 / static_cast<double>(count);
    // The largest of the rounds: a peak.
    state.counters["rss_growth_MB"] = growthMB;
    state.counters["raw_rss_growth_MB"] = rawGrowthMB;
}

void BM_ServerPerItem(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    auto& recording = recordingFor(count);
    for (auto _ : state) state.SetIterationTime(recording.serverSeconds);
    state.counters["server_us_per_item"] = recording.serverSeconds * 1e6 / static_cast<double>(count);
}

BENCHMARK(BM_ServerPerItem)->Arg(tqbench::sized(10000, 1000))->Arg(tqbench::sized(100000, 3000))->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1))->UseManualTime();
// TQ_BENCH_LONG=1 adds a download of a million items (minutes a round).
void clientOnlySizes(benchmark::internal::Benchmark* b) {
    if (tqbench::smokeRun()) {
        for (std::int64_t count : {1000, 3000}) b->Arg(count);
        return;
    }
    for (std::int64_t count : {10000, 50000, 100000, 200000}) b->Arg(count);
    if (const char* longMode = std::getenv("TQ_BENCH_LONG"); longMode && std::string(longMode) == "1") b->Arg(1000000);
}
BENCHMARK(BM_ClientOnlySync)->Apply(clientOnlySizes)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1))->UseManualTime();
// End to end, server included: mostly the test server's time. Two figures
// on their own, not a library / baseline ratio.
BENCHMARK(BM_EndToEndRawRead)
    ->Arg(kEndToEndItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tqbench::rounds(1))
    ->UseRealTime();
BENCHMARK(BM_EndToEndFirstSync)
    ->Arg(kEndToEndItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tqbench::rounds(1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // For profiling one side alone: `--record <count> <folder>` keeps a
    // recording, `--client-run <library|raw> <folder>` runs on it.
    if (argc == 4 && std::string(argv[1]) == "--client-run") return clientRunMain(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--record") {
        auto recording = record(std::atoll(argv[2]));
        std::filesystem::copy(recording->folder.path(), argv[3], std::filesystem::copy_options::recursive);
        std::_Exit(0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
