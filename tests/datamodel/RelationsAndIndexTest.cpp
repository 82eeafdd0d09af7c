/*
 * Checks how relationship schemas, indexes and definitions answer questions about themselves.
 * Schemas are found by name through the store that a Services object sets up, so that object is
 * created before the lookups and has to outlive references into its store. The index tests go from
 * equality to the SQL text and then run that text on a real SQLite database. The definition test
 * compares a copy of a subclass object with a plain definition made from the same data.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Support.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMIndex.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/ClassRegistry.h"

using namespace tq;
using tqtest::LogCapture;
using tqtest::Services;

namespace {
const char* kRelatedAccount = R"({"type":"Account","category":"sales","community":"north",
    "fields":[{"name":"refnum","primary":true},{"name":"name"}]})";
// The view has no primary field of its own. It names Account in extendsType, which the composite
// check further down depends on.
const char* kRelatedAccountView = R"({"type":"AccountView","category":"sales","community":"north","extendsType":"Account",
    "fields":[{"name":"mainItemId"}]})";
const char* kRelatedContact = R"({"type":"Contact","category":"sales","community":"north",
    "fields":[{"name":"email","primary":true},{"name":"accountId"}]})";
}  // namespace

TEST(RelationshipSchema, JsonDataPathsAndOtherFields) {
    Services services;
    services.store->add(kRelatedAccount);
    services.store->add(kRelatedAccountView);
    services.store->add(kRelatedContact);
    // The two sides differ in length: two entries on the from side, one on the to side. The second
    // from entry is a quoted literal, not a field name, and has no partner.
    services.store->addRelationship(
        R"({"name":"AccountContacts","fromType":"Account","fromField":["refnum","\"x\""],
            "toType":"Contact","toField":["accountId"],"relationType":"Like"})");
    // Links mainItemId of the view to refnum, the primary field of the very type the view extends.
    // This is the case that counts as composite to extends.
    services.store->addRelationship(
        R"({"name":"ViewOfAccount","fromType":"AccountView","fromField":["mainItemId"],
            "toType":"Account","toField":["refnum"]})");

    const std::string json = R"({"name":"N","fromType":"A","toType":"B","relationType":"like"})";
    auto fromData = TQMRelationshipSchema::initWithJSONData(fnd::Data(json.begin(), json.end()));
    ASSERT_TRUE(fromData);
    EXPECT_EQ(fromData->name(), "N");
    EXPECT_TRUE(fromData->likeRelationType());
    // Valid JSON is not enough: an array at the top level gives no schema.
    EXPECT_FALSE(TQMRelationshipSchema::initWithJSONData(fnd::Data{'[', ']'}));
    EXPECT_FALSE(services.store->relationships.at("AccountContacts")->likeRelationType());  // "Like" is not "like"

    // One unknown name in the middle: the two known schemas, in path order.
    auto path = TQMRelationshipSchema::relationshipSchemasForRelationPath("ViewOfAccount.Nope.AccountContacts");
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0]->name(), "ViewOfAccount");
    EXPECT_EQ(path[1]->name(), "AccountContacts");
    EXPECT_TRUE(TQMRelationshipSchema::relationshipSchemasForRelationPath("").empty());

    const auto& contacts = *services.store->relationships.at("AccountContacts");
    // Fields are paired by position and the lookup works from either side: accountId and refnum
    // both stand at index 0, so each finds the other. Index 1 exists on the from side only, so the
    // literal there finds nothing.
    EXPECT_EQ(contacts.otherField("accountId"), std::optional<std::string>("refnum"));
    EXPECT_EQ(contacts.otherField("refnum"), std::optional<std::string>("accountId"));
    EXPECT_FALSE(contacts.otherField("\"x\""));  // last of the longer side
    EXPECT_FALSE(contacts.otherField("nowhere"));
    EXPECT_FALSE(contacts.isCompositeToExtendsRelation());
    EXPECT_TRUE(services.store->relationships.at("ViewOfAccount")->isCompositeToExtendsRelation());
}

TEST(RelationshipSchema, FieldCategoriesAndSides) {
    // The expected codes are 0 for an absent, empty or quoted entry, 1 for a plain name, 2 for a
    // name with a slash and 3 for a negated literal. The exclamation mark changes the code of a
    // literal only: "!name" stays 1, like "name".
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 0}, {"", 0},         {"\"lit\"", 0}, {"!\"lit\"", 3},
        {"lines/sku", 2},  {"name", 1},     {"h_clientId", 1}, {"!name", 1},
    };
    for (const auto& [entry, category] : cases) {
        EXPECT_EQ(TQMRelationshipSchema::fieldCategory(entry), category) << entry.value_or("<none>");
    }
    // The four calls cover the whole truth table: the answer is true exactly when both flags are
    // equal.
    EXPECT_TRUE(TQMRelationshipSchema::isUnderlyingFromForside(true, true));
    EXPECT_TRUE(TQMRelationshipSchema::isUnderlyingFromForside(false, false));
    EXPECT_FALSE(TQMRelationshipSchema::isUnderlyingFromForside(true, false));
    EXPECT_FALSE(TQMRelationshipSchema::isUnderlyingFromForside(false, true));
}

TEST(Index, EqualityHashAndSet) {
    TQMIndex a(std::string("sales"), "Order", {"a", "b"});
    TQMIndex same(std::string("sales"), "Order", {"a", "b"});
    TQMIndex noCategory(std::nullopt, "Order", {"a", "b"});
    TQMIndex noCategoryToo(std::nullopt, "Order", {"a", "b"});
    // Same fields in another order. In SQL an index on (b,a) serves other queries than one on
    // (a,b), so the two must not count as equal.
    TQMIndex otherOrder(std::string("sales"), "Order", {"b", "a"});
    EXPECT_TRUE(a.isEqual(same));
    // Equal indexes must have equal hashes, or the unordered sets below could keep both. The same
    // holds for two indexes without a category.
    EXPECT_EQ(a.hash(), same.hash());
    EXPECT_TRUE(noCategory.isEqual(noCategoryToo));
    EXPECT_EQ(noCategory.hash(), noCategoryToo.hash());
    EXPECT_FALSE(a.isEqual(noCategory));
    EXPECT_FALSE(a.isEqual(otherOrder));

    std::unordered_set<TQMIndex> byValue{a, same, noCategory, noCategoryToo, otherOrder};
    // Five values fall into three groups: a with same, the two without a category, and otherOrder
    // alone.
    EXPECT_EQ(byValue.size(), 3u);
    // By default a set of shared pointers compares addresses and would keep both objects. The two
    // functors compare the indexes pointed to, so one remains.
    std::unordered_set<TQMIndexPtr, TQMIndexHash, TQMIndexEqual> byPointer{
        TQMIndex::initWithCategory(std::string("sales"), "Order", {"a"}),
        TQMIndex::initWithCategory(std::string("sales"), "Order", {"a"})};
    EXPECT_EQ(byPointer.size(), 1u);
}

TEST(Index, CreateStatementRunsOnSqlite) {
    Services services;
    services.store->add(R"({"type":"Order","category":"sales","community":"north","fields":[{"name":"a"},{"name":"b"}]})");
    // The community appears in the table name but not in the index name: the table is
    // north_sales_Order, while the index joins category, type and fields after the tqm_index
    // prefix.
    const auto text = TQMIndex(std::string("sales"), "Order", {"a", "b"}).createSQLStatement();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "CREATE INDEX IF NOT EXISTS tqm_index_sales_Order_a_b on north_sales_Order (a,b)");
    // Without a category the type itself is the table name, and no schema is needed: "lookup" was
    // never added to the store.
    const auto plain = TQMIndex(std::nullopt, "lookup", {"k"}).createSQLStatement();
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "CREATE INDEX IF NOT EXISTS tqm_index_lookup_k on lookup (k)");

    tqtest::TempDatabase db;
    // The tables have to exist before the index statements run, and they declare no key, so SQLite
    // adds no automatic index that would upset the row count below.
    ASSERT_TRUE(db.exec("create table north_sales_Order (a, b); create table lookup (k)")) << db.lastError();
    ASSERT_TRUE(db.exec(*text)) << db.lastError();
    ASSERT_TRUE(db.exec(*plain)) << db.lastError();
    auto rows = db.query("select name from sqlite_master where type = 'index' order by name");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(fnd::Value(rows[0]["name"]).stringValue(), "tqm_index_lookup_k");
    EXPECT_EQ(fnd::Value(rows[1]["name"]).stringValue(), "tqm_index_sales_Order_a_b");
}

TEST(Index, UnsafeOrMissingNamesGiveNoText) {
    Services services;
    // The type is registered so that the refusals for field names below come from the names and
    // not from an unknown table.
    services.store->add(R"({"type":"Order","category":"sales","community":"north","fields":[{"name":"a"}]})");
    LogCapture log;
    // Names become part of the statement as plain text, so a field that is no simple identifier
    // gives no statement at all, and one log line quotes it.
    EXPECT_FALSE(TQMIndex(std::string("sales"), "Order", {"a) ; DROP TABLE x; --"}).createSQLStatement());
    EXPECT_EQ(log.count("Index Create refused, invalid name: a) ; DROP TABLE x; --"), 1u);
    EXPECT_FALSE(TQMIndex(std::string("sa les"), "Order", {"a"}).createSQLStatement());
    EXPECT_FALSE(TQMIndex(std::string("sales"), "", {"a"}).createSQLStatement());
    EXPECT_FALSE(TQMIndex(std::string("sales"), "Order", {""}).createSQLStatement());
    // Without fields the column list would be empty, which is not valid SQL.
    EXPECT_FALSE(TQMIndex(std::string("sales"), "Order", {}).createSQLStatement());
    EXPECT_FALSE(TQMIndex(std::string("sales"), "Unknown", {"a"}).createSQLStatement());  // no schema, no table
}

namespace {
// Differs from its base in the class name only, enough to tell whether a copy kept the class.
class SpecialDefinition : public TQMDefinition {
  public:
    std::string className() const override { return "RelationsTestDefinition"; }
};
}  // namespace

TEST(Definition, CopiesKeepTheClassAndKeysAnswerAsMessages) {
    // Registered under the same name that className() returns, and before copy() is called, so
    // that a lookup by that name can find the subclass.
    fnd::ClassRegistry<fnd::Object>::shared().add<SpecialDefinition>("RelationsTestDefinition", "TQMDefinition");
    auto original = std::make_shared<SpecialDefinition>();
    original->setDataFromDictionary(fnd::Dictionary{{"title", fnd::Value("Orders")}, {"flag", fnd::Value("false")}});
    original->setPath(std::shared_ptr<TQMItemPath>());

    auto copy = original->copy();
    ASSERT_TRUE(std::dynamic_pointer_cast<SpecialDefinition>(copy));
    EXPECT_FALSE(copy->path());
    copy->setValueForKey("title", fnd::Value("Changed"));
    EXPECT_EQ(original->valueForKey("title").stringValue(), "Orders");  // dictionaries are separate

    // Unlike copy(), this makes an object of the base class whatever the source is, while both
    // dictionary entries are carried over.
    auto plain = TQMDefinition::initWithDefinition(*original);
    EXPECT_EQ(plain->className(), "TQMDefinition");
    EXPECT_EQ(plain->dict().size(), 2u);

    LogCapture log;
    EXPECT_TRUE(original->respondsToKey("title"));
    // For a key that is present, performing it gives the stored value. For an absent key it gives
    // nil and writes one line with the class name; asking respondsToKey first adds no such line.
    EXPECT_EQ(original->performKey("title").stringValue(), "Orders");
    EXPECT_FALSE(original->respondsToKey("missing"));
    EXPECT_TRUE(original->performKey("missing").isNil());
    EXPECT_EQ(log.count("RelationsTestDefinition does not answer missing"), 1u);
    EXPECT_EQ(original->valueForUndefinedKey("missing").stringValue(), "");
    // The stored value is the text "false". It is read as NO and wins over the default of true,
    // which applies only when the key is absent, as in the next line.
    EXPECT_FALSE(original->booleanValueForKey("flag", true));
    EXPECT_TRUE(original->booleanValueForKey("none", true));
}
