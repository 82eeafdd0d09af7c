/*
 * Checks that asking ServerData for one type's items gives the same answer as reading the whole
 * share and filtering it by the type in the headers. One routine fills a temporary database with
 * types that differ only in case, in two communities, then deletes, revives and replaces some
 * items. It then compares both ways of reading for every pair of share and type it lists,
 * including ones that hold nothing. The two tests run that routine with and without an attempt to
 * store an item JSON cannot hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Json.h"
#include "support/TempDir.h"
#include "syncserver/ServerData.h"

namespace {

// The server id is the client id with "S-" in front, so "Order2" gets "S-Order2". A nil extra is
// left out of the data rather than stored as null.
fnd::Value itemsByTypeItem(const std::string& type, const std::string& clientId, fnd::Value extra = fnd::Value()) {
    fnd::Dictionary headers{{"type", fnd::Value(type)}, {"clientId", fnd::Value(clientId)},
                            {"id", fnd::Value("S-" + clientId)}};
    fnd::Dictionary data{{"name", fnd::Value(clientId)}};
    if (!extra.isNil()) data.insert_or_assign("extra", extra);
    return fnd::Value(fnd::Dictionary{{"headers", fnd::Value(headers)}, {"data", fnd::Value(data)}});
}

// What the server answered before it read by the row's type: the share's
// live items parsed whole, kept where the headers name the type.
std::vector<fnd::Value> itemsByTypeOldFilter(const syncserver::ServerData& data, const std::string& share,
                                             const std::string& type) {
    std::vector<fnd::Value> out;
    for (auto& item : data.items(share))
        if (item["headers"]["type"].stringValue() == type) out.push_back(item);
    return out;
}

}  // namespace

static void itemsByTypeCompare(bool notWritable) {
    tqtest::TempDir dir("items-by-type-");
    syncserver::ServerData data(dir.path() + "/server.db");
    ASSERT_TRUE(data.ok()) << data.lastError();
    ASSERT_TRUE(data.putCommunity("Acme", "")) << data.lastError();
    ASSERT_TRUE(data.putCommunity("Beta", "")) << data.lastError();
    // Three spellings of one word make a lookup that ignores case return nine items where the
    // filter finds three. The same ids go into both shares, so mixing up shares shows as well.
    for (const char* type : {"Customer", "customer", "CUSTOMER", "Order"})
        for (int i = 0; i < 3; ++i)
            for (const char* share : {"Acme", "Beta"})
                ASSERT_TRUE(data.putItem(share, itemsByTypeItem(type, std::string(type) + std::to_string(i))))
                    << data.lastError();
    // Deleted, deleted and made again (its row comes back), replaced.
    ASSERT_TRUE(data.markDeleted("Acme", "Customer", "Customer0", 1));
    // Customer1 is deleted and then put again below, while Customer0 stays deleted and must be
    // missing from both answers.
    ASSERT_TRUE(data.markDeleted("Acme", "Customer", "Customer1", 2));
    ASSERT_TRUE(data.putItem("Acme", itemsByTypeItem("Customer", "Customer1", fnd::Value("again"))));
    ASSERT_TRUE(data.putItem("Acme", itemsByTypeItem("Order", "Order2", fnd::Value("replaced"))));
    if (notWritable) {
        // An item JSON cannot write (a number that is not finite) is refused,
        // not stored as "{}" under the type its headers name.
        EXPECT_FALSE(data.putItem("Acme", itemsByTypeItem("Customer", "NotWritable",
                                                          fnd::Value(std::numeric_limits<double>::quiet_NaN()))));
        EXPECT_NE(data.lastError().find("JSON cannot hold"), std::string::npos) << data.lastError();
    }
    // "Nobody" was not created, and "order" and the empty type match no stored item, so these
    // pairs compare empty answers.
    for (const char* share : {"Acme", "Beta", "Nobody"})
        for (const char* type : {"Customer", "customer", "CUSTOMER", "Order", "order", ""}) {
            SCOPED_TRACE(std::string(share) + " / " + type);
            const auto now = data.items(share, type);
            const auto before = itemsByTypeOldFilter(data, share, type);
            // Has to stop the run on a difference, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(now.size(), before.size());
            for (std::size_t i = 0; i < now.size(); ++i)
                EXPECT_EQ(fnd::Json::write(now[i]).value_or("<none>"), fnd::Json::write(before[i]).value_or("<none>"));
        }
}

TEST(ServerItemsByType, AnswerAsTheFilterOfTheWholeShare) { itemsByTypeCompare(false); }

TEST(ServerItemsByType, AnItemThatCannotBeWrittenIsNotAnswered) { itemsByTypeCompare(true); }
