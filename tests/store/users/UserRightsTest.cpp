/*
 * Checks how a TQMDataManager turns Role rows and a login's credentialed roles into rights on
 * types, fields and gadgets, and how it finds the user, the system user and the positions. Tests
 * put rows or received items into the store, then ask the rights methods what those roles allow.
 * Role tests often ask twice, once straight after a receive and once after loadRolesFromDatabase,
 * because both paths must give the same answer. Preferred languages and UserDefaults are shared by
 * the whole process, so tests that change them set them again before they end.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Json.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"

namespace {

using storetest::StoreFixture;

// Category and type both show up in the table name, as in north_people_User, which the tests below
// write with raw SQL. Changing either here breaks those statements.
const char* kUsersUser = R"({"type":"User","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
// language and validated have no counterpart in User, so when a SystemUser is made from a User
// their values must come from the conversion.
const char* kUsersSystemUser = R"({"type":"SystemUser","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"language","dataType":"string"},
  {"name":"validated","dataType":"boolean"},{"name":"name","dataType":"string"}]})";
const char* kUsersPosition = R"({"type":"Position","category":"people","fields":[
  {"name":"positionId","dataType":"string","primary":true},{"name":"userId","dataType":"string"},
  {"name":"sortOrder","dataType":"int"}]})";
// Same type name as kUsersPosition but without sortOrder, for the store in which positions cannot
// be sorted by it.
const char* kUsersPlainPosition = R"({"type":"Position","category":"people","fields":[
  {"name":"positionId","dataType":"string","primary":true},{"name":"userId","dataType":"string"}]})";
const char* kUsersRole = R"({"type":"Role","category":"config","fields":[
  {"name":"name","primary":true},{"name":"roleType"},
  {"name":"includeGadgets","dataType":"list"},{"name":"excludeGadgets","dataType":"list"},
  {"name":"writeableItemTypes","dataType":"list"},{"name":"readOnlyItemTypes","dataType":"list"},
  {"name":"excludeItemTypes","dataType":"list"},{"name":"fieldPermissions","dataType":"jsonElement"}]})";
const char* kUsersOrder = R"({"type":"Order","category":"sales","fields":[{"name":"code","primary":true}]})";
const char* kUsersAccount =
    R"({"type":"Account","category":"sales","fields":[{"name":"code","primary":true}]})";
// Extends Account, so a right given to Account alone can be checked on a type that no role names.
const char* kUsersKeyAccount = R"({"type":"KeyAccount","category":"sales","extendsType":"Account",
  "fields":[{"name":"code","primary":true}]})";

// Builds a list value of strings, the well-formed shape of a role's list fields: texts({"Order",
// "Survey"}) gives a list of two texts.
fnd::Value texts(std::initializer_list<const char*> names) {
    fnd::Array out;
    for (const char* name : names) out.push_back(fnd::Value(name));
    return fnd::Value(out);
}

// The schemas opened here hold no Survey, Contact or Task. The tests still ask for rights on those
// names, since permissionsForType answers for a type that has no schema in this list.
class UserRightsTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // code would go on with a fixture that is half set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kUsersUser, kUsersSystemUser, kUsersPosition, kUsersRole, kUsersOrder,
                                     kUsersAccount, kUsersKeyAccount}));
        // The first language, "de", is what the system user tests expect in the "language" value.
        fnd::Locale::setPreferredLanguages(std::vector<std::string>{"de", "en"});
    }
    void TearDown() override {
        // The languages are set through a static call, so they would reach later tests if they
        // were not taken back here.
        fnd::Locale::setPreferredLanguages(std::nullopt);
        StoreFixture::TearDown();
    }
    // Saves one Role per dictionary, then loads them, because the rights are read from the loaded
    // roles. The ASSERT only leaves this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void roles(const std::vector<fnd::Dictionary>& fields) {
        for (const auto& role : fields) saveItem("Role", role);
        store->loadRolesFromDatabase();
        // The count guards against a silent load failure: with no roles loaded every gadget is
        // allowed, and some expectations would then hold for the wrong reason.
        ASSERT_EQ(store->userRolesDict().size(), fields.size());
    }
};

TEST_F(UserRightsTest, PermissionLettersAndMerging) {
    struct Case {
        const char *a, *b, *expected;
    };
    // The wider letter wins whichever side it is on: "w" over "r" over "h". So "h" with "r" gives
    // "r", and only "h" with "h" stays "h". Two empty texts give "r", not "h".
    for (const Case& c : std::vector<Case>{{"r", "w", "w"},
                                           {"w", "h", "w"},
                                           {"h", "r", "r"},
                                           {"r", "h", "r"},
                                           {"h", "h", "h"},
                                           {"", "", "r"},
                                           {"rh", "x", "r"}}) {
        EXPECT_EQ(tq::TQMDataManager::highestPermissions(c.a, c.b), c.expected) << c.a << "," << c.b;
    }
    const fnd::Dictionary a{{"a", fnd::Value("r")}};
    const fnd::Dictionary b{{"a", fnd::Value("w")}, {"b", fnd::Value("h")}};
    // Key "a" is in both, so "r" and "w" merge to "w"; key "b" is only in the second and keeps its
    // "h". The result {a: w, b: h} therefore equals b.
    EXPECT_EQ(*tq::TQMDataManager::mergePermissionsDict(a, b), b);
    // A missing side counts as no opinion, so the other comes back unchanged. Only when both are
    // missing is there no dictionary at all.
    EXPECT_EQ(*tq::TQMDataManager::mergePermissionsDict(std::nullopt, b), b);
    EXPECT_EQ(*tq::TQMDataManager::mergePermissionsDict(a, std::nullopt), a);
    EXPECT_FALSE(tq::TQMDataManager::mergePermissionsDict(std::nullopt, std::nullopt));
}

TEST_F(UserRightsTest, WithoutRolesRightsFailOpen) {
    struct Case {
        const char* type;
        int expected;
    };
    // The numbers as the role tests below bear them out: 1 is writeable, 0 is neither writeable
    // nor excluded, 2 is excluded. With no roles the answer depends on the type: Task, Contact and
    // Account get 1, while Survey and Order get 2.
    for (const Case& c :
         std::vector<Case>{{"Task", 1}, {"Contact", 1}, {"Account", 1}, {"Survey", 2}, {"Order", 2}}) {
        EXPECT_EQ(store->permissionsForType(c.type), c.expected) << c.type;
    }
    EXPECT_TRUE(store->hasPermissionForGadgetId("Anything"));
    // The log line proves that the gadget was allowed because no include or exclude list exists,
    // not because some list matched it.
    EXPECT_TRUE(
        log->contains("New includeGadgets and excludeGadgets not specified in userRoles - assuming allowed"));
    EXPECT_EQ(store->userRoleTypesString(), "");
    // These two types come back with no role loaded, and they appear again in the read-only lists
    // below. The comparison goes through a set, so the order of the result does not matter.
    const auto writeable = store->typesForPermission(true);
    EXPECT_EQ(std::set<std::string>(writeable.begin(), writeable.end()),
              (std::set<std::string>{"MediaAbstract", "Activity"}));
    EXPECT_FALSE(store->permissionsDictionaryForType("Order"));
    EXPECT_FALSE(store->isItemTypeIncluded("Order"));
}

TEST_F(UserRightsTest, RolesDecideTypesFieldsAndGadgets) {
    // The two roles disagree on purpose. For "notes" rep gives "h" and viewer gives "w"; rep
    // excludes Order and viewer does not; rep only excludes gadgets while viewer only includes
    // them. Each expectation below shows how one such conflict is settled.
    ASSERT_NO_FATAL_FAILURE(roles(
        {{{"name", fnd::Value("rep")},
          {"roleType", fnd::Value("Sales")},
          {"writeableItemTypes", texts({"Account"})},
          {"readOnlyItemTypes", texts({"Order"})},
          {"excludeItemTypes", texts({"Order", "Survey"})},
          {"excludeGadgets", texts({"Admin"})},
          {"fieldPermissions",
           fnd::Value(fnd::Dictionary{{"Order", fnd::Value(fnd::Dictionary{{"total", fnd::Value("r")},
                                                                           {"notes", fnd::Value("h")}})}})}},
         {{"name", fnd::Value("viewer")},
          {"roleType", fnd::Value("View")},
          {"excludeItemTypes", texts({"Survey"})},
          {"includeGadgets", texts({"Visits"})},
          {"fieldPermissions", fnd::Value(fnd::Dictionary{
                                   {"Order", fnd::Value(fnd::Dictionary{{"notes", fnd::Value("w")}})}})}}}));
    struct Case {
        const char* type;
        int expected;
    };
    // Order: one role does not exclude it and none writes it; Survey: every role excludes it.
    for (const Case& c : std::vector<Case>{{"Account", 1}, {"Order", 0}, {"Survey", 2}, {"Contact", 0}}) {
        EXPECT_EQ(store->permissionsForType(c.type), c.expected) << c.type;
    }
    // Field letters are merged over both roles: "total" comes from rep alone and stays "r", while
    // "notes" is "h" in rep and "w" in viewer, so it ends as "w".
    const auto fields = store->permissionsDictionaryForType("Order");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("total"), fnd::Value("r"));
    EXPECT_EQ(fields->at("notes"), fnd::Value("w"));
    EXPECT_FALSE(store->permissionsDictionaryForType("order"));  // exact name only

    EXPECT_TRUE(store->hasPermissionForGadgetId("Visits"));
    EXPECT_FALSE(store->hasPermissionForGadgetId("Admin"));
    // Neither role names "Other". It is refused because viewer has an include list, and rep's
    // exclude list, which names only Admin, does not open it again.
    EXPECT_FALSE(store->hasPermissionForGadgetId("Other"));

    EXPECT_TRUE(store->isItemTypeIncluded("Account"));
    EXPECT_TRUE(store->isItemTypeIncluded("KeyAccount"));  // judged by the type it extends
    // Being included asks for more than not being excluded: permissionsForType gives Order 0, yet
    // it is not included, since no role lets it be written.
    EXPECT_FALSE(store->isItemTypeIncluded("Order"));
    // The read-only types are collected without taking exclusions away: Order is in rep's
    // readOnlyItemTypes and excludeItemTypes at once, and it is still listed.
    const auto readOnly = store->typesForPermission(false);
    EXPECT_EQ(std::set<std::string>(readOnly.begin(), readOnly.end()),
              (std::set<std::string>{"MediaAbstract", "Activity", "Order"}));
    // The order of the roles is not fixed, so both ways of joining the two role types are
    // accepted.
    const std::string roleTypes = store->userRoleTypesString();
    EXPECT_TRUE(roleTypes == "Sales, View" || roleTypes == "View, Sales") << roleTypes;
}

TEST_F(UserRightsTest, StarListsMeanEveryKnownType) {
    ASSERT_NO_FATAL_FAILURE(roles({{{"name", fnd::Value("all")},
                                    {"writeableItemTypes", texts({"*"})},
                                    {"readOnlyItemTypes", texts({"*", "Extra"})},
                                    {"excludeItemTypes", texts({"Order"})},
                                    {"includeGadgets", texts({"*"})}}}));
    // Survey is not among the schemas of this fixture, yet the star makes it writeable, so the
    // star is not limited here to types with a schema.
    EXPECT_EQ(store->permissionsForType("Survey"), 1);
    // Exclusion is stronger than the star: the same role makes every type writeable and excludes
    // Order, and the answer is 2, not 1.
    EXPECT_EQ(store->permissionsForType("Order"), 2);  // the only role excludes it
    EXPECT_TRUE(store->isItemTypeIncluded("User"));
    EXPECT_FALSE(store->isItemTypeIncluded("Order"));
    EXPECT_TRUE(store->hasPermissionForGadgetId("Whatever"));
    const auto writeable = store->typesForPermission(true);
    // No list names Role, so its presence shows that a lone star is replaced by the names of the
    // known types.
    EXPECT_TRUE(std::count(writeable.begin(), writeable.end(), "Role"));
    const auto readOnly = store->typesForPermission(false);  // "*" counts only as the one entry
    EXPECT_EQ(std::set<std::string>(readOnly.begin(), readOnly.end()),
              (std::set<std::string>{"MediaAbstract", "Activity", "*", "Extra"}));
}

// A role's list that is there but malformed narrows the most, taken at once
// as received and read back from its row alike; a missing or empty one keeps
// meaning "no rule".
TEST_F(UserRightsTest, AMalformedRoleListNarrowsTheMost) {
    sync->synced = true;  // received roles take effect at once
    struct Case {
        const char* data;  // the role's "data" as the server sends it
        bool orders, other;  // the gadgets "Orders" and "Other"
        int orderRights;     // permissionsForType("Order")
        bool orderIncluded;  // isItemTypeIncluded("Order")
        bool readsOrder;     // typesForPermission(false) holds "Order"
    };
    // A list may also arrive as JSON text: "[\"Orders\"]" inside a string counts as a list, while
    // the bare text "Orders" and the empty text are malformed. One element that is not a text
    // spoils the whole list. A malformed gadget list of either kind refuses every gadget asked
    // for, a malformed excludeItemTypes gives 2 even where Order is writeable, and a malformed
    // writeableItemTypes leaves 0.
    const std::vector<Case> cases = {
        {R"({"writeableItemTypes": ["Order"]})", true, true, 1, true, false},
        {R"({"includeGadgets": null, "excludeGadgets": null})", true, true, 0, false, false},
        {R"({"includeGadgets": [], "excludeGadgets": []})", true, true, 0, false, false},
        {R"({"includeGadgets": ["Orders"]})", true, false, 0, false, false},
        {R"({"includeGadgets": "[\"Orders\"]"})", true, false, 0, false, false},
        {R"({"includeGadgets": 42})", false, false, 0, false, false},
        {R"({"includeGadgets": {"Orders": true}})", false, false, 0, false, false},
        {R"({"includeGadgets": "Orders"})", false, false, 0, false, false},
        {R"({"includeGadgets": ""})", false, false, 0, false, false},
        {R"({"includeGadgets": [42]})", false, false, 0, false, false},
        {R"({"includeGadgets": [{"Orders": true}]})", false, false, 0, false, false},
        {R"({"includeGadgets": "[\"Orders\", {}]"})", false, false, 0, false, false},
        {R"({"excludeGadgets": 42})", false, false, 0, false, false},
        {R"({"excludeGadgets": "Other"})", false, false, 0, false, false},
        {R"({"writeableItemTypes": ["Order"], "excludeItemTypes": 42})", true, true, 2, false, false},
        {R"({"writeableItemTypes": ["Order"], "excludeItemTypes": "Survey"})", true, true, 2, false, false},
        {R"({"writeableItemTypes": ["Order"], "excludeItemTypes": [["Order"]]})", true, true, 2, false, false},
        {R"({"writeableItemTypes": ["Order"], "excludeItemTypes": "[\"Survey\"]"})", true, true, 1, true, false},
        {R"({"writeableItemTypes": 42})", true, true, 0, false, false},
        {R"({"writeableItemTypes": "Order"})", true, true, 0, false, false},
        {R"({"readOnlyItemTypes": "Order"})", true, true, 0, false, false},
        {R"({"readOnlyItemTypes": "[\"Order\"]"})", true, true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // Each case starts without a role. The row is deleted by SQL, behind the store's back, so
        // the load after it is needed to drop the roles of the previous case from memory.
        ASSERT_TRUE(write("delete from north_config_Role"));
        store->loadRolesFromDatabase();
        // c.data is pasted in as raw JSON, so a case can send any shape, valid or malformed, where
        // a role's data has its lists.
        const std::string sent =
            std::string(R"([{"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": )") + c.data + "}]";
        const fnd::Array items = store->itemInstancesForItemDictionaries(fnd::Json::parse(sent).array());
        ASSERT_EQ(items.size(), 1u);
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems(items, stored, tq::TQMDataManager::CopyTimes::Unknown));
        // The first pass checks the roles as saveReceivedItems left them. The load at its end
        // reads them back from the row for the second pass; the load after the second pass has no
        // check of its own.
        for (const char* from : {"as received", "from its row"}) {
            SCOPED_TRACE(from);
            // A malformed role must still count as a role. If it were dropped, no role would be
            // left and the gadgets would all be open.
            ASSERT_EQ(store->userRolesDict().size(), 1u);
            EXPECT_EQ(store->hasPermissionForGadgetId("Orders"), c.orders);
            EXPECT_EQ(store->hasPermissionForGadgetId("Other"), c.other);
            EXPECT_EQ(store->permissionsForType("Order"), c.orderRights);
            EXPECT_EQ(store->isItemTypeIncluded("Order"), c.orderIncluded);
            const auto readable = store->typesForPermission(false);
            // The count must be exactly 1 where Order is expected, so a type listed twice fails
            // too.
            EXPECT_EQ(std::count(readable.begin(), readable.end(), "Order") == 1, c.readsOrder);
            store->loadRolesFromDatabase();
        }
    }
}

// Under credentialed roles a Role the sync brings never joins them, as
// received as after a reload: an administrator's role gives the rep no
// gadget and no type the rep's own role does not.
TEST_F(UserRightsTest, ASyncedRoleNeverJoinsTheCredentialedRoles) {
    // Puts the defaults into a file of this test's own directory, so the credentialed roles
    // written below stay out of any other defaults.
    fnd::UserDefaults::resetForTesting(dir.file("defaults.plist"));
    sync->synced = true;
    // The same community is written to "credentialedRolesFor" below, next to the roles it belongs
    // to.
    sync->community = "north";
    // Builds the JSON text of one role. The client id also serves as server id, and data is pasted
    // in unquoted, so it must be valid JSON itself.
    const auto role = [](const char* clientId, const char* updatedAt, const char* data) {
        return std::string(R"({"headers": {"type": "Role", "id": ")") + clientId + R"(", "clientId": ")" + clientId +
               R"(", "updatedAt": ")" + updatedAt + R"("}, "data": )" + data + "}";
    };
    fnd::UserDefaults::standard().setObject(
        "credentialedRoles",
        fnd::Json::parse("[" +
                         role("R1", "2026-01-01T00:00:00Z",
                              R"({"includeGadgets": ["Orders", "Visits"], "writeableItemTypes": ["Order"]})") +
                         "]"));
    fnd::UserDefaults::standard().setObject(
        "credentialedRolesFor", fnd::Value(fnd::Dictionary{{"community", fnd::Value("north")}, {"user", fnd::Value("U1")}}));
    // The defaults were written directly, so the roles have to be loaded before the first receive
    // for R1 to be in force.
    store->loadRolesFromDatabase();
    // R9 is stamped two months after R1, so its time cannot be what keeps it out; its other client
    // id is. Visits stays allowed although R9 does not list it, so R9 has not replaced R1. Account
    // stays at 0, where R9's star would have made it 1.
    const struct {
        std::string sent;
        bool admin, visits;
        int accountRights;
    } steps[] = {
        {role("R9", "2026-03-01T00:00:00Z",
              R"({"includeGadgets": ["Admin", "Orders"], "writeableItemTypes": ["*"]})"),
         false, true, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sent);
        const fnd::Array items =
            store->itemInstancesForItemDictionaries(fnd::Json::parse("[" + step.sent + "]").array());
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems(items, stored, tq::TQMDataManager::CopyTimes::ServerStamped));
        for (const char* from : {"as received", "after a reload"}) {
            SCOPED_TRACE(from);
            const auto roles = store->userRolesDict();
            // One role means that R9 was neither added beside R1 nor left as a second entry by the
            // reload.
            EXPECT_EQ(roles.size(), 1u);
            EXPECT_TRUE(store->hasPermissionForGadgetId("Orders"));
            EXPECT_EQ(store->hasPermissionForGadgetId("Admin"), step.admin);
            EXPECT_EQ(store->hasPermissionForGadgetId("Visits"), step.visits);
            EXPECT_EQ(store->permissionsForType("Account"), step.accountRights);
            store->loadRolesFromDatabase();
        }
    }
    // Moves the defaults to another file, so the credentialed roles of this test are not what
    // later code in the process reads.
    fnd::UserDefaults::resetForTesting(dir.file("other.plist"));
}

// Under credentialed roles a copy of one of them (same client id) that the
// server stamped later than the login's copy replaces it, as received as
// after a reload; a copy not stamped later (a stale row from before the
// login, a copy of the login's time, one without a time) leaves the login's
// copy in force, as received as after a reload.
TEST_F(UserRightsTest, ANewerCopyOfACredentialedRoleReplacesTheLoginsCopy) {
    fnd::UserDefaults::resetForTesting(dir.file("defaults.plist"));
    sync->synced = true;
    sync->community = "north";
    const auto role = [](const char* updatedAt, const char* data) {
        // An empty time leaves the "updatedAt" key out altogether, which is how the steps send a
        // copy without a time.
        const std::string time = *updatedAt ? std::string(R"(, "updatedAt": ")") + updatedAt + "\"" : "";
        return std::string(R"({"headers": {"type": "Role", "id": "R1", "clientId": "R1")") + time + R"(}, "data": )" +
               data + "}";
    };
    // Returns the result instead of asserting it, because ASSERT macros only work in functions
    // that return nothing. The callers assert on the value.
    const auto receive = [this](const std::string& sent, tq::TQMDataManager::CopyTimes times) {
        const fnd::Array items = store->itemInstancesForItemDictionaries(fnd::Json::parse("[" + sent + "]").array());
        fnd::Array stored;
        return store->saveReceivedItems(items, stored, times);
    };
    // A copy stored before the login, wider than the login's.
    ASSERT_TRUE(receive(role("2025-12-01T00:00:00Z",
                             R"({"includeGadgets": ["Admin", "Orders", "Visits", "Payroll"], "writeableItemTypes": ["*"]})"),
                        tq::TQMDataManager::CopyTimes::ServerStamped));
    // The login's copy is a month later than the stored row and lacks Payroll. Payroll therefore
    // tells the copies apart: it is allowed only if the older row or one of the refused copies has
    // taken over.
    fnd::UserDefaults::standard().setObject(
        "credentialedRoles",
        fnd::Json::parse("[" +
                         role("2026-01-01T00:00:00Z",
                              R"({"includeGadgets": ["Admin", "Orders", "Visits"], "writeableItemTypes": ["Order"]})") +
                         "]"));
    fnd::UserDefaults::standard().setObject(
        "credentialedRolesFor", fnd::Value(fnd::Dictionary{{"community", fnd::Value("north")}, {"user", fnd::Value("U1")}}));
    using CopyTimes = tq::TQMDataManager::CopyTimes;
    // The steps build on each other, since the row of R1 is never deleted between them. The
    // February copy takes Admin away and the March copy takes Visits away. The copy of January 15
    // is later than the login's of January 1 but older than the March row, so Admin and Visits
    // stay refused. Account stays at 0 throughout, because each copy with a star is one that must
    // not win.
    const struct {
        std::string sent;  // empty: nothing received, the login's roles as loaded
        CopyTimes times;
        bool admin, visits, payroll;
        int accountRights;
    } steps[] = {
        {"", CopyTimes::ServerStamped, true, true, false, 0},
        // Of the login's time, without a time, of a time not the server's:
        // none is later than the login's copy.
        {role("2026-01-01T00:00:00Z",
              R"({"includeGadgets": ["Admin", "Orders", "Visits", "Payroll"], "writeableItemTypes": ["*"]})"),
         CopyTimes::ServerStamped, true, true, false, 0},
        {role("", R"({"includeGadgets": ["Admin", "Payroll"], "writeableItemTypes": ["*"]})"), CopyTimes::ServerStamped,
         true, true, false, 0},
        {role("2026-04-01T00:00:00Z", R"({"includeGadgets": ["Admin", "Payroll"], "writeableItemTypes": ["*"]})"),
         CopyTimes::Unknown, true, true, false, 0},
        // The server narrows the role, twice.
        {role("2026-02-01T00:00:00Z", R"({"includeGadgets": ["Orders", "Visits"], "writeableItemTypes": ["Order"]})"),
         CopyTimes::ServerStamped, false, true, false, 0},
        {role("2026-03-01T00:00:00Z", R"({"includeGadgets": ["Orders"], "writeableItemTypes": ["Order"]})"),
         CopyTimes::ServerStamped, false, false, false, 0},
        // Later than the login's copy, older than the row's: it changes nothing.
        {role("2026-01-15T00:00:00Z", R"({"includeGadgets": ["Admin", "Visits"], "writeableItemTypes": ["*"]})"),
         CopyTimes::ServerStamped, false, false, false, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sent);
        // The first step receives nothing, so it loads by hand to bring in the credentialed roles
        // that were just written to the defaults.
        if (step.sent.empty()) {
            store->loadRolesFromDatabase();
        } else {
            ASSERT_TRUE(receive(step.sent, step.times));
        }
        for (const char* from : {"as received", "after a reload"}) {
            SCOPED_TRACE(from);
            // The newer copy takes the place of the login's copy; the two are never counted side
            // by side.
            EXPECT_EQ(store->userRolesDict().size(), 1u);
            EXPECT_EQ(store->hasPermissionForGadgetId("Admin"), step.admin);
            EXPECT_EQ(store->hasPermissionForGadgetId("Visits"), step.visits);
            EXPECT_EQ(store->hasPermissionForGadgetId("Payroll"), step.payroll);
            EXPECT_EQ(store->permissionsForType("Account"), step.accountRights);
            store->loadRolesFromDatabase();
        }
    }
    fnd::UserDefaults::resetForTesting(dir.file("other.plist"));
}

// A credentialed role entry that is there but unreadable (its JSON text, a
// number, a "data" that is text or a list) reads as a role that narrows the
// most: no gadget, no type, no field writeable; neither every gadget nor the
// stored roles. A role's field rule for a type that is no dictionary makes
// no field of the type writeable.
TEST_F(UserRightsTest, AnUnreadableCredentialedRoleNarrowsTheMost) {
    fnd::UserDefaults::resetForTesting(dir.file("defaults.plist"));
    sync->community = "north";
    // A stored role that would allow Admin and make every type writeable. Each case expects Admin
    // to be refused, so a fallback from an unreadable credentialed role to the stored roles would
    // show at once.
    saveItem("Role", {{"name", fnd::Value("admin")},
                      {"includeGadgets", texts({"Admin", "Orders"})},
                      {"writeableItemTypes", texts({"*"})}});
    fnd::UserDefaults::standard().setObject(
        "credentialedRolesFor", fnd::Value(fnd::Dictionary{{"community", fnd::Value("north")}, {"user", fnd::Value("U1")}}));
    // The readable role that the cases vary: gadget Orders, type Order writeable, and field "code"
    // with the letter "w".
    const std::string rep =
        R"({"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": {"includeGadgets": ["Orders"], )"
        R"("writeableItemTypes": ["Order"], "fieldPermissions": {"Order": {"code": "w"}}}})";
    // The same role with the field rules left open. The argument is raw JSON, so "5" becomes a
    // number and not a text.
    const auto withFields = [](const char* fieldPermissions) {
        return std::string(R"({"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": )"
                           R"({"includeGadgets": ["Orders"], "writeableItemTypes": ["Order"], "fieldPermissions": )") +
               fieldPermissions + "}}";
    };
    struct Case {
        std::string roles;  // the credentialed roles' JSON
        bool admin, orders;
        int orderRights, accountRights;  // permissionsForType
        const char* code;                // the letter permissionsDictionaryForType("Order") gives "code"
    };
    // The second case wraps rep's JSON text as a string inside the list, so the entry is a text
    // and not a dictionary. An unreadable entry gives 2 for both types and "r" for the field. A
    // bad fieldPermissions costs less: the gadget and type rights stay as in the first case, and
    // only "code" drops from "w" to "r".
    const std::vector<Case> cases = {
        {"[" + rep + "]", false, true, 1, 0, "w"},
        {fnd::Json::write(fnd::Value(fnd::Array{fnd::Value(rep)})).value_or(""), false, false, 2, 2, "r"},
        {"[42]", false, false, 2, 2, "r"},
        {R"([{"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": "{\"includeGadgets\": [\"Orders\"]}"}])",
         false, false, 2, 2, "r"},
        {R"([{"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": ["Orders"]}])", false, false, 2, 2, "r"},
        {"[" + withFields(R"({"Order": "w"})") + "]", false, true, 1, 0, "r"},
        {"[" + withFields(R"({"Order": ["code"]})") + "]", false, true, 1, 0, "r"},
        {"[" + withFields("5") + "]", false, true, 1, 0, "r"},
        // Beside a readable role it adds nothing and takes nothing away.
        {"[" + rep + ", 42]", false, true, 1, 0, "w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roles);
        // Each case overwrites the roles in the defaults, and they take effect only with the load
        // that follows. The entry saying whom they are for stays the same.
        fnd::UserDefaults::standard().setObject("credentialedRoles", fnd::Json::parse(c.roles));
        store->loadRolesFromDatabase();
        // The unreadable entry must still yield a role, because an empty set would mean "no roles"
        // and open the gadgets.
        EXPECT_FALSE(store->userRolesDict().empty());
        EXPECT_EQ(store->hasPermissionForGadgetId("Admin"), c.admin);
        EXPECT_EQ(store->hasPermissionForGadgetId("Orders"), c.orders);
        EXPECT_EQ(store->permissionsForType("Order"), c.orderRights);
        EXPECT_EQ(store->permissionsForType("Account"), c.accountRights);
        const auto fields = store->permissionsDictionaryForType("Order");
        // With no dictionary or no "code" in it, a null value is compared, so the case fails
        // plainly instead of reading a key that is not there.
        EXPECT_EQ(fields && fields->count("code") ? fields->at("code") : fnd::Value(), fnd::Value(c.code));
    }
    fnd::UserDefaults::resetForTesting(dir.file("other.plist"));
}

// One role received again and again, its lists turning from valid to
// malformed and back: each version reads as itself, as received, from its
// row, and from a store opened anew on the same files; no row of an earlier
// list stays behind, and the rows of a malformed list's texts do not make it
// read as a list of those texts.
TEST_F(UserRightsTest, ARoleListTurningMalformedAndBackReadsAsItsLatestVersion) {
    sync->synced = true;
    struct Step {
        const char* data;
        bool orders, other;
        int orderRights;
        const char* rows;  // the role's list rows, "field=value" in order
    };
    // The fourth step is the telling one: its list holds a dictionary and the text "Orders", so
    // the row includeGadgets=Orders is written, yet the gadget Orders stays refused. In the fifth
    // step the same single row, this time from a valid list sent as JSON text, allows it. The last
    // step sends null and ends with no rows and every gadget open.
    const std::vector<Step> steps = {
        {R"({"includeGadgets": ["Orders"], "writeableItemTypes": ["Order"]})", true, false, 1,
         "includeGadgets=Orders,writeableItemTypes=Order"},
        {R"({"includeGadgets": 42, "writeableItemTypes": ["Order"], "excludeItemTypes": {"a": 1}})", false, false, 2,
         "writeableItemTypes=Order"},
        {R"({"includeGadgets": ["Other"], "writeableItemTypes": ["Order"]})", false, true, 1,
         "includeGadgets=Other,writeableItemTypes=Order"},
        {R"({"includeGadgets": [{"Orders": true}, "Orders"], "excludeItemTypes": "Order"})", false, false, 2,
         "includeGadgets=Orders"},
        {R"({"includeGadgets": "[\"Orders\"]"})", true, false, 0, "includeGadgets=Orders"},
        {R"({"includeGadgets": "Orders"})", false, false, 0, ""},
        {R"({"includeGadgets": null})", true, true, 0, ""},
    };
    // Nothing is deleted between the steps: all of them send the client id R1, so each one updates
    // the row and the list rows that the step before left.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.data);
        const std::string sent =
            std::string(R"([{"headers": {"type": "Role", "id": "R1", "clientId": "R1"}, "data": )") + s.data + "}]";
        const fnd::Array items = store->itemInstancesForItemDictionaries(fnd::Json::parse(sent).array());
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems(items, stored, tq::TQMDataManager::CopyTimes::Unknown));
        std::string rows;
        // Sorting by field and then by index makes the joined text predictable, for example
        // "includeGadgets=Orders,writeableItemTypes=Order".
        auto lists = store->executeSelect("select listField, listValue from TQM_lists where clientId = 'R1' "
                                          "order by listField, listIndex");
        while (lists.next()) {
            rows += (rows.empty() ? "" : ",") + lists.stringForColumn(0) + "=" + lists.stringForColumn(1);
        }
        EXPECT_EQ(rows, s.rows);
        // Each pass ends by preparing the next one: the first reloads the roles in the same store,
        // the second reopens the files, and the third prepares nothing.
        for (const char* from : {"as received", "from its row", "in a store opened anew"}) {
            SCOPED_TRACE(from);
            ASSERT_EQ(store->userRolesDict().size(), 1u);
            EXPECT_EQ(store->hasPermissionForGadgetId("Orders"), s.orders);
            EXPECT_EQ(store->hasPermissionForGadgetId("Other"), s.other);
            EXPECT_EQ(store->permissionsForType("Order"), s.orderRights);
            if (std::string(from) == "as received") {
                store->loadRolesFromDatabase();
            } else if (std::string(from) == "from its row") {
                // The old manager is closed before a new one opens the same files. The new one
                // takes over the fixture's store and the shared one, so the remaining steps run in
                // it. It starts with no roles in memory, hence the load.
                store->closeDatabase();
                store = std::make_shared<tq::TQMDataManager>();
                ASSERT_TRUE(open());
                tq::StoreServices::setShared(store);
                store->loadRolesFromDatabase();
            }
        }
    }
}

TEST_F(UserRightsTest, SystemUserConvertedFromTheUserIsValidatedAndCached) {
    // These null answers must not stick: once the rows below are saved, the same calls have to
    // find the user.
    EXPECT_EQ(store->getSystemUser(), nullptr);
    EXPECT_EQ(store->getUser(), nullptr);
    // Saved first and under another user id, so a lookup that simply took the first User row would
    // return "Other".
    saveItem("User", {{"userId", fnd::Value("someone else")}, {"name", fnd::Value("Other")}});
    auto user = saveItem("User", {{"userId", fnd::Value("user")}, {"name", fnd::Value("Me")}});
    auto systemUser = store->getSystemUser();
    ASSERT_NE(systemUser, nullptr);
    // No SystemUser row was saved, so the answer is built from the User row: the name is carried
    // over, validated is set to true, and the language is the first preferred one from SetUp.
    EXPECT_EQ(systemUser->header()->type(), "SystemUser");
    EXPECT_EQ(systemUser->valueForKey("name"), fnd::Value("Me"));
    EXPECT_TRUE(systemUser->valueForKey("validated").boolValue());
    EXPECT_EQ(systemUser->valueForKey("language"), fnd::Value("de"));
    EXPECT_EQ(store->getUser()->valueForKey("name"), fnd::Value("Me"));

    // Deletes the rows by SQL, without telling the store, so an answer after this can only come
    // from its cache. Comparing the pointers shows that it is the very same item.
    ASSERT_TRUE(write("delete from north_people_User"));
    EXPECT_EQ(store->getSystemUser(), systemUser);  // cached
    EXPECT_NE(store->getUser(), nullptr);
    // One call drops both cached users. The system user is then null as well, although only User
    // rows were deleted, so the conversion had not left a row of its own to be found.
    store->clearCachcedUser();
    EXPECT_EQ(store->getSystemUser(), nullptr);
    EXPECT_EQ(store->getUser(), nullptr);
}

TEST_F(UserRightsTest, TheServersChangeToTheUserIsSeenAtOnceNotAtTheNextLogin) {
    // Rules narrow by the user's own values: a value the server changes or
    // takes away must not stay in force from the cached copy.
    auto user = saveItem("User", {{"userId", fnd::Value("user")}, {"name", fnd::Value("North")}});
    ASSERT_EQ(store->getUser()->valueForKey("name"), fnd::Value("North"));
    // The change is made on a copy. Setting the name on the saved item itself could show through a
    // cached pointer and hide a cache that was never refreshed.
    auto changed = user->copy();
    changed->setValueForKey("name", fnd::Value("South"));
    fnd::Array stored;
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(changed)}, stored, tq::TQMDataManager::CopyTimes::Unknown));
    ASSERT_NE(store->getUser(), nullptr);
    EXPECT_EQ(store->getUser()->valueForKey("name"), fnd::Value("South"));
    // This call also fills the cache with a validated system user, which the deletion below then
    // has to drop.
    ASSERT_EQ(store->getSystemUser()->valueForKey("name"), fnd::Value("South"));

    fnd::Array deleted;
    // The deletion also comes from the server's side, and both users must be gone without a call
    // to clearCachcedUser.
    ASSERT_TRUE(store->deleteReceivedItems({fnd::Value(changed)}, deleted));
    EXPECT_EQ(store->getUser(), nullptr);
    EXPECT_EQ(store->getSystemUser(), nullptr);
}

TEST_F(UserRightsTest, UnvalidatedSystemUserIsAnsweredButNotCached) {
    saveItem(
        "SystemUser",
        {{"userId", fnd::Value("user")}, {"validated", fnd::Value(false)}, {"language", fnd::Value("fr")}});
    auto first = store->getSystemUser();
    ASSERT_NE(first, nullptr);
    // The item carries the preferred language "de" although its row says "fr".
    // getSystemUserLanguage below gives the row's value instead.
    EXPECT_EQ(first->valueForKey("language"), fnd::Value("de"));
    EXPECT_FALSE(first->valueForKey("validated").boolValue());
    // first is still held here, so its address cannot be used again, and a different pointer
    // proves that a new item was made.
    EXPECT_NE(store->getSystemUser(), first);                                     // read again
    EXPECT_EQ(store->getSystemUserLanguage(), std::optional<std::string>("fr"));  // the stored row
}

// The user's SystemUser item is not validated, and its read is cut at the
// time limit (many users' rows): the User is no stand-in for it, as
// validated, neither then nor later in the session.
TEST_F(UserRightsTest, ACutReadOfTheSystemUserIsNotTakenForNone) {
    saveItem("SystemUser", {{"userId", fnd::Value("user")}, {"validated", fnd::Value(false)}});
    saveItem("User", {{"userId", fnd::Value("user")}, {"name", fnd::Value("Me")}});
    // Adds 20000 rows of other users, S1 with user id other1 up to S20000 with other20000, so that
    // reading the user's own row takes long enough to be cut.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                      "insert into north_people_SystemUser (h_clientId, h_id, userId) "
                      "select 'S' || i, 'S' || i, 'other' || i from n"));
    {
        // The limit holds only inside this block, so the read after it runs to its end.
        storetest::ScopedReadTimeLimit limit(1e-6);
        // Null is the right answer for a cut read: nothing is known about the SystemUser row, and
        // the User row saved above must not be converted in its place.
        EXPECT_EQ(store->getSystemUser(), nullptr);
    }
    const auto systemUser = store->getSystemUser();
    ASSERT_NE(systemUser, nullptr);
    // A converted User would carry validated true. False shows that the stored row was read, and
    // that the cut read had left no converted user in the cache.
    EXPECT_FALSE(systemUser->valueForKey("validated").boolValue());
}

TEST_F(UserRightsTest, PositionsFollowSortOrder) {
    saveItem(
        "Position",
        {{"positionId", fnd::Value("P1")}, {"userId", fnd::Value("user")}, {"sortOrder", fnd::Value(3)}});
    saveItem(
        "Position",
        {{"positionId", fnd::Value("P2")}, {"userId", fnd::Value("user")}, {"sortOrder", fnd::Value(1)}});
    // Has the lowest sortOrder but belongs to another user. Without the filter by user it would
    // head the list.
    saveItem(
        "Position",
        {{"positionId", fnd::Value("P3")}, {"userId", fnd::Value("other")}, {"sortOrder", fnd::Value(0)}});
    std::vector<std::string> ids;
    for (const auto& p : store->getUserPositions())
        ids.push_back(p.objectAs<tq::TQMItem>()->valueForKey("positionId").stringValue());
    // Sorted by sortOrder, 1 before 3, which is the reverse of the order in which they were saved.
    EXPECT_EQ(ids, (std::vector<std::string>{"P2", "P1"}));
    // The single position is not the head of the sorted list: P2 comes first there, but P1, with
    // the higher sortOrder, is returned.
    EXPECT_EQ(store->getUserPosition()->valueForKey("positionId"), fnd::Value("P1"));
}

// Derives from StoreFixture directly, because the SetUp of UserRightsTest would already open a
// store whose Position has a sortOrder.
class UserPositionsWithoutSortOrderTest : public StoreFixture {};

TEST_F(UserPositionsWithoutSortOrderTest, PositionsKeepStoreOrder) {
    ASSERT_TRUE(openWithSchemas({kUsersPlainPosition}));
    // The ids are saved in an order that is sorted neither up nor down, so any sorting by id would
    // show. The missing sortOrder field must not cost any positions either.
    for (const char* id : {"P9", "P1", "P5"})
        saveItem("Position", {{"positionId", fnd::Value(id)}, {"userId", fnd::Value("user")}});
    std::vector<std::string> ids;
    for (const auto& p : store->getUserPositions())
        ids.push_back(p.objectAs<tq::TQMItem>()->valueForKey("positionId").stringValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"P9", "P1", "P5"}));
}

}  // namespace
