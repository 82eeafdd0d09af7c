// Lazily read results over 100k stored items of a 20-field schema, sectioned
// by region and ordered by name, beside the same rows read in the same run by
// hand-written SQL made into items the same way. The result keeps at most
// getDynamicLimit() (25000) rows, so "all rows" is the first 25000 in order
// for both sides.
//
// First section: build the result (one narrow query over the whole table,
// then the first background batch on the calling thread) and read every row
// of its first section, as a list opening on it would.
// Scroll: build it and read every row in order, as a list scrolled to the
// end; the background batches it starts are waited for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsDynamic.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;
const char* kCore = "from north_sales_Bench t";

// Names spread over the rows so that name order is not insertion order.
std::string scatteredName(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % kItems);
    return name;
}

struct Fixture {
    tqbench::TempStore temp{"Bench"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    tq::TQMItemSchemaPtr schema = tqbench::addWideSchema(*store, false);

    Fixture() { tqbench::insertWideRows(*store, {kItems, kRegions, scatteredName, std::string("r1")}); }

    std::shared_ptr<tq::results::TQMSearchResultsDynamic> results() const {
        return tq::results::TQMSearchResultsDynamic::create(
            kCore, std::string("t"), false,
            std::vector<tq::TQMSchemaFieldPtr>{schema->schemaFieldForField("region")}, "name", "Bench", false,
            store);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DynamicFirstSection(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = r->numberOfRowsInSection(0);
        for (std::int64_t row = 0; row < rows; ++row) {
            benchmark::DoNotOptimize(r->objectForRowAtIndexPath({0, static_cast<std::uint64_t>(row)}));
        }
        state.PauseTiming();
        fnd::testing::waitUntilIdle(60);  // batches still reading belong to no iteration
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The part of the first section that is the stub query and the first batch.
void BM_DynamicOpen(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = r->count();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The narrow query alone, by hand: what opening costs before any stub is made.
void BM_DynamicOpenHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto cursor = f.store->readOnlyDB()->executeQuery(
            "select t.h_clientId as h_clientId, t.region as section0 from north_sales_Bench t order by "
            "t.region, "
            "t.name limit 25000");
        rows = 0;
        while (cursor.next()) {
            benchmark::DoNotOptimize(cursor.stringForColumn(0));
            benchmark::DoNotOptimize(cursor.stringForColumn(1));
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Items made from the rows of a hand-written query, as the store makes them.
void itemsBySql(benchmark::State& state, const std::string& sql) {
    auto& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = f.store->fetchItemsFromSqlQuery(sql, f.schema, nullptr, false);
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_DynamicFirstSectionHandSql(benchmark::State& state) {
    itemsBySql(state,
               "select t.* from north_sales_Bench t where t.region = (select min(region) from "
               "north_sales_Bench) "
               "order by t.name");
}

void BM_DynamicScrollAll(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = 0;
        for (std::int64_t s = 0; s < r->numberOfSections(); ++s) {
            for (std::int64_t row = 0; row < r->numberOfRowsInSection(s); ++row, ++rows) {
                benchmark::DoNotOptimize(r->objectForRowAtIndexPath(
                    {static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(row)}));
            }
        }
        fnd::testing::waitUntilIdle(60);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_DynamicScrollAllHandSql(benchmark::State& state) {
    itemsBySql(state, "select t.* from north_sales_Bench t order by t.region, t.name limit 25000");
}

BENCHMARK(BM_DynamicFirstSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicOpenHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicFirstSectionHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicScrollAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicScrollAllHandSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
