/*
 * Drives an item select view controller through a simulated window and checks what a person would
 * see: row texts, layout, marks, banner, overlay and failure notice. Tests usually build a picker,
 * set its options, show it, act on it with taps or typed text, and call settle before reading
 * results that arrive later. The store, window and navigation controller come from the fixture,
 * and cases that show several pickers drop the navigation controller in between. Two tests skip
 * the screen and question the cache of row texts directly, one of them with a second thread held
 * at a chosen moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "PickerTestSupport.h"
#include "controls/PickerRowTexts.h"
#include "core/SharedInstanceSlot.h"
#include "datamodel/SqlText.h"
#include "foundation/NotificationCenter.h"
#include "statements/TQKContext.h"
#include "statements/TQMStatementServices.h"
#include "store/StoreStatementServices.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsPaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/testing/Finger.h"

using tq::TQKItemSelectViewController;

namespace {

// Adds shortcuts to the shared fixture, which supplies the store, window, navigation controller
// and helpers such as show, settle and rowTexts. GoogleTest builds a new fixture object for each
// test, so members set in one test do not reach the next.
class ItemPickerTest : public pickertest::PickerFixture {
  protected:
    // Returns a picker that is already on screen. A test that sets options, callbacks or a
    // delegate before showing builds its own picker instead.
    std::shared_ptr<TQKItemSelectViewController> customers() {
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        show(picker);
        return picker;
    }
    // Reads the label with tag 100 in the rows, which holds the customer's name here; tags 101 and
    // 102 hold the city and the customer number.
    std::vector<std::string> visibleNames(TQKItemSelectViewController& picker) { return rowTexts(picker, 100); }
    // Derives the expected list from the number of cities, so it relies on the fixture having one
    // customer per city, named by position and listed in that order.
    static std::vector<std::string> allNames() {
        std::vector<std::string> out;
        // Counts from 1 because the names do: row 0 shows "Customer 1", and with six cities the
        // last is "Customer 6".
        for (std::size_t i = 1; i <= pickertest::kCities.size(); ++i) out.push_back("Customer " + std::to_string(i));
        return out;
    }
};

TEST_F(ItemPickerTest, ListsTheTypeWithTheCellDefinitionsRows) {
    auto picker = customers();
    EXPECT_FLOAT_EQ(picker->cellHeight(), 84.0f);
    EXPECT_TRUE(picker->showAlphaJump());
    // Stops the test here if there are no results, since the next line dereferences them.
    ASSERT_TRUE(picker->results());
    EXPECT_EQ(picker->results()->count(), 6);
    EXPECT_EQ(visibleNames(*picker), allNames());
    EXPECT_EQ(rowTexts(*picker, 101).front(), "Springfield");
    EXPECT_EQ(rowTexts(*picker, 102).front(), "C-1");
    EXPECT_FALSE(overlayShown(*picker)) << "a result that is not paged takes the overlay away at once";

    // Each label is one line high, right below the one above.
    auto* cell = picker->tableView()->cellForRow(fnd::IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    // The cast gives null both for a missing view and for one that is not a label, so the single
    // assertion on all three pointers covers either case before their frames are read.
    auto* first = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(100));
    auto* second = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(101));
    auto* third = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(102));
    ASSERT_TRUE(first && second && third);
    EXPECT_DOUBLE_EQ(first->frame().origin.y, 10);
    EXPECT_DOUBLE_EQ(first->frame().size.height, first->font().lineHeight());
    // Each top is computed from the label above, not from a fixed number: with a line height h the
    // tops are 10, 10 + h and 10 + h + the second label's height. A change of font therefore keeps
    // the check valid.
    EXPECT_DOUBLE_EQ(second->frame().origin.y, first->frame().origin.y + first->frame().size.height);
    EXPECT_DOUBLE_EQ(third->frame().origin.y, second->frame().origin.y + second->frame().size.height);
    EXPECT_DOUBLE_EQ(picker->tableView()->rectForRow(fnd::IndexPath{0, 1}).size.height, 84);

    // No index strip, no section titles, the banner hidden.
    EXPECT_TRUE(picker->tableView()->sectionIndexTitles().empty());
    EXPECT_TRUE(picker->filterView()->isHidden());
    // A hidden banner takes no room: the bar starts at 0 and the table at 44. Once a search shows
    // the banner, both move down by 44, to 44 and 88.
    EXPECT_DOUBLE_EQ(picker->searchBar()->frame().origin.y, 0);
    EXPECT_DOUBLE_EQ(picker->tableView()->frame().origin.y, 44);
}

TEST_F(ItemPickerTest, SearchesOnlyWhenAskedAndClearingShowsAllAgain) {
    auto picker = customers();
    auto bar = picker->searchBar();
    ASSERT_TRUE(bar->becomeFirstResponder());
    // The finger sends input through the window, so the field has to be first responder before it
    // types; that is why the test asks for focus before each round of typing.
    ui::testing::Finger finger(*window);
    finger.typeText(bar->searchField(), "Lakeside");
    settle();
    EXPECT_EQ(visibleNames(*picker), allNames()) << "typing alone does not search";
    EXPECT_TRUE(picker->filterView()->isHidden());

    finger.pressReturn(bar->searchField());
    settle();
    // "Lakeside" is a city and not part of any name, so finding customers 3 and 6 shows that the
    // search reads more than the first row of a cell.
    EXPECT_EQ(visibleNames(*picker), (std::vector<std::string>{"Customer 3", "Customer 6"}));
    EXPECT_FALSE(picker->filterView()->isHidden());
    EXPECT_EQ(picker->filterView()->label()->text(), "Search: Lakeside");
    EXPECT_DOUBLE_EQ(picker->searchBar()->frame().origin.y, 44) << "the bar moves below the banner";
    EXPECT_DOUBLE_EQ(picker->tableView()->frame().origin.y, 88);
    EXPECT_FALSE(bar->searchField().isFirstResponder()) << "Search ends editing";

    // A typed value is data, never statement text.
    ASSERT_TRUE(bar->becomeFirstResponder());
    // Eight presses remove the eight letters of "Lakeside", so the next text stands alone in the
    // field.
    for (int i = 0; i < 8; ++i) finger.pressBackspace(bar->searchField());
    // Holds both kinds of quote, so it would end a string literal of either kind if it were pasted
    // into a statement. As data it simply matches no customer.
    finger.typeText(bar->searchField(), "O'Hara\"; drop table x");
    finger.pressReturn(bar->searchField());
    settle();
    EXPECT_TRUE(visibleNames(*picker).empty());

    // Pressing Search ended editing, so the field needs focus again before it can be emptied.
    ASSERT_TRUE(bar->becomeFirstResponder());
    while (!bar->text().empty()) finger.pressBackspace(bar->searchField());
    settle();
    EXPECT_EQ(visibleNames(*picker), allNames()) << "an emptied field searches at once";
    EXPECT_TRUE(picker->filterView()->isHidden());
    EXPECT_DOUBLE_EQ(picker->tableView()->frame().origin.y, 44);
}

TEST_F(ItemPickerTest, SingleSelectionReportsBlockThenDelegateAndStays) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    std::vector<std::string> calls;
    // The delegate and the block below write into the same vector, so comparing its contents
    // checks the order of the two reports as well as their text.
    auto delegate = std::make_shared<pickertest::RecordingPickerDelegate>(calls);
    picker->setDelegate(delegate);
    picker->setDidSelectItem([&](TQKItemSelectViewController&, const std::shared_ptr<tq::TQMItem>& item) {
        // Clear reports a null item, which has no name to read; the marker "<nil>" keeps that
        // report visible in the list of calls.
        calls.push_back("block:" + (item ? item->valueForKey("name").stringValue() : std::string("<nil>")));
    });
    show(picker);
    EXPECT_EQ(picker->navigationItem().leftItems().size(), 0u) << "no Cancel in single selection";
    ASSERT_EQ(picker->navigationItem().rightItems().size(), 1u);
    EXPECT_EQ(picker->navigationItem().rightItems()[0]->title(), "Clear");

    // Rows count from 0, so row 2 is "Customer 3".
    picker->tableView()->tapRow(fnd::IndexPath{0, 2});
    EXPECT_EQ(calls, (std::vector<std::string>{"block:Customer 3", "delegate:Customer 3"}));
    EXPECT_EQ(names(picker->selectedItems()), (std::vector<std::string>{"Customer 3"}));
    EXPECT_EQ(navigation->topViewController(), picker.get()) << "the picker never removes itself";

    // Tapping the chosen row again takes it out of the selection and still reports it.
    calls.clear();
    picker->tableView()->tapRow(fnd::IndexPath{0, 2});
    EXPECT_EQ(calls, (std::vector<std::string>{"block:Customer 3", "delegate:Customer 3"}));
    EXPECT_TRUE(picker->selectedItems().empty());

    calls.clear();
    // Clear takes the same path as a choice, block first and then delegate, but with no item.
    ui::testing::press(*picker->navigationItem().rightItems()[0]);
    EXPECT_EQ(calls, (std::vector<std::string>{"block:<nil>", "delegate:<nil>"}));
}

TEST_F(ItemPickerTest, MultipleSelectionTogglesMarksAndReportsOnDone) {
    // The two inputs are the separate ways to ask for a Cancel button, and expectCancel is true
    // when at least one of them is set.
    struct Case {
        const char* name;
        bool cancelBlock;
        bool delegateCancels;
        bool expectCancel;
    };
    const Case cases[] = {{"no cancel anywhere", false, false, false},
                          {"cancel block", true, false, true},
                          {"delegate cancels", false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        auto delegate = std::make_shared<pickertest::RecordingPickerDelegate>(calls, c.delegateCancels);
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        picker->setMultiSelectEnabled(true);
        picker->setDelegate(delegate);
        // The block is set only in the case that wants it, because its mere presence is what
        // brings up the Cancel button there.
        if (c.cancelBlock) picker->setDidCancel([&](TQKItemSelectViewController&) { calls.push_back("block:cancel"); });
        picker->setDidSelectItems([&](TQKItemSelectViewController&, const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
            calls.push_back("block:" + ::testing::PrintToString(names(items)));
        });
        // A preset choice (another copy of customer 5) shows its mark.
        picker->selectedItems().push_back(store->itemOfType("Customer", "cust-5"));
        show(picker);
        auto table = picker->tableView();
        // Row 4 is customer 5, marked although nobody has tapped it, while row 0 stays unmarked.
        EXPECT_EQ(table->cellForRow(fnd::IndexPath{0, 4})->accessoryType(), ui::TableViewCellAccessory::Checkmark);
        EXPECT_EQ(table->cellForRow(fnd::IndexPath{0, 0})->accessoryType(), ui::TableViewCellAccessory::None);

        // The selection starts as 5. Tapping rows 1, 0 and 4 makes it 5, 2, then 5, 2, 1, and the
        // last tap takes 5 out again, leaving 2, 1. The report on Done must keep that order of
        // tapping, not the order of the rows.
        table->tapRow(fnd::IndexPath{0, 1});
        table->tapRow(fnd::IndexPath{0, 0});
        table->tapRow(fnd::IndexPath{0, 4});
        EXPECT_TRUE(calls.empty()) << "nothing is reported before Done";
        EXPECT_EQ(table->cellForRow(fnd::IndexPath{0, 1})->accessoryType(), ui::TableViewCellAccessory::Checkmark);
        EXPECT_EQ(table->cellForRow(fnd::IndexPath{0, 4})->accessoryType(), ui::TableViewCellAccessory::None);

        EXPECT_EQ(picker->navigationItem().leftItems().size(), c.expectCancel ? 1u : 0u);
        ASSERT_EQ(picker->navigationItem().rightItems().size(), 1u);
        EXPECT_EQ(picker->navigationItem().rightItems()[0]->systemItem(), ui::SystemItem::Done);
        ui::testing::press(*picker->navigationItem().rightItems()[0]);
        // The block's text is GoogleTest's own printed form of a vector of strings, hence the
        // braces and inner quotes. The delegate records only how many items it was given.
        EXPECT_EQ(calls, (std::vector<std::string>{"block:{ \"Customer 2\", \"Customer 1\" }", "delegate:2 items"}));
        if (c.expectCancel) {
            calls.clear();
            // Done leaves the picker and its buttons in place, so the same picker can be cancelled
            // afterwards. The calls were cleared first, so only the cancel reports are compared.
            ui::testing::press(*picker->navigationItem().leftItems()[0]);
            std::vector<std::string> expected;
            if (c.cancelBlock) expected.push_back("block:cancel");
            if (c.delegateCancels) expected.push_back("delegate:cancel");
            EXPECT_EQ(calls, expected);
        }
        // Drops this case's navigation controller and lets queued work finish before the next case
        // shows its own picker.
        navigation.reset();
        settle();
    }
}

TEST_F(ItemPickerTest, HeaderButtonAndHiddenSearchBar) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    picker->setHeaderButtonLabel("New customer");
    // Set before the picker is shown, so the first layout already leaves out the search bar.
    picker->setDisableSearch(true);
    int pressed = 0;
    picker->setHeaderButtonPressed([&](TQKItemSelectViewController& p, ui::Button& button) {
        EXPECT_EQ(&p, picker.get());
        EXPECT_EQ(button.title(), "New customer");
        ++pressed;
    });
    show(picker);
    auto button = picker->headerButton();
    ASSERT_TRUE(button);
    // Compares pointers: the table's header must be the very button the picker hands out, not one
    // that looks like it.
    EXPECT_EQ(picker->tableView()->tableHeaderView(), button);
    EXPECT_DOUBLE_EQ(button->frame().size.height, 44);
    EXPECT_GT(button->frame().size.width, 0);
    // Sends the touch event straight to the button's handlers, which run before the call returns;
    // the count can be checked without settling.
    button->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(pressed, 1);

    EXPECT_TRUE(picker->searchBar()->isHidden());
    // Hiding alone would leave a gap of 44 above the rows. The bar's height must also fall to 0,
    // so that the table starts at the top and fills the whole view.
    EXPECT_DOUBLE_EQ(picker->searchBar()->frame().size.height, 0);
    EXPECT_DOUBLE_EQ(picker->tableView()->frame().origin.y, 0);
    EXPECT_DOUBLE_EQ(picker->tableView()->frame().size.height, picker->view()->bounds().size.height);
}

TEST_F(ItemPickerTest, StaticResultsShowWithoutFetchingUntilTheFirstSearch) {
    // Both blocks below use this one result. The second compares it by pointer to prove that a
    // search did not swap it for another.
    auto given = tq::results::TQMSearchResultsStatic::singleSection(
        tq::results::Items{store->itemOfType("Customer", "cust-2"), store->itemOfType("Customer", "cust-4")});
    {
        SCOPED_TRACE("staticResults left off: the first search replaces the rows with the whole type");
        auto picker = TQKItemSelectViewController::initWithStaticResults(given, "Customer");
        show(picker);
        EXPECT_EQ(visibleNames(*picker), (std::vector<std::string>{"Customer 2", "Customer 4"}));
        // An empty search sets no condition, so the fetch returns all customers and the two given
        // rows give way to the full list.
        picker->searchWithText("");
        settle();
        EXPECT_EQ(visibleNames(*picker), allNames());
        navigation.reset();
    }
    {
        SCOPED_TRACE("staticResults on: searches keep the given rows and take the overlay away");
        auto picker = TQKItemSelectViewController::initWithStaticResults(given, "Customer");
        picker->setStaticResults(true);
        show(picker);
        // The text goes into the bar while the call below passes an empty string, so the banner
        // expected at the end has to come from the bar's own text.
        picker->searchBar()->setText("Riverton");
        picker->searchWithText("");
        settle();
        EXPECT_EQ(picker->results(), given);
        EXPECT_EQ(visibleNames(*picker), (std::vector<std::string>{"Customer 2", "Customer 4"}));
        EXPECT_FALSE(overlayShown(*picker));
        EXPECT_FALSE(picker->filterView()->isHidden()) << "the search text still shows in the banner";
    }
}

TEST_F(ItemPickerTest, ShowsIndexTitlesOrSectionHeadersAsTheSettingsSay) {
    {
        SCOPED_TRACE("showIndexList: index titles, no headers");
        // Replaces the cell definition before the picker is built, so that the picker starts out
        // with the index list on.
        cellDef("Customer", R"({"row1":"name","orderBy":"name","showIndexList":true})");
        auto picker = customers();
        EXPECT_TRUE(picker->showSectionHeader());
        EXPECT_FALSE(picker->tableView()->sectionIndexTitles().empty());
        // The height is 0 although showSectionHeader is true: index titles and section headers are
        // not shown together.
        EXPECT_DOUBLE_EQ(picker->heightForHeaderInSection(0), 0);
        navigation.reset();
    }
    {
        SCOPED_TRACE("showAlphaJump off: the result's section titles, 22 high, cached");
        cellDef("Customer", R"({"row1":"name","orderBy":"name"})");
        auto sectioned = std::make_shared<tq::results::TQMSearchResultsStatic>();
        tq::results::Items items;
        for (const char* id : {"cust-1", "cust-2", "cust-3"}) items.push_back(store->itemOfType("Customer", id));
        // Groups the three items by city. Each lives in a different one, so three sections are
        // expected below.
        sectioned->mergeResults(items, store->itemSchemaByNameForItemType("Customer")->fieldsByName()->find("city"), store);
        auto picker = TQKItemSelectViewController::initWithStaticResults(sectioned, "Customer");
        picker->setShowAlphaJump(false);
        show(picker);
        ASSERT_EQ(picker->numberOfSections(), 3);
        const auto title = picker->titleForHeaderInSection(0);
        ASSERT_TRUE(title && !title->empty());
        EXPECT_DOUBLE_EQ(picker->heightForHeaderInSection(0), 22);
        auto header = picker->viewForHeaderInSection(*picker->tableView(), 0);
        ASSERT_TRUE(header);
        // The second request must return the same view object; a new view with the same title
        // would fail this pointer comparison.
        EXPECT_EQ(picker->viewForHeaderInSection(*picker->tableView(), 0), header) << "cached by section and title";
        // The cache key joins the section number and the title with a dash, so a section whose
        // title changes gets another key and does not reuse the old header.
        EXPECT_EQ(picker->sectionHeaderCache().count("0-" + *title), 1u);
        // Flipped while the picker is on screen, to show that titles and heights are worked out on
        // each request and follow the setting without a reload.
        picker->setShowAlphaJump(true);
        EXPECT_FALSE(picker->titleForHeaderInSection(0)) << "with showAlphaJump no titles at all";
        EXPECT_DOUBLE_EQ(picker->heightForHeaderInSection(0), 0);
    }
}

// Row texts are kept while the store is unchanged: a row whose item the
// store reports changed shows the new text when it is laid out again, the
// other rows keep theirs, and a new fetch reads every row anew.
TEST_F(ItemPickerTest, RowTextsFollowTheStoresChangesOfTheirItems) {
    auto picker = customers();
    auto table = picker->tableView();
    // Fixes the starting point and also fills the kept texts, so the later checks read rows that
    // have been drawn before.
    ASSERT_EQ(rowTexts(*picker, 101), pickertest::kCities);
    {
        SCOPED_TRACE("the shown item edited and saved: its row after the change notification");
        auto shown = picker->results()->objectForRowAtIndexPath(fnd::IndexPath{0, 0});
        ASSERT_TRUE(shown);
        shown->setValueForKey("city", fnd::Value("Northport"));
        // The order matters from here on: the save makes the store report the change, settling
        // delivers that report, and only then is the table laid out again. A layout before the
        // delivery could still draw the kept text.
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(shown));
        settle();
        table->reloadData();
        settle();
        auto expected = pickertest::kCities;
        // Only the first entry differs from the starting list, so the comparison also proves that
        // the other rows kept their texts.
        expected[0] = "Northport";
        EXPECT_EQ(rowTexts(*picker, 101), expected);
        EXPECT_EQ(store->itemOfType("Customer", "cust-1")->valueForKey("city").stringValue(), "Northport");
    }
    {
        SCOPED_TRACE("an item saved from elsewhere, then the picker fetches again");
        auto other = store->itemOfType("Customer", "cust-2");
        ASSERT_TRUE(other);
        other->setValueForKey("city", fnd::Value("Eastport"));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(other));
        // Unlike the table's reloadData above, which only lays out the rows again, the picker's
        // reloadData fetches the items anew. That is needed here because the edited object is not
        // the one the picker holds.
        picker->reloadData();
        settle();
        EXPECT_EQ(rowTexts(*picker, 101)[1], "Eastport");
    }
}

// A row statement may read a related item or a context entry, so any item
// change and any item the context gains drop every kept text, not only the
// named item's.
TEST_F(ItemPickerTest, KeptRowTextsAreDroppedOnAnyChangeTheStatementsCouldRead) {
    auto item = store->itemOfType("Customer", "cust-1");
    ASSERT_TRUE(item);
    tq::PickerRowTexts texts;
    int evaluations = 0;
    // Numbers its own runs, so the returned text tells whether the cache evaluated again: "text 1"
    // twice means one run, "text 2" means a second.
    auto evaluate = [&] { return "text " + std::to_string(++evaluations); };
    EXPECT_EQ(texts.text(*item, "row2", evaluate), "text 1");
    EXPECT_EQ(texts.text(*item, "row2", evaluate), "text 1") << "kept while nothing changed";

    auto other = store->itemOfType("Customer", "cust-2");
    other->setValueForKey("city", fnd::Value("Eastport"));
    // Saves customer 2 while the text belongs to customer 1, so a cache that dropped only the
    // changed item's texts would still answer "text 1".
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(other));
    settle();
    EXPECT_EQ(texts.text(*item, "row2", evaluate), "text 2") << "another item changed";

    tq::TQKContext::context()->addItem(fnd::Value(other));
    settle();
    EXPECT_EQ(texts.text(*item, "row2", evaluate), "text 3") << "the context gained an item";
}

// A context entry changed on a background thread: the adding thread is held
// inside its own notice while the main thread hears it and reads the row
// again, as a list drawing then would. The text read then, and the one kept,
// must be the new entry's.
TEST_F(ItemPickerTest, ARowTextReadOnTheContextsNoticeSeesTheNewEntry) {
    ASSERT_TRUE(storetest::registerSchemas(*store, {R"({"type":"ContextEntry","category":"config","community":"north",
        "fields":[{"name":"entry","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
        {"name":"sortOrder","dataType":"int"}]})"}));
    saveItem("ContextEntry",
             {{"entry", fnd::Value("Customer")}, {"itemType", fnd::Value("Customer")}, {"sortOrder", fnd::Value(1)}});
    // The context reads its entries from this store, until the test ends;
    // then the services installed before, or none (not the defaults that
    // answer for none, which would count as installed from then on).
    struct RestoreServices {
        std::shared_ptr<tq::TQMStatementServices> previous;
        ~RestoreServices() {
            // The services go back before the context is reset, so a context created afterwards
            // finds the restored ones and not this test's store. Being in a destructor, this also
            // runs when an assertion leaves the test early.
            tq::TQMStatementServices::setShared(previous);
            tq::TQKContext::resetForTesting();
        }
    } restore{tq::SharedInstanceSlot<tq::TQMStatementServices>::ofType().get()};
    tq::TQMStatementServices::setShared(std::make_shared<tq::StoreStatementServices>(store));
    // Discards the context made so far; the one fetched below is created after the new services
    // are in place.
    tq::TQKContext::resetForTesting();
    settle();
    const auto context = tq::TQKContext::context();
    context->addItem(fnd::Value(store->itemOfType("Customer", "cust-1")));
    settle();
    const auto second = store->itemOfType("Customer", "cust-2");
    // The row is a third customer, neither the old nor the new entry, so its text can change only
    // through the context.
    const auto row = store->itemOfType("Customer", "cust-3");
    ASSERT_TRUE(second && row);
    tq::PickerRowTexts texts;
    // Looks the entry up at the moment of evaluation, so the text shows which customer the context
    // held just then.
    const auto entryName = [&context] {
        const auto held = context->itemForEntryNamed("Customer");
        return held ? held->valueForKey("name").stringValue() : std::string("<none>");
    };
    ASSERT_EQ(texts.text(*row, "Customer.name", entryName), "Customer 1");

    auto& center = fnd::NotificationCenter::defaultCenter();
    const auto mainThread = std::this_thread::get_id();
    // Two one-time signals in opposite directions: heard tells the main thread that the notice has
    // arrived, and readAgain lets the adding thread go on.
    std::promise<void> heard, readAgain;
    std::shared_future<void> readAgainDone = readAgain.get_future().share();
    std::atomic<bool> waiting{true};
    // Added after the texts' observer, so it runs after theirs is queued.
    const auto holder = center.addObserver(tq::kTQKContextItemAdded, fnd::Value(), nullptr,
                                           [&](const fnd::Notification&) {
                                               // A notice on the main thread must not wait here:
                                               // only the main thread gives the signal waited for
                                               // below, so it would block itself for good.
                                               if (std::this_thread::get_id() == mainThread) return;
                                               // Lets only the first notice through. A second one
                                               // would set the same promise again, which throws.
                                               if (!waiting.exchange(false)) return;
                                               heard.set_value();
                                               readAgainDone.wait();
                                           });
    std::future<void> heardDone = heard.get_future();
    std::thread adding([&] { context->addItem(fnd::Value(second)); });
    heardDone.wait();
    // Runs by hand what the notice queued for the main thread, including the dropping of kept
    // texts, while the adding thread is still held in its observer.
    fnd::testing::drainMainQueue();
    const std::string onTheNotice = texts.text(*row, "Customer.name", entryName);
    // Must come before the join, because the adding thread cannot end until it has this signal.
    readAgain.set_value();
    adding.join();
    // The observer captures local variables by reference, so it is removed before they go out of
    // scope.
    center.removeObserver(holder);
    settle();
    EXPECT_EQ(onTheNotice, "Customer 2") << "the notice came before the entry held the new item";
    EXPECT_EQ(texts.text(*row, "Customer.name", entryName), "Customer 2") << "the replaced entry's text was kept";
}

// A filter whose statement cannot run (a field the customers do not have)
// is a list that could not be read, not a list without customers: the page
// and the section count each fail as such, and the screen says so; a filter
// that runs shows its rows and no notice.
TEST_F(ItemPickerTest, AFilterThatCannotRunSaysTheListCouldNotBeReadNotThatItIsEmpty) {
    struct Case {
        const char* field;
        const char* value;
        // Sets the expectation for three places at once: the section count, the first page and the
        // notice on screen. They have to agree in each case.
        bool fails;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"region", "North", true, {}},
        {"city", "Riverton", false, {"Customer 1", "Customer 3", "Customer 5", "Customer 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto filter = tq::TQMQueryFilter::queryFilterAndFilters(
            {tq::TQMFilter::initWithField(c.field, fnd::Value(c.value), 9)});
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", filter, false);
        show(picker);
        settle();
        // The failure counters belong to the paginated kind of result, so the test first makes
        // sure that the picker built one.
        auto* paged = dynamic_cast<tq::results::TQMSearchResultsPaginated*>(picker->results().get());
        ASSERT_NE(paged, nullptr);
        EXPECT_EQ(paged->segmentQueryFailed(), c.fails) << "the section count";
        auto first = paged->pageNamed(tq::results::TQMSearchResultsPaginated::pageNameForSection(0, 0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->failures() > 0, c.fails) << "the first page";
        EXPECT_EQ(picker->failureNotice(), c.fails ? TQKItemSelectViewController::kListNotReadText : "");
        EXPECT_FALSE(overlayShown(*picker));
        // The rows are compared only when the filter runs; for the failing one the notice is what
        // counts.
        if (!c.fails) { EXPECT_EQ(visibleNames(*picker), c.names); }
        navigation.reset();
        settle();
    }
}

// A list whose rows are read as they are shown: the notice follows the
// reads, shown while the last read failed (cut at its time limit) and gone
// with the rows shown again once a read succeeds.
TEST_F(ItemPickerTest, TheNoticeOfAListReadOnDemandFollowsItsReads) {
    // Thousands of steps in each read of a row: a tiny limit cuts it.
    const std::string core =
        "from north_sales_Customer t where (select count(*) from (with recursive r(n) as (select 1 "
        "union all select n + 1 from r limit 20000) select n from r)) > 0";
    // The condition in the statement holds for every customer: the recursion yields 20000 numbers,
    // and 20000 is greater than 0. It filters nothing and only makes reading slow.
    auto rows = tq::results::TQMSearchResultsDynamic::create(core, std::optional<std::string>("t"), true,
                                                             std::vector<tq::TQMSchemaFieldPtr>{},
                                                             std::string("name"), "Customer", false, store);
    ASSERT_EQ(rows->count(), 6);
    auto picker = TQKItemSelectViewController::initWithStaticResults(rows, "Customer");
    picker->setStaticResults(true);
    show(picker);
    ASSERT_EQ(visibleNames(*picker), allNames());
    const auto readAgain = [&] {
        // Without the eviction the table would be drawn from items already held, and no read would
        // take place that could fail or succeed.
        rows->evictCachedItemsForTesting();
        picker->tableView()->reloadData();
        settle();
    };
    {
        // The limit lasts only as long as this block, so the read after it runs without the cut
        // and clears the notice.
        storetest::ScopedReadTimeLimit limit(1e-6);
        readAgain();
        EXPECT_EQ(picker->failureNotice(), TQKItemSelectViewController::kListNotReadText);
    }
    readAgain();
    EXPECT_EQ(picker->failureNotice(), "");
    EXPECT_EQ(visibleNames(*picker), allNames());
    // A second good read in a row must not bring the notice back.
    readAgain();
    EXPECT_EQ(picker->failureNotice(), "");
}

}  // namespace

namespace {

// Joins the given number of copies without a separator: "ab" three times gives "ababab", and zero
// times gives an empty string.
std::string typedRepeats(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// What a person pastes into the search box and presses Search on: a text the
// store can match lists its matches literally (quotes, "%", "_" and "\" are
// characters like any other); one it cannot (a NUL, or a LIKE pattern past
// the store's limit) is read not at all, and the screen says why instead of
// calling the list unreadable. The limit counts the pattern as written: a
// wildcard on each side and each "%" or "_" escaped.
TEST_F(ItemPickerTest, ATypedTextIsMatchedLiterallyOrRefusedWithItsReason) {
    // Customer 7 holds the special characters themselves, while customer 8 has "x" and "1" where 7
    // has "%" and "_". A search that treated those as wildcards could list both. The wrapper ends
    // the test if the helper fails, as a fatal failure inside it would only leave the helper.
    ASSERT_NO_FATAL_FAILURE(row("north_sales_Customer", {"cust-7", "C-7", "Odd 50%_off\\ O'Hara", "Far"},
                                {"customerNo", "name", "city"}));
    ASSERT_NO_FATAL_FAILURE(row("north_sales_Customer",
                                {"cust-8", "C-8", "Odd 50x1off O'Hara ~_MATCH_WILDCARD_~", "Far"},
                                {"customerNo", "name", "city"}));
    // An empty notice with no names means the search ran and matched nothing; a filled notice
    // means the text was refused. The two must stay distinct.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::string notice;
    };
    // With limit L, L - 2 letters plus two outer wildcards come to exactly L and pass. L / 2
    // percent signs double to about L when escaped, and the wildcards push them past it. The
    // marker has 18 characters, so 2778 copies make 50004. The NUL text gives its length, 9,
    // because a plain literal would end at "Lake".
    const Case cases[] = {
        {"a word", "Lakeside", {"Customer 3", "Customer 6"}, ""},
        {"quotes, percent, underscore, backslash", "50%_off\\ O'H", {"Odd 50%_off\\ O'Hara"}, ""},
        // The library's wildcard marker is a wildcard only where the program
        // writes it: typed, it is characters like any other.
        {"the wildcard marker", "~_MATCH_WILDCARD_~", {"Odd 50x1off O'Hara ~_MATCH_WILDCARD_~"}, ""},
        {"the wildcard marker between words", "Odd~_MATCH_WILDCARD_~Hara", {}, ""},
        {"wildcard markers past the limit as typed", typedRepeats("~_MATCH_WILDCARD_~", 2778), {},
         tq::TQMFilter::kTypedTextTooLong},
        {"a NUL", std::string("Lake\0side", 9), {}, tq::TQMFilter::kTypedTextHoldsNul},
        {"50,001 bytes", std::string(50001, 'a'), {}, tq::TQMFilter::kTypedTextTooLong},
        {"a pattern of the limit", std::string(std::size_t(tq::kSqlLikePatternLimit) - 2, 'a'), {}, ""},
        {"a pattern past it by its escapes",
         std::string(std::size_t(tq::kSqlLikePatternLimit) / 2, '%'),
         {},
         tq::TQMFilter::kTypedTextTooLong},
    };
    // One picker serves all the cases, so each search also has to replace the rows and the notice
    // left by the one before.
    auto picker = customers();
    auto bar = picker->searchBar();
    ui::testing::Finger finger(*window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bar->becomeFirstResponder());
        bar->searchField().setText("");
        bar->searchField().insertText(c.text);  // pasted
        // Makes sure that the field kept the text whole, NUL and length included; otherwise a case
        // could pass with a shortened text.
        ASSERT_EQ(bar->text(), c.text);
        finger.pressReturn(bar->searchField());
        settle();
        EXPECT_EQ(visibleNames(*picker), c.names);
        EXPECT_EQ(picker->failureNotice(), c.notice);
        EXPECT_FALSE(overlayShown(*picker));
    }
    // Another text is searched for as usual, and the reason goes.
    ASSERT_TRUE(bar->becomeFirstResponder());
    bar->searchField().setText("x");
    // Removing the single "x" empties the field, and that starts a search without pressing Search.
    // It finds everything: the six customers of the fixture and the two added here make 8.
    finger.pressBackspace(bar->searchField());
    settle();
    EXPECT_EQ(picker->failureNotice(), "");
    EXPECT_EQ(visibleNames(*picker).size(), 8u);
}

}  // namespace
