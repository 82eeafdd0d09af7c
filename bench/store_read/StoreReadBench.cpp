// 100k items of a 20-field schema, read through the store (query filter on an
// indexed column; full-text search through the filter's Like on a search
// field) and, in the same run, by the same queries written by hand in SQL
// whose rows are read without making items. The gap is the cost of the
// filter's SQL and of materializing items.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;

// A thousand search words, each in a hundred names.
std::string wordedName(int i) {
    return "customer" + std::to_string(i) + " word" + std::to_string(i % 1000);
}

struct Fixture {
    tqbench::TempStore temp{"Bench"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();

    Fixture() {
        tqbench::addWideSchema(*store, true);
        tqbench::insertWideRows(*store, {kItems, kRegions, wordedName, std::nullopt});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Items of the type through a query filter of one field condition (made
// once the store is there).
void itemsThroughStore(benchmark::State& state, const std::string& field, const std::string& value,
                       unsigned op) {
    auto& f = fixture();
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField(field, fnd::Value(value), op));
    std::size_t n = 0;
    for (auto _ : state) {
        auto items = f.store->allItemsOfType("Bench", filter, {}, nullptr, false);
        n = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(n);
}

// The rows of a hand-written query, each read as a dictionary.
void rowsBySql(benchmark::State& state, const std::string& sql, const fnd::Array& args) {
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = f.store->readOnlyDB()->executeQuery(sql, args);
        n = 0;
        while (rows.next()) {
            benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
            ++n;
        }
    }
    state.counters["items"] = static_cast<double>(n);
}

void BM_QueryFilterIndexed(benchmark::State& state) {
    itemsThroughStore(state, "region", "R7", 8);
}

void BM_QueryFilterIndexedHandSql(benchmark::State& state) {
    rowsBySql(state, "select * from north_sales_Bench where region = ?", {fnd::Value("R7")});
}

void BM_FullTextSearch(benchmark::State& state) {
    itemsThroughStore(state, "name", "word42", 4);
}

void BM_FullTextSearchHandSql(benchmark::State& state) {
    rowsBySql(state,
              "select t.* from north_sales_Bench t where t.h_clientId in (select h_clientId from "
              "north_sales_Bench_name_FTS where north_sales_Bench_name_FTS match ?)",
              {fnd::Value("word42*")});
}

BENCHMARK(BM_QueryFilterIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFilterIndexedHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextSearchHandSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
