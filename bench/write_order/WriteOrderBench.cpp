// What the store's order of writes costs (the entry each row write and
// removal renews, the reads of a copy's entries by its ids, the server times
// recorded): each bulk path timed with it beside the same path on the same
// rows with its two triggers dropped, in the same rounds, the side that goes
// first alternating ("library / baseline", median of three rounds):
// - a first sync of 100k received copies in batches of 5,000 (each one
//   transaction, as before the first download is done), into an empty type;
// - a whole-type replace of 100k rows by 100k copies;
// - a truncation of 100k rows;
// and, with the bookkeeping on, a poll page of 250 received copies (of rows
// written together, as a download writes them) over a type of 100k rows
// beside the same over 10k: the cost of a page should not grow with the
// type more than it grows with the bookkeeping off (shown beside it); and,
// last (it adds 149 types to the store), an indexed read of one row on
// another connection (this thread's reader) after a received page, beside
// the same read after a local edit, with 150 types: a page that changed the
// schema would have every reader read it again and prepare anew.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/RunLoop.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"

namespace {

const int kBigType = tqbench::sized(100000, 2000);
const int kSmallType = tqbench::sized(10000, 500);
const int kSyncBatch = tqbench::sized(5000, 500);
constexpr int kPollPage = 250;
const int kPolls = tqbench::sized(20, 2);
const int kRounds = static_cast<int>(tqbench::rounds(3));

struct Fixture {
    tqbench::TempStore temp{"WriteOrder", "tqwriteorder"};
    const std::shared_ptr<tq::TQMDataManager>& store = temp.store();
    tq::TQMItemSchemaPtr schema = tqbench::addWideSchema(*store, false);

    // The bookkeeping of the type's writes on (its triggers made) or off.
    void bookkeeping(bool on) {
        if (on) {
            store->recordWritesOfTable(*schema);
        } else {
            store->executeUpdateQuery("DROP TRIGGER IF EXISTS tqm_order_written_north_sales_Bench");
            store->executeUpdateQuery("DROP TRIGGER IF EXISTS tqm_order_removed_north_sales_Bench");
        }
    }
    // No rows and no entries, as before a first download.
    void empty() {
        bookkeeping(false);
        store->executeUpdateQuery("DELETE FROM north_sales_Bench");
        store->executeUpdateQuery("DELETE FROM TQM_writeOrder");
        store->executeUpdateQuery("DELETE FROM TQM_tableWrites");
    }
    // `count` rows as a download left them, each with its entry.
    void fill(int count) {
        empty();
        bookkeeping(true);
        tqbench::insertWideRows(*store,
                                {count, 10, [](int i) { return "customer" + std::to_string(i); }, {}});
        // The fill's pages go to the file now, not into a timed write.
        store->executeUpdateQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

// The sync services of a first download, not yet done: each batch is then
// written as one page, in one transaction, as a real first sync writes it.
class FirstDownloadServices : public tqbench::BenchSyncServices {
  public:
    bool zelmoreHasSynced() const override { return false; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Copies first .. end-1 as the server sends them: client id "C<i>", server
// id "S<i>", the server's time, and the wide type's fields.
fnd::Array copies(int first, int end, const std::string& stamp) {
    fnd::Array items;
    items.reserve(static_cast<std::size_t>(end - first));
    for (int i = first; i < end; ++i) {
        fnd::Dictionary data{{"name", fnd::Value("customer" + std::to_string(i))},
                             {"region", fnd::Value("R" + std::to_string(i % 10))}};
        for (int f = 0; f < 18; ++f)
            data["f" + std::to_string(f)] =
                f % 3 == 0 ? fnd::Value(i + f) : fnd::Value("copy " + std::to_string(f));
        auto item = tq::TQMItem::initWithType("Bench", std::move(data), std::nullopt);
        item->header()->setClientId("C" + std::to_string(i));
        item->header()->setId("S" + std::to_string(i));
        item->header()->setValueForKey("updatedAt", fnd::Value(stamp));
        items.push_back(fnd::Value(item));
    }
    return items;
}

double secondsOf(const std::function<bool()>& work, bool& failed) {
    const auto start = std::chrono::steady_clock::now();
    failed |= !work();
    fnd::RunLoop::main()->runPending();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One figure: `prepare` sets the rows up (untimed) and answers the work to
// time, once with the bookkeeping on and once off.
void onAgainstOff(benchmark::State& state, const std::string& name, const std::string& counter, double target,
                  const std::function<std::function<bool()>(bool on)>& prepare) {
    tqbench::RatioFigure figure(name, counter, tqbench::FigureTarget::atMost(target));
    bool failed = false;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto side = [&](bool on) {
                return [&, on] {
                    auto work = prepare(on);
                    return secondsOf(work, failed);
                };
            };
            state.SetIterationTime(figure.takeTurns(side(true), side(false)));
        }
    }
    if (failed) state.SkipWithError("a write failed");
    figure.report(state);
}

void BM_FirstSync(benchmark::State& state) {
    auto& f = fixture();
    onAgainstOff(state, "first sync of 100k, order of writes kept / not kept", "first_sync", 1.15,
                 [&](bool on) {
                     f.empty();
                     f.bookkeeping(on);
                     auto batches = std::make_shared<std::vector<fnd::Array>>();
                     for (int first = 0; first < kBigType; first += kSyncBatch)
                         batches->push_back(copies(first, first + kSyncBatch, "2026-03-01T10:00:00Z"));
                     return std::function<bool()>([&f, batches] {
                         tq::SyncServices::setShared(std::make_shared<FirstDownloadServices>());
                         bool ok = true;
                         for (auto& batch : *batches) {
                             fnd::Array stored;
                             ok = f.store->saveReceivedItems(batch, stored) && ok;
                             batch.clear();
                         }
                         tq::SyncServices::setShared(std::make_shared<tqbench::BenchSyncServices>());
                         return ok;
                     });
                 });
}

void BM_WholeTypeReplace(benchmark::State& state) {
    auto& f = fixture();
    onAgainstOff(state, "whole-type replace of 100k, order of writes kept / not kept", "replace", 1.3,
                 [&](bool on) {
                     f.fill(kBigType);
                     f.bookkeeping(on);
                     auto reply = std::make_shared<fnd::Array>(copies(0, kBigType, "2026-03-01T10:00:00Z"));
                     const auto asked = f.store->writeMark();
                     return std::function<bool()>(
                         [&f, reply, asked] { return f.store->replaceItemsOfType("Bench", *reply, asked); });
                 });
}

void BM_Truncation(benchmark::State& state) {
    auto& f = fixture();
    onAgainstOff(state, "truncation of 100k, order of writes kept / not kept", "truncation", 1.3,
                 [&](bool on) {
                     f.fill(kBigType);
                     f.bookkeeping(on);
                     return std::function<bool()>([&f] { return f.store->truncateType("Bench"); });
                 });
}

// Polls of 250 copies of rows already there, spread over the type: the type
// of 100k rows against the type of 10k, with the bookkeeping on and, for
// the growth the rows' own tables bring, with it off.
void pollPages(benchmark::State& state, bool bookkeeping) {
    auto& f = fixture();
    tqbench::RatioFigure figure(std::string("poll page over 100k rows / over 10k rows, order of writes ") +
                                    (bookkeeping ? "kept" : "not kept"),
                                bookkeeping ? "poll_page" : "poll_page_base",
                                bookkeeping ? tqbench::FigureTarget::atMost(1.2) : tqbench::FigureTarget{});
    bool failed = false;
    const auto polls = [&](int rows) {
        f.fill(rows);
        f.bookkeeping(bookkeeping);
        std::vector<fnd::Array> pages;
        for (int poll = 0; poll < kPolls; ++poll) {
            fnd::Array page;
            // A poll brings the copies the server changed since the last:
            // rows written together, as they were downloaded together.
            const int first = (poll * 7919 * kPollPage) % (rows - kPollPage);
            pages.push_back(
                copies(first, first + kPollPage, "2026-03-01T10:0" + std::to_string(poll % 10) + ":00Z"));
        }
        return secondsOf(
                   [&] {
                       bool ok = true;
                       for (const auto& page : pages) {
                           fnd::Array stored;
                           ok = f.store->saveReceivedItems(page, stored) && ok;
                       }
                       return ok;
                   },
                   failed) /
               kPolls;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round)
            state.SetIterationTime(
                figure.takeTurns([&] { return polls(kBigType); }, [&] { return polls(kSmallType); }));
    }
    if (failed) state.SkipWithError("a poll failed");
    figure.report(state);
}

void BM_PollPage(benchmark::State& state) {
    pollPages(state, true);
}
void BM_PollPageWithoutBookkeeping(benchmark::State& state) {
    pollPages(state, false);
}

// Pages and edits of one copy each, the read after each timed alone.
void BM_ReadAfterPage(benchmark::State& state) {
    const int kTypes = tqbench::sized(150, 10);
    const int kReadRounds = static_cast<int>(tqbench::rounds(15));
    const int kWritesPerRound = tqbench::sized(50, 5);
    auto& f = fixture();
    for (int type = 1; type < kTypes; ++type) {
        tqbench::addSchemaJson(*f.store, R"({"type":"Kind)" + std::to_string(type) +
                                             R"(","category":"sales","community":"north","fields":[
            {"name":"name","dataType":"string","primary":true},{"name":"region","dataType":"string"},
            {"name":"qty","dataType":"int"},{"name":"note","dataType":"string"}]})");
    }
    f.fill(kSmallType);
    tqbench::RatioFigure figure("read on another connection after a received page / after a local edit, "
                                "150 types",
                                "read_after_page", tqbench::FigureTarget::atMost(1.5));
    // A row of the received half (C4321 of 10k).
    const std::string read = "SELECT name, f1 FROM north_sales_Bench WHERE h_clientId = 'C" +
                             std::to_string(kSmallType * 4321 / 10000) + "'";
    bool failed = false;
    const auto timedRead = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto rows = f.store->executeSelect(read);
        failed |= !rows.next();
        rows.close();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int next = 0;
    // Each side writes one copy, lets the main queue take its notices, then
    // reads; the reads' times are summed.
    const auto side = [&](bool received) {
        return [&, received] {
            double seconds = 0;
            for (int i = 0; i < kWritesPerRound; ++i) {
                // Apart: a row with a local change waiting keeps received copies out.
                const int row = (received ? 0 : kSmallType / 2) + (next++ * 131) % (kSmallType / 2);
                fnd::Array copy = copies(row, row + 1, "2026-03-01T11:00:00Z");
                if (received) {
                    fnd::Array stored;
                    failed |= !f.store->saveReceivedItems(copy, stored);
                } else {
                    failed |= !f.store->transactCreateOrUpdateWithItem(copy[0].objectAs<tq::TQMItem>());
                }
                fnd::RunLoop::main()->runPending();
                seconds += timedRead();
            }
            return seconds;
        };
    };
    timedRead();  // the reader's connection made
    for (auto _ : state) {
        for (int round = 0; round < kReadRounds; ++round)
            state.SetIterationTime(figure.takeTurns(side(true), side(false)));
    }
    if (failed) state.SkipWithError("a write or a read failed");
    figure.report(state);
}

BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));
BENCHMARK(BM_WholeTypeReplace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));
BENCHMARK(BM_Truncation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));
BENCHMARK(BM_PollPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));
BENCHMARK(BM_PollPageWithoutBookkeeping)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));
BENCHMARK(BM_ReadAfterPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(1));

}  // namespace

BENCHMARK_MAIN();
