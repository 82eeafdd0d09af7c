/*
 * Formats each message with lineFor and passes the line to Console::systemLog. Callers of
 * sharedInstance get the same logger, built once on first use even when threads race.
 */
#include "foundation/LogDispatcherSyslogLogger.h"

#include <mutex>

#include "foundation/Console.h"

namespace fnd {

std::shared_ptr<SyslogLogger> SyslogLogger::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<SyslogLogger>();
    std::call_once(once, [] { instance = std::make_shared<SyslogLogger>(); });
    return instance;
}

void SyslogLogger::logMessage(const LogMessage& message) { Console::systemLog(lineFor(message)); }

}  // namespace fnd
