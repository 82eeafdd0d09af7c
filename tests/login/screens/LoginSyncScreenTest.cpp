// The first-sync screen over the loopback server's slideshow, and the data
// optimization screen over the store.
#include <atomic>
#include <thread>

#include "LoginScreenFixture.h"
#include "support/SpinWait.h"
#include "datamodel/TQMIndex.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Md5.h"
#include "foundation/UserDefaults.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQCOptimizeDataViewController.h"
#include "graphics/PixelSupport.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/ActivityIndicator.h"
#include "ui/ImageView.h"
#include "ui/PageControl.h"
#include "ui/ProgressView.h"
#include "uikit/TQCAnchoredLabel.h"

namespace logintests {
namespace {

using tq::TQCLoginSyncViewController;

// Adds to the slideshow fixture the paths of the picture list and pictures, lasting server faults,
// and a way to bring the screen up through the host, as a running registration would.
class LoginSyncScreenTest : public SlideshowFixture {
  protected:
    std::string listPath() const { return "/tq/Acme/registrationImages/images.json"; }
    std::string picture(const std::string& name) const { return base() + "/tq/Acme/registrationImages/" + name; }
    // With prefix set, the rule answers every path that starts with the given one. It is added to
    // be used again and again, so a test that wants another answer for the same path has to call
    // clearFaults() first.
    void fault(const std::string& path, int status, const std::string& body, bool prefix = false) {
        syncserver::FaultRule rule;
        rule.path = path;
        rule.pathPrefix = prefix;
        rule.status = status;
        rule.body = body;
        rule.times = -1;
        server->addFault(rule);
    }
    // The report of the application delegate that shows the screen.
    TQCLoginSyncViewController* report(const std::string& message, float progress) {
        host->registeringWithMessage(message, true, progress);
        settle();
        // The pointer is borrowed from the window's root and is null when the root is some other
        // screen. Callers take it anew after each report instead of relying on the earlier one.
        return dynamic_cast<TQCLoginSyncViewController*>(root());
    }
    static std::string cached(const std::string& name) { return fnd::FileLocations::cachesDir() + "/" + name; }
};

// Time moves only through the manual clock here, so each turn of the slideshow happens when the
// test advances it and drains the main queue.
TEST_F(LoginSyncScreenTest, ThreePicturesTurnEveryFifteenSecondsAndATapRestartsTheWait) {
    auto* screen = report("Registering device", 0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->images(),
              (std::vector<std::string>{picture("red.png"), picture("green.png"), picture("blue.png")}));
    EXPECT_EQ(screen->syncStatusLabel()->text(), "Registering device");
    EXPECT_TRUE(screen->progressSpinner()->isAnimating());
    EXPECT_TRUE(screen->progressView()->isHidden());
    auto control = screen->pageControl();
    EXPECT_EQ(control->numberOfPages(), 3);
    ASSERT_TRUE(screen->pageImageView(0) && screen->pageImageView(0)->image());
    ASSERT_TRUE(screen->pageImageView(1) && screen->pageImageView(1)->image());
    EXPECT_EQ(screen->pageImageView(2), nullptr) << "only the pages next to the one shown";

    // The window shows the first picture (red) over the slideshow area.
    const gfx::Image shot = ui::Renderer::imageOf(*host->window());
    // The points are read from the rendered window, not from the image view, so anything drawn
    // over the picture at one of them fails the check.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {160, 100}, {300, 250}})
        EXPECT_EQ(gfxtest::rgba(shot.pixelAt(x, y)), (gfxtest::Rgba{220, 30, 30, 255})) << x << "," << y;
    // The status panel is dark, so its white text and spinner read on it.
    const auto panel = screen->statusBackgroundView();
    ASSERT_TRUE(panel);
    // The shot is in window coordinates, so the panel's own bounds have to be converted before its
    // pixels can be looked up.
    const fnd::Rect box = panel->convertRectTo(panel->bounds(), host->window().get());
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{box.minX() + 4, box.midY()},
                                                                     {box.maxX() - 4, box.minY() + 4}}) {
        const gfx::Color c = shot.pixelAt(int(x), int(y));
        // A limit of 1.2 over three channels is an average of 0.4 each, which leaves room for a
        // dark tint without naming an exact colour.
        EXPECT_LT(c.red() + c.green() + c.blue(), 1.2) << x << "," << y << " " << gfxtest::rgba(c);
    }

    std::vector<int> pages;
    for (int i = 0; i < 3; ++i) {
        // One full wait per round. The turn is carried out on the main queue, so the page may be
        // read only after the drain. From page 0 of three, the rounds give 1, 2 and then 0 again.
        clock->advance(15);
        fnd::testing::drainMainQueue();
        pages.push_back(control->currentPage());
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 0}));

    // The tap comes 10 seconds into a wait of 15. After 10 more, 20 have passed since the last
    // turn, so a wait that was not restarted would already have moved on to page 2. The last 5
    // complete 15 seconds since the tap, and the turn comes then.
    clock->advance(10);
    control->setCurrentPage(1);
    // The event is sent by hand in place of a finger on the control; it is what tells the screen
    // of the new page.
    control->sendActions(ui::ControlEventValueChanged);
    clock->advance(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(control->currentPage(), 1) << "the tap restarted the wait";
    clock->advance(5);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(control->currentPage(), 2);

    // Progress strictly between 0 and 1 shows the bar; 0 and 1 the spinner.
    screen = report("Downloading", 0.5f);
    EXPECT_FALSE(screen->progressSpinner()->isAnimating());
    EXPECT_FALSE(screen->progressView()->isHidden());
    EXPECT_FLOAT_EQ(screen->progressView()->progress(), 0.5f);
    screen = report("Downloading", 1.0f);
    EXPECT_TRUE(screen->progressSpinner()->isAnimating());

    // The list and the pictures shown are cached under names of their own.
    EXPECT_TRUE(fnd::Files::exists(cached("images.json")));
    EXPECT_TRUE(fnd::Files::exists(TQCLoginSyncViewController::cachePathForImageUrl(picture("red.png"))));
    // The file name is the MD5 of the whole URL with the extension kept, so pictures with equal
    // names at different addresses get separate files, and none can take the name of the cached
    // list.
    EXPECT_EQ(TQCLoginSyncViewController::cachePathForImageUrl(picture("red.png")),
              cached("registrationImages/" + fnd::md5Hex(picture("red.png")) + ".png"));
}

TEST_F(LoginSyncScreenTest, OfflineTheCachedListAndPicturesShow) {
    {
        // This screen exists only to fill the cache: constructing it fetches the list and loading
        // page 0 fetches the first picture. It is gone at the end of the block, so the next screen
        // can share nothing with it but the files.
        auto warm = std::make_shared<TQCLoginSyncViewController>();
        warm->view();
        warm->loadPage(0);
    }
    // The list and the pictures both lie below /tq/, so one prefix rule fails them all and leaves
    // only the cache to read from.
    fault("/tq/", 404, R"({"error":"not_found"})", true);
    auto offline = std::make_shared<TQCLoginSyncViewController>();
    // The list is already there after construction, before view() is called.
    ASSERT_EQ(offline->images().size(), 3u) << "the cached list";
    offline->view();
    offline->loadPage(0);
    ASSERT_TRUE(offline->pageImageView(0));
    EXPECT_TRUE(offline->pageImageView(0)->image()) << "the cached picture, with the server unreachable";
    offline->loadPage(2);
    EXPECT_EQ(offline->pageImageView(2), nullptr) << "never cached, and the download fails";
    // The two spaces after "from" belong to the logged text and must stay for the match to
    // succeed.
    EXPECT_TRUE(logs->contains("Download image json from  " + cached("images.json")));
}

TEST_F(LoginSyncScreenTest, OutsideUrlsNeitherReachOtherFilesNorLeaveTheWeb) {
    // The second entry is the list's own address used as a picture. If pictures were cached under
    // their last path component, loading it would write over the cached images.json.
    const std::string list = R"(["file:///etc/hostname", ")" + base() + listPath() + R"(", ")" + picture("red.png") +
                             R"("])";
    fault(listPath(), 200, list);
    auto screen = std::make_shared<TQCLoginSyncViewController>();
    ASSERT_EQ(screen->images().size(), 3u);
    screen->view();
    for (long page = 0; page < 3; ++page) screen->loadPage(page);
    EXPECT_EQ(screen->pageImageView(0), nullptr) << "a file: URL is not fetched";
    // A missing file becomes empty data, which differs from the list, so the check fails cleanly
    // instead of reading an empty optional.
    EXPECT_EQ(fnd::Files::readAll(cached("images.json")).value_or(fnd::Data{}), fnd::Data(list.begin(), list.end()))
        << "a picture named images.json leaves the list alone";
    // The entry after the two odd ones still loads: a bad address costs its own page, not the
    // slideshow.
    EXPECT_TRUE(screen->pageImageView(2) && screen->pageImageView(2)->image());
}

TEST_F(LoginSyncScreenTest, AListThatIsNotAnArrayOfStringsIsNoSlideshow) {
    // An object, an array of numbers, text that does not parse and an array without entries. All
    // come with status 200, so it is the content that is turned down.
    for (const std::string body : {"{}", "[1, 2]", "not json", "[]"}) {
        server->clearFaults();
        fault(listPath(), 200, body);
        EXPECT_TRUE(std::make_shared<TQCLoginSyncViewController>()->images().empty()) << body;
    }
    fnd::UserDefaults::standard().setObject("staticFileHost", fnd::Value(""));
    // The screens above have already asked for the list, so only the difference between the two
    // counts tells whether this one did.
    const auto before = countRequests(listPath());
    EXPECT_TRUE(std::make_shared<TQCLoginSyncViewController>()->images().empty());
    EXPECT_EQ(countRequests(listPath()), before) << "no host, no request";
}

TEST_F(LoginSyncScreenTest, AStalledListGivesUpAfterFiveSecondsOfTheClock) {
    syncserver::FaultRule stall;
    stall.path = listPath();
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    std::atomic<bool> asked{false};
    // The constructor waits for the list on this thread, so the clock has to be moved from another
    // one. The thread first waits until the server has seen the request; otherwise the seconds
    // could pass before the screen begins to wait.
    std::thread advancer([this, &asked] {
        asked = tqtest::spinUntil([&] { return countRequests(listPath()) > 0; });
        // Six steps of one second go past the limit of five.
        for (int i = 0; i < 6; ++i) clock->advance(1);
    });
    auto screen = std::make_shared<TQCLoginSyncViewController>();
    // Joined before asked is read and before the locals the thread refers to go away.
    advancer.join();
    EXPECT_TRUE(asked) << "the list was never asked for";
    // Released only after the constructor has returned, so the empty list comes from the time
    // limit and not from a late answer.
    server->releaseStalls();
    EXPECT_TRUE(screen->images().empty());
}

class OptimizeDataTest : public LoginScreenFixture {};

TEST_F(OptimizeDataTest, ChangesAreStoredAtOnceAndCompletionWaitsOneSecondOnTheMainQueue) {
    using tq::TQCOptimizeDataViewController;
    const auto a = std::make_shared<tq::TQMIndex>(std::nullopt, "Order", std::vector<std::string>{"orderNo"});
    const auto b = std::make_shared<tq::TQMIndex>(std::nullopt, "Order", std::vector<std::string>{"total", "qty"});
    // The check also stores what it was given: the statements of all indexes, joined in order with
    // no separator. That is why the same call returns false the second time, and why swapping a
    // and b counts as a change.
    EXPECT_TRUE(TQCOptimizeDataViewController::hasIndexesChanged({a, b}));
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("QuorvelinAppIndexes"),
              std::optional<std::string>(*a->createSQLStatement() + *b->createSQLStatement()));
    EXPECT_FALSE(TQCOptimizeDataViewController::hasIndexesChanged({a, b}));
    EXPECT_TRUE(TQCOptimizeDataViewController::hasIndexesChanged({b, a})) << "order counts";
    EXPECT_TRUE(TQCOptimizeDataViewController::hasIndexesChanged({}));
    EXPECT_TRUE(TQCOptimizeDataViewController::hasIndexesChanged({})) << "an empty stored text counts as none";

    // In this mode a sleeping thread stays asleep until the test advances the clock, which makes
    // the pause before completion observable.
    clock->setSleepMode(fnd::ManualClock::SleepMode::Wait);
    auto screen = TQCOptimizeDataViewController::optimizeDataControllerWithIndexes({a, b});
    std::vector<unsigned long> completions;
    bool onMain = false;
    // Set before view(), because loading the view starts the work.
    screen->setCompleted([&](unsigned long count) {
        completions.push_back(count);
        onMain = fnd::Thread::isMainThread();
    });
    screen->view();
    EXPECT_TRUE(screen->activityIndicatorView()->isAnimating());
    // The clock may move only once the worker is asleep; time advanced earlier would not count
    // towards its pause.
    ASSERT_TRUE(waitFor([&] { return clock->sleepingCount() == 1; }));
    // Draining here gives a completion that was posted too early the chance to show up.
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(completions.empty()) << "not before the pause";
    clock->advance(1);
    ASSERT_TRUE(waitFor([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<unsigned long>{2});
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    EXPECT_TRUE(logs->contains("Creating Application Index 1/2"));
    EXPECT_TRUE(logs->contains("Creating Application Index 2/2"));

    auto empty = TQCOptimizeDataViewController::optimizeDataControllerWithIndexes({});
    std::vector<unsigned long> emptyCompletions;
    empty->setCompleted([&](unsigned long count) { emptyCompletions.push_back(count); });
    empty->view();
    // There is no waiting and no clock step in between: with no indexes the completion has run by
    // the time view() returns, even though sleeps still block.
    EXPECT_EQ(emptyCompletions, std::vector<unsigned long>{0}) << "at once";
}

}  // namespace
}  // namespace logintests
