/*
 * Feeds changes and deletes straight into a TQMChangeNotificationManager and checks what reaches
 * the default notification center. The fixture's observer stores the posted object and whether it
 * ran on the main thread, under a mutex because posts and reads can come from different threads.
 * After a plain broadcast a test calls drain(), which lets the post happen before it is counted.
 * After a waiting broadcast the posts are read without drain(), since its promise is that the
 * observers have already run.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using tq::TQMChangeNotificationManager;
using tq::TQMItem;

// With no schema the item has no type of its own, so the header is filled by hand. An empty name
// leaves that header field unset.
std::shared_ptr<TQMItem> item(const std::string& type, const std::string& clientId, const std::string& name = "") {
    auto it = TQMItem::initWithItemSchema(nullptr, false);
    it->header()->setType(type);
    it->header()->setClientId(clientId);
    if (!name.empty()) it->header()->setValueForKey("name", fnd::Value(name));
    return it;
}

class ChangeNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        token = fnd::NotificationCenter::defaultCenter().addObserver(
            tq::kTQMItemsChangeNotification, fnd::Value(), nullptr, [this](const fnd::Notification& n) {
                std::lock_guard lock(mutex);
                onMain.push_back(fnd::Thread::isMainThread());
                posts.push_back(n.object);
                // The whole payload travels in the notification's object.
                EXPECT_TRUE(n.userInfo.isNil());
            });
    }
    // The observer captures this, so it has to go before the fixture does.
    void TearDown() override { fnd::NotificationCenter::defaultCenter().removeObserver(token); }

    std::vector<fnd::Value> drain() {
        // Background work finishes first, as it may still hand something to the main queue, which
        // the next call then runs.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        std::lock_guard lock(mutex);
        return posts;
    }
    static std::vector<std::string> keys(const fnd::Value& dict) {
        std::vector<std::string> out;
        for (const auto& [k, v] : dict.dictionary()) out.push_back(k);
        return out;
    }

    TQMChangeNotificationManager collector;
    fnd::ObserverToken token;
    std::mutex mutex;
    std::vector<fnd::Value> posts;
    std::vector<bool> onMain;
};

TEST_F(ChangeNotificationTest, OneBatchIsPostedOnceOnTheMainQueue) {
    auto first = item("Customer", "C1", "first");
    auto later = item("Customer", "C1", "later");
    collector.itemChanged(first);
    collector.itemChanged(later);
    collector.itemChanged(item("Customer", ""));        // leaves the type behind
    collector.itemChanged(item("", "X1"));              // no type: dropped
    collector.itemChanged(item("Note", "N1"));
    collector.deletedItemOfType("Customer", "C1");
    // Deletes are kept as a list, so the repeated C1 appears twice, whereas the second change of
    // C1 above replaced the first.
    collector.deletedItemOfType("Customer", "C1");
    collector.deletedItemOfType("Other", "");
    collector.broadcast();
    collector.broadcast();  // nothing pending: silent
    auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(onMain, (std::vector<bool>{true}));
    const fnd::Value& object = got[0];
    EXPECT_EQ(object["source"], fnd::Value("Zelmore"));
    EXPECT_EQ(keys(object["changes"]), (std::vector<std::string>{"Customer", "Note"}));
    EXPECT_EQ(keys(object["changes"]["Customer"]), (std::vector<std::string>{"C1"}));
    EXPECT_EQ(object["changes"]["Customer"]["C1"].objectAs<TQMItem>(), later);
    EXPECT_EQ(object["deletes"]["Customer"], fnd::Value(fnd::Array{fnd::Value("C1"), fnd::Value("C1")}));
    EXPECT_EQ(object["deletes"]["Other"], fnd::Value(fnd::Array{}));

    collector.deletedItem(first);
    collector.broadcastFromSource(std::nullopt);
    got = drain();
    ASSERT_EQ(got.size(), 2u);
    // Without a source the object has no "source" key at all, while "changes" stays present though
    // it is empty.
    EXPECT_EQ(keys(got[1]), (std::vector<std::string>{"changes", "deletes"}));
    EXPECT_TRUE(got[1]["changes"].dictionary().empty());
}

TEST_F(ChangeNotificationTest, AWaitingBroadcastFromAnotherThreadReturnsAfterTheObserversRan) {
    std::vector<fnd::Dictionary> edgeSaw;
    // 99 is a count the posts never reach here, so the 0 expected below shows that the edge
    // creator ran, and ran before the post.
    std::size_t postsWhenEdgesRan = 99;
    collector.setPendingEdgeCreator([&](const fnd::Dictionary& changes) {
        std::lock_guard lock(mutex);
        edgeSaw.push_back(changes);
        postsWhenEdgesRan = posts.size();
    });
    auto a = fnd::DispatchQueue::serial("writer a");
    auto b = fnd::DispatchQueue::serial("writer b");
    // Two queues feed the same collector, and both contributions must end up in one batch.
    a->sync([&] { collector.itemsChanged({fnd::Value(item("Customer", "C1")), fnd::Value(item("Customer", "C2"))}); });
    b->sync([&] { collector.itemsChanged({fnd::Value(item("Note", "N1"))}); });

    std::atomic<bool> returned{false};
    std::size_t postsAtReturn = 0;
    std::thread third([&] {
        collector.broadcastFromSource(std::string("Zelmore"), true);
        {
            std::lock_guard lock(mutex);
            postsAtReturn = posts.size();
        }
        collector.itemChanged(item("Customer", "C3"));  // after the call: next batch
        returned = true;
    });
    // The main thread has to keep serving its queue here: joining at once would block the post
    // that the third thread is waiting for.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return returned.load(); }));
    third.join();
    EXPECT_EQ(postsAtReturn, 1u);
    ASSERT_EQ(edgeSaw.size(), 1u);
    EXPECT_EQ(postsWhenEdgesRan, 0u);
    EXPECT_EQ(edgeSaw[0].size(), 2u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(keys(posts[0]["changes"]["Customer"]), (std::vector<std::string>{"C1", "C2"}));
        EXPECT_EQ(keys(posts[0]["changes"]["Note"]), (std::vector<std::string>{"N1"}));
    }
    collector.broadcast();
    auto got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(keys(got[1]["changes"]["Customer"]), (std::vector<std::string>{"C3"}));
}

TEST_F(ChangeNotificationTest, AWaitingBroadcastOnTheMainThreadPostsInline) {
    collector.itemChanged(item("Customer", "C1"));
    collector.broadcastFromSource(std::string("Zelmore"), true);
    std::lock_guard lock(mutex);
    // No drain() comes first: the post must have happened inside the call, on this very thread.
    EXPECT_EQ(posts.size(), 1u);
}

}  // namespace
