/*
 * Passes each line to one replaceable, process-wide sink guarded by a mutex.
 */
#include "datamodel/DataModelLog.h"

#include <mutex>

namespace tq {
namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
DataModelLogSink& sink() {
    static DataModelLogSink s;
    return s;
}
}  // namespace

void logVerbose(const std::string& line) {
    DataModelLogSink current;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        current = sink();
    }
    // Calls a copy outside the lock, so a sink may itself log or install another sink without
    // deadlock.
    if (current) current(line);
}

DataModelLogSink setDataModelLogSink(DataModelLogSink next) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    DataModelLogSink before = std::move(sink());
    sink() = std::move(next);
    return before;
}

}  // namespace tq
