// A poll over the loopback server after the first download changes no
// schema: a reading connection on the file (the main thread's, say)
// prepares nothing again after it, and the poll's rows land.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/sqlite/SqlDatabase.h"

namespace synctest {
namespace {

class PollSchemaLoopbackTest : public LoopbackFixture {
  protected:
    // The file's schema as another connection on it sees it.
    std::string pollSchemaVersion() {
        tq::SqlDatabase other(store->databasePath());
        if (!other.open()) return "<not opened>";
        auto rows = other.executeQuery("PRAGMA schema_version");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }
};

TEST_F(PollSchemaLoopbackTest, APollAfterTheFirstDownloadChangesNoSchema) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    ASSERT_TRUE(controller().zelmoreHasSynced());
    const std::set<std::string> ids = storedIds("Order");
    ASSERT_FALSE(ids.empty());
    const std::string version = pollSchemaVersion();
    for (int qty : {42, 43}) {
        SCOPED_TRACE(qty);
        auto copy = server->item("Acme", "Order", *ids.begin());
        ASSERT_TRUE(copy);
        fnd::Value data = (*copy)["data"];
        data.set("qty", qty);
        copy->set("data", data);
        ASSERT_TRUE(server->putItem("Acme", *copy));
        threads->requestSync();
        EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        long long stored = -1;
        for (const auto& value : store->allItemsOfType("Order")) {
            auto item = value.objectAs<tq::TQMItem>();
            if (item->header()->clientId() == *ids.begin()) stored = item->valueForKey("qty").integerValue();
        }
        EXPECT_EQ(stored, qty);
        EXPECT_EQ(pollSchemaVersion(), version);
    }
}

}  // namespace
}  // namespace synctest
