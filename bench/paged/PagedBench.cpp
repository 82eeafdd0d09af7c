// Keyset-paged results, each figure beside a baseline run in the same process.
//
// Local: 100k rows of a 20-field schema ordered by name, with a hand-made
// index on (name, h_clientId):
// - Walk: every row read in order through the local paged kind, waiting at
//   nil rows as a list does (until the result says new rows have come);
//   baselines: the same 250-row pages by hand-written keyset SQL, and by
//   LIMIT 250 OFFSET k, each page made into items by fetchItemsFromSqlQuery.
//   "PagedPerHand" runs the paged walk and the keyset baseline in turns
//   after an untimed walk of each, changing which goes first every round,
//   and reports each side's median and the median of the rounds' ratios
//   (the figure to quote: the two separate figures run seconds apart, and
//   load from elsewhere on the machine moves one and not the other).
// - Deep page: one keyset continuation page after row 90,000 (the statement
//   the paged kind sends); baselines: OFFSET 90000 and the first page.
// - Descending deep page: the same continuation read backwards, without and
//   then with an index in that order (no target).
// - Memory: the peak resident growth of a process holding all 100k rows
//   through the paged kind, beside one holding the same items in one array
//   from one fetchItemsFromSqlQuery. Each runs in a fresh process of this
//   program over the same database file.
//
// Server: 25,000 rows (100 pages) of the loopback server's "bench" dataset
// (100,000 records ordered by "f01") through the server kind, beside the
// same statements posted by hand with net::HttpRequest and parsed with
// fnd::Json. Both sides include the in-process server's work, which is most
// of either, so load from elsewhere on the machine moves the two figures
// apart from run to run; and the first walk also warms the server's page
// cache for the hand side (the paged figure starts with an untimed walk for
// that reason). "PagedPerHand" therefore runs the two in turns
// after an untimed warm-up of each, changing which goes first every round,
// and reports each side's median and the median of the rounds' ratios (the
// figure to quote). Each walk there is timed exactly as in the two separate
// figures; its "_cpu_s" counts the timed stretches alone.
//
// The walks also print "process_cpu_s", the processor time of every thread
// per walk: the paged kinds work on pool threads, so the benchmark's own CPU
// column shows only the reader, and on a loaded machine the wall time of a
// walk that hands each page between threads counts mostly waiting for a
// processor. A hand walk holding every page ("HoldingRows") shows what
// keeping 100k items costs by itself.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/SqlText.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpRequest.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchServer.h"
#include "support/BenchStore.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCSyncController.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
constexpr int kPage = 250;
const int kDepth = tqbench::sized(90000, 2700);
const std::int64_t kServerRows = tqbench::sized<std::int64_t>(25000, 1000);
const char* kCore = "from north_sales_Bench t";
const char* kOrder = " ORDER BY t.'name' ASC, h_clientId ASC LIMIT 250";
const char* kStoreName = "Bench";

std::string pagedBenchName(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % kItems);
    return name;
}

struct PagedFixture {
    tqbench::TempStore temp{kStoreName, "tqbench-paged"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    tq::TQMItemSchemaPtr schema = tqbench::addWideSchema(*store, false);

    PagedFixture() {
        tqbench::insertWideRows(*store, {kItems, 100, pagedBenchName, std::string("r1")});
        store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
            db.executeUpdate("create index if not exists bench_paged_name on north_sales_Bench (name, h_clientId)");
        });
    }

    fnd::Array page(const std::string& sql) const { return store->fetchItemsFromSqlQuery(sql, schema, nullptr, false); }

    // The condition the paged kind writes after a key row.
    static std::string after(const tq::TQMItem& last, const char* op) {
        const std::string name = tq::sqlStringLiteral(last.valueForKey("name").stringValue());
        const std::string id = tq::sqlStringLiteral(last.header()->clientId());
        return std::string(" WHERE ((t.name ") + op + " " + name + ") OR ((t.name = " + name + ") AND (t.h_clientId " +
               op + " " + id + ")))";
    }
};

PagedFixture& pagedFixture() {
    static PagedFixture f;
    return f;
}

// What a list does with a paged result: it shows a placeholder for a row
// whose page has not come, and asks again when the result tells it that new
// rows have arrived (on whatever thread the reply came).
class ListReader {
  public:
    explicit ListReader(tq::results::TQMSearchResultsPaginated& results) : results_(results) {
        auto signal = signal_;
        results.setSearchResultsDidAddNewRows([signal](tq::results::TQMSearchResults&) {
            {
                std::lock_guard lock(signal->mutex);
                ++signal->generation;
            }
            signal->changed.notify_all();
        });
    }
    ~ListReader() { results_.setSearchResultsDidAddNewRows(nullptr); }

    // The row, waiting at a placeholder; none after 60 s.
    tq::results::ItemPtr read(const fnd::IndexPath& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard lock(signal_->mutex);
                seen = signal_->generation;
            }
            if (auto item = results_.objectForRowAtIndexPath(path)) return item;
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            // Work meant for the main thread runs as a list's run loop would run it.
            fnd::RunLoop::main()->runPending();
            std::unique_lock lock(signal_->mutex);
            signal_->changed.wait_for(lock, std::chrono::milliseconds(50),
                                      [&] { return signal_->generation != seen; });
        }
    }

    // Every row in order; answers how many were read.
    std::int64_t readAll(std::int64_t limit = -1) {
        std::int64_t rows = 0;
        for (std::int64_t s = 0; s < results_.numberOfSections(); ++s)
            for (std::int64_t i = 0; i < results_.numberOfRowsInSection(s); ++i) {
                if (limit >= 0 && rows == limit) return rows;
                auto item = read(fnd::IndexPath{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i)});
                if (!item) return rows;
                benchmark::DoNotOptimize(item);
                ++rows;
            }
        return rows;
    }

  private:
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t generation = 0;
    };
    tq::results::TQMSearchResultsPaginated& results_;
    std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
};

tq::results::TQMSearchResultsSQLitePaginated::Ptr localNames() {
    auto r = tq::results::TQMSearchResultsSQLitePaginated::create(kCore, std::string("t"), false, std::string("name"),
                                                                  true, "Bench", nullptr, false);
    fnd::testing::runUntil([&] { return r->hasSections(); }, 60);
    return r;
}

// The processor time of every thread of this process since its making: a
// walk's work is spread over the store's and the pool's threads, and on a
// loaded machine the wall time also counts waiting for a processor.
class ProcessCpu {
  public:
    ProcessCpu() : start_(std::clock()) {}
    double perIteration(const benchmark::State& state) const {
        return static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC /
               static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    }

  private:
    std::clock_t start_;
};

// One walk through the local paged kind: every row read in order, as a list
// reads them. The result is handed back, so that letting its rows go (not
// part of the walk, nor of the baselines) falls outside the timing.
tq::results::TQMSearchResultsSQLitePaginated::Ptr pagedWalkOnce(std::int64_t& rows) {
    auto r = localNames();
    ListReader list(*r);
    rows = list.readAll();
    return r;
}

void releasePagedWalk(tq::results::TQMSearchResultsSQLitePaginated::Ptr& r) {
    fnd::testing::waitUntilIdle(60);
    r.reset();
}

void BM_PagedWalk(benchmark::State& state) {
    pagedFixture();  // the rows are in the store
    std::int64_t rows = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        auto r = pagedWalkOnce(rows);
        state.PauseTiming();
        releasePagedWalk(r);
        state.ResumeTiming();
    }
    if (rows != kItems) state.SkipWithError("the paged walk missed rows");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["process_cpu_s"] = cpu.perIteration(state);
}

// One hand-written keyset walk; `hold` keeps every page, as the paged kind
// does, to show what holding the rows costs by itself. The held pages are
// handed back, so that letting them go falls outside the timing.
std::vector<fnd::Array> handKeysetWalkOnce(bool hold, std::int64_t& rows) {
    auto& f = pagedFixture();
    rows = 0;
    std::vector<fnd::Array> held;
    std::string condition;
    for (;;) {
        fnd::Array items = f.page(std::string("SELECT t.* ") + kCore + condition + kOrder);
        rows += static_cast<std::int64_t>(items.size());
        if (items.size() < static_cast<std::size_t>(kPage)) break;
        condition = PagedFixture::after(*items.back().objectAs<tq::TQMItem>(), ">");
        if (hold) held.push_back(std::move(items));
    }
    return held;
}

void handKeysetWalk(benchmark::State& state, bool hold) {
    pagedFixture();
    std::int64_t rows = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        auto held = handKeysetWalkOnce(hold, rows);
        state.PauseTiming();
        held.clear();
        state.ResumeTiming();
    }
    if (rows != kItems) state.SkipWithError("the keyset walk missed rows");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["process_cpu_s"] = cpu.perIteration(state);
}

void BM_HandKeysetWalk(benchmark::State& state) { handKeysetWalk(state, false); }
void BM_HandKeysetWalkHoldingRows(benchmark::State& state) { handKeysetWalk(state, true); }

// The wall and processor seconds of one timed stretch of a walk.
struct WalkTime {
    double wall = 0, cpu = 0;
    WalkTime& operator+=(const WalkTime& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

class WalkClock {
  public:
    WalkClock() : wall_(std::chrono::steady_clock::now()), cpu_(std::clock()) {}
    WalkTime elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                static_cast<double>(std::clock() - cpu_) / CLOCKS_PER_SEC};
    }

  private:
    std::chrono::steady_clock::time_point wall_;
    std::clock_t cpu_;
};

// A paged walk and its hand-written baseline in turns: an untimed walk of
// each, then rounds of one of each, the first of the two changing every
// round. Each side's time is the median of its rounds and the ratio the
// median of the rounds' own ratios, so that a stretch of load from elsewhere
// on the machine falls on both sides of one round rather than on one side's
// whole figure. `withCpu` also reports each side's median processor time.
template <class PagedWalk, class HandWalk>
void walkInTurns(benchmark::State& state, PagedWalk&& pagedWalk, HandWalk&& handWalk, bool withCpu,
                 tqbench::RatioFigure figure) {
    const int kRounds = static_cast<int>(tqbench::rounds(7));
    std::vector<double> pagedCpu, handCpu;
    for (auto _ : state) {
        pagedWalk();
        handWalk();
        for (int round = 0; round < kRounds; ++round) {
            WalkTime p, h;
            if (round % 2) h = handWalk();
            p = pagedWalk();
            if (round % 2 == 0) h = handWalk();
            figure.add(p.wall, h.wall);
            pagedCpu.push_back(p.cpu);
            handCpu.push_back(h.cpu);
        }
    }
    figure.report(state);
    if (withCpu) {
        state.counters["paged_cpu_s"] = tqbench::medianOf(pagedCpu);
        state.counters["hand_cpu_s"] = tqbench::medianOf(handCpu);
    }
}

// The local paged walk and the hand keyset walk in turns, each walk timed
// exactly as in BM_PagedWalk and BM_HandKeysetWalk.
void BM_PagedPerHand(benchmark::State& state) {
    pagedFixture();
    std::int64_t pagedRows = 0, handRows = 0;
    auto pagedWalk = [&] {
        const WalkClock clock;
        auto r = pagedWalkOnce(pagedRows);
        const WalkTime t = clock.elapsed();
        releasePagedWalk(r);
        return t;
    };
    auto handWalk = [&] {
        const WalkClock clock;
        handKeysetWalkOnce(false, handRows);
        return clock.elapsed();
    };
    walkInTurns(state, pagedWalk, handWalk, false,
                {"paged walk, 100k local rows / hand keyset pages", "paged_per_hand",
                 tqbench::FigureTarget::atMost(1.5)});
    if (pagedRows != kItems || handRows != kItems) state.SkipWithError("a walk missed rows");
    state.counters["rows"] = static_cast<double>(pagedRows);
    state.counters["hand_rows"] = static_cast<double>(handRows);
}

void BM_HandOffsetWalk(benchmark::State& state) {
    auto& f = pagedFixture();
    std::int64_t rows = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        rows = 0;
        for (int offset = 0;; offset += kPage) {
            fnd::Array items = f.page(std::string("SELECT t.* ") + kCore +
                                      " ORDER BY t.'name' ASC, h_clientId ASC LIMIT 250 OFFSET " +
                                      std::to_string(offset));
            rows += static_cast<std::int64_t>(items.size());
            if (items.size() < static_cast<std::size_t>(kPage)) break;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["process_cpu_s"] = cpu.perIteration(state);
}

// The key row at the depth, read once.
const tq::TQMItem& keyRowAtDepth() {
    static const auto row = [] {
        auto items = pagedFixture().page(std::string("SELECT t.* ") + kCore +
                                         " ORDER BY t.'name' ASC, h_clientId ASC LIMIT 1 OFFSET " +
                                         std::to_string(kDepth - 1));
        return items.front().objectAs<tq::TQMItem>();
    }();
    return *row;
}

void BM_DeepKeysetPage(benchmark::State& state) {
    auto& f = pagedFixture();
    const std::string sql = std::string("SELECT t.* ") + kCore + PagedFixture::after(keyRowAtDepth(), ">") + kOrder;
    for (auto _ : state) benchmark::DoNotOptimize(f.page(sql));
}

void BM_DeepOffsetPage(benchmark::State& state) {
    auto& f = pagedFixture();
    const std::string sql = std::string("SELECT t.* ") + kCore + " ORDER BY t.'name' ASC, h_clientId ASC LIMIT 250 OFFSET " +
                            std::to_string(kDepth);
    for (auto _ : state) benchmark::DoNotOptimize(f.page(sql));
}

void BM_FirstPage(benchmark::State& state) {
    auto& f = pagedFixture();
    const std::string sql = std::string("SELECT t.* ") + kCore + kOrder;
    for (auto _ : state) benchmark::DoNotOptimize(f.page(sql));
}

// Backwards from the depth, in the kind's descending form (no target).
// Without an index in that order SQLite sorts every row before the key.
void BM_DeepDescendingPage(benchmark::State& state) {
    auto& f = pagedFixture();
    const std::string sql = std::string("SELECT t.* ") + kCore + PagedFixture::after(keyRowAtDepth(), "<") +
                            " ORDER BY t.'name' IS NULL, t.'name' DESC, h_clientId DESC LIMIT 250";
    for (auto _ : state) benchmark::DoNotOptimize(f.page(sql));
}

// The same with an index in the descending order's own terms, which SQLite
// scans instead of sorting. Runs after every other local figure, which the
// index could otherwise change.
void BM_DeepDescendingPageIndexed(benchmark::State& state) {
    auto& f = pagedFixture();
    f.store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
        db.executeUpdate("create index if not exists bench_paged_name_desc on north_sales_Bench "
                         "(name IS NULL, name DESC, h_clientId DESC)");
    });
    BM_DeepDescendingPage(state);
}

// ---- Memory, each side in a process of its own.

const char* kMemoryFlag = "--memory-run";

// The child's side: holds every row, either through the paged kind or in one
// array, and prints the peak growth and the rows held.
int memoryRunMain(const std::string& mode, const std::string& root) {
    auto store = tqbench::openStoreIn(root, kStoreName);
    const auto schema = store->itemSchemaByNameForItemType("Bench");
    std::int64_t rows = 0;
    tqbench::RssGrowth growth;
    if (mode == "paged") {
        auto r = localNames();
        ListReader list(*r);
        rows = list.readAll();
        fnd::testing::waitUntilIdle(60);
        std::printf("%.3f %lld\n", growth.megabytes(), static_cast<long long>(rows));
    } else {
        const fnd::Array items = store->fetchItemsFromSqlQuery(
            std::string("SELECT t.* ") + kCore + " ORDER BY t.'name' ASC, h_clientId ASC", schema, nullptr, false);
        rows = static_cast<std::int64_t>(items.size());
        std::printf("%.3f %lld\n", growth.megabytes(), static_cast<long long>(rows));
    }
    std::fflush(stdout);
    std::_Exit(0);  // the store's threads run for ever
}

std::string pagedSelfPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

struct MemoryRun {
    double growthMB = 0;
    long long rows = 0;
};

std::optional<MemoryRun> runMemoryChild(const std::string& mode, const std::string& root) {
    const std::string command = "'" + pagedSelfPath() + "' " + kMemoryFlag + " " + mode + " '" + root + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    MemoryRun run;
    const int read = std::fscanf(pipe, "%lf %lld", &run.growthMB, &run.rows);
    const int status = pclose(pipe);
    if (read != 2 || status != 0) return std::nullopt;
    return run;
}

void BM_PeakMemoryHoldingAllRows(benchmark::State& state) {
    auto& f = pagedFixture();
    std::optional<MemoryRun> paged, array;
    for (auto _ : state) {
        paged = runMemoryChild("paged", f.temp.folder());
        array = runMemoryChild("array", f.temp.folder());
    }
    if (!paged || !array || paged->rows != kItems || array->rows != kItems) {
        state.SkipWithError("a memory run failed or held other rows");
        return;
    }
    state.counters["paged_growth_MB"] = paged->growthMB;
    state.counters["array_growth_MB"] = array->growthMB;
    state.counters["paged_per_array"] = paged->growthMB / array->growthMB;
}

// ---- Server.

struct ServerFixture {
    // The local store takes the server's schema too.
    tqbench::RecordsServer records{kItems, *pagedFixture().store};
    bool ready = false;

    ServerFixture() {
        if (records.token().empty()) return;
        fnd::SecretStore::resetForTesting(pagedFixture().temp.folder() + "/secrets");
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(records.server().port())));
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.resetForTesting();
        controller.setLoginToken(records.token());
        controller.setCommunityName(std::string("Acme"));
        ready = controller.loginToken().has_value();
    }

    std::vector<std::string> sqlStatementsSince(std::size_t from) const {
        std::vector<std::string> statements;
        const auto requests = records.server().requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].path != "/tz/api/data/sqlQuery") continue;
            for (const auto& [name, value] : requests[i].form)
                if (name == "query") statements.push_back(value);
        }
        return statements;
    }
};

ServerFixture& serverFixture() {
    static ServerFixture f;
    return f;
}

// The statements the server kind sent in its last walk, for the baseline.
std::vector<std::string>& serverWalkStatements() {
    static std::vector<std::string> statements;
    return statements;
}

// One walk of the server kind over the first kServerRows rows, as a list
// reads them, timed as BM_ServerPagedWalk times it: from making the result
// to the last row read, then letting the result go; waiting for the page the
// result reads ahead, and keeping the statements it sent for the hand side,
// are not timed.
WalkTime serverPagedWalkOnce(ServerFixture& f, std::int64_t& rows) {
    const std::size_t before = f.records.server().requests().size();
    WalkTime time;
    WalkClock reading;
    auto r = tq::results::TQMDataManagerRDS::searchItemsFromRDSOfType(pagedFixture().store, "Record", nullptr,
                                                                      std::string("f01"), false);
    fnd::testing::runUntil([&] { return r->hasSections(); }, 60);
    auto list = std::make_unique<ListReader>(*r);
    rows = list->readAll(kServerRows);
    time += reading.elapsed();
    fnd::testing::waitUntilIdle(60);
    serverWalkStatements() = f.sqlStatementsSince(before);
    WalkClock releasing;
    list.reset();
    r.reset();
    time += releasing.elapsed();
    return time;
}

// The statements of the last walk posted one after another by hand, each
// answer parsed.
std::int64_t serverHandStatementsOnce(ServerFixture& f, const std::vector<std::string>& statements,
                                      const std::string& token) {
    std::int64_t rows = 0;
    for (const auto& sql : statements) {
        auto request = net::HttpRequest::create(f.records.server().baseUrl() + "/tz/api/data/sqlQuery", "POST");
        request->setHeader("Authorization", "Bearer " + token);
        request->addFormField("query", sql);
        request->addFormField("community", "Acme");
        const auto answer = request->startSync();
        if (!answer.response) continue;
        const fnd::Value body = fnd::Json::parse(answer.response->text());
        if (sql.rfind("select count(*)", 0) != 0) rows += static_cast<std::int64_t>(body.array().size());
    }
    return rows;
}

std::string serverToken() { return tq::TZCSyncController::sharedInstance().loginToken().value_or(""); }

void BM_ServerPagedWalk(benchmark::State& state) {
    auto& f = serverFixture();
    if (!f.ready) {
        state.SkipWithError("the loopback server or the login failed");
        return;
    }
    std::int64_t rows = 0;
    // Untimed: the first walk warms the server's page cache and the first
    // connections, which the hand figure after this one finds warm.
    serverPagedWalkOnce(f, rows);
    const ProcessCpu cpu;
    for (auto _ : state) state.SetIterationTime(serverPagedWalkOnce(f, rows).wall);
    if (rows != kServerRows) state.SkipWithError("the server walk stopped before its last row");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["statements"] = static_cast<double>(serverWalkStatements().size());
    state.counters["process_cpu_s"] = cpu.perIteration(state);  // the loopback server's work included
}

void BM_ServerHandStatements(benchmark::State& state) {
    auto& f = serverFixture();
    const auto& statements = serverWalkStatements();
    if (!f.ready || statements.empty()) {
        state.SkipWithError("the server walk did not run first");
        return;
    }
    const auto token = serverToken();
    std::int64_t rows = 0;
    const ProcessCpu cpu;
    for (auto _ : state) rows = serverHandStatementsOnce(f, statements, token);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["process_cpu_s"] = cpu.perIteration(state);
}

// The two server walks in turns (see walkInTurns); the untimed first walks
// also warm the server's page cache and the first connections.
void BM_ServerPagedPerHand(benchmark::State& state) {
    auto& f = serverFixture();
    if (!f.ready) {
        state.SkipWithError("the loopback server or the login failed");
        return;
    }
    const auto token = serverToken();
    std::int64_t pagedRows = 0, handRows = 0;
    auto pagedWalk = [&] { return serverPagedWalkOnce(f, pagedRows); };
    // The statements of the latest paged walk.
    auto handWalk = [&] {
        const auto statements = serverWalkStatements();
        const WalkClock clock;
        handRows = serverHandStatementsOnce(f, statements, token);
        return clock.elapsed();
    };
    walkInTurns(state, pagedWalk, handWalk, true,
                {"paged walk from the server / hand statements", "paged_per_hand"});
    if (pagedRows != kServerRows || handRows < kServerRows) state.SkipWithError("a server walk missed rows");
    state.counters["rows"] = static_cast<double>(pagedRows);
    state.counters["hand_rows"] = static_cast<double>(handRows);
}

}  // namespace

BENCHMARK(BM_PagedWalk)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3));
BENCHMARK(BM_HandKeysetWalk)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3));
BENCHMARK(BM_HandKeysetWalkHoldingRows)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3));
BENCHMARK(BM_PagedPerHand)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));
BENCHMARK(BM_HandOffsetWalk)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));
BENCHMARK(BM_DeepKeysetPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepOffsetPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryHoldingAllRows)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));
BENCHMARK(BM_ServerPagedWalk)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3))->UseManualTime();
BENCHMARK(BM_ServerHandStatements)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3));
BENCHMARK(BM_ServerPagedPerHand)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));
BENCHMARK(BM_DeepDescendingPage)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(5));
BENCHMARK(BM_DeepDescendingPageIndexed)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kMemoryFlag) return memoryRunMain(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
