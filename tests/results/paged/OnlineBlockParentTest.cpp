// A block saved under a parent only the server holds: the store fetches the
// parent through the server relational query, places the block in it, keeps
// it, and the change reaches the loopback server with the next submit.
#include <gtest/gtest.h>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/UserDefaults.h"
#include "results/StoreMakers.h"
#include "store/TQMZelmoreEvent.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

class OnlineBlockParentTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "paging"; }
    std::pair<std::string, std::string> credentials() const override { return {"alice", "alice-pw"}; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        threads->requestSync();
        for (int i = 0; i < 8 && !controller().zelmoreHasSynced(); ++i) {
            const std::string line = syncOnce();
            ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        }
        ASSERT_TRUE(controller().zelmoreHasSynced());
        previousStore = tq::StoreServices::shared();
        tq::StoreServices::setShared(store);
        // The server relational query reads the signed-in session and the server's address.
        controller().setLoginToken(host->token);
        controller().setCommunityName(std::string("Acme"));
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        controller().loadServerURLs();
        tq::results::registerStoreMakers();
    }
    void TearDown() override {
        tq::StoreServices::setShared(previousStore);
        LoopbackFixture::TearDown();
        controller().resetForTesting();
    }

    std::shared_ptr<tq::StoreServices> previousStore;
};

TEST_F(OnlineBlockParentTest, TheParentIsFetchedFromTheServerKeptAndItsChangeSubmitted) {
    // An order the device has not received.
    auto model = server->item("Acme", "Order", "o001");
    ASSERT_TRUE(model);
    fnd::Value order = fnd::Dictionary{};
    order.set("headers", fnd::Value(fnd::Dictionary{{"id", fnd::Value("ORD-900")}, {"clientId", fnd::Value("o900")},
                                                    {"type", fnd::Value("Order")}}));
    fnd::Value data = (*model)["data"];
    data.set("orderNo", fnd::Value("O-900"));
    data.set("lines", fnd::Value(fnd::Array{fnd::Value(
                          fnd::Dictionary{{"sku", fnd::Value("S-900")}, {"quantity", fnd::Value(1)}})}));
    order.set("data", data);
    ASSERT_TRUE(server->putItem("Acme", order));
    ASSERT_FALSE(store->itemOfType("Order", "o900"));

    auto line = tq::TQMItem::initWithType("OrderLine", {{"sku", fnd::Value("S-NEW")}, {"quantity", fnd::Value(4)}},
                                          std::nullopt);
    line->header()->setValueForKey("parent_type", fnd::Value("Order"));
    line->header()->setValueForKey("parent_id", fnd::Value("o900"));
    line->header()->setValueForKey("parent_fieldName", fnd::Value("lines"));
    line->header()->setValueForKey("parent_sequence", fnd::Value(1));
    std::optional<bool> saved;
    store->transactCreateOrUpdateWithCompositeBlockItem(line, true, [&saved](bool ok) { saved = ok; });
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }, 30));
    ASSERT_TRUE(*saved);
    bool askedServer = false;
    for (const auto& r : server->requests()) askedServer = askedServer || r.path == "/tz/api/data/sqlQuery";
    EXPECT_TRUE(askedServer);

    auto local = store->itemOfType("Order", "o900");
    ASSERT_TRUE(local);
    ASSERT_EQ(local->valueForKey("lines").array().size(), 2u);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    const std::string submitted = submitTick();
    EXPECT_EQ(submitted.rfind("Submit Transactions {success", 0), 0u) << submitted;
    const auto serverCopy = server->item("Acme", "Order", "o900");
    ASSERT_TRUE(serverCopy);
    const fnd::Array lines = (*serverCopy)["data"]["lines"].array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["sku"].stringValue(), "S-900");
    EXPECT_EQ(lines[1]["sku"].stringValue(), "S-NEW");
    EXPECT_EQ(lines[1]["quantity"].intValue(), 4);
}

}  // namespace
