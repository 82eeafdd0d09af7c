// Items handed between two applications through a shared pasteboard folder:
// the sender and the receiver here share one store signed in as ann in Acme.
#include "SharedStoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataSharingController.h"

namespace {

using tq::TQMDataSharingController;

const std::vector<const char*> kSharingSchemas = {
    R"({"type":"Order","category":"sales","community":"Acme","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"}]})",
    R"({"type":"Role","category":"system","community":"Acme","fields":[{"name":"name","dataType":"string"}]})",
};

class DataSharingTest : public storetest::SharedStoreFixture {
  protected:
    void SetUp() override {
        SharedStoreFixture::SetUp();
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("ann"));
        dev::Pasteboard::setFolder(dir.path() + "/pasteboards");
        dev::UrlOpener::shared().resetForTesting();
        fnd::Bundle::setMain(fnd::Bundle::make(
            dir.path() + "/Crm.app", fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.crm.prod")}}));
        ASSERT_TRUE(storetest::registerSchemas(*store, kSharingSchemas));
    }
    void TearDown() override {
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        fnd::Bundle::resetForTesting();
        SharedStoreFixture::TearDown();
    }
    std::shared_ptr<tq::TQMItem> make(const std::string& type, const std::string& clientId) {
        auto item = store->itemInstanceForTypeName(type);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        item->header()->setRevisionId("r1");
        return item;
    }
    struct Sent {
        std::string url;
        bool success = false;
        std::optional<fnd::Error> error;
        int calls = 0;
    };
    Sent send(const fnd::Dictionary& params, const fnd::Array& items, const std::string& axis) {
        Sent sent;
        TQMDataSharingController::sendDataToApplicationWithParamDict(
            params, items, axis, [&](const std::string& url, bool success, const std::optional<fnd::Error>& error) {
                sent = {url, success, error, sent.calls + 1};
            });
        return sent;
    }
    struct Received {
        fnd::Dictionary params;
        fnd::Array items;
        std::optional<fnd::Error> error;
    };
    Received receive(const std::string& url) {
        Received received;
        TQMDataSharingController::receivePasteboardDataURL(
            url, [&](const fnd::Dictionary& params, const fnd::Array& items, const std::optional<fnd::Error>& error) {
                received = {params, items, error};
            });
        return received;
    }

};

TEST_F(DataSharingTest, OrdersReachTheSiblingButARoleDoesNot) {
    const std::string scheme = TQMDataSharingController::baseIdentifier() + ".crmprod";
    dev::UrlOpener::shared().registerScheme(scheme);
    const auto rolesBefore = store->userRolesDict().size();
    const Sent sent = send({{"note", fnd::Value("a&b=c")}},
                           {fnd::Value(make("Order", "O1")), fnd::Value(make("Order", "O2")),
                            fnd::Value(make("Role", "R1"))},
                           "crm");
    ASSERT_EQ(sent.calls, 1);
    EXPECT_TRUE(sent.success);
    EXPECT_FALSE(sent.error);
    EXPECT_EQ(sent.url.rfind(scheme + "://?", 0), 0u) << sent.url;

    const Received received = receive(sent.url);
    EXPECT_FALSE(received.error);
    EXPECT_EQ(received.params.at("note"), fnd::Value("a&b=c"));
    EXPECT_EQ(received.params.at("zelmoreUserName"), fnd::Value("ann"));
    EXPECT_EQ(received.params.at("appAxisId"), fnd::Value("crm"));
    ASSERT_EQ(received.items.size(), 2u);
    EXPECT_EQ(store->allItemsOfType("Order").size(), 2u);
    EXPECT_TRUE(store->allItemsOfType("Role").empty());
    EXPECT_EQ(store->userRolesDict().size(), rolesBefore);
    EXPECT_EQ(store->incompleteEventsOfType(2).size(), 2u);  // verify events
    EXPECT_TRUE(log->contains("Refusing shared item of type Role"));

    const std::string name = sent.url.substr(sent.url.find('#') + 1);
    const auto pasteboard = dev::Pasteboard::find(name);
    ASSERT_TRUE(pasteboard);
    EXPECT_FALSE(pasteboard->persistent());
    const auto left = pasteboard->data(scheme);
    EXPECT_TRUE(!left || left->empty());
    // Taken once: a second receive finds no data.
    const Received again = receive(sent.url);
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code(), 300);
    EXPECT_EQ(again.error->domain(), "AppDataSharingErrorDomain");
}

TEST_F(DataSharingTest, DataOfAnotherUserIsRefusedAndCleared) {
    dev::UrlOpener::shared().registerScheme(TQMDataSharingController::baseIdentifier() + ".crmprod");
    const Sent sent = send({}, {fnd::Value(make("Order", "O1"))}, "crm");
    ASSERT_TRUE(sent.success);
    std::string url = sent.url;
    const auto at = url.find("zelmoreUserName=ann");
    ASSERT_NE(at, std::string::npos);
    url.replace(at, std::string("zelmoreUserName=ann").size(), "zelmoreUserName=mallory");

    const Received received = receive(url);
    ASSERT_TRUE(received.error);
    EXPECT_EQ(received.error->code(), 400);
    EXPECT_EQ(received.error->localizedDescription(),
              "Shared data belongs to another user or community: mallory/Acme");
    EXPECT_TRUE(received.items.empty());
    EXPECT_TRUE(store->allItemsOfType("Order").empty());
    // The data was cleared: the real owner cannot take it either.
    EXPECT_EQ(receive(sent.url).error->code(), 300);
}

TEST_F(DataSharingTest, ASendNobodyTakesFailsAndLeavesNothingToRead) {
    const Sent sent = send({}, {fnd::Value(make("Order", "O1"))}, "crm");
    ASSERT_EQ(sent.calls, 1);
    EXPECT_FALSE(sent.success);
    ASSERT_TRUE(sent.error);
    EXPECT_EQ(sent.error->code(), 100);
    EXPECT_EQ(sent.error->localizedDescription(), "No application was found to handle the url: " + sent.url);
    const auto pasteboard = dev::Pasteboard::find(sent.url.substr(sent.url.find('#') + 1));
    ASSERT_TRUE(pasteboard);
    EXPECT_FALSE(pasteboard->persistent());
    const auto left = pasteboard->data(TQMDataSharingController::baseIdentifier() + ".crmprod");
    EXPECT_TRUE(!left || left->empty());
}

TEST_F(DataSharingTest, AMissingPasteboardAndOddQueriesAreAnswered) {
    const Received received = receive("com.tarvexlabs.tq.apps://?a=1&flag&b=x%3Dy&a=2#nothing-here");
    ASSERT_TRUE(received.error);
    EXPECT_EQ(received.error->code(), 200);
    EXPECT_EQ(received.error->localizedDescription(),
              "Launching the application this way is not yet suppoprted.  Input Vars: nothing-here");
    EXPECT_EQ(received.params, (fnd::Dictionary{{"a", fnd::Value("2")}, {"b", fnd::Value("x=y")}}));
}

TEST_F(DataSharingTest, TheSchemeFollowsTheBuildStageOfTheHost) {
    struct Case {
        const char* bundleId;
        const char* scheme;
    };
    const std::string base = TQMDataSharingController::baseIdentifier();
    const Case cases[] = {{"com.example.crm.QA", ".crmqa"},   {"com.example.tst", ".crmdev"},
                          {"com.example.dev", ".crmdev"},     {"com.example.DEV", ""},
                          {"com.example.Prod", ".crmprod"},   {"com.example.crm", ""}};
    for (const auto& c : cases) {
        fnd::Bundle::setMain(fnd::Bundle::make(dir.path() + "/X.app",
                                               fnd::Dictionary{{"CFBundleIdentifier", fnd::Value(c.bundleId)}}));
        EXPECT_EQ(TQMDataSharingController::retrieveUniqueAppURLString("crm"), base + c.scheme) << c.bundleId;
    }
}

}  // namespace
