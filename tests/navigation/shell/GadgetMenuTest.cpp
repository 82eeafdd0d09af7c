// Gadget set-up from the store's application definitions, and the hamburger
// menu over a host screen with function maps and perspectives.
#include <gtest/gtest.h>

#include "../NavigationShellFixture.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "navigation/TQCHamburgerMenuDelegate.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKSubtitleTableViewCell.h"
#include "shell/TQCGadgetAction.h"
#include "statements/TQKContext.h"
#include "ui/BadgeButton.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/TableView.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKObjectHolder.h"

using navtest::NavigationShellFixture;

namespace {

// Keeps the order and any duplicates, so comparing the result with one expected vector checks
// count, order and text together. The pointers must not be null.
std::vector<std::string> gadgetMenuLabels(const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->valueForKey("label").stringValue());
    return out;
}

// Stores the definitions but leaves loadShell() to each test, so the first read already finds all
// five. "Visits" (1) must come before "Orders" (3) although it is saved later.
class GadgetSetupTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the set-up would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        // Five definitions, not in sort order; two pass.
        appDef("orders", "Orders", 3);
        // An empty Value takes the place of the flag here, while "hidden" below passes true.
        // Neither label is in the expected list, so a definition without the flag is treated like
        // a hidden one.
        appDef("nohide", "No flag", 0, fnd::Value());
        appDef("visits", "Visits", 1);
        appDef("hidden", "Hidden", 2, true);
        appDef("unregistered", "Unregistered", 4, false, "NoSuchGadget");
        // The maker lives outside the fixture but captures this, so it may only be called while
        // the current test's fixture exists.
        navtest::gadgetScreenMaker() = [this](const std::string& gadget) { return screen(gadget); };
    }
};

// Compares the same two labels after the first load, after one reset and after two overlapping
// resets, so an answer that is added twice shows up as a longer list.
TEST_F(GadgetSetupTest, ThePassingDefinitionsInSortOrderAndTheFirstGadgetShown) {
    loadShell();
    EXPECT_EQ(gadgetMenuLabels(shell->appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
    ASSERT_TRUE(menuBar().appDefs());
    EXPECT_EQ(gadgetMenuLabels(*menuBar().appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
    auto stack = shell->mainNavigationController();
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->viewControllers().size(), 1u);
    // "orders" was saved first, so the title "visits" shows that the opening gadget is taken from
    // the sorted list and not from the order of saving.
    EXPECT_EQ(stack->viewControllers()[0]->title(), "visits");
    // No DiscussionConfig item is stored yet; the one saved further down is what turns this true
    // after the reset.
    EXPECT_FALSE(shell->isDiscussable());
    EXPECT_TRUE(menuBar().discussionButton()->isHidden());

    // A reset reads again: the list is rebuilt, not doubled, and discussions
    // are now configured.
    saveItem("DiscussionConfig", {{"configId", fnd::Value("d1")}});
    shell->reset();
    drain();
    EXPECT_EQ(gadgetMenuLabels(shell->appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
    EXPECT_TRUE(shell->isDiscussable());
    shell->update();
    EXPECT_FALSE(menuBar().discussionButton()->isHidden());

    // Two resets whose reads overlap: only the newest read's answer is added.
    shell->reset();
    // Called before any drain, so the first reset has not been given the chance to finish. Adding
    // both answers would give four labels instead of two.
    shell->reset();
    drain();
    EXPECT_EQ(gadgetMenuLabels(shell->appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
}

// The host resets the shell at the next identity's "registered": from its
// first screen on, nothing of the screens, breadcrumbs, history or user of
// the login before is reachable.
TEST_F(GadgetSetupTest, AResetForTheNextLoginKeepsNothingOfThePreviousOnesScreens) {
    loadShell();
    // Kept across the reset so that the old stack's parent can still be read at the end.
    auto before = shell->mainNavigationController();
    ASSERT_TRUE(before);
    auto order = screen("order");
    shell->showViewController(order, false);
    settle();
    // The label carries the first user's data, and the same text is looked up in the new stack
    // below, where it must find no screen.
    shell->setBreadCrumbLabel("Order ALICE-7 (qty 3)", *order);
    shell->setLastSearchText(std::string("ALICE"));
    auto controller = tq::TQCGadgetController::sharedInstance();
    // Only the pointer matters for the user check. The item is also a stored AppDef that the reset
    // reads again, but it has neither flag nor class, so it adds no gadget to the menu.
    const auto alice = saveItem("AppDef", {{"gadgetId", fnd::Value("alice-user")}});
    controller->setUserItem(alice);
    // The first gadget's screen plus the order screen. Without two screens here, finding one after
    // the reset would prove nothing.
    ASSERT_EQ(before->viewControllers().size(), 2u);

    shell->reset();
    drain();
    settle();
    auto stack = shell->mainNavigationController();
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->viewControllers().size(), 1u) << "no back button leads to the previous login's screens";
    EXPECT_EQ(stack->viewControllers()[0]->title(), "visits");
    // The history is checked apart from the stack, because a screen can leave the stack and still
    // be remembered there.
    for (const auto& entry : stack->viewControllerHistory()) EXPECT_NE(entry, order);
    EXPECT_EQ(stack->viewControllerForBreadCrumbLabel("Order ALICE-7 (qty 3)"), nullptr);
    EXPECT_EQ(before->parent(), nullptr) << "the previous stack left the shell";
    EXPECT_FALSE(shell->lastSearchText());
    EXPECT_NE(tq::TQCGadgetController::sharedInstance()->userItem(), alice);
}

// Stands in for the real picker screens: each make call keeps its input and callbacks and returns
// a blank controller. The tests then play the user by calling the kept callbacks themselves.
class RecordingPickers : public tq::TQKPickerScreens {
  public:
    std::shared_ptr<ui::ViewController> makeItemPicker(
        const std::shared_ptr<tq::TQMSearchResultsStatic>& results, const std::string& itemType,
        DidSelectItem didSelect) override {
        // Appends, whereas the other fields are overwritten. A second picker for the same two maps
        // would leave four items here and fail the size check of two.
        for (const auto& value : results->allItems()) items.push_back(value.objectAs<tq::TQMItem>());
        type = itemType;
        select = std::move(didSelect);
        picker = std::make_shared<ui::ViewController>();
        return picker;
    }
    // The answers are a set of callbacks for line count, row content, choice and deletion. They
    // are kept so a test can ask them in any order after the list is up.
    std::shared_ptr<ui::ViewController> makeMultiLineList(const std::vector<ItemPtr>& entries,
                                                          MultiLineAnswers listAnswers) override {
        listEntries = entries;
        answers = std::move(listAnswers);
        list = std::make_shared<ui::ViewController>();
        return list;
    }
    std::vector<ItemPtr> listEntries;
    MultiLineAnswers answers;
    std::shared_ptr<ui::ViewController> list;
    std::vector<std::shared_ptr<tq::TQMItem>> items;
    std::string type;
    DidSelectItem select;
    std::shared_ptr<ui::ViewController> picker;
};

// Every test starts with the shell loaded, the host screen on top and the menu open, so it can act
// on the menu at once.
class HamburgerMenuTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TQKPickerScreens::setShared(pickers);
        appDef("maps", "Maps", 1);
        host = std::make_shared<navtest::MapsScreen>("host", log);
        // The label is a statement, not plain text: the quoted "View" is literal and name is a
        // field, so the map "Weekly" reads as "View Weekly".
        for (const char* name : {"Weekly", "Daily"}) host->maps.push_back(functionMap(name, "\"View\" name"));
        // Two spellings that differ only in the first letter's case. Neither names a card or map
        // perspective, so only the grid button ends up enabled.
        host->perspectives = std::vector<std::string>{"GridPerspective", "gridPerspective"};
        // Hands out the same instance whatever gadget is asked for, so the tests can inspect the
        // very screen that the menu talks to.
        navtest::gadgetScreenMaker() = [this](const std::string&) { return host; };
        loadShell();
        menu = openHamburgerMenu();
        ASSERT_TRUE(menu);
    }
    // Built with the fixture, so it already exists when SetUp installs it as the shared picker
    // screens, ahead of opening the menu.
    std::shared_ptr<RecordingPickers> pickers = std::make_shared<RecordingPickers>();
    std::shared_ptr<navtest::MapsScreen> host;
    std::shared_ptr<tq::TQKHamburgerMenuViewController> menu;
};

TEST_F(HamburgerMenuTest, ViewsRowAndPerspectivesFollowTheTopScreen) {
    auto table = menu->tableView();
    ASSERT_EQ(table->numberOfRows(0), 1);
    auto* views =
        dynamic_cast<tq::TQKSubtitleTableViewCell*>(table->cellForRow(fnd::IndexPath::forRow(0, 0)));
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->titleLabel()->text(), "Views:");
    EXPECT_EQ(views->subTitleLabel()->text(), "View Weekly");
    EXPECT_TRUE(menu->gridViewButton()->isEnabled());
    EXPECT_FALSE(menu->cardViewButton()->isEnabled());
    EXPECT_FALSE(menu->mapViewButton()->isEnabled());

    // Calls the handler directly, so the disabled state of the button does not stop it, and the
    // host is told of a perspective that it does not list.
    menu->mapViewButtonPressed(*menu->mapViewButton());
    EXPECT_EQ(host->changed, (std::vector<std::string>{"MapPerspective"}));
    // The drawer is closed when its left offset is minus its width: one 300 wide would stand at
    // -300, wholly outside the left edge.
    EXPECT_EQ(shell->leftDrawerXConstraint()->constant(), -shell->leftDrawerWidthConstraint()->constant());
}

TEST_F(HamburgerMenuTest, ThePickerListsFreshCopiesAndAChoiceHandsBackTheOriginal) {
    menu->tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(pickers->picker);
    EXPECT_EQ(menu->navigationController()->topViewController(), pickers->picker.get());
    EXPECT_EQ(pickers->type, "FunctionMap");
    ASSERT_EQ(pickers->items.size(), 2u);
    EXPECT_EQ(gadgetMenuLabels(pickers->items), (std::vector<std::string>{"View Weekly", "View Daily"}));
    for (std::size_t i = 0; i < 2; ++i) {
        // The copies differ from the stored maps in both address and client id, so a choice cannot
        // be matched to its original by either.
        EXPECT_NE(pickers->items[i], host->maps[i]);
        EXPECT_NE(pickers->items[i]->header()->clientId(), host->maps[i]->header()->clientId());
    }
    // The stored items keep their statements.
    EXPECT_EQ(host->maps[1]->valueForKey("label").stringValue(), "\"View\" name");

    // Chooses the copy "View Daily" at index 1; the host must receive its own second map, not the
    // copy that was passed in.
    pickers->select(*pickers->picker, pickers->items[1]);
    ASSERT_EQ(host->selected.size(), 1u);
    EXPECT_EQ(host->selected[0], host->maps[1]);
    EXPECT_EQ(shell->leftDrawerXConstraint()->constant(), -shell->leftDrawerWidthConstraint()->constant());
    // A null choice must not reach the host, so the count stays at the one selection made before.
    pickers->select(*pickers->picker, nullptr);
    EXPECT_EQ(host->selected.size(), 1u);
}

TEST_F(HamburgerMenuTest, AGadgetRowShowsItsGadgetAndClosesTheMenu) {
    auto table = menu->tableView();
    // Section 0 holds the Views row and section 1 the gadget rows, so the only definition, "Maps",
    // is row 0 of section 1.
    ASSERT_EQ(table->numberOfRows(1), 1);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 1))->textLabel().text(), "Maps");
    table->tapRow(fnd::IndexPath::forRow(0, 1));
    EXPECT_EQ(shell->leftDrawerXConstraint()->constant(), -shell->leftDrawerWidthConstraint()->constant());
}

struct ContextVisit {
    std::string type, itemName;
    std::shared_ptr<tq::TQKObjectHolder> sender;
};

// A function static outlives each test and can be reached from the action block, which captures
// nothing. The visits therefore have to be cleared before a test counts them.
std::vector<ContextVisit>& contextVisits() {
    static std::vector<ContextVisit> visits;
    return visits;
}

// Records the "visit" action on accounts that a context entry's touch action runs.
class ContextVisitGadget : public tq::TQCGadget {
  public:
    void setup() override {
        tq::TQCGadget::setup();
        registerAction(
            tq::TQCGadgetAction::initWithNameAndBlock(
                "visit",
                [](const fnd::Value& type, const fnd::Value& arguments, const std::optional<std::string>&,
                   const std::string&, const fnd::Value& sender, unsigned) {
                    // An argument that is not an item gives a null pointer, which is recorded as
                    // an empty name instead of being dereferenced.
                    auto item = arguments.objectAs<tq::TQMItem>();
                    contextVisits().push_back({type.stringValue(),
                                               item ? item->valueForKey("name").stringValue() : "",
                                               sender.objectAs<tq::TQKObjectHolder>()});
                    return true;
                }),
            "Account");
    }
};

// touchAction is a jsonElement, which lets one entry below store a dictionary and another an array
// in the same field.
const char* kGadgetMenuContextEntry = R"({"type":"ContextEntry","category":"config","fields":[
  {"name":"entry","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
  {"name":"sortOrder","dataType":"int"},{"name":"disableRemove","dataType":"boolean"},
  {"name":"labelRow1","dataType":"string"},{"name":"labelRow2","dataType":"string"},
  {"name":"touchAction","dataType":"jsonElement"}]})";
const char* kGadgetMenuAccount = R"({"type":"Account","category":"sales","fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"}]})";
const char* kGadgetMenuContact = R"({"type":"Contact","category":"sales","fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"lastName","dataType":"string"}]})";

TEST_F(HamburgerMenuTest, TheContextListShowsTwoLinesPerEntryAndActsOnChoicesAndRemovals) {
    ASSERT_TRUE(storetest::registerSchemas(
        *store, {kGadgetMenuContextEntry, kGadgetMenuAccount, kGadgetMenuContact}));
    fnd::Dictionary visit{{"action", fnd::Value("visit")}};
    // The second row's statement joins the literal "Region" with the region field, so the account
    // with region "EU" shows "Region EU".
    saveItem("ContextEntry", {{"entry", fnd::Value("Customer")},
                              {"itemType", fnd::Value("Account")},
                              {"sortOrder", fnd::Value(1)},
                              {"labelRow1", fnd::Value("name")},
                              {"labelRow2", fnd::Value("\"Region\" region")},
                              {"touchAction", fnd::Value(visit)}});
    // Differs from the first entry in three ways: removal is disabled, there is no second label
    // row, and the touch action is an array where the first has a dictionary.
    saveItem("ContextEntry", {{"entry", fnd::Value("Person")},
                              {"itemType", fnd::Value("Contact")},
                              {"sortOrder", fnd::Value(2)},
                              {"disableRemove", fnd::Value(true)},
                              {"labelRow1", fnd::Value("lastName")},
                              {"touchAction", fnd::Value(fnd::Array{fnd::Value("not an action")})}});
    auto account = saveItem(
        "Account", {{"code", fnd::Value("A1")}, {"name", fnd::Value("Acme")}, {"region", fnd::Value("EU")}});
    auto contact = saveItem("Contact", {{"code", fnd::Value("K1")}, {"lastName", fnd::Value("Kim")}});
    contextVisits().clear();
    // The class is registered under its name before the definition that names it is saved and
    // before the controller's setup(), which has to find both for "visit" to exist.
    fnd::ClassRegistry<tq::TQCGadget>::shared().add<ContextVisitGadget>("ContextVisitGadget");
    appDef("context", "Context", 9, false, "ContextVisitGadget");
    tq::TQCGadgetController::sharedInstance()->setup();
    // The context is shared between tests, so it is reset here and again at the end to keep
    // entries and items from passing from one test to the next.
    tq::TQKContext::resetForTesting();
    drain();
    auto context = tq::TQKContext::context();
    // No entry is named here: the account ends up under "Customer" and the contact under "Person",
    // following each entry's itemType.
    context->addItem(fnd::Value(account));
    context->addItem(fnd::Value(contact));

    menu->contextButtonPressed(*menu->contextButton());
    ASSERT_TRUE(pickers->list);
    auto popover = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->content(), pickers->list);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(pickers->list->preferredContentSize().width, 320);
    ASSERT_EQ(pickers->listEntries.size(), 2u);
    auto customer = pickers->listEntries[0];
    auto person = pickers->listEntries[1];
    const auto& answers = pickers->answers;
    EXPECT_EQ(answers.numberOfLinesForItem(customer), 2);
    // Two lines are reported even for "Person", although its configuration below yields the single
    // line "Kim".
    EXPECT_EQ(answers.numberOfLinesForItem(person), 2);
    auto customerRow = answers.configForItem(customer);
    ASSERT_TRUE(customerRow);
    EXPECT_EQ(customerRow->lines, (std::vector<std::string>{"Acme", "Region EU"}));
    EXPECT_FALSE(customerRow->disableDelete);
    auto personRow = answers.configForItem(person);
    ASSERT_TRUE(personRow);
    EXPECT_EQ(personRow->lines, (std::vector<std::string>{"Kim"}));
    EXPECT_TRUE(personRow->disableDelete);

    // A malformed action does nothing and leaves the list up.
    answers.didSelectItem(person);
    EXPECT_TRUE(popover->isVisible());
    // Removal: the marked entry keeps its item.
    EXPECT_TRUE(answers.shouldDeleteItem(person));
    EXPECT_TRUE(context->itemForEntryNamed("Person"));
    // A well-formed action runs and the list closes; the left drawer stays.
    EXPECT_TRUE(contextVisits().empty());
    answers.didSelectItem(customer);
    // The visit is counted only after the main queue has been drained, so that work the choice put
    // there has run.
    fnd::testing::drainMainQueue();
    ASSERT_EQ(contextVisits().size(), 1u);
    EXPECT_EQ(contextVisits()[0].type, "Account");
    EXPECT_EQ(contextVisits()[0].itemName, "Acme");
    ASSERT_TRUE(contextVisits()[0].sender);
    // The action's sender is the context button inside a holder; the cast passes the button as the
    // ui::View that the holder is asked about.
    EXPECT_TRUE(contextVisits()[0].sender->holds(static_cast<ui::View*>(menu->contextButton().get())));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(shell->leftDrawerCurrentViewController());
    // This entry does not disable removal, so the same call that left "Person" in place now
    // empties "Customer".
    EXPECT_TRUE(answers.shouldDeleteItem(customer));
    EXPECT_FALSE(context->itemForEntryNamed("Customer"));
    tq::TQKContext::resetForTesting();
}

}  // namespace
