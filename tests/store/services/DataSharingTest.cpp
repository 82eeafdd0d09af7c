// Items handed between two applications through a shared pasteboard folder:
// the sender and the receiver here share one store signed in as ann in Acme.
// A forging sender writes its own JSON on a pasteboard and knows only the
// user name and the community.
#include "../StoreTestSupport.h"
#include "SharedStoreFixture.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataSharingController.h"

namespace {

using tq::TQMDataSharingController;

// Order is the type the tests get across. Enumeration lists the same client operations as Order,
// so its refusal has to come from its category and not from the operations. A type absent from
// this list, such as Payroll in the forged cases, is refused as unknown.
const std::vector<const char*> kSharingSchemas = {
    R"({"type":"Order","category":"sales","community":"Acme","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"}]})",
    R"({"type":"Role","category":"system","community":"Acme","fields":[{"name":"name","dataType":"string"}]})",
    // As the discussion dataset sends it: a business category, but only the
    // server writes it.
    R"({"type":"DiscussionConfig","category":"chat","community":"Acme",
        "fields":[{"name":"itemType","dataType":"string","primary":true},
                  {"name":"displayStatement","dataType":"string"}]})",
    // Reference data, even where the schema lists client operations.
    R"({"type":"Enumeration","category":"enumeration","community":"Acme",
        "supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"element","dataType":"string"},{"name":"display","dataType":"string"}]})",
    R"({"type":"User","category":"config","community":"Acme",
        "fields":[{"name":"userId","dataType":"string","primary":true}]})",
};

// One process plays both applications. Items built by the helpers are not in the store until they
// are saved or received, so after a send the store's contents show what the receiving side took.
class DataSharingTest : public storetest::SharedStoreFixture {
  protected:
    void SetUp() override {
        SharedStoreFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the lines below would go on to use a store that may not have been set up.
        if (HasFatalFailure()) return;
        // The URL carries this name as zelmoreUserName, and the receiver compares it with the
        // signed-in user.
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("ann"));
        dev::Pasteboard::setFolder(dir.path() + "/pasteboards");
        dev::UrlOpener::shared().resetForTesting();
        // The last part of the bundle identifier picks the scheme's suffix: ".prod" with the axis
        // "crm" gives ".crmprod", the ending the tests expect throughout.
        fnd::Bundle::setMain(
            fnd::Bundle::make(dir.path() + "/Crm.app",
                              fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.crm.prod")}}));
        ASSERT_TRUE(storetest::registerSchemas(*store, kSharingSchemas));
    }
    // The URL opener, pasteboard folder and main bundle are shared by the whole process. A scheme
    // left registered here would let a later send succeed where a test expects that nobody takes
    // it.
    void TearDown() override {
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        fnd::Bundle::resetForTesting();
        SharedStoreFixture::TearDown();
    }
    // Builds an unsaved item that would pass the community check. The server id is derived from
    // the client id, so "O-BOB" gets "S-O-BOB", and one of the forged cases relies on that pattern
    // to hit a stored row by its server id.
    std::shared_ptr<tq::TQMItem> make(const std::string& type, const std::string& clientId) {
        auto item = store->itemInstanceForTypeName(type);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        item->header()->setRevisionId("r1");
        item->header()->setValueForKey("community", fnd::Value("Acme"));
        return item;
    }
    // The creator may be a user name such as "ann" or a login id such as "U1"; the receiver
    // accepts both for the signed-in user.
    std::shared_ptr<tq::TQMItem> order(const std::string& clientId, const std::string& code,
                                       const std::string& creator) {
        auto item = make("Order", clientId);
        item->setValueForKey("code", fnd::Value(code));
        item->header()->setValueForKey("createdBy", fnd::Value(creator));
        return item;
    }
    // A share as a forging program leaves it: its own JSON on a pasteboard,
    // the URL with the right user name and community.
    std::string forge(const std::string& json) {
        const auto pasteboard = dev::Pasteboard::withUniqueName();
        pasteboard->setPersistent(true);
        // The data is filed under the same string as the URL scheme, because that is the type
        // under which the receiver looks for it.
        pasteboard->setData(fnd::Data(json.begin(), json.end()),
                            TQMDataSharingController::baseIdentifier() + ".crmprod");
        return TQMDataSharingController::sendPasteboardDataURLForParamDict({}, pasteboard->name(),
                                                                           std::string("crm"));
    }
    std::string forge(const fnd::Array& items) { return forge(tq::toItemsJsonString(items)); }
    std::string storedCode(const std::string& clientId) {
        const auto item = store->itemOfType("Order", clientId);
        return item ? item->valueForKey("code").stringValue() : "<none>";
    }
    struct Sent {
        std::string url;
        bool success = false;
        std::optional<fnd::Error> error;
        int calls = 0;
    };
    // The callback writes to a local by reference, so it has to run before send returns. Tests
    // check that calls is 1 to prove that it did, and that it ran just once.
    Sent send(const fnd::Dictionary& params, const fnd::Array& items, const std::string& axis) {
        Sent sent;
        TQMDataSharingController::sendDataToApplicationWithParamDict(
            params, items, axis,
            [&](const std::string& url, bool success, const std::optional<fnd::Error>& error) {
                // The braced list builds a new Sent before the assignment, so sent.calls is still
                // the old count when 1 is added to it.
                sent = {url, success, error, sent.calls + 1};
            });
        return sent;
    }
    // Results come back by two routes: the callback delivers params, items and an error for the
    // share as a whole, while the return value lists the single items refused. A share with
    // refused items can therefore have no error.
    struct Received {
        fnd::Dictionary params;
        fnd::Array items;
        std::optional<fnd::Error> error;
        TQMDataSharingController::Refusals refused;
    };
    Received receive(const std::string& url) {
        Received received;
        received.refused = TQMDataSharingController::receivePasteboardDataURL(
            url, [&](const fnd::Dictionary& params, const fnd::Array& items,
                     const std::optional<fnd::Error>& error) {
                received.params = params;
                received.items = items;
                received.error = error;
            });
        return received;
    }
};

// Follows a whole share: send puts the items on a pasteboard and opens a URL, then receive reads
// the name from that URL, filters the items and stores the rest. The role does leave the sender;
// it is the receiver that drops it.
TEST_F(DataSharingTest, OrdersReachTheSiblingButARoleDoesNot) {
    const std::string scheme = TQMDataSharingController::baseIdentifier() + ".crmprod";
    dev::UrlOpener::shared().registerScheme(scheme);
    // The fixture may already hold roles, so the test compares counts before and after and does
    // not expect zero.
    const auto rolesBefore = store->userRolesDict().size();
    // The note holds the query's own separators. Unescaped, "note=a&b=c" would be read back as
    // note "a" plus a second parameter b with the value "c".
    const Sent sent = send(
        {{"note", fnd::Value("a&b=c")}},
        {fnd::Value(make("Order", "O1")), fnd::Value(make("Order", "O2")), fnd::Value(make("Role", "R1"))},
        "crm");
    ASSERT_EQ(sent.calls, 1);
    EXPECT_TRUE(sent.success);
    EXPECT_FALSE(sent.error);
    // A result of 0 from rfind with start position 0 means that the URL begins with the prefix.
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
    EXPECT_TRUE(log->contains("Refusing shared item of type Role: the type is not shared (category system)"));
    ASSERT_EQ(received.refused.size(), 1u);
    EXPECT_EQ(received.refused[0].clientId, "R1");
    EXPECT_EQ(received.refused[0].reason, TQMDataSharingController::Refusal::Reason::ProtectedType);

    // The pasteboard's name travels in the fragment, after the '#', and the parameters travel in
    // the query before it.
    const std::string name = sent.url.substr(sent.url.find('#') + 1);
    const auto pasteboard = dev::Pasteboard::find(name);
    ASSERT_TRUE(pasteboard);
    // Receiving ends the pasteboard's persistence and empties its data but leaves the pasteboard
    // findable. Missing data and empty data both count as cleared.
    EXPECT_FALSE(pasteboard->persistent());
    const auto left = pasteboard->data(scheme);
    EXPECT_TRUE(!left || left->empty());
    // Taken once: a second receive finds no data.
    const Received again = receive(sent.url);
    ASSERT_TRUE(again.error);
    // Code 300 tells of a pasteboard that exists without data; a name that matches no pasteboard
    // gives 200 instead.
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
    // Only the name in the query changes. The fragment still points to the same pasteboard, so the
    // refusal comes from the user check and not from absent data. sent.url keeps the original for
    // the second attempt below.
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

// The sending application may spell the user and the community in other
// letter case; the receiver compares them as the launch check does.
TEST_F(DataSharingTest, TheUserAndCommunityCompareIgnoringLetterCase) {
    dev::UrlOpener::shared().registerScheme(TQMDataSharingController::baseIdentifier() + ".crmprod");
    const Sent sent = send({}, {fnd::Value(make("Order", "O1"))}, "crm");
    ASSERT_TRUE(sent.success);
    std::string url = sent.url;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"zelmoreUserName=ann", "zelmoreUserName=ANN"},
          {"zelmoreServerCommunityName=Acme", "zelmoreServerCommunityName=acme"}}) {
        const auto at = url.find(from);
        ASSERT_NE(at, std::string::npos) << url;
        url.replace(at, from.size(), to);
    }
    const Received received = receive(url);
    // The streamed message is evaluated only when the expectation fails, which is just when error
    // holds a value, so the dereference is valid.
    EXPECT_FALSE(received.error) << received.error->localizedDescription();
    EXPECT_EQ(received.items.size(), 1u);
    EXPECT_EQ(store->allItemsOfType("Order").size(), 1u);
}

// Signed in to "Straße", an item of "STRASSE" (another community at the
// server, equal only under full Unicode folding) is refused; one of
// "STRAßE", the same name but for ASCII letter case, is taken.
TEST_F(DataSharingTest, AnItemsCommunityComparesAsTheServerComparesNames) {
    sync->community = "Stra\u00dfe";
    struct Case {
        const char* community;
        bool taken;
    };
    // Lowering only ASCII letters turns "STRAßE" into "straße", which equals the signed-in
    // community. "STRASSE" becomes "strasse", which differs because "ß" is not expanded to "ss".
    const std::vector<Case> cases{{"STRASSE", false}, {"strasse", false}, {"STRA\u00dfE", true}};
    int n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.community);
        // Each row gets its own client id, C-1 to C-3, so an order stored for one row cannot
        // satisfy the check of another.
        auto item = make("Order", "C-" + std::to_string(++n));
        item->header()->setValueForKey("community", fnd::Value(row.community));
        const Received received = receive(forge({fnd::Value(item)}));
        EXPECT_FALSE(received.error);
        EXPECT_EQ(received.items.size(), row.taken ? 1u : 0u);
        if (!row.taken) {
            ASSERT_EQ(received.refused.size(), 1u);
            EXPECT_EQ(received.refused[0].reason, TQMDataSharingController::Refusal::Reason::OtherCommunity);
        }
        EXPECT_EQ(static_cast<bool>(store->itemOfType("Order", "C-" + std::to_string(n))), row.taken);
    }
}

// Every received item is checked against the store: a share of more items
// than the cap is refused whole before any is looked at, and cleared.
TEST_F(DataSharingTest, AShareOfTooManyItemsIsRefusedWhole) {
    // The oversized share must come first: the store has to be empty after it, which could not
    // hold once the three orders of the second pass were saved. The second pass shows that an
    // ordinary share still works after a refusal.
    for (const std::size_t count : {TQMDataSharingController::kMaxSharedItems + 1, std::size_t{3}}) {
        SCOPED_TRACE(count);
        fnd::Array items;
        for (std::size_t i = 0; i < count; ++i)
            items.push_back(fnd::Value(make("Order", "N" + std::to_string(i))));
        const std::string url = forge(items);
        const Received received = receive(url);
        if (count > TQMDataSharingController::kMaxSharedItems) {
            ASSERT_TRUE(received.error);
            EXPECT_EQ(received.error->code(), 700);
            // The cap is an error of the whole share, so no single item is listed as refused.
            EXPECT_TRUE(received.refused.empty());
            EXPECT_TRUE(store->allItemsOfType("Order").empty());
            EXPECT_EQ(receive(url).error->code(), 300) << "the share was not cleared";
        } else {
            EXPECT_FALSE(received.error);
            EXPECT_EQ(store->allItemsOfType("Order").size(), count);
        }
    }
}

using SharingReason = TQMDataSharingController::Refusal::Reason;
using tq::toItemsJsonString;

// The store before each forged share: bob is a synced user of Acme; his
// order O-BOB is stored as the server sent it, the signed-in user's order
// O-EDITED has a local change waiting to be sent.
class ForgedShareTest : public DataSharingTest {
  protected:
    void SetUp() override {
        DataSharingTest::SetUp();
        if (HasFatalFailure()) return;
        // The synced User row is what makes "bob" an accepted creator. "mallory" has no such row,
        // and an order in that name is refused.
        auto bob = make("User", "USER-bob");
        bob->setValueForKey("userId", fnd::Value("bob"));
        // Saved this way the orders count as server copies. O-EDITED gets its waiting change only
        // from the transaction below.
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(bob), fnd::Value(order("O-BOB", "server", "bob")),
                                               fnd::Value(order("O-EDITED", "server", "U1"))}));
        auto edited = store->itemOfType("Order", "O-EDITED");
        edited->setValueForKey("code", fnd::Value("mine"));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(edited));
        // Events of type 0 are local changes still to send, keyed by client id; type 2 holds the
        // verify events. The refusal for unsent changes depends on this entry, so the setup proves
        // it is there.
        ASSERT_EQ(store->incompleteEventsOfType(0).count("O-EDITED"), 1u);
    }
    long verifyEvents() { return static_cast<long>(store->incompleteEventsOfType(2).size()); }
};

TEST_F(ForgedShareTest, EachForgedItemIsRefusedWithItsReasonAndTheRestIsTaken) {
    // Starts from an order that would be accepted and overwrites one header, so that header alone
    // decides the outcome. A null value stands for a header without a value. Passing "Acme" as
    // community changes nothing and leaves the clash to the stored row.
    const auto forged = [this](const std::string& clientId, const char* key, const char* value) {
        auto item = order(clientId, "forged", "U1");
        item->header()->setValueForKey(key, value ? fnd::Value(value) : fnd::Value());
        return toItemsJsonString({fnd::Value(item)});
    };
    const auto ofType = [this](const char* type, const char* clientId, const char* field, const char* value) {
        auto item = make(type, clientId);
        item->setValueForKey(field, fnd::Value(value));
        return toItemsJsonString({fnd::Value(item)});
    };
    struct Case {
        const char* name;
        std::string json;  // one forged item
        SharingReason reason;
        const char* type;
        const char* clientId;
    };
    // Each forged order names U1 as creator unless the case overrides it. O-BOB is stored under
    // bob, so the creator differs. F-4 has a new client id but carries S-O-BOB, the server id of
    // that same row. O-EDITED is stored under U1, so it passes the creator check and is stopped by
    // its waiting change.
    const std::vector<Case> cases = {
        {"another community", forged("F-1", "community", "Beta"), SharingReason::OtherCommunity, "Order",
         "F-1"},
        {"no community", forged("F-2", "community", nullptr), SharingReason::OtherCommunity, "Order", "F-2"},
        {"a creator outside the community", forged("F-3", "createdBy", "mallory"),
         SharingReason::OtherCreator, "Order", "F-3"},
        {"a configuration carrying a statement",
         ofType("DiscussionConfig", "DC-1", "displayStatement", "code"), SharingReason::ProtectedType,
         "DiscussionConfig", "DC-1"},
        {"reference data", ofType("Enumeration", "E-1", "element", "X"), SharingReason::ProtectedType,
         "Enumeration", "E-1"},
        {"rights", ofType("Role", "R-1", "name", "admin"), SharingReason::ProtectedType, "Role", "R-1"},
        {"a stored order under another creator", forged("O-BOB", "community", "Acme"),
         SharingReason::CreatorChanged, "Order", "O-BOB"},
        {"a stored order found by its server id", forged("F-4", "id", "S-O-BOB"),
         SharingReason::CreatorChanged, "Order", "F-4"},
        {"a stored order with a change not yet sent", forged("O-EDITED", "community", "Acme"),
         SharingReason::UnsentLocalChanges, "Order", "O-EDITED"},
        {"a type without schema", R"([{"headers":{"type":"Payroll","clientId":"P-1"},"data":{}}])",
         SharingReason::UnknownType, "Payroll", "P-1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Orders taken in earlier rounds stay in the store, so each round needs a new client id,
        // and the counts below are compared with values read at its start.
        const std::string good = "GOOD-" + std::to_string(++n);
        const long verifiesBefore = verifyEvents();
        const std::size_t ordersBefore = store->allItemsOfType("Order").size();
        // The forged item comes first, a good order of the same user after it.
        std::string json = c.json;
        // Joins two JSON arrays: "[A]" loses its closing bracket and "[B]" its opening one, which
        // gives "[A,B]". Both strings must therefore begin and end with their brackets.
        json.pop_back();
        json += "," + toItemsJsonString({fnd::Value(order(good, "good", "ann"))}).substr(1);

        const Received received = receive(forge(json));
        EXPECT_FALSE(received.error);
        ASSERT_EQ(received.refused.size(), 1u);
        EXPECT_EQ(received.refused[0].reason, c.reason) << received.refused[0].description;
        EXPECT_EQ(received.refused[0].type, c.type);
        EXPECT_EQ(received.refused[0].clientId, c.clientId);
        EXPECT_FALSE(received.refused[0].description.empty());
        ASSERT_EQ(received.items.size(), 1u);
        EXPECT_EQ(received.items[0].objectAs<tq::TQMItem>()->header()->clientId(), good);

        // Only the good order reached the store, with its verify event.
        EXPECT_EQ(storedCode(good), "good");
        EXPECT_EQ(store->allItemsOfType("Order").size(), ordersBefore + 1);
        EXPECT_EQ(verifyEvents(), verifiesBefore + 1);
        // The stored orders are checked in every round, so a forged copy that got through would
        // show in the round that sent it.
        EXPECT_EQ(storedCode("O-BOB"), "server");
        EXPECT_EQ(storedCode("O-EDITED"), "mine");
        EXPECT_EQ(store->itemOfType("Order", "O-EDITED")->header()->valueForKey("createdBy").stringValue(),
                  "U1");
        for (const char* type : {"DiscussionConfig", "Enumeration", "Role"})
            EXPECT_TRUE(store->allItemsOfType(type).empty()) << type;
        for (const char* clientId : {"F-1", "F-2", "F-3", "F-4"})
            EXPECT_FALSE(store->itemOfType("Order", clientId)) << clientId;
    }
}

// A change made on the device after the share's checks and before its write
// (the store's copy-write hook) stands: the shared copy of that item is
// refused for it, the rest is taken.
TEST_F(ForgedShareTest, AnEditLandingBeforeTheShareIsWrittenStands) {
    // The order starts as a plain server copy of ann's with no waiting change, so the shared copy
    // passes the first checks and the edit in the hook is the only ground for refusing it.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O-LATE", "server", "ann"))}));
    const long verifiesBefore = verifyEvents();
    bool landed = false;
    tq::TQMDataManager::setCopyWriteHookForTesting([&](const std::string&) {
        if (landed) return;
        // Set before the nested write, so that if the hook is called again it returns at once and
        // the edit is made a single time.
        landed = true;
        auto late = store->itemOfType("Order", "O-LATE");
        late->setValueForKey("code", fnd::Value("mine"));
        EXPECT_TRUE(store->transactCreateOrUpdateWithItem(late));
    });
    const Received received = receive(
        forge({fnd::Value(order("O-LATE", "shared", "ann")), fnd::Value(order("G-9", "shared", "ann"))}));
    // The hook is static and refers to locals of this test, so it has to be removed before they go
    // out of scope.
    tq::TQMDataManager::setCopyWriteHookForTesting(nullptr);
    // Without this check the test could not tell a hook that never ran from an edit that was made
    // and kept.
    EXPECT_TRUE(landed);
    EXPECT_FALSE(received.error);
    ASSERT_EQ(received.refused.size(), 1u);
    EXPECT_EQ(received.refused[0].reason, SharingReason::UnsentLocalChanges);
    EXPECT_EQ(received.refused[0].clientId, "O-LATE");
    ASSERT_EQ(received.items.size(), 1u);
    EXPECT_EQ(received.items[0].objectAs<tq::TQMItem>()->header()->clientId(), "G-9");
    EXPECT_EQ(storedCode("O-LATE"), "mine");
    EXPECT_EQ(storedCode("G-9"), "shared");
    EXPECT_EQ(store->incompleteEventsOfType(0).count("O-LATE"), 1u);
    // Only the item taken is verified.
    EXPECT_EQ(verifyEvents(), verifiesBefore + 1);
}

// The changes still to send read part-way are not all of them: the share
// waits with a reason, its pasteboard kept, and a change of the device's
// that the cut read left out is not replaced by the shared copy.
TEST_F(ForgedShareTest, ACutReadOfTheChangesStillToSendLeavesTheShareWaiting) {
    // Rows read before the device's change, so that a cut read leaves it out.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                      "insert into zelmore_events (eventId, eventType, eventStatus, clientId, itemType) "
                      "select 100000 + i, 0, 0, 'C' || i, 'Order' from n"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O-MINE", "server", "ann"))}));
    auto mine = store->itemOfType("Order", "O-MINE");
    mine->setValueForKey("code", fnd::Value("mine"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(mine));
    // Read without a limit, the list does contain the change. Its absence from the cut read below
    // is then due to the limit alone.
    ASSERT_EQ(store->incompleteEventsOfType(0).count("O-MINE"), 1u);
    const std::string url = forge({fnd::Value(order("O-MINE", "shared", "ann"))});
    Received received;
    {
        // The limit lasts only for this block. The check of the stored code afterwards has to read
        // in full.
        storetest::ScopedReadTimeLimit limit(1e-6);
        received = receive(url);
    }
    EXPECT_TRUE(received.error);
    EXPECT_TRUE(received.items.empty());
    EXPECT_EQ(storedCode("O-MINE"), "mine");
}

// A sibling's copy is stamped by the sibling's clock, not the server's: it
// neither keeps out a later server copy stamped earlier, nor is it kept out
// by a server copy the row holds.
TEST_F(ForgedShareTest, ASharedCopysTimeIsNotTheServers) {
    // The same order with a chosen updatedAt, used both as a sibling's copy and as a server copy.
    const auto stamped = [&](const std::string& clientId, const std::string& code, const char* at) {
        auto item = order(clientId, code, "ann");
        item->header()->setValueForKey("updatedAt", fnd::Value(std::string(at)));
        return item;
    };
    // The shared copy is stamped 2099 and the server's 2026. If the later stamp simply won, the
    // server copy could not replace the shared one for decades.
    Received received = receive(forge({fnd::Value(stamped("G-7", "shared", "2099-01-01T00:00:00Z"))}));
    ASSERT_EQ(received.items.size(), 1u);
    fnd::Array stored;
    ASSERT_TRUE(
        store->saveReceivedItems({fnd::Value(stamped("G-7", "server", "2026-03-01T10:00:00Z"))}, stored));
    EXPECT_EQ(storedCode("G-7"), "server");

    // The opposite order: the stored server copy is from 10:05 and the shared one from 10:00, and
    // the older stamp must not get the share refused or ignored.
    ASSERT_TRUE(
        store->saveReceivedItems({fnd::Value(stamped("G-8", "server", "2026-03-01T10:05:00Z"))}, stored));
    received = receive(forge({fnd::Value(stamped("G-8", "shared", "2026-03-01T10:00:00Z"))}));
    EXPECT_TRUE(received.refused.empty());
    EXPECT_EQ(storedCode("G-8"), "shared");
}

// The accepted counterpart of the forged cases: the creator may be the signed-in user's name in
// other letter case, the login id, a synced user or absent, and the community may differ in letter
// case.
TEST_F(ForgedShareTest, GoodSharesOfTheSameUserAreTakenAndVerified) {
    auto unnamed = order("G-4", "no creator", "");
    // Replaces the header that order() has set with an empty Value, so the item names no creator
    // at all.
    unnamed->header()->setValueForKey("createdBy", fnd::Value());
    auto community = order("G-5", "community in other case", "ann");
    community->header()->setValueForKey("community", fnd::Value("ACME"));
    const fnd::Array share = {fnd::Value(order("G-1", "by name", "Ann")),
                              fnd::Value(order("G-2", "by login id", "U1")),
                              fnd::Value(order("G-3", "by a synced user", "bob")),
                              fnd::Value(unnamed),
                              fnd::Value(community),
                              fnd::Value(order("O-BOB", "newer", "bob"))};
    const long verifiesBefore = verifyEvents();
    const Received received = receive(forge(share));
    EXPECT_FALSE(received.error);
    EXPECT_TRUE(received.refused.empty());
    EXPECT_EQ(received.items.size(), share.size());
    for (const char* clientId : {"G-1", "G-2", "G-3", "G-4", "G-5"})
        EXPECT_NE(storedCode(clientId), "<none>");
    // A stored item replaced: the next sync has the server confirm it.
    EXPECT_EQ(storedCode("O-BOB"), "newer");
    // Six items give six new verify events: five for new orders and one for O-BOB. That row is
    // replaced because the shared copy names its stored creator and no local change is waiting.
    EXPECT_EQ(verifyEvents(), verifiesBefore + static_cast<long>(share.size()));
    EXPECT_EQ(store->incompleteEventsOfType(2).count("O-BOB"), 1u);
}

// No scheme is registered, so opening the URL fails. The callback still gets the URL, and the
// sender itself clears the pasteboard, since no receiver will do it.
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
    // The URL names no user, yet the answer is 200 and not the 400 of a wrong user, so the missing
    // pasteboard is reported ahead of the user check.
    const Received received = receive("com.tarvexlabs.tq.apps://?a=1&flag&b=x%3Dy&a=2#nothing-here");
    ASSERT_TRUE(received.error);
    EXPECT_EQ(received.error->code(), 200);
    // The text is compared letter for letter, so a change to the controller's wording has to be
    // made here as well.
    EXPECT_EQ(received.error->localizedDescription(),
              "Launching the application this way is not yet suppoprted.  Input Vars: nothing-here");
    // The parsed parameters are handed over even with an error. The second "a" replaces the first,
    // "flag" is dropped for want of an "=", and "%3D" is decoded only after the pair is split, so
    // b becomes "x=y".
    EXPECT_EQ(received.params, (fnd::Dictionary{{"a", fnd::Value("2")}, {"b", fnd::Value("x=y")}}));
}

TEST_F(DataSharingTest, TheSchemeFollowsTheBuildStageOfTheHost) {
    struct Case {
        const char* bundleId;
        const char* scheme;
    };
    const std::string base = TQMDataSharingController::baseIdentifier();
    // The stage comes from the identifier's last part and is appended to the axis: "QA" gives
    // "crmqa", and "tst" shares "crmdev" with "dev". Letter case is not treated alike for all
    // stages, since "Prod" is recognised and "DEV" is not. An unrecognised ending leaves the base
    // identifier alone, without the axis.
    const Case cases[] = {{"com.example.crm.QA", ".crmqa"}, {"com.example.tst", ".crmdev"},
                          {"com.example.dev", ".crmdev"},   {"com.example.DEV", ""},
                          {"com.example.Prod", ".crmprod"}, {"com.example.crm", ""}};
    for (const auto& c : cases) {
        // The main bundle is replaced in each round and the result follows it, so the controller
        // must read the identifier on every call and not keep the first answer.
        fnd::Bundle::setMain(fnd::Bundle::make(
            dir.path() + "/X.app", fnd::Dictionary{{"CFBundleIdentifier", fnd::Value(c.bundleId)}}));
        EXPECT_EQ(TQMDataSharingController::retrieveUniqueAppURLString("crm"), base + c.scheme) << c.bundleId;
    }
}

}  // namespace
