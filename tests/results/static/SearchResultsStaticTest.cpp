// Rows held in memory: sections, merging, removal and in-place updates.
#include <gtest/gtest.h>

#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsAggregated.h"
#include "results/TQMSearchResultsStatic.h"

using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMSearchResultsStatic;
using resultstest::ids;
using resultstest::titles;

namespace {

// Checks result rows held in memory: how they are grouped under section titles, and what merging,
// removing and updating do to them. The tests build visits from this schema, hand them to a
// TQMSearchResultsStatic, mostly with a section field and the fixture's store, and read sections,
// counts and index paths back. Identity matters throughout: "code" is the primary value, separate
// from the client id and the revision in the header, and several tests change one of these while
// keeping another to show which is compared.
const char* kVisit = R"({"type":"Visit","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"city","dataType":"string"},
  {"name":"rank","dataType":"int"},
  {"name":"day","dataType":"date"}]})";

class SearchResultsStaticTest : public resultstest::ResultsStoreFixture {
protected:
    SearchResultsStaticTest() : ResultsStoreFixture(kVisit) {}
    // Nil arguments are not set at all, so such a row has no value for that field and falls into
    // the null section when grouped by it. Each row starts at revision r1; a test that needs a
    // newer copy raises it to r2 itself.
    ItemPtr visit(const std::string& clientId, const std::string& code, fnd::Value city = {}, fnd::Value rank = {},
                  fnd::Value day = {}, const std::string& type = "Visit") {
        auto item = tq::TQMItem::initWithItemSchema(schema);
        item->header()->setClientId(clientId);
        item->header()->setType(type);
        item->header()->setRevisionId("r1");
        item->setValueForKey("code", fnd::Value(code));
        if (!city.isNil()) item->setValueForKey("city", city);
        if (!rank.isNil()) item->setValueForKey("rank", rank);
        if (!day.isNil()) item->setValueForKey("day", day);
        return item;
    }
    tq::TQMSchemaFieldPtr field(const std::string& name) { return schema->schemaFieldForField(name); }
};

TEST_F(SearchResultsStaticTest, NumberSectionsFollowTheFieldsOrderWithNullFirst) {
    TQMSearchResultsStatic r({visit("a", "A", {}, 10), visit("b", "B", {}, 2), visit("c", "C"), visit("d", "D", {}, 2)},
                             field("rank"), store);
    // The ranks 10, 2, none and 2 are ordered as numbers. Ordered as text, "10" would come before
    // "2".
    EXPECT_EQ(titles(r), (std::vector<std::string>{"", "2", "10"}));
    EXPECT_TRUE(r.sectionKeys()[0].isNull());
    // Rows of equal rank keep the order in which they were passed in.
    EXPECT_EQ(ids(*r.itemsInSection(1)), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(r.count(), 4);
    EXPECT_EQ(r.firstSegmentKey(), field("rank"));
}

TEST_F(SearchResultsStaticTest, RemovedRowCanBeMergedBackIntoItsSortedSection) {
    TQMSearchResultsStatic r({visit("a", "A", "Oslo"), visit("b", "B", "Bergen")}, field("city"), store);
    auto twin = visit("a2", "A", "Oslo");  // same primary values, another client id
    r.mergeResults({twin}, field("city"), store);
    EXPECT_EQ(r.count(), 2) << "refused while the row is present";

    // Bergen sorts before Oslo, so row A is in section 1. The probe has no city, so the lookup
    // works without a value for the section field.
    ASSERT_EQ(r.indexForItem(*visit("a", "A")), (fnd::IndexPath{1, 0}));
    r.removeObjectAtIndexPath({1, 0});
    EXPECT_EQ(r.numberOfRowsInSection(1), 0);
    EXPECT_EQ(r.titleForHeaderInSection(1), "Oslo") << "an emptied section stays";
    EXPECT_FALSE(r.isEmpty());

    // With row A gone its primary value is free again, so the twin refused above is now taken. It
    // lands in the emptied Oslo section instead of opening a second one.
    r.mergeResults({twin}, field("city"), store);
    EXPECT_EQ(r.indexForItem(*twin), (fnd::IndexPath{1, 0}));
    EXPECT_EQ(titles(r), (std::vector<std::string>{"Bergen", "Oslo"}));
}

TEST_F(SearchResultsStaticTest, DateSectionsAreWholeDaysInOrder) {
    const fnd::Date tuesday(1709629200.0);  // 2024-03-05 09:00 UTC
    // The rows are passed out of date order: c is 24 hours after a, while b, at 17:30 UTC, is
    // still on a's day. Row n has no day, so it heads the list under an empty title.
    TQMSearchResultsStatic r({visit("c", "C", {}, {}, fnd::Date(1709629200.0 + 86400)),
                              visit("a", "A", {}, {}, tuesday), visit("n", "N"),
                              visit("b", "B", {}, {}, tuesday.byAdding(8.5 * 3600))},
                             field("day"), store);
    EXPECT_EQ(titles(r), (std::vector<std::string>{"", "Tuesday, March 5, 2024", "Wednesday, March 6, 2024"}));
    EXPECT_EQ(ids(*r.itemsInSection(1)), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SearchResultsStaticTest, SingleSectionTellsNoneFromEmpty) {
    // No list at all and a list of zero rows look alike through the section count, row count,
    // title and row access. Here isEmpty and itemsInSection tell them apart. Since isEmpty is
    // false for a list of zero rows, use count to ask whether there are rows.
    auto none = TQMSearchResultsStatic::singleSection(std::nullopt);
    auto empty = TQMSearchResultsStatic::singleSection(Items{});
    for (const auto& r : {none, empty}) {
        EXPECT_EQ(r->numberOfSections(), 1);
        EXPECT_EQ(r->count(), 0);
        EXPECT_EQ(r->titleForHeaderInSection(0), "");
        EXPECT_EQ(r->objectForRowAtIndexPath({0, 0}), nullptr);
    }
    EXPECT_TRUE(none->isEmpty());
    EXPECT_FALSE(none->itemsInSection(0));
    EXPECT_FALSE(empty->isEmpty());
    EXPECT_TRUE(empty->itemsInSection(0));
}

TEST_F(SearchResultsStaticTest, OutOfRangePathsAreClamped) {
    TQMSearchResultsStatic r({visit("a", "A", "Bergen"), visit("b", "B", "Bergen"), visit("c", "C", "Oslo")},
                             field("city"), store);
    struct Case {
        fnd::IndexPath path;
        std::string expected;
    };
    // An index out of range becomes 0, not the last valid one. Section 5 falls back to Bergen,
    // where row 1 is b; the last section, Oslo, would have given c. Row 9 of Bergen likewise gives
    // a, not b.
    for (const Case& c : {Case{{1, 0}, "c"}, Case{{5, 1}, "b"}, Case{{0, 9}, "a"}, Case{{1, 3}, "c"}}) {
        auto item = r.objectForRowAtIndexPath(c.path);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->header()->clientId(), c.expected) << c.path.description();
    }
    // Questions about a whole section do not fall back: an unknown section has no rows, no title
    // and no items.
    EXPECT_EQ(r.numberOfRowsInSection(2), 0);
    EXPECT_FALSE(r.titleForHeaderInSection(2));
    EXPECT_FALSE(r.itemsInSection(-1));
}

TEST_F(SearchResultsStaticTest, UpdateResultsWithItemsInPlaceOnlyWhileSectionsHold) {
    struct Case {
        const char* name;
        bool sectioned;
        std::string newCity;
        bool expected;
        std::string cityOfB;  // after the update
        std::int64_t count;
    };
    // With a still in Oslo, a and b are replaced and n is added, which gives 3 rows. With a moved
    // to Rome, or with no section field, the answer is false, b stays as it was and the count is
    // still 2.
    const Case cases[] = {
        {"same section", true, "Oslo", true, "Oslo", 3},
        {"changed section", true, "Rome", false, "Bergen", 2},
        {"no field", false, "Oslo", false, "Bergen", 2},
    };
    for (const auto& c : cases) {
        TQMSearchResultsStatic r({visit("a", "A", "Oslo"), visit("b", "B", "Bergen")},
                                 c.sectioned ? field("city") : nullptr, store);
        auto newA = visit("a", "A", c.newCity);
        auto newB = visit("b", "B", "Bergen");
        // This copy differs from the held row b in its revision alone, which is enough for
        // containsExactItem to tell whether b was replaced.
        newB->header()->setRevisionId("r2");
        auto fresh = visit("n", "N", "Oslo");
        EXPECT_EQ(r.updateResultsWithItems({newA, newB, fresh}), c.expected) << c.name;
        EXPECT_EQ(r.count(), c.count) << c.name;
        EXPECT_EQ(r.containsExactItem(*newB), c.expected) << c.name << ": later items untouched on NO";
        // Compares pointers: the object passed in is now the row itself, whereas updateItem copies
        // into the object already held.
        if (c.expected) { EXPECT_EQ(r.objectForRowAtIndexPath(*r.indexForItem(*newA)), newA) << c.name; }
    }
}

TEST_F(SearchResultsStaticTest, UpdateItemRefreshesTheRowObjectWithoutMovingIt) {
    auto a = visit("a", "A", "Oslo");
    TQMSearchResultsStatic r({a, visit("b", "B", "Bergen")}, field("city"), store);
    auto changed = visit("a", "A", "Rome");
    changed->header()->setRevisionId("r2");
    EXPECT_FALSE(r.containsExactItem(*changed));
    // The row keeps its path although its city is now Rome, so after this call a section's title
    // can disagree with the values of its rows.
    EXPECT_EQ(r.updateItem(*changed), (fnd::IndexPath{1, 0}));
    EXPECT_EQ(a->valueForKey("city").string(), "Rome") << "holders of the row object see the values";
    EXPECT_TRUE(r.containsExactItem(*changed));
    EXPECT_EQ(r.titleForHeaderInSection(1), "Oslo");
    // An item with no matching row is skipped, so fewer paths than items can come back.
    EXPECT_EQ(r.updateItems({visit("zz", "Z"), changed}), (std::vector<fnd::IndexPath>{{1, 0}}));
}

TEST_F(SearchResultsStaticTest, MergeByTypeKeepsFirstMetOrderAndClientIdIdentity) {
    TQMSearchResultsStatic r;
    // Here the client id decides. Row c stays although it shares code A with the first row, while
    // the second a is dropped although its type and code differ. The sections are not sorted, or
    // Call would come before Visit.
    r.mergeResultSegmentedByType({visit("a", "A", {}, {}, {}, "Visit"), visit("b", "B", {}, {}, {}, "Call"),
                                  visit("c", "A", {}, {}, {}, "Visit"), visit("a", "X", {}, {}, {}, "Call")});
    EXPECT_EQ(titles(r), (std::vector<std::string>{"Visit", "Call"}));
    EXPECT_EQ(ids(r.items()), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(r.allItems().size(), 3u);
}

TEST_F(SearchResultsStaticTest, IndexForItemByFieldsAndDistinctValues) {
    TQMSearchResultsStatic r({visit("a", "A", "Oslo"), visit("b", "B", "Bergen"), visit("c", "C", "Oslo")},
                             field("city"), store);
    // The probe's code is compared with each row's city, so the two field names may differ. Both a
    // and c match Oslo, and the first of them is returned.
    auto probe = visit("p", "Oslo");
    EXPECT_EQ(r.indexForItem(*probe, "code", "city"), (fnd::IndexPath{1, 0}));
    EXPECT_FALSE(r.indexForItem(*probe, "missing", "city")) << "a missing value never matches";
    auto values = r.distinctValuesForField("city");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 2u);
}

// The values of rows that are not all there (a failed read, alone or as a
// member of an aggregate) are none, never a list short of some values.
TEST_F(SearchResultsStaticTest, ValuesOfAFailedReadAreNoneNotAShortList) {
    auto whole = std::make_shared<TQMSearchResultsStatic>(Items{visit("a", "A", fnd::Value("Oslo"))}, nullptr, store);
    auto cut = std::make_shared<TQMSearchResultsStatic>(Items{visit("b", "B", fnd::Value("Rome"))}, nullptr, store);
    // The flag is set after the rows are in, so this result still holds row b while its read
    // counts as failed.
    cut->setReadFailed();
    using tq::results::TQMSearchResultsAggregated;
    using Members = TQMSearchResultsAggregated::Members;
    const struct {
        const char* set;
        std::shared_ptr<tq::results::TQMSearchResults> results;
        bool read;
    } cases[] = {
        {"whole", whole, true},
        {"failed after some rows", cut, false},
        {"failed before any", TQMSearchResultsStatic::readFailed(), false},
        {"aggregate of whole members", TQMSearchResultsAggregated::create(Members{whole, whole}), true},
        {"aggregate with a failed member", TQMSearchResultsAggregated::create(Members{whole, cut}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(c.results->distinctValuesForField("city").has_value(), c.read);
    }
}

}  // namespace
