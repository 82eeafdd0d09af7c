/*
 * Drives the process-wide log dispatcher with recording and rolling file loggers, and checks
 * delivery order, level filtering, and how log files are named, capped, pruned and listed. The
 * dispatcher tests share one dispatcher instance, so the fixture clears it around each of them.
 * Their usual path is to register a logger, log messages built by a small helper, flush, and only
 * then read the logger or its files. Where the day of a file matters, the message carries an
 * explicit timestamp and the time zone is pinned. The last test covers nested console captures on
 * their own.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LoggingTestSupport.h"
#include "support/FileSizeLimit.h"
#include "foundation/Console.h"
#include "foundation/LogDispatcher.h"
#include "foundation/LogDispatcherFileLogger.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/Pin.h"

namespace {

using tqtest::RecordingLogger;


// Changes no letter case, despite its name: it wraps the text in angle brackets, so "one" becomes
// "<one>". A recorded line thus shows whether this formatter was applied.
class UpperFormatter : public fnd::LogFormatter {
public:
    std::string formatLogMessage(const fnd::LogMessage& m) override { return "<" + m.message + ">"; }
};

// The dispatcher outlives each test, so a logger left registered would also receive the next
// test's messages. Resetting at both ends protects this test from earlier ones and later ones from
// it.
class LogDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { dispatcher.resetForTesting(); }
    void TearDown() override { dispatcher.resetForTesting(); }
    fnd::LogDispatcher& dispatcher = fnd::LogDispatcher::shared();
};

// Flag 16 passes only at the Verbose level, as the level table below shows. Loggers that set no
// level still receive it, so tests may use this message without choosing one.
fnd::LogMessage dispatchedMessage(std::string text) {
    fnd::LogMessage m;
    m.flag = 16;
    m.message = std::move(text);
    return m;
}

TEST_F(LogDispatcherTest, EveryLoggerGetsEveryMessageInOneOrder) {
    auto a = std::make_shared<RecordingLogger>();
    auto b = std::make_shared<RecordingLogger>();
    // One logger gets the raw text and the other the bracketed text, so the comparison below shows
    // both the shared order and the separate formatting.
    dispatcher.addLogger(a, nullptr);
    dispatcher.addLogger(b, std::make_shared<UpperFormatter>());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) dispatcher.log(dispatchedMessage(std::to_string(t) + ":" + std::to_string(i)));
        });
    // All threads must have finished logging before the flush, or messages logged after it could
    // be absent from the counts.
    for (auto& t : threads) t.join();
    dispatcher.flush();

    auto lines = a->lines();
    ASSERT_EQ(lines.size(), 400u);
    ASSERT_EQ(b->lines().size(), 400u);
    // Holds the next number expected from each thread. If the first line is "2:0", t is 2, the
    // check wants "2:0", and next[2] becomes 1. Threads may interleave freely, but a gap or swap
    // within one thread fails. The first character is enough to find the thread because the
    // numbers run from 0 to 3.
    int next[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(b->lines()[i], "<" + lines[i] + ">");  // same order, each with its own formatter
        int t = lines[i][0] - '0';
        EXPECT_EQ(lines[i], std::to_string(t) + ":" + std::to_string(next[t]++));  // per-thread order kept
    }
}

TEST_F(LogDispatcherTest, MessagesWithoutLoggersAreDroppedAndDuplicatesIgnored) {
    dispatcher.log(dispatchedMessage("nobody"));
    auto a = std::make_shared<RecordingLogger>();
    dispatcher.addLogger(a, nullptr);
    // Adding the same logger again keeps one registration but takes over the new formatter, hence
    // a single "<one>" below and no plain "one". The "nobody" message is not held back for loggers
    // that come later.
    dispatcher.addLogger(a, std::make_shared<UpperFormatter>());
    EXPECT_EQ(dispatcher.loggers().size(), 1u);
    dispatcher.log(dispatchedMessage("one"));
    dispatcher.flush();
    EXPECT_EQ(a->lines(), std::vector<std::string>{"<one>"});
}

// Each logger lets through its own level: its flag and every more severe one;
// metrics only at verbose, crash reports at every level but off.
TEST_F(LogDispatcherTest, EachLoggerReceivesWhatItsLevelLetsThrough) {
    // Each message's text is its own flag number, so the recorded lines are exactly the list of
    // flags that the level let through.
    const std::pair<fnd::LogLevel, std::vector<std::string>> cases[] = {
        {fnd::LogLevel::Off, {}},
        {fnd::LogLevel::Error, {"1", "128"}},
        {fnd::LogLevel::Warning, {"1", "2", "128"}},
        {fnd::LogLevel::Info, {"1", "2", "4", "128"}},
        {fnd::LogLevel::Debug, {"1", "2", "4", "8", "128"}},
        {fnd::LogLevel::Verbose, {"1", "2", "4", "8", "16", "32", "64", "128"}},
    };
    std::vector<std::shared_ptr<RecordingLogger>> loggers;
    for (const auto& [level, expected] : cases) {
        loggers.push_back(std::make_shared<RecordingLogger>());
        loggers.back()->setLevel(level);
        dispatcher.addLogger(loggers.back(), nullptr);
    }
    // Doubling visits the single-bit flags 1, 2, 4 and so on up to 128, eight messages in all.
    for (int flag = 1; flag <= 128; flag <<= 1) {
        auto m = dispatchedMessage(std::to_string(flag));
        m.flag = flag;
        dispatcher.log(m);
    }
    dispatcher.flush();
    for (std::size_t i = 0; i < loggers.size(); ++i)
        EXPECT_EQ(loggers[i]->lines(), cases[i].second) << "level " << static_cast<int>(cases[i].first);
}

// Case does not matter, but the whole name is needed: an abbreviation such as "warn", a number or
// an empty text gives no level.
TEST(LogLevelNames, NamesInAnyCaseAndNothingElse) {
    EXPECT_EQ(fnd::logLevelNamed("warning"), fnd::LogLevel::Warning);
    EXPECT_EQ(fnd::logLevelNamed("VERBOSE"), fnd::LogLevel::Verbose);
    EXPECT_EQ(fnd::logLevelNamed("Off"), fnd::LogLevel::Off);
    EXPECT_EQ(fnd::logLevelNamed(""), std::nullopt);
    EXPECT_EQ(fnd::logLevelNamed("warn"), std::nullopt);
    EXPECT_EQ(fnd::logLevelNamed("16"), std::nullopt);
}

TEST_F(LogDispatcherTest, FileLoggerNamesFilesByTheMessageDayInTheDeviceZone) {
    fnd::testing::TimeZonePin zone("America/New_York");
    tqtest::TempDir dir;
    // The Logs folder does not exist yet, so the logger has to create it.
    auto file = std::make_shared<fnd::RollingFileLogger>(dir.path() + "/Logs", "app");
    dispatcher.addLogger(file, nullptr);
    auto at = [](double t, std::string text) {
        auto m = dispatchedMessage(std::move(text));
        m.timestamp = fnd::Date(t);
        return m;
    };
    dispatcher.log(at(1599967800.0, "late evening"));  // 2020-09-13 03:30 UTC = 23:30 on the 12th in New York
    // One hour after the first message, so 00:30 on the 13th in New York and a new file. By UTC
    // all three messages fall on the 13th, so naming files by UTC would give one file instead of
    // two.
    dispatcher.log(at(1599971400.0, "after midnight"));
    dispatcher.log(at(1599971401.0, "same day"));
    dispatcher.flush();

    auto files = file->listFilesNewestFirst();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir.path() + "/Logs/app 2020-09-13.log");
    EXPECT_EQ(files[1], dir.path() + "/Logs/app 2020-09-12.log");
    EXPECT_EQ(tqtest::readFile(files[0]), "after midnight\nsame day\n");
    EXPECT_EQ(tqtest::readFile(files[1]), "late evening\n");
}

// A day of a retry loop logging without a pause stays under the file's cap:
// past it the oldest lines go and the newest stay, whole, in the same file.
TEST_F(LogDispatcherTest, FileLoggerKeepsEachFileUnderItsCap) {
    tqtest::TempDir dir;
    constexpr std::size_t kCap = 1000;
    // The third argument is the number of files to keep, the fourth the size cap of a file in
    // bytes.
    auto file = std::make_shared<fnd::RollingFileLogger>(dir.path(), "app", 7, kCap);
    dispatcher.addLogger(file, nullptr);
    std::size_t largest = 0;
    std::size_t smallestOnceFull = kCap;  // a trim keeps the newest half of the cap, never less
    for (int i = 0; i < 500; ++i) {
        auto m = dispatchedMessage("retry " + std::to_string(1000 + i));
        // At one second apart the 500 messages span less than nine minutes, which keeps them in
        // one day's file.
        m.timestamp = fnd::Date(1599967800.0 + i);
        dispatcher.log(m);
        dispatcher.flush();
        // Measured after each flushed line, because the peak just before a trim and the low just
        // after it would not show in the final size.
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(file->listFilesNewestFirst().at(0)));
        largest = std::max(largest, size);
        // A line takes 11 bytes with its newline, so 100 lines make 1100 bytes and the first trim
        // is past by then. Earlier sizes are small only because the file is still filling.
        if (i >= 100) smallestOnceFull = std::min(smallestOnceFull, size);
    }
    // Only whole lines are kept, so a trim may fall short of half the cap by up to one line: 500 -
    // 11 = 489.
    EXPECT_GE(smallestOnceFull, kCap / 2 - 11);
    const auto files = file->listFilesNewestFirst();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(largest, kCap);
    const auto lines = tqtest::splitLines(tqtest::readFile(files[0]));
    ASSERT_GE(lines.size(), 30u);  // at least half a cap of 11-byte lines
    EXPECT_EQ(lines.back(), "retry 1499");
    // The kept lines must end at 1499 without a gap. With 45 lines left, the first has to be
    // "retry 1455".
    for (std::size_t i = 0; i < lines.size(); ++i)  // whole lines, the newest in order
        EXPECT_EQ(lines[i], "retry " + std::to_string(1500 - lines.size() + i));
}

// A write cut short (here by a file size limit, as by a full disk) leaves no
// torn line: the file holds whole lines only, and the next line written once
// there is room again starts a line of its own.
TEST_F(LogDispatcherTest, FileLoggerWritesALineWholeOrNotAtAll) {
    tqtest::TempDir dir;
    auto file = std::make_shared<fnd::RollingFileLogger>(dir.path(), "app");
    dispatcher.addLogger(file, nullptr);
    auto at = [](double t, std::string text) {
        auto m = dispatchedMessage(std::move(text));
        m.timestamp = fnd::Date(t);
        return m;
    };
    dispatcher.log(at(1599967800.0, "first"));
    dispatcher.flush();
    {
        // Room for a few bytes more, not for the next line.
        tqtest::FileSizeLimit limit(6 + 10);
        dispatcher.log(at(1599967801.0, "a line far longer than the room left"));
        // The flush belongs inside this scope, so that the write is tried while the limit is in
        // force.
        dispatcher.flush();
    }
    dispatcher.log(at(1599967802.0, "third"));
    dispatcher.flush();
    // Neither a piece of the long line nor an empty line in its place may remain.
    EXPECT_EQ(tqtest::readFile(file->listFilesNewestFirst().at(0)), "first\nthird\n");
}

TEST_F(LogDispatcherTest, TheOpenFileIsKeptWhenEveryOtherIsDatedLater) {
    // A clock that ran ahead left files dated after today, as many as allowed.
    fnd::testing::TimeZonePin zone("Europe/Berlin");
    tqtest::TempDir dir;
    for (const char* name : {"app 2020-10-01.log", "app 2020-10-02.log", "app 2020-10-03.log"})
        std::ofstream(dir.path() + "/" + name) << "ahead\n";
    // Three files are allowed and three exist, so opening today's makes one too many. Today's has
    // the oldest date, and deleting strictly by date would remove the file being written. The
    // oldest of the others, 2020-10-01, goes instead.
    auto file = std::make_shared<fnd::RollingFileLogger>(dir.path(), "app", 3);
    dispatcher.addLogger(file, nullptr);
    auto m = dispatchedMessage("today");
    m.timestamp = fnd::Date(1599971400.0);  // 2020-09-13 in Berlin
    dispatcher.log(m);
    dispatcher.flush();
    EXPECT_EQ(file->listFilesNewestFirst(),
              (std::vector<std::string>{dir.path() + "/app 2020-10-03.log", dir.path() + "/app 2020-10-02.log",
                                        dir.path() + "/app 2020-09-13.log"}));
    EXPECT_EQ(tqtest::readFile(dir.path() + "/app 2020-09-13.log"), "today\n");
}

TEST_F(LogDispatcherTest, FileListIgnoresOtherFiles) {
    tqtest::TempDir dir;
    // Two names fit the pattern. The others each break one part of it: the prefix, a digit of the
    // day, the extension, or the space before the date.
    for (const char* name : {"app 2020-01-01.log", "app 2020-01-02.log", "other 2020-01-03.log", "app 2020-01-0x.log",
                             "app 2020-01-04.txt", "app2020-01-05.log"})
        std::ofstream(dir.path() + "/" + name) << "x";
    // The name fits here, but a directory is not a log file.
    std::filesystem::create_directory(dir.path() + "/app 2020-01-06.log");
    fnd::RollingFileLogger file(dir.path(), "app");
    EXPECT_EQ(file.listFilesNewestFirst(),
              (std::vector<std::string>{dir.path() + "/app 2020-01-02.log", dir.path() + "/app 2020-01-01.log"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(fnd::RollingFileLogger(dir.path() + "/missing", "app").listFilesNewestFirst().empty());
}

TEST(ConsoleCaptureTest, InnermostCaptureRecordsByChannel) {
    fnd::testing::ConsoleCapture outer;
    fnd::Console::standardOutput("to outer");
    {
        fnd::testing::ConsoleCapture inner;
        fnd::Console::systemLog("to inner");
        fnd::Console::standardError("also inner");
        EXPECT_EQ(inner.lines(fnd::Console::Channel::SystemLog), std::vector<std::string>{"to inner"});
        // Without a channel, lines() returns what was captured on all channels. The outer capture
        // sees none of it and resumes once the inner one is destroyed.
        EXPECT_EQ(inner.lines().size(), 2u);
    }
    fnd::Console::standardError("outer again");
    EXPECT_EQ(outer.lines(fnd::Console::Channel::StandardOutput), std::vector<std::string>{"to outer"});
    EXPECT_EQ(outer.lines(fnd::Console::Channel::StandardError), std::vector<std::string>{"outer again"});
    EXPECT_EQ(outer.lines(fnd::Console::Channel::SystemLog).size(), 0u);
}

}  // namespace
