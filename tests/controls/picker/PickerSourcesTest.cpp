/*
 * Checks how the item picker chooses the source of its rows, which filter it hands over, how it
 * treats reports from its results, and how the search bar's buttons and the filter screen act on
 * it. The fixture installs a recording source before each test, so a picker's fetch ends in one
 * function that logs the call, keeps the filter and answers with results. A scripted answer has to
 * be set before the fetch it is meant for. Tests about real rows remove the recorder before they
 * make their picker, and the fetch then reads the store.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PickerTestSupport.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"
#include "ui/controllers/PopoverController.h"

using tq::TQKItemSelectViewController;

namespace {

// Records which source a fetch chose and the filter it got; answers the
// scripted result, or the store's customers in one section.
class RecordingSources : public tq::ItemPickerSources {
  public:
    explicit RecordingSources(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}
    // The only entry that logs the order, with "-" for none, so a test can tell that the cell
    // definition's order was passed on.
    Results searchItemsFromSQLiteOfType(const std::string& type, const Filter& filter,
                                        const std::optional<std::string>& order, bool) override {
        return record("localType:" + type + ":" + order.value_or("-"), filter);
    }
    Results itemsFromSQLiteWithRelationNamed(const std::string& relation, const std::shared_ptr<tq::TQMItem>&,
                                             const Filter& filter, const std::optional<std::string>&, bool,
                                             bool) override {
        return record("localRelation:" + relation, filter);
    }
    Results searchItemsFromRDSOfType(const std::string& type, const Filter& filter,
                                     const std::optional<std::string>&, bool) override {
        return record("serverType:" + type, filter);
    }
    Results itemsFromRDSWithRelationNamed(const std::string& relation, const std::shared_ptr<tq::TQMItem>&,
                                          const Filter& filter, const std::optional<std::string>&, bool,
                                          bool) override {
        return record("serverRelation:" + relation, filter);
    }
    // Logs the page size in place of a name: "function:0" means that the picker asked with page
    // size 0.
    Results performPaginatedFunction(const std::shared_ptr<tq::TQMItem>&, long pageSize, const std::string&, bool,
                                     const Filter& filter) override {
        return record("function:" + std::to_string(pageSize), filter);
    }

    std::vector<std::string> calls;
    Filter lastFilter;
    // Set before the fetch it should answer; later fetches get the customers again.
    Results next;  // answered once, instead of the customers

  private:
    // The call and its filter are noted before the answer is chosen, so scripted fetches are
    // logged too. The filter is not applied to the rows: tests with this source check the filter
    // itself, not what it lets through.
    Results record(const std::string& call, const Filter& filter) {
        calls.push_back(call);
        lastFilter = filter;
        // The exchange hands out the scripted result and leaves null behind in one step, which
        // makes it answer just once.
        if (next) return std::exchange(next, nullptr);
        tq::results::Items items;
        for (const auto& v : store_->allItemsOfType("Customer", nullptr, {"name"}))
            items.push_back(v.objectAs<tq::TQMItem>());
        return tq::results::TQMSearchResultsStatic::singleSection(items);
    }
    std::shared_ptr<tq::TQMDataManager> store_;
};

// A filter screen stand-in: remembers what it was made with.
class FakeFilterScreen : public ui::ViewController {
  public:
    fnd::Dictionary cellDef;
    std::string identifier;
    // Held as the pointer the maker was given, so a test can check that it is the picker's own
    // filter object.
    std::shared_ptr<tq::TQMQueryFilter> loaded;
};

class PickerSourcesTest : public pickertest::PickerFixture {
  protected:
    // The recorder needs the store, so it is made after the base set-up, and not at all if that
    // failed.
    void SetUp() override {
        PickerFixture::SetUp();
        if (HasFatalFailure()) return;
        sources = std::make_shared<RecordingSources>(store);
        tq::ItemPickerSources::setShared(sources);
    }
    // A new filter with one condition on each call; the banner shows it as "city: Riverton".
    static std::shared_ptr<tq::TQMQueryFilter> cityIs(const std::string& city) {
        auto filter = tq::TQMQueryFilter::queryFilter();
        filter->addClausesForFilters({tq::TQMFilter::filterWithField("city", fnd::Value(city), 8)});
        return filter;
    }
    // Rows the table shows, over all its sections.
    static int shownRows(ui::TableView& table) {
        // Asks the table and not the results, so rows that have arrived but were not yet reloaded
        // do not count.
        int rows = 0;
        for (int s = 0; s < table.numberOfSections(); ++s) rows += table.numberOfRows(s);
        return rows;
    }
    std::shared_ptr<RecordingSources> sources;
};

// Each case switches on several sources at once, and the expected call names the one that must
// win. Taking the winner away uncovers the next: without the function, the same flags give
// "serverRelation:visits", and without the relation flag as well, "serverType:Customer".
TEST_F(PickerSourcesTest, ChoosesTheSourceFirstMatchWins) {
    auto function = store->itemInstanceForTypeName("Customer");
    auto related = store->itemOfType("Customer", "cust-1");
    struct Case {
        const char* name;
        bool function, online, irn, staticResults;
        const char* expected;
    };
    const Case cases[] = {
        {"the function wins over server and relation", true, true, true, true, "function:0"},
        {"server relation", false, true, true, true, "serverRelation:visits"},
        {"server type", false, true, false, true, "serverType:Customer"},
        {"static results are kept", false, false, true, true, ""},
        {"device relation", false, false, true, false, "localRelation:visits"},
        {"device type with the cellDef's order", false, false, false, false, "localType:Customer:name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto given = tq::results::TQMSearchResultsStatic::singleSection(tq::results::Items{related});
        // Every case starts with static results in place; the flags set below decide whether
        // fetching keeps or replaces them.
        auto picker = TQKItemSelectViewController::initWithStaticResults(given, "Customer");
        picker->setOnline(c.online);
        picker->setIrn(c.irn);
        picker->setStaticResults(c.staticResults);
        picker->setRelationshipPath("visits");
        picker->setRelatedItem(related);
        if (c.function) picker->setFunction(function);
        show(picker);
        // Showing the picker has fetched already, so the log is emptied and holds only the
        // explicit fetch that follows.
        sources->calls.clear();
        picker->fetchData();
        EXPECT_EQ(sources->calls, c.expected[0] ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
        // Where the static results are kept, no source may be asked and the picker must still hold
        // the very object it was given.
        if (!c.expected[0]) { EXPECT_EQ(picker->results(), given); }
        // Takes the screen down and runs what is still queued, so that a late fetch cannot end up
        // in the next case's log.
        navigation.reset();
        settle();
    }
}

// Follows one filter through two fetches. The order of the parts is checked along with their
// number: the screen's filter, then the search text, then the caller's fixed filter.
TEST_F(PickerSourcesTest, MergesTheCallersTheScreensAndTheSearchFilters) {
    auto fixed = tq::TQMQueryFilter::queryFilter();
    fixed->addClausesForFilters({tq::TQMFilter::filterWithField("customerNo", fnd::Value("C-9"), 9)});
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", fixed, false);
    picker->setQueryFilter(cityIs("Riverton"));
    show(picker);
    ASSERT_TRUE(sources->lastFilter);
    auto all = sources->lastFilter->allFilters();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->field(), "city") << "the screen's filter first, the caller's fixed one last";
    EXPECT_EQ(all[1]->field(), "customerNo");
    EXPECT_FALSE(picker->filterView()->isHidden()) << "a query filter shows the banner";
    EXPECT_EQ(picker->filterView()->label()->text(), "city: Riverton");

    // The search reads the bar's text and not the argument: the banner below says "Lake", not
    // "ignored".
    picker->searchBar()->setText("Lake");
    picker->searchWithText("ignored");
    all = sources->lastFilter->allFilters();
    // One condition from the screen, two from the search text (name and city), and the fixed one
    // make four.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]->field(), "name");
    EXPECT_EQ(all[2]->field(), "city");
    EXPECT_EQ(all[1]->comparison(), 4u) << "search text becomes Like filters";
    EXPECT_EQ(all[3]->field(), "customerNo");
    // The fixed filter narrows the rows but is not named in the banner.
    EXPECT_EQ(picker->filterView()->label()->text(), "city: Riverton\nSearch: Lake");
}

// Replaces one result set by another and then lets both report. Only the set the picker holds now
// may reload the table or take the overlay away.
TEST_F(PickerSourcesTest, OnlyTheCurrentResultsReportsReloadAndFailuresFreeTheList) {
    auto first = tq::results::TQMSearchResultsStatic::singleSection(
        tq::results::Items{store->itemOfType("Customer", "cust-1")});
    // Scripted before the picker exists, since its first fetch uses the answer up.
    sources->next = first;
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    show(picker);
    ASSERT_EQ(picker->results(), first);
    auto second = tq::results::TQMSearchResultsStatic::singleSection(
        tq::results::Items{store->itemOfType("Customer", "cust-2")});
    sources->next = second;
    picker->fetchData();
    ASSERT_EQ(picker->results(), second);
    EXPECT_FALSE(first->delegate()) << "the old result is detached";

    // Rows arrive in both sets; reports come from another thread.
    first->mergeResults({store->itemOfType("Customer", "cust-3")}, nullptr, store);
    // The current set now has two rows while the table still shows one: merging rows does not
    // reload the table by itself, the report does.
    second->mergeResults({store->itemOfType("Customer", "cust-4")}, nullptr, store);
    // Put up by hand, so that the checks below can see whether a report removes it.
    tq::TQCLoadingViewManager::sharedInstance().loadingViewInView(picker->view());
    // Joining ends the call, but its effect on the views may still wait on the main queue, which
    // is why settle comes before the checks.
    std::thread([&] { picker->searchResultsDidAddNewRows(*first); }).join();
    settle();
    EXPECT_EQ(shownRows(*picker->tableView()), 1) << "a stale report changes nothing";
    EXPECT_TRUE(overlayShown(*picker));

    std::thread([&] { picker->searchResultsDidAddNewRows(*second); }).join();
    settle();
    EXPECT_EQ(shownRows(*picker->tableView()), 2);
    EXPECT_FALSE(overlayShown(*picker));

    // A failure of the replaced set, still on its way, changes nothing.
    tq::TQCLoadingViewManager::sharedInstance().loadingViewInView(picker->view());
    // The overlay was put up again because the valid report removed it; this failure names the old
    // set and must leave it alone.
    std::thread([&] { picker->handleFetchErrorFromResults(*first, fnd::Error("Paging", 7, {})); }).join();
    settle();
    EXPECT_TRUE(overlayShown(*picker)) << "a stale failure keeps the current search's overlay";

    // A failed page takes the overlay away, keeps the rows and says why.
    std::thread([&] { picker->handleFetchErrorFromResults(*second, fnd::Error("Paging", 7, {})); }).join();
    settle();
    EXPECT_FALSE(overlayShown(*picker));
    // The failed page costs none of the rows already shown: the count stays at two.
    EXPECT_EQ(shownRows(*picker->tableView()), 2);
    bool logged = false;
    for (const auto& line : log->lines()) logged |= line.find("could not be fetched") != std::string::npos;
    EXPECT_TRUE(logged) << ::testing::PrintToString(log->lines());
}

TEST_F(PickerSourcesTest, TheDeviceTypeSearchIsPagedAndKeepsTheOverlayUntilItsRowsArrive) {
    // Removes the recorder installed by the set-up, so the picker uses the stock sources and a
    // real search.
    tq::ItemPickerSources::setShared(nullptr);
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    // Put on the window step by step, with no settle, so the kind of results is checked before the
    // test waits for any rows.
    navigation = std::make_shared<ui::NavigationController>(picker);
    ui::setRootViewController(*window, navigation);
    window->layoutIfNeeded();
    EXPECT_TRUE(std::dynamic_pointer_cast<tq::results::TQMSearchResultsSQLitePaginated>(picker->results()));
    EXPECT_TRUE(fnd::testing::runUntil([&] { return !overlayShown(*picker); }));
    // Rows are waited for on their own, since the overlay going away does not prove that the table
    // has all six.
    EXPECT_TRUE(fnd::testing::runUntil([&] { return picker->tableView()->numberOfRows(0) == 6; }));
}

// The relation joins customers to customers by equal city. Customer 2 is in Riverton, so it finds
// itself and Customer 4.
TEST_F(PickerSourcesTest, TheDeviceRelationReadsTheStoresRelation) {
    tq::ItemPickerSources::setShared(nullptr);
    const char* json =
        R"({"name":"sameCity","fromType":"Customer","toType":"Customer","fromField":["city"],"toField":["city"]})";
    // The schema has to be in the store before the picker fetches through the relation's name.
    ASSERT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json));
    auto picker = TQKItemSelectViewController::initWithItemsWithRelationNamed(
        "sameCity", store->itemOfType("Customer", "cust-2"), false);
    EXPECT_TRUE(picker->irn());
    EXPECT_EQ(picker->itemType(), "");
    // The initializer is given a relation but no item type, so the type is set before the list is
    // shown.
    picker->setItemType("Customer");
    show(picker);
    auto rows = rowTexts(*picker);
    // Sorted because this test fixes which rows come, not their order.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Customer 2", "Customer 4"}));
}

// Both buttons depend on filter groups: a scannable definition without groups gets no scan button,
// and disabling filtering removes the scan button along with the filter button.
TEST_F(PickerSourcesTest, AccessoryButtonsFollowTheCellDefinition) {
    struct Case {
        const char* name;
        const char* cellDef;
        bool disableFiltering;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"no filter groups", R"({"row1":"name","scannable":true})", false, {}},
        {"filter groups without icons", R"({"row1":"name","filterGroups":[{"name":"g"}]})", false, {"dimensionFilter"}},
        {"scannable with groups", R"({"row1":"name","scannable":true,"filterGroups":[{"iconMap":{"active":"a","inactive":"b"}}]})",
         false, {"dimensionFilter", "scanButton"}},
        {"filtering disabled", R"({"row1":"name","scannable":true,"filterGroups":[{"name":"g"}]})", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the picker is made, so that it is the definition the picker finds.
        cellDef("Customer", c.cellDef);
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        picker->setDisableFiltering(c.disableFiltering);
        show(picker);
        std::vector<std::string> names;
        for (const auto& [name, view] : picker->searchBar()->buttons()) names.push_back(name);
        EXPECT_EQ(names, c.buttons);
        // Holds in every case, also where the icon map names images: names without an image behind
        // them give no picture instead of failing.
        EXPECT_FALSE(picker->searchBar()->filterActiveImage("dimensionFilter")) << "missing images give none";
        navigation.reset();
        settle();
    }
}

// Plays the whole round trip: a press opens the screen in a popover with the current filter, and
// the screen's answer replaces that filter, reloads the rows and is stored. An answer without
// conditions then clears it.
TEST_F(PickerSourcesTest, TheFilterScreensResultReplacesTheFilterAndIsKept) {
    // The filter groups are what makes the filter button appear; without them the lookup of the
    // button below would throw.
    cellDef("Customer", R"({"row1":"name","orderBy":"name","filterGroups":[{"name":"Where"}]})");
    // The rows are checked here, so the fetch must really apply the filter, which the recorder
    // does not.
    tq::ItemPickerSources::setShared(nullptr);
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    show(picker);
    auto bar = picker->searchBar();
    auto button = bar->buttons().at("dimensionFilter");

    // Without filter screens the button does nothing but say so.
    bar->buttonPressed(*button);
    settle();
    EXPECT_FALSE(tq::LRPopoverManager::sharedManager()->currentPopoverController());
    bool said = false;
    for (const auto& line : log->lines()) said |= line.find("no filter screen") != std::string::npos;
    EXPECT_TRUE(said);

    std::shared_ptr<FakeFilterScreen> screen;
    // Called when the button is pressed. It keeps the screen it makes in the local above, so the
    // test can look at what the picker passed.
    tq::FilterScreenFactory::setScreenMaker([&](const fnd::Dictionary& def, const std::string& identifier,
                                                std::weak_ptr<tq::TQKFilterDelegate> delegate,
                                                const std::shared_ptr<tq::TQMQueryFilter>& filter) {
        screen = std::make_shared<FakeFilterScreen>();
        screen->cellDef = def;
        screen->identifier = identifier;
        screen->loaded = filter;
        // Compared as delegate pointers, because a base part of an object can have another address
        // than the object itself.
        EXPECT_EQ(delegate.lock().get(), static_cast<tq::TQKFilterDelegate*>(picker.get()));
        return screen;
    });
    // Set before the press, so the screen has a filter to load; the check below wants the same
    // object, not an equal copy.
    picker->setQueryFilter(cityIs("Bayview"));
    bar->buttonPressed(*button);
    settle();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->identifier, "Customer");
    EXPECT_TRUE(screen->cellDef.count("filterGroups"));
    EXPECT_EQ(screen->loaded, picker->queryFilter());
    auto popover = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->arrows(), unsigned(ui::PopoverArrowUp));

    // Calls the picker as a filter screen would when it is done. Riverton has to replace Bayview:
    // with both conditions kept, no customer could match and the list would be empty.
    picker->filterViewController(*screen, nullptr, cityIs("Riverton"));
    settle();
    EXPECT_EQ(rowTexts(*picker), (std::vector<std::string>{"Customer 2", "Customer 4"}));
    EXPECT_EQ(picker->filterView()->label()->text(), "city: Riverton");
    // The answer also goes into the store, so it is not held by this picker alone. Its single
    // condition shows that Bayview was dropped there too.
    auto kept = store->queryFilterForKey("Relationships_Customer");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->allFilters().size(), 1u);
    EXPECT_EQ(kept->allFilters()[0]->value().stringValue(), "Riverton");

    // A filter without conditions: every row, no banner.
    picker->filterViewController(*screen, nullptr, tq::TQMQueryFilter::queryFilter());
    settle();
    // A filter object without conditions is a valid answer: it lifts the restriction and brings
    // back all six customers.
    EXPECT_EQ(rowTexts(*picker).size(), 6u);
    EXPECT_TRUE(picker->filterView()->isHidden());
}

}  // namespace
