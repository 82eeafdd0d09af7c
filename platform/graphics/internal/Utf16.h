#pragma once
// UTF-8 <-> UTF-16 for text that is counted in UTF-16 units (on ICU).
#include <string>
#include <string_view>

namespace gfx::internal {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// The blanks that separate words and take no room at the end of a line.
// Measuring and drawing must agree on them, or aligned text shifts.
inline bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0';
}

}  // namespace gfx::internal
