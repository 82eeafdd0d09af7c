#pragma once
// Percent-encoding of UTF-8 text for URLs and form bodies. Escapes are
// upper-case hex of each UTF-8 byte.
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// Form encoding: letters, digits and "-._~" stay, a blank becomes "+", every
// other byte is escaped.
std::string urlEncodeForm(std::string_view text);

// Escapes every byte that may not appear in a URL (a blank becomes "%20"),
// plus every character of `extra` (ASCII), e.g. "!*'();:@&+$,/?%#[]" to make
// a text safe as one query value.
std::string percentEscape(std::string_view text, std::string_view extra = {});

// Replaces "%XX" escapes by their bytes. nullopt when an escape is malformed
// or the result is not valid UTF-8. "+" is left as it is.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace fnd
