// 100k items of a 20-field schema, read through the store (query filter on an
// indexed column; full-text search through the filter's Like on a search
// field) and, in the same run, by the same queries written by hand in SQL
// whose rows are read without making items, and by the same SQL made into
// items by the store. The gaps are the cost of the filter's SQL and of
// materializing items.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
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

// One query read four ways in the same iteration, so the figures are ratios
// taken under the same load:
//   store_items  the query filter through the store, as items;
//   hand_items   hand-written SQL for the same rows, made into items by the store;
//   filter_rows  the SQL the filter generates, its rows read as dictionaries;
//   hand_rows    the hand-written SQL, its rows read as dictionaries.
// Printed side by side with their targets:
//   items_filter_per_hand  store_items / hand_items   (target <= 1.2)
//   rows_filter_per_hand   filter_rows / hand_rows    (target <= 1.2)
//   items_per_rows         hand_items / hand_rows     (target <= 2)
// Every read runs on the calling thread, so its CPU time is what it costs,
// whatever else the machine is doing.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double storeReadSeconds(const std::function<std::size_t()>& run, std::size_t& count) {
    const double start = threadCpuSeconds();
    count = run();
    return threadCpuSeconds() - start;
}

std::size_t readRows(tq::TQMDataManager& store, const std::string& sql, const fnd::Array& args) {
    auto rows = store.readOnlyDB()->executeQuery(sql, args);
    std::size_t n = 0;
    while (rows.next()) {
        benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
        ++n;
    }
    return n;
}

void compareReads(benchmark::State& state, const std::string& field, const std::string& value, unsigned op,
                  const std::string& handSql, const fnd::Array& handArgs) {
    auto& f = fixture();
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField(field, fnd::Value(value), op));
    const auto filterSql = f.store->queryForAllItemsOfType("Bench", filter, {}, true);
    if (!filterSql) {
        state.SkipWithError("the filter made no SQL");
        return;
    }
    const auto schema = f.store->itemSchemaByNameForItemType("Bench");
    const std::string what = field == "region" ? "indexed filter" : "full-text search";
    tqbench::RatioFigure items("store items, " + what + " / hand SQL made into items", "items_filter_per_hand",
                               tqbench::FigureTarget::atMost(1.2));
    tqbench::RatioFigure rows("filter SQL rows, " + what + " / hand SQL rows", "rows_filter_per_hand",
                              tqbench::FigureTarget::atMost(1.2));
    tqbench::RatioFigure making("hand SQL made into items, " + what + " / its rows", "items_per_rows",
                                tqbench::FigureTarget::atMost(2));
    std::size_t counts[4] = {};
    for (auto _ : state) {
        const double a = storeReadSeconds(
            [&] { return f.store->allItemsOfType("Bench", filter, {}, nullptr, false).size(); }, counts[0]);
        const double b = storeReadSeconds(
            [&] { return f.store->fetchItemsFromSqlQuery(handSql, schema, nullptr, false, handArgs).size(); },
            counts[1]);
        const double c = storeReadSeconds([&] { return readRows(*f.store, *filterSql, {}); }, counts[2]);
        const double d = storeReadSeconds([&] { return readRows(*f.store, handSql, handArgs); }, counts[3]);
        items.add(a, b);
        rows.add(c, d);
        making.add(b, d);
        state.SetIterationTime(a);
    }
    if (counts[0] != counts[1] || counts[0] != counts[2] || counts[0] != counts[3] || counts[0] == 0) {
        state.SkipWithError("the four reads returned different row counts");
        return;
    }
    state.SetLabel(*filterSql);
    state.counters["items"] = static_cast<double>(counts[0]);
    items.report(state);
    rows.report(state);
    making.report(state);
}

void BM_QueryFilterIndexed(benchmark::State& state) {
    compareReads(state, "region", "R7", 8, "select t.* from north_sales_Bench t where t.region = ?",
                 {fnd::Value("R7")});
}

void BM_FullTextSearch(benchmark::State& state) {
    compareReads(state, "name", "word42", 4,
                 "select t.* from north_sales_Bench t where t.h_clientId in (select h_clientId from "
                 "north_sales_Bench_name_FTS where north_sales_Bench_name_FTS match ?)",
                 {fnd::Value("word42*")});
}

// Item reads pass the type's list settings (definitionOfType, which first
// checks for definitions left unread): all 100k rows read through the store
// beside the same statement made into items without the check, and the check
// alone asked once per row, beside the same read.
//   items_checked_per_unchecked  store read / same SQL without the check (target <= 1.1)
//   check_per_row_per_read       100k definition checks / the 100k-row read (target <= 0.1)
void BM_DefinitionCheckedReads(benchmark::State& state) {
    auto& f = fixture();
    const auto sql = f.store->queryForAllItemsOfType("Bench", nullptr, {}, true);
    const auto schema = f.store->itemSchemaByNameForItemType("Bench");
    if (!sql || !schema) {
        state.SkipWithError("no statement for the type");
        return;
    }
    tqbench::RatioFigure checked("store read through the definition check / same SQL made into items",
                                 "items_checked_per_unchecked", tqbench::FigureTarget::atMost(1.1));
    tqbench::RatioFigure perRow("definition check once per row / the read of the rows", "check_per_row_per_read",
                                tqbench::FigureTarget::atMost(0.1));
    std::size_t counts[2] = {};
    for (auto _ : state) {
        double b = 0;
        const double a = checked.takeTurns(
            [&] {
                return storeReadSeconds(
                    [&] { return f.store->allItemsOfType("Bench", nullptr, {}, nullptr, false).size(); }, counts[0]);
            },
            [&] {
                b = storeReadSeconds(
                    [&] { return f.store->fetchItemsFromSqlQuery(*sql, schema, nullptr, false).size(); }, counts[1]);
                return b;
            });
        std::size_t checks = 0;
        const double c = storeReadSeconds(
            [&] {
                for (int i = 0; i < kItems; ++i) benchmark::DoNotOptimize(f.store->definitionOfType("cellDef", "Bench"));
                return static_cast<std::size_t>(kItems);
            },
            checks);
        perRow.add(c, b);
        state.SetIterationTime(a);
    }
    if (counts[0] != counts[1] || counts[0] != static_cast<std::size_t>(kItems)) {
        state.SkipWithError("the two reads returned different row counts");
        return;
    }
    state.SetLabel(*sql);
    state.counters["items"] = static_cast<double>(counts[0]);
    checked.report(state);
    perRow.report(state);
}

BENCHMARK(BM_QueryFilterIndexed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(7));
BENCHMARK(BM_FullTextSearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(7));
BENCHMARK(BM_DefinitionCheckedReads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(7));

}  // namespace

BENCHMARK_MAIN();
