/*
 * Checks how the shared context fills its named entries with data items and keeps them in step
 * with the store. SetUp saves four entry definitions and a few sample records, installs statement
 * services backed by the store and then resets the context, so a test starts from known
 * definitions. The tests offer items through addItem, change or delete records in the store, and
 * read the outcome back by entry name. Where a stored change has to show up in an entry, drain()
 * must run before the check. The services and the context are shared state, so TearDown resets
 * both before the store fixture goes down.
 */
#include <string>
#include <thread>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/testing/NotificationRecorder.h"
#include "statements/TQKContext.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/TQMStatementServices.h"
#include "store/StoreStatementServices.h"

namespace {

using storetest::StoreFixture;

// identifiedBy and relatedContexts are JSON elements because they carry lists of dictionaries, as
// the Customer entry in SetUp shows.
const char* kContextEntrySchema = R"({"type":"ContextEntry","category":"config","fields":[
  {"name":"entry","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
  {"name":"identifiedBy","dataType":"jsonElement"},{"name":"relatedContexts","dataType":"jsonElement"},
  {"name":"hidden","dataType":"boolean"},{"name":"sortOrder","dataType":"int"},
  {"name":"disableRemove","dataType":"boolean"}]})";
const char* kContextAccount = R"({"type":"Account","category":"sales",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"}]})";
const char* kContextContact = R"({"type":"Contact","category":"sales","fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"lastName","dataType":"string"},
  {"name":"account","dataType":"string"}]})";
// Joins a contact to its account by code: K1 has account "A1", which equals the code of A1, so
// following the path from A1 yields K1.
const char* kContextAccountContacts = R"({"name":"AccountContacts","fromType":"Account","toType":"Contact",
  "fromField":["code"],"toField":["account"]})";
const char* kContextUser = R"({"type":"User","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
const char* kContextSystemUser = R"({"type":"SystemUser","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"validated","dataType":"boolean"},
  {"name":"language","dataType":"string"}]})";

// Builds a dictionary value from key and value pairs; if a key is repeated, the later value wins.
fnd::Value contextDict(std::initializer_list<std::pair<const char*, fnd::Value>> fields) {
    fnd::Dictionary dict;
    for (const auto& [key, value] : fields) dict[key] = value;
    return fnd::Value(dict);
}

fnd::Value contextList(std::initializer_list<fnd::Value> values) {
    return fnd::Value(fnd::Array(values));
}

// Fixture whose four entries cover separate rules: Me and Sys are filled from the user records,
// Sys is hidden, Customer filters by region, and Person cannot be removed. Customer and Person
// also lead to each other.
class ContextEntriesTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on without a usable store.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(
            {kContextEntrySchema, kContextAccount, kContextContact, kContextUser, kContextSystemUser}));
        ASSERT_TRUE(store->processRelationshipSchema(
            tq::TQMRelationshipSchema::initWithJSONString(kContextAccountContacts), kContextAccountContacts));
        tq::TQMStatementServices::setShared(std::make_shared<tq::StoreStatementServices>(store));
        saveItem("User", {{"userId", fnd::Value("user")}, {"name", fnd::Value("Me")}});
        saveItem("SystemUser", {{"userId", fnd::Value("user")}, {"validated", fnd::Value(true)}});
        // The type is written "user" while the schema says "User", so this entry is filled only if
        // the comparison ignores case.
        entry({{"entry", fnd::Value("Me")}, {"itemType", fnd::Value("user")}, {"sortOrder", fnd::Value(5)}});
        entry({{"entry", fnd::Value("Sys")},
               {"itemType", fnd::Value("SystemUser")},
               {"sortOrder", fnd::Value(6)},
               {"hidden", fnd::Value(true)}});
        // Takes accounts whose region is in the list ["EU"], so A1 fits and an account in "US"
        // does not. Its related context follows AccountContacts, which brings K1 into Person.
        entry({{"entry", fnd::Value("Customer")},
               {"itemType", fnd::Value("Account")},
               {"sortOrder", fnd::Value(2)},
               {"identifiedBy", contextList({contextDict({{"field", fnd::Value("region")},
                                                          {"valueList", contextList({fnd::Value("EU")})}})})},
               {"relatedContexts",
                contextList({contextDict({{"relationshipPath", fnd::Value("AccountContacts")}})})}});
        // Leads back to the account: the chain must stop there.
        entry({{"entry", fnd::Value("Person")},
               {"itemType", fnd::Value("Contact")},
               {"sortOrder", fnd::Value(1)},
               {"disableRemove", fnd::Value(true)},
               {"relatedContexts", contextList({contextDict({{"itemType", fnd::Value("Account")},
                                                             {"itemId", fnd::Value("A1")}})})}});
        a1 = saveItem(
            "Account",
            {{"code", fnd::Value("A1")}, {"name", fnd::Value("Acme")}, {"region", fnd::Value("EU")}});
        saveItem(
            "Contact",
            {{"code", fnd::Value("K1")}, {"lastName", fnd::Value("Kim")}, {"account", fnd::Value("A1")}});
        // The reset comes after the entries, records and services are in place, so that nothing
        // held from an earlier state reaches the test.
        tq::TQKContext::resetForTesting();
        drain();
    }
    void TearDown() override {
        ASSERT_TRUE(store->processRelationshipSchema(
            tq::TQMRelationshipSchema::initWithJSONString(kContextAccountContacts), kContextAccountContacts));
        tq::TQMStatementServices::setShared(nullptr);
        tq::TQKContext::resetForTesting();  // no store now: holds nothing
        drain();
        StoreFixture::TearDown();
    }
    void entry(const fnd::Dictionary& fields) { saveItem("ContextEntry", fields); }
    // Waits twice because work run on the main queue can start further background work, which the
    // first wait could not have seen.
    void drain() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
    }
    static std::string held(const std::string& name, const char* field) {
        auto item = tq::TQKContext::context()->itemForEntryNamed(name);
        return item ? item->valueForKey(field).stringValue() : std::string("<none>");
    }
    std::shared_ptr<tq::TQMItem> a1;
};

TEST_F(ContextEntriesTest, FetchPlacesTheUserItemsAndEntriesAreTyped) {
    auto context = tq::TQKContext::context();
    EXPECT_EQ(context, tq::TQKContext::swiftContext());
    // The hidden Sys entry counts here, although contextEntries() leaves it out.
    ASSERT_EQ(context->entries().size(), 4u);
    EXPECT_EQ(held("Me", "name"), "Me");  // itemType compared without case
    EXPECT_EQ(held("Sys", "userId"), "user");
    // No account has been offered yet; A1 being in the store is not enough to fill this entry.
    EXPECT_EQ(held("Customer", "name"), "<none>");
}

// Follows one context through a series of changes, so the order of the steps matters: each one
// starts from the item that the previous step left in Customer.
TEST_F(ContextEntriesTest, OfferedItemsBringRelatedItemsAndFollowTheStore) {
    auto context = tq::TQKContext::context();
    fnd::testing::NotificationRecorder posts(tq::kTQKContextItemAdded);
    context->addItem(fnd::Value(store->itemOfType("Account", "A1")));
    EXPECT_EQ(held("Customer", "name"), "Acme");
    EXPECT_EQ(held("Person", "lastName"), "Kim");  // by relationship; the contact's way back to A1 stops
    // One post per item placed: A1 in Customer and K1 in Person. Going round the loop again would
    // raise the count.
    EXPECT_EQ(posts.count(), 2u);

    // Listed entries: not hidden, holding an item, by sortOrder.
    std::vector<std::string> names;
    for (const auto& e : context->contextEntries()) names.push_back(e->entry());
    // The sort orders are 1, 2 and 5; Sys has 6 but is hidden.
    EXPECT_EQ(names, (std::vector<std::string>{"Person", "Customer", "Me"}));
    // "ACC" is neither the full type name nor in its case, yet it has to find the one held
    // account.
    EXPECT_EQ(context->itemsOfType("ACC").size(), 1u);

    // A statement reads the held account through the entry name.
    EXPECT_EQ(tq::TQMStatementEvaluator::valueForStatement(a1, std::string("Customer.name")),
              fnd::Value("Acme"));

    // A new revision of the held account replaces the held object.
    auto changed = store->itemOfType("Account", "A1");
    changed->setValueForKey("name", fnd::Value("Acme 2"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(changed));
    // The held object is replaced in response to the store's change, which may arrive after the
    // transaction returns.
    drain();
    EXPECT_EQ(held("Customer", "name"), "Acme 2");

    // A second account replaces the first; later changes of the first are ignored.
    auto a2 = saveItem(
        "Account", {{"code", fnd::Value("A2")}, {"name", fnd::Value("Beta")}, {"region", fnd::Value("EU")}});
    context->addItem(fnd::Value(store->itemOfType("Account", "A2")));
    EXPECT_EQ(held("Customer", "name"), "Beta");
    changed = store->itemOfType("Account", "A1");
    changed->setValueForKey("name", fnd::Value("Acme 3"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(changed));
    drain();
    // The update to "Acme 3" concerns A1, while the entry now holds A2, so the code of the item
    // matters and not just its type.
    EXPECT_EQ(held("Customer", "name"), "Beta");

    // Deleting the held item keeps it and still posts.
    posts.clear();
    ASSERT_TRUE(store->transactDeleteWithItem(store->itemOfType("Account", "A2")));
    drain();
    EXPECT_EQ(held("Customer", "name"), "Beta");
    EXPECT_GE(posts.count(), 1u);
}

// Covers offers that place nothing, then removal, which depends on the entry's own settings.
TEST_F(ContextEntriesTest, NonItemsOnlyPostAndRemovalHonoursDisableRemove) {
    auto context = tq::TQKContext::context();
    fnd::testing::NotificationRecorder posts(tq::kTQKContextItemAdded);
    const auto before = context->allItems().size();
    context->addItem(fnd::Value());
    context->addItem(fnd::Value("text"));
    // The null value and the string each post once, though neither changes what is held.
    EXPECT_EQ(posts.count(), 2u);
    EXPECT_EQ(context->allItems().size(), before);

    // An account outside the entry's value list is held nowhere.
    context->addItem(
        fnd::Value(saveItem("Account", {{"code", fnd::Value("A9")}, {"region", fnd::Value("US")}})));
    EXPECT_EQ(held("Customer", "name"), "<none>");

    // Runs the chain in the opposite direction to the previous test: K1 goes into Person, whose
    // related context names Account "A1" directly, and that account fills Customer.
    context->addItem(fnd::Value(store->itemOfType("Contact", "K1")));
    EXPECT_EQ(held("Customer", "name"), "Acme");  // the contact's own related context
    context->removeItemForEntryNamed("Person");
    EXPECT_EQ(held("Person", "lastName"), "Kim");  // removal disabled
    context->removeItemForEntryNamed("Customer");
    EXPECT_EQ(held("Customer", "name"), "<none>");
    // An unknown name must be tolerated; the test passes here if the call simply returns.
    context->removeItemForEntryNamed("NoSuchEntry");
}

// Two threads make 20 offers each. Since A1 leads to K1 and K1 leads to A1, both threads work on
// the same two entries, not on one each.
TEST_F(ContextEntriesTest, ConcurrentOffersAllLand) {
    auto context = tq::TQKContext::context();
    auto account = store->itemOfType("Account", "A1");
    auto contact = store->itemOfType("Contact", "K1");
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the threads run; the other
        // variables are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) context->addItem(fnd::Value(t == 0 ? account : contact));
        });
    }
    for (auto& thread : threads) thread.join();
    drain();
    EXPECT_EQ(held("Customer", "name"), "Acme");
    EXPECT_EQ(held("Person", "lastName"), "Kim");
}

}  // namespace
