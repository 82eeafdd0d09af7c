/*
 * Packs a statement's parts into one message, stamps it with the current time and passes it to the
 * shared dispatcher.
 */
#include "core/TQCLog.h"

#include "foundation/Clock.h"
#include "foundation/LogDispatcher.h"

namespace tq {

bool logStatementsHaveListener() { return fnd::LogDispatcher::shared().hasLoggers(); }

void emitLogStatement(int flag, const char* file, const char* function, int line, const char* tag,
                      std::string message) {
    fnd::LogMessage m;
    m.message = std::move(message);
    m.flag = flag;
    m.context = 0;
    m.timestamp = fnd::Clock::current().now();
    m.file = file ? file : "";
    m.function = function ? function : "";
    m.line = line;
    // TQLogUXMetric passes a null tag, which becomes empty text here.
    m.tag = tag ? tag : "";
    fnd::LogDispatcher::shared().log(std::move(m));
}

}  // namespace tq
