/*
 * Checks the functions that statements apply to items and dimensions, some called directly and
 * others by name through the function manager. Comparisons need just a field with a data type, and
 * the dimension tests need a filled dimension cache. The remaining groups work on a store with
 * accounts, contacts, employees and addresses, or on a hand-made position. The statement services
 * and the dimension cache belong to the whole process: they are set before the calls that read
 * them and cleared when a test ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../store/frame/StoreFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Date.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementServices.h"
#include "statements/functions/TQMItemFunctions.h"
#include "store/StoreStatementServices.h"
#include "store/TQMDataManager.h"

namespace {

using tq::TQMItemFunctions;

// Goes through the manager by name, so it checks that the function is registered under that name
// as well as what it returns.
fnd::Value itemCall(const std::string& name, const fnd::Value& argument) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(name, argument);
}

fnd::Value itemDate(double seconds) { return fnd::Value(fnd::Date::fromTimeIntervalSince1970(seconds)); }

// Only the data type is set, which is enough here because the comparison chooses its rules by it.
std::shared_ptr<tq::TQMSchemaField> fieldOfType(const std::string& dataType) {
    auto field = std::make_shared<tq::TQMSchemaField>();
    field->setDataType(dataType);
    return field;
}

// One table for the whole choice of rules. The data type decides how both values are read, and the
// comparison name decides what is asked of them.
TEST(ItemFunctionComparisons, EveryDataType) {
    struct Case {
        const char* type;  // the field's data type; nullptr for no field
        // Takes the place of the field's data type when it holds a text. Unset or empty, it leaves
        // the field's type in force.
        std::optional<std::string> override;
        const char* comparison;
        fnd::Value v, w;
        bool expected;
    };
    // Nil and empty text are kept apart because the types treat them differently: nil equals empty
    // text for a string and counts as 0 for a decimal or int.
    const fnd::Value none;
    const fnd::Value empty{std::string()};
    // The same pair can order differently by type. "12" is greater than "9" as an int, but as text
    // "9" comes after "12", since '9' sorts above '1'. A comparison that a type does not support
    // gives false, such as GreaterThan on booleans or Contains on numbers, while an unknown name
    // on two equal texts gives true. Values of the wrong kind are not converted for dates and
    // strings, so the number 5 does not equal the text "5". An unknown type such as "double" gives
    // false even for 1 and 1.
    const std::vector<Case> cases = {
        // Dates.
        {"date", std::nullopt, "GreaterThan", itemDate(200), itemDate(100), true},
        {"date", std::nullopt, "LessThan", itemDate(200), itemDate(100), false},
        {"date", std::nullopt, "Equals", itemDate(100), itemDate(100), true},
        {"date", std::nullopt, "NotEquals", itemDate(100), itemDate(100), false},
        {"date", std::nullopt, "Sometime", itemDate(100), itemDate(100), true},
        {"date", std::nullopt, "Sometime", itemDate(100), itemDate(101), false},
        {"date", std::nullopt, "Equals", fnd::Value("100"), itemDate(100), false},
        // Booleans.
        {"boolean", std::nullopt, "Equals", fnd::Value(1), fnd::Value(true), true},
        {"boolean", std::nullopt, "NotEquals", fnd::Value(0), fnd::Value(true), true},
        {"boolean", std::nullopt, "GreaterThan", fnd::Value(1), fnd::Value(0), false},
        {"boolean", std::nullopt, "NotEquals", fnd::Value("yes"), fnd::Value(true), true},
        {"boolean", std::nullopt, "Equals", fnd::Value("yes"), fnd::Value(true), false},
        // Dimensions and enumerations.
        {"dimension", std::nullopt, "Equals", fnd::Value("/G/R[North]"), fnd::Value("/G/R[North]"), true},
        {"dimension", std::nullopt, "Equals", none, fnd::Value("/G/R[North]"), false},
        {"dimension", std::nullopt, "NotEquals", none, fnd::Value("/G/R[North]"), true},
        {"dimension", std::nullopt, "Contains", fnd::Value("/G/R[North]"), fnd::Value("North"), true},
        {"dimension", std::nullopt, "Contains", fnd::Value("/G/R[North]"), fnd::Value("north"), false},
        {"dimension", std::nullopt, "GreaterThan", fnd::Value("b"), fnd::Value("a"), false},
        {"enumeration", std::nullopt, "Equals", fnd::Value("open"), fnd::Value("open"), true},
        // Decimals: numeric, texts read as numbers, nil as 0.
        {"decimal", std::nullopt, "GreaterThan", fnd::Value("10"), fnd::Value("9.5"), true},
        {"decimal", std::nullopt, "Equals", fnd::Value("2.50"), fnd::Value("2.5"), true},
        {"decimal", std::nullopt, "Contains", fnd::Value("2.50"), fnd::Value("2.5"), false},
        {"decimal", std::nullopt, "LessThan", none, fnd::Value(1), true},
        {"decimal", std::nullopt, "NotEquals", fnd::Value(3), fnd::Value(3.0), false},
        // Integers, including texts (read as their integer value).
        {"int", std::nullopt, "GreaterThan", fnd::Value(12), fnd::Value(9), true},
        {"string", std::string("int"), "GreaterThan", fnd::Value("12"), fnd::Value("9"), true},
        {"string", std::string("int"), "Equals", fnd::Value("7"), fnd::Value(7), true},
        {"int", std::nullopt, "Equals", none, fnd::Value(0), true},
        {"int", std::nullopt, "Contains", fnd::Value(1), fnd::Value(1), false},
        // Texts.
        {"string", std::nullopt, "Equals", none, empty, true},
        {"string", std::nullopt, "Contains", fnd::Value("Alpha"), fnd::Value("a"), true},
        {"string", std::nullopt, "Contains", fnd::Value("A"), fnd::Value("a"), false},
        {"string", std::nullopt, "GreaterThan", fnd::Value("b"), fnd::Value("a"), true},
        {"string", std::nullopt, "LessThan", fnd::Value("B"), fnd::Value("a"), true},
        {"string", std::nullopt, "NotEquals", fnd::Value("a"), fnd::Value("a"), false},
        {"string", std::nullopt, "Whatever", fnd::Value("a"), fnd::Value("a"), true},
        {"string", std::nullopt, "Equals", fnd::Value(5), fnd::Value("5"), false},
        {"refnum", std::nullopt, "Equals", fnd::Value("R1"), fnd::Value("R1"), true},
        // "9" orders after "12" as text: the empty override leaves the field's type.
        {"string", std::string(), "GreaterThan", fnd::Value("9"), fnd::Value("12"), true},
        // No type at all, or an unknown one.
        {nullptr, std::nullopt, "Equals", none, none, false},
        {nullptr, std::string("decimal"), "Equals", none, none, true},
        {"double", std::nullopt, "Equals", fnd::Value(1), fnd::Value(1), false},
    };
    for (const auto& c : cases) {
        const auto field = c.type ? fieldOfType(c.type) : nullptr;
        // The cases have no names, so the message spells out type, override, comparison and both
        // values to show which one failed.
        EXPECT_EQ(TQMItemFunctions::performComparision(c.comparison, c.v, c.w, field, c.override), c.expected)
            << (c.type ? c.type : "<none>") << " / " << c.override.value_or("<none>") << " " << c.comparison
            << " " << c.v.description() << " ~ " << c.w.description();
    }
}

TEST(ItemFunctionComparisons, OrderingsOfDatesAndTexts) {
    const auto early = fnd::Date::fromTimeIntervalSince1970(1), late = fnd::Date::fromTimeIntervalSince1970(2);
    // The sign of the last argument is the order asked for: 1 means the first value comes after
    // the second, -1 before it, and 0 the same.
    EXPECT_TRUE(TQMItemFunctions::compareDate(late, early, 1));
    EXPECT_TRUE(TQMItemFunctions::compareDate(early, late, -1));
    EXPECT_TRUE(TQMItemFunctions::compareDate(early, early, 0));
    EXPECT_FALSE(TQMItemFunctions::compareDate(early, late, 0));
    EXPECT_TRUE(TQMItemFunctions::compareString("b", "a", 1));
    EXPECT_TRUE(TQMItemFunctions::compareString("a", "b", -1));
    // The two spellings differ in their bytes but are canonically equivalent in Unicode, so a
    // plain byte comparison would fail here. The next check shows that case still counts.
    EXPECT_TRUE(TQMItemFunctions::compareString("\xC3\xA9", "e\xCC\x81", 0));  // é, precomposed and combined
    EXPECT_FALSE(TQMItemFunctions::compareString("a", "A", 0));
}

// Fills the shared dimension cache with one region and two territories below it. The second
// territory has an empty display, for the cases that need a fallback.
class ItemFunctionDimensionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [path, display] : std::vector<std::pair<std::string, std::string>>{
                 {"/Geo/Region[North]", "North Region"},
                 {"/Geo/Region[North]/salesTerritory[T1]", "Territory One"},
                 {"/Geo/Region[North]/salesTerritory[T2]", ""}}) {
            auto dimension = tq::TQMDimension::initManualDimensionWithPath(path, display, 0);
            // Handing the dimension over here is what lets dimension() find it by its path later.
            tq::TQMDimension::dimensionReceived(dimension);
        }
    }
    // The cache outlives the test, so it is emptied to keep these dimensions out of later ones.
    void TearDown() override { tq::TQMDimension::evictAllForTesting(); }
    static fnd::Value dimension(const std::string& path) {
        return fnd::Value(tq::TQMDimension::dimensionForPath(path));
    }
};

TEST_F(ItemFunctionDimensionsTest, PartsOfDimensionsAndPaths) {
    const fnd::Value t1 = dimension("/Geo/Region[North]/salesTerritory[T1]");
    const fnd::Value t2 = dimension("/Geo/Region[North]/salesTerritory[T2]");
    const fnd::Value none;
    const fnd::Value empty{std::string()};
    struct Case {
        const char* function;
        fnd::Value argument, expected;
    };
    // T2 has no display, so dimensionDisplay falls back to "N/A" and dimensionAlias to the path.
    // Region South was never received, yet its member value is read from the path text itself. The
    // parent is found by dropping the last level, so "/Geo[x]" with a single level has none. Nil
    // gives an empty member value, while a number gives nil. In the last case the level name
    // salesTerritory is turned into the label "Sales Territory", and each entry ends with a line
    // break.
    const std::vector<Case> cases = {
        {"dimensionDisplay", t1, fnd::Value("Territory One")},
        {"dimensionDisplay", t2, fnd::Value("N/A")},
        {"dimensionDisplay", fnd::Value("x"), fnd::Value("N/A")},
        {"dimensionPath", t1, fnd::Value("/Geo/Region[North]/salesTerritory[T1]")},
        {"dimensionPath", fnd::Value("/Geo"), none},
        {"dimensionLastChildMemberValue", none, empty},
        {"dimensionLastChildMemberValue", t1, fnd::Value("T1")},
        {"dimensionLastChildMemberValue", fnd::Value("/Geo/Region[South]"), fnd::Value("South")},
        {"dimensionLastChildMemberValue", fnd::Value(4), none},
        {"dimensionAlias", t1, fnd::Value("Territory One")},
        {"dimensionAlias", t2, fnd::Value("/Geo/Region[North]/salesTerritory[T2]")},
        {"dimensionAlias", fnd::Value("x"), empty},
        {"enumerationElement", fnd::Value("plain"), fnd::Value("plain")},
        {"enumerationDisplay", fnd::Value(3), fnd::Value(3)},
        {"parentDimension", fnd::Value("/Geo/Region[North]/salesTerritory[T1]"), dimension("/Geo/Region[North]")},
        {"parentDimension", t1, dimension("/Geo/Region[North]")},
        {"parentDimension", fnd::Value("/Geo[x]"), none},
        {"parentDimension", fnd::Value("Geo"), none},
        {"stringForDimensionPathArray", fnd::Value("x"), empty},
        {"stringForDimensionPathArray", fnd::Value(fnd::Array{}), empty},
        {"stringForDimensionPathArray",
         fnd::Value(fnd::Array{fnd::Value("/Geo/Region[North]/salesTerritory[T1]")}),
         fnd::Value("Territory One (Sales Territory)\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(itemCall(c.function, c.argument), c.expected) << c.function << "(" << c.argument.description() << ")";

    // An alias that is set wins over the display: this gives "W", while T1, which has no alias,
    // gave its display above. The dimension is passed as a value and need not be in the cache.
    auto alias = tq::TQMDimension::initManualDimensionWithPath("/Geo/Region[West]", std::string("West"), 0);
    alias->setValueForKey("alias", fnd::Value("W"));
    EXPECT_EQ(itemCall("dimensionAlias", fnd::Value(alias)), fnd::Value("W"));
}

const char* kItemFnDimension = R"({"type":"Dimension","community":"north","category":"dimension","fields":[
  {"name":"path","dataType":"string"},{"name":"display","dataType":"string"},{"name":"sortOrder","dataType":"int"}]})";
// An address is a block: its rows sit in a table of their own and point back to the owning item
// through the parent columns filled in the address test.
const char* kItemFnAddress = R"({"type":"Address","community":"north","category":"block","fields":[
  {"name":"addressLine1","dataType":"string"},{"name":"addressLine2","dataType":"string"},
  {"name":"city","dataType":"string"},{"name":"postalCode","dataType":"string"},
  {"name":"region","dataType":"dimension","dimensionLevel":"/Geo/Region"}]})";
// The code is the primary field and also the from side of the relationship to contacts. The list
// field addresses names Address as its block type.
const char* kItemFnAccount = R"({"type":"Account","community":"north","category":"sales","fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"addresses","dataType":"list","listElementType":"block","blockType":"Address"}]})";
const char* kItemFnContact = R"({"type":"Contact","community":"north","category":"sales","fields":[
  {"name":"accountCode","dataType":"string"},{"name":"firstName","dataType":"string"},
  {"name":"lastName","dataType":"string"}]})";
// Has no name field, so its display text cannot be taken from one.
const char* kItemFnEmployee = R"({"type":"Employee","community":"north","category":"people","fields":[
  {"name":"userId","dataType":"string"},{"name":"firstName","dataType":"string"},
  {"name":"lastName","dataType":"string"}]})";
// Extends Account, for the test that an extending item is identified through the table of its base
// type.
const char* kItemFnKeyAccount = R"({"type":"KeyAccount","community":"north","category":"sales",
  "extendsType":"Account","fields":[{"name":"code","dataType":"string","primary":true},
  {"name":"tier","dataType":"string"}]})";
// Joins a contact to its account where accountCode equals code. The two field lists are matched by
// position.
const char* kItemFnRelation = R"({"name":"accountContacts","fromType":"Account","toType":"Contact",
  "fromField":["code"],"toField":["accountCode"]})";

// Opens a store with these types, registers the relationship and makes the store reachable for
// functions that are called by name and receive just a value.
class ItemFunctionStoreTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kItemFnDimension, kItemFnAddress, kItemFnAccount, kItemFnContact, kItemFnEmployee,
                                     kItemFnKeyAccount}));
        // Kept in a member because isItem takes the relationship as an argument.
        relationship = tq::TQMRelationshipSchema::initWithJSONString(kItemFnRelation);
        ASSERT_TRUE(store->processRelationshipSchema(relationship, kItemFnRelation));
        // Functions such as toEmployeeNameForUserId get no store passed in, so they have to reach
        // this one through the shared services.
        tq::TQMStatementServices::setShared(std::make_shared<tq::StoreStatementServices>(store));
        tq::TQMDimension::dimensionReceived(
            tq::TQMDimension::initManualDimensionWithPath("/Geo/Region[North]", std::string("North Region"), 0));
    }
    void TearDown() override {
        // Cleared before the base class takes the store down, so the shared services do not keep
        // pointing at it.
        tq::TQMStatementServices::setShared(nullptr);
        tq::TQMDimension::evictAllForTesting();
        StoreFixture::TearDown();
    }
    std::shared_ptr<tq::TQMRelationshipSchema> relationship;
};

TEST_F(ItemFunctionStoreTest, SchemaFieldsAcrossRelationships) {
    const auto account = saveItem("Account", {{"code", fnd::Value("A1")}, {"name", fnd::Value("Acme")}});
    ASSERT_TRUE(account);
    // The part before the dot names the relationship, and the part after it a field of the type at
    // the other end, here Contact.
    const auto lastName = TQMItemFunctions::schemaFieldForField("accountContacts.lastName", account);
    ASSERT_TRUE(lastName);
    EXPECT_EQ(lastName, store->itemSchemaByNameForItemType("Contact")->fieldsByName()->find("lastName"));
    EXPECT_EQ(TQMItemFunctions::schemaFieldForField("name", account)->name(), "name");
    // Each path that cannot be followed gives null: an unknown relationship, an unknown field at
    // its far end, "->" in place of the dot, and a plain name the item's own type lacks.
    EXPECT_FALSE(TQMItemFunctions::schemaFieldForField("unknownRelation.lastName", account));
    EXPECT_FALSE(TQMItemFunctions::schemaFieldForField("accountContacts.nosuch", account));
    EXPECT_FALSE(TQMItemFunctions::schemaFieldForField("accountContacts->lastName", account));
    EXPECT_FALSE(TQMItemFunctions::schemaFieldForField("nosuch", account));
}

TEST_F(ItemFunctionStoreTest, RelatedItemsMatchOnEveryComparedPosition) {
    const auto account = saveItem("Account", {{"code", fnd::Value("A1")}});
    const auto contact = saveItem("Contact", {{"accountCode", fnd::Value("A1")}});
    const auto stranger = saveItem("Contact", {{"accountCode", fnd::Value("B2")}});
    // Has no accountCode, so there is no value to join on. Without a special rule, a match with
    // nothing compared could pass for a full match.
    const auto orphan = saveItem("Contact", {{"firstName", fnd::Value("Olga")}});
    // The contact, on the to side, comes first and the account second; A1 on both sides matches,
    // while B2 in the next check does not.
    EXPECT_TRUE(TQMItemFunctions::isItem(contact, account, relationship));
    EXPECT_FALSE(TQMItemFunctions::isItem(stranger, account, relationship));
    // Nothing compared when the other item lacks every join value.
    EXPECT_FALSE(TQMItemFunctions::isItem(account, orphan, relationship));
    EXPECT_FALSE(TQMItemFunctions::isItem(contact, account, nullptr));
}

TEST_F(ItemFunctionStoreTest, DisplayTextsOfItems) {
    const auto account = saveItem("Account", {{"code", fnd::Value("A1")}, {"name", fnd::Value("Acme")}});
    const auto contact = saveItem("Contact", {{"firstName", fnd::Value("Ann")}, {"lastName", fnd::Value("Lee")}});
    const auto nameless = saveItem("Contact", {{"lastName", fnd::Value("Lee")}});
    const auto employee = saveItem("Employee", {{"userId", fnd::Value("E1")}});
    // An account shows its name, a contact its first and last name joined by a space. The space
    // stays when the first name is absent, giving " Lee", but with neither part the text is "N/A".
    EXPECT_EQ(itemCall("displayValue", fnd::Value(account)), fnd::Value("Acme"));
    EXPECT_EQ(itemCall("displayValue", fnd::Value(contact)), fnd::Value("Ann Lee"));
    EXPECT_EQ(itemCall("displayValue", fnd::Value(nameless)), fnd::Value(" Lee"));
    EXPECT_EQ(itemCall("displayValue", fnd::Value(employee)), fnd::Value("N/A"));
    EXPECT_EQ(itemCall("primaryValue", fnd::Value(account)), fnd::Value("A1"));
}

TEST_F(ItemFunctionStoreTest, EmployeeNamesByUserId) {
    // The apostrophe in the user id shows that the lookup handles a quote in its argument; spliced
    // in as it is, it would end the SQL text early.
    saveItem("Employee", {{"userId", fnd::Value("u'1")}, {"firstName", fnd::Value("Eve")},
                          {"lastName", fnd::Value("Ng")}});
    saveItem("Employee", {{"userId", fnd::Value("u2")}, {"firstName", fnd::Value("Bo")}});
    EXPECT_EQ(itemCall("toEmployeeNameForUserId", fnd::Value("u'1")), fnd::Value("Eve Ng"));
    // The joining space stays even without a last name. An id that finds no employee is returned
    // unchanged, so the reader still sees something, and nil gives an empty text.
    EXPECT_EQ(itemCall("toEmployeeNameForUserId", fnd::Value("u2")), fnd::Value("Bo "));
    EXPECT_EQ(itemCall("toEmployeeNameForUserId", fnd::Value("u9")), fnd::Value("u9"));
    EXPECT_EQ(itemCall("toEmployeeNameForUserId", fnd::Value(std::string())), fnd::Value(std::string()));
    EXPECT_EQ(itemCall("toEmployeeNameForUserId", fnd::Value()), fnd::Value(std::string()));
}

TEST_F(ItemFunctionStoreTest, AddressesOnSeveralLines) {
    const auto address = store->itemInstanceForTypeName("Address");
    address->setValueForKey("city", fnd::Value("Oslo"));
    // Parts that are not set leave no stray comma, but the line break after the city stays
    // although nothing follows it.
    EXPECT_EQ(TQMItemFunctions::fullAddressOnMutipleLines(address), "Oslo,\n");
    address->setValueForKey("addressLine1", fnd::Value("1 Main St"));
    // An empty text has to be skipped just as an unset field is.
    address->setValueForKey("addressLine2", fnd::Value(std::string()));
    address->setValueForKey("region", fnd::Value("/Geo/Region[North]"));
    address->setValueForKey("postalCode", fnd::Value("0150"));
    // The street and the city each get a comma, then comes the line break, then the region's
    // display with no separator before the postal code. The region is stored as a path, and "North
    // Region" comes from the dimension received in SetUp.
    EXPECT_EQ(TQMItemFunctions::fullAddressOnMutipleLines(address), "1 Main St,Oslo,\nNorth Region0150,");
    EXPECT_EQ(itemCall("fullAddressOnMutipleLines", fnd::Value("text")), fnd::Value(std::string()));

    ASSERT_TRUE(write("insert into north_sales_Account (h_clientId, h_id, h_type, code, name) values "
                      "('ca1', 'SA1', 'Account', 'A1', 'Acme'), ('ca2', 'SA2', 'Account', 'A2', 'Bare')"));
    // The rows are inserted with sequence 1 before sequence 0, so a lookup that takes the first
    // row inserted would find Bergen. The expected Oslo address is the one with the lowest
    // sequence. The parent id is the account's client id, while the function is given its server
    // id, so SA1 has to be mapped to ca1 first.
    ASSERT_TRUE(write("insert into north_block_Address (h_clientId, parent_id, parent_type, parent_fieldName, "
                      "parent_sequence, addressLine1, city) values "
                      "('ca1/1', 'ca1', 'Account', 'addresses', 1, '2 Side St', 'Bergen'), "
                      "('ca1/0', 'ca1', 'Account', 'addresses', 0, '1 Main St', 'Oslo')"));
    EXPECT_EQ(itemCall("formattedAddressByAccountId", fnd::Value("SA1")), fnd::Value("1 Main St,Oslo,\n"));
    // An account without addresses and an unknown account give the same text.
    EXPECT_EQ(itemCall("formattedAddressByAccountId", fnd::Value("SA2")), fnd::Value("No Address Available"));
    EXPECT_EQ(itemCall("formattedAddressByAccountId", fnd::Value("nosuch")), fnd::Value("No Address Available"));
}

TEST_F(ItemFunctionStoreTest, BaseItemIdsAreSqlThatFindsTheRow) {
    // The second row differs from the first just by the quotes. If an apostrophe were dropped on
    // the way, the query would find B9 in place of A9.
    ASSERT_TRUE(write("insert into north_sales_Account (h_clientId, h_id, h_type, code) values "
                      "('c''9', 'S''1', 'Account', 'A9'), ('c9', 'S9', 'Account', 'B9')"));
    const auto unsent = store->itemInstanceForTypeName("Account");
    unsent->header()->setClientId("c'9");
    // Without a server id the item is identified by a sub-select on its client id. The result is
    // meant to be placed in a statement as SQL, which readOne does below.
    const fnd::Value subSelect = itemCall("baseItemId", fnd::Value(unsent));
    EXPECT_EQ(subSelect, fnd::Value("(select h_id from north_sales_Account where h_clientId = 'c''9')"));
    EXPECT_EQ(readOne("select code from north_sales_Account where h_id = " + subSelect.string()), "A9");
    // This one is the plain value and not SQL, so the apostrophe is not doubled.
    EXPECT_EQ(itemCall("baseItemClientId", fnd::Value(unsent)), fnd::Value("c'9"));

    // Once the item has a server id, the answer is that id as a quoted literal and no sub-select
    // is needed.
    unsent->header()->setId("S'1");
    const fnd::Value literal = itemCall("baseItemId", fnd::Value(unsent));
    EXPECT_EQ(literal, fnd::Value("'S''1'"));
    EXPECT_EQ(readOne("select code from north_sales_Account where h_id = " + literal.string()), "A9");
    EXPECT_EQ(itemCall("baseItemId", fnd::Value("not an item")), fnd::Value());

    // An extending item is identified by its base item, the Account.
    const auto key = store->itemInstanceForTypeName("KeyAccount");
    key->header()->setClientId("c'9");
    key->setValueForKey("code", fnd::Value("A9"));
    // The sub-select reads the Account table although the item is a KeyAccount, and no KeyAccount
    // row has been written.
    const fnd::Value baseSelect = itemCall("baseItemId", fnd::Value(key));
    EXPECT_EQ(baseSelect, fnd::Value("(select h_id from north_sales_Account where h_clientId = 'c''9')"));
    EXPECT_EQ(readOne("select code from north_sales_Account where h_id = " + baseSelect.string()), "A9");
}

// Supplies a position that the test can set and a fixed language, with no store behind it.
class ItemFunctionUserServices : public tq::TQMStatementServices {
  public:
    tq::TQMItemPtr position;
    tq::TQMItemPtr getUserPosition() override { return position; }
    std::optional<std::string> getSystemUserLanguage() override { return std::string("de"); }
};

TEST(ItemFunctionSignedInUser, PositionFieldsAndLanguage) {
    auto services = std::make_shared<ItemFunctionUserServices>();
    tq::TQMStatementServices::setShared(services);
    auto& manager = tq::TQMFunctionManager::sharedInstance();
    // With no position the function gives nil, not an empty text, so a caller can tell that there
    // is none.
    EXPECT_EQ(manager.executeMethodNamed("getSystemUserOrgPath"), fnd::Value());
    services->position = std::make_shared<tq::TQMItem>(nullptr);
    // The org path is held as a dimension without a display, and the function answers its path as
    // text.
    services->position->setValueForKey(
        "orgPath", fnd::Value(tq::TQMDimension::initManualDimensionWithPath("/Org/Unit[East]", std::nullopt, 0)));
    services->position->setValueForKey("positionType", fnd::Value("Rep"));
    EXPECT_EQ(manager.executeMethodNamed("getSystemUserOrgPath"), fnd::Value("/Org/Unit[East]"));
    EXPECT_EQ(manager.executeMethodNamed("getSystemUserPositionType"), fnd::Value("Rep"));
    EXPECT_EQ(manager.executeMethodNamed("userLanguage"), fnd::Value("de"));
    // A plain TEST has no TearDown, so the shared services are cleared here. The checks above are
    // EXPECTs, which do not return early and skip this.
    tq::TQMStatementServices::setShared(nullptr);
}

}  // namespace
