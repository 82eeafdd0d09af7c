/*
 * Runs zlib's CRC over a byte range and returns it widened to 64 bits; the Data overload only
 * views its bytes as text.
 */
#include "foundation/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace fnd {

std::uint64_t crc32(std::string_view bytes, std::uint64_t running) {
    // zlib takes lengths as uInt: feed very large inputs in pieces.
    uLong crc = static_cast<uLong>(running & 0xffffffffu);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    // Empty input skips the loop and keeps the running value, whereas zlib would answer a null
    // pointer with its initial value.
    while (left > 0) {
        uInt n = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return crc;
}

std::uint64_t crc32(const Data& bytes, std::uint64_t running) {
    return crc32(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), running);
}

}  // namespace fnd
