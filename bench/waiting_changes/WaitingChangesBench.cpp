// The store's event table holds an event for every item a first sync took
// (verify events, 100k here); every statement on it searches an index, so
// what a write costs follows what it writes, not the table's size.
// - A catch-up: a received page of 1,000 newer copies of orders whose
//   user's change waits (each merged under its change, its submit event
//   opened again), beside the same page of orders with none waiting ("1,000
//   waiting / none", target at most 1.5).
// - A screen's save of one order beside the 100k events, against the same
//   save with the events moved out of the table ("beside 100k events /
//   beside none", target at most 1.5).
// Both sides in the same rounds, taking turns going first; copies and edits
// are made outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/RunLoop.h"
#include "store/TQMDataManager.h"
#include "support/BenchRounds.h"
#include "support/BenchStore.h"
#include "support/RatioFigure.h"

namespace {

const int kOrders = tqbench::sized(100000, 2000);
const int kCatchUp = tqbench::sized(1000, 50);
const int kPage = tqbench::sized(5000, 500);
const std::string kVerify = std::to_string(tq::TQMZelmoreEvent::kVerify);

const char* kOrderSchema =
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"},{"name":"note","dataType":"string"},
                  {"name":"qty","dataType":"int"}]})";

std::shared_ptr<tq::TQMItem> serverOrder(int i, const std::string& revision, int qty) {
    auto order = tq::TQMItem::initWithType("Order",
                                           {{"code", fnd::Value("K" + std::to_string(i))},
                                            {"note", fnd::Value("note " + std::to_string(i))},
                                            {"qty", fnd::Value(qty)}},
                                           std::nullopt);
    order->header()->setClientId("C" + std::to_string(i));
    order->header()->setId("S" + std::to_string(i));
    order->header()->setRevisionId(revision);
    return order;
}

struct Fixture {
    tqbench::TempStore temp{"Orders", "tqwaiting"};
    const std::shared_ptr<tq::TQMDataManager>& store = temp.store();
    bool ready = true;

    Fixture() {
        tqbench::addSchemaJson(*store, kOrderSchema);
        for (int first = 0; first < kOrders && ready; first += kPage) {
            fnd::Array page;
            page.reserve(kPage);
            for (int i = first; i < first + kPage; ++i) page.push_back(fnd::Value(serverOrder(i, "r0", 1)));
            // As a first sync leaves them: each with its verify event.
            ready = store->saveItemsFromArray(page, false) && store->openVerifyEvents(page);
            fnd::RunLoop::main()->runPending();
        }
        // The user's changes waiting to be sent: orders 0 to 999.
        for (int i = 0; i < kCatchUp && ready; ++i) {
            auto mine = store->itemOfType("Order", "C" + std::to_string(i));
            if (!mine) {
                ready = false;
                break;
            }
            mine->setValueForKey("note", fnd::Value("mine " + std::to_string(i)));
            ready = store->transactCreateOrUpdateWithItem(mine);
        }
        fnd::RunLoop::main()->runPending();
        ready = ready && store->executeUpdateQuery("CREATE TABLE bench_events_aside AS SELECT * FROM zelmore_events "
                                                   "WHERE eventType = " + kVerify);
        store->executeUpdateQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double secondsOf(const std::function<bool()>& write, bool& failed) {
    const auto start = std::chrono::steady_clock::now();
    failed |= !write();
    fnd::RunLoop::main()->runPending();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The office's newer copies of orders [first, first + kCatchUp).
fnd::Array catchUpOf(int first, int round) {
    fnd::Array page;
    page.reserve(kCatchUp);
    for (int i = first; i < first + kCatchUp; ++i)
        page.push_back(fnd::Value(serverOrder(i, "r" + std::to_string(round), round + 1)));
    return page;
}

void BM_CatchUpOverWaitingChangesVsNone(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the orders were not stored");
        return;
    }
    tqbench::RatioFigure figure("catch-up of 1,000 copies, 100k orders and events: 1,000 waiting / none",
                                "waiting_per_none", tqbench::FigureTarget::atMost(1.5));
    bool failed = false;
    int round = 0;
    for (auto _ : state) {
        ++round;
        state.SetIterationTime(figure.takeTurns(
            [&] {
                const fnd::Array page = catchUpOf(0, round);
                fnd::Array stored;
                return secondsOf([&] { return f.store->saveReceivedItems(page, stored); }, failed);
            },
            [&] {
                const fnd::Array page = catchUpOf(kOrders / 2, round);
                fnd::Array stored;
                return secondsOf([&] { return f.store->saveReceivedItems(page, stored); }, failed);
            }));
    }
    // The waiting orders took the office's qty under the user's note, and
    // still wait; the others are the office's copies.
    auto waiting = f.store->itemOfType("Order", "C0");
    auto other = f.store->itemOfType("Order", "C" + std::to_string(kOrders / 2));
    failed |= !waiting || waiting->valueForKey("qty").intValue() != round + 1 ||
              waiting->valueForKey("note").stringValue() != "mine 0" || !other ||
              other->valueForKey("qty").intValue() != round + 1 ||
              f.store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) != kCatchUp;
    if (failed) {
        state.SkipWithError("a copy was not stored or merged");
        return;
    }
    figure.report(state);
}

void BM_SaveBesideEventsVsNone(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the orders were not stored");
        return;
    }
    tqbench::RatioFigure figure("save of one order: beside 100k events / beside none", "events_per_none",
                                tqbench::FigureTarget::atMost(1.5));
    bool failed = false;
    bool eventsIn = true;
    const auto setEvents = [&](bool in) {
        if (eventsIn == in) return;
        failed |= !f.store->executeUpdateQuery(in ? "INSERT INTO zelmore_events SELECT * FROM bench_events_aside"
                                                  : "DELETE FROM zelmore_events WHERE eventType = " + kVerify);
        eventsIn = in;
    };
    // An order no catch-up touches, edited each round.
    const auto save = [&](int i, int round) {
        auto order = f.store->itemOfType("Order", "C" + std::to_string(i));
        if (!order) return failed = true, 0.0;
        order->setValueForKey("note", fnd::Value("edited " + std::to_string(round)));
        return secondsOf([&] { return f.store->transactCreateOrUpdateWithItem(order); }, failed);
    };
    int round = 0;
    for (auto _ : state) {
        ++round;
        const int i = kOrders / 4 + round % 1000;
        state.SetIterationTime(figure.takeTurns(
            [&] {
                setEvents(true);
                return save(i, round);
            },
            [&] {
                setEvents(false);
                return save(i + 1000, round);
            }));
    }
    setEvents(true);
    if (failed) {
        state.SkipWithError("a save failed");
        return;
    }
    figure.report(state);
}

BENCHMARK(BM_CatchUpOverWaitingChangesVsNone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));
BENCHMARK(BM_SaveBesideEventsVsNone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(100));

}  // namespace

BENCHMARK_MAIN();
