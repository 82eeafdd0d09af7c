// A store changing hands: the previous owner's store with its unsent change
// is set aside and comes back whole with its owner, and only files the user
// alone could have written come back with it.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "foundation/testing/NotificationRecorder.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMZelmoreEvent.h"

namespace {

namespace fs = std::filesystem;
using storetest::StoreFixture;
using tq::TQMZelmoreEvent;

class StoreOwnerTest : public StoreFixture {
  protected:
    void TearDown() override {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        StoreFixture::TearDown();
    }
};

TEST_F(StoreOwnerTest, AStoreSetAsideComesBackWithItsChangeButWithoutALinkPlacedBesideIt) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C1", "Order", "Save");
    ASSERT_TRUE(store->hasUnsentChanges());

    ASSERT_EQ(store->changeStoreOwner("alice", "bob"), std::nullopt);
    EXPECT_EQ(store->storeOwner(), std::optional<std::string>("bob"));
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 0);
    const std::string aside = store->storeSetAsidePath("alice");
    ASSERT_TRUE(fs::is_regular_file(aside));

    // A log file beside the store set aside, placed there as a link to a
    // file of someone else's choosing: SQLite would replay and write it.
    const std::string target = dir.path() + "/elsewhere";
    std::ofstream(target) << "not a log";
    fs::remove(aside + "-wal");  // the store's own, emptied when it was set aside
    fs::create_symlink(target, aside + "-wal");

    ASSERT_EQ(store->changeStoreOwner("bob", "alice"), std::nullopt);
    EXPECT_EQ(store->storeOwner(), std::optional<std::string>("alice"));
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1) << "her change is back";
    EXPECT_FALSE(fs::is_symlink(store->databasePath() + "-wal"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside + "-wal")));
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a log");
}

// A change of hands that cannot be made whole is not made: the previous
// owner's store, its mark and its unsent change stay as they were.
TEST_F(StoreOwnerTest, AChangeThatCannotBeMadeWholeLeavesThePreviousStoreAsItWas) {
    struct Case {
        const char* name;
        // Blocks the change: before it starts, or at one of its steps.
        std::function<void(tq::TQMDataManager&)> before;
        std::function<void(const std::string& step)> atStep;
    };
    const auto blockWithFolder = [](const std::string& path) {
        fs::create_directories(path + "/x");
        std::ofstream(path + "/x/f") << "x";
    };
    const std::vector<Case> cases{
        {"the place to set it aside is taken",
         [&](tq::TQMDataManager& s) { blockWithFolder(s.storeSetAsidePath("alice")); }, nullptr},
        {"the store of the next owner cannot come back", nullptr,
         [this](const std::string& step) {
             if (step == "setAside") tq::TQMDataManager::removeStoreFilesAt(store->storeSetAsidePath("bob"));
         }},
        {"the store of the next owner cannot be opened", nullptr,
         [this](const std::string& step) {
             if (step == "broughtBack") std::ofstream(store->databasePath()) << std::string(4096, 'x');
         }},
        {"the store of the next owner takes no mark", nullptr,
         [this](const std::string& step) {
             if (step != "opened") return;
             store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
                 ASSERT_TRUE(
                     db.executeUpdate("create trigger refuseMark before insert on TQM_metadata "
                                      "begin select raise(abort, 'read only'); end",
                                      {}));
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open());
        ASSERT_TRUE(store->setStoreOwner("alice"));
        store->openSubmitEvent("C1", "Order", "Save");
        // Bob has a store set aside that would come back.
        fs::create_directories(store->storesSetAsideFolder());
        {
            std::ofstream(store->storeSetAsidePath("bob")) << "";
            fs::permissions(store->storeSetAsidePath("bob"), fs::perms::owner_read | fs::perms::owner_write);
        }
        if (c.before) c.before(*store);
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(c.atStep);

        const auto failure = store->changeStoreOwner("alice", "bob");
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty());
        EXPECT_EQ(store->storeOwner(), std::optional<std::string>("alice"));
        EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1) << "her change stays";
        EXPECT_FALSE(fs::is_regular_file(store->storeSetAsidePath("alice"))) << "hers is in place, not aside";
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        store->closeDatabase();
        fs::remove_all(store->storesSetAsideFolder());
        tq::TQMDataManager::removeStoreFilesAt(store->databasePath());
    }
}

// Past the bound the store set aside longest ago goes with its unsent
// changes, and the host hears whose they were and which.
TEST_F(StoreOwnerTest, TheBoundDeletesTheOldestStoreSetAsideAndTellsTheHostWhatWasLost) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    ASSERT_TRUE(open());
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    ASSERT_TRUE(store->setStoreOwner(owner(0)));
    for (std::size_t i = 0; i < bound; ++i) {
        store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
        if (i == 0) store->openSubmitEvent("B0", "Order", "Delete");
        ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
    }
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u) << "the bound is not reached yet";
    // The first set aside is the oldest, whatever its file's clock says.
    std::error_code error;
    fs::last_write_time(store->storeSetAsidePath(owner(0)), fs::file_time_type::clock::now() - std::chrono::hours(1),
                        error);
    ASSERT_FALSE(error);

    store->openSubmitEvent("C" + std::to_string(bound), "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner(owner(bound), owner(bound + 1)), std::nullopt);
    EXPECT_FALSE(fs::exists(store->storeSetAsidePath(owner(0))));
    for (std::size_t i = 1; i <= bound; ++i) EXPECT_TRUE(fs::exists(store->storeSetAsidePath(owner(i)))) << i;
    EXPECT_EQ(discarded.count(), 0u) << "posted on the main queue";
    fnd::testing::drainMainQueue();
    const auto records = discarded.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].onMainThread);
    EXPECT_EQ(records[0].object["owner"], fnd::Value(owner(0)));
    EXPECT_EQ(records[0].object["clientIds"], fnd::Value(fnd::Array{fnd::Value("B0"), fnd::Value("C0")}));
}

// The host hears of exactly what the bound deleted: a store left aside with
// nothing unsent (a change of hands killed once it was made) goes without a
// word, and a store that could not be deleted is not reported lost.
TEST_F(StoreOwnerTest, TheBoundTellsTheHostOnlyOfChangesItDeleted) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    ASSERT_TRUE(open());
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    ASSERT_TRUE(store->setStoreOwner(owner(0)));
    // owner-0 held nothing unsent, and the change was killed once made.
    tq::TQMDataManager::setOwnerChangeStepHookForTesting([](const std::string& step) {
        if (step == "marked") throw std::runtime_error("killed");
    });
    EXPECT_THROW(store->changeStoreOwner(owner(0), owner(1)), std::runtime_error);
    tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
    ASSERT_TRUE(fs::exists(store->storeSetAsidePath(owner(0))));
    // Something at a store's place that cannot be deleted.
    const std::string stuck = store->storesSetAsideFolder() + "/stuck.sqlite";
    fs::create_directories(stuck + "/x");
    std::error_code error;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(store->storeSetAsidePath(owner(0)), old, error);
    fs::last_write_time(stuck, old - std::chrono::hours(1), error);
    for (std::size_t i = 1; i < bound; ++i) {
        store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
        ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
    }
    EXPECT_TRUE(fs::exists(store->storeSetAsidePath(owner(0)))) << "the bound is not passed yet";
    store->openSubmitEvent("C" + std::to_string(bound), "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner(owner(bound), owner(bound + 1)), std::nullopt);
    ASSERT_EQ(store->changeStoreOwner(owner(bound + 1), owner(bound + 2)), std::nullopt);
    EXPECT_FALSE(fs::exists(store->storeSetAsidePath(owner(0))));
    EXPECT_TRUE(fs::exists(stuck));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u) << "nothing unsent was deleted";
}

// A store set aside for a user's kept filters alone counts toward the bound
// like one with unsent changes; when the bound deletes it, the host hears
// whose filters were lost and which.
TEST_F(StoreOwnerTest, TheBoundTellsTheHostOfTheFiltersItDeleted) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    ASSERT_TRUE(open());
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    ASSERT_TRUE(store->setStoreOwner(owner(0)));
    for (const char* key : {"Order_filter", "Customer_filter"}) {
        auto kept = tq::TQMQueryFilter::queryFilterAndFilters(
            {tq::TQMFilter::initWithField("city", fnd::Value("Riverton"), 8)});
        ASSERT_TRUE(store->setQueryFilter(kept, key));
    }
    for (std::size_t i = 0; i <= bound; ++i) {
        if (i > 0) store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
        ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
        std::error_code error;
        fs::last_write_time(store->storeSetAsidePath(owner(i)),
                            fs::file_time_type::clock::now() - std::chrono::hours(bound + 1 - i), error);
        ASSERT_FALSE(error);
        if (i == 0) EXPECT_TRUE(fs::exists(store->storeSetAsidePath(owner(0)))) << "her filters are kept";
    }
    EXPECT_FALSE(fs::exists(store->storeSetAsidePath(owner(0))));
    fnd::testing::drainMainQueue();
    const auto records = discarded.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].object["owner"], fnd::Value(owner(0)));
    EXPECT_EQ(records[0].object["clientIds"], fnd::Value(fnd::Array{}));
    EXPECT_EQ(records[0].object["filterKeys"],
              fnd::Value(fnd::Array{fnd::Value("Customer_filter"), fnd::Value("Order_filter")}));
}

// The bound never takes a store of the user signing in (one kept beside
// hers for its turn at the next start), nor counts it against the others.
TEST_F(StoreOwnerTest, TheBoundKeepsTheStoresOfTheUserSigningIn) {
    ASSERT_TRUE(open());
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    auto age = [&](const std::string& path, std::size_t hours) {
        std::error_code error;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours), error);
        ASSERT_FALSE(error);
    };
    ASSERT_TRUE(store->setStoreOwner(owner(0)));
    store->openSubmitEvent("C0", "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner(owner(0), owner(1)), std::nullopt);
    // Hers waits kept beside, the oldest of all.
    std::string beside = store->storeSetAsidePath(owner(0));
    beside.replace(beside.size() - std::string(".sqlite").size(), std::string::npos, "-1.sqlite");
    fs::rename(store->storeSetAsidePath(owner(0)), beside);
    ASSERT_NO_FATAL_FAILURE(age(beside, bound + 2));
    for (std::size_t i = 1; i < bound; ++i) {
        store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
        ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
        ASSERT_NO_FATAL_FAILURE(age(store->storeSetAsidePath(owner(i)), bound + 1 - i));
    }
    store->openSubmitEvent("C-last", "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner(owner(bound), owner(0)), std::nullopt);
    EXPECT_TRUE(fs::exists(beside)) << "the signed-in user's own store was taken by the bound";
    EXPECT_TRUE(fs::exists(store->storeSetAsidePath(owner(1)))) << "hers are not counted against the bound";
}

// A folder of stores set aside that another user owns is never deleted with
// what it holds: a change that would set a store with unsent changes aside
// in it is refused instead.
TEST_F(StoreOwnerTest, AFolderOfAnotherUserIsNotDeletedWithItsStores) {
    ASSERT_TRUE(open());
    const std::string folder = store->storesSetAsideFolder();
    fs::create_directories(folder);
    std::ofstream(folder + "/waiting.sqlite") << "someone's changes";
    if (::chown(folder.c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "only a privileged user can give a folder away";
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C1", "Order", "Save");

    const auto failure = store->changeStoreOwner("alice", "bob");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("could not be set aside"), std::string::npos) << *failure;
    EXPECT_TRUE(fs::exists(folder + "/waiting.sqlite"));
    EXPECT_EQ(store->storeOwner(), std::optional<std::string>("alice"));
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1);
}

// A store waiting with unsent changes where another is set aside under the
// same owner (left there by a change cut short) is kept beside it, not
// deleted unread.
TEST_F(StoreOwnerTest, AStoreWaitingWithChangesIsNotReplacedByAnotherOfTheSameOwner) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    ASSERT_TRUE(open());
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C1", "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner("alice", "bob"), std::nullopt);
    // A second store marked as alice's takes the place, with a change of its own.
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C2", "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner("alice", "carol"), std::nullopt);

    std::vector<std::string> waiting;
    for (const auto& entry : fs::directory_iterator(store->storesSetAsideFolder()))
        waiting.push_back(entry.path().filename().string());
    std::size_t stores = 0;
    for (const auto& name : waiting) stores += name.size() > 7 && name.substr(name.size() - 7) == ".sqlite";
    EXPECT_EQ(stores, 2u) << ::testing::PrintToString(waiting);
    ASSERT_EQ(store->changeStoreOwner("carol", "alice"), std::nullopt);
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1) << "the newer comes back";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u);
}

// What only the device keeps for a user (a filter kept under a key) is not
// on the server: her store is set aside for it as for an unsent change, and
// comes back with her after another user logged in and out. A store holding
// neither is still deleted.
TEST_F(StoreOwnerTest, AUsersFiltersKeptOnTheDeviceComeBackWithHerStore) {
    for (bool filter : {true, false}) {
        SCOPED_TRACE(filter ? "a filter kept" : "nothing kept");
        ASSERT_TRUE(open());
        ASSERT_TRUE(store->setStoreOwner("alice"));
        if (filter) {
            auto kept = tq::TQMQueryFilter::queryFilterAndFilters(
                {tq::TQMFilter::initWithField("city", fnd::Value("Riverton"), 8)});
            ASSERT_TRUE(store->setQueryFilter(kept, "Customer_filter"));
        }
        ASSERT_EQ(store->changeStoreOwner("alice", "bob"), std::nullopt);
        EXPECT_EQ(fs::exists(store->storeSetAsidePath("alice")), filter);
        ASSERT_EQ(store->changeStoreOwner("bob", "carol"), std::nullopt);
        ASSERT_EQ(store->changeStoreOwner("carol", "alice"), std::nullopt);
        EXPECT_EQ(store->storeOwner(), std::optional<std::string>("alice"));
        auto back = store->queryFilterForKey("Customer_filter");
        EXPECT_EQ(back != nullptr, filter);
        if (back) EXPECT_EQ(back->allFilters().size(), 1u);
        const std::string folder = store->storesSetAsideFolder();
        store->dropDatabase();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

}  // namespace

namespace {

// Her filters reach a store set aside for alice by another path too: a
// second store marked as hers (a change cut short) set aside where hers
// waits with only a filter keeps that one beside it, as one with an unsent
// change is kept.
TEST_F(StoreOwnerTest, AStoreWaitingWithAUsersFiltersIsNotReplacedByAnotherOfTheSameOwner) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(store->setStoreOwner("alice"));
    auto kept = tq::TQMQueryFilter::queryFilterAndFilters(
        {tq::TQMFilter::initWithField("city", fnd::Value("Riverton"), 8)});
    ASSERT_TRUE(store->setQueryFilter(kept, "Customer_filter"));
    ASSERT_EQ(store->changeStoreOwner("alice", "bob"), std::nullopt);
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C2", "Order", "Save");
    ASSERT_EQ(store->changeStoreOwner("alice", "carol"), std::nullopt);

    std::size_t stores = 0, withFilter = 0;
    for (const auto& entry : fs::directory_iterator(store->storesSetAsideFolder())) {
        if (entry.path().extension() != ".sqlite") continue;
        ++stores;
        tq::SqlDatabase db(entry.path().string());
        ASSERT_TRUE(db.open(tq::SqlDatabase::OpenMode::ReadOnly));
        tq::SqlResultSet rows = db.executeQuery("select 1 from TQM_stickyFilters where key = 'Customer_filter'");
        withFilter += rows.next();
    }
    EXPECT_EQ(stores, 2u);
    EXPECT_EQ(withFilter, 1u) << "alice's filter is kept on the device";
}

}  // namespace

namespace {

// The bound's notice of a deleted store outlives a kill at each of its
// steps, twice over (the second kill at the restart or at the next change
// of hands): the host hears of it once, from what was recorded before the
// delete, and no record is left.
TEST_F(StoreOwnerTest, TheBoundsNoticeOfADeletedStoreOutlivesAKillAtEachStep) {
    struct Case {
        std::vector<std::string> kills;  // each step once, in this order
    };
    const std::vector<Case> cases{
        {{"discardRecorded", "discardRecorded"}},
        {{"discardRecorded", "discarded"}},
        {{"discarded", "discardToTell", "discardToTell"}},
    };
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.kills));
        fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
        ASSERT_TRUE(open());
        ASSERT_TRUE(store->setStoreOwner(owner(0)));
        store->openSubmitEvent("C0", "Order", "Save");
        for (std::size_t i = 0; i < bound; ++i) {
            if (i > 0) store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
            ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
            std::error_code error;
            fs::last_write_time(store->storeSetAsidePath(owner(i)),
                                fs::file_time_type::clock::now() - std::chrono::hours(bound + 1 - i), error);
        }
        auto kills = c.kills;
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([&kills](const std::string& step) {
            if (kills.empty() || step != kills.front()) return;
            kills.erase(kills.begin());
            throw std::runtime_error("killed at " + step);
        });
        // A new process over the same files: the main queue's blocks died
        // with the old one, and the store opens before anything else runs.
        const auto restart = [&] {
            store->closeDatabase();
            store = makeStore();
            ASSERT_TRUE(open());
            try {
                store->tellOfStoresDiscardedUntold();
            } catch (const std::runtime_error&) {
            }
        };
        // Changes of hands past the bound, each followed by a start, until
        // the oldest is gone.
        for (std::size_t i = bound; i < bound + 3 && fs::exists(store->storeSetAsidePath(owner(0))); ++i) {
            store->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
            try {
                store->changeStoreOwner(owner(i), owner(i + 1));
            } catch (const std::runtime_error&) {
            }
            ASSERT_NO_FATAL_FAILURE(restart());
            ASSERT_NO_FATAL_FAILURE(restart());
        }
        ASSERT_NO_FATAL_FAILURE(restart());
        fnd::testing::drainMainQueue();
        EXPECT_TRUE(kills.empty()) << "not cut where asked";
        EXPECT_FALSE(fs::exists(store->storeSetAsidePath(owner(0))));
        std::vector<fnd::Value> told;
        for (const auto& r : discarded.records())
            if (r.object["owner"] == fnd::Value(owner(0))) told.push_back(r.object["clientIds"]);
        EXPECT_EQ(told, std::vector<fnd::Value>{fnd::Value(fnd::Array{fnd::Value("C0")})});
        for (const auto& entry : fs::directory_iterator(store->storesSetAsideFolder()))
            EXPECT_NE(entry.path().extension(), ".discarded") << "a record is left: " << entry.path();
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        const std::string folder = store->storesSetAsideFolder();
        store->dropDatabase();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

// The process's descriptors open on a file whose path starts with `prefix`
// (one removed too): what stores no longer in use still hold.
std::vector<std::string> descriptorsOnFilesUnder(const std::string& prefix) {
    std::vector<std::string> held;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (!linkError && target.rfind(prefix, 0) == 0) held.push_back(target);
    }
    return held;
}

// Threads that read the store when told to and are idle otherwise, as the
// threads of a pool are between their work.
class ReadingThreads {
  public:
    ReadingThreads(tq::TQMDataManager& store, int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, &store] {
                int seen = 0;
                for (;;) {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || round_ != seen; });
                    if (stop_) return;
                    seen = round_;
                    lock.unlock();
                    auto rows = store.executeSelect("SELECT count(*) FROM sqlite_master");
                    const bool read = rows.next() && rows.intForColumn(0) > 0;
                    rows.close();
                    lock.lock();
                    failed_ += !read;
                    ++done_;
                    changed_.notify_all();
                }
            });
    }
    ~ReadingThreads() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    // Every thread reads once; answers how many reads failed.
    int readOnce() {
        std::unique_lock lock(mutex_);
        ++round_;
        done_ = 0;
        failed_ = 0;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_ == static_cast<int>(threads_.size()); });
        return failed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = 0;
    int done_ = 0;
    int failed_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Every change of hands closes the previous store on every thread, idle ones
// too: its files, set aside or removed, hold no descriptor of the process
// and no disk. A read under way as its store closes reads on to its end.
TEST_F(StoreOwnerTest, AStoreThatChangedHandsIsOpenOnNoThread) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(store->setStoreOwner("alice"));
    {
        auto cursor = store->executeSelect("SELECT name FROM sqlite_master");
        ASSERT_TRUE(cursor.next());
        store->closeDatabase();
        int rowsAfter = 0;
        while (cursor.next()) ++rowsAfter;
        EXPECT_GT(rowsAfter, 0) << "the cursor read on";
        ASSERT_TRUE(open());
    }
    ReadingThreads readers(*store, 4);
    const std::string setAside = store->storesSetAsideFolder() + "/";
    const char* owners[] = {"alice", "bob"};
    for (int change = 0; change < 6; ++change) {
        const std::string from = owners[change % 2];
        const std::string to = owners[(change + 1) % 2];
        // alice's store holds a change and is set aside; bob's holds none and is removed.
        if (from == "alice") store->openSubmitEvent("C" + std::to_string(change), "Order", "Save");
        ASSERT_EQ(readers.readOnce(), 0) << "change " << change;
        EXPECT_EQ(readOne("SELECT count(*) > 0 FROM sqlite_master"), "1");

        ASSERT_EQ(store->changeStoreOwner(from, to), std::nullopt) << "change " << change;
        EXPECT_EQ(store->storeOwner(), std::optional<std::string>(to));
        EXPECT_EQ(descriptorsOnFilesUnder(setAside), std::vector<std::string>{}) << "change " << change;
    }
    EXPECT_EQ(readers.readOnce(), 0);
}

// A store let go without closeDatabase (a host's own instance, dropped) is
// closed on every thread too: idle threads would otherwise hold its files
// until they read it again, which they never do.
TEST_F(StoreOwnerTest, AStoreLetGoWithoutClosingIsOpenOnNoThread) {
    ASSERT_TRUE(open());
    const std::string storeFiles = fnd::FileLocations::documentsDir() + "/Store.sqlite";
    {
        ReadingThreads readers(*store, 3);
        ASSERT_EQ(readers.readOnce(), 0);
        EXPECT_EQ(readOne("SELECT count(*) > 0 FROM sqlite_master"), "1");
        ASSERT_FALSE(descriptorsOnFilesUnder(storeFiles).empty());

        std::weak_ptr<tq::TQMDataManager> released = store;
        store.reset();
        fnd::testing::waitUntilIdle();
        ASSERT_TRUE(released.expired());
        EXPECT_EQ(descriptorsOnFilesUnder(storeFiles), std::vector<std::string>{});
    }
    store = std::make_shared<tq::TQMDataManager>();
}

}  // namespace
