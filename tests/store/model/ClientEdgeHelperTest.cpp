/*
 * Runs TQMClientEdgeHelper against a store opened with four small schemas, and checks which edge
 * rows and pending edges it leaves behind. When both ends have a primary value, the row is written
 * at once. When an end lacks one, a temporary key stands in for it, and a later save of that end
 * under its real key replaces the row. Completion runs on other queues after persistItem, so
 * settle() has to come between a save and the checks on its effect. Results are read back both
 * through SQL on the edge table and through the helper's own counts. The helper is a shared
 * instance, so its state is reset after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../StoreTestSupport.h"
#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/FullStore.h"
#include "store/model/TQMClientEdgeHelper.h"
#include "store/model/TQMItemEdgeExtensions.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using storetest::StoreFixture;
using tq::TQMClientEdgeHelper;

// The primary field, refnum, supplies the edge's key for an account: a refnum of ACC-1 ends up as
// toId = 'ACC-1'.
const char* kPendingAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"refnum","primary":true},{"name":"name","dataType":"string"}]})";
const char* kPendingContact = R"({"type":"Contact","category":"sales","community":"north","fields":[
  {"name":"email","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
// No field is marked primary, so a note has nowhere to hold a key, real or temporary.
const char* kPendingNote = R"({"type":"Note","category":"sales","community":"north","fields":[
  {"name":"text","dataType":"string"}]})";
// The end ids are plain strings, which lets a temporary key sit in fromId or toId until the real
// one is known.
const char* kPendingEdge = R"({"type":"ItemEntitlementEdge","category":"graph","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"fromType","dataType":"string"},{"name":"fromId","dataType":"string"},
  {"name":"toType","dataType":"string"},{"name":"toId","dataType":"string"},
  {"name":"edgeType","dataType":"string"}]})";
// Built from the edge schema as community, category and type: north, graph, ItemEntitlementEdge.
// The raw SQL below relies on it, so a change to those schema values has to be repeated here.
const char* kEdgeTable = "north_graph_ItemEntitlementEdge";

class ClientEdgeHelperTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the set-up would go on with a store that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kPendingAccount, kPendingContact, kPendingNote, kPendingEdge}));
        helper = TQMClientEdgeHelper::sharedInstance();
        account = store->itemInstanceForTypeName("Account");
        account->setValueForKey("refnum", fnd::Value("ACC-1"));
        ASSERT_TRUE(store->persistItem(account));
        contact = store->itemInstanceForTypeName("Contact");  // no email yet
    }
    // Queued work is finished first, while the helper and the store are still there. The fixture
    // then drops its own reference before the shared instance is reset, and the store goes last.
    void TearDown() override {
        settle();
        helper.reset();
        TQMClientEdgeHelper::resetForTesting();
        StoreFixture::TearDown();
    }
    // Background work can post to the main queue, and what runs there can start background work
    // again, hence the second wait after the drain.
    void settle() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
    }
    // The count comes back as text, so callers compare it with strings such as "1". The default
    // condition is true for every row and counts the whole table.
    std::string edgeRows(const std::string& where = "1") {
        return readOne(std::string("select count(*) from ") + kEdgeTable + " where " + where);
    }
    // The contact is the start and the account the target, so the contact's email goes to fromId
    // and ACC-1 to toId.
    void link() { helper->createEdgeOfType(fnd::Value("/Edge/Owner"), contact, account, "ItemEntitlementEdge"); }

    std::shared_ptr<TQMClientEdgeHelper> helper;
    tq::TQMItemPtr account;
    tq::TQMItemPtr contact;
};

TEST_F(ClientEdgeHelperTest, BothKeysRealWritesOneRowUnlessOneExists) {
    contact->setValueForKey("email", fnd::Value("c@x"));
    // Inserted by SQL, so the helper has not seen this row and can learn of it only by looking in
    // the table.
    ASSERT_TRUE(write(std::string("insert into ") + kEdgeTable +
                      " (h_clientId, fromId, toId, edgeType) values ('old', 'c@x', 'ACC-1', '/Edge/Other')"));
    link();  // a row with those keys exists, whatever its edge type
    EXPECT_EQ(edgeRows(), "1");
    auto other = store->itemInstanceForTypeName("Contact");
    other->setValueForKey("email", fnd::Value("d@x"));
    // The same target with a new start: d@x has no row yet, so this call does write one.
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), other, account, "ItemEntitlementEdge");
    EXPECT_EQ(edgeRows("fromId = 'd@x' and toId = 'ACC-1' and edgeType = '/Edge/Owner'"), "1");
    // With both keys real from the outset there is nothing to wait for, so neither a pending edge
    // nor an observer may remain.
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
    EXPECT_EQ(helper->observerCount(), 0u);
}

// The look-up for an existing row cut at its time limit says nothing about
// that row: no second row is written for keys that have one.
TEST_F(ClientEdgeHelperTest, ACutLookupWritesNoSecondRow) {
    contact->setValueForKey("email", fnd::Value("c@x"));
    // Fills the table with 3000 other edges to ACC-1, o1 to o3000, so that the look-up has enough
    // rows to go through for the limit to cut it.
    ASSERT_TRUE(write(std::string("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                  "insert into ") +
                      kEdgeTable + " (h_clientId, fromId, toId) select 'other' || i, 'o' || i, 'ACC-1' from n"));
    ASSERT_TRUE(write(std::string("insert into ") + kEdgeTable +
                      " (h_clientId, fromId, toId, edgeType) values ('old', 'c@x', 'ACC-1', '/Edge/Owner')"));
    {
        // The limit lasts only for this block; the counts and the second link() below read without
        // it.
        storetest::ScopedReadTimeLimit limit(1e-6);
        link();
    }
    EXPECT_EQ(edgeRows("fromId = 'c@x'"), "1");
    link();  // read whole: the row is there
    EXPECT_EQ(edgeRows("fromId = 'c@x'"), "1");
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
}

// An end whose read is cut is not remembered as missing: read again, it is found.
TEST_F(ClientEdgeHelperTest, ACutReadOfAnEndIsNotRememberedAsAMiss) {
    // Adds 5000 contacts whose client id and email share a number, so K7 has the email k7@x.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_sales_Contact (h_clientId, email) select 'K' || i, 'k' || i || '@x' from n"));
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        // A cut read returns null just as a missing item does, so the result alone does not tell
        // the caller which it was.
        EXPECT_EQ(helper->loadItemOfType("Contact", "K7"), nullptr);
    }
    // Misses are normally cached. Had the cut read been stored as one, this call would return null
    // as well, although the row has been there all along.
    auto found = helper->loadItemOfType("Contact", "K7");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForKey("email").stringValue(), "k7@x");
}

// Follows one edge through its whole life: temporary key, repeated request, a save that changes
// nothing, and the save that completes it.
TEST_F(ClientEdgeHelperTest, AKeylessStartIsKeptPendingUntilItsKeyIsSaved) {
    // The edge-row operation hands a keyless start to the helper.
    EXPECT_FALSE(tq::TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(contact, account, "ItemEntitlementEdge",
                                                                        fnd::Value("/Edge/Owner")));
    // The temporary key is looked up by the item's client id and is also written into the
    // contact's email, so the item and the edge row carry the same value.
    const std::string temporaryKey = helper->temporaryKeyForClientId(contact->header()->clientId());
    ASSERT_EQ(temporaryKey.size(), 36u);
    EXPECT_EQ(contact->valueForKey("email").stringValue(), temporaryKey);
    EXPECT_EQ(helper->observerCount(), 1u);
    EXPECT_EQ(edgeRows("fromId = '" + temporaryKey + "' and toId = 'ACC-1'"), "1");
    link();  // again: no second observer, no second row, same key
    EXPECT_EQ(helper->observerCount(), 1u);
    EXPECT_EQ(edgeRows(), "1");
    EXPECT_EQ(helper->temporaryKeyForClientId(contact->header()->clientId()), temporaryKey);
    // Saved still under its temporary key: still pending.
    ASSERT_TRUE(store->persistItem(contact));
    // Without this wait the count below would pass simply because the save had not been handled
    // yet.
    settle();
    EXPECT_EQ(helper->pendingEdgeCount(), 1u);

    // Saved with its real key: the change batch completes the edge.
    contact->setValueForKey("email", fnd::Value("real@x"));
    ASSERT_TRUE(store->persistItem(contact));
    settle();
    EXPECT_EQ(edgeRows("fromId = 'real@x' and toId = 'ACC-1' and edgeType = '/Edge/Owner'"), "1");
    EXPECT_EQ(edgeRows(), "1");  // the temporary row is gone
    EXPECT_EQ(helper->observerCount(), 0u);
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
    EXPECT_EQ(helper->temporaryKeyForClientId(contact->header()->clientId()), temporaryKey);  // kept
}

// The final row the store refuses leaves the edge pending, its temporary row
// with it; the next save of the end completes it.
TEST_F(ClientEdgeHelperTest, ARefusedFinalRowKeepsTheEdgePending) {
    // Returns false because the contact has no key yet; the edge is now pending with a temporary
    // row.
    EXPECT_FALSE(tq::TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(contact, account, "ItemEntitlementEdge",
                                                                        fnd::Value("/Edge/Owner")));
    contact->setValueForKey("email", fnd::Value("real@x"));
    // One more commit is let through and later ones fail. The contact's save uses it up, so the
    // write of the final edge row is the one refused.
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), 1));  // the contact's save, not the edge's
    ASSERT_TRUE(store->persistItem(contact));
    settle();
    // Lifts the failure again. It must follow settle(), or the edge's write could arrive after the
    // lift and succeed.
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), -1));
    EXPECT_EQ(edgeRows("fromId = 'real@x'"), "0");
    EXPECT_EQ(helper->pendingEdgeCount(), 1u);
    EXPECT_EQ(edgeRows(), "1") << "the temporary row stays";

    // Nothing in the contact has changed since the refused attempt; the save alone is enough to
    // make the helper try again.
    ASSERT_TRUE(store->persistItem(contact));
    settle();
    EXPECT_EQ(edgeRows("fromId = 'real@x' and toId = 'ACC-1' and edgeType = '/Edge/Owner'"), "1");
    EXPECT_EQ(edgeRows(), "1");
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
}

TEST_F(ClientEdgeHelperTest, AKeylessTargetIsWatchedOnlyWhenTheStartIsReal) {
    auto keylessAccount = store->itemInstanceForTypeName("Account");
    // An empty string counts as no key, just like a primary field that was never set.
    keylessAccount->setValueForKey("refnum", fnd::Value(""));
    contact->setValueForKey("email", fnd::Value("c@x"));
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), contact, keylessAccount, "ItemEntitlementEdge");
    const std::string key = helper->temporaryKeyForClientId(keylessAccount->header()->clientId());
    EXPECT_EQ(key.size(), 36u);
    EXPECT_TRUE(helper->temporaryKeyForClientId(contact->header()->clientId()).empty());
    // The temporary key can stand on the target side too, here in toId, while fromId already holds
    // the real c@x.
    EXPECT_EQ(edgeRows("fromId = 'c@x' and toId = '" + key + "'"), "1");

    // Neither end keyed: only the start is given a key and watched.
    auto bare = store->itemInstanceForTypeName("Contact");
    auto bareAccount = store->itemInstanceForTypeName("Account");
    bareAccount->setValueForKey("refnum", fnd::Value(""));
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), bare, bareAccount, "ItemEntitlementEdge");
    EXPECT_EQ(helper->temporaryKeyForClientId(bare->header()->clientId()).size(), 36u);
    EXPECT_TRUE(helper->temporaryKeyForClientId(bareAccount->header()->clientId()).empty());
    // One observer for keylessAccount from the first half and one for bare; bareAccount adds none.
    EXPECT_EQ(helper->observerCount(), 2u);
}

// A keyless end can wait only if it has a primary field to hold the temporary key. A note has
// none, so the request is dropped with a log line, without a row or an observer.
TEST_F(ClientEdgeHelperTest, EndsWithoutAPrimaryFieldAreRefused) {
    auto note = store->itemInstanceForTypeName("Note");
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), note, account, "ItemEntitlementEdge");
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
    EXPECT_EQ(helper->observerCount(), 0u);
    EXPECT_EQ(edgeRows(), "0");
    EXPECT_TRUE(log->contains("Cannot keep a pending edge for Note: no primary field"));
}

TEST_F(ClientEdgeHelperTest, TheItemCacheRemembersItemsAndMisses) {
    // The store's change hook would refresh the cache from a background queue
    // at any moment after the save; detach it so only the calls below touch it.
    tq::TQMChangeNotificationManager::sharedInstance()->setPendingEdgeCreator(nullptr);
    // This first look-up finds nothing and leaves a miss in the cache under the client id "late",
    // which the item made next is given on purpose.
    EXPECT_FALSE(helper->loadItemOfType("Account", "late"));
    auto late = store->itemInstanceForTypeName("Account");
    late->header()->setClientId("late");
    late->setValueForKey("refnum", fnd::Value("ACC-9"));
    ASSERT_TRUE(store->persistItem(late));
    EXPECT_FALSE(helper->loadItemOfType("Account", "late"));  // the miss was remembered
    // A changed item in no edge only refreshes the cache.
    helper->createEdgeFromUpdateItem(late);
    // Compares pointers: the cache returns the very object passed to createEdgeFromUpdateItem,
    // which has replaced the remembered miss.
    EXPECT_EQ(helper->loadItemOfType("Account", "late"), late);
    helper->createEdgeFromUpdateItem(nullptr);  // a deleted item: nothing
    EXPECT_EQ(helper->pendingEdgeCount(), 0u);
}

TEST_F(ClientEdgeHelperTest, ConcurrentCallsKeepOnePendingEdge) {
    // Makes the pending edge before any thread starts, so its temporary key can be read once and
    // compared at the end.
    link();
    const std::string key = helper->temporaryKeyForClientId(contact->header()->clientId());
    std::vector<std::thread> threads;
    // Four threads of 20 rounds make 80 calls to each of the three entry points, all on the same
    // contact. It still holds its temporary key, so none of them can complete the edge.
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                link();
                helper->createEdgeFromUpdateItem(contact);
                // A change set is nested: type name, then client id, then the item.
                fnd::Dictionary inner;
                inner[contact->header()->clientId()] = fnd::Value(contact);
                fnd::Dictionary changes;
                changes["Contact"] = fnd::Value(inner);
                helper->createPendingEdgesForChangeSet(changes);
            }
        });
    }
    // The threads use the fixture's members by reference, so they have to end before the checks
    // and TearDown.
    for (auto& t : threads) t.join();
    EXPECT_EQ(helper->observerCount(), 1u);
    EXPECT_EQ(helper->pendingEdgeCount(), 1u);
    EXPECT_EQ(edgeRows("fromId = '" + key + "'"), "1");
}

}  // namespace
