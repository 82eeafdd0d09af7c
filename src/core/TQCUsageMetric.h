#pragma once
// The usage-metric record: a JSON object with the seven string members
// "LogType", "Identifier", "ArgumentType", "ArgumentId", "ArgumentRevision",
// "Relationship" and "DateStamp", in that order. It is built with the JSON
// writer, so quotes and backslashes in values are escaped and "/" is not.
#include <string>

namespace tq {

class TQCUsageMetric {
public:
    static std::string recordText(const std::string& logType, const std::string& identifier,
                                  const std::string& argumentType, const std::string& argumentId,
                                  const std::string& argumentRevision, const std::string& relationship,
                                  const std::string& dateStamp);
};

}  // namespace tq
