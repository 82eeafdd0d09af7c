/*
 * Formats each message with lineFor and hands the line to Console::standardError. Callers of
 * sharedInstance get the same logger, built once on first use even when threads race.
 */
#include "foundation/LogDispatcherConsoleLogger.h"

#include <mutex>

#include "foundation/Console.h"

namespace fnd {

std::shared_ptr<ConsoleLogger> ConsoleLogger::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<ConsoleLogger>();
    std::call_once(once, [] { instance = std::make_shared<ConsoleLogger>(); });
    return instance;
}

void ConsoleLogger::logMessage(const LogMessage& message) { Console::standardError(lineFor(message)); }

}  // namespace fnd
