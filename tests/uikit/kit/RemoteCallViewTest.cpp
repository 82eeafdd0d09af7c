// The remote call view over a real online result set: the loopback server's
// cached "customerList" of the paging dataset, its waiting replies retried on
// the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/Reachability.h"
#include "results/PagingServerFixture.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsOnline.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"
#include "ui/ActivityIndicator.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/TQKRemoteCallView.h"

namespace {

using tq::TQKRemoteCallLine;
using tq::TQKRemoteCallView;
using tq::results::TQMSearchResultsOnline;

// Item type handed to the server fixture. Its "type" has to match the "itemType" of the function
// built in SetUp.
constexpr const char* kRemoteCallCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"},
                   {"name": "region", "dataType": "string"}, {"name": "score", "dataType": "int"}]})";

// Supplies one fixed line whose text differs from the block's lines, so a test can tell which
// source the view used.
class RemoteCallLinesDelegate : public tq::TQKRemoteCallViewDelegate {
  public:
    // Declares the optional callback below as implemented.
    bool implementsLinesForResponse() const override { return true; }
    std::vector<TQKRemoteCallLine> remoteCallViewLinesForResponse(
        TQKRemoteCallView&, const fnd::Value&, const std::shared_ptr<tq::results::TQMSearchResults>&,
        const std::shared_ptr<tq::TQMItem>&) override {
        return {std::string("from the delegate")};
    }
};

// Adds a remote call view and its function item to the paging fixture, which supplies the `server`
// and `clock` the tests use.
class RemoteCallViewTest : public resultstest::PagingServerFixture {
  protected:
    RemoteCallViewTest() : PagingServerFixture(kRemoteCallCustomer) {}
    void SetUp() override {
        PagingServerFixture::SetUp();
        // A fatal assertion in the base SetUp merely returns from that function, so without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The results library's makers: "QueryAPI" functions become online
        // result sets over the installed store.
        tq::results::registerFunctionRunner();
        // The function description is itself JSON text inside the data dictionary. Its
        // "customerList" is the name under which a test scripts the server's replies.
        function = std::make_shared<tq::TQMItem>(nullptr);
        function->setDataDict(fnd::Dictionary{{"itemType", fnd::Value("Customer")},
                                              {"function", fnd::Value(R"({"functionId": "customerList"})")}});
        // The 320 width matters to the spinner test, whose expected positions are worked out from
        // it.
        view = std::make_shared<TQKRemoteCallView>(fnd::Rect{0, 0, 320, 200});
        host = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 200});
        host->addSubview(view);
    }
    void TearDown() override {
        view.reset();
        PagingServerFixture::TearDown();
    }
    // A refresh button over the function, and one line counting the rows of
    // the result set the view shows.
    void countRowsInTheView() {
        view->setButtonTitle("Refresh");
        view->setSystemFunction(function);
        // With no result set the block still returns one line, an empty one, so "no results" shows
        // up as a single blank label and not as no labels.
        view->setGetLinesBlock([](const fnd::Value&,
                                  const std::shared_ptr<tq::results::TQMSearchResults>& results,
                                  const std::shared_ptr<tq::TQMItem>&) {
            return std::vector<TQKRemoteCallLine>{
                std::string(results ? std::to_string(results->count()) + " rows" : "")};
        });
    }
    // Runs the loop until the text matches exactly or the limit of 10 is reached. A timeout
    // returns false instead of failing here, which lets the caller print the message it actually
    // found.
    bool messageBecomes(const std::string& text) {
        return fnd::testing::runUntil([&] { return view->messageText() == text; }, 10);
    }

    std::shared_ptr<tq::TQMItem> function;
    std::shared_ptr<ui::View> host;
    std::shared_ptr<TQKRemoteCallView> view;
};

TEST_F(RemoteCallViewTest, WaitsWithASpinnerWhileTheServerPreparesThenShowsWhenTheDataIsCurrent) {
    syncserver::DataQueryScript waiting;
    waiting.target = syncserver::DataQueryTarget::FirstRequest;
    // Three waiting replies give the three rounds of the loop below, and the 2000 ms hint is the
    // 2.0 s by which the clock is advanced in each round.
    waiting.waitingReplies = 3;
    waiting.retryHintMs = 2000;
    server->scriptDataQuery("customerList", waiting);
    countRowsInTheView();

    view->buttonPressed();
    // The button is off as soon as it is pressed, before any reply has been handled.
    EXPECT_FALSE(view->button()->isEnabled());
    ASSERT_TRUE(view->currentResults());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Waiting for the numbered message comes before moving the clock: it proves that this
        // round's reply has reached the view. Round 1 must read "... retry 1", round 3 "... retry
        // 3".
        ASSERT_TRUE(messageBecomes("No cached data, refresh required retry " + std::to_string(attempt)))
            << view->messageText();
        // Fatal, because the next lines dereference the spinner.
        ASSERT_TRUE(view->spinnerView());
        EXPECT_TRUE(view->spinnerView()->isAnimating());
        EXPECT_EQ(view->spinnerView()->superview(), view.get());
        EXPECT_FALSE(view->button()->isEnabled()) << "no second press while the server prepares";
        // Makes the next retry due. After the third advance the scripted waiting replies are used
        // up and the data can arrive.
        clock->advance(2.0);
    }

    // The stamp is read through the online type, while the view hands out its results through a
    // more general pointer.
    auto results = std::dynamic_pointer_cast<TQMSearchResultsOnline>(view->currentResults());
    ASSERT_TRUE(results);
    // The view writes the reply's own stamp as soon as it hears the state; the
    // result stores the same stamp when it takes the page, which may come a
    // moment later on the reply's thread.
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return view->messageText().rfind("Current as of ", 0) == 0 && results->timeStamp() > 0; }, 10))
        << view->messageText();
    EXPECT_EQ(view->messageText(), "Current as of " + view->formattedDate(results->timeStamp()));
    // The check above uses the view's own formatter and so would accept any format; this pattern
    // pins the shape to two-digit fields, a four-digit year and AM or PM with no space before it.
    EXPECT_TRUE(std::regex_match(view->messageText(),
                                 std::regex("Current as of \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d(AM|PM)")));
    EXPECT_FALSE(view->spinnerView());
    EXPECT_TRUE(view->button()->isEnabled());
    // The lines may appear later than the message, hence a second wait. The size is tested first,
    // so an empty list is never indexed.
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return view->labels().size() == 1 && view->labels()[0]->text() == "100 rows"; }, 10));
    EXPECT_GT(view->labels()[0]->frame().origin.y, view->button()->frame().origin.y)
        << "lines below the button";
    // Together with the check above this fixes the order from top to bottom: button, lines,
    // message.
    EXPECT_GT(view->messageLabel()->frame().origin.y, view->labels()[0]->frame().origin.y);
}

TEST_F(RemoteCallViewTest, EachReasonWritesItsMessage) {
    // 1600000000 s is 09/13/2020 12:26PM UTC, the manual clock's start.
    struct Case {
        fnd::Dictionary response;
        // Retry number passed beside the response. Zero leaves the number out, so "NoCachedData"
        // with 0 ends in "required " with its trailing space, while 2 gives "retry 2".
        std::int64_t retry;
        std::string message;
        // Also decides the button, which is expected to be enabled exactly when no spinner is
        // shown.
        bool spinner;
    };
    // Timestamps are in milliseconds: 1700000000000 is 1700000000 s, 11/14/2023 10:13PM UTC. A
    // timestamp of 0 falls back to the clock's present time, as do the error messages, whose
    // responses carry none. An unknown reason and an empty response both clear the message and end
    // the wait.
    const std::vector<Case> cases = {
        {{{"reason", fnd::Value("Success")}, {"timestamp", fnd::Value(1700000000000LL)}},
         0,
         "Current as of 11/14/2023 10:13PM",
         false},
        {{{"reason", fnd::Value("Success")}, {"timestamp", fnd::Value(0LL)}},
         0,
         "Current as of 09/13/2020 12:26PM",
         false},
        {{{"reason", fnd::Value("NoCachedData")}}, 0, "No cached data, refresh required ", true},
        {{{"reason", fnd::Value("RefreshIntervalElapsed")}},
         2,
         "Stale cached data, refresh required retry 2",
         true},
        {{{"reason", fnd::Value("SystemError")}}, 0, "Error in Data as of 09/13/2020 12:26PM", false},
        {{{"reason", fnd::Value("ConnectionFailure")}}, 0, "Cannot retrieve data 09/13/2020 12:26PM", false},
        {{{"reason", fnd::Value("NotReachable")}}, 0, "Cannot Connect to Internet 09/13/2020 12:26PM", false},
        {{{"reason", fnd::Value("Mystery")}}, 0, "", false},
        {{}, 0, "", false},
    };
    view->setButtonTitle("Refresh");
    for (const auto& c : cases) {
        // Start from a waiting state, so every case must take the spinner down or replace it.
        view->updateMessageForResponse(fnd::Value(fnd::Dictionary{{"reason", fnd::Value("NoCachedData")}}),
                                       1);
        // Replaces the waiting state just set. For "Mystery" this means the old "retry 1" text
        // must vanish too, not merely stay unextended.
        view->updateMessageForResponse(fnd::Value(c.response), c.retry);
        EXPECT_EQ(view->messageText(), c.message);
        EXPECT_EQ(view->spinnerView() != nullptr, c.spinner) << c.message;
        EXPECT_EQ(view->button()->isEnabled(), !c.spinner) << c.message;
    }
}

// Offline, the query fails at once: here before the view has become its
// delegate, so the view hears only the failure the result kept for it. The
// wait ends all the same, saying why.
TEST_F(RemoteCallViewTest, AQueryAnsweredBeforeTheViewListenedStillEndsTheWaitWithThatAnswer) {
    using tq::TQMFunctionRunnerRegistry;
    struct Case {
        const char* name;
        bool reachable;
        // Only the beginning is compared, since the rest of the message is a date.
        std::string messageStart;
        // Texts of the labels expected once all is quiet. The failure expects one blank line: the
        // lines block is handed no result set then, although the view still keeps its current
        // results.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a failure", false, "Cannot Connect to Internet ", {""}},
        {"rows", true, "Current as of ", {"100 rows"}},
    };
    // The maker registered in SetUp, kept both to do the real work inside the wrapper and to be
    // put back afterwards.
    const auto saved = TQMFunctionRunnerRegistry::shared().snapshot().queryApi;
    // The registry is shared by the whole process. Restoring from a destructor also covers an
    // ASSERT that leaves the test early; otherwise later tests would inherit the wrapper.
    struct Restore {
        decltype(saved) slot;
        ~Restore() {
            TQMFunctionRunnerRegistry::shared().update(
                [this](TQMFunctionRunnerRegistry::Slots& slots) { slots.queryApi = slot; });
        }
    } restore{saved};
    // Wraps the real maker so that it returns late. The view cannot listen to a result set it has
    // not yet been given, so by holding it back until the answer is in, the wrapper forces the
    // order this test is about. `saved` is captured by value, so the stored wrapper does not
    // depend on this function's locals.
    TQMFunctionRunnerRegistry::shared().update([saved](TQMFunctionRunnerRegistry::Slots& slots) {
        slots.queryApi = [saved](const std::shared_ptr<tq::TQMItem>& function,
                                 const std::shared_ptr<tq::TQMQueryFilter>& filter,
                                 const std::shared_ptr<tq::TQMContext>& context) {
            auto made = saved(function, filter, context);
            // The answer is in before the maker returns.
            auto results = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(made);
            EXPECT_TRUE(results);
            // Rows are awaited only when the network is reachable; offline none would come and the
            // wait would run to its limit of 20.
            if (results && net::Reachability::forInternetConnection()->isReachable()) {
                EXPECT_TRUE(fnd::testing::runUntil([&] { return results->hasReportedRows(); }, 20));
            }
            // Lets the remaining work settle in both cases, so that offline the failure is already
            // recorded when the maker returns.
            EXPECT_TRUE(fnd::testing::waitUntilIdle());
            return made;
        };
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the press, because the maker runs during the press and reads this state.
        net::Reachability::configure(c.reachable ? net::Reachability::kReachableViaWiFi
                                                 : net::Reachability::kNotReachable);
        // A new view for each case, so neither the message nor the labels of the previous one can
        // satisfy the checks. It replaces the fixture's member because countRowsInTheView works on
        // that.
        view = std::make_shared<TQKRemoteCallView>(fnd::Rect{0, 0, 320, 200});
        host->addSubview(view);
        countRowsInTheView();
        view->buttonPressed();
        // Even the failed query leaves a result set with the view.
        ASSERT_TRUE(view->currentResults());
        ASSERT_TRUE(
            fnd::testing::runUntil([&] { return view->messageText().rfind(c.messageStart, 0) == 0; }, 10))
            << view->messageText();
        // Idle first, then the main queue: background work may still post to the main queue as it
        // ends, and the labels are read only once both have finished.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        std::vector<std::string> lines;
        for (const auto& label : view->labels()) lines.push_back(label->text());
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(view->button()->isEnabled());
        EXPECT_FALSE(view->spinnerView());
        view->removeFromSuperview();
    }
}

TEST_F(RemoteCallViewTest, APressWithoutAFunctionStartsNothingAndTheBlockWinsOverTheDelegate) {
    view->setButtonTitle("Refresh");
    // No system function has been set, so there is nothing to call, yet the press still disables
    // the button.
    view->buttonPressed();
    EXPECT_FALSE(view->button()->isEnabled()) << "stays disabled until a response re-enables it";
    EXPECT_FALSE(view->currentResults());
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    // The fixture may have talked to the server already, so the list need not be empty; it is
    // enough that the latest request is not a data query.
    EXPECT_TRUE(server->requests().empty() || server->requests().back().path != "/tz/api/data/query");

    auto delegate = std::make_shared<RemoteCallLinesDelegate>();
    view->setDelegate(delegate);
    // Rebuilds the lines on demand, with no response having arrived.
    view->update();
    ASSERT_EQ(view->labels().size(), 1u);
    EXPECT_EQ(view->labels()[0]->text(), "from the delegate");
    // The delegate stays set, so both sources are available at the next update.
    view->setGetLinesBlock([](const fnd::Value&, const std::shared_ptr<tq::results::TQMSearchResults>&,
                              const std::shared_ptr<tq::TQMItem>&) {
        return std::vector<TQKRemoteCallLine>{std::string("block one"), std::string("block two")};
    });
    view->update();
    // Two labels, not three: an update replaces the earlier line instead of adding to it.
    ASSERT_EQ(view->labels().size(), 2u);
    EXPECT_EQ(view->labels()[1]->text(), "block two");
    EXPECT_EQ(view->labels()[0]->superview(), view.get());
}

TEST_F(RemoteCallViewTest, TheSpinnerSitsBesideTheFittedMessage) {
    for (const auto alignment : {gfx::TextAlignment::Left, gfx::TextAlignment::Center}) {
        view->setTextAlignment(alignment);
        view->updateMessageForResponse(fnd::Value(fnd::Dictionary{{"reason", fnd::Value("NoCachedData")}}),
                                       3);
        ASSERT_TRUE(view->spinnerView());
        // The view's own label has a fixed width of 310 and cannot tell how wide its text is. A
        // second label with the same attributed text, sized to fit, gives that width.
        ui::Label fitted;
        fitted.setAttributedText(view->messageLabel()->attributedText());
        fitted.sizeToFit();
        const double message = fitted.frame().size.width;
        const double spinner = view->spinnerView()->frame().size.width;
        // With a message 100 wide and a spinner 20 wide, Center gives 160 + 50 + 25 - 10 = 225,
        // which puts the spinner's middle 25 past the end of the text; 160 is half the view's
        // width. Left gives 10 + 100 + 25 - 20 = 115, which puts the spinner's right edge 25 past
        // the text.
        const double expected = alignment == gfx::TextAlignment::Center ? 160 + message / 2 + 25 - spinner / 2
                                                                        : 10 + message + 25 - spinner;
        EXPECT_DOUBLE_EQ(view->spinnerView()->frame().origin.x, expected);
        EXPECT_EQ(view->spinnerView()->frame().origin.y, view->messageLabel()->frame().origin.y);
        EXPECT_EQ(view->messageLabel()->frame().origin.x, 10);
        // The label runs from x 10 to the view's right edge: 320 - 10, whatever the alignment.
        EXPECT_EQ(view->messageLabel()->frame().size.width, 310);
    }
}

}  // namespace
