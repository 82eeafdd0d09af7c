// Keyset-paged results over 100k local rows of a 20-field schema ordered by
// name, with a hand-made index on (name, h_clientId), beside baselines run in
// the same process:
// - Walk: every row read in order through the local paged kind, waiting at
//   nil rows as a list would; baselines: the same 250-row pages by
//   hand-written keyset SQL, and by LIMIT 250 OFFSET k, each page made into
//   items by fetchItemsFromSqlQuery.
// - Deep page: one keyset continuation page after row 90,000 (the statement
//   the paged kind sends); baselines: OFFSET 90000 and the first page.
// - Descending deep page: the same continuation read backwards (no target:
//   that order cannot use the index).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "datamodel/SqlText.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kItems = 100000;
constexpr int kPage = 250;
constexpr int kDepth = 90000;
const char* kCore = "from north_sales_Bench t";
const char* kOrder = " ORDER BY t.'name' ASC, h_clientId ASC LIMIT 250";

std::string pagedBenchName(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % kItems);
    return name;
}

struct PagedFixture {
    tqbench::TempStore temp{"Bench", "tqbench-paged"};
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

void BM_PagedWalk(benchmark::State& state) {
    pagedFixture();  // the rows are in the store
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = tq::results::TQMSearchResultsSQLitePaginated::create(kCore, std::string("t"), false,
                                                                      std::string("name"), true, "Bench", nullptr,
                                                                      false);
        fnd::testing::runUntil([&] { return r->hasSections(); }, 60);
        rows = 0;
        for (std::int64_t s = 0; s < r->numberOfSections(); ++s)
            for (std::int64_t i = 0; i < r->numberOfRowsInSection(s); ++i) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i)};
                auto item = r->objectForRowAtIndexPath(path);
                while (!item) {
                    fnd::testing::waitUntilIdle(60);
                    item = r->objectForRowAtIndexPath(path);
                }
                benchmark::DoNotOptimize(item);
                ++rows;
            }
        state.PauseTiming();
        fnd::testing::waitUntilIdle(60);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_HandKeysetWalk(benchmark::State& state) {
    auto& f = pagedFixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::string condition;
        for (;;) {
            fnd::Array items = f.page(std::string("SELECT t.* ") + kCore + condition + kOrder);
            rows += static_cast<std::int64_t>(items.size());
            if (items.size() < static_cast<std::size_t>(kPage)) break;
            condition = PagedFixture::after(*items.back().objectAs<tq::TQMItem>(), ">");
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_HandOffsetWalk(benchmark::State& state) {
    auto& f = pagedFixture();
    std::int64_t rows = 0;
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
void BM_DeepDescendingPage(benchmark::State& state) {
    auto& f = pagedFixture();
    const std::string sql = std::string("SELECT t.* ") + kCore + PagedFixture::after(keyRowAtDepth(), "<") +
                            " ORDER BY t.'name' IS NULL, t.'name' DESC, h_clientId DESC LIMIT 250";
    for (auto _ : state) benchmark::DoNotOptimize(f.page(sql));
}

}  // namespace

BENCHMARK(BM_PagedWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandKeysetWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandOffsetWalk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeepKeysetPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepOffsetPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepDescendingPage)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
