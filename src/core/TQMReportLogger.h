#pragma once
// Named key-value reports written as one ordinary log statement each: values
// gather under a report name until the report is flushed. Safe from any thread.
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMReportLogger {
public:
    // Stores the value under the key of the report (a later value replaces
    // an earlier); with flush, the report is written at once.
    static void logValue(const fnd::Value& value, const std::string& key, const std::string& report,
                         bool shouldFlush = false);
    // Writes "\nReport: <name>" and "\n<key>: <value>" per key (localized
    // case-insensitive order) as one verbose statement, and forgets the
    // report. A report never logged writes nothing.
    static void flushReport(const std::string& report);
};

}  // namespace tq
