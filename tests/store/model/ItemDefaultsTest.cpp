/*
 * Checks how TQMItemDefaults fills a new or cloned item from its schema: each field is copied from
 * the source, generated or set to its default, depending on its cloneAction, its default and
 * whether it is primary. Cloning also goes down into block items, and cloneAndReplacePrimarykeys
 * gives the clone a new key and writes copies of the source's edges to the edge table. That last
 * step needs the relationship schemas and dimensions to be registered first, which its test does
 * before inserting any edges. Items can be created only while a header schema is registered, so
 * SetUp adds one by hand.
 */
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "store/model/TQMItemDefaults.h"

namespace {

using storetest::StoreFixture;
using tq::TQMItemDefaults;

// Each field stands for a different mix of rules: name has both a copy action and a default,
// status only a default, city neither, and code both a generate action and a default. The three
// primary fields differ in data type, which decides what can be generated for them.
const char* kDefaultsAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"refnum","primary":true},
  {"name":"name","dataType":"string","cloneAction":"copy","defaultValue":"Unnamed"},
  {"name":"status","dataType":"string","defaultValue":"new"},
  {"name":"city","dataType":"string"},
  {"name":"region","dataType":"dimension","primary":true,"defaultValue":"/Region/North"},
  {"name":"amount","dataType":"decimal","primary":true},
  {"name":"count","dataType":"int","cloneAction":"generate"},
  {"name":"code","dataType":"string","cloneAction":"generate","defaultValue":"X"}]})";
// The lines are blocks that have a cartId of their own, so the same id is held by the cart and by
// each of its lines.
const char* kCart = R"({"type":"Cart","category":"sales","community":"north","fields":[
  {"name":"cartId","dataType":"string","primary":true,"cloneAction":"copy"},
  {"name":"lines","dataType":"list","listElementType":"block","blockType":"CartLineItem","cloneAction":"copy"}]})";
const char* kLine = R"({"type":"CartLineItem","category":"block","community":"north","fields":[
  {"name":"cartId","dataType":"string","cloneAction":"copy"},{"name":"sku","dataType":"string","cloneAction":"copy"}]})";
const char* kEdge = R"({"type":"ItemEntitlementEdge","category":"graph","community":"north","fields":[
  {"name":"edgeId","dataType":"refnum","primary":true},
  {"name":"edgeType","dataType":"dimension","cloneAction":"copy"},
  {"name":"fromId","dataType":"string","cloneAction":"copy"},
  {"name":"toId","dataType":"string","cloneAction":"copy"}]})";
// Differs from the viewer relationship below in its cloneAction, which decides whether edges of
// this type follow a cloned account. Its toField names refnum, so an account's edges are those
// with its refnum in toId.
const char* kOwnerEdge = R"({"name":"/Edge/Entitlement/AccountOwner","fromType":"User","toType":"Account",
  "fromField":["userId"],"toField":["refnum"],"cloneAction":"clone"})";
const char* kViewerEdge = R"({"name":"/Edge/Entitlement/AccountViewer","fromType":"User","toType":"Account",
  "fromField":["userId"],"toField":["refnum"]})";

class ItemDefaultsTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kDefaultsAccount, kCart, kLine, kEdge}));
        // Registered apart from the others, under the name that item creation looks up. Without it
        // newItemOfType returns null, as the end of the first test shows.
        store->addItemSchema(tq::TQMItemSchema::initWithJSONString(
                                 R"({"type":"SchemaHeader","category":"system","fields":[{"name":"id"}]})"),
                             "SchemaHeader");
    }
    void TearDown() override {
        // Dimensions are registered through static calls on TQMDimension, not on the store, so
        // they are cleared here to keep one test's edge types out of the next.
        tq::TQMDimension::evictAllForTesting();
        StoreFixture::TearDown();
    }
};

TEST_F(ItemDefaultsTest, FieldsAreCopiedGeneratedOrDefaulted) {
    auto fresh = TQMItemDefaults::newItemOfType("Account");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->valueForKey("name").stringValue(), "Unnamed");  // "copy" without a source: default
    EXPECT_EQ(fresh->valueForKey("status").stringValue(), "new");
    // A primary refnum without a default gets a generated key of 36 characters.
    EXPECT_EQ(fresh->valueForKey("refnum").stringValue().size(), 36u);
    EXPECT_EQ(fresh->dataDict().at("region").stringValue(), "/Region/North");  // dimension: its default
    EXPECT_EQ(fresh->dataDict().count("amount"), 0u);                         // "decimal" generates nothing
    EXPECT_EQ(fresh->valueForKey("count").integerValue(), 0);
    EXPECT_EQ(fresh->valueForKey("code").stringValue().size(), 36u);           // generated, not the default
    // Nil because there is no source item to take it from; the clone further down does get "north"
    // from its source.
    EXPECT_TRUE(fresh->header()->valueForKey("community").isNil());
    EXPECT_EQ(fresh->header()->valueForKey("action").stringValue(), "Create");
    EXPECT_EQ(fresh->header()->valueForKey("state").stringValue(), "UserTransaction");
    EXPECT_EQ(fresh->header()->type(), "Account");

    auto source = store->itemInstanceForTypeName("Account");
    source->header()->setValueForKey("community", fnd::Value("north"));
    // Set so that the empty id expected on the clone shows that it was left out, and not merely
    // missing from the source as well.
    source->header()->setId("S-1");
    source->setValueForKey("name", fnd::Value("Acme"));
    source->setValueForKey("status", fnd::Value("closed"));
    source->setValueForKey("city", fnd::Value("Oslo"));
    auto cloned = TQMItemDefaults::clone(source);
    EXPECT_EQ(cloned->valueForKey("name").stringValue(), "Acme");
    EXPECT_EQ(cloned->valueForKey("status").stringValue(), "new");  // the default wins over the source
    EXPECT_EQ(cloned->valueForKey("city").stringValue(), "Oslo");   // neither: copied
    EXPECT_EQ(cloned->header()->valueForKey("community").stringValue(), "north");
    EXPECT_TRUE(cloned->header()->id().empty());

    tq::TQMItemSchemaPtr none;
    // The header schema is still in place here, so this null comes from the unknown type alone.
    EXPECT_FALSE(TQMItemDefaults::newItemOfType("Nope"));
    // Replaces the header schema with null. This has to stay at the end of the test, as even a
    // known type can no longer be created afterwards.
    store->addItemSchema(none, "SchemaHeader");
    EXPECT_FALSE(TQMItemDefaults::newItemOfType("Account"));
    EXPECT_TRUE(log->contains(
        "Uhh we have no header schema? This is a serious problem.  Trying to create item of type: Account"));
}

TEST_F(ItemDefaultsTest, BlocksTakeTheParentsCartId) {
    auto cart = store->itemInstanceForTypeName("Cart");
    cart->setValueForKey("cartId", fnd::Value("CART-7"));
    auto line = store->itemInstanceForTypeName("CartLineItem");
    // Differs from the cart's id so that the two sources can be told apart: the clone's line shows
    // CART-7 if the parent's id was applied and OLD if it was only copied.
    line->setValueForKey("cartId", fnd::Value("OLD"));
    line->setValueForKey("sku", fnd::Value("A1"));
    cart->setValueForKey("lines", fnd::Value(fnd::Array{fnd::Value(line)}));
    auto cloned = TQMItemDefaults::clone(cart);
    const auto lines = cloned->valueForKey("lines").array();
    ASSERT_EQ(lines.size(), 1u);
    const auto clonedLine = lines[0].objectAs<tq::TQMItem>();
    // The block is cloned as well, not shared, so a change to the clone's line leaves the source's
    // line alone.
    EXPECT_NE(clonedLine.get(), line.get());
    EXPECT_EQ(clonedLine->valueForKey("cartId").stringValue(), "CART-7");
    EXPECT_EQ(clonedLine->valueForKey("sku").stringValue(), "A1");

    cart->setValueForKey("cartId", fnd::Value(""));  // empty: the block keeps its own
    auto again = TQMItemDefaults::clone(cart);
    EXPECT_EQ(again->valueForKey("lines").array()[0].objectAs<tq::TQMItem>()->valueForKey("cartId").stringValue(),
              "OLD");
}

// Clones an account that has edges of several kinds around it, and checks that only the edges that
// are its own and of a cloned type are repeated under the new key.
TEST_F(ItemDefaultsTest, FreshKeysAndOnlyTheSourcesEntitlementEdges) {
    ASSERT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(kOwnerEdge), kOwnerEdge));
    ASSERT_TRUE(
        store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(kViewerEdge), kViewerEdge));
    // Comes after both relationship schemas have been processed, since it loads them from the
    // database.
    store->loadEdgeRelationshipsFromDatabase();
    for (const char* path : {"/Edge/Entitlement/AccountOwner", "/Edge/Entitlement/AccountViewer"}) {
        // Both paths get a dimension with the same end types, User to Account, so the two edge
        // types still differ only in their relationship's cloneAction.
        auto dimension = tq::TQMDimension::initManualDimensionWithPath(std::string(path), std::string(""), 0);
        dimension->setValueForKey("toType", fnd::Value("Account"));
        dimension->setValueForKey("fromType", fnd::Value("User"));
        tq::TQMDimension::dimensionReceived(dimension);
    }
    auto source = store->itemInstanceForTypeName("Account");
    source->setValueForKey("refnum", fnd::Value("ACC-1"));
    // Numbers the edges E1 to E5. The braced list below is evaluated left to right, so the
    // increment comes first and both ids of a row get the same number.
    int n = 0;
    auto addEdge = [&](const char* type, const char* from, const char* to) {
        ASSERT_TRUE(write("insert into north_graph_ItemEntitlementEdge (h_clientId, edgeId, edgeType, fromId, toId) "
                          "values (?, ?, ?, ?, ?)",
                          {fnd::Value("E" + std::to_string(++n)), fnd::Value("E" + std::to_string(n)),
                           fnd::Value(type), fnd::Value(from), fnd::Value(to)}));
    };
    // An ASSERT that fails inside the lambda leaves only the lambda; the wrapper is what stops the
    // test itself.
    ASSERT_NO_FATAL_FAILURE(addEdge("/Edge/Entitlement/AccountOwner", "U1", "ACC-1"));
    ASSERT_NO_FATAL_FAILURE(addEdge("/Edge/Entitlement/AccountOwner", "U2", "ACC-1"));
    ASSERT_NO_FATAL_FAILURE(
        addEdge("/Edge/Entitlement/AccountOwner", "U1", "ACC-2"));  // another account's edge
    ASSERT_NO_FATAL_FAILURE(addEdge("/Edge/Entitlement/AccountViewer", "U3", "ACC-1"));  // not cloned
    ASSERT_NO_FATAL_FAILURE(
        addEdge("/Edge/Entitlement/AccountOwner", "ACC-1", "U9"));  // key on the wrong side

    auto cloned = TQMItemDefaults::cloneAndReplacePrimarykeys(source);
    ASSERT_TRUE(cloned);
    EXPECT_TRUE(cloned->header()->id().empty());
    EXPECT_NE(cloned->header()->clientId(), source->header()->clientId());
    // The new primary key is the clone's own client id, so the clone's edges can be found by it
    // below.
    EXPECT_EQ(cloned->valueForKey("refnum").stringValue(), cloned->header()->clientId());
    const std::string key = cloned->header()->clientId();
    // Of the five edges only the first two qualify: owner edges with ACC-1 in toId. The others
    // fail on the account, the edge type or the side the key is on.
    EXPECT_EQ(readOne("select count(*) from north_graph_ItemEntitlementEdge where toId = '" + key + "'"), "2");
    // The inner query sorts the rows first, so the joined text does not depend on the order in
    // which the edges were written.
    EXPECT_EQ(readOne("select group_concat(fromId) from (select fromId from north_graph_ItemEntitlementEdge "
                      "where toId = '" + key + "' order by fromId)"),
              "U1,U2");
    // Five original rows plus two copies: the source keeps its edges, and none are moved to the
    // clone.
    EXPECT_EQ(readOne("select count(*) from north_graph_ItemEntitlementEdge"), "7");
}

}  // namespace
