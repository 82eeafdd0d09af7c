/*
 * Sets up the complete logging system in a temporary home, with a manual clock and a captured
 * console, and checks what reaches the log files, both console channels and the metric writer. The
 * fixture resets the singletons and redirects folders, bundle and defaults before a test calls
 * setupLogging, which depends on them. Tests then log through the macros, call flushLogs, and read
 * the results. Moving the clock by a day makes the file logger roll. Further tests cover the log
 * for the feedback mail, the wait for a pending upload, links in the log folder and the choice of
 * level.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoggingTestSupport.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLog.h"
#include "core/TQCLogFormatter.h"
#include "core/TQCLogging.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/ScopedManualClock.h"

namespace {

using fnd::Console;
using tq::TQCLogging;

// Stands in for the metric database. It records the messages it was asked to convert and the
// batches it was asked to send, under a lock because the calls may come from another thread.
class FakeWriter : public tq::TQCDBLogWriter {
public:
    bool lastLogTransmissionFailed() override { return false; }
    void sendLogItemsToServer() override {}
    void sendLogItemsToServer(const fnd::Array& items) override {
        std::lock_guard lock(mutex);
        batches.push_back(items);
    }
    fnd::Value convertLogToItem(const fnd::LogMessage& message) override {
        std::lock_guard lock(mutex);
        converted.push_back(message);
        // The item is just the message text, so a batch can be compared directly with the record
        // that was logged.
        return fnd::Value(message.message);
    }
    std::mutex mutex;
    std::vector<fnd::LogMessage> converted;
    std::vector<fnd::Array> batches;
};

// The home directory is a member and is destroyed only after TearDown, so files can still be
// placed in it there.
class TQCLoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TQCLogging::sharedInstance().resetForTesting();
        // The developer's own choice of level must not reach the tests.
        if (const char* level = std::getenv(TQCLogging::kLevelVariable)) savedLevel = level;
        ::unsetenv(TQCLogging::kLevelVariable);
        // The log folder is derived from this root, which keeps the tests away from the real
        // caches folder.
        fnd::FileLocations::setRoot(home.path());
        // The bundle identifier becomes the first part of the log file names, as in
        // "com.test.logging 2023-11-14.log".
        fnd::Bundle::setMain(fnd::Bundle::make(home.path(), {{"CFBundleIdentifier", fnd::Value("com.test.logging")}}));
        // Metrics are saved only once the first sync has completed.
        fnd::UserDefaults::resetForTesting(home.file("defaults.json"));
        fnd::UserDefaults::standard().setBool("zelmoreHasSynced", true);
    }
    void TearDown() override {
        TQCLogging::sharedInstance().resetForTesting();
        // Puts back exactly what SetUp found: the former value, or no variable at all.
        if (savedLevel)
            ::setenv(TQCLogging::kLevelVariable, savedLevel->c_str(), 1);
        else
            ::unsetenv(TQCLogging::kLevelVariable);
        // This writer is a singleton of its own, so it is reset separately.
        tq::TQCDBZelmoreLogWriter::sharedInstance()->resetForTesting();
        fnd::Bundle::resetForTesting();
        fnd::FileLocations::resetForTesting();
        // Points the defaults at another file, so the sync flag set in SetUp does not carry over.
        fnd::UserDefaults::resetForTesting(home.file("after.json"));
    }

    std::string logFolder() const { return fnd::FileLocations::cachesDir() + "/Logs"; }
    // Seconds by which the manual clock has moved. No real time has to pass.
    double elapsed() { return clock->now().timeIntervalSince(start); }

    // Empty means that the variable was not set, which differs from being set to an empty text. It
    // holds a copy because the pointer from getenv may not survive unsetenv.
    std::optional<std::string> savedLevel;
    tqtest::TempDir home;
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    // Declared before the clock, which is initialised from it; members are built in the order of
    // their declaration.
    const fnd::Date start{1700000000.0};  // 2023-11-14 22:13:20 UTC
    fnd::testing::ScopedManualClock clock{start};
    fnd::testing::ConsoleCapture console;
};

TEST_F(TQCLoggingTest, EndToEndLinesReachEveryLoggerAndMetricsReachTheDatabase) {
    auto writer = std::make_shared<FakeWriter>();
    TQCLogging::sharedInstance().setupLogging("start", writer, fnd::LogLevel::Verbose);

    const std::string record =
        "{\"LogType\":\"/uxMetric/type[Action]\",\"Identifier\":\"/Data/action[Logout]\",\"ArgumentType\":\"\","
        "\"ArgumentId\":\"\",\"ArgumentRevision\":\"\",\"Relationship\":\"\",\"DateStamp\":\"2023-11-14 22:13:20\"}";
    // The __LINE__ helpers here count on the statement being on the very next line.
    int verboseLine = __LINE__ + 1;
    TQLog("verbose %d", 16);
    // Never emitted, even though the loggers run at Verbose, because the statement itself leaves
    // flag 8 out. It is therefore absent from the expected lines.
    TQLogWithFlag(8, "debug %d", 8);
    int metricLine = __LINE__ + 1;
    // The record goes in as an argument, so nothing inside it can be taken for a format directive.
    TQLogUXMetric("%@", record);
    int appLine = __LINE__ + 1;
    TQLogWithFlag(64, "app %@", "metric");
    TQCLogging::sharedInstance().flushLogs();

    // The macros record the enclosing function in the same form as __PRETTY_FUNCTION__, so this
    // rebuilds the prefix up to the line number.
    const std::string head = tq::TQCLogFormatter().stringFromDate(start) + " " + __PRETTY_FUNCTION__ + " [Line ";
    const std::vector<std::string> expected = {
        head + std::to_string(verboseLine) + "] V verbose 16",
        head + std::to_string(metricLine) + "] V UXMetric: " + record,
        head + std::to_string(appLine) + "] V AppMetric: app metric",
    };

    auto files = TQCLogging::sharedInstance().fileLogger()->listFilesNewestFirst();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], logFolder() + "/com.test.logging 2023-11-14.log");
    EXPECT_EQ(tqtest::splitLines(tqtest::readFile(files[0])), expected);
    // File, standard error and system log must hold the same lines in the same order.
    EXPECT_EQ(console.lines(Console::Channel::StandardError), expected);
    EXPECT_EQ(console.lines(Console::Channel::SystemLog), expected);

    std::lock_guard lock(writer->mutex);
    // Only the message with flag 32 goes to the writer. The app metric with flag 64 is logged as
    // text but not stored.
    ASSERT_EQ(writer->converted.size(), 1u);
    EXPECT_EQ(writer->converted[0].flag, 32);
    EXPECT_EQ(writer->converted[0].message, record);
    ASSERT_EQ(writer->batches.size(), 1u);
    EXPECT_EQ(writer->batches[0], fnd::Array{fnd::Value(record)});
}

TEST_F(TQCLoggingTest, StatementsBeforeSetupReachNoLogger) {
    // Nothing is registered yet, and the line is not kept for the loggers that setup adds later.
    TQLog("too early");
    TQCLogging::sharedInstance().setupLogging("start", nullptr, fnd::LogLevel::Verbose);
    TQLog("in time");
    TQCLogging::sharedInstance().flushLogs();
    auto lines = console.lines(Console::Channel::StandardError);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("in time"), std::string::npos);
}

// The first number is how many polls report a pending upload, the second how many one-second waits
// should follow.
struct FlushCase {
    int pendingPolls;
    int expectedAttempts;
};

class FlushLogsTest : public TQCLoggingTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FlushLogsTest, WaitsOnTheClockWhileAMetricUploadIsPending) {
    const auto param = GetParam();
    int polls = 0;
    tq::TQCDBZelmoreLogWriter::sharedInstance()->setLastLogTransmissionFailedForTesting(
        [&] { return ++polls <= param.pendingPolls; });

    TQCLogging::sharedInstance().flushLogs();

    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= param.expectedAttempts; ++attempt)
        expected.push_back("Sleeping thread " + fnd::Thread::current()->name() +
                           " for 1 second waiting to flush TQC logs. (Attempt " + std::to_string(attempt) + " of 10)");
    EXPECT_EQ(console.lines(Console::Channel::SystemLog), expected);
    // Each wait moves the manual clock by one second, so the elapsed time equals the number of
    // attempts.
    EXPECT_EQ(elapsed(), param.expectedAttempts);
    // Each wait follows a poll, and one more poll finds the upload done: 3 pending polls make 4
    // calls. The limit of 10 holds for polls too, so with 1000 pending the flush gives up after
    // the tenth wait without asking again.
    EXPECT_EQ(polls, std::min(param.pendingPolls + 1, 10));
}

// The values 9 and 1000 lie on either side of the limit: with 9 the tenth poll still succeeds,
// with 1000 it does not.
INSTANTIATE_TEST_SUITE_P(Pending, FlushLogsTest,
                         ::testing::Values(FlushCase{0, 0}, FlushCase{3, 3}, FlushCase{9, 9},
                                           FlushCase{1000, 10}));

TEST_F(TQCLoggingTest, RollsDailyAndKeepsSevenFilesNewestFirst) {
    TQCLogging::sharedInstance().setupLogging("start", nullptr);
    // A login: the feedback mail carries what follows it.
    TQCLogging::sharedInstance().markLoginStart();
    for (int day = 0; day < 9; ++day) {
        // The line is stamped before the clock moves, so day 0 is 14 November and day 8 is the
        // 22nd.
        TQLog("day %d", day);
        clock->advance(86400);
    }
    TQCLogging::sharedInstance().flushLogs();

    // Counts the files directly, so that leftovers which the logger's own list might skip would
    // show too.
    std::size_t onDisk = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder())) onDisk += entry.is_regular_file();
    EXPECT_EQ(onDisk, 7u);

    auto files = TQCLogging::sharedInstance().fileLogger()->listFilesNewestFirst();
    ASSERT_EQ(files.size(), 7u);
    // Nine days give files from the 14th to the 22nd. Keeping seven drops the 14th and 15th, which
    // leaves the 16th as the oldest.
    EXPECT_EQ(files.front(), logFolder() + "/com.test.logging 2023-11-22.log");
    EXPECT_EQ(files.back(), logFolder() + "/com.test.logging 2023-11-16.log");

    auto blocks = TQCLogging::sharedInstance().errorLogData();
    ASSERT_EQ(blocks.size(), 7u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string text(blocks[i].begin(), blocks[i].end());
        auto lines = tqtest::splitLines(text);
        ASSERT_EQ(lines.size(), 1u) << text;
        // Block 0 is the newest file and holds day 8; block 6 holds day 2.
        EXPECT_NE(lines[0].find("V day " + std::to_string(8 - i)), std::string::npos) << lines[0];
    }
}

TEST_F(TQCLoggingTest, ErrorLogDataReadsAtMostSevenOfMoreFiles) {
    EXPECT_TRUE(TQCLogging::sharedInstance().errorLogData().empty());  // before setup
    // This logger keeps ten files, more than the log data will read, so the limit of seven seen
    // below is not the logger's own.
    auto file = std::make_shared<fnd::RollingFileLogger>(home.path() + "/own", "host", 10);
    TQCLogging::sharedInstance().setFileLogger(file);
    TQCLogging::sharedInstance().setupLogging("start", nullptr);
    // A login: the feedback mail carries what follows it.
    TQCLogging::sharedInstance().markLoginStart();
    EXPECT_EQ(TQCLogging::sharedInstance().fileLogger(), file);  // setup reuses the stored logger
    EXPECT_TRUE(TQCLogging::sharedInstance().errorLogData().empty());  // no files yet

    for (int day = 0; day < 10; ++day) {
        TQLog("day %d", day);
        clock->advance(86400);
    }
    TQCLogging::sharedInstance().flushLogs();
    ASSERT_EQ(file->listFilesNewestFirst().size(), 10u);
    auto blocks = TQCLogging::sharedInstance().errorLogData();
    ASSERT_EQ(blocks.size(), 7u);
    // Seven of the ten days are read, newest first: day 9 down to day 3.
    EXPECT_NE(std::string(blocks.front().begin(), blocks.front().end()).find("day 9"), std::string::npos);
    EXPECT_NE(std::string(blocks.back().begin(), blocks.back().end()).find("day 3"), std::string::npos);
}

// The feedback mail's log is bounded whatever the files hold: the newest
// files whole, then the newest whole lines of the file where the bound runs
// out, and nothing older.
TEST_F(TQCLoggingTest, ErrorLogDataReadsABoundedTail) {
    auto file = std::make_shared<fnd::RollingFileLogger>(home.path() + "/own", "host");
    TQCLogging::sharedInstance().setFileLogger(file);
    TQCLogging::sharedInstance().setupLogging("start", nullptr);
    // A login: the feedback mail carries what follows it.
    TQCLogging::sharedInstance().markLoginStart();
    // The files are written directly, without the logger, so their sizes are known exactly. Their
    // dates in 2024 lie after the login mark set at the clock's time in 2023.
    std::filesystem::create_directories(home.path() + "/own");
    const std::string line(99, 'x');
    constexpr std::size_t kFileBytes = 1536 * 1024;  // three files pass the bound
    for (int day = 1; day <= 5; ++day) {
        std::ofstream out(home.path() + "/own/host 2024-01-0" + std::to_string(day) + ".log", std::ios::binary);
        // Each line is 100 bytes: the digit of the day, 98 times "x" and a newline. The digit
        // tells later which file a block came from.
        for (std::size_t n = 0; n < kFileBytes / 100; ++n) out << day << line.substr(1) << '\n';
    }
    const auto blocks = TQCLogging::sharedInstance().errorLogData();
    std::size_t total = 0;
    for (const auto& block : blocks) total += block.size();
    EXPECT_LE(total, TQCLogging::kMaximumErrorLogBytes);
    // Only a partial line at the cut may be lost, less than 100 bytes, so the total must come
    // close to the bound.
    EXPECT_GT(total, TQCLogging::kMaximumErrorLogBytes - 200);
    ASSERT_EQ(blocks.size(), 3u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string text(blocks[i].begin(), blocks[i].end());
        ASSERT_FALSE(text.empty());
        // The blocks start with 5, 4 and 3. A cut in the middle of a line would give "x" as the
        // first character of the third.
        EXPECT_EQ(text.front(), static_cast<char>('5' - i)) << "newest first, from a line start";
        EXPECT_EQ(text.back(), '\n');
        // With lines of 100 bytes, a size that divides evenly means that no partial line was kept.
        EXPECT_EQ(text.size() % 100, 0u);
    }
}

// The feedback mail's log, all blocks in one text.
std::string loginLogText() {
    std::string text;
    // The blocks come newest first, so the joined text is not in time order across files. It
    // serves for searching, not for comparing order.
    for (const auto& block : TQCLogging::sharedInstance().errorLogData()) text.append(block.begin(), block.end());
    return text;
}

// The mail carries the current login's lines only: not an earlier run's, not
// those before a login or a logout, and nothing of before a reset.
TEST_F(TQCLoggingTest, ErrorLogDataCarriesOnlyTheLinesSinceTheLoginMark) {
    auto& logging = TQCLogging::sharedInstance();
    // An earlier run (of a version that kept no mark) wrote today's file.
    std::filesystem::create_directories(logFolder());
    // This is the file that today's lines are appended to, so the mark has to cut inside a file
    // and not merely choose between files.
    std::ofstream(logFolder() + "/com.test.logging 2023-11-14.log") << "earlier run: Order of alice\n";
    std::ofstream(logFolder() + "/com.test.logging 2023-11-13.log") << "day before: Order of alice\n";
    logging.setupLogging("start", nullptr);
    TQLog("before login");
    logging.markLoginStart();
    TQLog("after login");
    // The mark must hold across a change of day: the first file counts from the mark on, the next
    // one as a whole.
    clock->advance(86400);
    TQLog("the next day");
    logging.flushLogs();
    std::string text = loginLogText();
    EXPECT_NE(text.find("after login"), std::string::npos) << text;
    EXPECT_NE(text.find("the next day"), std::string::npos) << text;
    for (const char* earlier : {"before login", "earlier run", "day before"})
        EXPECT_EQ(text.find(earlier), std::string::npos) << earlier;

    // A reset empties the log; what follows still lands in a file.
    logging.clearLogFiles();
    // The text must be empty right after the reset, before anything new is logged.
    EXPECT_EQ(loginLogText(), "");
    EXPECT_FALSE(std::filesystem::exists(logFolder() + "/com.test.logging 2023-11-14.log"));
    TQLog("after reset");
    logging.flushLogs();
    text = loginLogText();
    // Found although no new login was marked: after a reset the following lines are carried
    // without another mark.
    EXPECT_NE(text.find("after reset"), std::string::npos) << text;
    EXPECT_EQ(text.find("after login"), std::string::npos) << text;
    EXPECT_EQ(text.find("the next day"), std::string::npos) << text;
}

// Links planted in the log folder, at today's file, at an older day's file
// and in place of the folder itself, lead out of the application: no line is
// written through them, the feedback mail carries nothing of what they lead
// to, and a reset empties nothing through them. Each is replaced by the
// logger's own.
TEST_F(TQCLoggingTest, NoLogFileOrFolderIsUsedThroughALink) {
    namespace fs = std::filesystem;
    auto& logging = TQCLogging::sharedInstance();
    const std::string outsideFile = home.path() + "/outside.txt";
    const std::string outsideFolder = home.path() + "/outsideFolder";
    std::ofstream(outsideFile) << "secret of another program\n";
    // Sets the mode explicitly, so the later comparison does not depend on the umask and would
    // notice a change made through a link.
    fs::permissions(outsideFile, fs::perms(0644));
    fs::create_directories(outsideFolder);
    // Run after each stage: the outside file must keep its text and its mode, and the outside
    // folder must stay empty.
    const auto outsideUnchanged = [&] {
        EXPECT_EQ(tqtest::readFile(outsideFile), "secret of another program\n");
        EXPECT_EQ(fs::status(outsideFile).permissions() & fs::perms::all, fs::perms(0644));
        EXPECT_TRUE(fs::is_empty(outsideFolder));
    };
    const std::string today = logFolder() + "/com.test.logging 2023-11-14.log";
    const std::string older = logFolder() + "/com.test.logging 2023-11-13.log";

    // The folder itself is a link.
    fs::create_directories(fnd::FileLocations::cachesDir());
    // Planted before setup, so the logger meets the link when it first needs its folder.
    fs::create_directory_symlink(outsideFolder, logFolder());
    logging.setupLogging("start", nullptr);
    logging.markLoginStart();
    TQLog("first line");
    logging.flushLogs();
    // A real directory has to stand in place of the link, not merely a path that leads to one.
    EXPECT_FALSE(fs::is_symlink(logFolder()));
    EXPECT_TRUE(fs::is_directory(logFolder()));
    outsideUnchanged();

    // Links at today's file and at an older day's, in the real folder.
    logging.clearLogFiles();
    // The first link sits where the next line will be written, the second at a file that is only
    // read or deleted.
    fs::create_symlink(outsideFile, today);
    fs::create_symlink(outsideFile, older);
    logging.markLoginStart();
    clock->advance(1);  // the logger opens today's file again after the reset
    TQLog("second line");
    logging.flushLogs();
    // symlink_status looks at the entry itself and does not follow it, so a link that was left in
    // place would be noticed.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(today)));
    EXPECT_NE(tqtest::readFile(today).find("second line"), std::string::npos);
    outsideUnchanged();

    // create_symlink throws if the name exists, so this also shows that the link planted at this
    // name before is gone.
    fs::create_symlink(outsideFile, older);
    // Reading the log must pass over the link and still deliver the line from the real file for
    // today.
    const std::string mailed = loginLogText();
    EXPECT_EQ(mailed.find("secret"), std::string::npos) << mailed;
    EXPECT_NE(mailed.find("second line"), std::string::npos) << mailed;

    fs::create_symlink(outsideFile, older);
    logging.clearLogFiles();
    outsideUnchanged();
    // Checks the entry itself, so even a link whose target does not exist would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(older)));
}

TEST_F(TQCLoggingTest, SecondSetupAddsNoDuplicateLines) {
    TQCLogging::sharedInstance().setupLogging("start", nullptr, fnd::LogLevel::Verbose);
    auto first = TQCLogging::sharedInstance().fileLogger();
    // The default level would hide the verbose statement below from the console, so the one line
    // expected there also shows that the earlier level was kept.
    TQCLogging::sharedInstance().setupLogging("again", nullptr);  // keeps the level given first
    EXPECT_EQ(TQCLogging::sharedInstance().fileLogger(), first);
    TQLog("once");
    TQCLogging::sharedInstance().flushLogs();
    EXPECT_EQ(console.lines(Console::Channel::StandardError).size(), 1u);
    EXPECT_EQ(tqtest::splitLines(tqtest::readFile(first->listFilesNewestFirst().at(0))).size(), 1u);
}

// The console and the system log let through what the level chosen at run
// time allows; the rolling file keeps every line whatever the level.
struct LevelCase {
    // Used as the suffix of the test's name, so it may contain only letters, digits and
    // underscores.
    const char* name;
    std::optional<fnd::LogLevel> given;
    const char* environment;  // nullptr: unset
    // The severity letters expected on both console channels, in the order of the statements in
    // the test.
    std::vector<std::string> consoleLetters;
};

class LoggingLevelTest : public TQCLoggingTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggingLevelTest, ConsoleAndSystemLogFollowTheLevelAndTheFileKeepsAll) {
    const auto& param = GetParam();
    // SetUp has removed the variable, so it is set here, before setupLogging can read it.
    if (param.environment) ::setenv(TQCLogging::kLevelVariable, param.environment, 1);
    TQCLogging::sharedInstance().setupLogging("start", nullptr, param.given);
    TQLogWithFlag(tq::kTQCLogFlagError, "an error");
    TQLogWithFlag(tq::kTQCLogFlagWarning, "a warning");
    TQLogWithFlag(tq::kTQCLogFlagInfo, "some info");
    TQLog("adding item from section 0 row 1 as item # 1");
    TQLogUXMetric("%@", "{}");
    TQCLogging::sharedInstance().flushLogs();

    auto letters = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            auto at = line.find("] ");
            if (at == std::string::npos || line.find("names no log level") != std::string::npos) continue;
            out.push_back(line.substr(at + 2, 1));
        }
        return out;
    };
    EXPECT_EQ(letters(console.lines(Console::Channel::StandardError)), param.consoleLetters);
    EXPECT_EQ(letters(console.lines(Console::Channel::SystemLog)), param.consoleLetters);
    const auto fileLines =
        tqtest::splitLines(tqtest::readFile(TQCLogging::sharedInstance().fileLogger()->listFilesNewestFirst().at(0)));
    // The same five letters in each case, even when the console is off. The last two are the plain
    // statement and the metric, which both carry V.
    EXPECT_EQ(letters(fileLines), (std::vector<std::string>{"E", "W", "I", "V", "V"}));
}

// "Info" shows that case is ignored in the variable, and "loud" that an unknown name acts like an
// unset one. A level passed to setup wins even when the variable asks for more.
INSTANTIATE_TEST_SUITE_P(
    Levels, LoggingLevelTest,
    ::testing::Values(LevelCase{"DefaultIsWarningsAndErrors", std::nullopt, nullptr, {"E", "W"}},
                      LevelCase{"EnvironmentChooses", std::nullopt, "Info", {"E", "W", "I"}},
                      LevelCase{"EnvironmentVerboseShowsEverything", std::nullopt, "verbose", {"E", "W", "I", "V", "V"}},
                      LevelCase{"EnvironmentOff", std::nullopt, "off", {}},
                      LevelCase{"GivenLevelWinsOverTheEnvironment", fnd::LogLevel::Error, "verbose", {"E"}},
                      LevelCase{"UnknownNameFallsBackToTheDefault", std::nullopt, "loud", {"E", "W"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that sets logging up twice (the demo does, then the shell at
// launch) still prints one plain line, without the log's prefix.
TEST_F(TQCLoggingTest, AnUnknownLevelNameIsReportedOncePlainly) {
    ::setenv(TQCLogging::kLevelVariable, "loud", 1);
    TQCLogging::sharedInstance().setupLogging("start", nullptr);
    // Setup meets the same unknown name again but must not report it a second time.
    TQCLogging::sharedInstance().setupLogging("launch", nullptr);
    TQCLogging::sharedInstance().flushLogs();
    // Compared as a whole, so a date or source prefix, or a repeated report, would fail the test.
    EXPECT_EQ(
        console.lines(Console::Channel::StandardError),
        std::vector<std::string>{"tqkit: TQKIT_LOG_LEVEL \"loud\" names no log level (off, error, warning, "
                                 "info, debug, verbose); the console shows warnings and errors"});
    EXPECT_TRUE(console.lines(Console::Channel::SystemLog).empty());
}

TEST(TQCDBZelmoreLogWriterTest, ConvertsRecordsAndRefusesCrashLogs) {
    fnd::testing::ConsoleCapture console;
    auto writer = tq::TQCDBZelmoreLogWriter::sharedInstance();
    fnd::LogMessage m;
    m.flag = 32;
    m.message = "{\"LogType\":\"/uxMetric/type[Action]\"}";
    // The record is parsed into a value whose fields can be looked up by key.
    EXPECT_EQ(writer->convertLogToItem(m)["LogType"], fnd::Value("/uxMetric/type[Action]"));
    m.message = "{\"LogType\":\"a\"b\"}";  // an unescaped quote: not JSON
    EXPECT_TRUE(writer->convertLogToItem(m).isNil());
    // The refusal depends on the flag, and it is noted on the system log.
    m.flag = 128;
    EXPECT_TRUE(writer->convertLogToItem(m).isNil());
    // One line in total: the text that failed to parse gave a nil item without writing to the
    // system log.
    EXPECT_EQ(console.lines(Console::Channel::SystemLog), std::vector<std::string>{"CRASH LOG"});
}

}  // namespace
