// The filtered item model over a real store: a "FilteredItemModelSQLiteQuery"
// Function over Orders, newest first, without cancelled ones; changes come
// from store saves and deletions and from the discussion notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/ResultsTestSupport.h"
#include "results/TQKFilteredItemModel.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsFilteredItemModel.h"
#include "results/live/LiveTestSupport.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"

namespace {

using tq::results::TQKFilteredItemModel;
using tq::results::TQMSearchResultsFilteredItemModel;

// Runs a filtered item model against a store seeded with five orders and checks which calls its
// owner hears, in what order and with which indexes. The fixture seeds the store, and a test then
// makes a model, changes data and settles before it compares the recorded events with the rows.
// RecordingOwner keeps a second copy of the list, built from the calls alone between loads, so a
// wrong index shows as a difference from the model. The later tests reach the model through
// TQMFunction::allItemsFromFunctionItem and look at it as a result set, including row limits,
// failed loads and release.
const char* kLiveOrder = R"({"type":"Order","category":"sales","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"orderNo","dataType":"string","primary":true},
  {"name":"status","dataType":"string"},
  {"name":"placedAt","dataType":"date"},
  {"name":"total","dataType":"decimal"}]})";

// Keeps its own list by applying every call, as a table view would, and
// checks after each call that the model agrees with it.
class RecordingOwner : public tq::results::TQKFilteredItemModelDelegate {
  public:
    // The index is the position the row will take, so an index equal to rows.size() appends. The
    // copy has to change before note runs, because note compares it with the model.
    void didInsertItem(const std::shared_ptr<tq::TQMItem>& item, std::int64_t index) override {
        rows.insert(rows.begin() + index, id(item));
        note("insert " + id(item) + "@" + std::to_string(index));
    }
    // Keeps the item it was handed, so a test can tell which version came with the removal. An
    // index outside the copy erases nothing; the stale row then shows up as a disagreement in
    // note.
    void didRemoveItem(const std::shared_ptr<tq::TQMItem>& item, std::int64_t index) override {
        removedVersions.push_back(item);
        if (index >= 0 && index < static_cast<std::int64_t>(rows.size())) rows.erase(rows.begin() + index);
        note("remove " + id(item) + "@" + std::to_string(index));
    }
    // An update replaces the row at its index and never moves it; a row whose sort position
    // changes arrives as a remove followed by an insert.
    void didUpdateItem(const std::shared_ptr<tq::TQMItem>& item, std::int64_t index) override {
        if (index >= 0 && index < static_cast<std::int64_t>(rows.size())) rows[index] = id(item);
        note("update " + id(item) + "@" + std::to_string(index));
    }
    // The items are what the load delivered, before the model's filter, so there can be more of
    // them than rows: five items for four rows in the unfiltered case. The copy is therefore
    // refilled from the model's array and not from items, which makes it the new starting point
    // for the single-row calls that follow.
    void didUpdateData(const std::vector<std::shared_ptr<tq::TQMItem>>& items) override {
        loaded.push_back(items.size());
        rows.clear();
        if (auto m = model.lock())
            for (const auto& item : m->array()) rows.push_back(id(item));
        note("data " + std::to_string(items.size()));
    }
    void didFailToLoad() override { note("failed"); }
    bool implementsShouldScrollToIndex() const override { return scrolls; }
    void shouldScrollToIndex(std::int64_t index) override { note("scroll " + std::to_string(index)); }

    static std::string id(const std::shared_ptr<tq::TQMItem>& item) { return item->header()->clientId(); }
    // Logs the event, then compares the copy with the model's rows. This relies on the model
    // having changed its own list before it calls the owner. Without a live model the comparison
    // is skipped and the event is still logged.
    void note(const std::string& event) {
        events.push_back(event);
        if (auto m = model.lock()) {
            std::vector<std::string> held;
            for (const auto& item : m->array()) held.push_back(id(item));
            if (held != rows) disagreements.push_back(event);
        }
    }

    // Weak, so the recorder does not keep a model alive. It must be set before the load is
    // reported, or didUpdateData leaves the copy empty and later indexes no longer fit it.
    std::weak_ptr<TQKFilteredItemModel> model;
    // When false the owner declines scrolling, and a load ends with its "data" event and no
    // "scroll" after it.
    bool scrolls = true;
    std::vector<std::string> rows;
    std::vector<std::string> events;
    // Events after which the copy and the model differed; empty as long as the calls describe the
    // model's changes exactly.
    std::vector<std::string> disagreements;
    std::vector<std::size_t> loaded;
    std::vector<std::shared_ptr<tq::TQMItem>> removedVersions;
};

// Shares one owner and one model among the helpers. A test calls makeModel first, since rows reads
// the model without checking for null.
class FilteredItemModelTest : public resultstest::ResultsStoreFixture {
  protected:
    FilteredItemModelTest() : ResultsStoreFixture(kLiveOrder) {}
    // Leaves early if the base set-up failed, because a fatal assertion returns only from the
    // function it stands in. The last settle lets the announcements of the seeding saves pass
    // before a test makes its model.
    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::results::registerFunctionRunner();
        sync->synced = true;  // saves are announced once the first download is done
        // o3 is cancelled and dated between o2 and o4, so a filter that let it through would show
        // it in the middle of the list.
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("o1", "open", 1)), fnd::Value(order("o2", "open", 2)),
                                               fnd::Value(order("o3", "cancelled", 3)),
                                               fnd::Value(order("o4", "sent", 4)), fnd::Value(order("o5", "open", 5))},
                                              false));
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    // The model is destroyed first and pending work is run next, while the base fixture's store
    // still exists.
    void TearDown() override {
        if (model) model->destroy();
        settle();
        ResultsStoreFixture::TearDown();
    }
    // Two rounds, because a block run on the main queue can start background work that posts to
    // the main queue again. A failed assertion here returns only from settle, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    static void settle() {
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
    }
    // Day `day` of March 2024 at noon, as the store keeps dates.
    static std::shared_ptr<tq::TQMItem> order(const std::string& id, const std::string& status, int day,
                                              const std::string& revision = "r1") {
        // The zero padding makes text order match date order: "2024-03-09" sorts before
        // "2024-03-10", which an unpadded 9 would not.
        char date[32];
        std::snprintf(date, sizeof date, "2024-03-%02dT12:00:00Z", day);
        auto item = tq::TQMItem::initWithType(
            "Order", {{"orderNo", fnd::Value(id)}, {"status", fnd::Value(status)}, {"placedAt", fnd::Value(date)}},
            std::nullopt);
        // The client id equals the order number, so saving order("o1", ...) again changes the
        // existing row and does not add a second one.
        item->header()->setClientId(id);
        item->header()->setRevisionId(revision);
        return item;
    }
    static std::shared_ptr<tq::TQMItem> function(const std::string& type, const std::string& json,
                                                 fnd::Value filter = {}) {
        // The type goes inside the brackets of a path, and functionTypeOf reads it back without
        // them. A nil filter leaves the "filter" key out altogether.
        auto f = std::make_shared<tq::TQMFunction>();
        fnd::Dictionary data{{"functionType", fnd::Value("/Function/functionType[" + type + "]")},
                             {"itemType", fnd::Value("Order")},
                             {"function", fnd::Value(json)}};
        if (!filter.isNil()) data["filter"] = filter;
        f->setDataDict(std::move(data));
        f->header()->setClientId("fn-orders");
        return f;
    }
    // Used both as the model's own filter and as the Function's "filter" entry. It looks at status
    // alone and not at the item's type, so a message with an open status passes too.
    static fnd::Value notCancelled() {
        return fnd::Value(fnd::Dictionary{{"field", fnd::Value("status")},
                                          {"value", fnd::Value("cancelled")},
                                          {"comparison", fnd::Value("NotEquals")}});
    }
    static std::string ordersJson() {
        return R"({"selectCore": "from north_sales_Order t", "tableAlias": "t"})";
    }
    // Passing true after the filter puts it in the query as well, so a load reports four items and
    // not five. Leaving the sort field and direction empty hands the choice to the model.
    void makeModel(std::optional<std::string> sortField = std::string("placedAt"),
                   std::optional<bool> ascending = false) {
        model = TQKFilteredItemModel::create(function("FilteredItemModelSQLiteQuery", ordersJson()),
                                             tq::TQMFilter::initWithDict(notCancelled().dictionary()), true, owner,
                                             sortField, ascending);
        ASSERT_TRUE(model);
        // Set before settling, so the recorder can already read the model when the first load is
        // reported.
        owner->model = model;
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& item : model->array()) out.push_back(RecordingOwner::id(item));
        return out;
    }
    // The object is expected to be a dictionary with a "deleteSet" array of client ids and a
    // "changeSet" dictionary from client id to item.
    void discussion(fnd::Value object) {
        fnd::NotificationCenter::defaultCenter().post(TQKFilteredItemModel::kDiscussionNotification,
                                                      std::move(object));
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<TQKFilteredItemModel> model;
};

using Rows = std::vector<std::string>;

// Days 5, 4, 2 and 1 remain once o3 is filtered out, newest first. The scroll goes to index 3, the
// last of the four rows.
TEST_F(FilteredItemModelTest, ALoadPlacesTheMatchingRowsAndAnnouncesEverythingOnce) {
    ASSERT_NO_FATAL_FAILURE(makeModel());
    EXPECT_EQ(rows(), (Rows{"o5", "o4", "o2", "o1"}));
    EXPECT_EQ(owner->loaded, (std::vector<std::size_t>{4}));  // the query already left out "cancelled"
    EXPECT_EQ(owner->events, (Rows{"data 4", "scroll 3"}));
    EXPECT_TRUE(owner->disagreements.empty());

    // Without the filter in the query, the list holds every item and the rows
    // still only the matching ones.
    model->destroy();
    auto other = std::make_shared<RecordingOwner>();
    other->scrolls = false;
    auto unfiltered = TQKFilteredItemModel::create(function("FilteredItemModelSQLiteQuery", ordersJson()),
                                                   tq::TQMFilter::initWithDict(notCancelled().dictionary()), false,
                                                   other, std::string("placedAt"), true);
    other->model = unfiltered;
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(other->loaded, (std::vector<std::size_t>{5}));
    EXPECT_EQ(other->events, (Rows{"data 5"}));
    EXPECT_EQ(unfiltered->count(), 4);
    EXPECT_EQ(RecordingOwner::id(unfiltered->itemAtIndex(0)), "o1");
    // Index 4 is one past the last of the four rows and gives a null item.
    EXPECT_FALSE(unfiltered->itemAtIndex(4));
    unfiltered->destroy();
}

// The steps form one sequence: each starts from the rows the previous one left, so reordering or
// removing a step changes the indexes expected after it.
TEST_F(FilteredItemModelTest, StoreChangesMoveUpdateRemoveAndInsertSingleRows) {
    ASSERT_NO_FATAL_FAILURE(makeModel());
    owner->events.clear();
    struct Step {
        const char* name;
        std::shared_ptr<tq::TQMItem> saved;
        Rows events;
        Rows rows;
    };
    // In the first step o1 moves from day 1 to day 9, so it leaves index 3 of o5, o4, o2, o1 and
    // enters at 0. o4 keeps its date and gets a single update. o6, on day 3, falls between o4 on
    // day 4 and o2 on day 2, which is index 2.
    const std::vector<Step> steps = {
        {"o1 becomes the newest", order("o1", "open", 9, "r2"), {"remove o1@3", "insert o1@0"}, {"o1", "o5", "o4", "o2"}},
        {"o4 changes in place", order("o4", "open", 4, "r2"), {"update o4@2"}, {"o1", "o5", "o4", "o2"}},
        {"o5 is cancelled", order("o5", "cancelled", 5, "r2"), {"remove o5@1"}, {"o1", "o4", "o2"}},
        {"o6 arrives", order("o6", "open", 3), {"insert o6@2"}, {"o1", "o4", "o6", "o2"}},
        {"a cancelled o7 stays out", order("o7", "cancelled", 7), {}, {"o1", "o4", "o6", "o2"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        owner->events.clear();
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(step.saved)}, false));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(owner->events, step.events);
        EXPECT_EQ(rows(), step.rows);
    }
    // The removal of a refused row hands over the new version.
    ASSERT_FALSE(owner->removedVersions.empty());
    // The last removal is that of o5. o7 was never shown, so its arrival as cancelled adds no
    // removal.
    EXPECT_EQ(owner->removedVersions.back()->valueForKey("status").stringValue(), "cancelled");

    owner->events.clear();
    // The item passed is the older "r1" version of o4 while the store holds "r2"; the row still
    // goes, found at index 1 of o1, o4, o6, o2.
    ASSERT_TRUE(store->deleteItems({fnd::Value(order("o4", "open", 4))}));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(owner->events, (Rows{"remove o4@1"}));
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(owner->disagreements.empty()) << owner->disagreements.front();
}

// Starting from o5, o4, o2, o1, the deletion takes o1 at 3, then o2 leaves index 2 and returns at
// 0 because its new date is day 8.
TEST_F(FilteredItemModelTest, TheDiscussionNotificationRemovesBeforeItPlaces) {
    ASSERT_NO_FATAL_FAILURE(makeModel());
    owner->events.clear();
    // o1 goes, o2 moves to the top, and a message of another type that
    // matches is placed like any other item.
    auto message = std::make_shared<tq::TQMItem>(nullptr);
    message->setDataDict(fnd::Dictionary{{"status", fnd::Value("open")}});
    message->header()->setClientId("m1");
    ASSERT_NO_FATAL_FAILURE(discussion(fnd::Value(fnd::Dictionary{
        {"deleteSet", fnd::Value(fnd::Array{fnd::Value("o1")})},
        {"changeSet", fnd::Value(fnd::Dictionary{{"o2", fnd::Value(std::static_pointer_cast<fnd::Object>(
                                                            order("o2", "open", 8, "r2")))}})}})));
    EXPECT_EQ(owner->events, (Rows{"remove o1@3", "remove o2@2", "insert o2@0"}));
    EXPECT_EQ(rows(), (Rows{"o2", "o5", "o4"}));

    // Notifications of the wrong shape are ignored whole.
    owner->events.clear();
    // The three shapes are a plain string, a deleteSet that is no array, and a changeSet value
    // that is no item. The last one carries a valid deleteSet naming o2, a row on show, so the
    // whole object must be checked before any part of it is applied.
    for (const auto& object :
         {fnd::Value("not a dictionary"),
          fnd::Value(fnd::Dictionary{{"deleteSet", fnd::Value("o2")},
                                     {"changeSet", fnd::Value(fnd::Dictionary{})}}),
          fnd::Value(fnd::Dictionary{{"changeSet", fnd::Value(fnd::Dictionary{{"x", fnd::Value("text")}})},
                                     {"deleteSet", fnd::Value(fnd::Array{fnd::Value("o2")})}})})
        ASSERT_NO_FATAL_FAILURE(discussion(object));
    EXPECT_TRUE(owner->events.empty());

    // A changeSet without a deleteSet is a valid shape.
    ASSERT_NO_FATAL_FAILURE(discussion(fnd::Value(fnd::Dictionary{
        {"changeSet",
         fnd::Value(fnd::Dictionary{{"m1", fnd::Value(std::static_pointer_cast<fnd::Object>(message))}})}})));
    EXPECT_EQ(owner->events, (Rows{"insert m1@3"}));  // no placedAt: last when descending
    EXPECT_TRUE(owner->disagreements.empty());
}

// Settling before the model is enabled again makes the save's announcement arrive while it is
// still disabled. The change is dropped and not kept for later, so o6 stays out until a fetch.
TEST_F(FilteredItemModelTest, ADisabledModelDropsChangesAndEnablingDoesNotReload) {
    ASSERT_NO_FATAL_FAILURE(makeModel());
    owner->events.clear();
    model->setEnabled(false);
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("o6", "open", 9))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    model->setEnabled(true);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(owner->events.empty());
    EXPECT_EQ(rows(), (Rows{"o5", "o4", "o2", "o1"}));

    // A reload finds it, and drops a row deleted behind the model's back.
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM north_sales_Order WHERE h_clientId = 'o4'"));
    model->fetchData();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(rows(), (Rows{"o6", "o5", "o2", "o1"}));
    // The index 2 counts o6 as already placed: o6, o5, o4, o2, o1. o6 has no insert event of its
    // own and is covered by "data 4". In between, the recorder's copy has not heard of o6 and
    // drops o2 instead; the refill in didUpdateData puts it right.
    EXPECT_EQ(owner->events, (Rows{"remove o4@2", "data 4", "scroll 3"}));
}

TEST_F(FilteredItemModelTest, RowsOrderBySortValueThenClientId) {
    ASSERT_NO_FATAL_FAILURE(
        makeModel(std::nullopt, std::nullopt));  // "h_processedAt", ascending: the function says nothing
    EXPECT_EQ(model->sortField(), "h_processedAt");
    EXPECT_FALSE(model->sortDesc());

    // With no day, a nil value replaces the date that order set. The day is appended after a fixed
    // zero, so it must be a single digit.
    auto dated = [](const std::string& id, std::optional<int> day) {
        auto item = order(id, "open", 1);
        item->setValueForKey("placedAt", day ? fnd::Value("2024-03-0" + std::to_string(*day) + "T00:00:00Z")
                                             : fnd::Value());
        return item;
    };
    struct Case {
        bool ascending;
        std::vector<std::pair<std::string, std::optional<int>>> items;
        Rows expected;
    };
    // The direction applies to the whole comparison, tie-break included: a and b share day 2 and
    // come as a, b ascending but b, a descending. A missing date ranks lowest, so n is first
    // ascending and last descending.
    const std::vector<Case> cases = {
        {true, {{"b", 2}, {"a", 2}, {"n", std::nullopt}, {"c", 1}}, {"n", "c", "a", "b"}},
        {false, {{"b", 2}, {"a", 2}, {"n", std::nullopt}, {"c", 1}}, {"b", "a", "c", "n"}},
    };
    for (const auto& c : cases) {
        // This model serves just for its compareItems, where a negative result means x comes
        // before y. Equal items give 0 and so false, as std::sort requires. It is not the
        // fixture's model, so the loop destroys it itself.
        auto sorter = TQKFilteredItemModel::create(function("FilteredItemModelSQLiteQuery", ordersJson()), nullptr,
                                                   false, {}, std::string("placedAt"), c.ascending);
        ASSERT_TRUE(sorter);
        std::vector<std::shared_ptr<tq::TQMItem>> items;
        for (const auto& [id, day] : c.items) items.push_back(dated(id, day));
        std::sort(items.begin(), items.end(),
                  [&](const auto& x, const auto& y) { return sorter->compareItems(x, y) < 0; });
        Rows got;
        for (const auto& item : items) got.push_back(RecordingOwner::id(item));
        EXPECT_EQ(got, c.expected) << (c.ascending ? "ascending" : "descending");
        sorter->destroy();
    }
}

// With no usable item type, create returns null and prints this one line. The capture has to exist
// before create is called.
TEST_F(FilteredItemModelTest, AnUnknownTypeFallsBackToUserOrGivesNoModel) {
    fnd::testing::ConsoleCapture console;
    auto f = function("FilteredItemModelSQLiteQuery", ordersJson());
    f->setValueForKey("itemType", fnd::Value("Nothing"));
    EXPECT_FALSE(TQKFilteredItemModel::create(f, nullptr, false, {}));
    EXPECT_EQ(console.lines(fnd::Console::Channel::StandardOutput),
              (Rows{"no valid item type found on function schema! this is a serious configuration error!"}));
}

// ---- Results over the model -------------------------------------------------------------

// The row limit a caller passes (a grid cell keeps 1000 rows) bounds the
// model's load: it collects the query's first rows only, in the model's order,
// and then filters them.
TEST_F(FilteredItemModelTest, ARowLimitBoundsTheLoad) {
    struct Case {
        long limit;
        Rows rows;
    };
    // In the model's order the stored orders are o5, o4, o3, o2, o1. Limit 3 collects o5, o4 and
    // the cancelled o3, which the filter then drops, leaving two rows; the list is not topped up
    // with o2. Zero means no limit, and 10 exceeds what there is.
    const Case cases[] = {{0, {"o5", "o4", "o2", "o1"}}, {2, {"o5", "o4"}}, {3, {"o5", "o4"}}, {10, {"o5", "o4", "o2", "o1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::shared_ptr<tq::TQMSearchResultsProtocol> made;
        tq::TQMFunction::allItemsFromFunctionItem(
            function("FilteredItemModelSQLiteQuery", ordersJson(), notCancelled()), c.limit, std::string("placedAt"),
            false, nullptr, false, [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
        // made is read straight after the call with no settling in between, so the completion has
        // to run before allItemsFromFunctionItem returns.
        auto results = std::dynamic_pointer_cast<TQMSearchResultsFilteredItemModel>(made);
        ASSERT_TRUE(results);
        ASSERT_NO_FATAL_FAILURE(settle());
        Rows held;
        for (const auto& item : results->model()->array()) held.push_back(RecordingOwner::id(item));
        EXPECT_EQ(held, c.rows);
    }
}

// A load whose statement cannot run is no empty list: the owner hears the
// failure right after that load's list, and a reader of the model's result
// set hears it as a fetch error after the report of no rows.
TEST_F(FilteredItemModelTest, AFailedLoadIsToldAfterItsListToTheOwnerAndToTheResultSetsReader) {
    // The table does not exist in the store, so the statement fails when it runs and not when the
    // model is created.
    const auto broken = function("FilteredItemModelSQLiteQuery",
                                 R"({"selectCore": "from north_sales_Nowhere t", "tableAlias": "t"})");
    model = TQKFilteredItemModel::create(broken, nullptr, false, owner);
    ASSERT_TRUE(model);
    owner->model = model;
    ASSERT_NO_FATAL_FAILURE(settle());
    // An empty list brings no scroll event, although this owner accepts scrolling.
    EXPECT_EQ(owner->events, (std::vector<std::string>{"data 0", "failed"}));

    // Stores how many reports had come when the error arrived, which turns the order of the two
    // calls into a number: 1 means right after the first report.
    struct Reader : livetest::NewRowsHeard {
        bool implementsHandleFetchError() const override { return true; }
        void handleFetchError(const fnd::Error&) override { failedAfterReports.push_back(counts.size()); }
        std::vector<std::size_t> failedAfterReports;
    };
    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    tq::TQMFunction::allItemsFromFunctionItem(
        broken, 0, std::string("placedAt"), false, nullptr, false,
        [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
    auto results = std::dynamic_pointer_cast<TQMSearchResultsFilteredItemModel>(made);
    ASSERT_TRUE(results);
    auto reader = std::make_shared<Reader>();
    // Set before settling, so the reader is in place when the load is reported.
    results->setDelegate(reader);
    ASSERT_NO_FATAL_FAILURE(settle());
    // A failed load still counts as finished.
    EXPECT_TRUE(results->didReceiveLastPage());
    EXPECT_EQ(reader->counts, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(reader->failedAfterReports, (std::vector<std::size_t>{1}));
}

TEST_F(FilteredItemModelTest, TheResultSetShowsTheModelAndEndsItWhenReleased) {
    // Taken before the result set exists, so the count after its release can be compared with it.
    const auto observersBefore = fnd::NotificationCenter::defaultCenter().observerCount();
    auto caller = function("FilteredItemModelSQLiteQuery", ordersJson(), notCancelled());
    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    tq::TQMFunction::allItemsFromFunctionItem(
        caller, 0, std::string("placedAt"), false, nullptr, false,
        [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
    auto results = std::dynamic_pointer_cast<TQMSearchResultsFilteredItemModel>(made);
    // Drops the second reference; otherwise the reset of results further down would not release
    // the result set.
    made.reset();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->numberOfSections(), 1);
    EXPECT_EQ(results->count(), 0);  // before the main queue has placed the load
    auto counter = std::make_shared<livetest::NewRowsHeard>();
    results->setDelegate(counter);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(counter->counts, (std::vector<std::int64_t>{4}));
    // The set has one section, and the row count disregards the section asked for. Index titles
    // likewise lead to section 0 whatever their text or position.
    EXPECT_EQ(results->numberOfRowsInSection(3), 4);
    EXPECT_EQ(RecordingOwner::id(results->itemForRowAtIndexPath({0, 1})), "o4");
    EXPECT_FALSE(results->titleForHeaderInSection(0));
    EXPECT_EQ(results->sectionForSectionIndexTitle("#", 0), 0);
    EXPECT_EQ(results->sectionForSectionIndexTitle("K", 11), 0);
    // The model ran the plain local kind; the caller's item is unchanged.
    EXPECT_EQ(tq::TQMFunction::functionTypeOf(*results->model()->function()), "SQLiteQuery");
    EXPECT_EQ(tq::TQMFunction::functionTypeOf(*caller), "FilteredItemModelSQLiteQuery");

    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("o1", "open", 9, "r2"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    // The move is two reports: out, then in.
    EXPECT_EQ(counter->counts, (std::vector<std::int64_t>{4, 3, 4}));
    EXPECT_EQ(counter->onMain, (std::vector<bool>{true, true, true}));

    // The result set is the model's last owner, so the model goes at once when the set is
    // released, with no settling. Its notification observers go with it, and the save that follows
    // adds no fourth report.
    std::weak_ptr<TQKFilteredItemModel> weakModel = results->model();
    results.reset();
    EXPECT_FALSE(weakModel.lock());
    EXPECT_EQ(fnd::NotificationCenter::defaultCenter().observerCount(), observersBefore);
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("o2", "open", 10, "r2"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(counter->counts.size(), 3U);
}

}  // namespace
