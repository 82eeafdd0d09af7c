// An item handed over by a sibling application replaces the stored copy only
// until the next sync: its verify event has the loopback server re-deliver
// its own copy.
#include <gtest/gtest.h>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "store/TQMDataSharingController.h"

namespace synctest {
namespace {

class SharedItemsLoopbackTest : public LoopbackFixture {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        // Shares are received into the shared store: it becomes the synced one.
        store->closeDatabase();
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("SharedItems"));
        threads->setDataManager(store);
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("alice"));
        dev::Pasteboard::setFolder(dir.path() + "/pasteboards");
        dev::UrlOpener::shared().resetForTesting();
        fnd::Bundle::setMain(fnd::Bundle::make(
            dir.path() + "/Crm.app", fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.crm.prod")}}));
        dev::UrlOpener::shared().registerScheme(tq::TQMDataSharingController::baseIdentifier() + ".crmprod");
    }
    void TearDown() override {
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        fnd::Bundle::resetForTesting();
        LoopbackFixture::TearDown();
    }
};

// Whatever revision the forged copy claims: one the server never gave, the
// stored copy's own (which matches the server's), or none (sent as "Any",
// which matches every revision), and with or without the server id.
TEST_F(SharedItemsLoopbackTest, AForgedCopyOfAStoredOrderIsPutRightByTheNextSync) {
    const auto serverCopy = server->item("Acme", "Order", "Order-1");
    ASSERT_TRUE(serverCopy);
    const int serverQty = (*serverCopy)["data"]["qty"].intValue();
    const std::string serverRevision = (*serverCopy)["headers"]["revisionId"].stringValue();
    controller().setZelmoreRegistered(true);

    struct Case {
        const char* name;
        std::optional<std::string> revision;  // none: the stored copy's, as copied
        bool clearRevision;
        bool clearServerId;
    };
    const Case cases[] = {
        {"a revision the server never gave", std::string("forged"), false, false},
        {"the stored copy's revision", std::nullopt, false, false},
        {"no revision", std::nullopt, true, false},
        {"the stored copy's revision and no server id", std::nullopt, false, true},
    };
    int qty = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The forger copied the stored order's headers and changed its data.
        auto forged = store->itemOfType("Order", "Order-1");
        ASSERT_TRUE(forged);
        ASSERT_EQ(forged->header()->valueForKey("revisionId").stringValue(), serverRevision);
        forged->setValueForKey("qty", fnd::Value(++qty));
        if (c.revision) forged->header()->setRevisionId(*c.revision);
        if (c.clearRevision) forged->header()->setValueForKey("revisionId", fnd::Value::null());
        if (c.clearServerId) forged->header()->setValueForKey("id", fnd::Value::null());
        std::string url;
        tq::TQMDataSharingController::sendDataToApplicationWithParamDict(
            {}, {fnd::Value(forged)}, "crm",
            [&url](const std::string& sent, bool, const std::optional<fnd::Error>&) { url = sent; });
        fnd::Array taken;
        const auto refused = tq::TQMDataSharingController::receivePasteboardDataURL(
            url, [&taken](const fnd::Dictionary&, const fnd::Array& items, const std::optional<fnd::Error>&) {
                taken = items;
            });
        EXPECT_TRUE(refused.empty());
        ASSERT_EQ(taken.size(), 1u);
        const auto stored = store->itemOfType("Order", "Order-1");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->valueForKey("qty").intValue(), qty);
        EXPECT_EQ(store->incompleteEventsOfType(tq::TQMZelmoreEvent::kVerify).count("Order-1"), 1u);

        // The next sync: verification reports the revision, the server sends its own.
        const std::vector<std::string> verifyEnd = {"Verify Changes {response", "Verify Changes {failed"};
        const std::size_t before = countLines(verifyEnd);
        threads->setLastVerificationTime(std::nullopt);
        threads->verifyIfDue();
        ASSERT_EQ(waitForLine(verifyEnd, before).rfind("Verify Changes {response", 0), 0u);
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);

        const auto putRight = store->itemOfType("Order", "Order-1");
        ASSERT_TRUE(putRight);
        EXPECT_EQ(putRight->valueForKey("qty").intValue(), serverQty);
        EXPECT_EQ(putRight->header()->valueForKey("revisionId").stringValue(), serverRevision);
    }
}

// A share of more than one page, among its items an older copy of a stored
// order, cut as its second page begins (as a kill would cut it): the page
// written holds the copy together with its verify event, so the next sync
// still puts the server's copy back.
TEST_F(SharedItemsLoopbackTest, AShareCutAfterItsFirstPageLeavesNoCopyWithoutItsVerifyEvent) {
    const auto serverCopy = server->item("Acme", "Order", "Order-1");
    ASSERT_TRUE(serverCopy);
    const int serverQty = (*serverCopy)["data"]["qty"].intValue();
    controller().setZelmoreRegistered(true);
    auto older = store->itemOfType("Order", "Order-1");
    ASSERT_TRUE(older);
    older->setValueForKey("qty", fnd::Value(serverQty + 100));
    fnd::Array shared{fnd::Value(older)};
    for (int i = 0; i < 250; ++i) {
        auto made = store->itemOfType("Order", "Order-1");
        made->header()->setValueForKey("clientId", fnd::Value("Shared-" + std::to_string(i)));
        made->header()->setValueForKey("id", fnd::Value::null());
        made->header()->setValueForKey("createdBy", fnd::Value("alice"));
        shared.push_back(fnd::Value(made));
    }
    std::string url;
    tq::TQMDataSharingController::sendDataToApplicationWithParamDict(
        {}, shared, "crm", [&url](const std::string& sent, bool, const std::optional<fnd::Error>&) { url = sent; });

    struct Killed {};
    int pages = 0;
    tq::TQMDataManager::setCopyWriteHookForTesting([&pages](const std::string& writer) {
        if (writer == "received" && ++pages == 2) throw Killed{};
    });
    EXPECT_THROW(tq::TQMDataSharingController::receivePasteboardDataURL(url, {}), Killed);
    tq::TQMDataManager::setCopyWriteHookForTesting(nullptr);
    ASSERT_EQ(pages, 2);
    ASSERT_EQ(store->itemOfType("Order", "Order-1")->valueForKey("qty").intValue(), serverQty + 100);
    EXPECT_EQ(store->incompleteEventsOfType(tq::TQMZelmoreEvent::kVerify).count("Order-1"), 1u);

    const std::vector<std::string> verifyEnd = {"Verify Changes {response", "Verify Changes {failed"};
    const std::size_t before = countLines(verifyEnd);
    threads->setLastVerificationTime(std::nullopt);
    threads->verifyIfDue();
    ASSERT_EQ(waitForLine(verifyEnd, before).rfind("Verify Changes {response", 0), 0u);
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    EXPECT_EQ(store->itemOfType("Order", "Order-1")->valueForKey("qty").intValue(), serverQty);
}

}  // namespace
}  // namespace synctest
