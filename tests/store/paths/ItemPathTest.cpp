/*
 * Checks a path, an ordered list of items that reports a numeric code for its edits and keeps its
 * items current from change notifications. One test edits a path directly; the others announce
 * batches through the fixture's collector and wait for delivery. Results are read as the list of
 * recorded codes and as the clientId:value text of each item, so both the reports and the contents
 * are compared.
 */
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Archive.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/TQMItemPath.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using storetest::StoreFixture;
using tq::TQMItemPath;

const char* kCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"name","dataType":"string"}]})";
const char* kNote = R"({"type":"Note","category":"sales","community":"north","fields":[
  {"name":"text","dataType":"string"}]})";

class ItemPathTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(storetest::registerSchemas(*store, {kCustomer, kNote}));
    }
    // The item is made by the store and its client id is then overwritten with a known one. An
    // empty name leaves the field unset; otherwise the value goes to text for a Note and to name
    // for other types.
    tq::TQMItemPtr item(const std::string& type, const std::string& clientId, const std::string& name = "") {
        auto made = store->itemInstanceForTypeName(type);
        made->header()->setClientId(clientId);
        if (!name.empty()) made->setValueForKey(type == "Note" ? "text" : "name", fnd::Value(name));
        return made;
    }
    // Records the codes a path tells.
    static std::shared_ptr<std::vector<int>> record(const std::shared_ptr<TQMItemPath>& path) {
        // The callback shares ownership of the list, so the codes stay valid whichever of path and
        // test lets go first. Edits made before this call are not recorded.
        auto codes = std::make_shared<std::vector<int>>();
        path->setPathChanged([codes](int code) { codes->push_back(code); });
        return codes;
    }
    // Announces a batch the way every writer does and delivers it.
    void announce(const std::vector<tq::TQMItemPtr>& changed,
                  const std::vector<tq::TQMItemPtr>& deleted = {}) {
        for (const auto& each : changed) collector.itemChanged(each);
        for (const auto& each : deleted) collector.deletedItem(each);
        collector.broadcast();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    static std::vector<std::string> names(const std::shared_ptr<TQMItemPath>& path) {
        std::vector<std::string> out;
        // Each type has just one of the two fields and the other adds nothing to the text, so a
        // Note reads N1:n and a Customer C1:a.
        for (const auto& each : path->items())
            out.push_back(each->header()->clientId() + ":" + each->valueForKey("name").stringValue() +
                          each->valueForKey("text").stringValue());
        return out;
    }

    // A manager of the fixture's own, not the shared instance; paths hear its broadcasts all the
    // same.
    tq::TQMChangeNotificationManager collector;
};

TEST_F(ItemPathTest, OperationsTellTheirCodes) {
    auto path = TQMItemPath::path();
    auto codes = record(path);
    path->addItem(nullptr);
    path->pop();  // empty: nothing
    path->addItem(item("Customer", "C1", "a"));
    path->insertItemBeforeFirstItem(item("Note", "N1", "n"));
    path->addItem(item("Customer", "C2", "b"));
    EXPECT_EQ(path->url(), "Note/Customer/Customer");
    // The dictionary has one entry per type and the later item wins, so C2 stands for Customer and
    // C1 does not appear.
    EXPECT_EQ(path->relationshipsDict().at("Customer").objectAs<tq::TQMItem>()->header()->clientId(), "C2");
    EXPECT_EQ(path->indexOfLastItemOfType("Customer"), 2);
    EXPECT_EQ(path->itemForIndex(-1), nullptr);
    EXPECT_EQ(path->itemForIndex(3), nullptr);

    path->replaceItemAtIndex(3, item("Note", "N2"));  // == count: appends
    path->replaceItemAtIndex(9, item("Note", "N3"));  // beyond: nothing
    EXPECT_EQ(path->count(), 4u);
    path->addOrReplaceItemById(item("Customer", "C1", "a2"));
    path->addOrReplaceItemById(item("Customer", "C9"));
    path->addOrMoveItemToEndOfPathById(item("Note", "N1", "moved"));
    path->addOrReplaceNearestOccuranceOfItem(item("Customer", "C7"));
    path->removeLastOccuranceOfType("Note");
    path->removeLastOccuranceOfType("Nothing");
    path->pop();
    // The code follows the method called, not the effect: replacing at index 3 appends N2 but
    // tells 2, and the final pop takes C7 away but tells 2, while removing the last Note tells 3.
    // C9 is not found and is appended with 1, moving N1 to the end tells 1, and C7 takes the place
    // of C9, the nearest Customer from the end, with 2. Calls that change nothing add no code.
    EXPECT_EQ(*codes, (std::vector<int>{1, 1, 1, 2, 2, 1, 1, 2, 3, 2}));
    EXPECT_EQ(names(path), (std::vector<std::string>{"C1:a2", "C2:b", "N2:"}));
    EXPECT_EQ(TQMItemPath::path()->url(), "");
}

TEST_F(ItemPathTest, PathsFollowChangesAndDeletesOfTheirItemsOncePerNotification) {
    auto path = TQMItemPath::pathWithArray(
        {item("Customer", "C1", "a"), item("Note", "N1", "n"), item("Customer", "C2", "b")});
    auto codes = record(path);
    // C2 is the second Customer on the path, so the match must go by id and not by type alone; C5
    // is ignored although it shares the batch.
    announce({item("Customer", "C2", "b2"), item("Customer", "C5", "elsewhere")});
    EXPECT_EQ(*codes, (std::vector<int>{2}));
    EXPECT_EQ(names(path), (std::vector<std::string>{"C1:a", "N1:n", "C2:b2"}));

    announce({item("Customer", "C5")});  // not on the path: nothing told
    EXPECT_EQ(codes->size(), 1u);

    // C1 is updated and N1 removed by the same notification, and the single code 3 covers both.
    announce({item("Customer", "C1", "a2")}, {item("Note", "N1")});  // change and delete: code 3 once
    EXPECT_EQ(*codes, (std::vector<int>{2, 3}));
    EXPECT_EQ(names(path), (std::vector<std::string>{"C1:a2", "C2:b2"}));
}

TEST_F(ItemPathTest, CopiesAndDecodedPathsFollowOnTheirOwn) {
    auto path = TQMItemPath::pathWithItem(item("Customer", "C1", "a"));
    auto pathCodes = record(path);
    // Stacking returns a new path and leaves the original with its one item, so the two can be
    // watched separately from here on.
    auto stacked = path->stackItem(item("Note", "N1", "n"));
    EXPECT_EQ(path->count(), 1u);
    EXPECT_EQ(names(stacked), (std::vector<std::string>{"C1:a", "N1:n"}));
    EXPECT_TRUE(pathCodes->empty());  // the copy has no callback of its own...

    auto text = fnd::archive(fnd::Value(stacked));
    ASSERT_TRUE(text.has_value());
    auto decoded = fnd::unarchive(*text).objectAs<TQMItemPath>();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(names(decoded), (std::vector<std::string>{"C1:a", "N1:n"}));
    ASSERT_NE(decoded->currentItem()->itemSchema(), nullptr);
    auto decodedCodes = record(decoded);

    // N1 is on the stacked and decoded paths but not on the original, so pathCodes has to stay
    // empty.
    announce({item("Note", "N1", "n2")});
    EXPECT_EQ(*decodedCodes, (std::vector<int>{2}));
    EXPECT_EQ(names(decoded), (std::vector<std::string>{"C1:a", "N1:n2"}));
    EXPECT_EQ(names(stacked), (std::vector<std::string>{"C1:a", "N1:n2"}));  // ...but follows changes
    EXPECT_TRUE(pathCodes->empty());

    stacked.reset();  // a released path stops observing
    decoded.reset();
    announce({item("Customer", "C1", "a3")});
    EXPECT_EQ(*pathCodes, (std::vector<int>{2}));
}

}  // namespace
