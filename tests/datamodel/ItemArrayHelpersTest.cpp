/*
 * Checks the free functions that search, order, compare and convert arrays of items and
 * dimensions. Those arrays hold values of any kind, so several cases mix in texts or numbers to
 * pin down what happens to elements that are not items. Most tests build their items with
 * person(), which takes the Person schema from the store, so kPerson has to be added first. The
 * quoted list is also run against a real SQLite table, because its text must work inside a query.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Range.h"

using namespace tq;
using tqtest::Services;

namespace {
// The name field is primary, which lets two people be matched by name. The Note schema below has
// no primary field, so its items have only the clientId to go by.
const char* kPerson = R"({"type":"Person","community":"north","category":"crm","fields":[
    {"name":"name","primary":true},{"name":"city"},{"name":"age","dataType":"int"}]})";
const char* kNote = R"({"type":"Note","community":"north","category":"crm","fields":[{"name":"text"}]})";

// An empty name is left unset, giving a person without a primary key. The clientId is overwritten
// even when none is passed, so the default replaces the factory's generated id with an empty text.
std::shared_ptr<TQMItem> person(Services& services, const std::string& name, const std::string& city,
                                const std::string& clientId = "") {
    auto schema = services.store->itemSchemaByNameForItemType("Person");
    auto item = services.store->itemInstanceForItemSchema(schema);
    item->header()->setValueForKey("type", "Person");
    if (!name.empty()) item->setValueForKey("name", fnd::Value(name));
    item->setValueForKey("city", fnd::Value(city));
    item->header()->setClientId(clientId);
    return item;
}
}  // namespace

TEST(ItemArrayHelpers, FieldLookupsAndOrdering) {
    Services services;
    services.store->add(kPerson);
    auto a = person(services, "Ann", "A");
    auto b = person(services, "Bob", "B");
    auto c = person(services, "Cy", "C");
    // The text at index 1 is passed over by the lookups but still counts as a place, which is why
    // Cy is found at 3 and not at 2.
    fnd::Array items{fnd::Value(a), "not an item", fnd::Value(b), fnd::Value(c)};

    EXPECT_EQ(itemWithField(items, "city", "B"), fnd::Value(b));
    EXPECT_EQ(indexOfItemWithField(items, "city", "C"), 3u);
    EXPECT_EQ(indexOfItemWithField(items, "city", "Z"), static_cast<std::size_t>(fnd::kNotFound));
    // The list of values decides both order and membership: C comes before A, Q matches nobody and
    // adds nothing, and Bob is dropped because B is not listed.
    EXPECT_EQ(sortedArrayUsingField(items, "city", {"C", "A", "Q"}), (fnd::Array{fnd::Value(c), fnd::Value(a)}));
    EXPECT_EQ(itemsWithField(items, "city", "A"), fnd::Array{fnd::Value(a)});
    // A number never equals a text.
    a->setValueForKey("age", 7);
    EXPECT_TRUE(itemsWithField(items, "age", "7").empty());
    // Only the items contribute, so four elements give three values, in array order.
    EXPECT_EQ(valuesForField(items, "city"), (fnd::Array{"A", "B", "C"}));
    const auto collated = collateItemsByField(items, "name");
    EXPECT_EQ(collated.size(), 3u);
    EXPECT_EQ(collated.at("Bob"), fnd::Value(b));
}

TEST(ItemArrayHelpers, QuotedListSelectsExactlyItsRowsOnSqlite) {
    tqtest::TempDatabase db;
    // The extra row 'O' would be a wrong hit if the list were cut off at the apostrophe of
    // O'Brien.
    ASSERT_TRUE(db.exec("CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('O''Brien'), ('Smith'), ('Jones'),"
                        " ('O');"));
    const std::string list = stringWithQuotationsAndCommasForArray({"O'Brien", "Smith"}, "");
    EXPECT_EQ(list, "'O''Brien','Smith'");
    const auto rows = db.query("SELECT name FROM people WHERE name IN (" + list + ") ORDER BY name");
    ASSERT_EQ(rows.size(), 2u) << db.lastError();
    EXPECT_EQ(rows[0].at("name"), fnd::Value("O'Brien"));
    EXPECT_EQ(rows[1].at("name"), fnd::Value("Smith"));

    Services services;
    services.store->add(kPerson);
    // An empty array gives one quoted empty text, so an IN list built from it still has an entry.
    EXPECT_EQ(stringWithQuotationsAndCommasForArray({}, "name"), "''");
    // An item contributes the value of the named field, while the number 12 is written as its own
    // text and the field name does not matter for it.
    EXPECT_EQ(stringWithQuotationsAndCommasForArray({fnd::Value(person(services, "Ann", "x")), 12}, "name"),
              "'Ann','12'");
    EXPECT_EQ(stringWithQuotationsAndCommasForArray({fnd::Value(person(services, "", "x"))}, "age"), "''");
}

TEST(ItemArrayHelpers, SameItemByPrimaryKeyElseClientId) {
    Services services;
    services.store->add(kPerson);
    services.store->add(kNote);
    auto ann = person(services, "Ann", "x", "C1");
    auto annAgain = person(services, "Ann", "y", "C9");
    auto sameClient = person(services, "Other", "z", "C1");
    auto stranger = person(services, "Zed", "z", "C2");
    EXPECT_TRUE(containsItem({fnd::Value(ann)}, annAgain));
    // The names differ here, yet the shared clientId C1 is enough: a differing primary key does
    // not rule out a match.
    EXPECT_TRUE(containsItem({fnd::Value(ann)}, sameClient));
    EXPECT_FALSE(containsItem({fnd::Value(ann)}, stranger));

    auto note1 = services.store->itemInstanceForTypeName("Note");
    auto note2 = services.store->itemInstanceForTypeName("Note");
    // Both generated ids are blanked on purpose. Two empty clientIds must not count as a match, or
    // all unidentified notes would be the same item.
    note1->header()->setClientId("");
    note2->header()->setClientId("");
    EXPECT_FALSE(containsItem({fnd::Value(note1)}, note2));

    fnd::Array items{fnd::Value(ann), fnd::Value(stranger)};
    // Removal goes by the same rule as containsItem, not by object: annAgain is another object
    // with another clientId, but its name takes ann out.
    removeItem(items, annAgain);
    EXPECT_EQ(items, fnd::Array{fnd::Value(stranger)});
    // The probe shares city z and clientId C2 with stranger and neither with ann. The result is
    // the item held in the array, not the probe.
    EXPECT_EQ(findItem({fnd::Value(ann), fnd::Value(stranger)}, person(services, "Q", "z", "C2"), "city"), stranger);
}

TEST(ItemArrayHelpers, DimensionsBelowASelection) {
    Services services;
    auto north = TQMDimension::dimensionForPath("/Geography/Region[North]");
    auto spain = TQMDimension::dimensionForPath("/Geography/Region[North]/Country[Spain]");
    // The match runs downwards only: Spain lies below the selected North, but North does not lie
    // below Spain. A path given as text is not taken for a dimension here, whereas
    // containsDimension accepts it on either side.
    EXPECT_TRUE(containsAnyDimensionInArray({fnd::Value(spain)}, {fnd::Value(north)}));
    EXPECT_FALSE(containsAnyDimensionInArray({fnd::Value(north)}, {fnd::Value(spain)}));
    EXPECT_FALSE(containsAnyDimensionInArray({"/Geography/Region[North]"}, {fnd::Value(north)}));
    EXPECT_TRUE(containsDimension({"/Geography/Region[North]"}, fnd::Value(north)));
    EXPECT_TRUE(containsDimension({fnd::Value(north)}, "/Geography/Region[North]"));
    EXPECT_FALSE(containsDimension({fnd::Value(north)}, 5));
    fnd::Array held{fnd::Value(north), fnd::Value(spain)};
    EXPECT_EQ(indexOfDimensionPath(held, spain->path()), 1u);
    // Paths are compared whole, so Spain stays although its path begins with North's.
    removeDimensionWithPath(held, north->path());
    EXPECT_EQ(held, fnd::Array{fnd::Value(spain)});
}

TEST(ItemArrayHelpers, ItemArraysToAndFromJson) {
    Services services;
    services.store->add(kPerson);
    auto ann = person(services, "Ann", "x", "C1");
    const std::string json = toItemsJsonString({fnd::Value(ann), "skipped"});
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(json));
    ASSERT_EQ(parsed.count(), 1u);
    EXPECT_EQ(parsed[0]["data"]["name"], fnd::Value("Ann"));
    EXPECT_FALSE(toItemsJson({fnd::Value(ann)}).empty());

    const fnd::Value back = toItemsArray(parsed.array());
    ASSERT_EQ(back.count(), 1u);
    EXPECT_EQ(back[0].objectAs<TQMItem>()->valueForKey("name"), fnd::Value("Ann"));
    // One element that is not an item's JSON makes the whole result nil, so callers do not get a
    // shortened array.
    EXPECT_TRUE(toItemsArray({parsed[0], "text"}).isNil());

    std::vector<std::pair<std::size_t, std::size_t>> calls;
    auto record = [&](const fnd::Array& a, const fnd::Array& b) { calls.emplace_back(a.size(), b.size()); };
    // With an odd count the first half takes the extra element: 5 splits into 3 and 2, and 1 into
    // 1 and 0. An empty array still leads to one call, with two empty halves.
    splitInHalfWithBlock({1, 2, 3, 4, 5}, record);
    splitInHalfWithBlock({1}, record);
    splitInHalfWithBlock({}, record);
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 2}, {1, 0}, {0, 0}}));
}
