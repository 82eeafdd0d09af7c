// Lazily read results over 100k stored items of a 20-field schema, sectioned
// by region and ordered by name, beside the same rows read in the same rounds
// (the side that goes first alternating) by hand-written SQL made into items
// the same way. The result keeps at most
// getDynamicLimit() (25000) rows, so "all rows" is the first 25000 in order
// for both sides.
//
// First section: build the result (one narrow query over the whole table,
// then the first background batch on the calling thread) and read every row
// of its first section, as a list opening on it would; by hand, the same
// narrow query and the first section's rows.
// Scroll: build it and read every row in order, as a list scrolled to the
// end; the background batches it starts are waited for.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsDynamic.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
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

const char* kNarrowSql =
    "select t.h_clientId as h_clientId, t.region as section0 from north_sales_Bench t order by t.region, t.name "
    "limit 25000";
const char* kFirstSectionSql =
    "select t.* from north_sales_Bench t where t.region = (select min(region) from north_sales_Bench) order by "
    "t.name";
const char* kScrollSql = "select t.* from north_sales_Bench t order by t.region, t.name limit 25000";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The narrow query by hand: the ids and sections of the rows the result
// keeps, what opening reads before any stub is made; answers the rows.
std::size_t handNarrowQuery(tq::TQMDataManager& store) {
    auto cursor = store.readOnlyDB()->executeQuery(kNarrowSql);
    std::size_t rows = 0;
    while (cursor.next()) {
        benchmark::DoNotOptimize(cursor.stringForColumn(0));
        benchmark::DoNotOptimize(cursor.stringForColumn(1));
        ++rows;
    }
    return rows;
}

// Items made from the rows of a hand-written query, as the store makes them;
// answers the rows.
std::size_t itemsBySql(Fixture& f, const std::string& sql) {
    auto items = f.store->fetchItemsFromSqlQuery(sql, f.schema, nullptr, false);
    benchmark::DoNotOptimize(items);
    return items.size();
}

// Rounds of the result's side (`library`, timed by itself, so that what it
// leaves running in the background is waited for outside its time but
// before the other side runs) and the hand side, in turns.
template <typename Library, typename Hand>
void rounds(benchmark::State& state, tqbench::RatioFigure& figure, Library library, Hand hand) {
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(
            [&] {
                const double seconds = library();
                fnd::testing::waitUntilIdle(60);  // batches still reading belong to no side
                return seconds;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                hand();
                return secondsSince(start);
            }));
    }
    figure.report(state);
}

// Build the result (the narrow query over the whole table, then the first
// background batch) and read every row of its first section; by hand, the
// same narrow query and the first section's rows made into items.
void BM_DynamicFirstSection(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    std::size_t handRows = 0;
    tqbench::RatioFigure figure("dynamic results first section / hand narrow query + its items",
                                "first_section_per_hand");
    rounds(
        state, figure,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            auto r = f.results();
            rows = r->numberOfRowsInSection(0);
            for (std::int64_t row = 0; row < rows; ++row)
                benchmark::DoNotOptimize(r->objectForRowAtIndexPath({0, static_cast<std::uint64_t>(row)}));
            return secondsSince(start);
        },
        [&] {
            handNarrowQuery(*f.store);
            handRows = itemsBySql(f, kFirstSectionSql);
        });
    if (static_cast<std::size_t>(rows) != handRows) state.SkipWithError("the sides read other rows");
    state.counters["rows"] = static_cast<double>(rows);
}

// The part of the first section that is the narrow query and the first
// batch, beside the narrow query by hand.
void BM_DynamicOpen(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    std::size_t handRows = 0;
    tqbench::RatioFigure figure("dynamic results open / hand narrow query", "open_per_hand");
    rounds(
        state, figure,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            auto r = f.results();
            rows = r->count();
            benchmark::DoNotOptimize(r);
            return secondsSince(start);
        },
        [&] { handRows = handNarrowQuery(*f.store); });
    if (static_cast<std::size_t>(rows) != handRows) state.SkipWithError("the sides read other rows");
    state.counters["rows"] = static_cast<double>(rows);
}

// Build the result and read every row in order, as a list scrolled to the
// end, its background batches waited for; by hand, the same rows as items.
void BM_DynamicScrollAll(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    std::size_t handRows = 0;
    tqbench::RatioFigure figure("dynamic results scroll to the end / hand items of the same rows",
                                "scroll_per_hand");
    rounds(
        state, figure,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            auto r = f.results();
            rows = 0;
            for (std::int64_t s = 0; s < r->numberOfSections(); ++s) {
                for (std::int64_t row = 0; row < r->numberOfRowsInSection(s); ++row, ++rows) {
                    benchmark::DoNotOptimize(r->objectForRowAtIndexPath(
                        {static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(row)}));
                }
            }
            fnd::testing::waitUntilIdle(60);
            return secondsSince(start);
        },
        [&] { handRows = itemsBySql(f, kScrollSql); });
    if (static_cast<std::size_t>(rows) != handRows) state.SkipWithError("the sides read other rows");
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_DynamicFirstSection)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));
BENCHMARK(BM_DynamicOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));
BENCHMARK(BM_DynamicScrollAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(4));

}  // namespace

BENCHMARK_MAIN();
