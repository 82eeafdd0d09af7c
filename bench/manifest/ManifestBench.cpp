// The device manifest over 30 item types holding 100,000 items written
// directly (one in ten local, without a server id): one pass from `refresh`
// to the grand total, headless, its background counts and main-queue answers
// drained; and, in the same rounds, the same count and last-update queries
// run directly on one connection, the side that goes first alternating.
// Printed as "library / baseline":
//   manifest pass / its queries run directly   (target <= 2)
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <chrono>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/testing/RunLoopTesting.h"
#include "login/TQCDeviceManifestViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kTypes = 30;
const int kItems = tqbench::sized(100000, 3000);

std::string manifestTable(int type) { return "north_sales_T" + std::to_string(type); }

struct ManifestFixture {
    tqbench::TempFolder folder{"tqbench-manifest"};
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<tq::TQKInfoDelegateDatasource> source;

    ManifestFixture() {
        // The screens read the shared store.
        fnd::FileLocations::setRoot(folder.path());
        tq::SyncServices::setShared(std::make_shared<tqbench::BenchSyncServices>());
        store = tq::TQMDataManager::sharedInstance();
        tq::StoreServices::setShared(store);
        store->openDatabaseWithName("Manifest");
        for (int t = 0; t < kTypes; ++t) {
            const std::string json = R"({"type":"T)" + std::to_string(t) +
                                     R"(","category":"sales","community":"north","fields":[)"
                                     R"({"name":"name","dataType":"string","primary":true},)"
                                     R"({"name":"value","dataType":"string"}]})";
            store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
        }
        store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
            for (int i = 0; i < kItems; ++i) {
                const int type = i % kTypes;
                const std::string sql = "insert into " + manifestTable(type) +
                                        " (h_clientId, h_type, h_id, h_updatedAt, name, value) values (?, ?, ?, ?, ?, ?)";
                db.executeUpdate(sql, {fnd::Value("C" + std::to_string(i)), fnd::Value("T" + std::to_string(type)),
                                       i % 10 == 0 ? fnd::Value() : fnd::Value("S" + std::to_string(i)),
                                       fnd::Value::int64(1'700'000'000'000LL + i), fnd::Value("n" + std::to_string(i)),
                                       fnd::Value("v")});
            }
        });
        source = tq::TQKInfoDelegateDatasource::create();
        source->manifestViewController()->view();
    }
};

ManifestFixture& manifestFixture() {
    static ManifestFixture f;
    return f;
}

double manifestPass(tq::TQCDeviceManifestViewController& screen) {
    const auto start = std::chrono::steady_clock::now();
    screen.refresh();
    fnd::testing::runUntil(
        [&] {
            fnd::testing::drainMainQueue();
            return !screen.isLoading();
        },
        60);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double directQueries(tq::TQMDataManager& store, long& total) {
    const auto start = std::chrono::steady_clock::now();
    total = 0;
    auto db = store.readOnlyDB();
    for (int t = 0; t < kTypes; ++t) {
        auto count = db->executeQuery("select count(*) from " + manifestTable(t) + " where h_id is not null", {});
        if (count.next()) total += count.longLongForColumn(0);
        auto last = db->executeQuery("select max(h_updatedAt) from " + manifestTable(t), {});
        if (last.next()) benchmark::DoNotOptimize(last.stringForColumn(0));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ManifestPass(benchmark::State& state) {
    auto& f = manifestFixture();
    auto& screen = *f.source->manifestViewController();
    tqbench::RatioFigure figure("manifest pass / its queries run directly", "manifest_per_direct",
                                tqbench::FigureTarget::atMost(2));
    long total = 0;
    for (auto _ : state) {
        // The sides take turns going first, so the direct queries do not
        // always find the pages the pass warmed.
        state.SetIterationTime(
            figure.takeTurns([&] { return manifestPass(screen); }, [&] { return directQueries(*f.store, total); }));
    }
    if (screen.totalItemCount() != static_cast<std::uint32_t>(total))
        state.SkipWithError("the manifest total differs from the direct count");
    state.counters["items_counted"] = static_cast<double>(total);
    figure.report(state);
}

}  // namespace

BENCHMARK(BM_ManifestPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(6));

BENCHMARK_MAIN();
