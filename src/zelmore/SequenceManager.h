#pragma once
// Number sequences: 64-bit numbers the sync server allocates to the device
// in blocks, handed out at once without a round trip. New items fill their
// "generate" fields from "primaryKey" in base 36; forms take transaction ids
// from "transactionId". Without a number at hand the base-36 form answers a
// new UUID, so no caller ever waits for the server. Registered by name as
// "TQKSequenceManager". Safe on any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Object.h"

namespace tq {

class SequenceManager : public fnd::Object {
  public:
    // Loads the sequence, which asks for a block where it needs one.
    static void initSequence(const std::string& name);
    static std::optional<std::string> nextValueBase10String(const std::string& name);
    static std::string nextValueBase36String(const std::string& name);

    // 0-9 then A-Z, upper case, no leading zeros.
    static std::string base36(std::int64_t value);

    std::string className() const override { return "TQKSequenceManager"; }
};

}  // namespace tq
