/*
 * Runs named relationships from a source item to the items they lead to, and checks both the rows
 * and the SQL text behind them. A name can be one step, a dotted path of steps or a
 * comma-separated union, and the tests cover filters, sorting, quoting, SQL dialects and
 * background calls for these. Expected orders rest on the fixture's Contact list settings, which
 * section by status and then order by last name. Tests that install a process-wide service or
 * results maker remove it again before their first fatal check.
 */
#include <memory>

#include "SearchFixture.h"
#include "results/StoreMakers.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/TQMStatementServices.h"
#include "store/StoreStatementServices.h"

namespace {

using searchtest::SearchFixture;
using Strings = std::vector<std::string>;

class RelationTraversalTest : public SearchFixture {};

TEST_F(RelationTraversalTest, OneStepFollowsTheTargetsListSettings) {
    // A1 has code K1, which C1, C2 and C3 carry. Closed sorts before Open, so C2 comes first, then
    // Smith (C3) before Young (C1).
    auto results = store->itemsWithRelationNamed("accountContacts", item("Account", "A1"));
    // Sectioned by status (ascending), then ordered by last name.
    EXPECT_EQ(ids(results), (Strings{"C2", "C3", "C1"}));
    EXPECT_EQ(results->segmentedBy(), std::optional<std::string>("status"));
    // Taken from the to-type, the to-fields are the current side.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("accountContacts", item("Contact", "C4"))), (Strings{"A'2"}));
}

TEST_F(RelationTraversalTest, PathIsOneStatementAndTakesTheQueryFilterOnItsLastTable) {
    log->lines();
    // Earlier queries are in the log too, so the test compares the count before and after. A
    // difference of one shows that the path ran as a single joined statement, not as one query per
    // contact.
    const int before = linesStartingWith("Time to query");
    auto results = store->itemsWithRelationNamed("accountContacts.contactAppointments", item("Account", "A1"));
    // K1's contacts have the keys P1, P2 and P3. M1 points to P1 and M2 to P3, while M3 points to
    // P4, a contact of the other account.
    EXPECT_EQ(ids(results), (Strings{"M1", "M2"}));
    EXPECT_EQ(linesStartingWith("Time to query") - before, 1);

    // Comparison code 8 is rendered as "=", as the SQL check further down shows.
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("subject", fnd::Value("Review"), 8));
    auto query = store->queryForItemsWithSingleRelationNamed("accountContacts.contactAppointments",
                                                             item("Account", "A1"), {}, filter, "", false, "", "",
                                                             false);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->resultType, "Appointment");
    // Tables are numbered along the path, so Contact is t1 and Appointment, the last step, is t2.
    // The caller needs this alias to refer to the result rows.
    EXPECT_EQ(query->resultTable, "t2");
    // A match at position 0 makes this a starts-with test. The join could yield an appointment
    // several times, which the distinct prevents.
    EXPECT_EQ(query->sql.rfind("select distinct t2.* from north_sales_Contact t1, north_sales_Appointment t2 where ", 0),
              0u)
        << query->sql;
    EXPECT_NE(query->sql.find("t2.'contactId' = t1.'contactId'"), std::string::npos) << query->sql;
    // The filter names no step of the path; its field is tied to t2, the last table, and the
    // default limit of 250 follows it.
    EXPECT_NE(query->sql.find(" and (t2.'subject' = 'Review') limit 250"), std::string::npos) << query->sql;
    EXPECT_TRUE(filter->queryFilterClauses()[0]->table().empty() ||
                filter->queryFilterClauses()[0]->table() == "t");  // the caller's filter is left alone
    EXPECT_EQ(ids(store->itemsWithRelationNamed("accountContacts.contactAppointments", item("Account", "A1"), filter)),
              (Strings{"M2"}));
}

TEST_F(RelationTraversalTest, UnionListsAnItemFoundByBothOnce) {
    // K1's contacts, then the EU contacts (C1, C2 again): each once.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("accountContacts,regionContacts", item("Account", "A1"))),
              (Strings{"C2", "C3", "C1"}));
    // The order comes from where an item is first found, with no new sort over the whole union.
    // The region step gives C2 and C1, and the account step then adds just C3, although C3 would
    // sort before C1.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("regionContacts,accountContacts", item("Account", "A1"))),
              (Strings{"C2", "C1", "C3"}));
}

// Section and order fields from the list settings reach the statement only
// as column names: any other text is refused and the rest of the query runs.
TEST_F(RelationTraversalTest, SortFieldsThatAreNoColumnNamesAreRefused) {
    // Each case spoils a single field and keeps the others valid, so a failure points to the field
    // that got through.
    const struct {
        const char* sectionBy;
        const char* orderBy;
        // The default lets the first three cases leave out the grouping.
        const char* groupBy = "";
    } cases[] = {
        {"status", "lastName limit 0 --"},
        {"status limit 0 --", "lastName"},
        {"status", "lastName; DELETE FROM north_sales_Contact"},
        {"status", "lastName", "h_clientId limit 0 --"},
        {"status", "lastName", "h_clientId having 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sectionBy) + " / " + c.orderBy + " / " + c.groupBy);
        auto query = store->queryForItemsWithSingleRelationNamed("accountContacts", item("Account", "A1"), {},
                                                                 nullptr, c.sectionBy, false, c.groupBy, c.orderBy,
                                                                 false);
        ASSERT_TRUE(query);
        // The statement's own "limit 250" does not contain "limit 0", so a match can come only
        // from the case's text.
        EXPECT_EQ(query->sql.find("limit 0"), std::string::npos) << query->sql;
        EXPECT_EQ(query->sql.find("having"), std::string::npos) << query->sql;
        EXPECT_EQ(query->sql.find("DELETE"), std::string::npos) << query->sql;
        // Running the query matters as well as reading it: an accepted "limit 0" would give no
        // rows, so three contacts show that the bad field was dropped and the statement stayed
        // valid.
        auto results = store->itemsWithSingleRelationNamed("accountContacts", item("Account", "A1"), {}, nullptr,
                                                           c.sectionBy, false, c.groupBy, c.orderBy, false, false);
        EXPECT_EQ(ids(results).size(), 3u);
    }
}

TEST_F(RelationTraversalTest, NegatedLiteralIsNotEquals) {
    auto query = store->queryForItemsWithSingleRelationNamed("openContacts", item("Account", "A1"), {}, nullptr, "",
                                                             false, "", "", false);
    ASSERT_TRUE(query);
    // The from-side entry is the quoted text "Closed" with a leading "!", paired by position with
    // status. The quotes make it a literal instead of a column of Account, and the "!" turns the
    // comparison into "!=".
    EXPECT_NE(query->sql.find("t1.'status' != 'Closed'"), std::string::npos) << query->sql;
    // C2 is the closed contact of K1, so C3 and C1 remain.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("openContacts", item("Account", "A1"))), (Strings{"C3", "C1"}));
}

TEST_F(RelationTraversalTest, BlockPathOnTheItemsSideQuotesItsClientId) {
    // The doubled quote is SQL's escape, so the note's parent is the account with client id A'2.
    // Its topic equals the last name of C3.
    ASSERT_TRUE(write("insert into north_block_Note (h_clientId, parent_id, parent_type, parent_fieldName, topic) "
                      "values ('N1', 'A''2', 'Account', 'notes', 'Smith')"));
    auto query = store->queryForItemsWithSingleRelationNamed("noteContacts", item("Account", "A'2"), {}, nullptr, "",
                                                             false, "", "", false);
    ASSERT_TRUE(query);
    // The client id is written into the subquery as text here, so its quote has to be doubled or
    // the statement would end early.
    EXPECT_NE(query->sql.find("north_block_Note b1 where b1.parent_id = 'A''2'"), std::string::npos) << query->sql;
    // C3 belongs to account K1, yet it is found from A'2, because noteContacts matches the note's
    // topic to the last name and ignores account codes.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("noteContacts", item("Account", "A'2"))), (Strings{"C3"}));
    // A1 has no notes, so the subquery supplies no topic to match.
    EXPECT_TRUE(store->itemsWithRelationNamed("noteContacts", item("Account", "A1"))->allItems().empty());
}

TEST_F(RelationTraversalTest, ServerDialectReadsViewsWithBareColumns) {
    auto contact = store->itemSchemaByNameForItemType("Contact");
    // The view name is set on the store's schema object, not on a copy for this query. It is
    // cleared straight after the query is built, ahead of the ASSERT that could leave the test
    // early.
    contact->setViewName("contact_view");
    // The 1 near the end picks the dialect. Contact is then read through its view, Appointment,
    // which has no view name, keeps its table name, and columns lose their quotes.
    auto query = store->queryForItemsWithSingleRelationNamed("accountContacts.contactAppointments",
                                                             item("Account", "A1"), {}, nullptr, "", false, "", "",
                                                             false, 1, false);
    contact->setViewName("");
    ASSERT_TRUE(query);
    EXPECT_NE(query->sql.find("from contact_view t1, north_sales_Appointment t2"), std::string::npos) << query->sql;
    EXPECT_NE(query->sql.find("t2.contactId = t1.contactId"), std::string::npos) << query->sql;
}

TEST_F(RelationTraversalTest, DynamicFormGivesTheSameRowsThroughTheResultsMaker) {
    auto query = store->queryForItemsWithSingleRelationNamed("accountContacts", item("Account", "A1"), {}, nullptr, "",
                                                             false, "", "", false, 0, true);
    ASSERT_TRUE(query);
    // With the last argument true the statement has no select list and no limit. It is the core
    // that searchItemsWithSelectCore takes together with the alias t1.
    EXPECT_EQ(query->sql.rfind("from north_sales_Contact t1 where ", 0), 0u) << query->sql;
    EXPECT_EQ(query->sql.find("limit"), std::string::npos);
    // The maker is shared by the whole process. It is set back to null before the assertion, so a
    // failure here cannot leave it registered for tests that expect none.
    tq::results::registerStoreMakers();
    auto dynamic = store->searchItemsWithSelectCore(query->sql, std::string("t1"), true, {}, "", "Contact", false);
    tq::TQMDataManager::setDynamicResultsMaker(nullptr);
    ASSERT_NE(dynamic, nullptr);
    auto rows = ids(dynamic->allItems());
    // Sorting makes the comparison depend on which rows came back and not on their order.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Strings{"C1", "C2", "C3"}));
}

TEST_F(RelationTraversalTest, UnknownRelationshipsGiveEmptyResultsAndALine) {
    EXPECT_TRUE(store->itemsWithRelationNamed("nope", item("Account", "A1"))->allItems().empty());
    // An unknown name in the second step empties the whole path, even though the first step is
    // valid.
    EXPECT_TRUE(store->itemsWithRelationNamed("accountContacts.nope", item("Account", "A1"))->allItems().empty());
    EXPECT_TRUE(log->contains("Unable to locate relationship schema for nope"));
    EXPECT_EQ(store->itemFromRelationship("nope", item("Account", "A1")), nullptr);
    // A single step has no middle item to serve as the map, so the answer is no value instead of
    // an empty list.
    EXPECT_FALSE(store->itemsAndMapsWithRelationNamed("accountContacts", item("Account", "A1")).has_value());
}

TEST_F(RelationTraversalTest, ItemsAndMapsPairEachMapWithItsFirstItem) {
    auto pairs = store->itemsAndMapsWithRelationNamed("accountContacts.contactAppointments", item("Account", "A1"));
    ASSERT_TRUE(pairs.has_value());
    Strings seen;
    for (const auto& pair : *pairs) {
        // "map" holds the contact on the way and "item" the appointment reached through it.
        seen.push_back(pair["map"].objectAs<tq::TQMItem>()->header()->clientId() + ">" +
                       pair["item"].objectAs<tq::TQMItem>()->header()->clientId());
    }
    // Pairs follow the contact order C2, C3, C1. C2 has no appointment and therefore gives no
    // pair.
    EXPECT_EQ(seen, (Strings{"C3>M2", "C1>M1"}));
}

TEST_F(RelationTraversalTest, BackgroundFormsAnswerOnTheCallersQueueAndNeedAHandler) {
    std::shared_ptr<tq::TQMSearchResultsStatic> results;
    store->itemsWithRelationNamed("accountContacts", item("Account", "A1"), nullptr,
                                  [&results](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) { results = r; });
    std::shared_ptr<tq::TQMItem> first;
    store->itemWithRelationNamed("account", item("Contact", "C1"),
                                 [&first](const std::shared_ptr<tq::TQMItem>& i) { first = i; });
    // An empty handler must be tolerated, and the two calls before it must still answer.
    store->itemsWithRelationNamed("accountContacts", item("Account", "A1"), nullptr, tq::TQMDataManager::ResultsHandler());
    // The order matters: the background work has to finish before its answers are waiting on the
    // main queue to be drained.
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(ids(results), (Strings{"C2", "C3", "C1"}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->header()->clientId(), "A1");
}

TEST_F(RelationTraversalTest, StatementsFollowRelationsThroughTheStore) {
    tq::TQMStatementServices::setShared(std::make_shared<tq::StoreStatementServices>(store));
    // The path leads to several contacts, and the value is that of the first in list order, C2,
    // whose last name is Adams.
    auto value = tq::TQMStatementEvaluator::valueForStatement(item("Account", "A1"), std::string("accountContacts.lastName"));
    tq::TQMStatementServices::setShared(nullptr);
    EXPECT_EQ(value, fnd::Value("Adams"));
}

// Uses the static helpers alone, so it needs no store and no fixture.
TEST(RelationComparisons, SidesAndCodes) {
    auto rel = tq::TQMRelationshipSchema::initWithJSONString(
        R"({"name":"r","fromType":"A","toType":"B","fromField":["f0","f1"],"toField":["t0"]})");
    // Equal flags pick the from-field and differing flags the to-field. Index 3 lies past the end
    // of both lists and gives an empty string.
    EXPECT_EQ(tq::TQMDataManager::relation(*rel, 1, false, false), "f1");
    EXPECT_EQ(tq::TQMDataManager::relation(*rel, 0, true, true), "f0");
    EXPECT_EQ(tq::TQMDataManager::relation(*rel, 0, true, false), "t0");
    EXPECT_EQ(tq::TQMDataManager::relation(*rel, 3, false, true), "");
    EXPECT_EQ(tq::TQMDataManager::comparisonFromField(nullptr, nullptr, *rel, false, 1, 1), 8u);
    EXPECT_EQ(tq::TQMDataManager::comparisonFromField(nullptr, nullptr, *rel, true, 3, 1), 9u);
    EXPECT_FALSE(tq::TQMDataManager::isDimensionMatch(nullptr, nullptr));
}

}  // namespace
