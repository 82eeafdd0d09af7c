#pragma once
// Digests and random bytes for the server's credentials: passwords are kept
// as salted SHA-256 digests and tokens as SHA-256 digests, never in clear.
#include <string>
#include <string_view>
#include "foundation/Value.h"

namespace syncserver {

fnd::Data sha256(std::string_view bytes);
// n bytes from OpenSSL's generator.
fnd::Data randomBytes(std::size_t n);
// Constant-time comparison, so a wrong password's timing tells nothing.
bool sameBytes(const fnd::Data& a, const fnd::Data& b);
std::string hexText(const fnd::Data& bytes);

}  // namespace syncserver
