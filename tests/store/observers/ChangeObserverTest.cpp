/*
 * Registers change observers through NotificationCenterTQMExtensions and checks which batches
 * reach them and what they are handed. Most batches are collected by the shared change manager and
 * broadcast as one notification; some come from real store writes. Delivery is asynchronous, so
 * work is run out and the main queue drained before results are read. Callbacks write into locals
 * of the running test, and the tokens gathered by keep are removed in TearDown.
 */
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsStatic.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using storetest::StoreFixture;
using Observers = tq::NotificationCenterTQMExtensions;

// Ticket alone lists supported operations, and only tickets go through create, update and delete
// transactions here. Memo has the same status field and serves as the type that Ticket observers
// must ignore.
const std::vector<const char*> kSchemas = {
    R"({"type":"Ticket","category":"desk","community":"north","supportedOperations":["Create","Update","Save","Delete"],
        "fields":[{"name":"status","dataType":"string"}]})",
    R"({"type":"Memo","category":"desk","community":"north","fields":[{"name":"status","dataType":"string"}]})",
};

// Posts change notifications directly, as the store's writers do after
// their transactions, and registers observers that it removes again.
class ChangeObserverTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would run on a store that was not set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kSchemas));
        sync->synced = true;
        // Runs out whatever opening the store has queued, so that none of it reaches an observer
        // registered later and upsets its counts.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    void TearDown() override {
        settle();
        // The default center outlives the test, so an observer left in it could be called later
        // with references to locals that are gone.
        fnd::NotificationCenter::defaultCenter().removeObservers(tokens);
        StoreFixture::TearDown();
    }
    void keep(fnd::ObserverToken token) { tokens.push_back(std::move(token)); }
    static void settle() {
        // Background work comes first because it may queue blocks on the main queue, which the
        // opposite order could leave undelivered.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    static std::shared_ptr<tq::TQMItem> ticket(const std::string& clientId,
                                               const std::string& status = "Open",
                                               const std::string& type = "Ticket") {
        auto item = tq::TQMItem::initWithType(type, {{"status", fnd::Value(status)}}, std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setRevisionId("r1");
        return item;
    }
    // Everything passed in one call goes out in a single broadcast, so separate notifications need
    // separate calls. It returns after delivery, so expectations can follow at once.
    static void post(const std::vector<std::shared_ptr<tq::TQMItem>>& changed,
                     const std::vector<std::shared_ptr<tq::TQMItem>>& deleted = {}) {
        auto changes = tq::TQMChangeNotificationManager::sharedInstance();
        for (const auto& item : changed) changes->itemChanged(item);
        for (const auto& item : deleted) changes->deletedItem(item);
        changes->broadcast();
        settle();
    }

    std::vector<fnd::ObserverToken> tokens;
};

TEST_F(ChangeObserverTest, TypeObserversPassOnlyWhatConcernsThem) {
    std::vector<std::string> seen;
    keep(Observers::addObserverForItemType("Ticket", [&](const fnd::Value& changed,
                                                         const fnd::Value& deleted) {
        // A side with nothing for the type arrives as nil, not as an empty container: T1 changed
        // gives 1/nil, T2 deleted gives nil/1.
        seen.push_back(std::string(changed.isNil() ? "nil" : std::to_string(changed.dictionary().size())) +
                       "/" + (deleted.isNil() ? "nil" : std::to_string(deleted.array().size())));
    }));
    std::vector<std::string> several;
    keep(Observers::addObserverForItemTypes(
        {"Ticket", "Other"}, [&](const fnd::Dictionary& changes, const fnd::Dictionary& deletes) {
            // These sizes count types, not items, and an empty side is an empty dictionary. M2
            // shares a batch with T1, so 1/0 also shows that the Memo entry was filtered out.
            several.push_back(std::to_string(changes.size()) + "/" + std::to_string(deletes.size()) +
                              (changes.count("Memo") || deletes.count("Memo") ? "+memo" : ""));
        }));
    // Observers without a block are registered too, so the posts below must get past them without
    // calling one.
    keep(Observers::addObserverForItemType("Ticket", nullptr));
    keep(Observers::addObserverForItemTypes({"Ticket"}, tq::NotificationCenterTQMExtensions::TypesBlock()));

    post({ticket("M1", "Open", "Memo")});  // neither type: nothing
    post({ticket("T1"), ticket("M2", "Open", "Memo")});
    post({}, {ticket("T2")});
    EXPECT_EQ(seen, (std::vector<std::string>{"1/nil", "nil/1"}));
    EXPECT_EQ(several, (std::vector<std::string>{"1/0", "0/1"}));
}

TEST_F(ChangeObserverTest, ResultSetObserverFiresOnlyForChangesItDoesNotHold) {
    auto x = ticket("X");
    ASSERT_TRUE(store->persistItem(x));
    // Lets the notification of the first persist pass before the observer exists, or it could be
    // counted in fired.
    settle();
    auto held = tq::results::TQMSearchResultsStatic::singleSection(
        tq::results::Items{store->itemOfType("Ticket", "X")});
    int fired = 0;
    keep(Observers::addObserverForItemTypes({"Ticket"}, held, [&] { ++fired; }));
    held.reset();  // the observer keeps the result set

    ASSERT_TRUE(store->persistItem(x));  // same revision: already reflected
    settle();
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(x));  // a new revision
    settle();
    EXPECT_EQ(fired, 1);
    post({}, {ticket("X"), ticket("Y")});  // any deletion of the type: once
    EXPECT_EQ(fired, 2);
}

TEST_F(ChangeObserverTest, SingleItemObserversReportChangesThenDeletions) {
    std::vector<std::string> byClientId;
    std::vector<std::string> byItem;
    auto record = [](std::vector<std::string>& into) {
        return [&into](const std::shared_ptr<tq::TQMItem>& item) {
            into.push_back(item ? item->valueForKey("status").stringValue() : "deleted");
        };
    };
    keep(Observers::addObserverForItemType("Ticket", "T1", record(byClientId)));
    auto known = ticket("T1");
    // With a server id as well as a client id the item can be matched by either; the last post
    // relies on S-1.
    known->header()->setId("S-1");
    keep(Observers::addObserverForItem(known, record(byItem)));
    // Shares byItem with the observer above, so a call made for the null item would show up there
    // as an extra entry.
    keep(Observers::addObserverForItem(nullptr, record(byItem)));

    post({ticket("T9")});
    post({ticket("T1", "Closed")}, {ticket("T1")});  // changed and deleted: reported as changed
    post({}, {ticket("T1")});
    auto byServerId = ticket("S-1", "Keyed");  // keyed in the change set by its server id
    post({byServerId});
    EXPECT_EQ(byClientId, (std::vector<std::string>{"Closed", "deleted"}));
    EXPECT_EQ(byItem, (std::vector<std::string>{"Closed", "deleted", "Keyed"}));
}

TEST_F(ChangeObserverTest, FieldObserverFiresOncePerBatchAndIgnoresDeletions) {
    int closed = 0;
    std::vector<std::string> byClientId;
    keep(Observers::addObserverOnField("status", fnd::Value("Closed"),
                                       [&](const std::shared_ptr<tq::TQMItem>& item) {
                                           EXPECT_EQ(item->valueForKey("status").stringValue(), "Closed");
                                           ++closed;
                                       }));
    keep(Observers::addObserverForClientId("T2", [&](const std::shared_ptr<tq::TQMItem>& item) {
        byClientId.push_back(item->header()->clientId());
    }));
    auto a = ticket("T1", "Closed");
    auto b = ticket("T2", "Closed");
    // One write of three items, two of them Closed, gives one call, so closed is 1 and not 2. The
    // client id observer names no type and picks T2 out of the same batch.
    ASSERT_TRUE(
        store->persistItemsFromArray(fnd::Array{fnd::Value(a), fnd::Value(b), fnd::Value(ticket("T3"))}));
    settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(byClientId, (std::vector<std::string>{"T2"}));
    // Both deleted items still have the status Closed, so the count stays at 1 only if deletions
    // are not matched against the field.
    ASSERT_TRUE(store->transactDeleteWithItems(fnd::Array{fnd::Value(a), fnd::Value(b)}));
    settle();
    EXPECT_EQ(closed, 1);
}

TEST_F(ChangeObserverTest, ClientIdListObserverCallsLaterOnMainWithEachMatchOnce) {
    std::vector<std::vector<std::string>> calls;
    // Matching goes by client id: M1 is built as a Ticket here, yet its change arrives under Memo
    // below and still counts.
    keep(Observers::addObserverForItems(fnd::Array{fnd::Value(ticket("T1")), fnd::Value(ticket("M1"))},
                                        "Ticket", [&](const fnd::Array& items) {
                                            std::vector<std::string> ids;
                                            for (const auto& v : items) {
                                                ids.push_back(
                                                    v.objectAs<tq::TQMItem>()->header()->clientId());
                                            }
                                            std::sort(ids.begin(), ids.end());
                                            calls.push_back(ids);
                                        }));
    // Posted on the main thread as the collector does: the filter runs while
    // posting, the block only in a later turn of the main queue.
    const fnd::Dictionary changes{
        {"Ticket",
         fnd::Value(fnd::Dictionary{{"T1", fnd::Value(ticket("T1"))}, {"T5", fnd::Value(ticket("T5"))}})},
        {"Memo",
         fnd::Value(fnd::Dictionary{{"M1", fnd::Value(ticket("M1", "Open", "Memo"))}})}};  // any type counts
    // The helper post would settle and so run the block too early to see it pending. Posting
    // straight to the center leaves calls empty until the drain, after which one call has T1 and
    // M1 but not the unlisted T5.
    fnd::NotificationCenter::defaultCenter().post(
        tq::kTQMItemsChangeNotification, fnd::Value(fnd::Dictionary{{"changes", fnd::Value(changes)}}));
    EXPECT_TRUE(calls.empty());
    fnd::testing::drainMainQueue();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"M1", "T1"}));
    post({ticket("T7")}, {ticket("T1")});  // no listed change: no call
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
