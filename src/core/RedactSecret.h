#pragma once
// What a log line shows in place of a password, token or other secret: never
// the secret, nor a part or the length of it.
#include <string>
#include <string_view>

namespace tq {

// "<redacted>" for any non-empty secret; "" for an empty one, so a line can
// still tell that nothing was set.
std::string redactSecret(std::string_view secret);

}  // namespace tq
