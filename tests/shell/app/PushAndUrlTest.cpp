// Push payloads and launches by URL end in the gadget registry; a launch
// from an application that is no sibling, or for another community, saves
// nothing and leaves the pasteboard as it was.
#include "AppFixture.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "foundation/ClassRegistry.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "store/TQMDataSharingController.h"
#include "store/frame/StoreFixture.h"

namespace shellapp {
namespace {

// Drives the host with push payloads and opened URLs, and reads the effect from a gadget whose
// actions append each call to a shared list. SetUp makes the state both paths need: a user and
// community on the controller, the schemas, and an AppDef row that ties the gadget id Orders to a
// registered class. The launch tests let TQMDataSharingController share an Order, which yields a
// URL and a filled pasteboard, then open that URL, as sent or altered, under different source
// identifiers. Recorded calls, visible alerts, stored Orders and the pasteboard show whether the
// launch was taken.
const char* kUrlOrder = R"({"type":"Order","category":"sales","community":"Acme",
  "supportedOperations":["Create","Update","Save"],"fields":[{"name":"code","dataType":"string"}]})";
const char* kUrlAppDef = R"({"type":"AppDef","category":"config","fields":[
  {"name":"gadgetId","primary":true},{"name":"gadgetClass"},{"name":"sortOrder","dataType":"int"}]})";

// One run of an action, kept so that a test can read the name and arguments after the block has
// returned.
struct UrlCall {
    std::string name;
    fnd::Value arguments;
};
// The list is a function-local static, so the action block can reach it without capturing
// anything. It outlives a test: SetUp must clear it, or the counts would include calls of an
// earlier one.
std::vector<UrlCall>& urlCalls() {
    static std::vector<UrlCall> calls;
    return calls;
}

class UrlOrdersGadget : public tq::TQCGadget {
  public:
    void setup() override {
        tq::TQCGadget::setup();
        // One block serves both names, so it records calledName to tell which was used.
        for (const char* name : {"reorder", "/Data/action[New]/gadget[Quote]"})
            registerAction(tq::TQCGadgetAction::initWithNameAndBlock(
                               name,
                               [](const fnd::Value&, const fnd::Value& arguments, const std::optional<std::string>&,
                                  const std::string& calledName, const fnd::Value&, unsigned) {
                                   urlCalls().push_back({calledName, arguments});
                                   return true;
                               }),
                           "Order");
    }
};

class PushAndUrlTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        host->useWindow();
        urlCalls().clear();
        sync->community = "Acme";
        tq::SyncServices::setShared(sync);
        // The name is lower case here on purpose for the tests that send USER against it.
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("user"));
        controller().setZelmoreUserName(std::string("user"));
        controller().setCommunityName(std::string("Acme"));
        controller().setZelmoreHasSynced(true);
        store = tq::TQMDataManager::sharedInstance();
        // The types must be registered before items of them can be made, and the AppDef row
        // follows at once.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kUrlOrder, kUrlAppDef}));
        auto appDef = store->itemInstanceForTypeName("AppDef");
        appDef->setValueForKey("gadgetId", fnd::Value("Orders"));
        // Row and class are tied by this string alone, so it must equal the name given to the
        // ClassRegistry below.
        appDef->setValueForKey("gadgetClass", fnd::Value("UrlOrdersGadget"));
        appDef->setValueForKey("sortOrder", fnd::Value(1));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(appDef)}));
        fnd::ClassRegistry<tq::TQCGadget>::shared().add<UrlOrdersGadget>("UrlOrdersGadget");
        dev::Pasteboard::setFolder(dir.string() + "/pasteboards");
        dev::UrlOpener::shared().resetForTesting();
        // This identifier makes com.example.crm the family, so com.example.crm.mail counts as a
        // sibling and org.elsewhere.tool does not.
        fnd::Bundle::setMain(fnd::Bundle::make((dir / "Crm.app").string(),
                                               fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.crm.prod")}}));
        // Kept in a member because pasteboardHoldsItems looks up the shared data under the same
        // string.
        scheme = tq::TQMDataSharingController::baseIdentifier() + ".crmprod";
        dev::UrlOpener::shared().registerScheme(scheme);
    }
    // The class registry, the opener and the pasteboards are shared by the process, so they are
    // reset before the base fixture goes down.
    void TearDown() override {
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        AppFixture::TearDown();
    }
    // Builds an Order without saving it. Client id O7 also becomes the code, and the server id is
    // S-O7, so the code alone tells which item reached an action.
    std::shared_ptr<tq::TQMItem> order(const std::string& clientId) {
        auto item = store->itemInstanceForTypeName("Order");
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        item->header()->setRevisionId("r1");
        item->header()->setValueForKey("community", fnd::Value("Acme"));
        item->setValueForKey("code", fnd::Value(clientId));
        return item;
    }
    // The URL a sibling would open, with the items on its pasteboard.
    std::string shareUrl(fnd::Dictionary params) {
        // The callback fills this local by reference and it is returned right after the call, so
        // the callback has to run before the send returns; otherwise the result is empty.
        std::string url;
        tq::TQMDataSharingController::sendDataToApplicationWithParamDict(
            params, {fnd::Value(order("O7"))}, "crm",
            [&url](const std::string& sent, bool, const std::optional<fnd::Error>&) { url = sent; });
        return url;
    }
    // The text after '#' names the pasteboard. Without a '#', npos + 1 wraps to 0 and the whole
    // URL is taken as the name. A missing pasteboard, no data under the scheme and empty data all
    // give false.
    bool pasteboardHoldsItems(const std::string& url) {
        auto pasteboard = dev::Pasteboard::find(url.substr(url.find('#') + 1));
        auto data = pasteboard ? pasteboard->data(scheme) : std::nullopt;
        return data && !data->empty();
    }
    // The "sa" array is the shorthand the OK button runs: action name, item type and client id,
    // such as reorder, Order, O2.
    fnd::Value payload(const char* text, const char* id) {
        return fnd::Value(fnd::Dictionary{
            {"aps", fnd::Value(fnd::Dictionary{{"alert", fnd::Value(text)}})},
            {"sa", fnd::Value(fnd::Array{fnd::Value("reorder"), fnd::Value("Order"), fnd::Value(id)})}});
    }

    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
    std::string scheme;
};

// The token is stored as upper-case hex with two digits a byte, so 0x0a keeps its leading zero and
// the two bytes give 0AFF. A later failed registration removes it.
TEST_F(PushAndUrlTest, TokenIsKeptUntilARegistrationFails) {
    auto& push = dev::PushService::shared();
    push.setReceiver(host);
    push.registerForRemoteNotifications();
    ASSERT_TRUE(push.deliverToken(fnd::Data{0x0a, 0xff}));
    settle();
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("deviceNotificationToken"), std::optional<std::string>("0AFF"));
    push.registerForRemoteNotifications();
    ASSERT_TRUE(push.failRegistration(fnd::Error::withDescription("push", 3, "no")));
    settle();
    EXPECT_FALSE(fnd::UserDefaults::standard().stringForKey("deviceNotificationToken").has_value());
}

TEST_F(PushAndUrlTest, OnlyTheLastAlertStaysAndItsOkRunsItsOwnShorthand) {
    // The payload carries only an id, so the Orders must be in the store for the action to receive
    // the item itself.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O1")), fnd::Value(order("O2"))}));
    auto& push = dev::PushService::shared();
    push.setReceiver(host);
    push.deliverPayload(payload("first", "O1"), dev::AppState::Active);
    push.deliverPayload(payload("second", "O2"), dev::AppState::Active);
    settle();
    // The second alert replaces the first instead of queueing behind it: one is visible and none
    // waits.
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_TRUE(ui::Alert::waitingAlerts().empty());
    auto alert = ui::Alert::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Attention");
    EXPECT_EQ(alert->message(), "second");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_TRUE(urlCalls().empty());
    // Index 1 is OK and 0 is Cancel, in the order of the titles checked above.
    alert->dismissWithClickedButton(1);
    settle();
    ASSERT_EQ(urlCalls().size(), 1u);
    EXPECT_EQ(urlCalls()[0].arguments.objectAs<tq::TQMItem>()->valueForKey("code").stringValue(), "O2");

    push.deliverPayload(payload("third", "O1"), dev::AppState::Active);
    settle();
    ui::Alert::visibleAlerts().at(0)->dismissWithClickedButton(0);
    settle();
    // Still the one call from OK: Cancel runs nothing.
    EXPECT_EQ(urlCalls().size(), 1u);
    for (const auto& result : push.fetchResultsForTesting())
        EXPECT_EQ(result, std::optional<dev::FetchResult>(dev::FetchResult::NoData));
}

TEST_F(PushAndUrlTest, SiblingLaunchRunsTheActionWithThePasteboardItems) {
    const std::string url = shareUrl({{"gadgetAction", fnd::Value("reorder")}, {"itemType", fnd::Value("Order")}});
    ASSERT_FALSE(url.empty());
    // No settle() follows, so the action must have run by the time openURL returns.
    EXPECT_TRUE(host->openURL(*fnd::Url::make(url), "com.example.crm.mail", fnd::Value()));
    ASSERT_EQ(urlCalls().size(), 1u);
    EXPECT_EQ(urlCalls()[0].name, "reorder");
    ASSERT_EQ(urlCalls()[0].arguments.count(), 1u);
    // order() saved nothing, so the Order found here came in with the launch.
    EXPECT_EQ(store->allItemsOfType("Order").size(), 1u);
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());

    // The user name compares ignoring letter case.
    host->executeGadgetAction("reorder", "Order", {}, "", std::string("USER"), std::string("acme"));
    EXPECT_EQ(urlCalls().size(), 2u);
}

TEST_F(PushAndUrlTest, RefusedLaunchesSaveNothingAndKeepThePasteboard) {
    const std::string url = shareUrl({{"gadgetAction", fnd::Value("reorder")}, {"itemType", fnd::Value("Order")}});
    // A foreign source is refused before the items are taken; the same pasteboard then serves the
    // next launch.
    host->openURL(*fnd::Url::make(url), "org.elsewhere.tool", fnd::Value());
    EXPECT_TRUE(pasteboardHoldsItems(url));

    std::string otherCommunity = url;
    const auto at = otherCommunity.find("zelmoreServerCommunityName=Acme");
    ASSERT_NE(at, std::string::npos) << url;
    otherCommunity.replace(at, std::string("zelmoreServerCommunityName=Acme").size(), "zelmoreServerCommunityName=Beta");
    host->openURL(*fnd::Url::make(otherCommunity), "com.example.crm.mail", fnd::Value());
    EXPECT_TRUE(pasteboardHoldsItems(url));
    EXPECT_TRUE(store->allItemsOfType("Order").empty());
    EXPECT_TRUE(urlCalls().empty());
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->title(),
              "Received command from another application with a different Username or Community. The command will "
              "be ignored.");
    // Cleared so that the last check sees only what the empty action name causes, which is neither
    // a call nor an alert.
    ui::Alert::resetForTesting();

    const std::string empty = shareUrl({{"gadgetAction", fnd::Value("")}, {"itemType", fnd::Value("Order")}});
    host->openURL(*fnd::Url::make(empty), "com.example.crm.mail", fnd::Value());
    EXPECT_TRUE(urlCalls().empty());
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
}

// The launch check and the receive check compare the user and the
// community the same way: a share that spells them in other letter case is
// taken whole, not let through the one and refused (and lost) by the other.
TEST_F(PushAndUrlTest, ALaunchThatSpellsTheUserInOtherCaseIsTaken) {
    std::string url = shareUrl({{"gadgetAction", fnd::Value("reorder")}, {"itemType", fnd::Value("Order")}});
    // Each pair includes the parameter name, so the search cannot stop at the same word elsewhere
    // in the URL.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"zelmoreUserName=user", "zelmoreUserName=USER"},
                                   {"zelmoreServerCommunityName=Acme", "zelmoreServerCommunityName=aCME"}}) {
        const auto at = url.find(from);
        // std::string::replace throws when given npos, so the parameter has to be found first.
        ASSERT_NE(at, std::string::npos) << url;
        url.replace(at, from.size(), to);
    }
    host->openURL(*fnd::Url::make(url), "com.example.crm.mail", fnd::Value());
    EXPECT_EQ(urlCalls().size(), 1u);
    EXPECT_EQ(store->allItemsOfType("Order").size(), 1u);
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
    // A share that is taken leaves no data behind, unlike the refused launches above.
    EXPECT_FALSE(pasteboardHoldsItems(url));
}

// A family is the own identifier without its last label, and only when that
// leaves two labels: "com.acme" has none, so "com.*" applications are no
// siblings of it unless listed.
TEST_F(PushAndUrlTest, SiblingsShareAFamilyOfTwoLabelsOrAreListed) {
    struct Row {
        const char* own;
        const char* source;
        std::vector<std::string> listed;
        bool sibling;
    };
    // With com.example.crm.prod the family is com.example.crm. The source com.example.other lies
    // outside it, and com.example.crm.mail.extra has one label too many. The com.acmex row shows
    // that a shared text prefix is not enough, and an empty source is no sibling.
    const std::vector<Row> rows = {
        {"com.example.crm.prod", "com.example.crm.mail", {}, true},
        {"com.example.crm.prod", "com.example.other", {}, false},
        {"com.example.crm.prod", "com.example.crm.mail.extra", {}, false},
        {"com.acme.crm", "com.acme.mail", {}, true},
        {"com.acme", "com.other", {}, false},
        {"com.acme", "com.acmex", {}, false},
        {"com.acme", "com.partner", {"com.partner"}, true},
        {"acme", "acme.tool", {}, false},
        {"com.acme.crm", "", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.own) + " / " + row.source);
        fnd::Array listed;
        for (const auto& name : row.listed) listed.push_back(fnd::Value(name));
        // isSiblingApplication is given only the source, so the own identifier and the list reach
        // it through the main bundle, which is replaced for each row.
        fnd::Bundle::setMain(fnd::Bundle::make(
            (dir / "Own.app").string(), fnd::Dictionary{{"CFBundleIdentifier", fnd::Value(row.own)},
                                                        {"TQSiblingApplications", fnd::Value(listed)}}));
        EXPECT_EQ(tq::TQCAbstractAppDelegate::isSiblingApplication(row.source), row.sibling);
    }
}

}  // namespace
}  // namespace shellapp
