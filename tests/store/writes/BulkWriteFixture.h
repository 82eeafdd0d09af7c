/*
 * Gives tests of bulk writes a store opened on a fixed set of schemas, items whose ids and values
 * follow from the arguments, and small SQL reads to check the outcome. A test builds items with
 * the makers, saves them in the way it wants to examine, and then asks codeOf, triggers or number
 * what reached the database. These three read the tables directly, so they see what was written
 * and not what an item in memory says.
 */
#pragma once
// A store with the item types of the bulk writers' tests (a block type, an
// Order holding blocks and a list, a Task, a Note), the items' makers (and
// the Spot copies of the word-search cases), and what a test reads of the
// order of writes.
#include <memory>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"

namespace storetest {

// The lines of an Order are blocks of type Line, while its tags are a plain list, so one Order
// covers both kinds of list. Community and category form the table name, such as north_sales_Task,
// which codeOf relies on. Spot is not among these types, so a test that uses spotCopy needs a
// schema for it.
inline const std::vector<const char*> kBulkWriteSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
        {"name":"tags","dataType":"list"}]})",
    R"({"type":"Task","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})",
    R"({"type":"Note","category":"sales","community":"north","fields":[{"name":"text","dataType":"string"}]})",
};

// A server copy of a Spot (area "x"); its server id is "S-<server>"
// ("S-<client id>" unless given).
inline std::shared_ptr<tq::TQMItem> spotCopy(const std::string& clientId, const std::string& name,
                                             const std::string& server = "") {
    // Passing a server id lets two client ids share one: spotCopy("A", "n") and spotCopy("B", "n",
    // "A") both get the id "S-A".
    auto item = tq::TQMItem::initWithType("Spot", {{"area", fnd::Value("x")}, {"name", fnd::Value(name)}},
                                          std::nullopt);
    item->header()->setClientId(clientId);
    item->header()->setId("S-" + (server.empty() ? clientId : server));
    return item;
}

class BulkWriteFixture : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal failure in the base SetUp does not stop this function by itself, so it is
        // checked before a store is opened.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kBulkWriteSchemas));
    }
    // Only code varies, as region is always "EU". As with spotCopy, task("T2", "c", "T1") gives
    // client id T2 the server id "S-T1", the same as that of task("T1", "c").
    static std::shared_ptr<tq::TQMItem> task(const std::string& clientId, const std::string& code,
                                             const std::string& server = "") {
        auto item = tq::TQMItem::initWithType(
            "Task", {{"code", fnd::Value(code)}, {"region", fnd::Value("EU")}}, std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + (server.empty() ? clientId : server));
        return item;
    }
    static std::shared_ptr<tq::TQMItem> note(const std::string& clientId, const std::string& text) {
        auto item = tq::TQMItem::initWithType("Note", {{"text", fnd::Value(text)}}, std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        return item;
    }
    // Every value is derived from code, so rows can be traced to their order: code "7" gives one
    // line with sku "sku-7" and one tag "tag-7".
    static std::shared_ptr<tq::TQMItem> order(const std::string& clientId, const std::string& code) {
        auto item = tq::TQMItem::initWithType(
            "Order",
            {{"code", fnd::Value(code)},
             {"lines",
              fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("sku-" + code)}})})},
             {"tags", fnd::Value(fnd::Array{fnd::Value("tag-" + code)})}},
            std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        return item;
    }
    // The client id goes into the SQL text as it is, so it must not contain a single quote.
    std::string codeOf(const std::string& clientId) {
        return readOne("select code from north_sales_Task where h_clientId = '" + clientId + "'");
    }
    // Returns the count as text: "2" when the table has both its written and its removed trigger,
    // "0" when it has neither. Names are compared without regard to case, so the table may be
    // given in any spelling.
    std::string triggers(const std::string& table) {
        return readOne(
            "select count(*) from sqlite_master where type = 'trigger' and (name = 'tqm_order_written_" +
            table + "' collate nocase or name = 'tqm_order_removed_" + table + "' collate nocase)");
    }
    // Without a matching row max gives null, which becomes -1, so stoll gets a number to read and
    // -1 means that no write was recorded. With several rows the highest number counts. Comparing
    // the results for two items tells which was written later.
    long long number(const std::string& table, const std::string& clientId) {
        return std::stoll(
            readOne("select ifnull(max(writeNumber), -1) from TQM_writeOrder where tableName = '" + table +
                    "' and clientId = '" + clientId + "'"));
    }
};

}  // namespace storetest
