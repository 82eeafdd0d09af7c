#pragma once
// Base64 with "=" padding. Encoding can break lines after 64 or 76 characters
// with CR LF between lines (no break after the last line); 0 means one line.
// Decoding skips every character outside the alphabet (line breaks, blanks).
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

std::string base64Encode(std::string_view bytes, std::size_t lineLength = 0);
std::string base64Encode(const Data& bytes, std::size_t lineLength = 0);

// nullopt when what remains after skipping is not base64 (a lone trailing
// character, or text after the padding).
std::optional<Data> base64Decode(std::string_view text);

}  // namespace fnd
