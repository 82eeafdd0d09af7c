/*
 * Tests batched logging in two layers. A small subclass of the database logger records each save,
 * which shows when saves happen: at a message threshold, after an interval, or on flush. The
 * usage-metrics logger is then run against a recording writer to see which messages it keeps, when
 * it sends them and what stays buffered while sending is held back. Logging may finish on another
 * executor, so the tests drain or flush before they look at results.
 */
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoggingTestSupport.h"
#include "core/TQCDBLogger.h"
#include "foundation/Executor.h"
#include "foundation/LogDispatcher.h"
#include "foundation/LogDispatcherDatabaseLogger.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "support/TempDir.h"

namespace {

// Waits until every block queued before it on the executor has run.
void drain(const std::shared_ptr<fnd::Executor>& queue) {
    std::promise<void> done;
    queue->post([&] { done.set_value(); });
    done.get_future().wait();
}

// Sets only the flag and the text, the two fields these tests vary; the rest keep their defaults.
fnd::LogMessage batchedMessage(int flag, std::string text) {
    fnd::LogMessage m;
    m.flag = flag;
    m.message = std::move(text);
    return m;
}

// Keeps messages whose text does not start with "x"; saves record the batch.
class BatchLogger : public fnd::DatabaseLogger {
public:
    // Five messages or 30 seconds, whichever comes first; the times and counts in the tests below
    // rest on these numbers.
    BatchLogger() {
        setSaveThreshold(5);
        setSaveInterval(30);
    }
    void drainQueue() { drain(loggerQueue()); }
    std::vector<std::vector<std::string>> saves() {
        // Returns a copy made under the lock, so a later save cannot change what a test is
        // comparing.
        std::lock_guard lock(mutex_);
        return saves_;
    }

protected:
    bool dbLog(const fnd::LogMessage& m) override {
        // Returning false marks the message as not accepted, so it neither counts toward the
        // threshold nor starts the interval. An empty text is accepted.
        if (!m.message.empty() && m.message[0] == 'x') return false;
        pending_.push_back(m.message);
        return true;
    }
    void dbSave() override {
        std::lock_guard lock(mutex_);
        saves_.push_back(std::move(pending_));
        // A moved-from vector has unspecified contents, so it is emptied explicitly before the
        // next batch.
        pending_.clear();
    }

private:
    std::vector<std::string> pending_;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> saves_;
};

using Saves = std::vector<std::vector<std::string>>;

class DatabaseLoggerTest : public ::testing::Test {
protected:
    void offer(std::initializer_list<const char*> texts) {
        for (const char* t : texts) logger->logMessage(batchedMessage(32, t));
        // Without the drain a test could look at the saves before these messages were handled.
        logger->drainQueue();
    }
    void advance(double seconds) {
        clock->advance(seconds);
        // An interval that falls due may leave its save on the queue, so that is drained as well.
        logger->drainQueue();
    }

    // Declared before the logger, so the manual clock is in place when the logger is built and
    // until after it is destroyed.
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<BatchLogger> logger = std::make_shared<BatchLogger>();
};

TEST_F(DatabaseLoggerTest, SavesThirtySecondsAfterTheFirstUnsavedMessage) {
    offer({"a", "b"});
    advance(10);
    offer({"c", "d"});
    // This is 29.5 s after "a". The messages offered at 10 s did not restart the interval, or the
    // save would come at 40 s instead of 30 s.
    advance(19.5);
    EXPECT_TRUE(logger->saves().empty());
    advance(0.5);
    EXPECT_EQ(logger->saves(), (Saves{{"a", "b", "c", "d"}}));
    advance(60);  // nothing new: no further save
    EXPECT_EQ(logger->saves().size(), 1u);
}

TEST_F(DatabaseLoggerTest, SavesAtOnceAtTheThresholdAndRestartsTheInterval) {
    offer({"1", "2", "3", "4", "5"});
    EXPECT_EQ(logger->saves(), (Saves{{"1", "2", "3", "4", "5"}}));
    advance(30);  // the interval of the saved messages does not fire again
    EXPECT_EQ(logger->saves().size(), 1u);
    // The sixth message starts an interval of its own: 29 s is one short, and the next second
    // completes it.
    offer({"6"});
    advance(29);
    EXPECT_EQ(logger->saves().size(), 1u);
    advance(1);
    EXPECT_EQ(logger->saves(), (Saves{{"1", "2", "3", "4", "5"}, {"6"}}));
}

TEST_F(DatabaseLoggerTest, RefusedMessagesNeitherCountNorStartTheInterval) {
    // Six messages would pass the threshold of 5 if refused ones counted.
    offer({"x1", "x2", "x3", "x4", "x5", "x6"});
    advance(100);
    EXPECT_TRUE(logger->saves().empty());
    logger->flush();
    EXPECT_TRUE(logger->saves().empty());  // nothing accepted: flush does not save
}

TEST_F(DatabaseLoggerTest, FlushSavesWhatWasAcceptedAndCancelsTheInterval) {
    offer({"a", "x", "b"});
    logger->flush();
    EXPECT_EQ(logger->saves(), (Saves{{"a", "b"}}));
    // The interval started by "a" would end here; a second save would mean that flush had left it
    // running.
    advance(30);
    EXPECT_EQ(logger->saves().size(), 1u);
}

// User defaults in a temporary file that say the first sync has completed.
class SyncedDefaults {
public:
    SyncedDefaults() {
        fnd::UserDefaults::resetForTesting(dir_.file("defaults.json"));
        fnd::UserDefaults::standard().setBool("zelmoreHasSynced", true);
    }
    // The body runs before the directory member is destroyed, so the defaults move off the old
    // file while the directory still exists.
    ~SyncedDefaults() { fnd::UserDefaults::resetForTesting(dir_.file("after.json")); }

private:
    tqtest::TempDir dir_;
};

// TQCDBLogger over a writer that records what it is given.
class RecordingWriter : public tq::TQCDBLogWriter {
public:
    // The logger's choice between the two send calls hangs on this: true leads to a retry, false
    // to a new batch.
    bool lastLogTransmissionFailed() override { return pending; }
    void sendLogItemsToServer() override { ++retries; }
    void sendLogItemsToServer(const fnd::Array& items) override { batches.push_back(items); }
    fnd::Value convertLogToItem(const fnd::LogMessage& m) override {
        // A nil item makes the logger leave the message out.
        return m.message == "drop" ? fnd::Value() : fnd::Value(m.message);
    }
    bool pending = false;
    int retries = 0;
    std::vector<fnd::Array> batches;
};

TEST(TQCDBLoggerTest, KeepsUsageMetricsOnlyAndSendsThemOldestFirst) {
    fnd::testing::ScopedManualClock clock;
    SyncedDefaults synced;
    auto writer = std::make_shared<RecordingWriter>();
    auto logger = std::make_shared<tq::TQCDBLogger>();
    logger->setDbLogger(writer);
    // Only flag 32 gets through. 48 contains that bit (32 + 16) and is still left out, so the flag
    // has to match exactly. The two kept messages stay below the threshold, which leaves the
    // sending to flush.
    for (int flag : {1, 2, 4, 8, 16, 32, 48, 64, 128}) logger->logMessage(batchedMessage(flag, "flag " + std::to_string(flag)));
    logger->logMessage(batchedMessage(32, "drop"));
    logger->logMessage(batchedMessage(32, "last"));
    logger->flush();
    EXPECT_EQ(logger->saveThreshold(), 5u);
    EXPECT_EQ(logger->saveInterval(), 30.0);
    ASSERT_EQ(writer->batches.size(), 1u);
    EXPECT_EQ(writer->batches[0], (fnd::Array{"flag 32", "last"}));
}

TEST(TQCDBLoggerTest, PendingUploadIsRetriedAndTheBufferKept) {
    fnd::testing::ScopedManualClock clock;
    SyncedDefaults synced;
    auto writer = std::make_shared<RecordingWriter>();
    auto logger = std::make_shared<tq::TQCDBLogger>();
    logger->setDbLogger(writer);
    writer->pending = true;
    logger->logMessage(batchedMessage(32, "a"));
    logger->logMessage(batchedMessage(32, "b"));
    logger->flush();
    // A pending upload makes the save retry the old items instead of handing over new ones; "a"
    // and "b" wait for the next save.
    EXPECT_EQ(writer->retries, 1);
    EXPECT_TRUE(writer->batches.empty());

    writer->pending = false;
    logger->logMessage(batchedMessage(32, "c"));
    logger->flush();
    ASSERT_EQ(writer->batches.size(), 1u);
    EXPECT_EQ(writer->batches[0], (fnd::Array{"a", "b", "c"}));
}

TEST(TQCDBLoggerTest, WithoutAWriterMessagesAreDropped) {
    fnd::testing::ScopedManualClock clock;
    SyncedDefaults synced;
    auto logger = std::make_shared<tq::TQCDBLogger>();
    {
        auto writer = std::make_shared<RecordingWriter>();
        logger->setDbLogger(writer);
    }  // the weakly held writer is gone
    // Lost for good: the batch sent to the later writer holds only "b".
    logger->logMessage(batchedMessage(32, "a"));
    logger->flush();
    auto writer = std::make_shared<RecordingWriter>();
    logger->setDbLogger(writer);
    logger->logMessage(batchedMessage(32, "b"));
    logger->flush();
    ASSERT_EQ(writer->batches.size(), 1u);
    EXPECT_EQ(writer->batches[0], (fnd::Array{"b"}));
}

TEST(TQCDBLoggerTest, NothingLeavesTheBufferBeforeTheFirstSync) {
    fnd::testing::ScopedManualClock clock;
    SyncedDefaults synced;
    fnd::UserDefaults::standard().setBool("zelmoreHasSynced", false);
    auto writer = std::make_shared<RecordingWriter>();
    auto logger = std::make_shared<tq::TQCDBLogger>();
    logger->setDbLogger(writer);
    // Six messages exceed the threshold of 5, so reaching it must not send anything before the
    // first sync either.
    for (const char* text : {"a", "b", "c", "d", "e", "f"}) logger->logMessage(batchedMessage(32, text));
    logger->flush();
    logger->flush();
    EXPECT_TRUE(writer->batches.empty());
    EXPECT_EQ(writer->retries, 0);
    EXPECT_EQ(logger->bufferedMessageCount(), 6u);

    fnd::UserDefaults::standard().setBool("zelmoreHasSynced", true);
    // The setting is read again at save time, so the same logger now sends the whole backlog as
    // one batch, in order.
    logger->logMessage(batchedMessage(32, "g"));
    logger->flush();
    ASSERT_EQ(writer->batches.size(), 1u);
    EXPECT_EQ(writer->batches[0], (fnd::Array{"a", "b", "c", "d", "e", "f", "g"}));
}

// However long the metrics wait (no first sync yet, or an upload that stays
// pending), the buffer holds the newest kMaxBufferedMessages; the first drop
// writes one error line, and what is finally sent is the newest messages.
TEST(TQCDBLoggerTest, TheBufferKeepsTheNewestMessagesUpToItsCap) {
    struct Case {
        const char* name;
        bool synced;
        bool pending;
    };
    // Two separate reasons for holding data back; the cap has to work for both.
    const Case cases[] = {{"before the first sync", false, false}, {"upload pending", true, true}};
    constexpr std::size_t kCap = tq::TQCDBLogger::kMaxBufferedMessages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::testing::ScopedManualClock clock;
        SyncedDefaults synced;
        auto lines = std::make_shared<tqtest::RecordingLogger>();
        // The dispatcher is shared by the whole process, so it is cleared before the recorder is
        // added and again at the end of each round.
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(lines, nullptr);
        fnd::UserDefaults::standard().setBool("zelmoreHasSynced", c.synced);
        auto writer = std::make_shared<RecordingWriter>();
        writer->pending = c.pending;
        auto logger = std::make_shared<tq::TQCDBLogger>();
        logger->setDbLogger(writer);
        // Logs m0 up to m(cap + 9), ten more than fit, so m0 to m9 are dropped.
        for (std::size_t i = 0; i < kCap + 10; ++i) logger->logMessage(batchedMessage(32, "m" + std::to_string(i)));
        logger->flush();
        EXPECT_EQ(logger->bufferedMessageCount(), kCap);
        // Lets the dispatcher deliver its lines before they are counted.
        fnd::LogDispatcher::shared().flush();
        std::size_t warnings = 0;
        for (const auto& line : lines->lines()) warnings += line.find("the oldest are dropped") != std::string::npos;
        // Ten messages were dropped, yet only the first drop writes a line.
        EXPECT_EQ(warnings, 1u);

        fnd::UserDefaults::standard().setBool("zelmoreHasSynced", true);
        writer->pending = false;
        logger->logMessage(batchedMessage(32, "last"));
        logger->flush();
        ASSERT_EQ(writer->batches.size(), 1u);
        ASSERT_EQ(writer->batches[0].size(), kCap);
        // "last" also needed room and pushed out m10. That leaves m11 to m(cap + 9), which is cap
        // - 1 messages, with "last" filling the final place.
        EXPECT_EQ(writer->batches[0].front(), fnd::Value("m11"));
        EXPECT_EQ(writer->batches[0][kCap - 2], fnd::Value("m" + std::to_string(kCap + 9)));
        EXPECT_EQ(writer->batches[0].back(), fnd::Value("last"));
        fnd::LogDispatcher::shared().resetForTesting();
    }
}

}  // namespace
