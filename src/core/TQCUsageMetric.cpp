/*
 * Turns seven strings into one JSON text by filling a dictionary and passing it to the JSON
 * writer; a writer that gives no text makes the answer an empty string.
 */
#include "core/TQCUsageMetric.h"

#include "core/TQMJsonSerialization.h"

namespace tq {

std::string TQCUsageMetric::recordText(const std::string& logType, const std::string& identifier,
                                       const std::string& argumentType, const std::string& argumentId,
                                       const std::string& argumentRevision, const std::string& relationship,
                                       const std::string& dateStamp) {
    fnd::Dictionary record;
    // Keep these assignments in the order the header gives for the members. Arguments are not
    // checked, so an empty one is still written.
    record["LogType"] = fnd::Value(logType);
    record["Identifier"] = fnd::Value(identifier);
    record["ArgumentType"] = fnd::Value(argumentType);
    record["ArgumentId"] = fnd::Value(argumentId);
    record["ArgumentRevision"] = fnd::Value(argumentRevision);
    record["Relationship"] = fnd::Value(relationship);
    record["DateStamp"] = fnd::Value(dateStamp);
    return TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(std::move(record))).value_or("");
}

}  // namespace tq
