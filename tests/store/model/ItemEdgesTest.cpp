/*
 * Builds graph edges between items, stores them and reads them back, against a store opened with a
 * handful of small JSON schemas. Edges take two shapes here: Edge blocks that point back to a
 * parent through their header, and rows of their own in ItemEntitlementEdge or DimensionEdge. The
 * fixture helpers supply accounts and contacts, TQMItemEdgeExtensions turns them into edges, and
 * the results are checked through its look-ups or through plain SQL. The edge helper and the
 * dimensions hold state outside the store, so teardown clears both before the base fixture closes
 * down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/ClassRegistry.h"
#include "store/model/TQMClientEdgeHelper.h"
#include "store/model/TQMEdge.h"
#include "store/model/TQMItemEdgeExtensions.h"

namespace {

using storetest::StoreFixture;
using tq::TQMItemEdgeExtensions;

const char* kEdgeAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"refnum","primary":true},{"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"}]})";
// Two primary fields, so that a key joined from all primary values (a@x~north) can be told from
// one taken from the first value alone (a@x).
const char* kEdgeContact = R"({"type":"Contact","category":"sales","community":"north","fields":[
  {"name":"email","dataType":"string","primary":true},{"name":"site","dataType":"string","primary":true}]})";
// edgeType is a dimension here, so it reads back as a TQMDimension object; DimensionEdge below
// keeps its edgeType as a string.
const char* kEdgeBlock = R"({"type":"Edge","category":"block","community":"north","fields":[
  {"name":"edgeType","dataType":"dimension"},{"name":"toType","dataType":"string"},
  {"name":"toId","dataType":"string"},{"name":"toClientId","dataType":"string"}]})";
// There is no edgeType field, which lets a test show that an edge type passed for such a row is
// left out instead of being added as an unknown value.
const char* kEdgeRow = R"({"type":"ItemEntitlementEdge","category":"graph","community":"north","fields":[
  {"name":"fromType","dataType":"string"},{"name":"fromId","dataType":"string"},
  {"name":"toType","dataType":"string"},{"name":"toId","dataType":"string"}]})";
const char* kDimensionEdgeRow = R"({"type":"DimensionEdge","category":"graph","community":"north","fields":[
  {"name":"fromType","dataType":"string"},{"name":"fromId","dataType":"string"},
  {"name":"toDimension","dataType":"string"},{"name":"edgeType","dataType":"string"}]})";
// The level column is what deletion by level goes by: an edge row stores just a path, and the
// level belonging to that path is found here.
const char* kEdgeDimension = R"({"type":"Dimension","category":"dimension","community":"north","fields":[
  {"name":"path","dataType":"string","primary":true},{"name":"level","dataType":"string"}]})";

class ItemEdgesTest : public StoreFixture {
  protected:
    // A fatal assertion in the base SetUp returns from that function only, so the failure has to
    // be checked before the store is opened.
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kEdgeAccount, kEdgeContact, kEdgeBlock, kEdgeRow, kDimensionEdgeRow, kEdgeDimension}));
    }
    // Edge helper and dimension state outlives a single test, so it is dropped first, while the
    // fixture is still up; otherwise one test could see dimensions made by another.
    void TearDown() override {
        tq::TQMClientEdgeHelper::resetForTesting();
        tq::TQMDimension::evictAllForTesting();
        StoreFixture::TearDown();
    }
    tq::TQMItemPtr account(const std::string& refnum) {
        auto item = store->itemInstanceForTypeName("Account");
        item->setValueForKey("refnum", fnd::Value(refnum));
        return item;
    }
    // Uses EXPECT because ASSERT macros can't be used in a function that returns a value; a failed
    // save is recorded and the item is still returned.
    tq::TQMItemPtr savedAccount(const std::string& refnum, const std::string& region = "") {
        auto item = account(refnum);
        item->setValueForKey("region", fnd::Value(region));
        EXPECT_TRUE(store->persistItem(item));
        return item;
    }
    tq::TQMItemPtr contact(const std::string& email, const std::string& site) {
        auto item = store->itemInstanceForTypeName("Contact");
        item->setValueForKey("email", fnd::Value(email));
        item->setValueForKey("site", fnd::Value(site));
        return item;
    }
    // Keeps the order of the items, so callers that don't expect a fixed order must sort the
    // result. Each element has to hold a TQMItem.
    static std::vector<std::string> keys(const fnd::Array& items, const std::string& field) {
        std::vector<std::string> out;
        for (const auto& v : items) out.push_back(v.objectAs<tq::TQMItem>()->valueForKey(field).stringValue());
        return out;
    }
};

TEST_F(ItemEdgesTest, EdgeBlocksKeyTheirTargetsAndCarryTheirParent) {
    tq::TQMEdge::registerClasses();
    EXPECT_TRUE(fnd::ClassRegistry<fnd::Object>::shared().contains("TQMEdge"));
    auto parent = account("P1");
    auto target = contact("a@x", "north");
    // Several targets: "~"-joined primary values, a path becomes a manual dimension.
    auto edges = TQMItemEdgeExtensions::edgesForItems(parent, {fnd::Value(target)}, fnd::Value("/Edge/Knows"));
    // Has to be fatal, since the next line reads the first element.
    ASSERT_EQ(edges.size(), 1u);
    auto edge = edges[0].objectAs<tq::TQMItem>();
    EXPECT_EQ(edge->header()->valueForKey("parent_id").stringValue(), parent->header()->clientId());
    EXPECT_EQ(edge->header()->valueForKey("parent_type").stringValue(), "Account");
    // Both primary values of the contact appear, in schema order: email a@x, then site north.
    EXPECT_EQ(edge->valueForKey("toId").stringValue(), "a@x~north");
    EXPECT_EQ(edge->valueForKey("toClientId").stringValue(), target->header()->clientId());
    auto dimension = edge->valueForKey("edgeType").objectAs<tq::TQMDimension>();
    ASSERT_TRUE(dimension);
    EXPECT_EQ(dimension->path(), "/Edge/Knows");
    // A dimension is taken as it is.
    auto given = tq::TQMDimension::initManualDimensionWithPath(std::string("/Edge/Likes"), std::string(""), 0);
    auto same = TQMItemEdgeExtensions::edgesForItems(parent, {fnd::Value(target)}, fnd::Value(given));
    // Compares object identity, not paths: the dimension passed in is the very one the edge holds.
    EXPECT_EQ(same[0].objectAs<tq::TQMItem>()->valueForKey("edgeType").objectAs<tq::TQMDimension>(), given);
    // One target: keyed by primaryKey (the first primary value).
    auto one = TQMItemEdgeExtensions::blockEdgeforItem(target, parent, fnd::Value("/Edge/Knows"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->valueForKey("toId").stringValue(), "a@x");
    EXPECT_EQ(one->header()->type(), "Edge");
    EXPECT_FALSE(one->header()->clientId().empty());
}

// The parent's client id contains quotes. Pasted into SQL text it would end the literal early and
// add a condition that is true for every row, so A2, which has no edge, would be returned along
// with A1 and A3.
TEST_F(ItemEdgesTest, TargetsOfEdgeBlocksAreReadWithBoundValues) {
    auto parent = account("P1");
    // Must come before the edges are built, because they take their parent_id from this client id.
    parent->header()->setClientId("parent' OR '1'='1");
    savedAccount("A1");
    savedAccount("A2");
    savedAccount("A3");
    // The targets are new instances, not the saved accounts; what the test gives them in common
    // with the stored ones is the refnum.
    auto edges = TQMItemEdgeExtensions::edgesForItems(parent, {fnd::Value(account("A1")), fnd::Value(account("A3"))},
                                                      fnd::Value("/Edge/Knows"));
    for (const auto& e : edges) ASSERT_TRUE(store->persistItem(e.objectAs<tq::TQMItem>()));
    // No schema here has a field of this name, and the targets are found all the same.
    auto found = TQMItemEdgeExtensions::itemsOfTypeUsingEdgeFieldOnItem("Account", "anyField", parent);
    auto refnums = keys(found, "refnum");
    // The look-up's order is not part of what is checked, so the keys are sorted before the
    // comparison.
    std::sort(refnums.begin(), refnums.end());
    EXPECT_EQ(refnums, (std::vector<std::string>{"A1", "A3"}));
    auto other = account("P2");
    EXPECT_TRUE(TQMItemEdgeExtensions::itemsOfTypeUsingEdgeFieldOnItem("Account", "f", other).empty());
}

TEST_F(ItemEdgesTest, EdgeRowsNeedAKeyedStartAndSetOnlyKnownFields) {
    auto from = account("A1");
    auto to = contact("c@x", "s");
    auto row = TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(from, to, "ItemEntitlementEdge",
                                                                   fnd::Value("/Edge/Owner"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->valueForKey("fromId").stringValue(), "A1");
    // Only the first primary value is used, so the contact's site s is missing; edgesForItems
    // would have given c@x~s.
    EXPECT_EQ(row->valueForKey("toId").stringValue(), "c@x");
    EXPECT_EQ(row->valueForKey("toType").stringValue(), "Contact");
    EXPECT_EQ(row->dataDict().count("edgeType"), 0u);  // the schema has no such field
    EXPECT_TRUE(row->header()->id().empty());
    EXPECT_FALSE(row->header()->clientId().empty());

    // With no refnum set there is no key to store as fromId, so an entitlement edge gives null.
    // The dimension edge below accepts the same item.
    auto keyless = store->itemInstanceForTypeName("Account");
    EXPECT_FALSE(TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(keyless, to, "ItemEntitlementEdge", {}));

    auto dimensionRow = TQMItemEdgeExtensions::mapItemForDimensionEdgeFromItem(
        keyless, fnd::Value("/Region/North"), "DimensionEdge", fnd::Value("/Edge/Region"));
    ASSERT_TRUE(dimensionRow);
    // Unlike the entitlement row above, whose id stays empty, a dimension row has its id filled
    // with its client id.
    EXPECT_EQ(dimensionRow->header()->id(), dimensionRow->header()->clientId());
    EXPECT_EQ(dimensionRow->valueForKey("toDimension").stringValue(), "/Region/North");
    EXPECT_EQ(dimensionRow->valueForKey("edgeType").stringValue(), "/Edge/Region");
}

TEST_F(ItemEdgesTest, StoredEdgeRowsAreFoundBySideTypeAndIds) {
    auto a1 = savedAccount("A1");
    auto a2 = savedAccount("A2");
    auto c1 = contact("c1", "s");
    // The assertion only leaves the lambda, so each call is wrapped in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    auto row = [&](const tq::TQMItemPtr& from, const tq::TQMItemPtr& to) {
        ASSERT_TRUE(store->persistItem(
            TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(from, to, "ItemEntitlementEdge", {})));
    };
    // The graph is A1 to c1, A1 to A2 and A2 to A1. From A1 there are two rows, one of them to an
    // Account, and one row from an Account arrives at A1. The contact is never saved, as a row
    // needs only its key and type.
    ASSERT_NO_FATAL_FAILURE(row(a1, c1));
    ASSERT_NO_FATAL_FAILURE(row(a1, a2));
    ASSERT_NO_FATAL_FAILURE(row(a2, a1));
    EXPECT_EQ(TQMItemEdgeExtensions::edgeItemsOfTypeFromItem("ItemEntitlementEdge", a1).size(), 2u);
    EXPECT_EQ(keys(TQMItemEdgeExtensions::edgeItemsOfTypeFromItemToType("ItemEntitlementEdge", a1, "Account"), "toId"),
              (std::vector<std::string>{"A2"}));
    EXPECT_EQ(keys(TQMItemEdgeExtensions::edgeItemsOfTypeToItemFromType("ItemEntitlementEdge", a1, "Account"),
                   "fromId"),
              (std::vector<std::string>{"A2"}));
    // Each of the three rows starts at A1 or A2, two at the first and one at the second, so the
    // two ids together give them all.
    auto both = TQMItemEdgeExtensions::edgeItemsOfTypeWithEdgeTypeForItemIds("ItemEntitlementEdge", fnd::Value(""),
                                                                             {"A1", "A2"});
    EXPECT_EQ(both.size(), 3u);
    // An unknown edge type gives an empty list, not a failure.
    EXPECT_TRUE(TQMItemEdgeExtensions::edgeItemsOfTypeFromItem("NoSuchEdge", a1).empty());

    // Mode 1 reaches the starts, other modes the targets.
    auto edges = TQMItemEdgeExtensions::edgeItemsOfTypeFromItemToType("ItemEntitlementEdge", a1, "Account");
    EXPECT_EQ(keys(TQMItemEdgeExtensions::itemsOfTypeFromEdgesWithMode("Account", edges, 1), "refnum"),
              (std::vector<std::string>{"A1"}));
    for (int mode : {0, 2})
        EXPECT_EQ(keys(TQMItemEdgeExtensions::itemsOfTypeFromEdgesWithMode("Account", edges, mode), "refnum"),
                  (std::vector<std::string>{"A2"}));
    auto bare = store->itemInstanceForTypeName("ItemEntitlementEdge");  // no value on either side: skipped
    EXPECT_TRUE(TQMItemEdgeExtensions::itemsOfTypeFromEdgesWithMode("Account", {fnd::Value(bare)}, 1).empty());

    // The composite read binds the start's key.
    EXPECT_EQ(keys(TQMItemEdgeExtensions::itemsOfCompositeType("Account", "Account", "refnum", a1,
                                                               "ItemEntitlementEdge"),
                   "refnum"),
              (std::vector<std::string>{"A2"}));
    // The pass-through reaches the store's edge query.
    EXPECT_EQ(TQMItemEdgeExtensions::itemsOfTypeFromItemUsingEdgeItemTypeOrderBy("Account", a1, "ItemEntitlementEdge",
                                                                                std::nullopt)
                  .size(),
              1u);
}

TEST_F(ItemEdgesTest, DimensionEdgesGivePathsAndAreDeletedByLevel) {
    // The region lies one step below /Region/North, so finding A1 by that dimension shows that
    // descendants match as well as the exact path.
    auto a1 = savedAccount("A1", "/Region/North/Oslo");
    savedAccount("A2", "/Region/South");
    // Gives each path its level: /Region/North is a Country and /Team/Blue a Team. Without these
    // rows nothing would tell the two edges apart when deleting by level.
    ASSERT_TRUE(write("insert into north_dimension_Dimension (h_clientId, path, level) values "
                      "('d1', '/Region/North', 'Country'), ('d2', '/Team/Blue', 'Team')"));
    for (const char* path : {"/Region/North", "/Team/Blue"})
        ASSERT_TRUE(store->persistItem(TQMItemEdgeExtensions::mapItemForDimensionEdgeFromItem(
            a1, fnd::Value(path), "DimensionEdge", fnd::Value("/Edge/Region"))));
    EXPECT_EQ(TQMItemEdgeExtensions::dimensionPathsFromEdgesOfItemType("DimensionEdge", a1),
              (std::vector<std::string>{"/Region/North", "/Team/Blue"}));
    // Both rows carry /Edge/Region, so asking for another edge type filters out every path.
    EXPECT_TRUE(TQMItemEdgeExtensions::dimensionPathsFromEdgesOfItemType("DimensionEdge", a1, fnd::Value("/Edge/X"))
                    .empty());
    EXPECT_EQ(TQMItemEdgeExtensions::dimensionEdgesFromItem(a1).size(), 2u);

    auto north = tq::TQMDimension::initManualDimensionWithPath(std::string("/Region/North"), std::string(""), 0);
    EXPECT_EQ(keys(TQMItemEdgeExtensions::itemsOfTypeForDimensionsOnField("Account", {north}, "region"), "refnum"),
              (std::vector<std::string>{"A1"}));

    TQMItemEdgeExtensions::deleteEdgesForLevel(a1, "Country", nullptr);  // no block: nothing
    // Waits for queued work before counting; a count taken at once could still be 2 while a
    // deletion was pending.
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(readOne("select count(*) from north_graph_DimensionEdge"), "2");
    // 0 means no answer yet, 1 success and 2 failure, so a failed deletion ends the wait too and
    // shows up in the check that follows. It is atomic so that the callback may run on another
    // thread.
    std::atomic<int> answered{0};
    TQMItemEdgeExtensions::deleteEdgesForLevel(a1, "Country", [&](bool ok) { answered = ok ? 1 : 2; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return answered != 0; }, 5.0));
    EXPECT_EQ(answered, 1);
    // Checks number and identity together: a surviving second row would appear in the list after a
    // comma.
    EXPECT_EQ(readOne("select group_concat(toDimension) from north_graph_DimensionEdge"), "/Team/Blue");
}

}  // namespace
