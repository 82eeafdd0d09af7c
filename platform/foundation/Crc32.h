#pragma once
// CRC-32 (zlib's polynomial). `running` is the checksum of the bytes before
// these, so a long input can be checked piece by piece; start from 0.
#include <cstdint>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

std::uint64_t crc32(std::string_view bytes, std::uint64_t running = 0);
std::uint64_t crc32(const Data& bytes, std::uint64_t running = 0);

}  // namespace fnd
