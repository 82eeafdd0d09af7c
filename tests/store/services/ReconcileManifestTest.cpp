// The reconciliation manifests over stored rows, and the dynamic property
// registry.
#include <fstream>
#include <thread>

#include "../StoreTestSupport.h"
#include "../frame/StoreFixture.h"
#include "datamodel/TQMDynamicPropertyManager.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Crc32.h"
#include "foundation/Json.h"
#include "foundation/testing/RunLoopTesting.h"
#include "support/FileSizeLimit.h"

namespace {

using storetest::StoreFixture;

// Checks the two manifests that describe stored rows for reconciliation: a summary with one
// checksum per type, and a detail file listing the id and revision of each row. Rows enter either
// as server items through saveOrders or by direct SQL where a state is hard to reach otherwise,
// such as a missing id or thousands of rows. Several tests cut a read or a write short and expect
// a failure value or a missing file, never a partial list, then repeat the call without the limit.
// The closing tests cover the shared registry of processed types, one of them from several
// threads.
const std::vector<const char*> kManifestSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"}]})",
    R"({"type":"Link","category":"graph","community":"north","fields":[{"name":"code","dataType":"string"}]})",
    R"({"type":"Community","category":"system","community":"north","fields":[{"name":"code","dataType":"string"}]})",
};

// Builds an item as if the server had already accepted it, with id and revision both set. The
// client id is derived from the id, so "O1" gets "C-O1".
std::shared_ptr<tq::TQMItem> serverItem(const std::string& type, const std::string& id, const std::string& rev) {
    auto item = tq::TQMItem::initWithType(type, {{"code", fnd::Value(id)}}, std::nullopt);
    item->header()->setClientId("C-" + id);
    item->header()->setId(id);
    item->header()->setRevisionId(rev);
    return item;
}

// Binary mode keeps the bytes as written, since tests compare exact text and sizes.
std::string readManifestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReconcileManifestTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kManifestSchemas));
        // The sink writes into this fixture, so the messages of one test never mix with those of
        // another.
        store->setReconcileMessageSink([this](const std::string& line) { messages.push_back(line); });
    }
    void TearDown() override {
        // Lets queued work finish while the store still exists; the base class takes it down next.
        fnd::testing::waitUntilIdle();
        StoreFixture::TearDown();
    }
    // Saves in the order given, which lets a test store rows out of id order on purpose.
    bool saveOrders(const std::vector<std::pair<std::string, std::string>>& idsAndRevisions,
                    const std::string& type = "Order") {
        fnd::Array items;
        for (const auto& [id, rev] : idsAndRevisions) items.push_back(fnd::Value(serverItem(type, id, rev)));
        return store->saveItemsFromArray(items);
    }
    std::vector<std::string> messages;
};

TEST_F(ReconcileManifestTest, TheSummaryChecksumIsTheCrcOfIdsAndRevisionsInIdOrder) {
    ASSERT_TRUE(saveOrders({{"O2", "r2"}, {"O1", "r1"}, {"O3", "r3"}}));
    // Each call continues from the inner result, so the chain runs O1r1, O2r2, O3r3 although O2
    // was saved first.
    const std::uint64_t expected = fnd::crc32("O3r3", fnd::crc32("O2r2", fnd::crc32("O1r1")));
    EXPECT_EQ(store->crc32ForType("Order"), expected);
    // Block, fixed and empty types: only Order and the empty graph type are listed.
    EXPECT_EQ(store->buildTypeSummaryManifest(),
              "{ \"Link\":\"0\",\"Order\":\"" + std::to_string(expected) + "\"}");
    // Exactly two messages, so the direct crc32ForType call above reported none; only building the
    // summary does.
    EXPECT_EQ(messages, (std::vector<std::string>{"Calculating CRC for Link", "Calculating CRC for Order"}));

    // Another store filled in another order gives the same value.
    tq::TQMDataManager other;
    ASSERT_TRUE(other.openDatabaseWithName("Other"));
    ASSERT_TRUE(storetest::registerSchemas(other, kManifestSchemas));
    fnd::Array items;
    // The pointer step id + 1 skips the letter: "O3" leaves "3", giving revision "r3" as in the
    // first store.
    for (const char* id : {"O3", "O1", "O2"})
        items.push_back(fnd::Value(serverItem("Order", id, std::string("r") + (id + 1))));
    ASSERT_TRUE(other.saveItemsFromArray(items));
    EXPECT_EQ(other.crc32ForType("Order"), expected);
    other.closeDatabase();
}

TEST_F(ReconcileManifestTest, GraphRevisionsDoNotCountAndAMissingIdFailsTheChecksum) {
    ASSERT_TRUE(saveOrders({{"L1", "r1"}}, "Link"));
    const auto before = store->crc32ForType("Link");
    // For a graph type the word "Any" stands in place of the revision, so saving L1 again with r9
    // leaves the checksum alone.
    EXPECT_EQ(before, fnd::crc32("L1Any"));
    ASSERT_TRUE(saveOrders({{"L1", "r9"}}, "Link"));
    EXPECT_EQ(store->crc32ForType("Link"), before);
    // An unknown type gives the same 0 as a type without rows.
    EXPECT_EQ(store->crc32ForType("Unknown"), 0u);

    // Direct SQL makes a row that has a client id but no server id yet.
    ASSERT_TRUE(write("insert into north_sales_Order (h_id, h_clientId, h_revisionId) values ('', 'C-new', 'r1')"));
    // The largest 64-bit value marks failure. No 32-bit checksum can reach it, so it cannot be
    // mistaken for a result.
    EXPECT_EQ(store->crc32ForType("Order"), 18446744073709551615ull);
}

TEST_F(ReconcileManifestTest, TheDetailFileListsRowsEscapedWithPendingAndClientIdKeys) {
    ASSERT_TRUE(saveOrders({{"O1", "r1"}, {"O2", "r2"}}));
    auto changed = store->itemOfType("Order", "O2");
    ASSERT_TRUE(changed);
    // Updating through the store records an unsent change, which is why O2 is listed as
    // "O2:Pending" instead of with r2.
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(changed));
    // The quote and the backslash would break the JSON if written unescaped; parsing the file back
    // proves they were escaped.
    ASSERT_TRUE(write(R"(insert into north_sales_Order (h_id, h_clientId, h_revisionId) values ('O"7', 'C7', 'r\7'))"));
    ASSERT_TRUE(write("insert into north_sales_Order (h_id, h_clientId, h_revisionId) values ('', 'C-new', 'r1')"));

    const std::string path = dir.path() + "/detail.json";
    // Earlier content longer or shorter than the new list must not survive in the file.
    std::ofstream(path) << "old content that must go";
    store->buildDetailManifest({"Order", "Link", "Unknown"}, path);
    const std::string text = readManifestFile(path);
    const fnd::Value parsed = fnd::Json::parse(text);
    ASSERT_TRUE(parsed.isDictionary()) << text;
    // Rows come in id order: the empty id first, listed by its client id, then O"7 before O1
    // because a quote sorts below a digit.
    EXPECT_EQ(parsed["Order"], fnd::Value(fnd::Array{fnd::Value("clientId:C-new:r1"), fnd::Value("O\"7:r\\7"),
                                                     fnd::Value("O1:r1"), fnd::Value("O2:Pending")}));
    EXPECT_EQ(parsed["Link"], fnd::Value(fnd::Array{}));
    EXPECT_EQ(parsed["Unknown"], fnd::Value(fnd::Array{}));
    // Parsing hides spacing, so the exact opening, 14 characters up to the first quote of a row,
    // is checked as text.
    EXPECT_EQ(text.substr(0, 14), "{\"Order\" : [ \"");

    store->buildDetailManifest({}, path);
    EXPECT_EQ(readManifestFile(path), "{}");
}

// Rows read part-way (a read cut at its time limit) are never sent as the
// type's rows: the checksum says it failed, and no detail file is left.
TEST_F(ReconcileManifestTest, ACutReadGivesAFailedChecksumAndNoDetailFile) {
    // The recursive select makes 5000 rows in one statement, enough for the tiny time limit below
    // to end the read early.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_sales_Order (h_id, h_clientId, h_revisionId) select 'O' || i, 'C' || i, 'r' from n"));
    const std::string path = dir.path() + "/detail.json";
    // With a file already in place, the test shows that a failed build removes the old list too,
    // not just that it writes none.
    std::ofstream(path) << "old content that must go";
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_EQ(store->crc32ForType("Order"), 18446744073709551615ull);
        store->buildDetailManifest({"Link", "Order"}, path);
    }
    EXPECT_FALSE(std::ifstream(path).good()) << readManifestFile(path).substr(0, 80);
    // With the limit gone the same calls succeed, so a failed read leaves nothing behind that
    // spoils the next one.
    EXPECT_NE(store->crc32ForType("Order"), 18446744073709551615ull);
    store->buildDetailManifest({"Link", "Order"}, path);
    EXPECT_EQ(fnd::Json::parse(readManifestFile(path))["Order"].array().size(), 5000u);
}

// Unsent changes read part-way are not all of them: a row changed here would
// be listed by its stored revision, so no detail file is left.
TEST_F(ReconcileManifestTest, ACutReadOfTheUnsentChangesLeavesNoDetailFile) {
    // The events are inserted directly, with no matching Order rows, as only the read of unsent
    // changes matters here.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3001) "
                      "insert into zelmore_events (eventId, eventType, eventStatus, clientId, itemType) "
                      "select i, 0, 0, 'C' || i, 'Order' from n"));
    const std::string path = dir.path() + "/detail.json";
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        // No types are asked for, so no row read can be the cause of the failure.
        EXPECT_FALSE(store->buildDetailManifest({}, path));
    }
    EXPECT_FALSE(std::ifstream(path).good()) << readManifestFile(path).substr(0, 80);
    EXPECT_TRUE(store->buildDetailManifest({}, path));
    EXPECT_EQ(store->incompleteEventsOfType(0).size(), 3001u);
}

// A write that fails part-way (a full disk; here a file size limit) is no
// list: the answer says so and no file is left, whichever chunk failed.
TEST_F(ReconcileManifestTest, AFailedWriteOfTheDetailFileIsReportedAndLeavesNoFile) {
    ASSERT_TRUE(saveOrders({{"O1", "r1"}, {"O2", "r2"}}));
    const std::string path = dir.path() + "/detail.json";
    ASSERT_TRUE(store->buildDetailManifest({"Order", "Link"}, path));
    // The size of a complete file bounds the loop: every limit tried is smaller, so no attempt can
    // fit.
    const auto whole = readManifestFile(path).size();
    // Limits of 1, 8, 15 and so on move the point of failure through the whole file, from its
    // first bytes to near its end.
    for (rlim_t room = 1; room < whole; room += 7) {
        SCOPED_TRACE(room);
        bool built = true;
        {
            // The limit covers the build alone and is lifted before the checks run.
            tqtest::FileSizeLimit limit(room);
            built = store->buildDetailManifest({"Order", "Link"}, path);
        }
        EXPECT_FALSE(built);
        EXPECT_FALSE(std::ifstream(path).good()) << readManifestFile(path);
    }
    EXPECT_TRUE(store->buildDetailManifest({"Order", "Link"}, path));
    EXPECT_EQ(readManifestFile(path).size(), whole);
}

TEST(DynamicPropertyRegistryTest, NewItemsRecordTheirTypeAndConcurrentUseStaysConsistent) {
    auto& registry = tq::TQMDynamicPropertyManager::sharedInstance();
    // An empty name is refused, while a name that was already processed still answers true, as the
    // threads below rely on.
    EXPECT_FALSE(registry.processType(""));
    EXPECT_FALSE(registry.hasProcessedType("NeverGivenType"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 200; ++i) {
                // Since 200 is a multiple of 50, each thread starts at Concurrent0 and goes
                // through the same 50 names four times, so the threads compete for the same
                // entries.
                const std::string type = "Concurrent" + std::to_string((t * 200 + i) % 50);
                EXPECT_TRUE(registry.processType(type));
                EXPECT_TRUE(registry.hasProcessedType(type));
            }
        });
    }
    // All threads must end before the final pass, which checks that no name was lost.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(registry.hasProcessedType("Concurrent" + std::to_string(i)));
}

TEST_F(ReconcileManifestTest, ANewItemMadeWithDynamicMethodsLeavesItsTypeProcessed) {
    // The test never calls processType itself; asking the store for an instance must be enough to
    // record the type.
    ASSERT_TRUE(store->itemInstanceForTypeName("Order"));
    EXPECT_TRUE(tq::TQMDynamicPropertyManager::sharedInstance().hasProcessedType("Order"));
}

}  // namespace
