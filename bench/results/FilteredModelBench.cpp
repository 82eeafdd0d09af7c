// The filtered item model beside a sorted std::vector with the same
// comparator, in the same run. Each benchmark times the model (manual time)
// and reports the baseline of the same work and the ratio as counters:
//
// - moves: 5,000 single-item changes to a 50,000-row model, each moving its
//   row, through onItemUpdate and the main queue; baseline: lower_bound,
//   erase and insert on the vector. Target: ratio <= 3.
// - placements: 20,000 load placements (onItemUpdate(item, false)); baseline:
//   the same sorted inserts into the vector. Target: ratio <= 3.
// - memory: heap growth of making 50,000 items and holding them in the model,
//   beside making the same items and holding them in one array. Target:
//   ratio <= 1.5.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQKFilteredItemModel.h"
#include "statements/TQMFunction.h"
#include "support/BenchStore.h"

namespace {

using tq::results::TQKFilteredItemModel;
using ItemPtr = std::shared_ptr<tq::TQMItem>;
using Clock = std::chrono::steady_clock;

struct ModelFixture {
    tqbench::TempStore temp{"FilteredModel"};
    tq::TQMItemSchemaPtr schema = tqbench::addWideSchema(*temp.store(), false);

    // A model over "Bench" ordered by the int field "f0"; the function has
    // no paged kind installed, so it starts empty.
    std::shared_ptr<TQKFilteredItemModel> model() const {
        auto function = std::make_shared<tq::TQMFunction>();
        function->setDataDict(fnd::Dictionary{{"functionType", fnd::Value("/Function/functionType[SQLiteQuery]")},
                                              {"itemType", fnd::Value("Bench")},
                                              {"function", fnd::Value("{}")}});
        return TQKFilteredItemModel::create(function, nullptr, false, {}, std::string("f0"), true);
    }
};

ModelFixture& modelFixture() {
    static ModelFixture f;
    return f;
}

ItemPtr benchItem(int id, int value) {
    auto item = tq::TQMItem::initWithType(
        "Bench", {{"name", fnd::Value("n" + std::to_string(id))}, {"f0", fnd::Value(value)}}, std::nullopt);
    item->header()->setClientId("C" + std::to_string(id));
    return item;
}

std::vector<ItemPtr> benchItems(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<ItemPtr> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) items.push_back(benchItem(i, static_cast<int>(random() % 1000000)));
    return items;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void report(benchmark::State& state, double modelSeconds, double baselineSeconds) {
    state.SetIterationTime(modelSeconds);
    state.counters["baseline_ms"] = baselineSeconds * 1000;
    state.counters["ratio"] = baselineSeconds > 0 ? modelSeconds / baselineSeconds : 0;
}

void BM_FilteredModelMoves(benchmark::State& state) {
    const int kRows = tqbench::sized(50000, 2000), kMoves = tqbench::sized(5000, 200);
    auto& f = modelFixture();
    const auto items = benchItems(kRows, 7);
    std::mt19937 random(11);
    std::vector<std::pair<int, ItemPtr>> moves;  // (row id, new version)
    for (int i = 0; i < kMoves; ++i) {
        const int id = static_cast<int>(random() % kRows);
        moves.emplace_back(id, benchItem(id, static_cast<int>(random() % 1000000)));
    }
    for (auto _ : state) {
        auto model = f.model();
        for (const auto& item : items) model->onItemUpdate(item, false);
        fnd::testing::drainMainQueue();
        auto less = [&model](const ItemPtr& a, const ItemPtr& b) { return model->compareItems(a, b) < 0; };
        std::vector<ItemPtr> sorted = items;
        std::sort(sorted.begin(), sorted.end(), less);
        std::vector<ItemPtr> current = items;  // the version each row holds

        auto start = Clock::now();
        for (const auto& [id, version] : moves) model->onItemUpdate(version, true);
        fnd::testing::drainMainQueue();
        const double modelTime = seconds(start);

        start = Clock::now();
        for (const auto& [id, version] : moves) {
            auto old = std::lower_bound(sorted.begin(), sorted.end(), current[id], less);
            sorted.erase(old);
            sorted.insert(std::lower_bound(sorted.begin(), sorted.end(), version, less), version);
            current[id] = version;
        }
        const double baselineTime = seconds(start);
        benchmark::DoNotOptimize(sorted.data());
        if (model->count() != kRows) state.SkipWithError("rows lost");
        report(state, modelTime, baselineTime);
        model->destroy();
    }
}
BENCHMARK(BM_FilteredModelMoves)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(3));

void BM_FilteredModelLoadPlacements(benchmark::State& state) {
    const int kItems = tqbench::sized(20000, 1000);
    auto& f = modelFixture();
    const auto items = benchItems(kItems, 5);
    for (auto _ : state) {
        auto model = f.model();
        auto start = Clock::now();
        for (const auto& item : items) model->onItemUpdate(item, false);
        fnd::testing::drainMainQueue();
        const double modelTime = seconds(start);

        auto less = [&model](const ItemPtr& a, const ItemPtr& b) { return model->compareItems(a, b) < 0; };
        start = Clock::now();
        std::vector<ItemPtr> sorted;
        for (const auto& item : items) sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), item, less), item);
        const double baselineTime = seconds(start);
        benchmark::DoNotOptimize(sorted.data());
        if (model->count() != kItems) state.SkipWithError("rows lost");
        report(state, modelTime, baselineTime);
        model->destroy();
    }
}
BENCHMARK(BM_FilteredModelLoadPlacements)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(5));

// Bytes the allocator has handed out; where another allocator stands in
// (a sanitizer build), the resident set instead.
std::size_t heapInUse() {
    const std::size_t used = mallinfo2().uordblks;
    if (used > 0) return used;
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_FilteredModelMemory(benchmark::State& state) {
    const int kRows = tqbench::sized(50000, 2000);
    auto& f = modelFixture();
    for (auto _ : state) {
        auto model = f.model();
        fnd::testing::drainMainQueue();
        std::size_t before = heapInUse(), peak = before;
        {
            const auto items = benchItems(kRows, 3);
            for (const auto& item : items) model->onItemUpdate(item, false);
            fnd::testing::drainMainQueue();
            peak = std::max(peak, heapInUse());
        }
        const double modelGrowth = static_cast<double>(peak - before);
        model->destroy();
        model.reset();
        fnd::testing::drainMainQueue();

        before = heapInUse();
        peak = before;
        {
            std::vector<ItemPtr> array;
            array.reserve(kRows);
            for (auto& item : benchItems(kRows, 3)) array.push_back(std::move(item));
            peak = std::max(peak, heapInUse());
            benchmark::DoNotOptimize(array.data());
        }
        const double arrayGrowth = static_cast<double>(peak - before);
        state.SetIterationTime(1e-3);
        state.counters["model_MB"] = modelGrowth / 1e6;
        state.counters["baseline_MB"] = arrayGrowth / 1e6;
        state.counters["ratio"] = arrayGrowth > 0 ? modelGrowth / arrayGrowth : 0;
    }
}
BENCHMARK(BM_FilteredModelMemory)->UseManualTime()->Iterations(tqbench::rounds(1));

}  // namespace
