/*
 * Exercises the item header, a fixed set of 27 named properties that can be reached by name, by
 * position or through typed accessors. The tests write through one route and read back through
 * another, so a name tied to the wrong position shows up as a wrong value. Later tests cover the
 * SQL text built from a header and loading from a dictionary. The result of a load depends on the
 * case check flag and on a header schema being in the store, so Services is created before the
 * header is loaded.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "datamodel/TQMItemHeader.h"

using namespace tq;
using tqtest::LogCapture;
using tqtest::Services;

TEST(ItemHeader, PropertyTablesAndColumns) {
    EXPECT_EQ(TQMItemHeader::propsDict().size(), 27u);
    EXPECT_EQ(TQMItemHeader::propsDictNoBlock().size(), 23u);
    EXPECT_EQ(TQMItemHeader::propsDict().at("parent_sequence"), fnd::Value("NSNumber"));
    EXPECT_EQ(TQMItemHeader::propsDict().at("createdAt"), fnd::Value("NSDate"));
    const std::string main = TQMItemHeader::sqlCreateFragments().at("mainTableString").string();
    // Counting starts at 1 because a list of n columns has n - 1 separators: 22 hits of ", " mean
    // 23 columns, the same number as propsDictNoBlock holds.
    std::size_t entries = 1, unique = 0;
    for (std::size_t at = main.find(", "); at != std::string::npos; at = main.find(", ", at + 1)) ++entries;
    for (std::size_t at = main.find(" UNIQUE"); at != std::string::npos; at = main.find(" UNIQUE", at + 1)) ++unique;
    EXPECT_EQ(entries, 23u);
    EXPECT_EQ(unique, 2u);
    // rfind with position 0 can match only at the very start, so this is a starts-with test on the
    // column order.
    EXPECT_EQ(main.rfind("h_id TEXT UNIQUE, h_clientId TEXT UNIQUE, h_action TEXT", 0), 0u);
    EXPECT_EQ(main.find("parent_"), std::string::npos);
}

TEST(ItemHeader, KeyAccessAndDescription) {
    LogCapture log;
    TQMItemHeader h;
    EXPECT_EQ(h.description(), "Header: ()");
    EXPECT_TRUE(h.valueForKey("nope").isNil());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Unknown header field requested: nope"}));
    h.setValueForKey("nope", "x");  // ignored, not logged
    EXPECT_EQ(log.lines().size(), 1u);
    h.setId("1");
    h.setType("Order");
    EXPECT_EQ(h.description(), "Header: (id:1, type:Order)");

    // The copy must own its values: giving it id 2 has to leave the original at 1.
    TQMItemHeader copy(h);
    copy.setId("2");
    EXPECT_EQ(h.id(), "1");
}

TEST(ItemHeader, PositionsFollowThePropertyTable) {
    TQMItemHeader h;
    std::size_t position = 0;
    for (const auto& [name, cls] : TQMItemHeader::propsDict()) {
        SCOPED_TRACE(name);
        // Iteration order of the property table defines the positions. This is an ASSERT because
        // the write below goes by position, and one shifted entry would spoil every later check.
        // Each property receives its own name plus "!", so a mix-up names its culprit.
        ASSERT_EQ(TQMItemHeader::propertyIndex(name), static_cast<int>(position));
        h.setValueAtIndex(position, fnd::Value(name + "!"));
        ++position;
    }
    EXPECT_EQ(TQMItemHeader::propertyIndex("nope"), -1);
    EXPECT_EQ(TQMItemHeader::propertyIndex("clientid"), -1);  // names are exact
    std::vector<std::size_t> everyPosition(TQMItemHeader::kPropertyCount);
    for (std::size_t i = 0; i < everyPosition.size(); ++i) everyPosition[i] = i;
    std::vector<fnd::Value> all;
    h.appendValuesAtIndexes(everyPosition, all);
    ASSERT_EQ(all.size(), TQMItemHeader::kPropertyCount);
    position = 0;
    for (const auto& [name, cls] : TQMItemHeader::propsDict()) {
        EXPECT_EQ(h.valueForKey(name), fnd::Value(name + "!"));
        EXPECT_EQ(all[position], fnd::Value(name + "!"));
        EXPECT_EQ(h.valueAtIndex(position), fnd::Value(name + "!"));
        ++position;
    }
    std::vector<fnd::Value> picked = {fnd::Value("before")};
    // The values come back in the order asked for, not in position order, and are added behind
    // what the vector already holds.
    h.appendValuesAtIndexes({26, 0, 23}, picked);
    EXPECT_EQ(picked, (std::vector<fnd::Value>{fnd::Value("before"), fnd::Value("receiptRelatedItems!"),
                                               fnd::Value("id!"), fnd::Value("parent_sequence!")}));
    picked.clear();
    // An unset position still contributes a nil, so the output stays aligned with the requested
    // indexes.
    TQMItemHeader().appendValuesAtIndexes({20, 1}, picked);
    EXPECT_TRUE(picked.size() == 2 && picked[0].isNil() && picked[1].isNil());
    EXPECT_EQ(h.id(), "id!");
    EXPECT_EQ(h.clientId(), "clientId!");
    EXPECT_EQ(h.type(), "type!");
    EXPECT_EQ(h.category(), "category!");
    EXPECT_EQ(h.syncStatus(), "syncStatus!");
    h.setRevisionId("r2");
    EXPECT_EQ(h.valueForKey("revisionId"), fnd::Value("r2"));
    // A nil in the batch unsets its property: position 1 (clientId) becomes c2, position 5 (type)
    // is cleared, and id, which is not listed, keeps its value.
    h.setValuesAtIndexes({{1, fnd::Value("c2")}, {5, fnd::Value()}});
    EXPECT_EQ(h.clientId(), "c2");
    EXPECT_TRUE(h.valueForKey("type").isNil());
    EXPECT_EQ(h.id(), "id!");

    // Copies carry every property, the parent link too, and an assignment
    // replaces them all.
    const TQMItemHeader copy(h);
    EXPECT_EQ(copy.valueForKey("parent_id"), fnd::Value("parent_id!"));
    EXPECT_EQ(copy.valueForKey("receiptRelatedItems"), fnd::Value("receiptRelatedItems!"));
    TQMItemHeader plain;
    plain.setValueForKey("parent_sequence", fnd::Value());
    plain.setType("Line");
    TQMItemHeader target(h);
    // The source has only a type, so an assignment that merged instead of replacing would leave
    // parent_id! or expiresAt! behind.
    target = plain;
    EXPECT_TRUE(target.valueForKey("parent_id").isNil());
    EXPECT_TRUE(target.valueForKey("parent_sequence").isNil());
    EXPECT_EQ(target.type(), "Line");
    EXPECT_TRUE(target.valueForKey("expiresAt").isNil());
    // The opposite direction: a header with a single property set takes over a nearly full one.
    plain = copy;
    EXPECT_EQ(plain.valueForKey("parent_fieldName"), fnd::Value("parent_fieldName!"));
    EXPECT_EQ(plain.valueForKey("expiresAt"), fnd::Value("expiresAt!"));
}

// Only set properties are kept, in position order: writes in any order,
// unsetting by nil and setting again must read back like a full table.
TEST(ItemHeader, SetsAndUnsetsInAnyOrderReadBackByPosition) {
    TQMItemHeader h;
    std::vector<fnd::Value> model(TQMItemHeader::kPropertyCount);
    // The steps write at the end, the front and in between, unset 13 before its neighbours 14 and
    // 12 arrive, and finally unset 7, which was not set at all and must change nothing.
    const struct {
        std::size_t position;
        const char* value;  // nullptr: unset
    } steps[] = {
        {26, "last"}, {0, "first"}, {13, "middle"}, {20, "parent"}, {1, "second"}, {25, "next to last"},
        {13, nullptr}, {0, nullptr}, {14, "after middle"}, {12, "before middle"}, {13, "middle again"},
        {26, nullptr}, {5, "type"}, {23, "sequence"}, {0, "first again"}, {20, nullptr}, {7, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.position);
        const fnd::Value value = step.value ? fnd::Value(step.value) : fnd::Value();
        h.setValueAtIndex(step.position, value);
        model[step.position] = value;
        // All positions are compared after each step, since a write or removal at one position
        // could disturb the values of others.
        for (std::size_t i = 0; i < TQMItemHeader::kPropertyCount; ++i) ASSERT_EQ(h.valueAtIndex(i), model[i]) << i;
    }
    const TQMItemHeader copy(h);
    std::vector<std::size_t> everyPosition(TQMItemHeader::kPropertyCount);
    for (std::size_t i = 0; i < everyPosition.size(); ++i) everyPosition[i] = i;
    std::vector<fnd::Value> read;
    copy.appendValuesAtIndexes(everyPosition, read);
    EXPECT_EQ(read, model);
    // Eight properties remain set, at positions 0, 1, 5, 12, 13, 14, 23 and 25, and the text lists
    // them in that order while leaving out the unset ones.
    EXPECT_EQ(copy.description(),
              "Header: (id:first again, clientId:second, type:type, applicationId:before middle, client:middle again, "
              "syncStatus:after middle, parent_sequence:sequence, updatedByUserId:next to last)");
}

TEST(ItemHeader, BatchInsertFragmentQuotesValues) {
    TQMItemHeader h;
    h.setId("it's");
    // Mode 0 writes bare values and mode 1 names each one with its h_ column. Both double the
    // apostrophe, as SQL text requires, and write NULL for unset properties so that values keep
    // their column places.
    const std::string plain = h.sqlBatchInsertFragmentWithMode(0);
    EXPECT_EQ(plain.rfind("'it''s', NULL, NULL", 0), 0u);
    const std::string select = h.sqlBatchInsertFragmentWithMode(1);
    EXPECT_EQ(select.rfind("'it''s' as h_id, NULL as h_clientId", 0), 0u);
}

TEST(ItemHeader, CaseCheckedAndPlainLoads) {
    Services services;
    services.store->add(tqtest::readFixture("schemas/schema_header.json"));
    const fnd::Dictionary lower = {{"clientid", "C1"}, {"parent_fieldname", "lines"}};

    TQMItemHeader checked;
    checked.setId("old");
    // The checked load finds clientId under its lower-case key. It also writes fields the
    // dictionary lacks: id loses "old" and becomes an empty text, as type and createdAt do.
    checked.setDataFromDictionary(lower, true);
    EXPECT_EQ(checked.clientId(), "C1");
    EXPECT_EQ(checked.valueForKey("id"), fnd::Value(""));
    EXPECT_EQ(checked.valueForKey("type"), fnd::Value(""));
    EXPECT_EQ(checked.valueForKey("createdAt"), fnd::Value(""));
    EXPECT_EQ(checked.valueForKey("parent_fieldName"), fnd::Value("lines"));

    TQMItemHeader plain;
    plain.setId("old");
    // Without the check only exact names match, so the lower-case keys are ignored, and a property
    // missing from the dictionary keeps its earlier value.
    plain.setDataFromDictionary(lower, false);
    EXPECT_EQ(plain.id(), "old");
    EXPECT_TRUE(plain.valueForKey("clientId").isNil());
    EXPECT_TRUE(plain.valueForKey("parent_fieldName").isNil());

    // "ClientId" with only the first letter raised is not found by either form.
    TQMItemHeader capital;
    capital.setDataFromDictionary({{"ClientId", "C2"}}, true);
    EXPECT_EQ(capital.clientId(), "");
    // The exact key wins over the lower-case spelling.
    TQMItemHeader both;
    both.setDataFromDictionary({{"parent_fieldName", "a"}, {"parent_fieldname", "b"}}, true);
    EXPECT_EQ(both.valueForKey("parent_fieldName"), fnd::Value("a"));
    // A plain load converts through the header schema and keeps the old
    // value when the conversion gives nothing.
    TQMItemHeader dated;
    dated.setValueForKey("createdAt", fnd::Date(5.0));
    // Leaving out the flag gives the plain load. The digits become a date that many seconds after
    // 1970, while the empty text yields no date and so leaves 5.0 in place.
    dated.setDataFromDictionary({{"createdAt", ""}, {"updatedAt", "1456840800"}});
    EXPECT_EQ(dated.valueForKey("createdAt"), fnd::Value(fnd::Date(5.0)));
    EXPECT_EQ(dated.valueForKey("updatedAt"), fnd::Value(fnd::Date(1456840800.0)));
}

TEST(ItemHeader, WithoutHeaderSchema) {
    Services services;
    TQMItemHeader h;
    h.setId("keep");
    h.setDataFromDictionary({{"clientid", "C1"}}, true);  // no header schema: nothing from the fields
    EXPECT_EQ(h.id(), "keep");
    // A plain load still works without the schema but has no field type to convert by, so the text
    // is stored unchanged in a date property.
    h.setDataFromDictionary({{"createdAt", "raw"}});
    EXPECT_EQ(h.valueForKey("createdAt"), fnd::Value("raw"));
}
