// Taps, swipes, the row menu and the right drawer on the discussion screen
// over the synced discussions dataset: token taps run touch actions through
// a recording gadget, a delete reaches the server, Copy fills the pasteboard.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiscussionScreenFixture.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "discussions/MessageParser.h"
#include "discussions/SuggestionsViewController.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "forms/views/DetailFormViewController.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"
#include "navigation/TQKNavigationViewController.h"
#include "navigation/TQKScreenProtocols.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetAction.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMStatementServices.h"
#include "store/frame/StoreFixture.h"
#include "ui/Device.h"
#include "ui/LayoutConstraint.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace {

using discussionstest::kScreenNow;

// One run of a gadget action: its name, the item it ran for and whether the
// screen was the sender.
struct TouchRun {
    std::string action;
    // Type and id stay empty when the action's arguments carry no item.
    std::string itemType;
    std::string itemId;
    // Stays false unless the sender is a holder that holds the screen noted in touchRunScreen.
    bool screenSent = false;
};

// The gadget's blocks have no link to the running test, so they report through this one list. It
// is built on first use and outlives each test, which is why SetUp and the cases clear it.
std::vector<TouchRun>& touchRuns() {
    static std::vector<TouchRun> runs;
    return runs;
}

// Serves for identity only. openLaidOut sets it to the open screen and TearDown sets it back to
// null, so no address of a released screen is kept for the next test.
const void* touchRunScreen = nullptr;

// Makes the same recording block for every action. The block takes the action's name from its
// call, so one function serves "discussion", "viewItem" and "callItem".
tq::TQCGadgetAction::Function recordTouchRun() {
    return [](const fnd::Value&, const fnd::Value& arguments, const std::optional<std::string>&,
              const std::string& name, const fnd::Value& sender, unsigned) {
        TouchRun run;
        run.action = name;
        // The item arrives either under the "item" key of a dictionary or as the arguments
        // themselves, and both forms are accepted.
        fnd::Value item = arguments.isDictionary() ? arguments["item"] : arguments;
        if (auto found = item.objectAs<tq::TQMItem>()) {
            run.itemType = found->header()->type();
            run.itemId = found->header()->id();
        }
        // The sender comes wrapped in a holder, so the screen is found by asking the holder and
        // not by comparing the value itself.
        if (auto holder = sender.objectAs<tq::TQKObjectHolder>())
            run.screenSent = holder->holds(touchRunScreen);
        touchRuns().push_back(run);
        return true;
    };
}

// The host's gadget with the actions the discussions' touch actions name.
class DiscussionTouchGadget : public tq::TQCGadget {
  public:
    // The names registered here are the ones the tests expect to run: "discussion" for mentions
    // and tags, and the two Account actions named in the touchActions texts of the reference test.
    void setup() override {
        tq::TQCGadget::setup();
        registerAction(tq::TQCGadgetAction::initWithNameAndBlock("discussion", recordTouchRun()), "Discussion");
        registerAction(tq::TQCGadgetAction::initWithNameAndBlock("viewItem", recordTouchRun()), "Account");
        registerAction(tq::TQCGadgetAction::initWithNameAndBlock("callItem", recordTouchRun()), "Account");
    }
};

// Declares the fields that the AppDef row in SetUp fills. The row can only be saved once this
// schema is registered.
const char* kTouchAppDefSchema = R"({"type":"AppDef","category":"config","fields":[
  {"name":"gadgetId","primary":true},{"name":"gadgetClass"},{"name":"label"},
  {"name":"hideInNavBar","dataType":"boolean"},{"name":"sortOrder","dataType":"int"}]})";

class DiscussionInteractionTest : public discussionstest::DiscussionScreenFixture {
  protected:
    // Adds to the synced screen fixture what a tap needs to run an action: a gadget class, the row
    // that names it and a fresh gadget controller.
    void SetUp() override {
        DiscussionScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // Copied text goes to a folder inside the test's own directory.
        dev::Pasteboard::setFolder(dir.path() + "/pasteboards");
        ui::testing::resetControllersForTesting();
        touchRuns().clear();
        auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
        // The registry is emptied first, so this gadget is the only class in it. The name it is
        // added under must equal the row's "gadgetClass", because that text is what leads to the
        // class.
        classes.resetForTesting();
        classes.add<DiscussionTouchGadget>("DiscussionTouchGadget");
        // The gadget controller reads its definitions from the installed store.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kTouchAppDefSchema}));
        storetest::saveReceivedItem(*store, "AppDef",
                                    {{"gadgetId", fnd::Value("Chats")},
                                     {"gadgetClass", fnd::Value("DiscussionTouchGadget")},
                                     {"label", fnd::Value("Chats")},
                                     {"hideInNavBar", fnd::Value(false)},
                                     {"sortOrder", fnd::Value(1)}});
        // Comes last, so the controller made after it finds both the class and the row in place.
        tq::TQCGadgetController::resetForTesting();
    }
    void TearDown() override {
        // Pending work is finished before the registries and the controller it may use are reset;
        // the base fixture is torn down after them.
        settle();
        ui::testing::resetControllersForTesting();
        tq::TQCGadgetController::resetForTesting();
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        touchRunScreen = nullptr;
        DiscussionScreenFixture::TearDown();
    }
    // Unlike an assertion, a wait that runs out is not reported here, which lets TearDown use this
    // too. A test notices unfinished work through its own checks.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }
    // Opens the screen full size with its rows laid out.
    void openLaidOut(const std::string& id, std::size_t rows) {
        open("Discussion", id, rows);
        // An assertion that fails inside open only leaves open, so the failure has to be checked
        // before the screen is used. Callers of this method check again for the same reason.
        if (HasFatalFailure()) return;
        // An object with several bases can have a different address for each of them. The cast
        // fixes which one is kept, since a void pointer comparison does not adjust addresses.
        touchRunScreen = static_cast<ui::ViewController*>(screen.get());
        // Token taps are aimed by coordinates, so the view needs a size and a layout before any
        // text rectangle is measured.
        screen->view()->setFrame({0, 0, 768, 1024});
        screen->view()->layoutIfNeeded();
        settle();
    }
    // Gives null when the row has no cell or a cell of another class, so callers assert the result
    // before using it.
    tq::TQKDiscussionMessageTableViewCell* cellAt(std::uint64_t row) {
        return dynamic_cast<tq::TQKDiscussionMessageTableViewCell*>(
            screen->tableView()->cellForRow(fnd::IndexPath{0, row}));
    }
    // A user's tap in the middle of the message's n-th token (mentions,
    // tags and references, in order).
    void tapToken(tq::TQKDiscussionMessageTableViewCell& cell, std::size_t n) {
        // The stored markup is parsed again to find where each token lies. Asking for a token
        // beyond the last one fails the test instead of reading past the list.
        const auto parsed = tq::MessageParser::parse(cell.discussion()->valueForKey("message").string());
        ASSERT_LT(n, parsed.annotatedTokens.size());
        const fnd::Range range = *parsed.annotatedTokens[n].range;  // ASCII: characters are UTF-16 units
        auto& textView = *cell.messageTextView();
        // Measures just the second character of the token's range, so the point lies inside the
        // token and not on its edge.
        const fnd::Rect rect = textView.layoutManager().boundingRect({range.location + 1, 1});
        // The rectangle is relative to the text container and the tap to the text view, so the
        // inset is added. A character at x 40 that is 8 wide, with a left inset of 5, is tapped at
        // 49.
        cell.textViewTappedAt({rect.origin.x + rect.size.width / 2 + textView.textContainerInset().left,
                               rect.origin.y + rect.size.height / 2 + textView.textContainerInset().top});
    }
    // Puts an item on the server as another device would, then syncs it down.
    void putAndSync(const std::string& json) {
        ASSERT_TRUE(server->putItem("Acme", fnd::Json::parse(json))) << json;
        threads->requestSync();
        // rfind with start 0 returns 0 only if the text begins with the phrase, so whatever
        // follows the word "success" does not matter.
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        settle();
    }
    // Ages count back from the fixture's fixed time and not from the real clock, so a message 59
    // minutes old stays 59 minutes old however long the test takes. Negative values would lie in
    // the future.
    static std::string processedAt(double secondsBeforeNow) {
        return fnd::Iso8601::format(fnd::Date(kScreenNow - secondsBeforeNow), fnd::TimeZone::utc());
    }
    std::vector<std::string> titlesOf(const std::vector<ui::TableRowAction>& actions) {
        std::vector<std::string> titles;
        for (const auto& action : actions) titles.push_back(action.title);
        return titles;
    }

};

// A screen that wraps the discussion screen and names it as the child that
// answers the navigation shell.
class DiscussionHostContainer : public ui::ViewController, public tq::NavigationViewControllerContainer {
  public:
    // Shares ownership of the child with the test, which keeps its own pointer to look at the
    // screen inside.
    explicit DiscussionHostContainer(std::shared_ptr<ui::ViewController> child) : child_(std::move(child)) {}
    void viewDidLoad() override {
        ui::ViewController::viewDidLoad();
        // The child is added once this container's own view is loaded, because its view goes into
        // that one.
        tq::ViewControllerTQKExtensions::safeAddChildViewController(*this, child_, *view());
    }
    std::shared_ptr<ui::ViewController> childViewController(tq::TQKNavigationViewController&) override {
        return child_;
    }

  private:
    std::shared_ptr<ui::ViewController> child_;
};

// The discussion screen opened through the real navigation shell in a
// landscape window, on a phone or a tablet.
class DiscussionDrawerTest : public DiscussionInteractionTest {
  protected:
    // Where the discussion is opened: directly on the main stack, wrapped in a
    // DiscussionHostContainer on that stack, or loaded without the shell.
    enum class Host { stack, container, none };

    // The screen is let go first, then the window's root, then the shell and its shared instance.
    // Idiom and orientation belong to the one current device, so they are set back for the tests
    // that follow.
    void TearDown() override {
        screen.reset();
        // A test that failed before openShell has no window.
        if (window) ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
        DiscussionInteractionTest::TearDown();
    }
    void openShell(ui::Idiom idiom) {
        // The device is set before the shell is made, so the shell is built and laid out for this
        // idiom and for landscape from the start.
        ui::Device::current().setIdiom(idiom);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
        // Drops any shared shell left from before, so sharedInstance makes a new one for the
        // device just set.
        tq::TQKNavigationViewController::resetForTesting();
        shell = tq::TQKNavigationViewController::sharedInstance();
        ui::setRootViewController(*window, shell);
        // Asking for the view loads it. The tests read the drawer's constraints right after this
        // method.
        shell->view();
        settle();
    }
    // Opens the discussion of A1 (two messages) on the shell's main stack,
    // directly or inside a container, or outside the shell altogether.
    void openDiscussion(Host host) {
        auto item = store->itemOfType("Discussion", "A1");
        ASSERT_TRUE(item);
        screen = tq::TQKDiscussionViewController::initWithItem(item);
        if (host == Host::stack) shell->showViewController(screen, false);
        if (host == Host::container)
            shell->showViewController(std::make_shared<DiscussionHostContainer>(screen), false);
        // Loads the screen's view with no shell above it, so the discussion still loads but has no
        // drawer to reach.
        if (host == Host::none) screen->view();
        ui::Animator::finishAllAnimations();
        ASSERT_TRUE(waitFor([&] { return screen->isLoaded() && rowCount() == 2; }, 20));
        settle();
        // Loading can itself start work and animations, the drawer's among them, so both are
        // finished again after the rows have arrived.
        ui::Animator::finishAllAnimations();
        settle();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKNavigationViewController> shell;
};


// The sheet comes up whether or not the discussion exists; the lookup happens after the choice.
// Only @marta's discussion is put on the server, so the other two taps must run nothing and must
// not create what they looked for.
TEST_F(DiscussionInteractionTest, AMentionOrTagOffersItsDiscussionWhichRunsTheDiscussionAction) {
    ASSERT_NO_FATAL_FAILURE(
        putAndSync(R"({"headers": {"type": "Discussion", "id": "@marta", "clientId": "@marta"},
                   "data": {"discussionId": "@marta", "discussionType": "PersonalDiscussion", "topic": "Marta"}})"));
    openLaidOut("A1", 2);
    if (HasFatalFailure()) return;
    struct Case {
        std::uint64_t row;
        std::size_t token;
        const char* what;
        std::vector<std::string> discussionsOpened;
    };
    // Row 0 reads "Hello @marta see #launch and the account !Account:A1", so its tokens are 0, 1
    // and 2 in that order. Row 1 has the single token @alice.
    const std::vector<Case> cases = {
        {0, 0, "@marta: her personal discussion", {"@marta"}},
        {0, 1, "#launch: no HASHTAGlaunch discussion here", {}},
        {1, 0, "@alice: no personal discussion, none made", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        touchRuns().clear();
        auto* cell = cellAt(c.row);
        ASSERT_TRUE(cell);
        ASSERT_NO_FATAL_FAILURE(tapToken(*cell, c.token));
        auto sheet = ui::testing::lastAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title, "Please Select");
        EXPECT_EQ(sheet->message, "");
        EXPECT_EQ(sheet->buttonTitles, std::vector<std::string>{"View Discussion"});
        // The sheet holds its anchor weakly, hence the lock. It must be the very text view that
        // was tapped.
        EXPECT_EQ(sheet->anchorView.lock(), cell->messageTextView());
        EXPECT_GT(sheet->anchorRect.size.width, 0);
        ASSERT_TRUE(ui::testing::answerAlert("View Discussion"));
        settle();
        std::vector<std::string> opened;
        // With no run the checks in this loop do not execute, so the comparison after it is what
        // proves that nothing was opened.
        for (const auto& run : touchRuns()) {
            EXPECT_EQ(run.action, "discussion");
            EXPECT_EQ(run.itemType, "Discussion");
            EXPECT_TRUE(run.screenSent);
            opened.push_back(run.itemId);
        }
        EXPECT_EQ(opened, c.discussionsOpened);
    }
    EXPECT_EQ(store->itemOfType("Discussion", "@alice"), nullptr);
    EXPECT_EQ(store->itemOfType("Discussion", "HASHTAGlaunch"), nullptr);
}

TEST_F(DiscussionInteractionTest, AReferenceRunsItsOneTouchActionAtOnceOrOffersTheLabelledOnes) {
    openLaidOut("A1", 2);
    if (HasFatalFailure()) return;
    struct Case {
        const char* touchActions;  // as the text field stores them
        std::vector<std::string> sheet;  // none: no sheet comes up
        const char* chosen;
        std::vector<std::string> ran;
    };
    // One action runs without asking. Of the three in the second case the middle one has no label,
    // so the sheet lists just Open and Call. An empty list and a text that is no JSON both lead to
    // no sheet and no run.
    const std::vector<Case> cases = {
        {R"([{"label": "Open", "action": "viewItem"}])", {}, nullptr, {"viewItem"}},
        {R"([{"label": "Open", "action": "viewItem"}, {"action": "viewItem"}, {"label": "Call", "action": "callItem"}])",
         {"Open", "Call"}, "Call", {"callItem"}},
        {"[]", {}, nullptr, {}},
        {"not a list", {}, nullptr, {}},
    };
    auto config = store->itemOfType("DiscussionConfig", "DC1");
    ASSERT_TRUE(config);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.touchActions);
        touchRuns().clear();
        // The last alert could still be the sheet of an earlier case, so the count tells whether
        // this tap brought up a new one.
        const std::size_t alertsBefore = ui::testing::alerts().size();
        // Each case changes a fresh copy and hands it straight to the screen. Nothing is saved, so
        // the cases do not build on one another.
        auto changed = config->copy();
        changed->setValueForKey("touchActions", fnd::Value(c.touchActions));
        screen->setDiscussionConfigs({changed});
        auto* cell = cellAt(0);
        ASSERT_TRUE(cell);
        ASSERT_NO_FATAL_FAILURE(tapToken(*cell, 2));  // !Account:A1
        if (c.sheet.empty()) {
            EXPECT_EQ(ui::testing::alerts().size(), alertsBefore);
        } else {
            ASSERT_EQ(ui::testing::alerts().size(), alertsBefore + 1);
            EXPECT_EQ(ui::testing::lastAlert()->title, "Please Select");
            EXPECT_EQ(ui::testing::lastAlert()->buttonTitles, c.sheet);
            EXPECT_EQ(ui::testing::lastAlert()->anchorView.lock(), cell->messageTextView());
            // "chosen" is read only in this branch; the cases without a sheet leave it null.
            ASSERT_TRUE(ui::testing::answerAlert(c.chosen));
        }
        settle();
        std::vector<std::string> ran;
        for (const auto& run : touchRuns()) {
            EXPECT_EQ(run.itemType, "Account");
            EXPECT_EQ(run.itemId, "A1");
            EXPECT_TRUE(run.screenSent);
            ran.push_back(run.action);
        }
        EXPECT_EQ(ran, c.ran);
    }
}

// A row can be edited when the message is the user's own and less than an hour old. The messages
// sit on both sides of that limit, and a recent one by another user shows that age alone is not
// enough.
TEST_F(DiscussionInteractionTest, OwnRecentMessagesSwipeToEditOrDeleteAndTheDeleteReachesTheServer) {
    // Puts one message on the server with the given author and an age in seconds, then syncs it. A
    // failed assertion only leaves the lambda, which is why the calls are wrapped as well.
    auto put = [&](const char* id, const char* author, double before) {
        ASSERT_NO_FATAL_FAILURE(putAndSync(
            std::string(R"({"headers": {"type": "Message", "id": ")") + id + R"(", "clientId": ")" + id +
            R"(", "createdBy": ")" + author + R"(", "processedAt": ")" + processedAt(before) +
            R"("}, "data": {"messageId": ")" + id + R"(", "author": ")" + author +
            R"(", "discussions": ["A1"], "message": "Note )" + id + R"("}})"));
    };
    // 61 and 59 minutes lie one minute either side of the hour. M6 is older than M5 despite its
    // higher number, so the rows follow the processing time and not the id.
    ASSERT_NO_FATAL_FAILURE(put("M6", "alice", 61 * 60));
    ASSERT_NO_FATAL_FAILURE(put("M5", "alice", 59 * 60));
    ASSERT_NO_FATAL_FAILURE(put("M7", "marta", 10 * 60));
    openLaidOut("A1", 5);  // m1, m2, then by processing time M6, M5, M7
    if (HasFatalFailure()) return;
    auto& table = *screen->tableView();
    struct Case {
        std::uint64_t row;
        const char* what;
        bool editable;
    };
    // Row 4 comes straight after the editable row 3, so its empty list also shows that the actions
    // of the previous swipe are gone.
    const std::vector<Case> cases = {
        {2, "own, 61 minutes ago", false},
        {3, "own, 59 minutes ago", true},
        {4, "another user's, 10 minutes ago", false},
        {0, "own, days ago", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen->canEditRow(table, fnd::IndexPath{0, c.row}), c.editable);
        table.swipeRow(fnd::IndexPath{0, c.row});
        const std::vector<std::string> expected =
            c.editable ? std::vector<std::string>{"Edit", "Delete"} : std::vector<std::string>{};
        EXPECT_EQ(titlesOf(table.shownEditActions()), expected);
        // The swipe must bring up the screen's own actions and not the table's delete
        // confirmation.
        EXPECT_FALSE(table.deleteConfirmationRow());
    }

    // The loop ended on a row without actions, so row 3 is swiped again to get its two.
    table.swipeRow(fnd::IndexPath{0, 3});
    const auto actions = table.shownEditActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].style, ui::TableRowAction::Style::Normal);
    EXPECT_EQ(actions[0].backgroundColor, gfx::Color::white(2.0 / 3.0));
    EXPECT_EQ(actions[1].style, ui::TableRowAction::Style::Default);

    // Edit only says it is not there yet.
    actions[0].handler(fnd::IndexPath{0, 3});
    auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Not Yet Implemented");
    EXPECT_EQ(alert->message, "Editing Coming soon");
    EXPECT_EQ(alert->buttonTitles, std::vector<std::string>{"OK"});
    ASSERT_TRUE(ui::testing::answerAlert("OK"));
    settle();
    EXPECT_EQ(rowCount(), 5u);

    // Delete asks nothing; the row leaves with the stored message.
    const std::size_t alertsBefore = ui::testing::alerts().size();
    actions[1].handler(fnd::IndexPath{0, 3});
    // The row goes after the deletion has worked its way to the list, so the test waits for the
    // count to drop from 5 to 4.
    ASSERT_TRUE(waitFor([&] { return rowCount() == 4; }, 20)) << rowCount();
    EXPECT_EQ(ui::testing::alerts().size(), alertsBefore);
    EXPECT_EQ(store->itemOfType("Message", "M5"), nullptr);
    EXPECT_EQ(listedMessageIds(), (std::set<std::string>{"m1", "m2", "M6", "M7"}));
    // Until this tick the deletion exists on the device; submitting is what carries it to the
    // server. The result is checked by its beginning only.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    bool deleted = false;
    // The server may have other transactions, so the loop looks through them for the one that
    // deletes M5 and keeps a hit once it is found.
    for (const auto& t : server->transactions())
        deleted = deleted || (t.type == "Message" && t.clientId == "M5" && t.action == "Delete");
    EXPECT_TRUE(deleted);
}

TEST_F(DiscussionInteractionTest, TheRowMenuOffersCopyOnlyAndCopiesTheStoredMarkup) {
    openLaidOut("A1", 2);
    if (HasFatalFailure()) return;
    auto& table = *screen->tableView();
    const fnd::IndexPath first{0, 0};
    EXPECT_TRUE(screen->shouldShowMenu(table, first));
    EXPECT_TRUE(screen->canPerformAction(table, "copy:", first));
    // The menu asks about each command by name, and these stand for the usual ones that must be
    // refused.
    for (const char* other : {"cut:", "paste:", "delete:", "select:"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(screen->canPerformAction(table, other, first));
    }
    ASSERT_TRUE(table.copyRow(first));
    // The mention stays "@" and the user id, not the name shown.
    EXPECT_EQ(dev::Pasteboard::general()->string(),
              std::optional<std::string>("Hello @marta see #launch and the account !Account:A1"));
    // The second copy replaces the first text on the pasteboard instead of adding to it.
    ASSERT_TRUE(table.copyRow(fnd::IndexPath{0, 1}));
    EXPECT_EQ(dev::Pasteboard::general()->string(), std::optional<std::string>("Thanks @alice"));
}

// Opens any controller in the drawer, so the narrowing is tested apart from the detail form. The
// window and the shell are local here, so the test takes them down itself at the end.
TEST_F(DiscussionInteractionTest, ARightDrawerNarrowsTheTableTheBarAndThePanel) {
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    tq::TQKNavigationViewController::resetForTesting();
    auto shell = tq::TQKNavigationViewController::sharedInstance();
    ui::setRootViewController(*window, shell);
    shell->view();
    settle();

    auto item = store->itemOfType("Discussion", "A1");
    ASSERT_TRUE(item);
    screen = tq::TQKDiscussionViewController::initWithItem(item);
    shell->showViewController(screen, false);
    ui::Animator::finishAllAnimations();
    ASSERT_TRUE(waitFor([&] { return screen->isLoaded() && rowCount() == 2; }, 20));
    settle();
    auto drawerContent = std::make_shared<ui::ViewController>();
    // A blank controller opened without animation is enough; just the drawer's width matters to
    // the screen.
    shell->showViewControllerInRightDrawer(drawerContent, false, tq::TQKDrawerMode::OneThird, nullptr);
    ui::Animator::finishAllAnimations();
    settle();

    ASSERT_TRUE(shell->rightDrawerWidthConstraint());
    const double width = shell->rightDrawerWidthConstraint()->constant();
    EXPECT_GT(width, 0);
    EXPECT_EQ(screen->tableViewTrailingConstraint()->constant(), width);
    EXPECT_EQ(screen->composeBarTrailingConstraint()->constant(), width);
    // The panel's right constraint counts the other way, so its constant is negative, and the
    // panel keeps 100 clear on each side. A drawer of about 341.3 gives about -441.3.
    EXPECT_EQ(screen->suggestionViewRightConstraint()->constant(), -(width + 100));
    EXPECT_EQ(screen->suggestionViewLeftConstraint()->constant(), 100);
    const double screenWidth = screen->view()->bounds().width();
    // The constants alone do not prove a layout, so the frames are checked too. On a screen 1024
    // wide with that drawer, both end at about 682.7.
    EXPECT_EQ(screen->tableView()->frame().maxX(), screenWidth - width);
    EXPECT_EQ(screen->composerBarView()->frame().maxX(), screenWidth - width);

    screen.reset();
    ui::setRootViewController(*window, nullptr);
    shell.reset();
    tq::TQKNavigationViewController::resetForTesting();
    // This fixture's TearDown does not touch the device, so the phone in portrait is restored
    // here.
    ui::Device::current().setIdiom(ui::Idiom::Phone);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
}

// Both ways of hosting must give the same drawer, so the shell has to find the discussion screen
// inside a container as well as directly on its stack.
TEST_F(DiscussionDrawerTest, OnATabletTheRightDrawerShowsTheDiscussionsDetailFormOneThirdWide) {
    for (Host host : {Host::stack, Host::container}) {
        SCOPED_TRACE(host == Host::stack ? "on the main stack" : "inside a container");
        openShell(ui::Idiom::Pad);
        if (HasFatalFailure()) return;
        openDiscussion(host);
        if (HasFatalFailure()) return;

        ASSERT_TRUE(shell->rightDrawerWidthConstraint() && shell->rightDrawerXConstraint());
        // The width is taken from the shell and then checked against a third of the 1024 wide
        // window, so the comparisons below rest on a known number.
        const double oneThird = shell->widthForMode(tq::TQKDrawerMode::OneThird);
        EXPECT_NEAR(oneThird, 1024.0 / 3, 1e-3);
        EXPECT_EQ(shell->currentRightDrawerMode(), tq::TQKDrawerMode::OneThird);
        EXPECT_DOUBLE_EQ(shell->rightDrawerWidthConstraint()->constant(), oneThird);
        EXPECT_EQ(shell->rightDrawerXConstraint()->constant(), 0) << "the drawer is open";

        ASSERT_TRUE(screen->detailFormConfig());
        EXPECT_EQ(screen->detailFormConfig()->header()->id(), "discussionDetail");
        // Two controllers are nested: the drawer shows the container, which carries the title, and
        // the container holds the form as its content and child.
        auto container = screen->detailFormContainer();
        auto form = screen->detailForm();
        ASSERT_TRUE(container);
        ASSERT_TRUE(form);
        EXPECT_EQ(shell->rightDrawerCurrentViewController(), container);
        EXPECT_EQ(container->view()->superview(), shell->rightDrawerContentView().get());
        EXPECT_EQ(container->titleLabel()->text(), "Account Lakeside Bikes");
        EXPECT_EQ(container->contentViewController(), form);
        EXPECT_EQ(form->parent(), container.get());
        ASSERT_TRUE(form->item());
        EXPECT_EQ(form->item()->header()->type(), "Discussion");
        EXPECT_EQ(form->item()->header()->id(), "A1");
        EXPECT_EQ(form->form(), screen->detailFormConfig());
        // The form opens for reading: it is not being edited, does not start editing by itself and
        // runs no create options on the existing discussion.
        EXPECT_FALSE(form->isEditing());
        EXPECT_FALSE(form->executeCreateOptions());
        EXPECT_FALSE(form->autoEdit());
        EXPECT_EQ(form->drawerMode(), 0);
        ASSERT_EQ(form->sections().size(), 1u);
        EXPECT_EQ(form->sections().front()->title, std::optional<std::string>("Discussion"));

        // The drawer opening narrowed the list and the bar to leave room for it.
        EXPECT_DOUBLE_EQ(screen->tableViewTrailingConstraint()->constant(), oneThird);
        EXPECT_DOUBLE_EQ(screen->composeBarTrailingConstraint()->constant(), oneThird);
        EXPECT_DOUBLE_EQ(screen->suggestionViewRightConstraint()->constant(), -(oneThird + 100));

        // The next round builds another window and shell, so this round's are released here;
        // TearDown only sees the last ones.
        screen.reset();
        ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
    }
}

TEST_F(DiscussionDrawerTest, WithoutADetailFormTheTabletsDrawerIsOnlySizedToOneThird) {
    // The definition has to go before the screen opens, because the screen reads it while loading.
    ASSERT_TRUE(store->deleteItemOfType("DetailForm", "discussionDetail"));
    openShell(ui::Idiom::Pad);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shell->rightDrawerWidthConstraint() && shell->rightDrawerXConstraint());
    // The drawer is first made two thirds wide and hidden. One third and open at the end can then
    // only be the screen's doing, not the state the shell started with.
    shell->setModeForRightDrawer(tq::TQKDrawerMode::TwoThirds, false, true);
    shell->hideRightDrawer(false);
    // A negative constant means the drawer is shut; it is 0 when the drawer is open.
    ASSERT_LT(shell->rightDrawerXConstraint()->constant(), 0);
    openDiscussion(Host::stack);
    if (HasFatalFailure()) return;

    EXPECT_FALSE(screen->detailFormConfig());
    EXPECT_FALSE(screen->detailForm());
    // The drawer opens at its new width but stays empty.
    EXPECT_FALSE(shell->rightDrawerCurrentViewController());
    EXPECT_EQ(shell->currentRightDrawerMode(), tq::TQKDrawerMode::OneThird);
    EXPECT_DOUBLE_EQ(shell->rightDrawerWidthConstraint()->constant(), shell->widthForMode(tq::TQKDrawerMode::OneThird));
    EXPECT_EQ(shell->rightDrawerXConstraint()->constant(), 0);
}

TEST_F(DiscussionDrawerTest, APhoneOrAScreenOutsideTheShellLeavesTheRightDrawerAlone) {
    // Each pair misses one of the two conditions: the phone has the shell but is no tablet, and
    // the tablet has no shell around the screen.
    for (auto [idiom, host] : {std::pair{ui::Idiom::Phone, Host::stack}, std::pair{ui::Idiom::Pad, Host::none}}) {
        SCOPED_TRACE(idiom == ui::Idiom::Phone ? "a phone" : "a tablet, outside the shell");
        openShell(idiom);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(shell->rightDrawerWidthConstraint() && shell->rightDrawerXConstraint());
        // The starting width and position are noted instead of assumed, since the claim is that
        // opening the discussion changes neither.
        const double widthBefore = shell->rightDrawerWidthConstraint()->constant();
        const double xBefore = shell->rightDrawerXConstraint()->constant();
        openDiscussion(host);
        if (HasFatalFailure()) return;

        EXPECT_TRUE(screen->detailFormConfig()) << "the definition is read, but not shown";
        EXPECT_FALSE(screen->detailForm());
        EXPECT_FALSE(screen->detailFormContainer());
        EXPECT_FALSE(shell->rightDrawerCurrentViewController());
        EXPECT_FALSE(shell->currentModalViewController()) << "no form sheet stands in for the drawer";
        EXPECT_EQ(shell->presentedViewController(), nullptr);
        EXPECT_EQ(shell->rightDrawerWidthConstraint()->constant(), widthBefore);
        EXPECT_EQ(shell->rightDrawerXConstraint()->constant(), xBefore);
        // With the drawer left alone, the table keeps its full width.
        EXPECT_EQ(screen->tableViewTrailingConstraint()->constant(), 0);

        screen.reset();
        ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
    }
}

}  // namespace
