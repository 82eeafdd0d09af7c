/*
 * Exercises usage logging in four parts: a first-in, first-out container, the JSON text built for
 * one usage record, a writer that forwards log batches to a replaceable sender, and a report
 * logger that gathers named values until they are flushed as one statement. The writer is a single
 * shared instance, so its test resets it first and takes its own sender out again. Forwarded calls
 * are seen through a recording sender, written text through captured log and console lines.
 */
#include <gtest/gtest.h>

#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCUsageMetric.h"
#include "core/TQMJsonSerialization.h"
#include "core/TQMReportLogger.h"
#include "core/TSStack.h"
#include "foundation/testing/ConsoleCapture.h"
#include "support/RecordedLog.h"

using namespace tq;

namespace {
// Keeps batches and batchless calls apart, so a test can tell which overload the writer forwarded.
// The failure answer is whatever the test puts in pending.
class RecordingSender : public TQCMetricLogSender {
public:
    void sendLogItemsToServer(const fnd::Array& items) override { batches.push_back(items); }
    void sendLogItemsToServer() override { ++retries; }
    bool lastLogTransmissionFailed() override { return pending; }
    std::vector<fnd::Array> batches;
    int retries = 0;
    bool pending = false;
};
}  // namespace

TEST(TSStack, PopsTheOldestFirst) {
    TSStack<std::string> stack;
    EXPECT_EQ(stack.pop(), std::nullopt);
    for (const char* s : {"a", "b", "c"}) stack.push(s);
    EXPECT_EQ(stack.pop(), "a");
    EXPECT_EQ(stack.pop(), "b");
    EXPECT_EQ(stack.pop(), "c");
    EXPECT_EQ(stack.pop(), std::nullopt);
}

TEST(UsageMetric, RecordKeepsKeyOrderAndEscapesValues) {
    // The quote and the backslash are the characters JSON must escape: Or"der has to appear as
    // Or\"der. Comparing the whole text also fixes the key order, which the parsed check below
    // cannot see.
    const std::string text = TQCUsageMetric::recordText("/uxMetric/type[Action]", "/Data/action[Logout]", "Or\"der",
                                                        "id\\1", "", "rel", "2026-01-02 03:04:05");
    EXPECT_EQ(text,
              "{\"LogType\":\"/uxMetric/type[Action]\",\"Identifier\":\"/Data/action[Logout]\","
              "\"ArgumentType\":\"Or\\\"der\",\"ArgumentId\":\"id\\\\1\",\"ArgumentRevision\":\"\","
              "\"Relationship\":\"rel\",\"DateStamp\":\"2026-01-02 03:04:05\"}");
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(text));
    EXPECT_EQ(parsed["ArgumentType"], fnd::Value("Or\"der"));
    EXPECT_EQ(parsed.count(), 7u);
}

TEST(UsageMetric, WriterForwardsToTheInstalledSender) {
    auto writer = TQCDBZelmoreLogWriter::sharedInstance();
    // An earlier test may have left a sender in the shared writer, and it would receive the batch
    // meant to be dropped.
    writer->resetForTesting();
    writer->sendLogItemsToServer(fnd::Array{"dropped"});  // none installed: nothing happens
    EXPECT_FALSE(writer->lastLogTransmissionFailed());

    auto sender = std::make_shared<RecordingSender>();
    writer->setMetricLogSender(sender);
    sender->pending = true;
    EXPECT_TRUE(writer->lastLogTransmissionFailed());
    writer->sendLogItemsToServer();
    writer->sendLogItemsToServer(fnd::Array{"a"});
    EXPECT_EQ(sender->retries, 1);
    ASSERT_EQ(sender->batches.size(), 1u);
    EXPECT_EQ(sender->batches[0], fnd::Array{"a"});
    writer->setMetricLogSender(nullptr);

    fnd::testing::ConsoleCapture console;
    // A crash message gives no item even though its text is valid JSON.
    fnd::LogMessage crash;
    crash.flag = fnd::LogMessage::kCrash;
    crash.message = "{}";
    EXPECT_TRUE(writer->convertLogToItem(crash).isNil());
    fnd::LogMessage bad;
    bad.flag = 32;
    // Truncated JSON gives nil as well. Both conversions together may write just the one CRASH LOG
    // line to the system log.
    bad.message = "{\"a\":";
    EXPECT_TRUE(writer->convertLogToItem(bad).isNil());
    EXPECT_EQ(console.lines(fnd::Console::Channel::SystemLog), std::vector<std::string>{"CRASH LOG"});
}

TEST(ReportLogger, FlushWritesOneSortedStatementAndForgetsTheReport) {
    tqtest::VerboseLog log;
    TQMReportLogger::logValue("2", "beta", "Sync");
    // Alpha is logged twice and the later value wins, so "old" is absent from the statement. Alpha
    // also comes out ahead of beta, which was logged first.
    TQMReportLogger::logValue("old", "Alpha", "Sync");
    TQMReportLogger::logValue("1", "Alpha", "Sync");
    TQMReportLogger::logValue(3, "gamma", "Sync", true);
    TQMReportLogger::flushReport("Sync");
    // A name without values writes nothing, hence the single line expected below.
    TQMReportLogger::flushReport("Never");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"\n\nReport: Sync\nAlpha: 1\nbeta: 2\ngamma: 3\n\n"});
}
