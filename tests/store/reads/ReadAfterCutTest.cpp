#include <chrono>
#include <string>
#include <thread>

#include "../frame/StoreFixture.h"
#include "store/StoreTestSupport.h"
#include "store/sqlite/SqlDatabase.h"
#include "support/BoundedRun.h"

namespace {

using storetest::StoreFixture;

const char* kLateReadCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"}]})";

class ReadAfterCutTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kLateReadCustomer}));
    }
};

// A thread's reads after its last read was cut at the time limit, or after it
// idled past that read's limit, while the writer made tables (a schema large
// enough that reading it anew is checked against the limit) and added rows:
// they see the new table and rows at once.
TEST_F(ReadAfterCutTest, AReadAfterAPassedLimitSeesTheWritersNewSchemaAndRows) {
    struct Case {
        const char* name;
        const char* lastRead;
        bool idle;
    };
    const Case cases[] = {
        {"cut", "with recursive n(i) as (select 1 union all select i + 1 from n) select i from n where i < 0",
         false},
        {"idle", "select count(*) from north_sales_Customer", true},
    };
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "C" + std::to_string(++rows);
        // What runs on the bounded thread holds the store, not the test's frame.
        const auto run = tqtest::runBounded(
            [c, id, store = store] {
                const auto firstValue = [&store](const std::string& sql) {
                    auto cursor = store->executeSelect(sql);
                    return cursor.next() ? cursor.stringForColumn(0) : std::string("<no row>");
                };
                {
                    storetest::ScopedReadTimeLimit limit(0.1);
                    auto cursor = store->executeSelect(c.lastRead);
                    while (cursor.next()) {
                    }
                    if (c.idle) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                bool written = false;
                store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
                    written = db.beginTransaction();
                    for (int i = 0; written && i < 800; ++i)
                        written =
                            db.executeUpdate("create table " + id + "_extra" + std::to_string(i) + " (x)");
                    written =
                        written && db.executeUpdate("insert into " + id + "_extra799 values (1)") &&
                        db.executeUpdate("insert into north_sales_Customer (h_clientId, code) values (?, ?)",
                                         {fnd::Value(id), fnd::Value(id)}) &&
                        db.commit();
                });
                // A table new to the thread's connection, then one it knew.
                return std::string(written ? "" : "<not written> ") +
                       firstValue("select count(*) from " + id + "_extra799") + " " +
                       firstValue("select count(*) from north_sales_Customer");
            },
            20);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.text, "1 " + std::to_string(rows));
    }
}

}  // namespace
