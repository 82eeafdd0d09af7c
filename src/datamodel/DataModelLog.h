#pragma once
// The data model's log lines (all at the verbose flag). They go to the sink
// installed here; tests install a capturing sink to count lines.
#include <functional>
#include <string>

namespace tq {

using DataModelLogSink = std::function<void(const std::string& line)>;

void logVerbose(const std::string& line);
// Installs the sink for every later line; an empty sink drops lines. Answers
// the sink installed before.
DataModelLogSink setDataModelLogSink(DataModelLogSink sink);

}  // namespace tq
