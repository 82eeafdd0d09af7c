/*
 * Checks the writes a client makes to its store: persist, create-or-update, delete, field changes,
 * block edits and named transactions. A write is judged by three traces: the rows in tables such
 * as north_sales_Order, the events in zelmore_events that the submit path later takes and
 * completes, and the change posts. Items saved with saveItemsFromArray play the part of data
 * received from the server, and open no event. The tests with very long lists call TQMFieldChange
 * directly and leave the database out. NamedTransactionTest builds on the same fixture and does
 * its deferring and committing from background work while the main thread keeps running.
 */
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "store/FullStore.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMFieldChange.h"

namespace {

using storetest::StoreFixture;
using tq::TQMZelmoreEvent;

// Order may be saved, sent and deleted; Note may only be saved and sent;
// Plain allows nothing beyond its rows.
const std::vector<const char*> kSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"},
        {"name":"qty","dataType":"int"},{"name":"price","dataType":"int"}]})",
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save","Delete"],
        "fields":[{"name":"code","dataType":"string"},
                  {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})",
    R"({"type":"Note","category":"sales","community":"north","supportedOperations":["Save"],
        "fields":[{"name":"text","dataType":"string"}]})",
    R"({"type":"Plain","category":"sales","community":"north","fields":[{"name":"text","dataType":"string"}]})",
    R"({"type":"Role","category":"system","community":"north","fields":[{"name":"text","dataType":"string"}]})",
};

// Opens the store with the schemas above and a synced controller, and records the change posts
// from that point on.
class ClientWriteTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so without this check
        // the lines below would go on with a fixture that is not ready.
        if (HasFatalFailure()) return;
        // Preferences live in the test's own folder, so a switch set by one test, such as
        // zelmoreAutoSaveDisabled, does not carry over to the next.
        fnd::UserDefaults::resetForTesting(dir.file("prefs.defaults"));
        ASSERT_TRUE(openWithSchemas(kSchemas));
        sync->synced = true;
        // Whatever opening the store set going is finished before the recorder exists, so a test
        // counts its own posts alone.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        posts = std::make_unique<storetest::ChangePostRecorder>();
    }
    void TearDown() override {
        // Work still under way may post or use the store, so it ends before the recorder and then
        // the store are taken down.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        posts.reset();
        StoreFixture::TearDown();
    }
    std::vector<fnd::Value> drain() { return posts->drain(); }
    void clearPosts() {
        // A post still waiting on the main queue would arrive after the clear and be counted as
        // the test's own, hence the drain first.
        posts->drain();
        posts->clear();
    }
    // Makes an item with one filled field. For an Order, lineCount 2 gives the lines s0 and s1;
    // for the other types the count has no effect. An empty client id is left unset, so that the
    // store has to supply one.
    static std::shared_ptr<tq::TQMItem> item(const std::string& type, const std::string& clientId,
                                             int lineCount = 0) {
        fnd::Dictionary data;
        if (type == "Order") {
            data["code"] = fnd::Value("k");
            fnd::Array lines;
            for (int i = 0; i < lineCount; ++i) {
                lines.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value("s" + std::to_string(i))}}));
            }
            data["lines"] = fnd::Value(lines);
        } else {
            data["text"] = fnd::Value("t");
        }
        auto made = tq::TQMItem::initWithType(type, data, std::nullopt);
        if (!clientId.empty()) made->header()->setClientId(clientId);
        return made;
    }
    static fnd::Array items(std::initializer_list<std::shared_ptr<tq::TQMItem>> list) {
        fnd::Array out;
        for (const auto& i : list) out.push_back(fnd::Value(i));
        return out;
    }
    // "type/status/action" of the client id's events.
    std::string eventsOf(const std::string& clientId) {
        // One open Save event reads "0/0/Save", several are joined by commas in the order they
        // were inserted, and no event gives an empty string.
        std::string out;
        auto rows = store->readOnlyDB()->executeQuery(
            "select eventType, eventStatus, submitAction from zelmore_events where clientId = ? order by "
            "rowid",
            {fnd::Value(clientId)});
        while (rows.next()) {
            if (!out.empty()) out += ",";
            out += rows.stringForColumn(0) + "/" + rows.stringForColumn(1) + "/" + rows.stringForColumn(2);
        }
        return out;
    }
    // The count comes back as text, so callers compare it with "1" or "0". A table name cannot be
    // bound as an SQL parameter, which is why the statement is put together as a string.
    std::string rowCount(const std::string& table, const std::string& clientId) {
        return readOne("select count(*) from " + table + " where h_clientId = '" + clientId + "'");
    }
    // The order as received with `loaded` lines (s0, s1, ...), then the
    // office's newer copy of it received with these lines, while a screen
    // holds the first: the screen edits its lines and writes only what it
    // changed. `stored`: the lines stored then.
    void editLinesOntoTheOfficesCopy(const std::string& id, int loaded, const std::vector<std::string>& office,
                                     const std::function<void(fnd::Array&)>& edit, std::string& stored) {
        // The result goes out through a parameter because the ASSERT macros need a function that
        // returns void.
        auto received = item("Order", id, loaded);
        received->header()->setId("S-" + id);
        ASSERT_TRUE(store->saveItemsFromArray(items({received}), false, false));
        auto held = store->itemOfType("Order", id);
        ASSERT_TRUE(held);
        // The copy is the base for the comparison below and must have blocks of its own. The edits
        // change blocks in place through shared pointers, so a block shared with the held item
        // would change on both sides and show no difference.
        const auto loadedCopy = held->copy();
        // Made without lines, as the office's list is put in just below. It carries the same
        // client id and server id as the first copy, so it is received as a newer state of the
        // same order.
        auto newer = item("Order", id);
        newer->header()->setId("S-" + id);
        fnd::Array lines;
        for (const auto& sku : office) lines.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}}));
        newer->setValueForKey("lines", fnd::Value(lines));
        ASSERT_TRUE(store->saveItemsFromArray(items({newer}), false, false));

        // This array is a copy, but its entries still point to the held item's blocks. Changing a
        // block reaches the held item at once, while adding or removing an entry takes effect only
        // when the array is set back.
        fnd::Array edited = held->valueForKey("lines").array();
        edit(edited);
        held->setValueForKey("lines", fnd::Value(edited));
        EXPECT_TRUE(store->transactChangesToItem(held, tq::TQMDataManager::fieldsChanged(*loadedCopy, *held)));
        // The inner select sorts by position first, so that group_concat joins the skus in line
        // order.
        stored = readOne("select group_concat(sku) from (select sku from north_block_Line where parent_id = '" + id +
                         "' order by parent_sequence)");
    }

    // Exists from the end of SetUp to TearDown, which drops it before the store is closed.
    std::unique_ptr<storetest::ChangePostRecorder> posts;
};

TEST_F(ClientWriteTest, PersistStampsAndOpensSaveEventsOnlyForTypesThatAllowIt) {
    auto note = item("Note", "N1");
    auto plain = item("Plain", "P1");
    // No item is a failure, since nothing could be written, whereas an empty array in the next
    // line is a success with nothing to do.
    EXPECT_FALSE(store->persistItem(nullptr));
    EXPECT_TRUE(store->persistItemsFromArray(fnd::Array{}));
    EXPECT_TRUE(store->persistItemsFromArray(items({note, plain})));
    EXPECT_EQ(rowCount("north_sales_Note", "N1"), "1");
    EXPECT_EQ(rowCount("north_sales_Plain", "P1"), "1");
    // Note lists Save among its supported operations and so gets an event. Plain lists none, so
    // its row is written without one.
    EXPECT_EQ(eventsOf("N1"), "0/0/Save");
    EXPECT_EQ(eventsOf("P1"), "");
    // "user" is the name the fake sync controller gives as zelmoreUserName, not its credentialed
    // id "U1".
    EXPECT_EQ(readOne("select h_updatedByUserId from north_sales_Note"), "user");
    EXPECT_NE(readOne("select h_processedAt is null from north_sales_Note"), "1");
    // The stamps go with the Save right: Plain's row has neither the user nor the processing time.
    EXPECT_EQ(readOne("select h_updatedByUserId is null and h_processedAt is null from north_sales_Plain"),
              "1");

    // Switched off: the row is written, nothing is stamped and no event opens.
    fnd::UserDefaults::standard().setBool("zelmoreAutoSaveDisabled", true);
    EXPECT_TRUE(store->persistItem(item("Note", "N2")));
    EXPECT_EQ(rowCount("north_sales_Note", "N2"), "1");
    EXPECT_EQ(eventsOf("N2"), "");
    EXPECT_EQ(readOne("select h_updatedByUserId is null from north_sales_Note where h_clientId = 'N2'"), "1");
}

// A write given no item (an item made for a type not registered yet is
// none) writes nothing, so it answers false and logs why; an array holding
// something that is not an item is refused whole, its items unwritten.
TEST_F(ClientWriteTest, AWriteGivenNoItemAnswersFalseAndLogsWhy) {
    // The type is in none of the schemas, so no item is made, and the pointer is null as a caller
    // would get it.
    const std::shared_ptr<tq::TQMItem> none =
        tq::TQMItem::initWithType("NotRegistered", {{"text", fnd::Value("t")}}, std::nullopt);
    ASSERT_FALSE(none);
    // The proper note stands first, so the zero rows at the end show that the array is checked as
    // a whole and not written up to the bad entry.
    const fnd::Array holdingNone{fnd::Value(item("Note", "N1")), fnd::Value()};
    struct Case {
        std::string logged;
        std::function<bool()> write;
    };
    const std::vector<Case> cases{
        {"persistItem wrote nothing: it was given no item", [&] { return store->persistItem(none); }},
        {"transactCreateOrUpdateWithItem wrote nothing: it was given no item",
         [&] { return store->transactCreateOrUpdateWithItem(none); }},
        {"transactChangesToItem wrote nothing: it was given no item",
         [&] {
             return store->transactChangesToItem(none, {{"text", fnd::Value("u")}});
         }},
        {"persistItemsFromArray wrote nothing: one of its items is no item",
         [&] { return store->persistItemsFromArray(holdingNone); }},
        {"transactCreateOrUpdateWithItems wrote nothing: one of its items is no item",
         [&] { return store->transactCreateOrUpdateWithItems(holdingNone); }},
    };
    // contains() compares whole lines, so the texts in the table have to match the logged ones
    // exactly, including the name of the call.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.write()) << c.logged;
        EXPECT_TRUE(log->contains(c.logged)) << c.logged;
    }
    EXPECT_EQ(rowCount("north_sales_Note", "N1"), "0");
    EXPECT_EQ(eventsOf("N1"), "");
}

TEST_F(ClientWriteTest, PersistAnnouncesItsItemsOnce) {
    clearPosts();
    ASSERT_TRUE(store->persistItemsFromArray(items({item("Note", "N1"), item("Note", "N2")})));
    auto all = drain();
    ASSERT_EQ(all.size(), 1u);
    // One post carries both notes, as two client ids under the one type.
    EXPECT_EQ(all[0].dictionary().at("changes").dictionary().at("Note").dictionary().size(), 2u);
}

// An event that was taken for sending can be overtaken by a new write of the same item. The answer
// to the older event must then not close the newer one, and the event id tells them apart.
TEST_F(ClientWriteTest, StaleCompletionLeavesTheNewerSaveEvent) {
    std::vector<std::int32_t> ids{7, 7, 9};
    std::size_t next = 0;
    // Hands out 7, 7, 9 and then stays at 9, because the index stops at the last entry. The first
    // persist takes 7. The second draws 7 again, finds it in use and draws 9.
    store->setEventIdSource([&] { return ids[std::min(next++, ids.size() - 1)]; });
    auto note = item("Note", "C1");
    ASSERT_TRUE(store->persistItem(note));
    auto taken = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken["C1"].eventId, 7);
    ASSERT_TRUE(store->persistItem(note));  // the source repeats 7, which is stored: redrawn
    // The completion carries id 7 while C1's event now has id 9, so the newer event stays open and
    // is still counted.
    store->completeEvents({taken["C1"]});
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1);
    EXPECT_EQ(readOne("select eventId from zelmore_events where clientId = 'C1'"), "9");
}

TEST_F(ClientWriteTest, CreateOrUpdateStampsTheItemAndCommitsItsEventWithTheRow) {
    // The empty client id makes the store assign one, which it writes back to this very item,
    // where the test reads it below.
    auto created = item("Order", "", 2);
    auto updated = item("Plain", "P1");  // no supported operations: not consulted here
    // The server id decides the action: this item has one and becomes an Update, while the order
    // above has none and becomes a Create.
    updated->header()->setId("S-1");
    // Left from an earlier round, both values must be replaced: the receipt message is emptied and
    // the revision is drawn anew.
    updated->header()->setValueForKey("receiptMessage", fnd::Value("old"));
    updated->header()->setRevisionId("r0");
    EXPECT_TRUE(store->transactCreateOrUpdateWithItems(items({created, updated})));
    const std::string clientId = created->header()->clientId();
    ASSERT_EQ(clientId.size(), 36u);
    EXPECT_EQ(eventsOf(clientId), "0/0/Create");
    EXPECT_EQ(eventsOf("P1"), "0/0/Update");
    EXPECT_EQ(readOne("select h_action || '/' || h_syncStatus from north_sales_Order"), "Create/0");
    // In SQL a null operand makes the whole joined text null, so "Update/0/" also shows that the
    // receipt message is stored as empty text and not as null.
    EXPECT_EQ(
        readOne("select h_action || '/' || h_syncStatus || '/' || h_receiptMessage from north_sales_Plain"),
        "Update/0/");
    // The new revision is set on the caller's item as well as in the row, so that the two agree
    // after the write.
    EXPECT_NE(updated->header()->valueForKey("revisionId").stringValue(), "r0");
    EXPECT_EQ(readOne("select h_revisionId from north_sales_Plain"),
              updated->header()->valueForKey("revisionId").stringValue());
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "2");
    EXPECT_TRUE(store->transactCreateOrUpdateWithItems(fnd::Array{}));
    // As with persistItem, a null item is a failure, while the empty array above is a success.
    EXPECT_FALSE(store->transactCreateOrUpdateWithItem(nullptr));  // nothing written
}

// A screen's copy, read before a newer copy was received: only what its user
// changed (a block's text here, found by content though the block keeps its
// id) goes onto the newer row, which is written and sent; an unchanged copy
// writes nothing; an item with no row is written whole.
TEST_F(ClientWriteTest, ChangesGoOntoTheRowTheStoreHoldsNow) {
    auto received = item("Order", "O1", 2);
    received->header()->setId("S-1");
    ASSERT_TRUE(store->saveItemsFromArray(items({received}), false, false));
    auto held = store->itemOfType("Order", "O1");
    ASSERT_TRUE(held);
    // Holds the state the screen started from. Without it the user's edits could not be told from
    // what the office changed in the meantime.
    const auto loaded = held->copy();
    auto newer = item("Order", "O1", 2);
    newer->header()->setId("S-1");
    newer->setValueForKey("code", fnd::Value("office"));
    ASSERT_TRUE(store->saveItemsFromArray(items({newer}), false, false));

    // The comparison is between the screen's two copies. The office's new code is in the store
    // alone, so it does not count as a change made here.
    EXPECT_TRUE(tq::TQMDataManager::fieldsChanged(*loaded, *held).empty());
    // Answers true although it writes nothing: an empty set of changes to an item that has a row
    // is a success.
    EXPECT_TRUE(store->transactChangesToItem(held, tq::TQMDataManager::fieldsChanged(*loaded, *held)));
    EXPECT_EQ(eventsOf("O1"), "") << "nothing changed, nothing sent";

    // The block is reached through a shared pointer, so setting its sku changes the held order
    // without setting "lines" again.
    auto line = held->valueForKey("lines").array().at(1).objectAs<tq::TQMItem>();
    ASSERT_TRUE(line);
    line->setValueForKey("sku", fnd::Value("mine"));
    const fnd::Dictionary changes = tq::TQMDataManager::fieldsChanged(*loaded, *held);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.begin()->first, "lines");
    EXPECT_TRUE(store->transactChangesToItem(held, changes));
    EXPECT_EQ(eventsOf("O1"), "0/0/Update");
    // The held copy still has the code "k". As code is not among the changes, the row keeps
    // "office", and the server id in the row makes the action an Update.
    EXPECT_EQ(readOne("select code || '/' || h_id || '/' || h_action from north_sales_Order where h_clientId = 'O1'"),
              "office/S-1/Update");
    EXPECT_EQ(readOne("select group_concat(sku) from (select sku from north_block_Line order by parent_sequence)"),
              "s0,mine");

    auto made = item("Order", "O9");
    // There is no row to put changes onto, so the item is written whole even though the set of
    // changes is empty. Having no server id, it opens a Create event.
    EXPECT_TRUE(store->transactChangesToItem(made, {}));
    EXPECT_EQ(eventsOf("O9"), "0/0/Create");
    EXPECT_EQ(rowCount("north_sales_Order", "O9"), "1");
}

// What a screen did to an order's lines (s0, s1 as it loaded them) goes
// block by block onto the lines stored at the write, which the office made
// s0, office, s2 meanwhile: a line the screen did not touch stays as stored.
// "office" shares no field with s1, so it is not s1: a change to s1 or its
// removal is left out, and a line added after s0 still comes after s0.
TEST_F(ClientWriteTest, BlockEditsApplyBlockByBlockToTheLinesStoredNow) {
    // A line made here has no client id, like one a user has just added, so only its content and
    // its place in the list can guide the write.
    const auto line = [](const char* sku) {
        return fnd::Value(tq::TQMItem::initWithType("Line", {{"sku", fnd::Value(sku)}}, std::nullopt));
    };
    const auto sku = [](const fnd::Value& block, const char* text) {
        block.objectAs<tq::TQMItem>()->setValueForKey("sku", fnd::Value(text));
    };
    struct Case {
        const char* what;
        std::function<void(fnd::Array&)> edit;
        const char* stored;
    };
    // The office's list is the same in each case, and the last column follows from it. Changing
    // l[0] finds the stored s0 and gives "mine,office,s2". Changing l[1], the screen's s1, finds
    // no partner, so the list stays "s0,office,s2". Clearing the list takes away s0 alone: s1 is
    // no longer there, and s2 was never loaded by the screen, so the user cannot have meant to
    // remove it.
    const Case cases[] = {
        {"one changed", [&](fnd::Array& l) { sku(l[0], "mine"); }, "mine,office,s2"},
        {"one changed the office changed too", [&](fnd::Array& l) { sku(l[1], "mine"); }, "s0,office,s2"},
        {"one removed", [](fnd::Array& l) { l.erase(l.begin()); }, "office,s2"},
        {"all removed", [](fnd::Array& l) { l.clear(); }, "office,s2"},
        {"one added at the end", [&](fnd::Array& l) { l.push_back(line("new")); }, "s0,office,s2,new"},
        {"one added at the top", [&](fnd::Array& l) { l.insert(l.begin(), line("new")); }, "new,s0,office,s2"},
        {"one added between", [&](fnd::Array& l) { l.insert(l.begin() + 1, line("new")); }, "s0,new,office,s2"},
        {"removed, changed and added",
         [&](fnd::Array& l) {
             // The change comes before the erase because erasing the first entry moves s1 to index
             // 0. In the result s0 is gone, the change to s1 is left out and the new line stands
             // last.
             sku(l[1], "mine");
             l.erase(l.begin());
             l.push_back(line("new"));
         },
         "office,s2,new"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Names the case in a failure message, as the checks inside the helper are the same for
        // each of them.
        SCOPED_TRACE(c.what);
        std::string stored;
        // A failed ASSERT inside the helper leaves only the helper; this wrapper ends the test
        // too. Each case uses an order of its own, O1, O2 and so on, so no case starts from the
        // rows of another.
        ASSERT_NO_FATAL_FAILURE(
            editLinesOntoTheOfficesCopy("O" + std::to_string(++n), 2, {"s0", "office", "s2"}, c.edit, stored));
        EXPECT_EQ(stored, c.stored);
    }
}

// One line's edit of 10k lines lands on that line whatever the office did to
// the others since the screen loaded them, and nowhere when the office
// removed or replaced it (the change is reported left out).
TEST_F(ClientWriteTest, ALineEditOfALongListLandsOnItsLineOrNowhere) {
    // Works on lists in memory: between() derives the change from the loaded and the edited list,
    // and applied() puts it onto the list the office left.
    constexpr int kLines = 10000, kMine = 5000;
    const auto line = [](int i, const std::string& sku, int qty) {
        auto block = tq::TQMItem::initWithType("Line", {{"sku", fnd::Value(sku)}, {"qty", fnd::Value(qty)}}, std::nullopt);
        // The client id follows the number passed in, not the content. The replacement line
        // further down therefore has the same id, L5000, as the user's line, and an id match alone
        // would pick the wrong one.
        block->header()->setClientId("L" + std::to_string(i));
        return fnd::Value(block);
    };
    fnd::Array loaded;
    for (int i = 0; i < kLines; ++i) loaded.push_back(line(i, "s" + std::to_string(i), i % 7 + 1));
    fnd::Array edited = loaded;
    // Copied first because the two arrays share their blocks: an edit in place would change the
    // loaded list too and leave no difference to find.
    auto mine = edited[kMine].objectAs<tq::TQMItem>()->copy();
    mine->setValueForKey("qty", fnd::Value(99));
    edited[kMine] = fnd::Value(mine);
    // Made once: the cases that start from it take copies of the list, and
    // no case changes a block the list holds.
    const fnd::Array plus100 = [&] {
        fnd::Array out;
        for (int i = 0; i < kLines; ++i) out.push_back(line(i, "s" + std::to_string(i), i % 7 + 101));
        return out;
    }();
    // Returns a copy of the array, so a case may insert or replace entries without altering the
    // list the other cases start from.
    const auto allQtyPlus100 = [&plus100] { return plus100; };
    struct Case {
        const char* what;
        std::function<fnd::Array()> office;
        int at;  // where s5000 stands with qty 99 after, -1: nowhere
        std::size_t leftOut;
    };
    const Case cases[] = {
        {"every line changed", allQtyPlus100, kMine, 0},
        {"a line put in front, every line changed",
         [&] {
             fnd::Array out = allQtyPlus100();
             // One entry in front moves the user's line from 5000 to 5001, and since the office
             // changed all quantities, no stored line is equal to its loaded one.
             out.insert(out.begin(), line(-1, "front", 1));
             return out;
         },
         kMine + 1, 0},
        {"the first line moved to the end",
         [&] {
             // The list starts at the second line and the first goes to the end, so the user's
             // line moves up to 4999.
             fnd::Array out(loaded.begin() + 1, loaded.end());
             out.push_back(loaded.front());
             return out;
         },
         kMine - 1, 0},
        {"my line removed",
         [&] {
             fnd::Array out = loaded;
             out.erase(out.begin() + kMine);
             return out;
         },
         -1, 1},
        {"my line replaced by another, every line changed",
         [&] {
             fnd::Array out = allQtyPlus100();
             // Stands at the same place with the same client id, but has the sku "other" and the
             // quantity 42 against s5000 and 3. The edit must be left out and not land here.
             out[kMine] = line(kMine, "other", 42);  // sharing no field with s5000
             return out;
         },
         -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each case, because the count of left-out blocks read at the end depends
        // on what the change was applied to.
        const fnd::Value change = tq::TQMFieldChange::between(fnd::Value(loaded), fnd::Value(edited));
        const fnd::Array stored = c.office();
        const fnd::Value result = tq::TQMFieldChange::applied(change, fnd::Value(stored));
        ASSERT_TRUE(result.isArray());
        // An edit of a quantity neither adds nor removes a line, so the office's number of lines
        // has to stay.
        ASSERT_EQ(result.array().size(), stored.size());
        int at = -1;
        for (std::size_t k = 0; k < stored.size(); ++k) {
            auto block = result.array()[k].objectAs<tq::TQMItem>();
            if (block->valueForKey("qty").integerValue() == 99) {
                // The position is still -1 at the first line with 99, so a second one fails here.
                EXPECT_EQ(at, -1) << "a second line took the edit";
                EXPECT_EQ(block->valueForKey("sku").stringValue(), "s5000");
                at = int(k);
            } else {
                // The office's line as it stands: the very block the store
                // held or one of the same value. The value comparison
                // serialises both blocks; asked only when the block is
                // another, the check stays whole at a fraction of the cost.
                EXPECT_TRUE(block == stored[k].objectAs<tq::TQMItem>() ||
                            tq::TQMFieldChange::sameValue(result.array()[k], stored[k]))
                    << k;
            }
        }
        EXPECT_EQ(at, c.at);
        // Has to be asked after applied(): the change is the same in each case, and only applying
        // it shows whether its line was found. It gives 1 where the line was removed or replaced,
        // else 0.
        EXPECT_EQ(tq::TQMFieldChange::blocksLeftOut({{"lines", change}}), c.leftOut);
    }
}

// A stored line more alike another line the screen loaded than the one the
// user changed or removed is that other line as the office changed it: it
// never takes the user's change, though it shares a field with the user's
// line. Lines are written "A1": sku A, qty 1.
TEST_F(ClientWriteTest, ALineMoreAlikeAnotherLoadedLineNeverTakesTheUsersChange) {
    // Reads three characters for each line: the sku, one digit for the quantity and a space. "A1
    // B2 C3" gives entries at 0, 3 and 6, with the ids L0, L3 and L6. The ids thus follow the
    // place: B5 at the head of "B5 C1 D9" has the id L0, as A1 had in the loaded list.
    const auto lines = [](const std::string& text) {
        fnd::Array out;
        for (std::size_t at = 0; at < text.size(); at += 3) {
            auto block = tq::TQMItem::initWithType(
                "Line", {{"sku", fnd::Value(text.substr(at, 1))}, {"qty", fnd::Value(text[at + 1] - '0')}},
                std::nullopt);
            block->header()->setClientId("L" + std::to_string(at));
            out.push_back(fnd::Value(block));
        }
        return out;
    };
    // Turns a list back into the notation of the table, so a case can be compared as one string.
    const auto textOf = [](const fnd::Value& list) {
        std::string text;
        for (const auto& line : list.array()) {
            auto block = line.objectAs<tq::TQMItem>();
            text += (text.empty() ? "" : " ") + block->valueForKey("sku").stringValue() +
                    std::to_string(block->valueForKey("qty").integerValue());
        }
        return text;
    };
    const auto setQty = [](fnd::Array& l, std::size_t i, int qty) {
        // Replaces the entry with a changed copy, since the loaded list holds the same block and
        // must keep its old quantity.
        auto block = l[i].objectAs<tq::TQMItem>()->copy();
        block->setValueForKey("qty", fnd::Value(qty));
        l[i] = fnd::Value(block);
    };
    struct Case {
        const char* what;
        const char* office;  // the screen loaded A1 B2 C3
        std::function<void(fnd::Array&)> edit;
        const char* result;
        std::size_t leftOut;
    };
    // The office removed A, changed B and C (C to A's qty) and added D.
    const Case cases[] = {
        {"A removed", "B5 C1 D9", [](fnd::Array& l) { l.erase(l.begin()); }, "B5 C1 D9", 1},
        {"A changed", "B5 C1 D9", [&](fnd::Array& l) { setQty(l, 0, 4); }, "B5 C1 D9", 1},
        {"B changed", "B5 C1 D9", [&](fnd::Array& l) { setQty(l, 1, 7); }, "B7 C1 D9", 0},
        {"A removed, D in front", "D9 B5 C1", [](fnd::Array& l) { l.erase(l.begin()); }, "D9 B5 C1", 1},
        {"A changed, B unchanged", "B2 C1 D9", [&](fnd::Array& l) { setQty(l, 0, 4); }, "B2 C1 D9", 1},
    };
    // In "B5 C1 D9" the stored C1 shares the quantity 1 with the loaded A1, but its sku with the
    // loaded C3. It counts as C3, so removing or changing A finds no line and one block is left
    // out. Changing B to 7 does find B5 through its sku, and the user's 7 replaces the office's 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fnd::Array loaded = lines("A1 B2 C3");
        fnd::Array edited = loaded;
        c.edit(edited);
        const fnd::Value change = tq::TQMFieldChange::between(fnd::Value(loaded), fnd::Value(edited));
        EXPECT_EQ(textOf(tq::TQMFieldChange::applied(change, fnd::Value(lines(c.office)))), c.result);
        EXPECT_EQ(tq::TQMFieldChange::blocksLeftOut({{"lines", change}}), c.leftOut);
    }

    // 10k lines: the office removed the first 7, added 7 at the end and set
    // the price of every line. The line now at the place of the one the user
    // changed is 7 on, with the same qty: the change goes to the user's line,
    // 7 places up.
    constexpr int kLines = 10000, kMine = 5000, kShift = 7;
    // Has a third field, the price, which differs between the loaded and the stored list on every
    // line, so no stored line equals a loaded one.
    const auto line = [](int i, int price) {
        auto block = tq::TQMItem::initWithType("Line",
                                               {{"sku", fnd::Value("s" + std::to_string(i))},
                                                {"qty", fnd::Value(i % 7 + 1)},
                                                {"price", fnd::Value(price)}},
                                               std::nullopt);
        block->header()->setClientId("L" + std::to_string(i));
        return fnd::Value(block);
    };
    fnd::Array loaded, stored;
    for (int i = 0; i < kLines; ++i) loaded.push_back(line(i, 100));
    // Runs from 7 to 10006, so the list again has 10000 lines and stored[k] is line k + 7. The
    // user's s5000 is at 4993. At 5000 stands s5007, whose quantity is 5007 % 7 + 1 = 3, the same
    // as that of s5000, so place and quantity both point to the wrong line and only the sku to the
    // right one.
    for (int i = kShift; i < kLines + kShift; ++i) stored.push_back(line(i, 200));
    fnd::Array edited = loaded;
    setQty(edited, kMine, 99);
    const fnd::Value change = tq::TQMFieldChange::between(fnd::Value(loaded), fnd::Value(edited));
    const fnd::Value result = tq::TQMFieldChange::applied(change, fnd::Value(stored));
    ASSERT_TRUE(result.isArray());
    ASSERT_EQ(result.array().size(), stored.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
        auto block = result.array()[k].objectAs<tq::TQMItem>();
        EXPECT_EQ(block->valueForKey("qty").integerValue() == 99, k == kMine - kShift)
            << k << " " << block->valueForKey("sku").stringValue();
    }
    EXPECT_EQ(tq::TQMFieldChange::blocksLeftOut({{"lines", change}}), 0u);
}

// A value the screen made up (a default) lands only where the stored field
// still holds what the screen loaded.
TEST_F(ClientWriteTest, ADefaultLandsOnlyWhereTheStoredFieldIsStillAsLoaded) {
    struct Case {
        fnd::Value loaded;
        fnd::Value office;  // nil: the office left the field alone
        const char* stored;
    };
    // The default lands in the first and third case, where the stored code is still nil or "k" as
    // loaded. In the other two the office has set "office", which differs from the loaded value
    // and therefore stays.
    const Case cases[] = {
        {fnd::Value(), fnd::Value(), "default"},
        {fnd::Value(), fnd::Value("office"), "office"},
        {fnd::Value("k"), fnd::Value(), "default"},
        {fnd::Value("k"), fnd::Value("office"), "office"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "D" + std::to_string(++n);
        auto received = item("Order", id);
        // item() fills in the code "k", so the loaded value, nil included, has to be set over it.
        received->setValueForKey("code", c.loaded);
        ASSERT_TRUE(store->saveItemsFromArray(items({received}), false, false));
        auto held = store->itemOfType("Order", id);
        ASSERT_TRUE(held);
        if (!c.office.isNil()) {
            auto newer = item("Order", id);
            newer->setValueForKey("code", c.office);
            ASSERT_TRUE(store->saveItemsFromArray(items({newer}), false, false));
        }
        // ifStill carries the loaded value along with the default, and the comparison is made
        // against the row at the time of the write. The call answers true even where the default
        // does not land.
        EXPECT_TRUE(store->transactChangesToItem(
            held, {{"code", tq::TQMFieldChange::ifStill(c.loaded, fnd::Value("default"))}}));
        EXPECT_EQ(readOne("select code from north_sales_Order where h_clientId = '" + id + "'"), c.stored) << id;
    }
}

// Lines carry no identity of their own on the wire: the store numbers them
// by position. When the office removed or moved lines while a screen held
// s0, s1, s2, the screen's edit still goes onto the line it was made to, and
// the edit of a line the office removed lands on no other line.
TEST_F(ClientWriteTest, BlockEditsFindTheirLinesAfterTheOfficeRemovedOrMovedLines) {
    struct Case {
        const char* what;
        std::vector<std::string> office;
        std::function<void(fnd::Array&)> edit;
        const char* stored;
    };
    const auto sku = [](const fnd::Value& block, const char* text) {
        block.objectAs<tq::TQMItem>()->setValueForKey("sku", fnd::Value(text));
    };
    // The screen's s1 is at index 1, where the store now has s2. Going by position, the first case
    // would give "s1,mine" and the second would remove s2; the expected results follow the content
    // instead.
    const Case cases[] = {
        {"s0 removed, s1 changed", {"s1", "s2"}, [&](fnd::Array& l) { sku(l[1], "mine"); }, "mine,s2"},
        {"s0 removed, s1 removed", {"s1", "s2"}, [](fnd::Array& l) { l.erase(l.begin() + 1); }, "s2"},
        {"reversed, s0 changed", {"s2", "s1", "s0"}, [&](fnd::Array& l) { sku(l[0], "mine"); }, "s2,s1,mine"},
        {"s1 removed, s1 changed", {"s0", "s2"}, [&](fnd::Array& l) { sku(l[1], "mine"); }, "s0,s2"},
        {"s0 removed, one added before s2",
         {"s1", "s2"},
         [](fnd::Array& l) {
             // Inserted between s1 and s2 in the screen's list of three. Index 2 in the stored
             // list of two would be its end, yet the expected place is after s1, so the neighbours
             // decide and not the number.
             l.insert(l.begin() + 2, fnd::Value(tq::TQMItem::initWithType("Line", {{"sku", fnd::Value("new")}},
                                                                          std::nullopt)));
         },
         "s1,new,s2"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stored;
        // The M ids keep these orders apart from one another, and the screen loads three lines
        // here.
        ASSERT_NO_FATAL_FAILURE(editLinesOntoTheOfficesCopy("M" + std::to_string(++n), 3, c.office, c.edit, stored));
        EXPECT_EQ(stored, c.stored);
    }
}

// Background work that throws still answers: the completion runs, a result
// handler gets nil.
TEST_F(ClientWriteTest, BackgroundWorkThatThrowsStillAnswers) {
    bool completed = false;
    // The completion has to run even though the work ended with an exception; a caller waiting for
    // it would otherwise wait for good.
    store->executeAsynch([] { throw std::runtime_error("work failed"); }, [&] { completed = true; });
    // Being optional, it tells no answer yet from an answer that is nil, which is what the handler
    // must get when the work throws.
    std::optional<fnd::Value> result;
    store->executeAsynchOnThreadWithCompletionHandler([&](const fnd::Value& r) { result = r; },
                                                      []() -> fnd::Value { throw std::runtime_error("work failed"); });
    EXPECT_TRUE(fnd::testing::runUntil([&] { return completed && result.has_value(); }, 10));
    EXPECT_TRUE(result.has_value() && result->isNil());
}

// Follows one event through its states: opened by the write, taken by an attempt, opened again,
// taken once more and completed.
TEST_F(ClientWriteTest, SubmitPathFromCreateToCompletion) {
    auto created = item("Order", "O1", 3);
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(created));
    auto taken = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    // Reads the items back from the store by the client ids of the taken events, so what would be
    // sent is the stored state, with its action and its lines.
    auto toSend = store->itemsByIdForSubmitEvents(taken);
    ASSERT_TRUE(toSend["O1"]);
    EXPECT_EQ(toSend["O1"]->valueForHeaderField("action").string(), "Create");
    EXPECT_EQ(toSend["O1"]->valueForKey("lines").array().size(), 3u);
    EXPECT_EQ(toSend["O1"]->header()->valueForKey("revisionId"),
              created->header()->valueForKey("revisionId"));

    // Sets a time far in the past, so that a renewed timestamp can be told from the old one
    // however fast the test runs.
    ASSERT_TRUE(write("update zelmore_events set timestamp = '2000-01-01 00:00:00'"));
    store->reopenEvents({taken["O1"]});
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
    EXPECT_NE(readOne("select timestamp from zelmore_events"), "2000-01-01 00:00:00");
    // The reopened event must be taken again before it can be completed; completing it then
    // removes its row altogether.
    taken = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    store->completeEvents({taken["O1"]});
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 0);
    EXPECT_EQ(eventsOf("O1"), "");

    // A pending event left behind for ten minutes opens again as it was.
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(created));
    // The events taken here are neither completed nor reopened, which leaves them pending.
    store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_TRUE(write("update zelmore_events set timestamp = datetime('now','-10 minutes')"));
    // Kept for comparison: this way of opening events again leaves the timestamp alone, whereas
    // reopenEvents above renews it.
    const std::string stamp = readOne("select timestamp from zelmore_events");
    store->reopenStuckPendingEvents();
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
    EXPECT_EQ(readOne("select timestamp from zelmore_events"), stamp);
}

TEST_F(ClientWriteTest, FailedEventRollsBackTheWholeClientWrite) {
    // The insert of the event for C-bad fails. C-good stands before it in the array, so the empty
    // tables below show that work already done for an earlier item is undone too.
    ASSERT_TRUE(
        write("CREATE TRIGGER bad_event BEFORE INSERT ON zelmore_events WHEN new.clientId='C-bad' "
              "BEGIN SELECT RAISE(ABORT,'x'); END"));
    clearPosts();
    struct Case {
        const char* name;
        std::function<bool(const fnd::Array&)> write;
    };
    const Case cases[] = {
        {"transact", [&](const fnd::Array& a) { return store->transactCreateOrUpdateWithItems(a); }},
        {"persist", [&](const fnd::Array& a) { return store->persistItemsFromArray(a); }},
    };
    // Both ways of writing use the same tables, and the second case can start from empty ones only
    // because the first left nothing behind.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.write(items({item("Order", "C-good", 2), item("Order", "C-bad", 1)}))) << c.name;
        EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "0") << c.name;
        EXPECT_EQ(readOne("select count(*) from north_block_Line"), "0") << c.name;
        EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0") << c.name;
    }
    // Nothing was committed, so no change may be announced either.
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(log->contains("***** Database transaction failed while saving items! ******"));
}

TEST_F(ClientWriteTest, PersistPagesStandAlone) {
    // The second page of 250 fails; the first stays written with its events.
    ASSERT_TRUE(
        write("CREATE TRIGGER bad_event BEFORE INSERT ON zelmore_events WHEN new.clientId='N260' "
              "BEGIN SELECT RAISE(ABORT,'x'); END"));
    fnd::Array notes;
    // N0 to N249 fill the first page and N250 to N299 the second, so the trigger on N260 strikes
    // within the second page.
    for (int i = 0; i < 300; ++i) notes.push_back(fnd::Value(item("Note", "N" + std::to_string(i))));
    clearPosts();
    // One failed page makes the whole answer false, although the page before it stays written.
    // False therefore does not mean that nothing was stored.
    EXPECT_FALSE(store->persistItemsFromArray(notes));
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "250");
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "250");
    auto all = drain();
    ASSERT_EQ(all.size(), 1u);
    // The post names the 250 notes of the page that was written and none of the failed one.
    EXPECT_EQ(all[0].dictionary().at("changes").dictionary().at("Note").dictionary().size(), 250u);
}

TEST_F(ClientWriteTest, DeleteRemovesRowsAndOpensDeleteEventsInOneTransaction) {
    auto order = item("Order", "O1", 2);
    auto plain = item("Plain", "P1");
    // Saved as received data, which opens no event, so events found later come from the deletes.
    ASSERT_TRUE(store->saveItemsFromArray(items({order, plain})));
    clearPosts();
    // A type without the Delete right: refused with its reason, nothing deleted.
    EXPECT_FALSE(store->transactDeleteWithItems(items({plain})));
    EXPECT_TRUE(log->contains("Refusing to delete items of type Plain: its schema does not allow Delete"));
    EXPECT_TRUE(store->transactDeleteWithItems(fnd::Array{}));
    // Unlike the writes, a delete given no item answers true: there is nothing to delete, so
    // nothing went wrong.
    EXPECT_TRUE(store->transactDeleteWithItem(nullptr));
    EXPECT_EQ(rowCount("north_sales_Plain", "P1"), "1");
    EXPECT_EQ(eventsOf("P1"), "");
    EXPECT_TRUE(drain().empty());
    // One refused item refuses its whole batch.
    EXPECT_FALSE(store->transactDeleteWithItems(items({order, plain})));
    // The order stands first and its type allows Delete, yet it is still there, because one
    // refused type holds back the entire batch.
    EXPECT_EQ(rowCount("north_sales_Order", "O1"), "1");
    EXPECT_EQ(eventsOf("O1"), "");
    EXPECT_TRUE(drain().empty());

    EXPECT_TRUE(store->transactDeleteWithItems(items({order})));
    EXPECT_EQ(rowCount("north_sales_Order", "O1"), "0");
    // The lines live in a table of their own and have to go along with the order they belong to.
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "0");
    EXPECT_EQ(eventsOf("O1"), "0/0/Delete");
    EXPECT_EQ(rowCount("north_sales_Plain", "P1"), "1");
    auto all = drain();
    ASSERT_EQ(all.size(), 1u);
    // Deletes are announced as client ids listed under their type, not as items.
    EXPECT_EQ(all[0].dictionary().at("deletes"),
              fnd::Value(fnd::Dictionary{{"Order", fnd::Value(fnd::Array{fnd::Value("O1")})}}));
}

TEST_F(ClientWriteTest, FailedDeleteKeepsRowsAndOpensNoEvent) {
    auto order = item("Order", "O1", 2);
    ASSERT_TRUE(store->saveItemsFromArray(items({order})));
    // Makes the database refuse the removal of the order's own row, whatever happens to its lines.
    ASSERT_TRUE(
        write("create trigger keep_order before delete on north_sales_Order "
              "begin select raise(abort, 'x'); end"));
    clearPosts();
    EXPECT_FALSE(store->transactDeleteWithItem(order));
    EXPECT_EQ(rowCount("north_sales_Order", "O1"), "1");
    // Both lines are still there, so the order and its blocks are deleted together or not at all.
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "2");
    EXPECT_EQ(eventsOf("O1"), "");
    EXPECT_TRUE(drain().empty());
}

TEST_F(ClientWriteTest, AsynchronousFormsRunInCallOrderAndAnswerOnTheCallersQueue) {
    auto note = item("Note", "N1");
    auto order = item("Order", "O1", 1);
    std::vector<std::string> answers;
    // Called from the main thread, so the answer must come back on the main queue.
    store->persistItem(order, [&](bool ok) {
        EXPECT_TRUE(fnd::DispatchQueue::main()->isCurrent());
        answers.push_back(std::string("persist:") + (ok ? "YES" : "NO"));
    });
    // Issued without waiting for the persist. If the two ran the other way round, the delete would
    // find no row and the order would still be stored at the end.
    store->transactDeleteWithItem(order, [&](bool ok) {
        EXPECT_TRUE(fnd::DispatchQueue::main()->isCurrent());
        answers.push_back(std::string("delete:") + (ok ? "YES" : "NO"));
    });
    // A null completion is allowed, for callers that need no answer.
    store->persistItem(note, nullptr);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"persist:YES", "delete:YES"}));
    // The note's write reports to nobody, so the only way to wait for it is to let all background
    // work finish.
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(rowCount("north_sales_Order", "O1"), "0");
    EXPECT_EQ(rowCount("north_sales_Note", "N1"), "1");
}

TEST_F(ClientWriteTest, UsageMetricRecordIsValidJsonEvenWithQuotes) {
    auto plain = item("Plain", "P1");
    plain->header()->setId("S\"1\\");
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(plain));
    std::string record;
    for (const auto& m : log->messages()) {
        // Picks the record out of the other log lines by its flag, and keeps the last one if there
        // are several.
        if (m.flag == 32) record = m.message;
    }
    const std::string head =
        R"({"LogType":"/uxMetric/type[Transaction]","Identifier":"","ArgumentType":"Plain",)"
        R"("ArgumentId":"S\"1\\","ArgumentRevision":")" +
        plain->header()->valueForKey("revisionId").stringValue() + R"(","Relationship":"","DateStamp":")";
    // Only the part before the time is compared as text, since the time differs with each run.
    ASSERT_EQ(record.substr(0, head.size()), head);
    // The rest is the time with 19 characters, a closing quote and a brace, 21 in all.
    EXPECT_EQ(record.size(), head.size() + 21);  // "yyyy-MM-dd HH:mm:ss"}
}

TEST_F(ClientWriteTest, PaginateGroupsByTypeInFirstSeenOrder) {
    fnd::Array mixed;
    for (int i = 0; i < 5; ++i) mixed.push_back(fnd::Value(item("Note", "N" + std::to_string(i))));
    // The order becomes N0, P0, N1 to N4, so the notes do not stand together and the pages have to
    // gather them.
    mixed.insert(mixed.begin() + 1, fnd::Value(item("Plain", "P0")));
    // Without a schema the item belongs to no group. It appears in no page, and the "nil:" text
    // below would show it if it did.
    auto orphan = item("Plain", "X");
    orphan->setItemSchema(nullptr);
    mixed.push_back(fnd::Value(orphan));
    std::vector<std::string> pages;
    store->paginateItems(mixed, 2,
                         [&](const std::shared_ptr<tq::TQMItemSchema>& schema, const fnd::Array& page) {
                             std::string text = schema ? schema->type() + ":" : "nil:";
                             for (const auto& v : page)
                                 text += v.objectAs<tq::TQMItem>()->header()->clientId();
                             pages.push_back(text);
                         });
    // Five notes at two a page give two full pages and a rest of one. All the note pages come
    // before Plain, as a note was seen first.
    EXPECT_EQ(pages, (std::vector<std::string>{"Note:N0N1", "Note:N2N3", "Note:N4", "Plain:P0"}));
}

}  // namespace

namespace {

// A named transaction collects writes under its name with the InTransaction calls, and
// commitTransaction writes them all at once. A commit that fails leaves the transaction under its
// name, for a retry or a rollback.
class NamedTransactionTest : public ClientWriteTest {
  protected:
    // Commits on asyncWriteQueue, as forms do, and waits for the answer.
    bool commitInBackground(const std::string& name) {
        // The handler writes into this local by reference, so the function must not return before
        // the answer is in.
        std::optional<bool> answer;
        store->executeAsynchOnThreadWithCompletionHandler(
            [&](const fnd::Value& result) { answer = result.boolValue(); },
            [&] { return fnd::Value(store->commitTransaction(name)); });
        // Runs the main loop while waiting, as the answer is delivered there.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }
    // Uses ASSERT and so returns void; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well
    // if the work never finishes.
    void deferFromBackground(const std::function<void()>& work) {
        bool done = false;
        store->executeAsynch(work, [&] { done = true; });
        ASSERT_TRUE(fnd::testing::runUntil([&] { return done; }));
    }
};

TEST_F(NamedTransactionTest, CommitWritesEverythingAsOneUnitAndAnnouncesItOnce) {
    // Put in the store before the transaction begins, so that the commit has a real row to delete
    // beside the ones it adds.
    auto old = item("Order", "Old", 1);
    ASSERT_TRUE(store->saveItemsFromArray(items({old})));
    clearPosts();
    store->beginTransaction("f1");
    auto note = item("Note", "N1");
    auto order = item("Order", "O1", 2);
    ASSERT_NO_FATAL_FAILURE(deferFromBackground([&] {
        store->transactDeleteWithItemInTransaction(old, "f1");
        store->persistItemInTransaction(note, "f1");
        store->transactCreateOrUpdateWithItemInTransaction(order, "f1");
    }));
    store->beginTransaction("f1");                                   // a second begin keeps what was deferred
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");  // nothing before the commit
    EXPECT_TRUE(commitInBackground("f1"));
    // Deferring under a name that is not open drops the item with a log line and does not begin a
    // new transaction, so N9 is never written.
    store->persistItemInTransaction(item("Note", "N9"), "f1");  // the transaction is gone
    EXPECT_TRUE(log->contains("No transaction named f1 exists! ignoring persist operation"));
    EXPECT_EQ(eventsOf("N1"), "0/0/Save");
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
    EXPECT_EQ(eventsOf("Old"), "0/0/Delete");
    EXPECT_EQ(rowCount("north_sales_Order", "Old"), "0");
    EXPECT_EQ(rowCount("north_sales_Order", "O1"), "1");
    EXPECT_EQ(rowCount("north_sales_Note", "N1"), "1");
    auto all = drain();
    ASSERT_EQ(all.size(), 1u);
    const auto& object = all[0].dictionary();
    // The two entries are the types Note and Order; the deleted order appears under "deletes" in
    // the same post.
    EXPECT_EQ(object.at("changes").dictionary().size(), 2u);
    EXPECT_EQ(object.at("deletes"),
              fnd::Value(fnd::Dictionary{{"Order", fnd::Value(fnd::Array{fnd::Value("Old")})}}));
    EXPECT_TRUE(log->contains("committing transaction f1"));
    EXPECT_TRUE(log->contains("Deferring operation delete until transaction f1 is committed."));
}

// Something deferred that is not an item (none, as an item made for a type
// not registered yet is) cannot be written: the commit writes nothing of
// the transaction, answers false and logs why, as the direct writes do.
TEST_F(NamedTransactionTest, ACommitHoldingNoItemWritesNothingAndAnswersFalse) {
    const std::shared_ptr<tq::TQMItem> none;
    // Each way of deferring is given something that is no item: a null pointer, an array with a
    // nil, an array with the number 5. The check falls at the commit, since the deferring calls
    // return nothing.
    const std::vector<std::function<void(const std::string&)>> defers{
        [&](const std::string& t) { store->persistItemInTransaction(none, t); },
        [&](const std::string& t) { store->transactCreateOrUpdateWithItemInTransaction(none, t); },
        [&](const std::string& t) { store->persistItemsFromArrayInTransaction(fnd::Array{fnd::Value()}, t); },
        [&](const std::string& t) {
            store->transactCreateOrUpdateWithItemsInTransaction(fnd::Array{fnd::Value(5)}, t);
        },
        [&](const std::string& t) {
            store->transactChangesToItemInTransaction(none, {{"text", fnd::Value("u")}}, t);
        },
    };
    for (std::size_t i = 0; i < defers.size(); ++i) {
        const std::string name = "t" + std::to_string(i);
        store->beginTransaction(name);
        // A proper note goes in first, so the empty table at the end shows that it was held back
        // together with the bad entry.
        store->persistItemInTransaction(item("Note", "N" + std::to_string(i)), name);
        defers[i](name);
        EXPECT_FALSE(commitInBackground(name)) << name;
        EXPECT_TRUE(log->contains("Transaction " + name + " wrote nothing: one of its items is no item"))
            << name;
        // The failed commit has kept the transaction under its name, so it is dropped here.
        store->rollbackTransaction(name);
    }
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "0");
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
}

TEST_F(NamedTransactionTest, FailedCommitWritesNothingAndRollbackDropsTheItems) {
    auto old = item("Order", "Old", 1);
    ASSERT_TRUE(store->saveItemsFromArray(items({old})));
    // Lets the note and the new order through and stops the delete of Old, so the commit fails
    // with other work already asked for.
    ASSERT_TRUE(
        write("create trigger keep_order before delete on north_sales_Order "
              "begin select raise(abort, 'x'); end"));
    clearPosts();
    store->beginTransaction("f1");
    store->persistItemInTransaction(item("Note", "N1"), "f1");
    store->transactCreateOrUpdateWithItemInTransaction(item("Order", "O1", 2), "f1");
    store->transactDeleteWithItemInTransaction(old, "f1");
    EXPECT_FALSE(commitInBackground("f1"));
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "0");
    EXPECT_EQ(readOne("select group_concat(h_clientId) from north_sales_Order"), "Old");
    // The one line left belongs to Old; the two lines of O1 are gone with the rest of the failed
    // commit.
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "1");


    store->beginTransaction("f2");
    store->persistItemsFromArrayInTransaction(items({item("Note", "N2")}), "f2");
    store->rollbackTransaction("f2");
    // A commit under a name that is not open has nothing to write and answers true, so true alone
    // does not show that something was stored.
    EXPECT_TRUE(store->commitTransaction("f2"));  // gone: nothing to write
    store->persistItemInTransaction(item("Note", "N3"), "never");
    EXPECT_TRUE(log->contains("No transaction named never exists! ignoring persist operation"));
    // Beginning the transaction now does not bring back N3, which was deferred too early and
    // dropped.
    store->beginTransaction("never");
    EXPECT_TRUE(store->commitTransaction("never"));
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "0");
    EXPECT_TRUE(drain().empty());
    // The failed transaction is back under its name: what is deferred now
    // joins it behind the old lists, and a retry once the fault is gone
    // writes all of it, in order, once.
    store->transactCreateOrUpdateWithItemInTransaction(item("Order", "O2", 3), "f1");
    ASSERT_TRUE(write("drop trigger keep_order"));
    EXPECT_TRUE(commitInBackground("f1"));
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "1");
    EXPECT_EQ(readOne("select group_concat(h_clientId) from (select h_clientId from north_sales_Order "
                      "order by h_clientId)"),
              "O1,O2");
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
    EXPECT_EQ(eventsOf("Old"), "0/0/Delete");
    // O2 was deferred after the delete of Old, yet its event comes before it. The commit goes
    // through its lists by kind, persists, then creates and updates, then deletes, and keeps the
    // order of the calls within a list.
    EXPECT_EQ(readOne("select group_concat(clientId) from (select clientId from zelmore_events "
                      "where eventType = 0 order by rowid)"),
              "N1,O1,O2,Old");
    EXPECT_TRUE(store->commitTransaction("f1"));  // gone after the commit that worked
}

// A deferred delete of a type without the Delete right fails the commit
// whole, like a failed statement: nothing written, the transaction back.
TEST_F(NamedTransactionTest, ACommitAskingARefusedDeleteWritesNothing) {
    auto plain = item("Plain", "P1");
    ASSERT_TRUE(store->saveItemsFromArray(items({plain})));
    clearPosts();
    store->beginTransaction("f1");
    store->persistItemInTransaction(item("Note", "N1"), "f1");
    // Deferring the delete is accepted without a check; the schema's rights are looked at when the
    // transaction is committed.
    store->transactDeleteWithItemInTransaction(plain, "f1");
    EXPECT_FALSE(commitInBackground("f1"));
    EXPECT_TRUE(log->contains("Refusing to delete items of type Plain: its schema does not allow Delete"));
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "0");
    EXPECT_EQ(rowCount("north_sales_Plain", "P1"), "1");
    EXPECT_TRUE(drain().empty());
    // The transaction is still there with the same refused delete in it, so a second try ends the
    // same way.
    EXPECT_FALSE(store->commitTransaction("f1")) << "handed back, refused again";
    store->rollbackTransaction("f1");
    // After the rollback the name is unknown again, and committing it answers true with nothing to
    // write.
    EXPECT_TRUE(store->commitTransaction("f1"));
}

TEST_F(NamedTransactionTest, CommitIntoAFullStoreFailsWholeAndSucceedsOnceThereIsRoom) {
    auto old = item("Order", "Old", 1);
    ASSERT_TRUE(store->saveItemsFromArray(items({old})));
    clearPosts();
    store->beginTransaction("f1");
    store->persistItemInTransaction(item("Note", "N1"), "f1");
    // 400 lines need more room than the few rows the store holds so far, so the commit cannot fit
    // into the space already taken.
    store->transactCreateOrUpdateWithItemInTransaction(item("Order", "O1", 400), "f1");
    store->transactDeleteWithItemInTransaction(old, "f1");
    // From here on the store may not grow, which makes the commit fail in the middle of its work
    // and not at its start.
    ASSERT_TRUE(storetest::limitStoreGrowth(*store, 0));
    EXPECT_FALSE(commitInBackground("f1"));
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "0");
    EXPECT_EQ(readOne("select group_concat(h_clientId) from north_sales_Order"), "Old");
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "1");
    EXPECT_TRUE(drain().empty());
    // Running out of room must leave a sound database behind, not just the right row counts.
    EXPECT_EQ(storetest::storeIntegrity(*store), "ok");

    // The transaction and its changes wait under the name for room.
    ASSERT_TRUE(storetest::liftStoreLimit(*store));
    // Nothing is deferred again before this retry: the items come from the transaction that was
    // kept.
    EXPECT_TRUE(commitInBackground("f1"));
    EXPECT_EQ(readOne("select group_concat(h_clientId) from north_sales_Order"), "O1");
    // All 400 lines of O1 are there, and the one line of Old went with its order.
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "400");
    EXPECT_EQ(eventsOf("N1"), "0/0/Save");
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
    EXPECT_EQ(eventsOf("Old"), "0/0/Delete");
    EXPECT_EQ(storetest::storeIntegrity(*store), "ok");
}

TEST_F(ClientWriteTest, BlockMovesAndCompositeBlocksChangeOnlyAnExistingParent) {
    auto order = item("Order", "O1", 3);
    ASSERT_TRUE(store->saveItemsFromArray(items({order})));
    auto stored = store->itemOfType("Order", "O1");
    auto first = stored->valueForKey("lines").array().front().objectAs<tq::TQMItem>();
    ASSERT_TRUE(first);

    std::vector<std::pair<bool, std::string>> answers;
    auto record = [&](bool ok, const std::shared_ptr<tq::TQMItem>& parent) {
        answers.emplace_back(ok, parent ? parent->header()->clientId() : "nil");
    };
    // Three lines have the places 0 to 2, so 3 lies outside. The answer is false, but the parent
    // is still handed to the callback.
    store->updateBlockIndexPathsForBlockItem(first, 0, 3, record);  // outside the list
    // Waits for the refused move before asking for the next one, so the second starts from a list
    // known to be unchanged.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return answers.size() == 1; }));
    // Takes the line at 0 and puts it at 2, which turns s0, s1, s2 into s1, s2, s0.
    store->updateBlockIndexPathsForBlockItem(first, 0, 2, record);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], std::make_pair(false, std::string("O1")));
    EXPECT_EQ(answers[1], std::make_pair(true, std::string("O1")));
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(
        readOne(
            "select group_concat(sku, ',') from (select sku from north_block_Line order by parent_sequence)"),
        "s1,s2,s0");

    // A composite block replaces the entry at its sequence or appends one.
    std::vector<bool> results;
    // The four header fields tell the store where the block belongs: the parent's type and client
    // id, the list field and the place in that list.
    auto lineAt = [](const std::string& parentId, int sequence) {
        auto line = tq::TQMItem::initWithType("Line", {{"sku", fnd::Value("new")}}, std::nullopt);
        line->header()->setValueForKey("parent_type", fnd::Value("Order"));
        line->header()->setValueForKey("parent_id", fnd::Value(parentId));
        line->header()->setValueForKey("parent_fieldName", fnd::Value("lines"));
        line->header()->setValueForKey("parent_sequence", fnd::Value(sequence));
        return line;
    };
    auto note = [&](bool ok) { results.push_back(ok); };
    store->transactCreateOrUpdateWithCompositeBlockItem(lineAt("O1", 0), true, note);  // no server copy
    // Place 3 is just past the end of the three lines, so the block is appended. Place 9 in the
    // next call would leave a gap and is refused.
    store->transactCreateOrUpdateWithCompositeBlockItem(lineAt("O1", 3), false, note);
    store->transactCreateOrUpdateWithCompositeBlockItem(lineAt("O1", 9), false, note);    // beyond the list
    store->transactCreateOrUpdateWithCompositeBlockItem(lineAt("None", 0), false, note);  // no parent
    ASSERT_TRUE(fnd::testing::runUntil([&] { return results.size() == 4; }));
    // The answers come in the order of the calls, and only the append succeeds. The refused ones
    // leave the list as it was and create no parent.
    EXPECT_EQ(results, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(
        readOne(
            "select group_concat(sku, ',') from (select sku from north_block_Line order by parent_sequence)"),
        "s1,s2,s0,new");
    // One event is open for the order, not one for each block, and it is a Create because O1 has
    // no server id.
    EXPECT_EQ(eventsOf("O1"), "0/0/Create");
}

}  // namespace

namespace {

TEST_F(ClientWriteTest, ReceivedPagesUpdateRolesOnlyAfterTheFirstDownload) {
    // SetUp marks the controller as synced; this puts it back to the state before the first
    // download is complete.
    sync->synced = false;
    ASSERT_TRUE(store->saveItemsFromArray(items({item("Role", "R1"), item("Order", "O1")})));
    // The role's row is saved, but the user's roles are left alone as long as the download is not
    // complete.
    EXPECT_TRUE(store->userRolesDict().empty());

    sync->synced = true;
    ASSERT_TRUE(store->saveItemsFromArray(items({item("Order", "O2"), item("Role", "R2")})));
    // R2 counts although it came in one page with an order, so a mixed page is searched for roles.
    EXPECT_EQ(store->userRolesDict().count("R2"), 1u);

    // A role the server deletes is no role of the user's from then on.
    fnd::Array deleted;
    // Takes an array to fill and adds what was really deleted, here the one role.
    ASSERT_TRUE(store->deleteReceivedItems(items({item("Role", "R2")}), deleted));
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(store->userRolesDict().count("R2"), 0u);
}

}  // namespace
