#pragma once
// Reading the push socket's frames into get-items elements. A text frame is
// JSON: one element object, or an array made only of element objects. A
// binary frame is that JSON compressed (gzip or zlib header) and must
// inflate to UTF-8. Anything else gives no elements: the frame is dropped.
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TZCSyncSocketFrames {
  public:
    // nullopt when the frame is to be dropped.
    static std::optional<fnd::Array> elementsOfText(const std::string& text);
    static std::optional<fnd::Array> elementsOfBinary(const fnd::Data& data);
};

}  // namespace tq
