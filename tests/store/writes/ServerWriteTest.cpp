/*
 * Saves and deletes items as the server sends them, and checks the stored rows, the answer of the
 * call and the change notifications together. The fixture marks the first download as done and
 * starts a recorder once older posts are gone, so a test sees just the posts it causes. Triggers
 * in the database make chosen rows fail, which shows what a page keeps and what it rolls back. The
 * later tests register a schema of their own and check what a write does beyond the plain row:
 * full text entries, parent paths and in-memory definitions.
 */
#include <mutex>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using storetest::StoreFixture;

// The blockType is the bare name Line here, and its rows go to north_block_Line, the table named
// after the community, category and type of the block's own schema.
const std::vector<const char*> kServerWriteSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
        {"name":"tags","dataType":"list"}]})",
};

// Fixture for writes after the first download, with a recorder for the notifications they post.
class ServerWriteTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kServerWriteSchemas));
        // Saves are announced only in this state. A test of the first download sets it back to
        // false.
        sync->synced = true;
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();  // posts left by earlier tests
        // Created last, after the main queue has been emptied, so that it starts with no foreign
        // posts.
        posts = std::make_unique<storetest::ChangePostRecorder>();
    }
    // The recorder goes before the base class takes down what it set up.
    void TearDown() override {
        posts.reset();
        StoreFixture::TearDown();
    }
    std::vector<fnd::Value> drain() { return posts->drain(); }
    // Each order carries one line and one tag, so it has exactly one row in each of the three
    // tables and a leftover row shows up in a simple count.
    static std::shared_ptr<tq::TQMItem> order(const std::string& clientId, const std::string& code = "k") {
        auto item = tq::TQMItem::initWithType(
            "Order",
            {{"code", fnd::Value(code)},
             {"lines", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("s")}})})},
             {"tags", fnd::Value(fnd::Array{fnd::Value("t")})}},
            std::nullopt);
        item->header()->setClientId(clientId);
        return item;
    }

    // Set only between the end of SetUp and the start of TearDown.
    std::unique_ptr<storetest::ChangePostRecorder> posts;
};

TEST_F(ServerWriteTest, PagesCommitTheirGoodRowsAndTheAnswerCoversEveryPage) {
    // Refuses the one order whose code is "bad" and lets the others through.
    ASSERT_TRUE(
        write("create trigger fail_order before insert on north_sales_Order when new.code = 'bad' "
              "begin select raise(abort, 'x'); end"));
    fnd::Array items;
    // 300 items are enough for two pages, and O7 falls in the first of them.
    for (int i = 0; i < 300; ++i)
        items.push_back(fnd::Value(order("O" + std::to_string(i), i == 7 ? "bad" : "k")));
    // An empty array is a success, not a failure to save.
    EXPECT_TRUE(store->saveItemsFromArray(fnd::Array{}));
    EXPECT_FALSE(store->saveItemsFromArray(items));  // the failure lies in the first page, not the last
    // Only O7 is missing: the 299 others are stored, including those that share its page.
    EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "299");
    EXPECT_EQ(readOne("select count(*) from north_sales_Order where h_clientId = 'O7'"), "0");
    EXPECT_TRUE(log->contains("***** Database transaction failed while saving items! ******"));
    // One post for each page. The page with the failed order is announced too, since its other
    // rows were committed.
    EXPECT_EQ(drain().size(), 2u);
}

TEST_F(ServerWriteTest, BeforeTheFirstDownloadOnePageAndNoNotification) {
    sync->synced = false;
    fnd::Array items;
    // Twice as many items as the paging test above, which posts twice; here the recorder must stay
    // empty.
    for (int i = 0; i < 600; ++i) items.push_back(fnd::Value(order("O" + std::to_string(i))));
    EXPECT_TRUE(store->saveItemsFromArray(items));
    EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "600");
    EXPECT_TRUE(drain().empty());
}

TEST_F(ServerWriteTest, ServerDeleteRemovesRowBlocksAndListsAndIsAnnounced) {
    auto o1 = order("O1");
    auto o2 = order("O2");
    auto o3 = order("O'3");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(o1), fnd::Value(o2), fnd::Value(o3)}));
    // The save has posted as well. Its posts are taken out and cleared, so that the count below
    // covers the deletes alone.
    drain();
    posts->clear();
    EXPECT_TRUE(store->deleteItem(o1));
    EXPECT_TRUE(store->deleteItemOfType("Order", "O'3"));
    // Deleting an unknown id or a null item succeeds because there is nothing to remove. Neither
    // may post, so four calls lead to two posts.
    EXPECT_TRUE(store->deleteItemOfType("Order", "gone"));
    EXPECT_TRUE(store->deleteItem(nullptr));
    EXPECT_EQ(readOne("select group_concat(h_clientId) from north_sales_Order"), "O2");
    EXPECT_EQ(readOne("select group_concat(parent_id) from north_block_Line"), "O2");
    EXPECT_EQ(readOne("select group_concat(clientId) from TQM_lists"), "O2");
    auto all = drain();
    ASSERT_EQ(all.size(), 2u);
    // The post names the deleted client ids by type, and each call has its own post, in the order
    // of the calls.
    EXPECT_EQ(all[0].dictionary().at("deletes"),
              fnd::Value(fnd::Dictionary{{"Order", fnd::Value(fnd::Array{fnd::Value("O1")})}}));
    EXPECT_EQ(all[1].dictionary().at("deletes"),
              fnd::Value(fnd::Dictionary{{"Order", fnd::Value(fnd::Array{fnd::Value("O'3")})}}));
}

// A delete whose look-up is cut at its time limit (a scan: the type's
// primary field has no index) deleted nothing: it says so.
TEST_F(ServerWriteTest, ADeleteWhoseLookupIsCutReportsFailure) {
    ASSERT_TRUE(storetest::registerSchemas(*store, {R"({"type":"Keyed","category":"sales","community":"north",
        "fields":[{"name":"code","dataType":"string","primary":true}]})"}));
    // Fills the table directly with 5000 rows; i = 7 gives client id K7, server id S7 and code k7.
    // The look-up needs this many rows to run long enough to be cut.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_sales_Keyed (h_clientId, h_id, code) select 'K' || i, 'S' || i, 'k' || i from n"));
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_FALSE(store->deleteItemOfType("Keyed", "K7"));
    }
    // The failed call must have left the row in place. The same call without the limit then
    // removes it.
    EXPECT_EQ(readOne("select count(*) from north_sales_Keyed where h_clientId = 'K7'"), "1");
    EXPECT_TRUE(store->deleteItemOfType("Keyed", "K7"));
    EXPECT_EQ(readOne("select count(*) from north_sales_Keyed where h_clientId = 'K7'"), "0");
}

TEST_F(ServerWriteTest, FailedDeletePageIsNotAnnounced) {
    auto o1 = order("O1");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(o1)}));
    drain();
    posts->clear();
    // Refuses the delete of the order row itself, so the removal of its block and list rows has to
    // be undone with it.
    ASSERT_TRUE(
        write("create trigger keep_order before delete on north_sales_Order "
              "begin select raise(abort, 'x'); end"));
    EXPECT_FALSE(store->deleteItem(o1));
    EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "1");
    // The page is rolled back: the stored order keeps its blocks and lists.
    EXPECT_EQ(readOne("select count(*) from north_block_Line"), "1");
    EXPECT_EQ(readOne("select count(*) from TQM_lists"), "1");
    // Nothing was deleted in the end, so listeners must not be told otherwise.
    EXPECT_TRUE(drain().empty());
}

}  // namespace

namespace {

TEST_F(ServerWriteTest, ServerDeleteRemovesTheFullTextMatchToo) {
    // The searchIndexType on title gives the type a separate full text table,
    // north_sales_Doc_title_FTS, next to its item table.
    const char* json = R"({"type":"Doc","category":"sales","community":"north","fields":[
        {"name":"title","dataType":"string","searchIndexType":"UTF8Lucene"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
    auto doc = [](const std::string& clientId) {
        auto item = tq::TQMItem::initWithType("Doc", {{"title", fnd::Value("harbour crane")}}, std::nullopt);
        item->header()->setClientId(clientId);
        return item;
    };
    auto d1 = doc("D1");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(d1), fnd::Value(doc("D2"))}));
    // A prefix search: harb* finds "harbour". It asks the full text table directly, so an entry
    // left behind by the delete would still match.
    const std::string matches =
        "select group_concat(h_clientId) from north_sales_Doc_title_FTS where north_sales_Doc_title_FTS "
        "match 'harb*'";
    ASSERT_EQ(readOne(matches), "D1,D2");
    EXPECT_TRUE(store->deleteItem(d1));
    EXPECT_EQ(readOne(matches), "D2");
}

}  // namespace

namespace {

TEST_F(ServerWriteTest, DimensionMembersBelowTheFirstLevelStoreTheirParentPath) {
    const char* json = R"({"type":"Dimension","category":"reference","community":"north","fields":[
        {"name":"path","dataType":"string"},{"name":"depth","dataType":"int"},{"name":"parent","dataType":"string"},
        {"name":"display","dataType":"string"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
    auto member = [](const std::string& path, const fnd::Value& depth) {
        fnd::Dictionary data{{"path", fnd::Value(path)}, {"display", fnd::Value("d")}};
        // Without a depth the key is left out, and the store has to work out the level from the
        // path.
        if (!depth.isNil()) data["depth"] = depth;
        auto item = tq::TQMItem::initWithType("Dimension", data, std::nullopt);
        item->header()->setClientId(path);
        return item;
    };
    // The parent is the path without its last part, stored only from depth 2 on.
    // /Region/North/City at depth 2 gets /Region/North, while /Region/North at depth 1 gets none.
    // The Town has no depth, but its three parts put it at the same level as City.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(member("/Region/North/City", fnd::Value(2))),
                                           fnd::Value(member("/Region/North", fnd::Value(1))),
                                           fnd::Value(member("/Region/South/Town", fnd::Value()))}));
    auto parentOf = [&](const std::string& path) {
        // A null parent and a missing row give different texts, so a member that was not saved
        // cannot pass as one without a parent.
        auto rows = store->readOnlyDB()->executeQuery(
            "select ifnull(parent, '<none>') from north_reference_Dimension where path = ?",
            {fnd::Value(path)});
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    };
    EXPECT_EQ(parentOf("/Region/North/City"), "/Region/North");
    EXPECT_EQ(parentOf("/Region/North"), "<none>");
    EXPECT_EQ(parentOf("/Region/South/Town"), "/Region/South");  // depth read from the path
}

}  // namespace

namespace {

TEST_F(ServerWriteTest, SavedDefinitionItemsReachTheInMemoryDefinitions) {
    const char* json = R"({"type":"Definition","category":"system","community":"north","fields":[
        {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
        {"name":"definition","dataType":"string"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
    // Makes sure the definition is absent at first, so that the check at the end proves the save
    // brought it in.
    EXPECT_FALSE(store->definitionOfType("probeDefinition", "Order"));
    auto item = tq::TQMItem::initWithType("Definition",
                                          {{"defType", fnd::Value("probeDefinition")},
                                           {"type", fnd::Value("Order")},
                                           {"definition", fnd::Value(R"({"name":"probe"})")}},
                                          std::nullopt);
    item->header()->setClientId("D1");
    // An ordinary save is all that happens between the two look-ups; the test asks for no reload.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(item)}));
    EXPECT_TRUE(store->definitionOfType("probeDefinition", "Order"));
}

}  // namespace
