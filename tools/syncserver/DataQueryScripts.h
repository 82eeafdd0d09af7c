#pragma once
// Scripted answers of "/tz/api/data/query" for one server function, so the
// client's waiting, retry and failure paths can be tested. Delays, drops,
// stalls and HTTP errors are fault rules on the path.
#include <string>

namespace syncserver {

// What the scripted requests are answered.
enum class DataQueryReply {
    Normal,       // the function's rows
    SystemError,  // [{"status": "NoResult", "reason": "SystemError", "message": <message>}]
    NotJson,      // a body that is not JSON
    EmptyArray,   // []
    Object,       // a JSON object instead of the array
    NoItems,      // the page element without "items"
    NoLast,       // the page element without "last"
    RepeatPage,   // a page request answered with the page before it again, "last": false
};

// Which requests of the function a script applies to.
enum class DataQueryTarget {
    Any,
    FirstRequest,  // a request naming the function (it starts a cached query)
    PageRequest,   // a page request of one of its cached queries ("queryId")
};

struct DataQueryScript {
    DataQueryTarget target = DataQueryTarget::Any;
    // Waiting replies before the scripted one: [{"status": "NoResult",
    // "reason": <waitingReason>, "retryHint": <retryHintMs>}].
    int waitingReplies = 0;
    std::string waitingReason = "NoCachedData";  // or "RefreshIntervalElapsed"
    int retryHintMs = 2000;
    DataQueryReply reply = DataQueryReply::Normal;
    // How many requests get `reply` once the waiting ones are given;
    // negative: every one until the script is replaced or cleared.
    int replyTimes = 1;
    std::string message = "The query failed";  // of a SystemError reply
};

}  // namespace syncserver
