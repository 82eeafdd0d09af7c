// The discussion screen over the synced discussions dataset: which messages
// it lists for the item it was opened on, how the compose bar opens, and
// sending a message through the store to the server.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiscussionScreenFixture.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "discussions/QevComposeBarView.h"
#include "discussions/SuggestionsViewController.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "discussions/TQKDiscussionViewController.h"
#include "discussions/TQKDiscussions.h"
#include "foundation/testing/ScopedManualClock.h"
#include "results/StoreMakers.h"
#include "results/TQKFilteredItemModel.h"
#include "results/TQMFunctionRunner.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "uikit/TQKListNotReadNotice.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

using discussionstest::kScreenNow;

class DiscussionScreenTest : public discussionstest::DiscussionScreenFixture {};

TEST_F(DiscussionScreenTest, OpensOnADiscussionWithExactlyItsMessagesAndTheBarForItsType) {
    // One opening of the screen: the item to open, the message ids expected in the list, and the
    // expected state of the compose bar. The size of the id set is also the row count that open
    // waits for.
    struct Case {
        const char* type;
        const char* id;
        std::set<std::string> messages;
        bool enabled;
        const char* placeholder;
    };
    // m1 belongs to both discussions, so it shows up in each list. The Account case opens on an
    // item that is not a discussion and must reach the same messages as Discussion A1.
    const std::vector<Case> cases = {
        {"Discussion", "A1", {"m1", "m2"}, true, tq::TQKDiscussionViewController::kMessagePlaceholder},
        {"Discussion", "D-TAG", {"m1", "m3"}, false, tq::TQKDiscussionViewController::kTagPlaceholder},
        {"Account", "A1", {"m1", "m2"}, true, tq::TQKDiscussionViewController::kMessagePlaceholder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.id);
        open(c.type, c.id, c.messages.size());
        // A failed open may leave no usable screen, and the checks below would dereference it.
        if (HasFatalFailure()) return;
        EXPECT_EQ(listedMessageIds(), c.messages);
        EXPECT_EQ(bar().isEnabled(), c.enabled);
        EXPECT_EQ(bar().placeholder(), c.placeholder);
    }
    // Opening on synced discussions and on an item that has one saves nothing.
    EXPECT_EQ(countRows("select count(*) from Acme_chat_Discussion"), 3);
}

TEST_F(DiscussionScreenTest, MessagesOfDiscussionsWithSimilarIdsStayOut) {
    // Stored beside the synced ones: only m-own names "A1" itself.
    const std::vector<std::pair<const char*, fnd::Array>> extra = {
        {"m-A12", {fnd::Value("A12")}},
        {"m-xA1y", {fnd::Value("xA1y")}},
        {"m-a1", {fnd::Value("a1")}},
        {"m-own", {fnd::Value("B7"), fnd::Value("A1")}},
    };
    for (const auto& [id, discussions] : extra) {
        auto message = store->itemInstanceForTypeName("Message");
        ASSERT_NE(message, nullptr);
        message->setValueForKey("messageId", fnd::Value(id));
        message->setValueForKey("message", fnd::Value(std::string("text of ") + id));
        message->setValueForKey("discussions", fnd::Value(discussions));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(message)}));
    }
    // The extra messages are saved before opening, so the first load already has to sort them out:
    // m1, m2 and m-own make three rows.
    open("Discussion", "A1", 3);
    if (HasFatalFailure()) return;
    EXPECT_EQ(listedMessageIds(), (std::set<std::string>{"m1", "m2", "m-own"}));
}

// A load of the messages that fails is no empty discussion: the screen says
// the list could not be read until a load brings the messages again.
TEST_F(DiscussionScreenTest, AFailedLoadSaysTheListCouldNotBeReadUntilOneSucceeds) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    const std::string table = store->itemSchemaByNameForItemType("Message")->tableName();
    // Presses the bar's utility button to load again, then waits for the row count and for a main
    // queue with nothing left to run. The second idle and drain catch work that the first round
    // set off, so the notice is read only once things have settled.
    const auto reload = [&](std::size_t rows) {
        screen->composeBarViewDidPressUtilityButton(bar());
        return waitFor([&] { return rowCount() == rows && fnd::testing::drainMainQueue() == 0; }, 20) &&
               fnd::testing::waitUntilIdle(10) && fnd::testing::drainMainQueue() == 0;
    };
    // Renaming the table makes the read fail while keeping its rows, so the same two messages can
    // return once the name is restored.
    ASSERT_TRUE(store->executeUpdateQuery("alter table " + table + " rename to away"));
    ASSERT_TRUE(reload(0));
    // Zero rows alone would look the same as an empty discussion; the notice is what tells the two
    // apart.
    EXPECT_EQ(screen->readFailureNotice(), tq::TQKListNotReadNotice::kText);
    ASSERT_TRUE(store->executeUpdateQuery("alter table away rename to " + table));
    ASSERT_TRUE(reload(2));
    EXPECT_EQ(screen->readFailureNotice(), "");
    EXPECT_EQ(listedMessageIds(), (std::set<std::string>{"m1", "m2"}));
}

TEST_F(DiscussionScreenTest, AnItemWithoutADiscussionGetsOneTheServerReceives) {
    open("Account", "A3", 0);
    if (HasFatalFailure()) return;
    // Opening the screen is enough to create the discussion; no message has been sent. It is found
    // under the account's own id, with the topic that the screen also shows as its label.
    auto created = store->itemOfType("Discussion", "A3");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->valueForKey("topic").stringValue(), "Harbor Supply");
    EXPECT_EQ(screen->label(), "Harbor Supply");
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    // The rest of the tick's report is left open.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // The discussion takes its item's id as client id; the loopback server
    // keeps client ids unique across types and so answers DuplicateClientId,
    // but the created discussion is what the device submitted.
    bool received = false;
    // Looks through the whole list, so other transactions and their order do not matter.
    for (const auto& t : server->transactions())
        received = received || (t.type == "Discussion" && t.clientId == "A3" && t.action == "Create");
    EXPECT_TRUE(received);
}

TEST_F(DiscussionScreenTest, ASentMessageIsStoredListedAndReachesTheServer) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    // Each round waits for its message to be stored before the next send. This also means the two
    // look-ups after the loop find their messages and can be dereferenced.
    for (const std::string text : {"First from the screen", "Second from the screen"}) {
        bar().setText(text, false);
        screen->send();
        // The bar is emptied within send itself, before the message is known to be stored.
        EXPECT_EQ(bar().text(), "");
        ASSERT_TRUE(waitFor([&] { return storedMessage(text) != nullptr; }, 20)) << text;
    }
    // Two synced messages and two sent ones make four rows.
    ASSERT_TRUE(waitFor([&] { return rowCount() == 4; }, 20)) << rowCount();

    auto first = storedMessage("First from the screen");
    auto second = storedMessage("Second from the screen");
    EXPECT_EQ(first->valueForKey("author").stringValue(), "alice");
    EXPECT_EQ(first->valueForKey("discussions"), fnd::Value(fnd::Array{fnd::Value("A1")}));
    // An exact comparison works because the time comes from the fixture's manual clock, not the
    // system clock.
    EXPECT_EQ(first->header()->valueForKey("processedAt").date().timeIntervalSince1970(), kScreenNow);
    EXPECT_FALSE(first->valueForKey("messageId").stringValue().empty());
    // Nothing in this test moves the manual clock between the two sends, so an id built from the
    // time alone would come out the same twice.
    EXPECT_NE(first->valueForKey("messageId"), second->valueForKey("messageId"));

    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // The server's copy is looked up by the client id in the stored message's header, not by its
    // messageId.
    const auto onServer = server->item("Acme", "Message", first->header()->clientId());
    ASSERT_TRUE(onServer);
    EXPECT_EQ((*onServer)["data"]["message"].string(), "First from the screen");
}

// A look-up of the discussion cut at its time limit while sending saves
// nothing (neither the message nor the screen's copy of the discussion) and
// gives the text back to the bar.
TEST_F(DiscussionScreenTest, ASendWhoseDiscussionLookupIsCutSavesNothing) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    // Synced with a primary field without index, the look-up is a scan.
    const std::string keyed = R"({"type":"Discussion","category":"chat","community":"Acme",
      "supportedOperations":["Create","Update","Save","Delete"],
      "fields":[{"name":"discussionId","dataType":"string","primary":true},
                {"name":"discussionType","dataType":"enumeration","enumerationName":"DiscussionType"},
                {"name":"topic","dataType":"string"},{"name":"itemType","dataType":"string"},
                {"name":"itemId","dataType":"string"},{"name":"message","dataType":"string"},
                {"name":"userId","dataType":"string"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(keyed), keyed));
    // The recursion counts from 1 to 5000 and adds discussions F1 to F5000, which gives the scan
    // enough rows to run into the time limit.
    ASSERT_TRUE(store->executeUpdateQuery(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
        "insert into Acme_chat_Discussion (h_clientId, h_id, discussionId) select 'F' || i, 'F' || i, 'F' || i from n"));
    bar().setText("Sent while the read is cut", false);
    {
        // The limit covers send alone. The block ends before storedMessage reads the store below,
        // so that read is not cut as well.
        storetest::ScopedReadTimeLimit limit(1e-6);
        screen->send();
    }
    // Pending work has to finish first; otherwise a missing message could just mean that its save
    // had not run yet.
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(bar().text(), "Sent while the read is cut");
    EXPECT_EQ(storedMessage("Sent while the read is cut"), nullptr);
}

TEST_F(DiscussionScreenTest, TypingAMentionOpensThePanelAndSendingClosesIt) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    auto panel = screen->suggestionViewController();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->discussionId(), std::optional<std::string>("A1"));
    EXPECT_EQ(panel->itemTypes(), std::vector<std::string>{"Account"});
    auto height = panel->heightConstraint();
    ASSERT_NE(height, nullptr);
    // A height of 0 is the closed state of the panel; the checks below tell open from closed by
    // this constant alone.
    EXPECT_EQ(height->constant(), 0);

    // What the bar reports as the user types, one character at a time: the
    // panel opens on a match.
    std::string typed;
    // The screen gets the whole text so far at each step: "H", "Hi", "Hi " and so on up to "Hi
    // @ma". Letting work finish after each character keeps a search for an earlier text from
    // overlapping the next one.
    for (char ch : std::string("Hi @ma")) {
        typed += ch;
        bar().setText(typed, false);
        screen->didChangeText(typed);
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
    }
    ASSERT_TRUE(waitFor([&] { return height->constant() > 0; }, 20));
    // Sending while the match is open closes the panel and empties the bar.
    screen->send();
    // Checked without waiting, so the panel must already be closed when send returns.
    EXPECT_EQ(height->constant(), 0);
    EXPECT_EQ(bar().text(), "");
    // The message goes out although the mention was never completed: two rows become three.
    EXPECT_TRUE(waitFor([&] { return rowCount() == 3; }, 20)) << rowCount();
}

TEST_F(DiscussionScreenTest, AReplyInATagDiscussionCarriesItsParentAndEndsTheReply) {
    open("Discussion", "D-TAG", 2);
    if (HasFatalFailure()) return;
    // The store finds this message under the id M1, while its messageId field is m1. The reply
    // must record the field's value as its parent.
    auto replied = store->itemOfType("Message", "M1");  // in A1 and the tag discussion
    ASSERT_NE(replied, nullptr);
    screen->setReplyMessage(replied);
    // The bar of a tag discussion opens disabled, so the reply has to be switched on before there
    // is anything to send.
    screen->replyEnabled(true);
    bar().setText("A reply to the launch", false);
    screen->send();
    EXPECT_EQ(screen->replyMessage(), nullptr);
    EXPECT_FALSE(bar().isEnabled());  // a tag discussion takes replies only
    ASSERT_TRUE(waitFor([&] { return storedMessage("A reply to the launch") != nullptr; }, 20));
    auto reply = storedMessage("A reply to the launch");
    EXPECT_EQ(reply->valueForKey("parentMessageId").stringValue(), "m1");
    // The reply takes over both discussions of the message it answers, not just the tag discussion
    // the screen was opened on.
    EXPECT_EQ(reply->valueForKey("discussions"),
              fnd::Value(fnd::Array{fnd::Value("A1"), fnd::Value("D-TAG")}));
    EXPECT_TRUE(waitFor([&] { return rowCount() == 3; }, 20)) << rowCount();
}

TEST_F(DiscussionScreenTest, TheKeyboardLiftsTheComposeBarAndLowersItAgain) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    const double height = screen->view()->bounds().height();
    auto barBottom = [&] { return bar().frame().maxY(); };
    EXPECT_EQ(barBottom(), height);

    ui::Keyboard::shared().showKeyboard(216);
    // Jumps to the end of the animation so that the frames below are final. With a keyboard of 216
    // the bar's bottom edge moves from height to height - 216.
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(screen->composeBarBottomOffset(), 216);
    EXPECT_EQ(barBottom(), height - 216);
    // The table has to shrink along with the move, ending exactly where the bar begins, or the
    // last rows would lie behind the bar.
    EXPECT_EQ(screen->tableView()->frame().maxY(), bar().frame().minY());

    // A notification without its animation curve changes nothing.
    fnd::NotificationCenter::defaultCenter().post(
        ui::Keyboard::kWillHideNotification, fnd::Value(),
        fnd::Value(fnd::Dictionary{{ui::Keyboard::kFrameEndKey, fnd::boxRect(fnd::Rect(0, 0, 768, 216))},
                                   {ui::Keyboard::kAnimationDurationKey, fnd::Value(0.25)}}));
    // The bar is still raised from the step above, so a hide notification that was acted on would
    // show here as a bottom edge back at height.
    EXPECT_EQ(barBottom(), height - 216);

    ui::Keyboard::shared().hideKeyboard();
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(screen->composeBarBottomOffset(), 0);
    EXPECT_EQ(barBottom(), height);
    // The keyboard object is shared by the whole process, so its state would otherwise carry over
    // into later tests.
    ui::Keyboard::shared().resetForTesting();
}

TEST_F(DiscussionScreenTest, SendingLeavesTheServersNewerDiscussionStanding) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    // The back office renames the discussion after the screen read its copy;
    // the device has not synced since.
    auto renamed = server->item("Acme", "Discussion", "A1");
    ASSERT_TRUE(renamed);
    fnd::Value data = (*renamed)["data"];
    data.set("topic", "Renamed by the back office");
    renamed->set("data", data);
    ASSERT_TRUE(server->putItem("Acme", *renamed));

    bar().setText("Sent beside the rename", false);
    screen->send();
    ASSERT_TRUE(waitFor([&] { return storedMessage("Sent beside the rename") != nullptr; }, 20));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);

    std::vector<std::string> submitted;
    for (const auto& t : server->transactions()) submitted.push_back(t.type + " " + t.action);
    // The list must hold this one entry and no more. A discussion update submitted beside the
    // message would carry the old topic and could overwrite the rename.
    EXPECT_EQ(submitted, std::vector<std::string>{"Message Create"});
    const auto onServer = server->item("Acme", "Discussion", "A1");
    ASSERT_TRUE(onServer);
    EXPECT_EQ((*onServer)["data"]["topic"].string(), "Renamed by the back office");
}

TEST_F(DiscussionScreenTest, AnEmptyBarSendsNothingAndDisablesATagDiscussionsBarAgain) {
    open("Discussion", "D-TAG", 2);
    if (HasFatalFailure()) return;
    screen->send();  // empty: nothing sent, the tag discussion's bar disabled again
    EXPECT_FALSE(bar().isEnabled());
    EXPECT_EQ(bar().buttonTitle(), "Send");
    // Lets a save that was wrongly started reach the table before the rows are counted. The count
    // covers the whole table, so it is the three synced messages m1, m2 and m3, not the two listed
    // here.
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(countRows("select count(*) from Acme_chat_Message"), 3);
}

TEST_F(DiscussionScreenTest, AFailedSavePutsTheTextBackIntoTheEmptyBar) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    // With the table gone the discussion can still be looked up, so it is the save of the message
    // that fails.
    ASSERT_TRUE(store->executeUpdateQuery("drop table Acme_chat_Message"));
    bar().setText("Kept after a failed save", false);
    screen->send();
    // The text leaves the bar at once and returns only when the failure is reported, so the empty
    // state is checked directly and the restored text is waited for.
    EXPECT_EQ(bar().text(), "");
    ASSERT_TRUE(waitFor([&] { return bar().text() == "Kept after a failed save"; }, 20)) << bar().text();
}

}  // namespace

TEST_F(DiscussionScreenTest, RowsAreMessageCellsThatReplyAndExpand) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    auto& table = *screen->tableView();
    // Gives the view a definite size and lays it out, so that the table has room to show both rows
    // and cellAt can fetch their cells.
    screen->view()->setFrame({0, 0, 768, 1024});
    screen->view()->layoutIfNeeded();
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    // The rows the table shows.
    auto cellAt = [&](std::uint64_t row) {
        // The cast gives null for a missing cell as well as for one of another class, so the
        // assertion below covers both.
        return dynamic_cast<tq::TQKDiscussionMessageTableViewCell*>(table.cellForRow(fnd::IndexPath{0, row}));
    };
    auto own = cellAt(0);    // m1 by alice, the signed-in user
    auto reply = cellAt(1);  // m2 by marta, answering m1
    ASSERT_TRUE(own && reply);
    EXPECT_EQ(own->senderNameLabel()->text(), "You");
    EXPECT_NE(reply->senderNameLabel()->text(), "You");
    EXPECT_EQ(own->discussion()->valueForKey("messageId").stringValue(), "m1");
    // Only the top-level message offers a reply button. m2 is itself an answer, so its button is
    // hidden and its content is indented.
    EXPECT_FALSE(own->replyButton()->isHidden());
    EXPECT_TRUE(reply->replyButton()->isHidden());
    EXPECT_EQ(reply->leadingContentConstraint()->constant(),
              tq::TQKDiscussionMessageTableViewCell::kSubMessageLeading);
    // The display text replaces the markup.
    EXPECT_EQ(reply->messageTextView()->text().find("@alice"), std::string::npos);
    // The first row shows its date; m2 came a day after m1.
    EXPECT_TRUE(screen->shouldShowDateForDiscussionAtIndexPath(fnd::IndexPath{0, 0}));
    EXPECT_TRUE(screen->shouldShowDateForDiscussionAtIndexPath(fnd::IndexPath{0, 1}));

    // Fires the button's action as a tap would, which checks the path from the cell to the screen:
    // the screen must now hold m1 as the message being answered.
    own->replyButton()->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(screen->replyMessage());
    EXPECT_EQ(screen->replyMessage()->valueForKey("messageId").stringValue(), "m1");
    EXPECT_TRUE(bar().isEnabled());

    // Selecting a row expands its message, and selecting the same row again collapses it, leaving
    // no expanded message.
    screen->didSelectRow(table, fnd::IndexPath{0, 1});
    ASSERT_TRUE(screen->expandedMessage());
    EXPECT_EQ(screen->expandedMessage()->valueForKey("messageId").stringValue(), "m2");
    screen->didSelectRow(table, fnd::IndexPath{0, 1});
    EXPECT_FALSE(screen->expandedMessage());
}

namespace {

TEST_F(DiscussionScreenTest, AGrowingComposeBarTakesItsHeightAndTheTableMakesRoom) {
    open("Discussion", "A1", 2);
    if (HasFatalFailure()) return;
    const double height = screen->view()->bounds().height();
    // The reference is kept for the whole test, so the same constraint must be adjusted as the bar
    // grows and shrinks; replacing it would go unnoticed by the screen's checks here.
    auto& heightConstraint = *screen->composerBarHeightConstraint();
    EXPECT_EQ(heightConstraint.constant(), 44);

    bar().setText("one\ntwo\nthree\nfour", true);
    ui::Animator::finishAllAnimations();
    // The grown height is read from the laid-out frame and not fixed to a number; it only has to
    // exceed 44 and agree with the constraint.
    const double grown = bar().frame().height();
    EXPECT_GT(grown, 44);
    EXPECT_EQ(heightConstraint.constant(), grown);
    // The bottom edge stays in place, so the bar grows upwards and the table gives up the space.
    EXPECT_EQ(bar().frame().maxY(), height);
    EXPECT_EQ(screen->tableView()->frame().maxY(), bar().frame().minY());

    // Emptying the text must undo the growth completely: the bar returns to 44 and the table ends
    // at height - 44 again.
    bar().setText("", true);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(heightConstraint.constant(), 44);
    EXPECT_EQ(bar().frame().maxY(), height);
    EXPECT_EQ(screen->tableView()->frame().maxY(), height - 44);
}

}  // namespace
