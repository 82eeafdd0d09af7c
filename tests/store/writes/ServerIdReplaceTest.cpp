// The item tables hold each server id once: a received item whose server id
// another client id's row holds replaces that row, which goes as a delete
// goes, unless it holds a local change not yet sent.
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using storetest::StoreFixture;

const std::vector<const char*> kServerIdSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
        {"name":"tags","dataType":"list"}]})",
};

class ServerIdReplaceTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kServerIdSchemas));
        sync->synced = true;
        // O1 (server id S1) and O2 (S2), each with a line and a tag.
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O1", "S1", "a")), fnd::Value(order("O2", "S2", "b"))}));
    }
    static std::shared_ptr<tq::TQMItem> order(const std::string& clientId, const std::string& id,
                                              const std::string& code) {
        auto item = tq::TQMItem::initWithType(
            "Order",
            {{"code", fnd::Value(code)},
             {"lines", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("sku-" + code)}})})},
             {"tags", fnd::Value(fnd::Array{fnd::Value("tag-" + code)})}},
            std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId(id);
        return item;
    }
    // Each table's client ids with what they hold, in order.
    std::string rows() {
        return readOne("select group_concat(h_clientId || '=' || code) from (select * from north_sales_Order order by "
                       "h_clientId)") +
               " " +
               readOne("select group_concat(parent_id || '=' || sku) from (select * from north_block_Line order by "
                       "parent_id)") +
               " " +
               readOne("select group_concat(clientId || '=' || listValue) from (select * from TQM_lists order by "
                       "clientId)");
    }
};

TEST_F(ServerIdReplaceTest, TheReplacedRowGoesWithItsBlockAndListRows) {
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O9", "S1", "c"))}));
    EXPECT_EQ(rows(), "O2=b,O9=c O2=sku-b,O9=sku-c O2=tag-b,O9=tag-c");
    // Written as a page with the item itself again: the same.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O8", "S2", "d")), fnd::Value(order("O9", "S1", "e"))}));
    EXPECT_EQ(rows(), "O8=d,O9=e O8=sku-d,O9=sku-e O8=tag-d,O9=tag-e");
}

// A row whose change is not yet sent is never replaced through its server
// id: a received copy waits as it would for its own client id, and a write
// that would replace the row anyway fails and leaves it whole.
TEST_F(ServerIdReplaceTest, ARowWithAnUnsentChangeIsNotReplaced) {
    // The received items the server writes would store, read on the writer
    // connection as they are.
    const auto pendingLeftOut = [this](const fnd::Array& items) {
        std::optional<fnd::Array> kept;
        store->writerQueue()->inDatabase(
            [&](tq::SqlDatabase& db) { kept = store->removeItemsPendingSubmit(items, db); });
        return kept;
    };
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(order("O1", "S1", "mine")));
    const std::string before = "O1=mine,O2=b O1=sku-mine,O2=sku-b O1=tag-mine,O2=tag-b";
    ASSERT_EQ(rows(), before);

    const fnd::Array received = {fnd::Value(order("O9", "S1", "theirs")), fnd::Value(order("O7", "S7", "new"))};
    EXPECT_EQ(pendingLeftOut(received), std::optional<fnd::Array>(fnd::Array{received[1]}));
    const fnd::Array dictionaries = {
        fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Order")},
                                                                           {"clientId", fnd::Value("O9")},
                                                                           {"id", fnd::Value("S1")}})}}),
        fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Order")},
                                                                           {"clientId", fnd::Value("O8")},
                                                                           {"id", fnd::Value("S2")}})}}),
    };
    EXPECT_EQ(pendingLeftOut(dictionaries), std::optional<fnd::Array>(fnd::Array{dictionaries[1]}));
    EXPECT_TRUE(store->cacheItemsFromArray({received[0]}, {}, store->writeMark()));
    EXPECT_EQ(rows(), before);

    EXPECT_FALSE(store->saveItemsFromArray({fnd::Value(order("O9", "S1", "theirs"))}));
    EXPECT_FALSE(store->persistItem(order("O9", "S1", "other")));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(readOne("select group_concat(clientId) from zelmore_events where eventType = 0"), "O1");
}

}  // namespace
