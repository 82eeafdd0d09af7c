/*
 * Runs the logging macros against a recording logger and checks which statements are emitted,
 * whether their arguments are evaluated, and what the resulting message carries. The fixture
 * registers the recorder without a formatter and holds the clock at a fixed time, so texts and
 * timestamps can be compared exactly. The macro tests flush the shared dispatcher before they read
 * the recorder. A separate test covers the redaction of secrets.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LoggingTestSupport.h"
#include "core/RedactSecret.h"
#include "core/TQCLog.h"
#include "foundation/LogDispatcher.h"
#include "foundation/testing/ScopedManualClock.h"

namespace {

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(recorder, nullptr);
    }
    void TearDown() override { fnd::LogDispatcher::shared().resetForTesting(); }

    fnd::testing::ScopedManualClock clock{fnd::Date(1700000000.25)};
    std::shared_ptr<tqtest::RecordingLogger> recorder = std::make_shared<tqtest::RecordingLogger>();
};

int sideEffects = 0;
// Passed as a log argument, this counts how often the macro evaluates it. The counter is global,
// so tests that use it set it to zero first.
int countCall() { return ++sideEffects; }

TEST_F(StatementTest, DebugStatementEvaluatesNothingAndWritesNothing) {
    sideEffects = 0;
    // Flag 8 is not in the level these statements are checked against, so the macro must stop
    // before it evaluates its arguments.
    TQLogWithFlag(8, "never %d", countCall());
    TQLog("seen %d", 1);
    fnd::LogDispatcher::shared().flush();
    EXPECT_EQ(sideEffects, 0);
    auto messages = recorder->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, "seen 1");
}

TEST_F(StatementTest, WithoutALoggerAStatementEvaluatesNothing) {
    sideEffects = 0;
    // Takes away the recorder that SetUp registered, so the next statement has no listener.
    fnd::LogDispatcher::shared().resetForTesting();
    TQLog("unheard %d", countCall());
    EXPECT_EQ(sideEffects, 0);
    fnd::LogDispatcher::shared().addLogger(recorder, nullptr);
    TQLog("heard %d", countCall());
    fnd::LogDispatcher::shared().flush();
    // Exactly one evaluation: none while nobody listened, and not two for the statement that was
    // heard.
    EXPECT_EQ(sideEffects, 1);
    auto messages = recorder->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, "heard 1");
}

TEST_F(StatementTest, OrdinaryStatementCarriesItsSource) {
    // Must stay directly above the statement, or the expected line number no longer matches.
    int line = __LINE__ + 1;
    TQLog("%@ has %d items (%.2f%%)", std::string("list"), 3, 12.5);
    fnd::LogDispatcher::shared().flush();
    auto messages = recorder->messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m.message, "list has 3 items (12.50%)");
    EXPECT_EQ(m.flag, 16);
    EXPECT_EQ(m.context, 0);
    EXPECT_EQ(m.tag, tq::kTQCLogTag);
    EXPECT_EQ(m.file, __FILE__);
    EXPECT_EQ(m.fileName(), "StatementTest.cpp");
    EXPECT_EQ(m.line, line);
    // The test framework puts the body of a test into a method named TestBody, which is the
    // function the macro sees.
    EXPECT_NE(m.function.find("TestBody"), std::string::npos) << m.function;
    EXPECT_EQ(m.timestamp, fnd::Date(1700000000.25));
}

TEST_F(StatementTest, MetricStatementsAndFlagsInTheLevel) {
    TQLogUXMetric("{\"LogType\":\"%@\"}", "/uxMetric/type[Action]");
    TQLogWithFlag(64, "app %d", 1);
    TQLogWithFlag(48, "both");  // 48 shares bits with the level, so it is emitted
    // Shares no bit with the level, so only three of the four statements arrive.
    TQLogWithFlag(128, "outside the level");
    fnd::LogDispatcher::shared().flush();
    auto messages = recorder->messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].flag, 32);
    // The metric macro sets no tag, while TQLogWithFlag gives the usual one even to flag 64.
    EXPECT_EQ(messages[0].tag, "");
    EXPECT_EQ(messages[0].message, "{\"LogType\":\"/uxMetric/type[Action]\"}");
    EXPECT_EQ(messages[1].flag, 64);
    EXPECT_EQ(messages[1].tag, tq::kTQCLogTag);
    EXPECT_EQ(messages[2].flag, 48);
}

TEST(RedactSecret, NeverShowsTheSecret) {
    EXPECT_EQ(tq::redactSecret(""), "");
    // The marker is the same whatever the secret's length. The letter "p" does not occur in
    // "<redacted>", so the search below is meaningful even for a secret of one character.
    for (const char* secret : {"p", "hunter2", "Bearer abc.def.ghi"}) {
        std::string shown = tq::redactSecret(secret);
        EXPECT_EQ(shown, "<redacted>");
        EXPECT_EQ(shown.find(secret), std::string::npos);
    }
}

}  // namespace
