#include <gtest/gtest.h>

#include <vector>

#include "Support.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Iso8601.h"
#include "foundation/testing/Pin.h"

using namespace tq;
using tqtest::Services;

namespace {

void addOrderSchemas(tqtest::FakeStore& store) {
    store.add(R"({"type":"Base","category":"sales","fields":[{"name":"dueAt","dataType":"date"},{"name":"code","primary":true}]})");
    store.add(R"({"type":"Line","category":"block","fields":[{"name":"sku"},{"name":"qty","dataType":"int"}]})");
    store.add(R"({"type":"Order","category":"sales","extendsType":"Base","fields":[
        {"name":"paid","dataType":"boolean"},{"name":"status","dataType":"dimension"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
        {"name":"shippedAt","dataType":"date"}]})");
}

}  // namespace

TEST(ItemJson, RoundTripAcrossTimeZones) {
    fnd::testing::TimeZonePin zone("Europe/Berlin");
    Services services;
    addOrderSchemas(*services.store);
    const auto schema = services.store->schemas["Order"];

    const fnd::Value received = TQMJsonSerialization::parseJsonString(fnd::Value(std::string(R"({
        "headers": {"id": "S-1", "type": "Order", "syncStatus": "3"},
        "data": {"dueAt": "2016-03-01T14:05:09Z", "shippedAt": "1456841109000", "paid": "TRUE",
                 "status": "/Data/OrderStatus[Open]", "code": "A-1", "unknownKey": [1, 2],
                 "lines": [{"sku": "X", "qty": 2}, {"sku": "Y", "qty": 3}]}})")));
    ASSERT_TRUE(received.isDictionary());
    const auto item = services.store->itemInstanceForItemSchema(schema, received.dictionary(), true, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->header()->clientId(), "S-1");  // taken from the id
    EXPECT_TRUE(item->dataDict().at("dueAt").isDate());
    ASSERT_EQ(item->valueForKey("lines").count(), 2u);
    const auto firstLine = item->valueForKey("lines").array()[0].objectAs<TQMItem>();
    ASSERT_TRUE(firstLine);
    EXPECT_EQ(firstLine->header()->clientId(), "S-1/0");
    EXPECT_EQ(firstLine->valueForKey("h_parent_sequence"), fnd::Value(0LL));

    const fnd::Value json = item->toJSONSeralizableObject();
    EXPECT_FALSE(json["headers"].contains("syncStatus"));
    EXPECT_EQ(json["data"]["paid"], fnd::Value(true));
    EXPECT_EQ(json["data"]["shippedAt"], fnd::Value("2016-03-01T15:05:09+0100"));  // own date field
    EXPECT_EQ(json["data"]["status"], fnd::Value("/Data/OrderStatus[Open]"));
    EXPECT_EQ(json["data"]["lines"][1], (fnd::Value(fnd::Dictionary{{"sku", "Y"}, {"qty", 3}})));
    EXPECT_EQ(json["data"]["unknownKey"], (fnd::Value(fnd::Array{1, 2})));

    const auto text = TQMJsonSerialization::serializeJsonObjectToString(json);
    ASSERT_TRUE(text);
    // The inherited date field is written by the JSON writer in the device zone.
    EXPECT_NE(text->find("\"dueAt\":\"2016-03-01T15:05:09+0100\""), std::string::npos) << *text;

    const auto again = services.store->itemInstanceForItemSchema(
        schema, TQMJsonSerialization::parseJsonString(fnd::Value(*text)).dictionary(), true, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEqual(*item));
    EXPECT_EQ(again->header()->clientId(), "S-1");
    for (const char* key : {"dueAt", "shippedAt", "paid", "status", "code", "unknownKey"})
        EXPECT_EQ(again->valueForKey(key), item->valueForKey(key)) << key;
    ASSERT_EQ(again->valueForKey("lines").count(), 2u);
    EXPECT_EQ(again->valueForKey("lines")[1].objectAs<TQMItem>()->valueForKey("qty"), fnd::Value(3));
    EXPECT_EQ(again->primaryKey(), "A-1");
}

TEST(ItemJson, FlatRows) {
    Services services;
    addOrderSchemas(*services.store);
    const auto item = TQMItem::initWithItemSchema(services.store->schemas["Order"]);
    item->setValueForKey("code", "old");
    item->setDataFromDictionary({{"h_id", "1"}, {"h_type", "Order"}, {"parent_id", "P"}, {"with_hold", "x"}});
    EXPECT_EQ(item->header()->id(), "1");
    EXPECT_EQ(item->header()->clientId(), "1");
    EXPECT_EQ(item->header()->type(), "Order");
    EXPECT_EQ(item->valueForKey("h_parent_id"), fnd::Value("P"));
    EXPECT_EQ(item->dataDict(), (fnd::Dictionary{{"with_hold", "x"}}));  // earlier values are gone

    // At most two entries with "data" are taken as the nested form.
    item->setDataFromDictionary({{"data", "not a dictionary"}, {"code", "c"}});
    EXPECT_TRUE(item->dataDict().empty());
    item->setDataFromDictionary({});  // changes nothing
    EXPECT_EQ(item->header()->id(), "1");
}

TEST(ItemJson, CaseCheckMovesLowerCaseColumns) {
    Services services;
    const auto schema = services.store->add(R"({"type":"T","fields":[{"name":"dueDate"},{"name":"Qty","dataType":"int"}]})");
    const fnd::Dictionary row = {{"h_id", "1"}, {"duedate", "x"}, {"qty", 4}};
    const auto checked = services.store->itemInstanceForItemSchema(schema, row, false, true);
    EXPECT_EQ(checked->dataDict().at("dueDate"), fnd::Value("x"));
    EXPECT_EQ(checked->valueForKey("Qty"), fnd::Value(4));
    const auto plain = services.store->itemInstanceForItemSchema(schema, row, false, false);
    EXPECT_EQ(plain->dataDict().count("dueDate"), 0u);
    EXPECT_EQ(plain->dataDict().at("duedate"), fnd::Value("x"));
}

// A server that answers lower-cased columns has them matched to the schema's
// names by their ASCII letters alone, whatever C locale the host installed:
// under tr_TR the C library lowers "I" to "I" (UTF-8) or to a dotless i.
TEST(ItemJson, CaseCheckLowersOnlyAsciiLettersUnderEveryCLocale) {
    for (const char* name : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        fnd::testing::CLocalePin host{name};
        if (!host.ok()) GTEST_SKIP() << "the machine has no C locale " << name;
        Services services;
        const auto schema =
            services.store->add(R"({"type":"T","fields":[{"name":"customerId"},{"name":"Invoice"}]})");
        const fnd::Dictionary row = {{"h_id", "1"}, {"customerid", "c7"}, {"invoice", "i9"}};
        const auto checked = services.store->itemInstanceForItemSchema(schema, row, false, true);
        EXPECT_EQ(checked->valueForKey("customerId"), fnd::Value("c7")) << name;
        EXPECT_EQ(checked->valueForKey("Invoice"), fnd::Value("i9")) << name;
    }
}

// A date the office can set has a text on the device in every zone: an end
// of 9999-12-31T23:00Z is year 10000 east of GMT, and is kept in GMT's text
// instead of being dropped from the item.
TEST(ItemJson, DatesPastLocalYear9999AreKept) {
    Services services;
    addOrderSchemas(*services.store);
    for (const char* zoneName : {"Pacific/Kiritimati", "UTC", "Etc/GMT+12"}) {
        auto zone = fnd::testing::pinTimeZone(zoneName);
        ASSERT_TRUE(zone.ok()) << zoneName;
        const auto item = TQMItem::initWithItemSchema(services.store->schemas["Order"]);
        item->setValueForKey("dueAt", fnd::Value(fnd::Date(253402297200.0)));
        ASSERT_TRUE(item->dataDict().count("dueAt")) << zoneName;
        EXPECT_EQ(fnd::Iso8601::parse(item->dataDict().at("dueAt").stringValue()), fnd::Date(253402297200.0))
            << zoneName << " " << item->dataDict().at("dueAt").stringValue();
    }
}

TEST(ItemJson, BlockItemsWriteTheirDataAlone) {
    Services services;
    addOrderSchemas(*services.store);
    const auto line = services.store->itemInstanceForItemSchema(services.store->schemas["Line"],
                                                                 {{"headers", fnd::Dictionary{{"id", "L"}}},
                                                                  {"data", fnd::Dictionary{{"sku", "Z"}}}});
    EXPECT_EQ(line->toJSONSeralizableObject(), (fnd::Value(fnd::Dictionary{{"sku", "Z"}})));
}

TEST(ItemJson, CopyDataMergesWithoutConversion) {
    Services services;
    addOrderSchemas(*services.store);
    const auto item = TQMItem::initWithItemSchema(services.store->schemas["Order"]);
    item->setValueForKey("code", "keep");
    item->copyDataFromDictionary({{"h_clientId", "C"}, {"dueAt", "2016-03-01T00:00:00Z"}});
    EXPECT_EQ(item->header()->clientId(), "C");
    EXPECT_EQ(item->dataDict().at("code"), fnd::Value("keep"));
    EXPECT_EQ(item->dataDict().at("dueAt"), fnd::Value("2016-03-01T00:00:00Z"));
    EXPECT_EQ(item->dataDict().at("h_clientId"), fnd::Value("C"));
}

TEST(ItemJson, HeaderSchemaConvertsHeaderDates) {
    fnd::testing::TimeZonePin zone("UTC");
    Services services;
    services.store->add(tqtest::readFixture("schemas/schema_header.json"));
    const auto item = TQMItem::initWithItemSchema(nullptr);
    item->header()->setValueForKey("createdAt", fnd::Date(0.0));
    item->header()->setValueForKey("updatedAt", "garbage");
    const fnd::Value json = item->toJSONSeralizableObject();
    EXPECT_EQ(json["headers"]["createdAt"], fnd::Value("1970-01-01T00:00:00Z"));
    EXPECT_EQ(json["headers"]["updatedAt"], fnd::Value("garbage"));
}

// Items made from a dictionary given up by the caller (the received stream's
// path) equal items made from a borrowed one, in every form and with or
// without the case check, and a dictionary still shared elsewhere is left as
// it was.
TEST(ItemJson, TakingTheDictionaryOverLoadsAsCopyingDoes) {
    fnd::testing::TimeZonePin zone("UTC");
    Services services;
    addOrderSchemas(*services.store);
    services.store->add(tqtest::readFixture("schemas/schema_header.json"));
    const auto schema = services.store->schemas["Order"];
    const fnd::Value received = TQMJsonSerialization::parseJsonString(fnd::Value(std::string(R"({
        "headers": {"id": "S-1", "type": "Order", "createdAt": "2016-03-01T14:05:09Z"},
        "data": {"dueAt": "2016-03-01T14:05:09Z", "paid": "TRUE", "code": "A-1",
                 "lines": [{"sku": "X", "qty": 2}]}})")));
    ASSERT_TRUE(received.isDictionary());
    const std::vector<fnd::Dictionary> forms = {
        received.dictionary(),
        {{"headers", received["headers"]}},  // a deletion: headers alone
        {{"h_id", "R-1"}, {"h_createdat", "2016-03-01T14:05:09Z"}, {"DUEAT", "x"}, {"dueat", "2016-03-02"},
         {"code", "B"}},
        // A store row: header columns, a parent link and texts past the
        // short-string size, whose values move into the item.
        {{"h_clientId", "C-1"}, {"parent_id", "P-1"}, {"parent_fieldName", "lines"},
         {"code", "a code longer than any short string"}, {"h_revisionId", "a revision longer than short"}},
    };
    for (std::size_t k = 0; k < forms.size(); ++k)
        for (const bool caseCheck : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "form " << k << " case check " << caseCheck);
            const auto copied = services.store->itemInstanceForItemSchema(schema, forms[k], true, caseCheck);
            fnd::Dictionary given = forms[k];  // shares its nested values with forms[k]
            const auto taken =
                services.store->itemInstanceTakingDictionary(schema, std::move(given), true, caseCheck);
            ASSERT_TRUE(copied && taken);
            EXPECT_EQ(taken->toJSONSeralizableObject(), copied->toJSONSeralizableObject());
            EXPECT_EQ(taken->header()->description(), copied->header()->description());
            EXPECT_EQ(taken->dataDict().size(), copied->dataDict().size());
        }
    // The given-up row was a copy: the caller's form still holds its values.
    EXPECT_EQ(forms[3].at("code"), fnd::Value("a code longer than any short string"));
    // The shared data the first form still holds was copied, not taken.
    EXPECT_EQ(forms[0].at("data").count(), 4u);
    EXPECT_EQ(forms[0].at("data")["code"], fnd::Value("A-1"));
}
