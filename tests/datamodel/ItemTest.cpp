/*
 * Takes the schema-backed item through reading, writing, lazy loading, identity, creation and
 * archiving. Values sit in dataDict and may be converted when written, when read or both, so the
 * tests look at the stored and the returned value separately. Keys starting with h_ are passed on
 * to the item's header. Blocks missing from an item are requested from the store, whose fake
 * version answers from blockAnswers and counts requests in asked. Schemas are added to the store
 * before items are made from them, and log messages are checked only while a LogCapture is alive.
 */
#include <gtest/gtest.h>

#include <set>

#include "Support.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/testing/Pin.h"

using namespace tq;
using tqtest::LogCapture;
using tqtest::Services;

namespace {
// The block types Address and Line are only named here. Tests that read those blocks add the
// matching schemas themselves.
const char* kContact = R"({"type":"Contact","community":"north","category":"crm","fields":[
    {"name":"name","primary":true},{"name":"active","dataType":"boolean"},{"name":"born","dataType":"date"},
    {"name":"age","dataType":"int"},{"name":"tags","dataType":"list"},
    {"name":"refs","dataType":"list","listElementType":"refnum"},{"name":"URL","dataType":"url"},
    {"name":"home","dataType":"block","blockType":"Address"},
    {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})";
}  // namespace

TEST(Item, ReadsByNameWithConversion) {
    Services services;
    const auto schema = services.store->add(kContact);
    const auto item = services.store->itemInstanceForItemSchema(schema);
    item->header()->setValueForKey("type", "Contact");
    item->setValueForKey("age", "41");
    // The value was stored as the text "41". Reading finds the field whatever the case of the key
    // and converts to the field's int type.
    EXPECT_EQ(item->valueForKey("AGE"), fnd::Value(41));
    EXPECT_EQ(item->valueForKey("h_type"), fnd::Value("Contact"));
    {
        LogCapture log;
        // The h_ prefix is removed before the header is asked, so the logged name is nope and not
        // h_nope.
        EXPECT_TRUE(item->valueForKey("h_nope").isNil());
        EXPECT_EQ(log.count("Unknown header field requested: nope"), 1u);
    }
    // An unknown field reads as an empty text, while the empty key further down reads as nil.
    // Callers cannot use nil to detect a misspelt field.
    EXPECT_EQ(item->valueForKey("noSuchField"), fnd::Value(""));
    // The name is still unset, so the primaryKey key falls back to the clientId.
    EXPECT_EQ(item->valueForKey("primaryKey"), fnd::Value(item->header()->clientId()));
    EXPECT_TRUE(item->valueForKey("").isNil());
    // A field named URL is written and read by its name.
    item->setValueForKey("URL", "http://x");
    EXPECT_EQ(item->valueForKey("URL"), fnd::Value("http://x"));
    // Writing nil removes the entry from dataDict. An explicit null, written to name below, also
    // reads back as nil.
    item->setValueForKey("age", fnd::Value());
    EXPECT_FALSE(item->dataDict().count("age"));
    item->setValueForKey("name", fnd::Value::null());
    EXPECT_TRUE(item->valueForKey("name").isNil());
}

TEST(Item, WritesByExactKeyWithConversion) {
    // Dates are stored as text with the device's zone offset, so the expected 14:05:09Z holds only
    // while the zone is pinned to UTC.
    fnd::testing::TimeZonePin zone("UTC");
    Services services;
    const auto schema = services.store->add(kContact);
    const auto item = TQMItem::initWithItemSchema(schema);
    // Each case gives the written value and what dataDict then holds. Texts spelling true or false
    // in any of the tried cases become booleans, even for a key that is no field, but "yes" stays
    // a text. A single value for a list field is wrapped in an array. Order matters: active is
    // written three times, and the check after the loop expects its last value, untouched by the
    // separate Active entry.
    const struct {
        std::string key;
        fnd::Value in, stored;
    } cases[] = {
        {"active", "TRUE", true},
        {"active", "False", false},
        {"active", "yes", "yes"},
        {"notAField", "true", true},
        {"born", fnd::Date(1456841109.0), "2016-03-01T14:05:09Z"},
        {"tags", "one", fnd::Array{"one"}},
        {"Active", "true", true},  // capitalised key: a second entry, converted as no field
    };
    for (const auto& c : cases) {
        item->setValueForKey(c.key, c.in);
        EXPECT_EQ(item->dataDict().at(c.key), c.stored) << c.key;
    }
    EXPECT_EQ(item->dataDict().at("active"), fnd::Value("yes"));  // the last write

    LogCapture log;
    // Unlike a boolean, an int field keeps the text as written. The write only logs a message, and
    // the conversion is left to valueForKey.
    item->setValueForKey("age", "12");
    EXPECT_EQ(item->dataDict().at("age"), fnd::Value("12"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"trying to set string for a non string field age id (null)"}));
}

TEST(Item, RefnumListsKeepPrimaryKeysAndTexts) {
    Services services;
    const auto schema = services.store->add(kContact);
    const auto a = services.store->itemInstanceForItemSchema(schema);
    a->setValueForKey("name", "Ann");
    const auto b = services.store->itemInstanceForItemSchema(schema);
    b->setValueForKey("name", "Bob");
    const auto item = services.store->itemInstanceForItemSchema(schema);
    // Items are reduced to their primary keys and texts are kept, but the number 3 is dropped, so
    // four elements become three.
    item->setValueForKey("refs", fnd::Array{a, "X", 3, b});
    EXPECT_EQ(item->dataDict().at("refs"), (fnd::Value(fnd::Array{"Ann", "X", "Bob"})));
}

TEST(Item, AddressChangesResetTheGeocode) {
    Services services;
    const auto schema = services.store->add(
        R"({"type":"Address","category":"block","fields":[{"name":"street"},{"name":"latitude","dataType":"decimal"},
            {"name":"longitude","dataType":"decimal"},{"name":"geoLocationStatus","dataType":"dimension"}]})");
    const auto item = TQMItem::initWithItemSchema(schema);
    item->header()->setType("Address");
    // Writing coordinates is not an address change: latitude survives the write of longitude, and
    // no status appears.
    item->setValueForKey("latitude", 48.1);
    item->setValueForKey("longitude", 11.5);
    EXPECT_EQ(item->valueForKey("latitude"), fnd::Value(48.1));
    EXPECT_EQ(item->valueForKey("longitude"), fnd::Value(11.5));
    EXPECT_FALSE(item->dataDict().count("geoLocationStatus"));

    // The old coordinates belong to the old address, so a new street removes both entries and
    // marks the location as pending, which a reader sees as a dimension.
    item->setValueForKey("street", "Main 1");
    EXPECT_FALSE(item->dataDict().count("latitude"));
    EXPECT_FALSE(item->dataDict().count("longitude"));
    EXPECT_EQ(item->valueForKey("geoLocationStatus").objectAs<TQMDimension>()->path(),
              "/Data/geoLocationStatus[Pending]");
}

TEST(Item, LazyBlocksAskTheStoreOnce) {
    Services services;
    services.store->add(R"({"type":"Address","category":"block","fields":[{"name":"city"}]})");
    services.store->add(R"({"type":"Line","category":"block","fields":[{"name":"sku"}]})");
    const auto schema = services.store->add(kContact);
    const auto item = services.store->itemInstanceForItemSchema(schema);

    // The store has no answer for home. The item records a null in its place, and that mark keeps
    // the second read from asking again.
    EXPECT_TRUE(item->valueForKey("home").isNil());
    EXPECT_TRUE(item->valueForKey("home").isNil());
    EXPECT_EQ(services.store->asked["home"], 1);
    EXPECT_TRUE(item->dataDict().at("home").isNull());

    const auto line = TQMItem::initWithItemSchema(services.store->schemas["Line"]);
    services.store->blockAnswers["lines"] = fnd::Array{line};
    const fnd::Value lines = item->valueForKey("lines");
    ASSERT_EQ(lines.count(), 1u);
    // The item holds its own copy of the store's answer.
    services.store->blockAnswers["lines"].clear();
    EXPECT_EQ(item->valueForKey("lines").count(), 1u);
    // The second read came from the item itself, so the request count stays at 1 even though the
    // store's answer was emptied in between.
    EXPECT_EQ(services.store->asked["lines"], 1);

    // A plain list field asks the store every time and stores nothing.
    services.store->blockAnswers["tags"] = fnd::Array{"a"};
    EXPECT_EQ(item->valueForKey("tags"), fnd::Value(fnd::Array{"a"}));
    EXPECT_FALSE(item->dataDict().count("tags"));
}

TEST(Item, BlockValueAsDictionaryBecomesAnItem) {
    Services services;
    services.store->add(R"({"type":"Address","category":"block","fields":[{"name":"city"}]})");
    const auto item = services.store->itemInstanceForItemSchema(services.store->add(kContact));
    item->setValueForKey("home", fnd::Dictionary{{"city", "Ulm"}});
    // The dictionary is turned into an item on reading. The new block is tied to its owner by a
    // clientId made of the owner's id plus "/0" and by the name of the field it came from.
    const auto block = item->valueForKey("home").objectAs<TQMItem>();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->valueForKey("city"), fnd::Value("Ulm"));
    EXPECT_EQ(block->header()->clientId(), item->header()->clientId() + "/0");
    EXPECT_EQ(block->valueForKey("h_parent_fieldName"), fnd::Value("home"));
    EXPECT_TRUE(item->dataDict().at("home").isDictionary());  // not stored
}

TEST(Item, IdentityAndEquality) {
    // Duplicates would collapse in the set, so a final size of 100 shows that the ids all differ.
    // Letters a to f must not appear in lower case.
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        const std::string id = TQMItem::generateId();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);

    // A nullptr leaves that header property unset, which lets the cases below tell a missing id
    // from a differing one.
    auto make = [](const char* id, const char* clientId) {
        auto item = TQMItem::initWithItemSchema(nullptr);
        if (id) item->header()->setId(id);
        if (clientId) item->header()->setClientId(clientId);
        return item;
    };
    // When both items have an id, it alone decides: equal ids outweigh different clientIds, and
    // different ids outweigh equal ones. With an id missing on one side the clientId decides, and
    // two items with neither are not equal.
    EXPECT_TRUE(make("1", "a")->isEqual(*make("1", "b")));
    EXPECT_FALSE(make("1", "a")->isEqual(*make("2", "a")));
    EXPECT_TRUE(make("1", "a")->isEqual(*make(nullptr, "a")));
    EXPECT_FALSE(make(nullptr, nullptr)->isEqual(*make(nullptr, nullptr)));
    // Items that are equal through their id must hash alike, or hashed containers would fail to
    // find one by the other.
    EXPECT_EQ(make("1", "a")->hash(), make("1", "b")->hash());
    EXPECT_FALSE(make("1", "a")->isEqual(TQMItemHeader()));
}

TEST(Item, PrimaryKeysAndAccessors) {
    Services services;
    const auto schema = services.store->add(kContact);
    const auto item = services.store->itemInstanceForItemSchema(schema);
    item->setValueForKey("name", 5);  // a number is passed over
    // The number cannot serve as a key, so primaryKey falls back to the clientId, while
    // primaryKeyWithNoDefault returns nothing and lets the caller see that no key was set.
    EXPECT_EQ(item->primaryKey(), item->header()->clientId());
    EXPECT_FALSE(item->primaryKeyWithNoDefault());
    // The field is emptied first so that autoSetPrimaryKeys finds it unset and fills in a
    // generated id of 36 characters.
    item->setValueForKey("name", fnd::Value());
    item->autoSetPrimaryKeys();
    EXPECT_EQ(item->valueForKey("name").string().size(), 36u);
    EXPECT_EQ(item->primaryField()->name(), "name");

    LogCapture log;
    // An accessor name the item does not know gives nil and a warning instead of a failure. The
    // warning names the class, TQMItem, and not the schema type Contact.
    EXPECT_TRUE(item->performAccessor("title").isNil());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING! Method called for missing selector title on an TQMItem "
                                                     "of type TQMItem. Maybe this field doesn't exist in the schema?"}));
    EXPECT_EQ(item->performAccessor("wasSynced"), fnd::Value(true));
}

TEST(Item, FactoryGivesNewItemsIdentityAndDefaults) {
    Services services;
    // The user has to be known before the item is made, because the factory writes it into
    // createdBy at that moment.
    services.sync->userId = "U-1";
    const auto schema = services.store->add(
        R"({"type":"Task","category":"work","fields":[{"name":"state","defaultValue":"open"},
            {"name":"number","cloneAction":"generate"}]})");
    const auto item = services.store->itemInstanceForItemSchema(schema);
    EXPECT_EQ(item->header()->clientId().size(), 36u);
    // A new item's first revision id is its own clientId.
    EXPECT_EQ(item->header()->valueForKey("revisionId"), fnd::Value(item->header()->clientId()));
    EXPECT_EQ(item->header()->valueForKey("createdBy"), fnd::Value("U-1"));
    EXPECT_TRUE(item->header()->valueForKey("createdAt").isDate());
    EXPECT_EQ(item->header()->type(), "Task");
    EXPECT_EQ(item->header()->category(), "work");
    EXPECT_EQ(item->valueForKey("state"), fnd::Value("open"));
    // This field has no default value. It is filled because its clone action is generate.
    EXPECT_EQ(item->valueForKey("number"), fnd::Value("A1"));

    // The category is spelled with a capital here, unlike the other block schemas, and is still
    // recognised: a block made alone gets no clientId.
    const auto block = services.store->itemInstanceForItemSchema(
        services.store->add(R"({"type":"L","category":"Block"})"));
    EXPECT_TRUE(block->header()->valueForKey("clientId").isNil());
    // An unknown type gives an empty pointer by either route, so callers have to test the result
    // before using it.
    EXPECT_FALSE(services.store->itemInstanceForTypeName("Unknown"));
    EXPECT_FALSE(TQMItem::initWithType("Unknown", {}, std::nullopt));
    const auto typed = TQMItem::initWithType("Task", {{"state", "x"}}, std::nullopt);
    EXPECT_EQ(typed->header()->type(), "Task");
    EXPECT_EQ(typed->dataDict().at("state"), fnd::Value("x"));
}

TEST(Item, DescriptionPrefersTheDescriptionField) {
    Services services;
    const auto described = services.store->add(R"({"type":"D","fields":[{"name":"description"}]})");
    const auto item = TQMItem::initWithItemSchema(described);
    item->setValueForKey("description", "Blue chair");
    EXPECT_EQ(item->description(), "Blue chair");
    const auto plain = TQMItem::initWithItemSchema(nullptr);
    plain->header()->setId("7");
    // The object's address changes from run to run, so only the text before it is compared, and
    // the header part is searched for separately.
    EXPECT_EQ(plain->description().rfind("<TQMItem: 0x", 0), 0u);
    EXPECT_NE(plain->description().find(" Header: (id:7) "), std::string::npos);
}

TEST(Item, RawValuesSkipConversion) {
    Services services;
    services.store->add(R"({"type":"Line","category":"block","fields":[{"name":"sku"}]})");
    const auto item = services.store->itemInstanceForItemSchema(services.store->add(kContact));
    item->setValueForKey("age", "41");
    // The stored text comes back unconverted, where valueForKey would give the number 41. An
    // unknown name gives nil here instead of an empty text.
    EXPECT_EQ(item->rawValueForKey("age"), fnd::Value("41"));
    EXPECT_TRUE(item->rawValueForKey("AGE").isNil());  // exact names only
    EXPECT_TRUE(item->rawValueForKey("unknown").isNil());
    EXPECT_EQ(item->rawValueForKey("h_clientId"), fnd::Value(item->header()->clientId()));
    // An absent list of blocks is loaded from the store and kept.
    EXPECT_EQ(item->rawValueForKey("lines"), fnd::Value(fnd::Array{}));
    EXPECT_EQ(services.store->asked["lines"], 1);
    // No answer was prepared, so the list is kept as an empty array, whereas a missing single
    // block is kept as null.
    EXPECT_TRUE(item->dataDict().at("lines").isArray());
}

TEST(SearchResultsStatic, AnswersItsItems) {
    // Without a schema these items have no primary field, so their clientIds are what tells A from
    // B.
    const auto a = TQMItem::initWithItemSchema(nullptr);
    const auto b = TQMItem::initWithItemSchema(nullptr);
    a->header()->setClientId("A");
    b->header()->setClientId("B");
    // The same item again (same primary string) is held once.
    const TQMSearchResultsStatic results(fnd::Array{a, b, a}, std::string("type"));
    // Reading through the base reference checks that the items are reachable by code that knows
    // only the protocol.
    const TQMSearchResultsProtocol& protocol = results;
    ASSERT_EQ(protocol.allItems().size(), 2u);
    EXPECT_EQ(protocol.allItems()[1].objectAs<TQMItem>(), b);
    EXPECT_EQ(results.segmentedBy(), "type");
}

TEST(Item, ArchiveRoundTripKeepsHeaderAndData) {
    Services services;
    const auto item = services.store->itemInstanceForItemSchema(services.store->add(kContact));
    item->setValueForKey("name", "Ann");
    item->setValueForKey("tags", fnd::Array{"a", 2});
    item->header()->setValueForKey("parent_sequence", 3);
    const auto text = fnd::archive(fnd::Value(item));
    ASSERT_TRUE(text);
    const auto back = fnd::unarchive(*text).objectAs<TQMItem>();
    ASSERT_TRUE(back);
    // The schema does not travel with the archive, so a restored item has its values but no field
    // definitions until it is given a schema.
    EXPECT_FALSE(back->itemSchema());
    EXPECT_EQ(back->dataDict(), item->dataDict());
    EXPECT_EQ(back->header()->description(), item->header()->description());
    // Equal descriptions are only equal texts. These checks make sure that the date and the 32-bit
    // number also kept their types.
    EXPECT_TRUE(back->header()->valueForKey("createdAt").isDate());
    EXPECT_TRUE(back->header()->valueForKey("parent_sequence").isInt32());
    EXPECT_TRUE(back->isEqual(*item));
}
