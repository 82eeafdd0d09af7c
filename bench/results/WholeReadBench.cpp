// Reads that hand over all of a statement's rows or none, over 100k stored
// rows of a 20-field schema: the store's select with bound values
// (executeQuery, which holds every row before it hands any over) and a
// dynamic result's distinct values of a field with 100k distinct values
// (distinctValuesForField, no row limit). Each beside its statement stepped
// through the raw result set in the same round, each row made into the same
// dictionary and dropped. Time (taken in turns) is reported as a figure;
// peak memory (the growth of the resident set over each side, the
// allocator's free memory given back before each) as counters.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"
#include <malloc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "results/TQMSearchResultsDynamic.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
const char* kAllRows = "select t.* from north_sales_Bench t";
const char* kDistinctNames = "select distinct \"name\" from north_sales_Bench t order by \"name\"";

using Fixture = tqbench::ScatteredWideStore;

Fixture& fixture() {
    static Fixture f("Bench", kItems);
    return f;
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The growth of the resident set while `run` runs, from a heap whose free
// memory went back to the system first.
double megabytesOf(const std::function<void()>& run) {
    malloc_trim(0);
    tqbench::RssGrowth growth;
    run();
    return growth.megabytes();
}

// The statement stepped through the raw result set, each row made into a
// dictionary and dropped; answers the rows.
std::size_t stepRows(tq::TQMDataManager& store, const std::string& sql, tq::SqlResultSet::RowForm form) {
    auto cursor = store.readOnlyDB()->executeQuery(sql);
    std::size_t rows = 0;
    while (cursor.next()) {
        benchmark::DoNotOptimize(cursor.rowDictionary(form));
        ++rows;
    }
    return rows;
}

// Rounds of both sides: time in turns, then the peak memory of each. The
// raw step's peak is near nothing, so memory is two counters (medians in
// MB), not a ratio.
void rounds(benchmark::State& state, const std::string& what, const std::string& counter,
            const std::function<std::size_t()>& library, const std::function<std::size_t()>& baseline) {
    tqbench::RatioFigure time(what + " / raw step, time", counter);
    std::vector<double> libraryMb, baselineMb;
    std::size_t libraryRows = 0, baselineRows = 0;
    for (auto _ : state) {
        state.SetIterationTime(time.takeTurns([&] { return secondsOf([&] { libraryRows = library(); }); },
                                              [&] { return secondsOf([&] { baselineRows = baseline(); }); }));
        libraryMb.push_back(megabytesOf([&] { library(); }));
        baselineMb.push_back(megabytesOf([&] { baseline(); }));
    }
    if (libraryRows != baselineRows || libraryRows != static_cast<std::size_t>(kItems)) {
        state.SkipWithError("the sides read other rows");
        return;
    }
    state.counters["rows"] = static_cast<double>(libraryRows);
    state.counters["peak_lib_MB"] = tqbench::medianOf(libraryMb);
    state.counters["peak_base_MB"] = tqbench::medianOf(baselineMb);
    time.report(state);
}

void BM_ExecuteQueryAllRows(benchmark::State& state) {
    auto& f = fixture();
    rounds(
        state, "executeQuery of 100k rows", "execute_query_per_step",
        [&] {
            std::size_t rows = 0;
            f.store->executeQuery(kAllRows, fnd::Array{}, [&rows](const fnd::Dictionary& row) {
                benchmark::DoNotOptimize(row);
                ++rows;
            });
            return rows;
        },
        [&] { return stepRows(*f.store, kAllRows, tq::SqlResultSet::RowForm::NullAsNull); });
}

void BM_DistinctValuesOf100kNames(benchmark::State& state) {
    auto& f = fixture();
    const auto results = tq::results::TQMSearchResultsDynamic::create(
        "from north_sales_Bench t", std::string("t"), false, std::vector<tq::TQMSchemaFieldPtr>{}, "name",
        "Bench", false, f.store);
    rounds(
        state, "distinctValuesForField over 100k names", "distinct_values_per_step",
        [&] {
            const auto values = results->distinctValuesForField("name");
            return values ? values->size() : 0;
        },
        [&] { return stepRows(*f.store, kDistinctNames, tq::SqlResultSet::RowForm::AllText); });
}

BENCHMARK(BM_ExecuteQueryAllRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(5));
BENCHMARK(BM_DistinctValuesOf100kNames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(5));

}  // namespace

BENCHMARK_MAIN();
