// A store changing hands: the previous owner's store with its unsent change
// is set aside and comes back whole with its owner, and only files the user
// alone could have written come back with it.
#include <filesystem>
#include <fstream>

#include "StoreFixture.h"
#include "store/TQMZelmoreEvent.h"

namespace {

namespace fs = std::filesystem;
using storetest::StoreFixture;
using tq::TQMZelmoreEvent;

class StoreOwnerTest : public StoreFixture {};

TEST_F(StoreOwnerTest, AStoreSetAsideComesBackWithItsChangeButWithoutALinkPlacedBesideIt) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(store->setStoreOwner("alice"));
    store->openSubmitEvent("C1", "Order", "Save");
    ASSERT_TRUE(store->hasUnsentChanges());

    ASSERT_TRUE(store->changeStoreOwner("alice", "bob"));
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

    ASSERT_TRUE(store->changeStoreOwner("bob", "alice"));
    EXPECT_EQ(store->storeOwner(), std::optional<std::string>("alice"));
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1) << "her change is back";
    EXPECT_FALSE(fs::is_symlink(store->databasePath() + "-wal"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside + "-wal")));
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a log");
}

}  // namespace
