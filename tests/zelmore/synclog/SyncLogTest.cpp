// The sync log: lines handed over on the main queue, stamped in the pinned
// locale and zone, newest first, at most 1000, and the listeners' calls.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include "foundation/LogDispatcher.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/StoreTestSupport.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace {

using fnd::testing::drainMainQueue;

// Counts the log's calls and keeps the newest line as each call found it. The fields have no lock,
// since the calls come while the test drains the main queue.
class CountingListener : public tq::TQCSyncLogDelegate {
  public:
    void syncLogWasUpdated(tq::TQCSyncLog& log) override {
        ++calls;
        // front() needs at least one stored line, so this relies on the log adding the line before
        // it calls its listener.
        firstLines.push_back(log.messages().front());
    }
    int calls = 0;
    std::vector<std::string> firstLines;
};

// The log and the dispatcher are shared by the whole process, so both are reset before and after
// each test. The pins and the clock are members, so they are in place before SetUp runs and last
// until after TearDown.
class SyncLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tq::TQCSyncLog::sharedInstance().resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(debug, nullptr);
    }
    void TearDown() override {
        // Lines still waiting on the main queue are delivered before the reset; left there, they
        // could land in the next test's log.
        drainMainQueue();
        tq::TQCSyncLog::sharedInstance().resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
    }

    fnd::testing::LocalePin locale = fnd::testing::pinLocale("en_US");
    fnd::testing::TimeZonePin zone = fnd::testing::pinTimeZone("America/New_York");
    // 2017-12-03 19:05:09 UTC: 2:05:09 PM in New York.
    fnd::testing::ScopedManualClock clock{fnd::Date(1512327909.0)};
    std::shared_ptr<storetest::LogRecorder> debug = std::make_shared<storetest::LogRecorder>();
};

TEST_F(SyncLogTest, LinesAreStampedNewestFirstAndTheListenerHearsEachOnTheMainQueue) {
    auto& log = tq::TQCSyncLog::sharedInstance();
    log.resetForTesting();  // takes the pinned locale and zone
    auto listener = std::make_shared<CountingListener>();
    log.setDelegate(listener);

    tq::TZCSyncEventLogger::sharedInstance().logMessage("getItems {request 12} Sync Requested");
    EXPECT_EQ(listener->calls, 0);  // handed over later, on the main queue
    drainMainQueue();               // stamped when it arrives
    EXPECT_EQ(listener->calls, 1);
    // The first line already has its stamp from the drain above, so only the second one gets
    // 2:05:10.
    clock->advance(1);
    // The join ensures the other thread has handed its line over before the drain; without it the
    // drain could find nothing to deliver.
    std::thread([] { tq::TZCSyncEventLogger::sharedInstance().logMessage("Heartbeat {failed 7}"); }).join();
    drainMainQueue();

    EXPECT_EQ(listener->calls, 2);
    EXPECT_EQ(log.string(),
              "[12/3/17, 2:05:10\u202fPM] Heartbeat {failed 7}\n"
              "[12/3/17, 2:05:09\u202fPM] getItems {request 12} Sync Requested");
    // The recorder is read only after the flush, once the dispatcher has passed its lines on. It
    // holds them oldest first, the reverse of the log.
    fnd::LogDispatcher::shared().flush();
    const std::vector<std::string> expected = {"SYNC LOG: getItems {request 12} Sync Requested",
                                               "SYNC LOG: Heartbeat {failed 7}"};
    EXPECT_EQ(debug->lines(), expected);
}

TEST_F(SyncLogTest, KeepsTheNewestThousandLinesAndRepeatsAreSeparateLines) {
    auto& log = tq::TQCSyncLog::sharedInstance();
    EXPECT_EQ(log.string(), "");
    // One line more than the log keeps: m1 drops out, leaving m1001 at the front and m2 at the
    // back.
    for (int i = 1; i <= 1001; ++i) tq::TZCSyncEventLogger::sharedInstance().logMessage("m" + std::to_string(i));
    drainMainQueue();
    ASSERT_EQ(log.messages().size(), 1000u);
    EXPECT_NE(log.messages().front().find("] m1001"), std::string::npos);
    EXPECT_NE(log.messages().back().find("] m2"), std::string::npos);  // m1 is gone
    // rfind from position 0 matches only at the start, so the joined text must begin with the
    // newest line.
    EXPECT_EQ(log.string().rfind(log.messages().front(), 0), 0u);
    EXPECT_EQ(log.string().back(), '2');  // no line feed at the end

    log.resetForTesting();
    tq::TZCSyncEventLogger::sharedInstance().logMessage("same");
    tq::TZCSyncEventLogger::sharedInstance().logMessage("same");
    drainMainQueue();
    EXPECT_EQ(log.messages().size(), 2u);
    // The clock stands still between the two, so stamp and text are equal, and still neither line
    // replaces the other.
    EXPECT_EQ(log.messages()[0], log.messages()[1]);
}

TEST_F(SyncLogTest, ALateListenerHearsOnlyLaterLines) {
    auto& log = tq::TQCSyncLog::sharedInstance();
    tq::TZCSyncEventLogger::sharedInstance().logMessage("early");
    drainMainQueue();
    auto listener = std::make_shared<CountingListener>();
    log.setDelegate(listener);
    tq::TZCSyncEventLogger::sharedInstance().logMessage("late");
    drainMainQueue();
    EXPECT_EQ(listener->calls, 1);
    // The early line was stored though nobody listened; only its call is missing.
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_NE(log.string().find("] early"), std::string::npos);
}

class EventRecorder : public tq::TZCSyncEventLoggerDelegate {
  public:
    void syncEventLoggerDidLogMessage(tq::TZCSyncEventLogger&, const std::string& message) override {
        seen.push_back(message);
    }
    std::vector<std::string> seen;
};

TEST_F(SyncLogTest, WithoutAListenerOnlyTheDebugLineIsWritten) {
    auto& logger = tq::TZCSyncEventLogger::sharedInstance();
    // The logger outlives this test, so its delegate is kept here and put back at the end.
    auto previous = logger.delegate();
    logger.setDelegate({});
    logger.logMessage("nobody hears");
    // With no delegate set, nothing is queued for the main queue, so the drain has nothing to run.
    EXPECT_EQ(drainMainQueue(), 0u);

    // A listener gone before the main queue runs is not called either.
    auto recorder = std::make_shared<EventRecorder>();
    logger.setDelegate(recorder);
    logger.logMessage("dropped");
    // Released after the message is logged but before the drain, so the handover finds its
    // listener gone.
    recorder.reset();
    drainMainQueue();

    // Put back only after the drain, so the pending line cannot reach the restored delegate and
    // end up in the log.
    logger.setDelegate(previous);
    fnd::LogDispatcher::shared().flush();
    const std::vector<std::string> expected = {"SYNC LOG: nobody hears", "SYNC LOG: dropped"};
    EXPECT_EQ(debug->lines(), expected);
    EXPECT_TRUE(tq::TQCSyncLog::sharedInstance().messages().empty());
}

}  // namespace
