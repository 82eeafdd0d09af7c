#pragma once
// Fault switches: rules that make the server misbehave on purpose so the
// client's failure paths can be tested. A rule is a match (method, path
// exact or prefix, listener) and an action, applied to a bounded number of
// matching requests, or to every one until cleared. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "syncserver/HttpMessage.h"

namespace syncserver {

enum class FaultAction {
    Status,          // answer `status` with `body` (and `contentType`) instead of the endpoint
    Html200,         // 200 with an HTML page
    NonUtf8,         // 200 with bytes that are not UTF-8
    Delay,           // wait `delayMs` (real time), then answer normally
    Stall,           // send nothing until released or the client gives up, then answer normally
    Drop,            // close the connection before any response byte
    DropAfterBytes,  // send the first `bytes` bytes of the normal response, then close
    TruncateBody,    // the normal response cut to `bytes` body bytes, with a clean HTTP end
    Stream,          // an element stream (getItems) shaped by `stream`, `encoding`, `chunkBytes`
};

// What a Stream rule does to the elements of a stream; `element` is K.
enum class StreamFault {
    None,
    TruncateAfter,  // only the first K elements, no closing bracket; `dropConnection` or a clean end
    MalformedAt,    // invalid JSON in place of element K
    TwoKeysAt,      // element K carries a second key
    UnknownKindAt,  // an element of an unknown kind before element K
    OmitEom,        // no {"eom": true} before the closing bracket
    // Only the first K elements, then the connection drops, yet the server
    // counts those K delivered: a connection lost after the server wrote them.
    DeliveredThenCut,
};

enum class StreamEncoding { Auto, Identity, Gzip, CorruptGzip };

struct FaultRule {
    // Match. Empty method or listener match any; an empty path matches every path.
    std::string method;
    std::string path;
    bool pathPrefix = false;
    std::string listener;
    // The first `skip` matching requests pass untouched (to hit the n-th one).
    int skip = 0;
    // How many matching requests the rule applies to; negative: until cleared.
    int times = 1;

    FaultAction action = FaultAction::Status;
    int status = 500;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    std::size_t bytes = 0;

    // Stream shaping (action Stream).
    StreamFault stream = StreamFault::None;
    std::size_t element = 0;
    bool dropConnection = false;
    StreamEncoding encoding = StreamEncoding::Auto;  // Auto: gzip when the client accepts it
    std::size_t chunkBytes = 0;                      // > 0: chunked transfer, chunks of this many bytes
    std::size_t firstChunkBytes = 0;                 // > 0: the first chunk this size, then chunkBytes
    int chunkDelayMs = 0;                            // real-time pause between chunks

    // A short name of the action for the request log ("status 500", "drop", ...).
    std::string describe() const;
};

class FaultRules {
  public:
    void add(FaultRule rule);
    void clear();
    // The rule that applies to this request, consuming one use of it; the
    // first added rule wins when several match.
    std::optional<FaultRule> take(const HttpRequest& request);

  private:
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

}  // namespace syncserver
