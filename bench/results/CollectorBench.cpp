// The collector's walk of 100k stored rows read in pages (a local paged
// search beside a live list, as one aggregate) while rows arrive at the top
// of the live list 500 times a second, beside the same walk without
// arrivals, in the same rounds (the side that goes first alternating). The
// live list is read on the main queue, which this thread runs.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsAggregated.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"
#include "support/RatioFigure.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
const int kLiveRows = tqbench::sized(1000, 100);
constexpr double kArrivalsPerSecond = 500;

using Fixture = tqbench::ScatteredWideStore;

Fixture& fixture() {
    static Fixture f("Collector", kItems);
    return f;
}

// A list held in memory and changed on the main queue, newest row first,
// that records where rows arrive as a live list does.
class LiveList : public tq::results::TQMSearchResults {
  public:
    LiveList(tq::TQMItemSchemaPtr schema, int rows) : schema_(std::move(schema)) {
        for (int i = 0; i < rows; ++i) rows_.push_back(row("L" + std::to_string(i)));
    }
    std::int64_t numberOfSections() const override { return 1; }
    std::int64_t numberOfRowsInSection(std::int64_t s) const override {
        return s == 0 ? static_cast<std::int64_t>(rows_.size()) : 0;
    }
    std::int64_t count() const override { return numberOfRowsInSection(0); }
    bool didReceiveLastPage() const override { return true; }
    std::shared_ptr<fnd::DispatchQueue> readQueue() const override { return fnd::DispatchQueue::main(); }
    bool recordsRowChanges() const override { return true; }
    tq::results::ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override {
        return path.row() < rows_.size() ? rows_[path.row()] : nullptr;
    }
    void arrive() {
        auto item = row("N" + std::to_string(++arrived_));
        rows_.insert(rows_.begin(), item);
        recordRowChange(0, true, item);
        reportNewRows();
    }

  private:
    tq::results::ItemPtr row(const std::string& id) const {
        auto item = tq::TQMItem::initWithItemSchema(schema_);
        item->header()->setClientId(id);
        return item;
    }
    tq::TQMItemSchemaPtr schema_;
    tq::results::Items rows_;
    int arrived_ = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One walk to its end; with arrivals, a thread sends one to the main queue
// every 1/500 s until the walk has ended. Answers the seconds and the rows.
double walk(Fixture& f, bool arrivals, std::size_t& rows) {
    auto live = std::make_shared<LiveList>(f.schema, kLiveRows);
    auto paged = tq::results::TQMSearchResultsSQLitePaginated::create(
        "from north_sales_Bench t", std::string("t"), false, std::string("name"), true, "Bench", nullptr, false,
        250, false, std::nullopt, false);
    auto both = tq::results::TQMSearchResultsAggregated::create({live, paged});
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::thread sender;
    if (arrivals)
        sender = std::thread([&] {
            const auto step = std::chrono::duration<double>(1.0 / kArrivalsPerSecond);
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                std::weak_ptr<LiveList> weak = live;
                fnd::DispatchQueue::main()->async([weak] {
                    if (auto list = weak.lock()) list->arrive();
                });
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
                std::this_thread::sleep_until(next);
            }
        });
    const auto start = std::chrono::steady_clock::now();
    auto collector = tq::results::TQMSearchResultsCollector::collect(
        both, [&](tq::results::TQMSearchResultsCollector&, const std::optional<tq::results::Items>& items) {
            rows = items ? items->size() : 0;
            done.store(true);
        });
    // The main queue runs until the walk has ended (arrivals keep it busy:
    // it is never empty meanwhile).
    fnd::testing::runUntil([&] { return done.load(); }, 600);
    const double seconds = secondsSince(start);
    stop.store(true);
    if (sender.joinable()) sender.join();
    fnd::testing::drainMainQueue();
    fnd::testing::waitUntilIdle(60);
    fnd::testing::drainMainQueue();
    return seconds;
}

void BM_CollectorWalkUnderArrivals(benchmark::State& state) {
    auto& f = fixture();
    std::size_t underArrivals = 0, without = 0;
    tqbench::RatioFigure figure("collector walk of 100k rows under 500 arrivals/s / the same walk without",
                                "arrivals_per_quiet", tqbench::FigureTarget::atMost(1.5));
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns([&] { return walk(f, true, underArrivals); },
                                                [&] { return walk(f, false, without); }));
    }
    figure.report(state);
    if (without != static_cast<std::size_t>(kItems + kLiveRows) || underArrivals < without)
        state.SkipWithError("a walk missed rows");
    state.counters["rows"] = static_cast<double>(underArrivals);
}

BENCHMARK(BM_CollectorWalkUnderArrivals)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(3));

}  // namespace

BENCHMARK_MAIN();
