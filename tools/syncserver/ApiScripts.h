#pragma once
// Scripted answers of the sequence endpoint, and the export jobs the server
// recorded, for tests.
#include <string>
#include <vector>

#include "syncserver/HttpMessage.h"

namespace syncserver {

// How "/tz/api/sequence/next" answers (delays, 500s and non-JSON answers
// are fault rules on the path).
enum class SequenceScript {
    Normal,
    OmitEnd,         // no "sequenceEnd"
    StringNumbers,   // both numbers as strings
    OverlapPrevious, // the block just handed out, again
    HugeNumbers,     // numbers far beyond int64, as JSON doubles
};

// One accepted "/tz/api/batch/export" request.
struct ExportJob {
    std::string jobId;
    std::int64_t session = 0;
    NameValues form;  // the form fields as received
};

}  // namespace syncserver

namespace syncserver {

// How "/tz/manifestReconciliation" answers (a 500 is a fault rule on the path).
struct ReconcileScript {
    int pendingAnswers = 0;                // "…_PENDING" answers before each result
    std::vector<std::string> forcedTypes;  // always named in "detailNeeded"
    bool unknownStatus = false;            // the result is a status the client does not know
    bool nonJsonUpload = false;            // uploads are answered with an HTML page
};

}  // namespace syncserver
