// What keeping the word lookup tables costs, against the same work without
// them, both sides in the same rounds (taking turns going first):
// (a) a first sync: 100k received items of the wide type, whose name and
//     region are searched, saved in batches of 5000 as the first download
//     saves them, then the word generation that the optimization after it
//     runs; with the word index kept against without it (target <= 1.5);
// (b) one device edit of an item's name that keeps its common words (the
//     region's, held by every item, and a name word held by a tenth of a
//     percent of them) on a type of 100k items against the same edit on 10k
//     (target <= 2: the edit's cost does not grow with the store).
// (c) the first start after an update, whose word tables are of an older
//     fold, on a store of 100k items: what the host's thread waits for at
//     its start (the open, then the steps the controller's start runs
//     before it returns), against the same start of a store whose words
//     are current (target <= 1.5: the rebuild runs after, off that thread).
// Items are made batch by batch outside the timing, as both sides get them.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/FileLocations.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

const int kSyncItems = tqbench::sized(100000, 2000);
const int kBatch = tqbench::sized(5000, 500);
const int kBigType = tqbench::sized(100000, 2000);
const int kSmallType = tqbench::sized(10000, 500);

// The sync controller as the store sees it, switched by the benchmark.
class UpkeepSync : public tqbench::BenchSyncServices {
  public:
    std::atomic<bool> synced{true};
    std::atomic<bool> words{true};
    bool zelmoreHasSynced() const override { return synced; }
    bool requiresOldstyleWordlookup() const override { return words; }
};

std::shared_ptr<UpkeepSync> services() {
    static auto sync = std::make_shared<UpkeepSync>();
    return sync;
}

std::string nameOf(int i) { return "customer" + std::to_string(i) + " word" + std::to_string(i % 1000); }
std::string regionOf(int i) { return "region" + std::to_string(i % 100) + " common"; }

// A store of the wide type, name and region searched, in a folder of its own.
struct UpkeepStore {
    tqbench::TempFolder folder{"tqbench-words"};
    std::shared_ptr<tq::TQMDataManager> store;

    explicit UpkeepStore(const std::string& name) {
        fnd::FileLocations::setRoot(folder.path());
        tq::SyncServices::setShared(services());
        store = std::make_shared<tq::TQMDataManager>();
        tq::StoreServices::setShared(store);
        store->openDatabaseWithName(name);
        tqbench::addWideSchema(*store, true, true);
    }
    ~UpkeepStore() {
        tq::StoreServices::setShared(nullptr);
        store->closeDatabase();
    }
};

fnd::Array receivedBatch(tq::TQMDataManager& store, int from, int count) {
    auto schema = store.itemSchemaByNameForItemType("Bench");
    fnd::Array items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = from; i < from + count; ++i) {
        fnd::Dictionary data{{"name", fnd::Value(nameOf(i))}, {"region", fnd::Value(regionOf(i))}};
        for (int f = 0; f < 18; ++f)
            data.insert_or_assign("f" + std::to_string(f),
                                  f % 3 == 0 ? fnd::Value(i + f) : fnd::Value("value " + std::to_string(f)));
        fnd::Dictionary headers{{"type", fnd::Value("Bench")},
                                {"clientId", fnd::Value("C" + std::to_string(i))},
                                {"id", fnd::Value("S" + std::to_string(i))}};
        auto item = store.itemInstanceForItemSchema(
            schema, fnd::Dictionary{{"headers", fnd::Value(std::move(headers))}, {"data", fnd::Value(std::move(data))}},
            true, false);
        items.push_back(fnd::Value(item));
    }
    return items;
}

// One first sync into a new store; its seconds: the batches' saves and the
// generation that ends the download.
double firstSync(bool withWords, bool& complete) {
    services()->words = withWords;
    services()->synced = false;
    UpkeepStore side(withWords ? "Words" : "Plain");
    double seconds = 0;
    using Clock = std::chrono::steady_clock;
    for (int from = 0; from < kSyncItems; from += kBatch) {
        const fnd::Array items = receivedBatch(*side.store, from, kBatch);
        const auto start = Clock::now();
        complete = side.store->saveItemsFromArray(items) && complete;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    services()->synced = true;
    const auto start = Clock::now();
    complete = side.store->generateWordLookupsAndRecordThem(nullptr) && complete;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (withWords) {
        // Every item's words are there.
        auto rows = side.store->readOnlyDB()->executeQuery(
            "select length(itemList) - length(replace(itemList, ',', '')) + 1 from north_sales_Bench_Regions_WORDLOOKUP "
            "where word = 'common'");
        complete = rows.next() && rows.longLongForColumn(0) == kSyncItems && complete;
    }
    services()->words = true;
    return seconds;
}

void BM_FirstSyncWithWordsVsWithout(benchmark::State& state) {
    tqbench::RatioFigure figure("first sync of 100k items with word index / without", "words_per_plain",
                                tqbench::FigureTarget::atMost(1.5));
    bool complete = true;
    for (auto _ : state) {
        state.SetIterationTime(
            figure.takeTurns([&] { return firstSync(true, complete); }, [&] { return firstSync(false, complete); }));
    }
    if (!complete) {
        state.SkipWithError("a sync was not stored whole");
        return;
    }
    figure.report(state);
}

// A store of `count` items as a first sync leaves it, words generated, and
// the item an edit renames.
struct EditedStore {
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<tq::TQMItem> item;
    int edits = 0;

    EditedStore(const std::string& name, int count) {
        store = std::make_shared<tq::TQMDataManager>();
        store->openDatabaseWithName(name);
        tqbench::addWideSchema(*store, true, true);
        tqbench::insertWideRows(*store, {count, 100, nameOf, std::nullopt});
        store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
            db.executeUpdate("update north_sales_Bench set region = region || ' common'");
        });
        store->generateWordLookupsAndRecordThem(nullptr);
        auto items = store->fetchItemsFromSqlQuery("select * from north_sales_Bench where h_clientId = 'C5'",
                                                   store->itemSchemaByNameForItemType("Bench"), nullptr, false, {});
        if (!items.empty()) item = items.front().objectAs<tq::TQMItem>();
    }
    // Renames the item, keeping "word5" and its region's words.
    bool edit() {
        tq::StoreServices::setShared(store);
        item->setValueForKey("name", fnd::Value("customer5 renamed" + std::to_string(++edits % 2) + " word5"));
        return store->persistItem(item);
    }
};

void BM_DeviceEditOnABigTypeVsASmallOne(benchmark::State& state) {
    services()->synced = true;
    services()->words = true;
    tqbench::TempFolder folder("tqbench-edit");
    fnd::FileLocations::setRoot(folder.path());
    tq::SyncServices::setShared(services());
    EditedStore big("Big", kBigType);
    EditedStore small("Small", kSmallType);
    if (!big.item || !small.item) {
        state.SkipWithError("no item to edit");
        return;
    }
    tqbench::RatioFigure figure("device edit keeping common words on 100k items / on 10k", "big_per_small",
                                tqbench::FigureTarget::atMost(2.0));
    bool saved = true;
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound([&] { saved = big.edit() && saved; }, [&] { saved = small.edit() && saved; }));
    }
    auto found = big.store->wordLookupWithSearchText("renamed", "Bench", {"name"});
    if (!saved || !found || big.store->allItemsOfType("Bench", found).size() != 1) {
        state.SkipWithError("an edit was not stored with its words");
        return;
    }
    tq::StoreServices::setShared(nullptr);
    big.store->closeDatabase();
    small.store->closeDatabase();
    figure.report(state);
}

// The host's start over the store: opened before the sync client is
// there, then the open's sync-state steps the controller's start runs on
// the host's thread.
double hostStart(const std::shared_ptr<tq::TQMDataManager>& store, bool& complete) {
    using Clock = std::chrono::steady_clock;
    tq::SyncServices::setShared(nullptr);
    const auto start = Clock::now();
    complete = store->openDatabaseWithName("Updated") && complete;
    tq::SyncServices::setShared(services());
    store->completeOpenWithSyncState(tq::TQMDataManager::Words::Later);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void setWordFold(tq::TQMDataManager& store, const char* fold) {
    store.writerQueue()->inDatabase([fold](tq::SqlDatabase& db) {
        db.executeUpdate("insert or replace into TQM_metadata (key, value) values ('wordLookupFold', ?)",
                         {fnd::Value(fold)});
    });
}

void BM_FirstStartAfterAnUpdateVsAPlainStart(benchmark::State& state) {
    services()->synced = true;
    services()->words = true;
    tqbench::TempFolder folder("tqbench-update");
    fnd::FileLocations::setRoot(folder.path());
    tq::SyncServices::setShared(services());
    auto store = std::make_shared<tq::TQMDataManager>();
    store->openDatabaseWithName("Updated");
    tqbench::addWideSchema(*store, true, true);
    tqbench::insertWideRows(*store, {kBigType, 100, nameOf, std::nullopt});
    bool complete = store->generateWordLookupsAndRecordThem(nullptr);
    std::string current;
    {
        auto rows =
            store->readOnlyDB()->executeQuery("select value from TQM_metadata where key = 'wordLookupFold'");
        if (rows.next()) current = rows.stringForColumn(0);
    }
    store->closeDatabase();
    tqbench::RatioFigure figure("first start after an update of 100k items / a plain start",
                                "update_per_plain", tqbench::FigureTarget::atMost(1.5));
    for (auto _ : state) {
        state.SetIterationTime(figure.takeTurns(
            [&] {
                // The release before left its words of an older fold.
                complete = store->openDatabaseWithName("Updated") && complete;
                setWordFold(*store, "caseFolded");
                store->closeDatabase();
                const double seconds = hostStart(store, complete);
                complete = store->wordLookupsAwaitRebuild() && complete;
                setWordFold(*store, current.c_str());
                store->closeDatabase();
                return seconds;
            },
            [&] {
                const double seconds = hostStart(store, complete);
                complete = !store->wordLookupsAwaitRebuild() && complete;
                store->closeDatabase();
                return seconds;
            }));
    }
    if (!complete || current.empty()) {
        state.SkipWithError("a start did not open the store as expected");
        return;
    }
    figure.report(state);
}

BENCHMARK(BM_FirstSyncWithWordsVsWithout)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(5));
BENCHMARK(BM_DeviceEditOnABigTypeVsASmallOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(100));
BENCHMARK(BM_FirstStartAfterAnUpdateVsAPlainStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tqbench::rounds(10));

}  // namespace

BENCHMARK_MAIN();
