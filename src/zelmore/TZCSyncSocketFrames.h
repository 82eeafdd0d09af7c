#pragma once
// Reading the push socket's frames into get-items elements. A text frame is
// JSON: one element object, or an array made only of element objects. A
// binary frame is that JSON compressed (gzip or zlib header) and must
// inflate to UTF-8. Anything else gives no elements: the frame is dropped.
//
// A binary frame may inflate to at most kMaxInflatedFrameBytes: the socket
// takes messages of up to 16 MB, and a compressed one could ask for a
// thousand times that. A frame over the limit is dropped with one log line,
// before more than the limit is held; the socket stays open.
#include <cstddef>
#include <optional>
#include <string>

#include "foundation/Gzip.h"
#include "foundation/Value.h"

namespace tq {

class TZCSyncSocketFrames {
  public:
    // A push carries the changes of a few items: 4 MiB of JSON is far more.
    static constexpr std::size_t kMaxInflatedFrameBytes = 4 * 1024 * 1024;

    // nullopt when the frame is to be dropped.
    static std::optional<fnd::Array> elementsOfText(const std::string& text);
    // `report` (tests) receives what inflating the frame did.
    static std::optional<fnd::Array> elementsOfBinary(const fnd::Data& data, fnd::InflateReport* report = nullptr);
};

}  // namespace tq
