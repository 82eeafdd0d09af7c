/*
 * Converts text through an ICU UnicodeString; malformed UTF-8 does not fail but yields U+FFFD in
 * its place.
 */
#include "graphics/internal/Utf16.h"

#include <unicode/unistr.h>

namespace gfx::internal {

std::u16string toUtf16(std::string_view utf8) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Copied by length, so embedded zero units survive.
    return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

std::string toUtf8(std::u16string_view utf16) {
    icu::UnicodeString s(utf16.data(), static_cast<int32_t>(utf16.size()));
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace gfx::internal
