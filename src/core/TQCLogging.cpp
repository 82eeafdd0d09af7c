#include "core/TQCLogging.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/TQCDBLogger.h"
#include "core/TQCLog.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLogFormatter.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/FileLocations.h"
#include "foundation/Format.h"
#include "foundation/LogDispatcher.h"
#include "foundation/LogDispatcherConsoleLogger.h"
#include "foundation/LogDispatcherSyslogLogger.h"
#include "foundation/Thread.h"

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
    auto paths = file->listFilesNewestFirst();
    std::size_t left = kMaximumErrorLogBytes;
    for (std::size_t i = 0; i < paths.size() && i < kMaximumNumberOfLogFiles && left > 0; ++i) {
        std::ifstream in(paths[i], std::ios::binary | std::ios::ate);
        if (!in) continue;  // gone or unreadable: skipped, and not logged from inside logging
        const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
        const std::size_t take = std::min(size, left);
        fnd::Data data(take);
        in.seekg(static_cast<std::streamoff>(size - take));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(take));
        if (in.bad()) continue;
        data.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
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
