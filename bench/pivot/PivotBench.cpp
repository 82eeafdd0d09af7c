// The pivot engine over 100,000 stored rows of a 20-field type, as a
// download leaves them, with a local SQLiteQuery Function over the whole
// type. Two levels (a status-like field of 7 values, then the region, 100
// values) and three values (SUM, MAX and AVG of int fields), the first level
// sorted by value descending:
// - depth 0: fetchData at the top level, every group filed;
// - drill-down: subGraph into the first group, every group of the second
//   level filed (the way back up is not timed).
// The baseline, in the same rounds (the sides taking turns going first): the
// engine's own statements run by hand on the read-only connection, every
// column of every row read. Printed as "library / baseline", no target.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <chrono>
#include <memory>
#include <string>

#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "foundation/testing/RunLoopTesting.h"
#include "grid/TQKPivotReportController.h"
#include "statements/TQMFunction.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabase.h"
#include "support/BenchStore.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
constexpr int kRegions = 100;

const char* kFunctionItems = R"([{"headers":{"id":"F-PIVOT"},"data":{
    "functionId":"bench-pivot","itemType":"Bench","functionType":"/Function/functionType[SQLiteQuery]",
    "function":"{\"selectCore\": \"from _sales_Bench t\"}"}}])";

tq::TQMItemPtr pivotBenchEntry(fnd::Dictionary data) {
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setDataDict(std::move(data));
    return item;
}

fnd::Value pivotBenchEnum(const char* type, const char* element) {
    return fnd::Value(std::make_shared<tq::TQMEnumeration>(type, element));
}

// Status (f1, 7 values) by value descending, then region by label; the sum
// of f0, the largest f3 and the mean of f6.
tq::TQMItemPtr pivotBenchReport() {
    fnd::Array rows{
        fnd::Value(pivotBenchEntry({{"field", fnd::Value("f1")},
                                    {"title", fnd::Value("Status")},
                                    {"sortBy", pivotBenchEnum("SortBy", "value")},
                                    {"sortOrdering", pivotBenchEnum("SortOrdering", "Descending")}})),
        fnd::Value(pivotBenchEntry({{"field", fnd::Value("region")},
                                    {"title", fnd::Value("Region")},
                                    {"sortBy", pivotBenchEnum("SortBy", "label")},
                                    {"sortOrdering", pivotBenchEnum("SortOrdering", "Ascending")}}))};
    fnd::Array values;
    for (const auto& [field, summation] : {std::pair{"f0", "SUM"}, {"f3", "MAX"}, {"f6", "AVG"}})
        values.push_back(fnd::Value(pivotBenchEntry(
            {{"field", fnd::Value(field)}, {"summation", pivotBenchEnum("Summation", summation)}})));
    return pivotBenchEntry({{"rows", fnd::Value(rows)},
                            {"values", fnd::Value(values)},
                            {"functionId", fnd::Value("bench-pivot")}});
}

class FiledRows : public tq::TQKPivotReportControllerDelegate {
  public:
    void pivotReportDidUpdate(tq::TQKPivotReportController&) override { ++updates; }
    long updates = 0;
};

struct PivotFixture {
    tqbench::TempFolder folder{"tqbench-pivot"};
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<FiledRows> delegate = std::make_shared<FiledRows>();
    std::shared_ptr<tq::TQKPivotReportController> pivot;

    PivotFixture() {
        tq::TQMFunction::registerClasses();
        store = tqbench::openSharedStoreIn(folder.path(), "Bench");
        tqbench::addWideSchema(*store, false);
        tqbench::insertWideRows(*store, {kItems, kRegions, [](int i) { return tqbench::scatteredName(i, kItems); }, std::string("r1")});
        // A status-like text of 7 values, spread over the regions.
        store->executeUpdateQuery("update north_sales_Bench set f1 = 'S' || ((f0 * 31) % 7)");
        tqbench::addFunctionSchema(*store);
        tqbench::saveItemsJson(*store, "Function", kFunctionItems);
        pivot = tq::TQKPivotReportController::create(pivotBenchReport(), delegate);
    }
};

PivotFixture& pivotFixture() {
    static PivotFixture f;
    return f;
}

// The pivot reads its rows on the store's background queue and files them on
// the queue that asked: it waits for them as a screen does, the read ended
// and the main queue run.
void waitForRows() {
    fnd::testing::waitUntilIdle(60);
    fnd::testing::drainMainQueue();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The statement run by hand on the read-only connection, every column of
// every row read; answers the seconds and the rows.
double handStatement(tq::TQMDataManager& store, const std::string& sql, long& rows) {
    const auto start = std::chrono::steady_clock::now();
    rows = 0;
    auto db = store.readOnlyDB();
    auto result = db->executeQuery(sql, {});
    while (result.next()) {
        benchmark::DoNotOptimize(result.stringForColumn(0));
        for (int column = 1; column < result.columnCount(); ++column)
            benchmark::DoNotOptimize(result.isNull(column) ? 0.0 : result.doubleForColumn(column));
        ++rows;
    }
    return secondsSince(start);
}

std::size_t filedGroups(const tq::TQKPivotReportController& pivot) {
    return pivot.numberOfClusers() > 0 && pivot.numberOfStacks(0) > 0 ? pivot.numberOfIndexes(0, 0) : 0;
}

void reportPivot(benchmark::State& state, const tqbench::RatioFigure& figure, std::size_t groups, long handRows) {
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
    if (groups == 0 || static_cast<long>(groups) != handRows) {
        state.SkipWithError("the pivot filed other groups than the hand statement reads");
        return;
    }
    figure.report(state);
}

void BM_PivotDepth0(benchmark::State& state) {
    auto& f = pivotFixture();
    tqbench::RatioFigure figure("pivot depth 0 / its statement by hand", "depth0_per_hand");
    long handRows = 0;
    std::size_t groups = 0;
    // The statement the engine runs, known after its first fetch.
    f.pivot->fetchData();
    waitForRows();
    const std::string statement = f.pivot->lastStatement();
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                f.pivot->fetchData();
                waitForRows();
                const double seconds = secondsSince(start);
                groups = filedGroups(*f.pivot);
                return seconds;
            },
            [&] { return handStatement(*f.store, statement, handRows); }));
    }
    if (f.pivot->lastError()) state.SkipWithError(f.pivot->lastError()->description().c_str());
    else if (f.pivot->lastStatement() != statement) state.SkipWithError("the pivot ran another statement");
    state.SetLabel(statement);
    if (!state.error_occurred()) reportPivot(state, figure, groups, handRows);
}

void BM_PivotDrillDown(benchmark::State& state) {
    auto& f = pivotFixture();
    tqbench::RatioFigure figure("pivot drill-down / its statement by hand", "drill_per_hand");
    long handRows = 0;
    std::size_t groups = 0;
    // The statement the drill-down runs, known after a first one; the way
    // back up is outside both sides' time.
    f.pivot->fetchData();
    waitForRows();
    f.pivot->subGraph(0, 0, 0);
    waitForRows();
    const std::string statement = f.pivot->lastStatement();
    f.pivot->superGraph();
    waitForRows();
    std::string drilled;
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                const bool down = f.pivot->subGraph(0, 0, 0) != nullptr;
                waitForRows();
                const double seconds = secondsSince(start);
                groups = down ? filedGroups(*f.pivot) : 0;
                drilled = f.pivot->lastStatement();
                f.pivot->superGraph();
                waitForRows();
                return seconds;
            },
            [&] { return handStatement(*f.store, statement, handRows); }));
    }
    if (f.pivot->lastError()) state.SkipWithError(f.pivot->lastError()->description().c_str());
    else if (drilled != statement) state.SkipWithError("the drill-down ran another statement");
    state.SetLabel(statement);
    if (!state.error_occurred()) reportPivot(state, figure, groups, handRows);
}

}  // namespace

BENCHMARK(BM_PivotDepth0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));
BENCHMARK(BM_PivotDrillDown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));

BENCHMARK_MAIN();
