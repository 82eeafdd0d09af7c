// The "Discussion" section inside a real form over a synced account: a
// comment typed with the test finger is saved in the form's transaction and
// reaches the server; a form opened later shows it once editing starts (which
// refreshes the sections); Cancel commits nothing and shows the saved
// comment again, and a later save does not bring the cancelled text back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/TQKDiscussions.h"
#include "discussions/TQKEditDiscussionCollectionViewCell.h"
#include "forms/FormSeams.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "results/StoreMakers.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

// Fixture for the form tests, showing the form in a 1024 by 768 window under a navigation
// controller, over a store that the first sync has filled. A test opens the form with push(),
// picks the comment cell out of it with section(), edits with type(), and calls settle() after
// each press so that queued work and layout catch up. storedComments() reads the device's own
// table, which lets a test tell what was saved locally from what submitTick() then brought to the
// server.
class FormDiscussionSectionTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "discussions"; }

    void SetUp() override {
        tq::TQMDataManager::sharedInstance();
        LoopbackFixture::SetUp();
        // A fatal assertion leaves just the function it stands in, so a failed base SetUp still
        // returns here and has to be asked about before its store is used.
        if (HasFatalFailure()) return;
        tq::TQKDiscussions::install();
        tq::results::registerStoreMakers();
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        ui::testing::resetControllersForTesting();
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
        home = std::make_shared<ui::ViewController>();
        navigation = std::make_shared<ui::NavigationController>(home);
        ui::setRootViewController(*window, navigation);
        navigation->view();
    }
    void TearDown() override {
        // Animations and queued blocks are run out first, while the window and the controllers
        // they may touch still exist. The base fixture was set up before these objects and is
        // taken down after them.
        ui::Animator::finishAllAnimations();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        navigation.reset();
        home.reset();
        window.reset();
        ui::testing::resetControllersForTesting();
        tq::FormSeams::resetForTesting();
        LoopbackFixture::TearDown();
    }

    // Lets work that sets off other work come to rest: a background block may post to the main
    // queue, and what runs there may start more background work or change the layout. Three rounds
    // are a fixed bound, and the result of the idle wait is not looked at, so work that takes
    // longer shows up in the expectation that follows.
    void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            fnd::testing::waitUntilIdle(10);
            window->setNeedsLayout();
            window->layoutIfNeeded();
            fnd::testing::drainMainQueue();
        }
    }
    // Opens the form on the account and returns it settled but not yet editing. Form and item are
    // set before the push, so they are in place when the screen comes up. Auto-dismiss is off
    // because the tests go on using the same screen after Save and Cancel.
    std::shared_ptr<tq::TQKFormViewController> push(const std::string& accountId) {
        auto screen = std::make_shared<tq::TQKFormViewController>();
        screen->setForm(store->itemOfType("DetailForm", "AccountForm"));
        screen->setItem(store->itemOfType("Account", accountId));
        screen->setAutoDismiss(false);
        navigation->push(screen, false);
        settle();
        return screen;
    }
    // Returns the first section whose view is the comment cell; the cast gives null for the other
    // kinds of view. A form without such a section yields null, so callers assert the result
    // before using it.
    static std::shared_ptr<tq::TQKEditDiscussionCollectionViewCell> section(
        tq::TQKFormViewController& screen) {
        for (const auto& config : screen.sections())
            if (auto cell = std::dynamic_pointer_cast<tq::TQKEditDiscussionCollectionViewCell>(config->view))
                return cell;
        return nullptr;
    }
    void type(ui::TextView& view, const std::string& text) {
        ASSERT_TRUE(view.becomeFirstResponder());
        // An empty selection at the end of the text makes the typing append: "Call back on Monday"
        // followed by ", not Tuesday" gives one joined text. The assertion above leaves this
        // helper alone, hence the ASSERT_NO_FATAL_FAILURE around the calls.
        view.setSelectedRange({fnd::text::length(view.text()), 0});
        ui::testing::Finger(*window).typeText(view, text);
        view.resignFirstResponder();
    }
    // The Discussion items stored for the account, on the device.
    long storedComments(const std::string& clientId, const std::string& message) {
        // The whole message has to match, so the saved text and a longer version of it are counted
        // apart.
        return countRows("select count(*) from Acme_chat_Discussion where itemId = '" + clientId +
                         "' and itemType = 'Account' and message = '" + message + "'");
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(FormDiscussionSectionTest, ACommentSavedWithTheFormReachesTheServerAndCancelCommitsNothing) {
    const auto account = store->itemOfType("Account", "A3");
    ASSERT_TRUE(account);
    // A comment names its parent by the account's client id, not by "A3", so the rows and the
    // server's data are checked against this value.
    const std::string clientId = account->header()->clientId();
    auto screen = push("A3");
    auto comment = section(*screen);
    ASSERT_TRUE(comment);
    // Edit refreshes the sections, which starts the lookup.
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_TRUE(screen->isEditing());
    ASSERT_TRUE(comment->discussion()) << "the lookup prepared a comment";
    EXPECT_EQ(comment->textView()->text(), "");
    EXPECT_EQ(comment->sizeNeeded().height, tq::TQKEditDiscussionCollectionViewCell::kSectionHeight);
    ASSERT_NO_FATAL_FAILURE(type(*comment->textView(), "Call back on Monday"));
    EXPECT_TRUE(screen->hasUnsavedChanges()) << "typing reports \"message\" modified";
    EXPECT_EQ(storedComments(clientId, "Call back on Monday"), 0) << "nothing stored before Save";

    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(storedComments(clientId, "Call back on Monday"), 1);
    // rfind from position 0 can match at the very start alone, which makes this a starts-with
    // test; the rest of the log line is free to differ.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // The server's copy is looked up by the client id of the comment the cell holds, which shows
    // that the item prepared on the device is the one that was sent.
    const auto onServer = server->item("Acme", "Discussion", comment->discussion()->header()->clientId());
    ASSERT_TRUE(onServer);
    const auto& data = (*onServer)["data"];
    EXPECT_EQ(data["message"].stringValue(), "Call back on Monday");
    EXPECT_EQ(data["itemId"].stringValue(), clientId);
    EXPECT_EQ(data["itemType"].stringValue(), "Account");
    EXPECT_EQ(data["userId"].stringValue(), "alice");
    EXPECT_EQ(data["discussionType"].stringValue(),
              tq::TQKEditDiscussionCollectionViewCell::kDiscussionTypePath);
    // This id is made up at run time, so the test can ask no more than that there is one.
    EXPECT_FALSE(data["discussionId"].stringValue().empty());

    // A form opened later finds the stored comment.
    navigation->pop(false);
    settle();
    screen = push("A3");
    // The new screen has its own sections, so the cell has to be looked up again; the old one
    // belongs to the form just popped.
    comment = section(*screen);
    ASSERT_TRUE(comment);
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    EXPECT_EQ(comment->textView()->text(), "Call back on Monday");

    // Cancel commits nothing and shows the saved comment again.
    ASSERT_NO_FATAL_FAILURE(type(*comment->textView(), ", not Tuesday"));
    ui::testing::press(*screen->toolbarItem("Cancel"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(storedComments(clientId, "Call back on Monday"), 1);
    // Both counts are needed: the one above shows that the saved row is still there, this one that
    // the cancelled text was not written beside it.
    EXPECT_EQ(storedComments(clientId, "Call back on Monday, not Tuesday"), 0);
    EXPECT_EQ(comment->textView()->text(), "Call back on Monday");
    // Saving the form again without typing keeps the saved comment.
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    // A cell that still held the cancelled text would write it with this save, although nothing
    // was typed since.
    EXPECT_EQ(storedComments(clientId, "Call back on Monday, not Tuesday"), 0);
    EXPECT_EQ(storedComments(clientId, "Call back on Monday"), 1);
}

TEST_F(FormDiscussionSectionTest, SavingTheFormWritesOnlyTheCommentTextTheUserChanged) {
    const std::string clientId = store->itemOfType("Account", "A3")->header()->clientId();
    // Plays the back office: puts the comment on the server and syncs it to the device. The client
    // id is the same in each call, so the calls change one comment. The topic marks which version
    // a later check is looking at, and the user "boss" differs from the one signed in.
    const auto officeComment = [&](const std::string& message, const std::string& topic) {
        fnd::Value item = fnd::Json::parse(R"({"headers": {"type": "Discussion", "clientId": "C-A3"}})");
        item.set("data", fnd::Value(fnd::Dictionary{{"itemId", fnd::Value(clientId)},
                                                    {"itemType", fnd::Value("Account")},
                                                    {"discussionId", fnd::Value("D-C-A3")},
                                                    {"userId", fnd::Value("boss")},
                                                    {"message", fnd::Value(message)},
                                                    {"topic", fnd::Value(topic)}}));
        ASSERT_TRUE(server->putItem("Acme", item));
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    };
    ASSERT_NO_FATAL_FAILURE(officeComment("Ship on Friday", "first"));
    auto screen = push("A3");
    auto comment = section(*screen);
    ASSERT_TRUE(comment);
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_EQ(comment->textView()->text(), "Ship on Friday");
    // The back office changes the comment after the form read it.
    ASSERT_NO_FATAL_FAILURE(officeComment("Ship on Thursday", "second"));
    // Marks where the server's log stands now, so that the loop below looks just at the
    // transactions that came after the back office's change.
    const std::size_t before = server->transactions().size();

    // A save that leaves the comment alone writes none of it.
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    // Whatever the save left to send goes out; with nothing to send a tick
    // logs no submit line, and waiting for one would only run out its bound.
    if (store->hasUnsentChanges()) {
        EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    }
    const auto transactions = server->transactions();
    for (std::size_t i = before; i < transactions.size(); ++i)
        EXPECT_NE(transactions[i].type, "Discussion") << transactions[i].action;
    // The form had read "Ship on Friday". Had the save written back what the form was showing, the
    // newer text would be gone here.
    EXPECT_EQ(storedComments(clientId, "Ship on Thursday"), 1);

    // The back office changes another field; the user's new text goes onto it.
    ASSERT_NO_FATAL_FAILURE(officeComment("Ship on Thursday", "third"));
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_NO_FATAL_FAILURE(type(*comment->textView(), ", early"));
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const auto onServer = server->item("Acme", "Discussion", "C-A3");
    ASSERT_TRUE(onServer);
    // Topic and user show that the save changed the message alone: writing the item as first read
    // would bring back "first", and writing it as a new comment would put the signed-in user in
    // place of "boss".
    EXPECT_EQ((*onServer)["data"]["topic"].stringValue(), "third");
    EXPECT_EQ((*onServer)["data"]["userId"].stringValue(), "boss");
    EXPECT_EQ((*onServer)["data"]["message"].stringValue(), comment->textView()->text());
}

}  // namespace
