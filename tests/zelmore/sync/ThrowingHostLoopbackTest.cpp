// A host whose service throws while the store writes a received page over
// the loopback server, inside the page's writer transaction: the page fails,
// the store's writer goes on, the user's next local edits save, and the
// next sync brings the page again.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace synctest {
namespace {

// The host's sync services; the first download's state, asked once inside a
// writer block of the store while armed, throws.
class ThrowingInWriterHost : public Host {
  public:
    std::shared_ptr<tq::SqlDatabaseQueue> writer;
    mutable std::atomic<bool> armed{false};

    bool zelmoreHasSynced() const override {
        if (writer && writer->isRunningBlockOnCurrentThread() && armed.exchange(false))
            throw std::runtime_error("the host's service failed");
        return Host::zelmoreHasSynced();
    }
};

class ThrowingHostLoopbackTest : public LoopbackFixture {
  protected:
    ThrowingHostLoopbackTest() { host = throwing; }
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        throwing->writer = store->writerQueue();
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        ASSERT_TRUE(controller().zelmoreHasSynced());
    }
    void TearDown() override {
        throwing->writer.reset();
        LoopbackFixture::TearDown();
    }
    std::shared_ptr<tq::TQMItem> storedOrder(const std::string& clientId) {
        for (const auto& value : store->allItemsOfType("Order")) {
            auto item = value.objectAs<tq::TQMItem>();
            if (item->header()->clientId() == clientId) return item;
        }
        return nullptr;
    }
    long long qtyOf(const std::string& clientId) {
        auto item = storedOrder(clientId);
        return item ? item->valueForKey("qty").integerValue() : -1;
    }

    std::shared_ptr<ThrowingInWriterHost> throwing = std::make_shared<ThrowingInWriterHost>();
};

TEST_F(ThrowingHostLoopbackTest, AServiceThrowingInsideAReceivedPageLeavesLocalEditsSaving) {
    const std::set<std::string> ids = storedIds("Order");
    ASSERT_EQ(ids.size(), 3u);
    const std::string first = *ids.begin();
    const std::string second = *std::next(ids.begin());
    const std::string third = *ids.rbegin();
    // The back office changes the first order's qty; the next sync brings
    // it, and the host's service throws while its page is written.
    const auto changeOnServer = [&](const std::string& id, int qty) {
        auto copy = server->item("Acme", "Order", id);
        ASSERT_TRUE(copy) << id;
        fnd::Value data = (*copy)["data"];
        data.set("qty", qty);
        copy->set("data", data);
        ASSERT_TRUE(server->putItem("Acme", *copy));
    };
    ASSERT_NO_FATAL_FAILURE(changeOnServer(first, 42));
    throwing->armed = true;
    threads->requestSync();
    EXPECT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    ASSERT_FALSE(throwing->armed);  // it threw
    EXPECT_NE(qtyOf(first), 42);

    // The user's three edits each save, and each waits to be sent.
    for (const std::string& id : {second, third, first}) {
        auto item = storedOrder(id);
        ASSERT_TRUE(item) << id;
        item->setValueForKey("qty", fnd::Value(7));
        EXPECT_TRUE(store->transactCreateOrUpdateWithItem(item)) << id;
        EXPECT_EQ(qtyOf(id), 7) << id;
    }
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 3);

    // The next sync's pages are written again: an order another device
    // made lands, and the local change waiting to be sent stands.
    ASSERT_TRUE(server->putItem(
        "Acme", fnd::Value(fnd::Dictionary{
                    {"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Order")},
                                                           {"clientId", fnd::Value("Order-elsewhere")}})},
                    {"data", fnd::Value(fnd::Dictionary{{"orderNo", fnd::Value("Z-9")}, {"qty", fnd::Value(43)}})}})));
    threads->requestSync();
    EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    EXPECT_EQ(qtyOf("Order-elsewhere"), 43);
    EXPECT_EQ(qtyOf(first), 7);
}

}  // namespace
}  // namespace synctest
