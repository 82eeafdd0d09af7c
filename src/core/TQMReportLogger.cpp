/*
 * Gathers values in a mutex-guarded table of report name to dictionary, and turns a report into
 * one log statement when it is flushed. A flush takes the report out of the table under the lock,
 * then sorts and formats it unlocked.
 */
#include "core/TQMReportLogger.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/TQCLog.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Text.h"

namespace tq {

namespace {
struct ReportTable {
    std::mutex mutex;
    std::map<std::string, fnd::Dictionary> reports;
};
ReportTable& reportTable() {
    // Never destroyed: the library's threads may use it past the end of main.
    static ReportTable& table = *new ReportTable();
    return table;
}
}  // namespace

void TQMReportLogger::logValue(const fnd::Value& value, const std::string& key, const std::string& report,
                               bool shouldFlush) {
    {
        auto& table = reportTable();
        std::lock_guard lock(table.mutex);
        table.reports[report][key] = value;
    }
    // Runs after the locked scope has ended: flushReport takes the same non-recursive mutex and
    // would deadlock inside it.
    if (shouldFlush) flushReport(report);
}

void TQMReportLogger::flushReport(const std::string& report) {
    fnd::Dictionary values;
    {
        auto& table = reportTable();
        std::lock_guard lock(table.mutex);
        auto it = table.reports.find(report);
        if (it == table.reports.end()) return;
        // Moved out and erased under one lock, so a value logged meanwhile starts a new report and
        // is neither lost nor written twice.
        values = std::move(it->second);
        table.reports.erase(it);
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : values) keys.push_back(key);
    // One locale for the whole sort: read once, not at every comparison.
    const auto locale = fnd::Locale::current();
    std::stable_sort(keys.begin(), keys.end(), [&locale](const std::string& a, const std::string& b) {
        return fnd::text::compareLocalizedCaseInsensitive(a, b, locale) < 0;
    });
    std::string text = fnd::formatPrintf("\nReport: %@", fnd::Array{fnd::Value(report)});
    for (const auto& key : keys) text += fnd::formatPrintf("\n%@: %@", fnd::Array{fnd::Value(key), values[key]});
    TQLog("\n%@\n\n", text);
}

}  // namespace tq
