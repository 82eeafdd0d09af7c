/*
 * Checks which observers are called, in what order and on which thread, when a list is notified or
 * a notification is posted. Handlers run inside the post in registration order, unless the
 * observer names an executor, which then receives the call as a queued block. Tokens stand for
 * single registrations, and both kinds of registry may be changed from inside a handler. The
 * center tests each use a center of their own, while the recorder test goes through the
 * process-wide default center and has to drain the main queue to see posts sent there.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ObserverList.h"
#include "foundation/Thread.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"

namespace fnd {
namespace {

using fnd::testing::NotificationRecorder;

TEST(ObserverListTest, ChangesDuringNotifyApplyToTheNextNotify) {
    ObserverList<std::function<void(int)>> list;
    std::vector<std::string> calls;
    // The first observer refers to these tokens, and second is assigned only after that observer
    // is registered, so both have to exist beforehand.
    ObserverToken second, added;
    list.add([&](int n) {
        calls.push_back("first " + std::to_string(n));
        if (n == 1) {
            // A removal takes effect within the running notify, so second is never called. The
            // observer added next is held back until the following notify, which gives "first 1",
            // then "first 2" and "added 2".
            list.remove(second);
            added = list.add([&](int m) { calls.push_back("added " + std::to_string(m)); });
        }
    });
    second = list.add([&](int n) { calls.push_back("second " + std::to_string(n)); });
    list.notify(1);
    list.notify(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2", "added 2"}));
    // A default token stands for no registration, so there is nothing to remove.
    EXPECT_FALSE(list.remove(ObserverToken()));
    EXPECT_FALSE(list.remove(second));  // already gone
    EXPECT_TRUE(list.remove(added));
    EXPECT_EQ(list.size(), 1u);
}

TEST(ObserverListTest, TokensAreDistinctEvenForEqualObservers) {
    ObserverList<std::function<void()>> list;
    int calls = 0;
    auto f = [&] { ++calls; };
    auto a = list.add(f);
    auto b = list.add(f);
    EXPECT_NE(a, b);
    // The same function was added twice. Removal goes by token and not by comparing functions, so
    // the registration behind b stays and is called once.
    list.remove(a);
    list.notify();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list.contains(b));
}

class NotificationCenterTest : public ::testing::Test {
  protected:
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, PostIsSynchronousInRegistrationOrderAndFiltersByNameAndSender) {
    auto senderA = std::make_shared<Object>();
    auto senderB = std::make_shared<Object>();
    std::vector<std::string> calls;
    // An empty Value as the sender accepts posts from anyone, and a null executor means the
    // handler runs on the poster's thread.
    center.addObserver("Changed", Value(), nullptr, [&](const Notification& n) {
        calls.push_back("any:" + n.userInfo["k"].stringValue());
    });
    center.addObserver("Changed", Value(senderA), nullptr,
                       [&](const Notification&) { calls.push_back("fromA"); });
    center.addObserver("Other", Value(), nullptr, [&](const Notification&) { calls.push_back("other"); });
    center.addObserver("", Value(), nullptr,
                       [&](const Notification& n) { calls.push_back("all:" + n.name); });

    Value info;
    info.set("k", "v");
    center.post("Changed", Value(senderA), info);
    // The sender is B, so the handler filtered on A stays silent. No info is passed, so looking up
    // k gives an empty text and the entry reads just "any:".
    center.post("Changed", Value(senderB));
    EXPECT_EQ(calls, (std::vector<std::string>{"any:v", "fromA", "all:Changed", "any:", "all:Changed"}));
}

TEST_F(NotificationCenterTest, SenderFilterUsesIdentityForObjectsNotEquality) {
    struct Same : Object {
        // Any two of these objects compare equal, so a filter that used isEqual would wrongly let
        // the post from other through.
        bool isEqual(const Object&) const override { return true; }
    };
    auto one = std::make_shared<Same>();
    auto other = std::make_shared<Same>();
    int calls = 0;
    center.addObserver("N", Value(one), nullptr, [&](const Notification&) { ++calls; });
    center.post("N", Value(other));
    center.post("N", Value("text"));
    // A post without a sender does not match an observer that asks for a particular one.
    center.post("N");
    EXPECT_EQ(calls, 0);
    center.post("N", Value(one));
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, RemoveObserversRemovesExactlyThoseTokens) {
    std::vector<int> calls;
    auto t1 = center.addObserver("N", Value(), nullptr, [&](const Notification&) { calls.push_back(1); });
    auto t2 = center.addObserver("N", Value(), nullptr, [&](const Notification&) { calls.push_back(2); });
    center.addObserver("N", Value(), nullptr, [&](const Notification&) { calls.push_back(3); });
    center.removeObservers({t1, t2});
    // Stale and default tokens are ignored, so the third observer is left alone and the count
    // stays at 1.
    center.removeObserver(t1);               // already removed
    center.removeObserver(ObserverToken());  // never registered
    center.post("N");
    EXPECT_EQ(calls, std::vector<int>{3});
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, HandlersMayAddAndRemoveObserversDuringAPost) {
    std::vector<std::string> calls;
    // The handler reads both tokens only when a post comes, after both have been assigned.
    ObserverToken victim, self;
    self = center.addObserver("N", Value(), nullptr, [&](const Notification&) {
        calls.push_back("self");
        // The handler goes on using its captures after removing itself, so the center must keep
        // the function alive until the call returns.
        center.removeObserver(self);
        center.removeObserver(victim);
        center.addObserver("N", Value(), nullptr, [&](const Notification&) { calls.push_back("new"); });
    });
    victim =
        center.addObserver("N", Value(), nullptr, [&](const Notification&) { calls.push_back("victim"); });
    center.post("N");
    center.post("N");
    // In the first post victim is removed before its turn and the new observer has to wait. In the
    // second post only the new one is left.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "new"}));
}

TEST_F(NotificationCenterTest, ObserverWithAnExecutorIsCalledThere) {
    std::vector<bool> onMain;
    center.addObserver("N", Value(), DispatchQueue::main(),
                       [&](const Notification&) { onMain.push_back(Thread::isMainThread()); });
    // The post must not wait for the main queue: the main thread is blocked in this join, so
    // waiting would deadlock.
    std::thread([&] { center.post("N"); }).join();
    EXPECT_TRUE(onMain.empty());  // queued, not run on the poster's thread
    fnd::testing::drainMainQueue();
    EXPECT_EQ(onMain, std::vector<bool>{true});
}

TEST_F(NotificationCenterTest, OwnedObserverIsDroppedOnceItsOwnerDies) {
    auto owner = std::make_shared<int>(0);
    int calls = 0;
    center.addObserver(owner, "N", [&](const Notification&) { ++calls; });
    center.post("N");
    // The registration does not keep the owner alive. The next post finds the owner gone, skips
    // the handler and leaves no observer behind.
    owner.reset();
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationRecorderTest, RecordsPostsInOrderWithTheirThreads) {
    // The recorder has to exist before the posts. It is bound to one name, so the other
    // notification posted below leaves no record.
    NotificationRecorder recorder("TQMItemsChangeNotification");
    Value payload;
    payload.set("source", "sync");
    std::thread([&] {
        NotificationCenter::defaultCenter().post("TQMItemsChangeNotification", payload);
    }).join();
    NotificationCenter::defaultCenter().post("SyncDidCompleteNotification");
    std::thread([] {
        // This only queues the post for the main thread, so the count is still 1 after the join
        // and reaches 2 once the main queue is drained.
        NotificationCenter::defaultCenter().postOnMain("TQMItemsChangeNotification", Value(2));
    }).join();
    EXPECT_EQ(recorder.count(), 1u);
    fnd::testing::drainMainQueue();
    auto records = recorder.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].object["source"], Value("sync"));
    EXPECT_FALSE(records[0].onMainThread);
    // The first post was delivered on the thread that made it, not on the recorder's.
    EXPECT_NE(records[0].threadId, Thread::currentThreadId());
    EXPECT_EQ(records[1].object, Value(2));
    EXPECT_TRUE(records[1].onMainThread);
}

}  // namespace
}  // namespace fnd
