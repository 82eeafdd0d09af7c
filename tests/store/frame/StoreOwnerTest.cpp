// A store changing hands: the previous owner's store with its unsent change
// is set aside and comes back whole with its owner, and only files the user
// alone could have written come back with it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "StoreFixture.h"
#include "foundation/testing/NotificationRecorder.h"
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

}  // namespace
