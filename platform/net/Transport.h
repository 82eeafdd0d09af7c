#pragma once
// What moves a request's bytes: libcurl in the product, a scripted stand-in in
// tests. A transport gets the request as it goes on the wire and reports back
// through a sink; gzip inflation, file downloads, time-outs and callback
// delivery are the request's own work, so every transport shares them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Gzip.h"
#include "net/HttpBody.h"
#include "net/HttpHeaders.h"

namespace net {

struct TransferSpec {
    std::string method;
    std::string url;
    HttpHeaders headers;   // final: User-Agent, Content-Type and cookies included
    fnd::Data body;        // as sent
    HttpBody decodedBody;  // the body before encoding, for recorders
    bool followRedirects = false;
    std::vector<std::string> trustedCaFiles;  // in addition to the system store
};

// Reports of one transfer. After transferFinished or transferFailed the
// transport makes no further call. Calls may come from any one thread.
class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // The final response's head (redirects followed, interim answers skipped).
    virtual void transferHeaders(int status, std::string statusLine, HttpHeaders headers,
                                 std::string finalUrl) = 0;
    virtual void transferData(fnd::ByteSpan bytes) = 0;  // body bytes as received
    virtual void transferFinished() = 0;
    virtual void transferFailed(fnd::Error error) = 0;
};

class Transport {
  public:
    using TransferId = std::uint64_t;

    virtual ~Transport() = default;
    virtual void start(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) = 0;
    // Stops the transfer; unknown or finished ids are ignored. The sink may
    // still hear from a transfer that was reporting at that moment.
    virtual void cancel(TransferId id) = 0;
};

}  // namespace net
