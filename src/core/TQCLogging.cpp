#include "core/TQCLogging.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "core/TQCDBLogger.h"
#include "core/TQCLog.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLogFormatter.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/LogDispatcher.h"
#include "foundation/LogDispatcherConsoleLogger.h"
#include "foundation/LogDispatcherSyslogLogger.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"

namespace tq {
namespace {

std::string logFileBaseName() {
    auto bundle = fnd::Bundle::main();
    std::string id = bundle ? bundle->bundleIdentifier() : std::string();
    return id.empty() ? std::string("tqkit") : id;  // a host without an identifier still gets named files
}

}  // namespace

TQCLogging& TQCLogging::sharedInstance() {
    static TQCLogging* instance = new TQCLogging();  // never released
    return *instance;
}

void TQCLogging::setupLogging(const std::string&, const std::shared_ptr<TQCDBLogWriter>& dbWriter,
                              std::optional<fnd::LogLevel> consoleLevel) {
    std::optional<fnd::LogLevel> level;
    const char* named = std::getenv(kLevelVariable);
    bool unknownName = false;
    {
        std::lock_guard lock(mutex_);
        if (consoleLevel) givenLevel_ = consoleLevel;
        level = givenLevel_;
        // A host may set logging up more than once; the user hears of a bad
        // name once.
        unknownName = !level && named && *named && !fnd::logLevelNamed(named) && !unknownNameReported_;
        if (unknownName) unknownNameReported_ = true;
    }
    if (!level && named && *named) level = fnd::logLevelNamed(named);

    auto formatter = std::make_shared<TQCLogFormatter>();
    auto& dispatcher = fnd::LogDispatcher::shared();
    fnd::SyslogLogger::sharedInstance()->setLevel(level.value_or(kDefaultConsoleLevel));
    fnd::ConsoleLogger::sharedInstance()->setLevel(level.value_or(kDefaultConsoleLevel));
    dispatcher.addLogger(fnd::SyslogLogger::sharedInstance(), formatter);
    dispatcher.addLogger(fnd::ConsoleLogger::sharedInstance(), formatter);

    std::shared_ptr<fnd::RollingFileLogger> file;
    {
        std::lock_guard lock(mutex_);
        if (!fileLogger_) {
            auto folder = std::filesystem::path(fnd::FileLocations::cachesDir()) / "Logs";
            fileLogger_ = std::make_shared<fnd::RollingFileLogger>(folder.string(), logFileBaseName(),
                                                                   kMaximumNumberOfLogFiles);
        }
        file = fileLogger_;
    }
    dispatcher.addLogger(file, formatter);
    // No mark is made here: set-up runs before the host has named its
    // settings file, and the standard settings must not be opened early.

    if (dbWriter) {
        auto dbLogger = std::make_shared<TQCDBLogger>();
        dbLogger->setDbLogger(dbWriter);
        dispatcher.addLogger(dbLogger, formatter);
    }
    // A message to the person who set the variable, not a log line: plain,
    // without the log's date and function in front.
    if (unknownName)
        fnd::Console::standardError(fnd::formatPrintf(
            "tqkit: %@ \"%@\" names no log level (off, error, warning, info, debug, verbose); "
            "the console shows warnings and errors",
            {kLevelVariable, named}));
}

void TQCLogging::flushLogs() {
    fnd::LogDispatcher::shared().flush();
    auto writer = TQCDBZelmoreLogWriter::sharedInstance();
    for (int attempt = 1; attempt <= kFlushAttempts; ++attempt) {
        if (!writer->lastLogTransmissionFailed()) return;
        fnd::Console::systemLog(
            fnd::formatPrintf("Sleeping thread %@ for 1 second waiting to flush TQC logs. (Attempt %i of %i)",
                              {fnd::Thread::current()->name(), attempt, kFlushAttempts}));
        fnd::Clock::current().sleepFor(1.0);
    }
}

std::vector<fnd::Data> TQCLogging::errorLogData() const {
    std::vector<fnd::Data> blocks;
    auto file = fileLogger();
    if (!file) return blocks;
    // The login's start: a file (one a day, named by its day, so names sort
    // as days) and the size it had then. Without a mark nothing is known to
    // be the current login's.
    const auto mark = fnd::UserDefaults::standard().dictionaryForKey(kLoginLogStartKey);
    if (!mark) return blocks;
    const std::string markFile = mark->count("file") ? mark->at("file").stringValue() : std::string();
    const std::int64_t markOffset = mark->count("offset") ? mark->at("offset").integerValue() : 0;
    auto paths = file->listFilesNewestFirst();
    std::size_t left = kMaximumErrorLogBytes;
    for (std::size_t i = 0; i < paths.size() && i < kMaximumNumberOfLogFiles && left > 0; ++i) {
        const std::string name = std::filesystem::path(paths[i]).filename().string();
        if (name < markFile) break;  // older than the login: the rest are older still
        // Read without following a link, and only a file of this user's.
        const auto bytes = fnd::Files::readBack(paths[i], fnd::Files::kMaxReadBackBytes, fnd::Files::Owner::Self);
        if (!bytes) continue;  // gone or unreadable: skipped, and not logged from inside logging
        const std::size_t fileSize = bytes->size();
        const std::size_t before =
            name == markFile ? std::min(fileSize, static_cast<std::size_t>(std::max<std::int64_t>(0, markOffset))) : 0;
        const std::size_t size = fileSize - before;  // the login's part
        const std::size_t take = std::min(size, left);
        fnd::Data data(bytes->end() - static_cast<std::ptrdiff_t>(take), bytes->end());
        if (take < size) {
            // Only the newest part fits: from the first whole line on.
            const auto newline = std::find(data.begin(), data.end(), static_cast<std::uint8_t>('\n'));
            data.erase(data.begin(), newline == data.end() ? data.end() : newline + 1);
        }
        left -= take;
        blocks.push_back(std::move(data));
    }
    return blocks;
}

void TQCLogging::markLoginStart() {
    auto file = fileLogger();
    if (!file) return;
    fnd::LogDispatcher::shared().flush();
    // The file the next line goes to, and how much of it is older.
    const std::string path = file->filePathForDate(fnd::Clock::current().now());
    // Not through a link: one there is no log file (the logger replaces it).
    const auto size = fnd::Files::size(path);
    fnd::Dictionary mark;
    mark["file"] = fnd::Value(std::filesystem::path(path).filename().string());
    mark["offset"] = fnd::Value::int64(static_cast<std::int64_t>(size));
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject(kLoginLogStartKey, fnd::Value(std::move(mark)));
    defaults.synchronize();
}

void TQCLogging::clearLogFiles() {
    auto file = fileLogger();
    if (!file) return;
    fnd::LogDispatcher::shared().flush();
    // Every file goes, today's too: the logger opens a new one for the next
    // line. The logger removes them, never through a link.
    file->removeAllFiles();
    markLoginStart();
}

std::shared_ptr<fnd::RollingFileLogger> TQCLogging::fileLogger() const {
    std::lock_guard lock(mutex_);
    return fileLogger_;
}

void TQCLogging::setFileLogger(std::shared_ptr<fnd::RollingFileLogger> logger) {
    std::lock_guard lock(mutex_);
    fileLogger_ = std::move(logger);
}

void TQCLogging::resetForTesting() {
    fnd::LogDispatcher::shared().resetForTesting();
    setFileLogger(nullptr);
    std::lock_guard lock(mutex_);
    givenLevel_.reset();
    unknownNameReported_ = false;
}

}  // namespace tq
