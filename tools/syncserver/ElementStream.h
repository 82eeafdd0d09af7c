#pragma once
// Writes an element stream (getItems, the transaction poll) as the answer
// to one request: a JSON array of elements, gzip-compressed when the client
// accepts it, in HTTP chunks flushed every few elements, "eom" before the
// closing bracket. A Stream fault rule reshapes it on the way (truncated,
// malformed, odd chunk sizes, slow drip, corrupt gzip ...).
#include <cstdint>
#include <string>

#include "syncserver/ChunkedBody.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/FaultRules.h"
#include "syncserver/HttpMessage.h"

namespace syncserver {

class ElementStream {
  public:
    ElementStream(const HttpRequest& request, const FaultRule* shaping, bool sendEom);

    // Adds the next element; false when a fault ends the stream here (the
    // element is not sent).
    bool add(const StreamElement& element);
    // Ends the stream. *whole: whether the client gets a complete, readable
    // stream, that is, whether the elements may count as delivered.
    HttpResponse finish(bool* whole);

    std::int64_t elements() const { return index_; }

  private:
    FaultRule shape_;
    bool sendEom_;
    bool gzip_;
    ChunkedBody body_;
    std::int64_t index_ = 0;
    std::int64_t items_ = 0;
    bool truncated_ = false;
    bool malformed_ = false;
};

}  // namespace syncserver
