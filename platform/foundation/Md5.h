#pragma once
// MD5 digests as 32 lower-case hex digits. Used for identifiers and
// fingerprints, never for security.
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

std::string md5Hex(std::string_view bytes);
std::string md5Hex(const Data& bytes);

}  // namespace fnd
