/*
 * Reports messages through TQKItemReporter and checks which MessageReport rows end up in the
 * database. The fixture stores one ItemReporting definition that maps message fields to report
 * fields, marks both as primary and accepts one topic only. Reporting is asynchronous, so each
 * report is followed by a wait for idle before SQL reads the result. The tests cover the
 * one-report rule, the criterion, the reuse of definitions and a duplicate look-up that is cut
 * short.
 */
#include <string>
#include <vector>

#include "../StoreTestSupport.h"
#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/model/LocationServices.h"
#include "store/model/TQKItemReporter.h"

namespace {

using storetest::StoreFixture;
using tq::TQKItemReporter;

const char* kMessage = R"({"type":"Message","category":"talk","community":"north","fields":[
  {"name":"msgId","dataType":"string","primary":true},{"name":"author","dataType":"string"},
  {"name":"topic","dataType":"string"}]})";
const char* kReport = R"({"type":"MessageReport","category":"talk","community":"north","fields":[
  {"name":"msgKey","dataType":"string"},{"name":"authorKey","dataType":"string"},
  {"name":"latitude","dataType":"double"},{"name":"longitude","dataType":"double"}]})";
// reportFields and criteriaFields are lists of blocks, so the ReportField and MatchField schemas
// have to be opened along with this one.
const char* kReporting = R"({"type":"ItemReporting","category":"config","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"itemType","dataType":"string"},{"name":"action","dataType":"string"},
  {"name":"reportType","dataType":"string"},{"name":"sendDuplicates","dataType":"boolean"},
  {"name":"geoLocate","dataType":"int"},
  {"name":"reportFields","dataType":"list","listElementType":"block","blockType":"ReportField"},
  {"name":"criteriaFields","dataType":"list","listElementType":"block","blockType":"MatchField"}]})";
const char* kReportField = R"({"type":"ReportField","category":"block","community":"north","fields":[
  {"name":"field","dataType":"string"},{"name":"statement","dataType":"string"},
  {"name":"key","dataType":"string"},{"name":"isPrimary","dataType":"boolean"}]})";
const char* kMatchField = R"({"type":"MatchField","category":"block","community":"north","fields":[
  {"name":"field","dataType":"string"},{"name":"valueList","dataType":"list","listElementType":"string"}]})";

// Gives every report the same position, latitude first, so the stored latitude can be compared
// with a fixed text.
class FixedLocation : public tq::LocationServices {
  public:
    std::optional<std::pair<double, double>> currentLocation() const override {
        return std::make_pair(59.9, 10.75);
    }
};

class ItemReporterTest : public StoreFixture {
  protected:
    // The definition is persisted before any test can report, because the reporter reads it from
    // the store.
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kMessage, kReport, kReporting, kReportField, kMatchField}));
        auto definition = store->itemInstanceForTypeName("ItemReporting");
        definition->setValueForKey("code", fnd::Value("R1"));
        definition->setValueForKey("itemType", fnd::Value("Message"));
        definition->setValueForKey("action", fnd::Value(""));
        definition->setValueForKey("reportType", fnd::Value("MessageReport"));
        // With this set and a location service present, the report row receives the latitude.
        definition->setValueForKey("geoLocate", fnd::Value(1));
        fnd::Array fields;
        // Pairs of report field and message key: msgKey is filled from msgId and authorKey from
        // author. Both are primary, so both values enter the report's client id.
        for (const auto& [field, key] : std::vector<std::pair<const char*, const char*>>{{"msgKey", "msgId"},
                                                                                         {"authorKey", "author"}}) {
            auto f = store->itemInstanceForTypeName("ReportField");
            f->setValueForKey("field", fnd::Value(field));
            f->setValueForKey("key", fnd::Value(key));
            f->setValueForKey("isPrimary", fnd::Value(true));
            fields.push_back(fnd::Value(f));
        }
        definition->setValueForKey("reportFields", fnd::Value(fields));
        // A message is reported only if its topic is in the list. The message helper uses news
        // unless told otherwise, so a test must pass another topic to fail this criterion.
        auto criterion = store->itemInstanceForTypeName("MatchField");
        criterion->setValueForKey("field", fnd::Value("topic"));
        criterion->setValueForKey("valueList", fnd::Value(fnd::Array{fnd::Value("news")}));
        definition->setValueForKey("criteriaFields", fnd::Value(fnd::Array{fnd::Value(criterion)}));
        ASSERT_TRUE(store->persistItem(definition));
        reporter = std::make_shared<TQKItemReporter>(store);
    }
    // The location service is shared by the whole process, so it is cleared here to keep a fixed
    // position from reaching later tests.
    void TearDown() override {
        tq::LocationServices::setShared(nullptr);
        StoreFixture::TearDown();
    }
    tq::TQMItemPtr message(const std::string& id, const std::string& author, const std::string& topic = "news") {
        auto m = store->itemInstanceForTypeName("Message");
        m->setValueForKey("msgId", fnd::Value(id));
        m->setValueForKey("author", fnd::Value(author));
        m->setValueForKey("topic", fnd::Value(topic));
        return m;
    }
    // Returns only after the reporter's work has finished, so the caller can query the tables at
    // once. The assertion leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE around the
    // calls.
    void report(const tq::TQMItemPtr& item) {
        reporter->reportItem(item);
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    }
    std::string reports() { return readOne("select count(*) from north_talk_MessageReport"); }
    std::shared_ptr<TQKItemReporter> reporter;
};

TEST_F(ItemReporterTest, OneReportPerPrimaryValuesAndCriteriaApply) {
    tq::LocationServices::setShared(std::make_shared<FixedLocation>());
    ASSERT_NO_FATAL_FAILURE(report(message("A1", "42")));
    EXPECT_EQ(reports(), "1");
    // The client id is built from the primary values, A1 and 42, and this is what makes a second
    // report of the same message recognisable.
    EXPECT_EQ(readOne("select h_clientId from north_talk_MessageReport"), "report-A1~42");
    EXPECT_EQ(readOne("select latitude from north_talk_MessageReport"), "59.9");
    ASSERT_NO_FATAL_FAILURE(report(message("A1", "42")));          // same values: nothing
    ASSERT_NO_FATAL_FAILURE(report(message("B7", "1", "sport")));  // fails the criterion
    EXPECT_EQ(reports(), "1");
    ASSERT_NO_FATAL_FAILURE(report(message("A", "142")));  // ran together these would collide
    // Without a separator both pairs would read A142 and the second would pass for a duplicate; as
    // A1~42 and A~142 they stay apart.
    EXPECT_EQ(reports(), "2");
    // Four messages have been reported with a single query, so the definitions of a type are kept
    // after the first look-up.
    EXPECT_EQ(reporter->definitionQueries(), 1u);

    auto other = store->itemInstanceForTypeName("MessageReport");  // no definition for this type
    ASSERT_NO_FATAL_FAILURE(report(other));
    ASSERT_NO_FATAL_FAILURE(report(other));
    // One query for Message plus two for MessageReport: an empty result is not kept, and a type
    // without a definition is looked up on each report.
    EXPECT_EQ(reporter->definitionQueries(), 3u);
    // A tilde inside a value is escaped and a backslash is doubled. The single value a~b therefore
    // can't give the same id as the two values a and b.
    EXPECT_EQ(TQKItemReporter::reportClientId({"a~b", "c\\"}), "report-a\\~b~c\\\\");
    EXPECT_EQ(TQKItemReporter::reportClientId({"A1"}), "report-A1");
}

// The look-up for a report of the same values cut at its time limit writes
// no report again over the one sent.
TEST_F(ItemReporterTest, ACutLookupForTheSentReportWritesNone) {
    tq::LocationServices::setShared(std::make_shared<FixedLocation>());
    ASSERT_NO_FATAL_FAILURE(report(message("A1", "42")));
    // Adds 5000 rows, F1 to F5000, to give the look-up more to read when the time limit applies.
    // None of them shares a key with the report under test.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_talk_MessageReport (h_clientId, msgKey, authorKey) "
                      "select 'F' || i, 'F' || i, 'F' || i from n"));
    // A report written from now on would have no position, so a latitude that is still 59.9 at the
    // end shows that the first row was not replaced.
    tq::LocationServices::setShared(nullptr);
    {
        // The limit lives only in this block, so the closing query runs without it and can't be
        // cut itself.
        storetest::ScopedReadTimeLimit limit(1e-6);
        ASSERT_NO_FATAL_FAILURE(report(message("A1", "42")));
    }
    EXPECT_EQ(readOne("select latitude from north_talk_MessageReport where h_clientId = 'report-A1~42'"), "59.9");
}

TEST_F(ItemReporterTest, UsageMetricsWithoutDefinitionCreateNothing) {
    // Covers both entry points, a single metric and a list of them. Neither has a matching
    // definition, so no report row may appear once the work is done.
    reporter->reportItemForUXMetric(fnd::Dictionary{{"Type", fnd::Value("Open")}});
    reporter->reportUXMetrics(fnd::Array{fnd::Value(fnd::Dictionary{{"Type", fnd::Value("Open")}})});
    ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    EXPECT_EQ(reports(), "0");
}

}  // namespace
