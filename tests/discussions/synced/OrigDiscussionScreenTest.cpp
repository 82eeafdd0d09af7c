// The older chat screen over the relation the loopback server's relational
// store serves: which messages it lists and where it scrolls, sending a Chat
// message and the fetch 3 s later on the manual clock, swipe rules, deleting
// (excluded from one fetch only, nothing hidden when the delete fails),
// expansion and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "discussions/QevComposeBarView.h"
#include "discussions/TQKDiscussions.h"
#include "discussions/TQKOrigDiscussionMessageTableViewCell.h"
#include "discussions/TQKOrigDiscussionViewController.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "net/HttpClient.h"
#include "net/Reachability.h"
#include "net/Transport.h"
#include "results/StoreMakers.h"
#include "results/TQMSearchResults.h"
#include "store/TQMDataManager.h"
#include "syncserver/FaultRules.h"
#include "support/TempDir.h"
#include "ui/Animator.h"
#include "ui/Keyboard.h"
#include "ui/LayoutConstraint.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/TQKListNotReadNotice.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

// The manual clock starts here and the messages are dated back from it. C3-0 lies 4200 s before,
// at 22:50 the evening before, and C3-6 lies 600 s before, at 23:50. The one-hour limit for
// swiping is measured from this moment too.
constexpr double kOrigNow = 1'797'120'000.0;  // 2026-12-13T00:00:00Z
constexpr const char* kChatPath = tq::TQKOrigDiscussionViewController::kChatTypePath;

// The real transport, counting the transfers still on the wire: the queues'
// idle check cannot see a request between its start and its reply, and the
// screen's fetches are such requests.
class InFlightTransport : public net::Transport, public std::enable_shared_from_this<InFlightTransport> {
  public:
    // The object has to be owned by a shared_ptr, since start() calls shared_from_this().
    explicit InFlightTransport(std::shared_ptr<net::Transport> wire) : wire_(std::move(wire)) {}

    // The id is entered before the wire starts, because the reply may come on another thread
    // before start() returns; entered afterwards, it could miss its own end and stay in the set.
    // The lock is given up before the call, as a report made from inside it would reach ended(),
    // which takes the same mutex.
    void start(TransferId id, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) override {
        {
            std::lock_guard lock(mutex_);
            live_.insert(id);
        }
        wire_->start(id, std::move(plan), std::make_shared<Sink>(std::move(sink), shared_from_this(), id));
    }
    // A cancelled transfer is taken out here without waiting for a report from the wire. Should
    // one come all the same, the second removal finds nothing and does no harm.
    void cancel(TransferId id) override {
        wire_->cancel(id);
        ended(id);
    }
    std::size_t inFlight() const {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

  private:
    // Passes every report on; the transfer counts as ended only after the
    // request has queued its callback.
    struct Sink : net::TransferSink {
        // The sink shares ownership of the transport, so a report that comes late still finds the
        // set it has to update.
        Sink(std::shared_ptr<net::TransferSink> inner, std::shared_ptr<InFlightTransport> owner, TransferId id)
            : inner(std::move(inner)), owner(std::move(owner)), id(id) {}
        void transferHeaders(int status, std::string statusLine, net::HttpHeaders headers,
                             std::string finalUrl) override {
            inner->transferHeaders(status, std::move(statusLine), std::move(headers), std::move(finalUrl));
        }
        void transferData(fnd::ByteSpan bytes) override { inner->transferData(bytes); }
        void transferFinished() override {
            inner->transferFinished();
            owner->ended(id);
        }
        // A failure ends the transfer just as a finish does. Without this, a failed request would
        // stay in the set and settle() would wait until its time ran out.
        void transferFailed(fnd::Error error) override {
            inner->transferFailed(std::move(error));
            owner->ended(id);
        }
        std::shared_ptr<net::TransferSink> inner;
        std::shared_ptr<InFlightTransport> owner;
        TransferId id;
    };
    // Erasing an id that is not there does nothing, so a cancel and a finish for the same transfer
    // may both come through here, in either order.
    void ended(TransferId id) {
        std::lock_guard lock(mutex_);
        live_.erase(id);
    }

    std::shared_ptr<net::Transport> wire_;
    mutable std::mutex mutex_;
    // Ids rather than a plain count: a transfer that ends twice cannot lower the number twice.
    std::set<TransferId> live_;
};

// Fixture for the chat screen. The messages are put on the server, and the screen reads its list
// from there through sqlQuery requests, while sends and deletes go through the device's store and
// reach the server with submitTick(). open() shows the screen for an account, settle() waits until
// queues and wire are quiet, and the query counters tell from the server's request log which
// fetches took place.
class OrigDiscussionScreenTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "discussions"; }

    void SetUp() override {
        tq::TQMDataManager::sharedInstance();
        // Row heights, and with them the scroll offsets the tests compare, come from text sizes; a
        // fixed measurer keeps them the same from run to run.
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        // The bar measures its metrics once per process: again, with these.
        tq::QevComposeBarView::resetForTesting();
        // Put in before the base SetUp, so that the requests made from there on are counted as
        // well.
        net::HttpClient::shared().setTransport(wire);
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TQKDiscussions::install();
        tq::results::registerStoreMakers();
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        // The relational reads reach the server with this session's token.
        useServerStore();
        dev::Pasteboard::setFolder(pasteboards / "boards");

        // Seven Chat messages of A3, ten minutes apart, alice's the even ones
        // and the last; five of A2; and one message of A3 that is not Chat.
        for (int i = 0; i < 7; ++i)
            ASSERT_NO_FATAL_FAILURE(putChat("A3", "C3-" + std::to_string(i),
                                            "a3 message " + std::to_string(i), i % 2 == 0 ? "alice" : "marta",
                                            kOrigNow - 600.0 * (7 - i), kChatPath));
        // These lie an hour apart: C2-0 is five hours old and C2-4 one hour.
        for (int i = 0; i < 5; ++i)
            ASSERT_NO_FATAL_FAILURE(putChat("A2", "C2-" + std::to_string(i),
                                            "a2 message " + std::to_string(i), "marta",
                                            kOrigNow - 3600.0 * (5 - i), kChatPath));
        ASSERT_NO_FATAL_FAILURE(
            putChat("A3", "X3", "not a chat message", "marta", kOrigNow - 60, "ItemDiscussion"));
        // The messages went onto the server after the first sync, so a second one is needed to
        // bring them to the device.
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    }
    void TearDown() override {
        screen.reset();
        window.reset();
        ui::Animator::finishAllAnimations();
        ui::Alert::dismissAll(0);
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        dev::Pasteboard::resetForTesting();
        LoopbackFixture::TearDown();
        // The shared client outlives this test, so the fixture's transport is taken out of it, but
        // not before the base fixture has shut down.
        net::HttpClient::shared().setTransport(nullptr);
    }

    // Gives an empty string for an account the store does not have.
    std::string clientIdOf(const std::string& accountId) {
        auto account = store->itemOfType("Account", accountId);
        return account ? account->header()->clientId() : std::string();
    }
    // Turns the account's id into its client id, which is what a message carries as its "itemId".
    void putChat(const std::string& accountId, const std::string& clientId, const std::string& text,
                 const std::string& userId, double processedAt, const std::string& type) {
        ASSERT_NO_FATAL_FAILURE(putChatOf(clientIdOf(accountId), clientId, text, userId, processedAt, type));
    }
    // A Chat message whose "itemId" is the given text as it is.
    void putChatOf(const std::string& itemId, const std::string& clientId, const std::string& text,
                   const std::string& userId, double processedAt, const std::string& type) {
        // The arguments are pasted into the JSON as they are, so they must hold no quotes or
        // backslashes. The time goes into the headers, not the data: for kOrigNow - 60 it is 23:59
        // on 2026-12-12, in UTC. The client id serves as the discussionId too.
        const std::string json =
            R"({"headers": {"type": "Discussion", "clientId": ")" + clientId + R"(", "processedAt": ")" +
            fnd::Iso8601::format(fnd::Date(processedAt), fnd::TimeZone::utc()) +
            R"("}, "data": {"discussionId": ")" + clientId + R"(", "discussionType": ")" + type +
            R"(", "itemType": "Account", "itemId": ")" + itemId + R"(", "userId": ")" + userId +
            R"(", "message": ")" + text + R"("}})";
        ASSERT_TRUE(server->putItem("Acme", fnd::Json::parse(json))) << json;
    }

    // Shows the screen for the account in a small window and waits until
    // every row's message has arrived.
    void open(const std::string& accountId, int rows) {
        // Parent and action are set before the screen becomes the root, so they are there when it
        // first loads. The window is just 260 high, which makes even five rows overflow the table.
        screen = tq::TQKOrigDiscussionViewController::make();
        screen->setParentItem(store->itemOfType("Account", accountId));
        screen->setDetailFormAction(store->itemOfType("DetailFormAction", "AccountChatAction"));
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 320, 260});
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, screen);
        ASSERT_TRUE(waitForRows(rows)) << "rows " << table().numberOfRows(0) << "; queries:" << sentQueries();
    }
    // Polls until the list has exactly this many rows and an item behind each, as the count can be
    // known before the rows' items are. The layout at the end makes row positions fit to compare.
    // A list that already has that many rows passes at once, so a test that needs the result of a
    // new fetch must wait for something else as well.
    bool waitForRows(int rows) {
        return waitFor(
            [&] {
                // The test itself holds the main thread, so blocks posted to the main queue run
                // when it drains them here.
                fnd::testing::drainMainQueue();
                if (table().numberOfRows(0) != rows) return false;
                for (int row = 0; row < rows; ++row)
                    if (!screen->discussionItemForIndexPath(fnd::IndexPath::forRow(row, 0))) return false;
                window->layoutIfNeeded();
                return true;
            },
            20);
    }
    ui::TableView& table() const { return *screen->tableView(); }
    // A row whose item has not come is listed as "<missing>", which keeps the other texts at their
    // row numbers.
    std::vector<std::string> listedTexts() {
        std::vector<std::string> texts;
        for (int row = 0; row < table().numberOfRows(0); ++row) {
            auto message = screen->discussionItemForIndexPath(fnd::IndexPath::forRow(row, 0));
            texts.push_back(message ? message->valueForKey("message").stringValue() : "<missing>");
        }
        return texts;
    }
    // What the server was asked, for failure messages.
    std::string sentQueries() const {
        std::string out;
        for (const auto& request : server->requests())
            if (request.path == "/tz/api/data/sqlQuery")
                out += "\n" + std::to_string(request.status) + " " + request.formField("query").value_or("");
        return out;
    }
    // Statements sent that mention the text (an item's id).
    std::size_t queriesNaming(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& request : server->requests())
            if (request.path == "/tz/api/data/sqlQuery")
                n += request.formField("query").value_or("").find("'" + text + "'") != std::string::npos;
        return n;
    }
    // Counts statements, not fetches, since one fetch sends more than one. The tests therefore
    // compare with an earlier count instead of expecting a fixed number.
    std::size_t sqlQueries() const {
        std::size_t n = 0;
        for (const auto& request : server->requests()) n += request.path == "/tz/api/data/sqlQuery";
        return n;
    }
    // Waits until no queue has work and no request is on the wire.
    void settle() {
        ASSERT_TRUE(waitFor(
            [&] {
                // The main queue is drained last and must have had nothing to run. If a block did
                // run, it may have started a new request, so the whole condition is tried again.
                return fnd::testing::waitUntilIdle(10) && wire->inFlight() == 0 &&
                       fnd::DispatchQueue::outstandingBlocksForTesting() == 0 && fnd::testing::drainMainQueue() == 0;
            },
            20))
            << "still busy; queries:" << sentQueries();
    }

    fnd::testing::ScopedManualClock clock{fnd::Date(kOrigNow)};
    // Made while the fixture is constructed, when the client still has its own transport; SetUp
    // then puts this wrapper in that place.
    std::shared_ptr<InFlightTransport> wire =
        std::make_shared<InFlightTransport>(net::HttpClient::shared().transport());
    tqtest::TempDir pasteboards{"orig-discussion"};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKOrigDiscussionViewController> screen;
};

TEST_F(OrigDiscussionScreenTest, ListsTheParentsChatMessagesOldestFirstAndScrollsFromSixRowsOn) {
    struct Case {
        const char* account;
        int rows;
        const char* first;
        bool scrolled;
    };
    // Both lists are taller than the table, as the assertion below makes sure, so whether the list
    // scrolls comes from the number of rows and not from whether they fit.
    for (const Case& c : {Case{"A3", 7, "a3 message 0", true}, Case{"A2", 5, "a2 message 0", false}}) {
        SCOPED_TRACE(c.account);
        open(c.account, c.rows);
        if (HasFatalFailure()) return;
        const auto texts = listedTexts();
        EXPECT_EQ(texts.front(), c.first);
        // Comparing the texts as strings gives the order in time because they differ in one final
        // digit, and the higher digit is the later message.
        for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_LT(texts[i - 1], texts[i]) << "oldest first";
        const fnd::Rect last = table().rectForRow(fnd::IndexPath::forRow(static_cast<std::uint64_t>(c.rows - 1), 0));
        ASSERT_GT(last.maxY(), table().bounds().height()) << "the rows are taller than the table";
        if (c.scrolled) {
            // Scrolled to the end means that the last row's bottom edge lies on the table's bottom
            // edge, give or take half a point.
            EXPECT_NEAR(table().contentOffset().y + table().bounds().height(), last.maxY(), 0.5);
        } else {
            EXPECT_EQ(table().contentOffset().y, 0);
        }
    }
    // A2's messages are marta's: her mark with her initials.
    auto cell = std::dynamic_pointer_cast<tq::TQKOrigDiscussionMessageTableViewCell>(
        screen->cellForRow(table(), fnd::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isOwnMessage());
    EXPECT_EQ(cell->outlets().otherSenderNameLabel->text(), "MM");
}

// A fetch replaces the list's result set; the replaced set's late report
// leaves the list where the reader scrolled it. The current set's report
// still scrolls to the newest message.
TEST_F(OrigDiscussionScreenTest, AReplacedResultSetsLateReportLeavesTheListAlone) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    // Held on to for two uses: to notice when the fetch has put another set in its place, and to
    // send the late report from it afterwards.
    const auto replaced = screen->results();
    screen->fetchData();
    ASSERT_TRUE(waitFor([&] {
        fnd::testing::drainMainQueue();
        return screen->results() != replaced;
    }, 20));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(waitForRows(7));
    EXPECT_FALSE(replaced->delegate()) << "the replaced set is detached";

    // Back to the top, so that a scroll to the newest message would show in the offset.
    table().setContentOffset(fnd::Point{0, 0});
    // The report comes from a second thread, and the thread is joined before the main queue is
    // drained, so whatever the report posted there has run before the offset is checked.
    std::thread([&] { screen->searchResultsDidAddNewRows(*replaced); }).join();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(table().contentOffset().y, 0);

    // The same call with the current set does scroll, which shows that the check above did not
    // pass merely because the call has no effect here.
    std::thread([&] { screen->searchResultsDidAddNewRows(*screen->results()); }).join();
    fnd::testing::drainMainQueue();
    EXPECT_GT(table().contentOffset().y, 0);
}

// A fetch the server fails is no empty list: the screen says the list could
// not be read until a fetch brings the messages again.
TEST_F(OrigDiscussionScreenTest, AFailedFetchSaysTheListCouldNotBeReadUntilOneSucceeds) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    // Both kinds of failure have to lead to the same notice; the fault is cleared and a good fetch
    // made before the next kind is tried.
    for (const auto action : {syncserver::FaultAction::Status, syncserver::FaultAction::Html200}) {
        SCOPED_TRACE(static_cast<int>(action));
        syncserver::FaultRule fault;
        fault.path = "/tz/api/data/sqlQuery";
        fault.action = action;
        fault.times = -1;
        server->addFault(fault);
        screen->fetchData();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(screen->readFailureNotice(), tq::TQKListNotReadNotice::kText);
        server->clearFaults();
        screen->fetchData();
        ASSERT_TRUE(waitForRows(7));
        // The seven rows may already be listed when the wait above begins, so the fetch itself is
        // waited for before the notice is expected to be gone.
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(screen->readFailureNotice(), "");
    }
}

TEST_F(OrigDiscussionScreenTest, MessagesOfItemsWithSimilarIdsStayOut) {
    // If the parent's id were "abc", the strangers would be "abc0", "xabc" and "bc". The first two
    // would get in if the list looked for ids containing the parent's, the last if it looked for
    // ids contained in it.
    const std::string a2 = clientIdOf("A2");
    // Ids that hold the parent's or lie inside it. (Case is the server
    // store's own: its columns compare as the server's collation says.)
    for (const auto& [itemId, clientId] : std::vector<std::pair<std::string, std::string>>{
             {a2 + "0", "N1"}, {"x" + a2, "N2"}, {a2.substr(1), "N4"}})
        ASSERT_NO_FATAL_FAILURE(
            putChatOf(itemId, clientId, "not of A2: " + clientId, "marta", kOrigNow - 30, kChatPath));
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    open("A2", 5);
    if (HasFatalFailure()) return;
    // open() has already insisted on exactly five rows; this loop makes sure they are the right
    // five and prints the one that is not.
    for (const auto& text : listedTexts()) EXPECT_EQ(text.rfind("a2 message ", 0), 0u) << text;
}

TEST_F(OrigDiscussionScreenTest, SendSavesAChatDiscussionOfTheParentAndFetchesThreeSecondsLater) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    auto& bar = *screen->composeBarView();
    bar.setText("Hello from the bar", false);
    const std::size_t queriesBefore = sqlQueries();
    screen->composeBarViewDidPressButton(bar);
    // The bar is emptied on the press itself, before the save is known to have worked; a later
    // test covers the text coming back.
    EXPECT_EQ(bar.text(), "");
    ASSERT_NO_FATAL_FAILURE(settle());

    // The new item's id is not known to the test, so the item is found by its text among the
    // stored discussions.
    const auto saved = store->allItemsOfType("Discussion");
    std::shared_ptr<tq::TQMItem> sent;
    for (const auto& value : saved)
        if (auto item = value.objectAs<tq::TQMItem>(); item && item->valueForKey("message").stringValue() == "Hello from the bar")
            sent = item;
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->valueForKey("itemId").stringValue(), clientIdOf("A3"));
    EXPECT_EQ(sent->valueForKey("itemType").stringValue(), "Account");
    EXPECT_EQ(sent->valueForKey("userId").stringValue(), "alice");
    EXPECT_FALSE(sent->valueForKey("discussionId").stringValue().empty());
    // The enumeration field holds the dimension's path text.
    EXPECT_EQ(countRows(std::string("select count(*) from Acme_chat_Discussion where discussionType = '") + kChatPath +
                        "' and message = 'Hello from the bar'"),
              1);

    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const auto onServer = server->item("Acme", "Discussion", sent->header()->clientId());
    ASSERT_TRUE(onServer);
    EXPECT_EQ((*onServer)["data"]["discussionType"].stringValue(), kChatPath);

    // The store's change notices fetch at once; the send's own fetch waits
    // 3 s, and lists the new message.
    ASSERT_NO_FATAL_FAILURE(settle());
    // Counted after settling, so that the fetches set off by the save and the submit are already
    // in the number and cannot be taken for the delayed one.
    const std::size_t queriesAfterSave = sqlQueries();
    EXPECT_GT(queriesAfterSave, queriesBefore);
    // The manual clock moves by these steps alone, however long settling takes. At 2.9 s the count
    // must stand still, and the further 0.1 s makes up the full 3 s.
    clock->advance(2.9);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(sqlQueries(), queriesAfterSave);
    clock->advance(0.1);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_GT(sqlQueries(), queriesAfterSave);
    ASSERT_TRUE(waitForRows(8));
    EXPECT_EQ(listedTexts().back(), "Hello from the bar");
}

TEST_F(OrigDiscussionScreenTest, OnlyOwnMessagesOfTheLastHourCanBeSwiped) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    // Builds a message that is not saved. Without a time the header's "processedAt" stays unset,
    // as for a message that has not been processed.
    auto message = [&](const std::string& userId, std::optional<double> processedAt) {
        auto item = store->itemInstanceForTypeName("Discussion");
        item->setValueForKey("userId", fnd::Value(userId));
        if (processedAt) item->header()->setValueForKey("processedAt", fnd::Value(fnd::Date(*processedAt)));
        return item;
    };
    struct Case {
        const char* name;
        const char* userId;
        std::optional<double> processedAt;
        bool editable;
    };
    // The limit includes the hour itself: 3600 s old may still be edited, 3601 s may not. A time
    // ahead of the clock counts as recent, a missing one does not.
    for (const Case& c : {Case{"own, an hour ago", "alice", kOrigNow - 3600, true},
                          Case{"own, an hour and a second ago", "alice", kOrigNow - 3601, false},
                          Case{"own, an hour ahead", "alice", kOrigNow + 3600, true},
                          Case{"another user's", "marta", kOrigNow - 10, false},
                          Case{"own, never processed", "alice", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen->canEditMessage(message(c.userId, c.processedAt)), c.editable);
    }
    // A swipe on marta's row offers nothing; on alice's last row Delete and Edit.
    table().swipeRow(fnd::IndexPath::forRow(5, 0));
    // Row 5 is C3-5, an odd one and so marta's; at 1200 s old it is inside the hour, so the sender
    // alone rules it out.
    EXPECT_TRUE(table().shownEditActions().empty());
    table().swipeRow(fnd::IndexPath::forRow(6, 0));
    ASSERT_EQ(table().shownEditActions().size(), 2u);
    EXPECT_EQ(table().shownEditActions()[0].title, "Delete");
    EXPECT_EQ(table().shownEditActions()[1].title, "Edit");
    table().shownEditActions()[1].handler(fnd::IndexPath::forRow(6, 0));
    const auto alerts = ui::Alert::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Not Yet Implemented");
    EXPECT_EQ(alerts[0]->message(), "Editing Coming soon");
}

TEST_F(OrigDiscussionScreenTest, ADeletedMessageIsLeftOutOfOneFetchOnly) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    const auto last = fnd::IndexPath::forRow(6, 0);
    // Read before the delete, while the row still has its item.
    const std::string deletedId = screen->discussionItemForIndexPath(last)->header()->id();
    ASSERT_FALSE(deletedId.empty());
    // No statement names the id so far, so those that do later on are the ones that leave the
    // message out.
    ASSERT_EQ(queriesNaming(deletedId), 0u);
    table().swipeRow(last);
    ASSERT_EQ(table().shownEditActions().size(), 2u);
    table().shownEditActions()[0].handler(last);
    // The delete succeeded: the fetch it starts leaves the message out,
    // though the server (not told yet) still has it.
    // (A result set sends its count query and its first page at once.)
    ASSERT_TRUE(waitFor([&] { return queriesNaming(deletedId) >= 2; }, 20)) << sentQueries();
    ASSERT_NO_FATAL_FAILURE(settle());
    // The screen forgets the deleted message once a fetch has left it out; that is why the next
    // fetch lists it again.
    EXPECT_FALSE(screen->deletedDiscussion());
    const std::size_t excluding = queriesNaming(deletedId);
    // The fetch after that no longer excludes it.
    const std::size_t before = sqlQueries();
    // The utility button starts a plain fetch. The server has not been told of the delete yet, so
    // all seven messages come back.
    screen->composeBarViewDidPressUtilityButton(*screen->composeBarView());
    ASSERT_TRUE(waitFor([&] { return sqlQueries() > before; }, 20));
    ASSERT_TRUE(waitForRows(7));
    // The number of statements naming the id has not grown, though new statements were sent.
    EXPECT_EQ(queriesNaming(deletedId), excluding);
    // Once submitted, the server drops it too.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // With the delete submitted, the message is missing from the server's own answer, and six rows
    // are left without excluding anything.
    screen->fetchData();
    ASSERT_TRUE(waitForRows(6));
}

TEST_F(OrigDiscussionScreenTest, AFailedDeleteHidesNothingAndAFailedSendGivesTheTextBack) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    // With the device's table gone, saving and deleting fail, while the list goes on working
    // because it is read from the server.
    ASSERT_TRUE(store->executeUpdateQuery("drop table Acme_chat_Discussion"));
    const auto last = fnd::IndexPath::forRow(6, 0);
    table().swipeRow(last);
    ASSERT_EQ(table().shownEditActions().size(), 2u);
    const std::string deletedId = screen->discussionItemForIndexPath(last)->header()->id();
    table().shownEditActions()[0].handler(last);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(screen->deletedDiscussion());
    // A message wrongly remembered as deleted would be left out of this fetch, and the list would
    // come back with six rows.
    screen->fetchData();
    ASSERT_TRUE(waitForRows(7)) << "nothing hidden after a failed delete";
    EXPECT_EQ(queriesNaming(deletedId), 0u);

    auto& bar = *screen->composeBarView();
    bar.setText("Kept after a failed save", false);
    screen->composeBarViewDidPressButton(bar);
    EXPECT_EQ(bar.text(), "");
    // The text is gone right after the press and comes back when the failed save is reported, so
    // the test has to poll for it.
    ASSERT_TRUE(waitFor(
        [&] {
            fnd::testing::drainMainQueue();
            return bar.text() == "Kept after a failed save";
        },
        20))
        << bar.text();
}

TEST_F(OrigDiscussionScreenTest, TappingExpandsOneMessageAtATimeAndCopyTakesItsText) {
    open("A3", 7);
    if (HasFatalFailure()) return;
    const auto first = fnd::IndexPath::forRow(0, 0);
    const auto second = fnd::IndexPath::forRow(1, 0);
    // Kept for the end of the tapping part, where the row must have its first height again after
    // being expanded and closed.
    const double collapsed = screen->heightForRow(table(), first);
    screen->didSelectRow(table(), first);
    ASSERT_TRUE(screen->expandedDiscussion());
    EXPECT_EQ(screen->expandedDiscussion()->valueForKey("message").stringValue(), "a3 message 0");
    // Tapping another row moves the expansion there; tapping that same row once more closes it and
    // leaves none expanded.
    screen->didSelectRow(table(), second);
    EXPECT_EQ(screen->expandedDiscussion()->valueForKey("message").stringValue(), "a3 message 1");
    screen->didSelectRow(table(), second);
    EXPECT_FALSE(screen->expandedDiscussion());
    EXPECT_EQ(screen->heightForRow(table(), first), collapsed);

    ASSERT_TRUE(table().copyRow(second));
    EXPECT_EQ(dev::Pasteboard::general()->string().value_or(""), "a3 message 1");
    EXPECT_FALSE(screen->canPerformAction(table(), "paste:", second));
}

TEST_F(OrigDiscussionScreenTest, TheBarFollowsTheKeyboardAndItsOwnGrowth) {
    open("A2", 5);
    if (HasFatalFailure()) return;
    auto& bar = *screen->composeBarView();
    const double height = screen->view()->bounds().height();
    EXPECT_EQ(bar.frame().maxY(), height);
    EXPECT_EQ(bar.frame().height(), tq::QevComposeBarViewInitialHeight);

    ui::Keyboard::shared().showKeyboard(100);
    // The frames are compared at their final places, so the animations are run to their end first.
    ui::Animator::finishAllAnimations();
    // The constant is the distance the bar is lifted from the bottom: in a view 260 high, a
    // keyboard of 100 puts the bar's lower edge at 160. The table gives up the same space, ending
    // where the bar begins.
    EXPECT_EQ(screen->composerBarBottomConstraint()->constant(), 100);
    EXPECT_EQ(bar.frame().maxY(), height - 100);
    EXPECT_EQ(table().frame().maxY(), bar.frame().minY());

    // Three lines of text grow the bar; its height constraint follows.
    bar.setText("one\ntwo\nthree", false);
    ui::Animator::finishAllAnimations();
    EXPECT_GT(bar.frame().height(), tq::QevComposeBarViewInitialHeight);
    EXPECT_EQ(screen->composerBarHeightConstraint()->constant(), bar.frame().height());
    // The bar grows upwards: it is taller now, but its lower edge still rests on the keyboard.
    EXPECT_EQ(bar.frame().maxY(), height - 100);

    ui::Keyboard::shared().hideKeyboard();
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(bar.frame().maxY(), height);
    // The keyboard is shared by the whole process, so its state is cleared for the tests that
    // follow.
    ui::Keyboard::shared().resetForTesting();
}

}  // namespace
