// Reading any bytes must answer a value or nil without crashing, and whatever
// was read must write back to valid UTF-8 text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/TQMJsonSerialization.h"
#include "foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fnd::Data bytes(data, data + size);
    const fnd::Value v = tq::TQMJsonSerialization::parseJsonData(bytes);
    if (v.isNil()) return 0;
    for (unsigned options : {0u, 1u}) {
        const auto text = tq::TQMJsonSerialization::serializeJsonObjectToString(v, options);
        if (!text || !fnd::text::isValidUtf8(*text)) std::abort();
        if (!(tq::TQMJsonSerialization::parseJsonString(fnd::Value(*text)) == v)) std::abort();
    }
    return 0;
}
