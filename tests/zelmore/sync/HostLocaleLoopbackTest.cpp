// A host that installs its C locale at start (setlocale, as real hosts do)
// syncs with the loopback server: numbers with a fraction, texts and names
// with a capital I, and a date at the very end of year 9999 in a zone east
// of GMT reach the store and go back to the server as they were sent.
#include <gtest/gtest.h>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "foundation/Iso8601.h"
#include "foundation/Text.h"
#include "foundation/testing/Pin.h"

namespace synctest {
namespace {

constexpr double kLastHourOf9999 = 253402297200.0;  // 9999-12-31T23:00:00Z

class HostLocaleLoopbackTest : public LoopbackFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        host_.emplace(GetParam());
        if (!host_->ok()) GTEST_SKIP() << "the machine has no C locale " << GetParam();
        fixtureSetUp_ = true;
        LoopbackFixture::SetUp();
    }
    // A test skipped for want of its locale set nothing up.
    void TearDown() override {
        if (fixtureSetUp_) LoopbackFixture::TearDown();
        host_.reset();
    }
    bool fixtureSetUp_ = false;
    // A manager, who may write every field of an order.
    std::pair<std::string, std::string> credentials() const override { return {"boss", "boss-pw"}; }
    std::optional<fnd::testing::CLocalePin> host_;
};

TEST_P(HostLocaleLoopbackTest, NumbersCapitalIAndTheLastHourOf9999GoBothWaysUnchanged) {
    auto zone = fnd::testing::pinTimeZone("Pacific/Kiritimati");
    ASSERT_TRUE(zone.ok());
    ASSERT_TRUE(server->putItem("Acme", fnd::Json::parse(R"({"headers": {"id": "Order-I", "type": "Order"},
        "data": {"orderNo": "INVOICE-I", "qty": 3, "total": 12.75, "dueAt": "9999-12-31T23:00:00Z"}})")));
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);

    auto item = store->itemOfType("Order", "Order-I");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->valueForKey("orderNo"), fnd::Value("INVOICE-I"));
    EXPECT_DOUBLE_EQ(item->valueForKey("total").doubleValue(), 12.75);
    ASSERT_TRUE(item->valueForKey("dueAt").isDate()) << item->valueForKey("dueAt").description();
    EXPECT_EQ(item->valueForKey("dueAt").date(), fnd::Date(kLastHourOf9999));

    item->setValueForKey("total", fnd::Value(13.25));
    item->setValueForKey("orderNo", fnd::Value("INVOICE-II"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(item));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    const auto copy = server->item("Acme", "Order", "Order-I");
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ((*copy)["data"]["total"].doubleValue(), 13.25);
    EXPECT_EQ((*copy)["data"]["orderNo"].stringValue(), "INVOICE-II");
    EXPECT_EQ(fnd::Iso8601::parse((*copy)["data"]["dueAt"].stringValue()), fnd::Date(kLastHourOf9999))
        << (*copy)["data"]["dueAt"].description();
    auto stored = store->itemOfType("Order", "Order-I");
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->valueForKey("total").doubleValue(), 13.25);
    EXPECT_EQ(stored->header()->syncStatus(), "3");
}

INSTANTIATE_TEST_SUITE_P(Locales, HostLocaleLoopbackTest,
                         ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!fnd::text::isAsciiAlphanumeric(c)) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace synctest
