/*
 * Converts the text to UTF-16 once and then walks it with a single position, location_. Each scan
 * works out its start past the skipped characters in local variables and moves location_ only on
 * success, so a caller can try one scan after another from the same place. Skipping and set scans
 * step by whole code points, while literal and hex scans compare single units.
 */
#include "foundation/Scanner.h"

#include <unicode/uchar.h>

#include "foundation/Text.h"

namespace fnd {

Scanner::Scanner(std::string_view text) : text_(text::toUtf16(text)) {}

void Scanner::setLocation(std::uint64_t location) {
    // Compared in 64 bits before the cast, so a huge value clamps instead of being cut where
    // size_t is narrower.
    location_ = location > text_.size() ? text_.size() : static_cast<std::size_t>(location);
}

// Needs index < text_.size(). A surrogate pair counts as two units: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600. A lone half comes back as itself with one unit, so the loops
// that add *units always advance.
char32_t Scanner::codePointAt(std::size_t index, std::size_t* units) const {
    char16_t c = text_[index];
    if (c >= 0xD800 && c <= 0xDBFF && index + 1 < text_.size()) {
        char16_t d = text_[index + 1];
        if (d >= 0xDC00 && d <= 0xDFFF) {
            *units = 2;
            return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (d - 0xDC00);
        }
    }
    *units = 1;
    return c;
}

std::size_t Scanner::afterSkipped(std::size_t from) const {
    if (!skipped_) return from;
    while (from < text_.size()) {
        std::size_t n = 0;
        if (!skipped_->contains(codePointAt(from, &n))) break;
        from += n;
    }
    return from;
}

std::string Scanner::take(std::size_t from, std::size_t to) {
    location_ = to;
    return text::fromUtf16(std::u16string_view(text_).substr(from, to - from));
}

bool Scanner::matchesAt(std::size_t at, const std::u16string& literal) const {
    if (at + literal.size() > text_.size()) return false;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        char16_t a = text_[at + k], b = literal[k];
        if (a == b) continue;
        // Simple folding of single code units; surrogates only match exactly.
        if (caseSensitive_ || u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT)) return false;
    }
    return true;
}

bool Scanner::isAtEnd() const { return afterSkipped(location_) >= text_.size(); }

bool Scanner::scanString(std::string_view literal) {
    std::u16string want = text::toUtf16(literal);
    std::size_t from = afterSkipped(location_);
    if (want.empty() || !matchesAt(from, want)) return false;
    location_ = from + want.size();
    return true;
}

std::optional<std::string> Scanner::scanUpToString(std::string_view stop) {
    std::size_t from = afterSkipped(location_);
    std::u16string want = text::toUtf16(stop);
    // With an empty stop, or one that never occurs, the scan runs to the end; a stop right at the
    // start reads nothing and gives nullopt.
    std::size_t to = from;
    while (to < text_.size() && !(!want.empty() && matchesAt(to, want))) ++to;
    if (to == from) return std::nullopt;
    return take(from, to);
}

std::optional<std::string> Scanner::scanCharacters(const CharacterSet& set) {
    std::size_t from = afterSkipped(location_), to = from;
    while (to < text_.size()) {
        std::size_t n = 0;
        if (!set.contains(codePointAt(to, &n))) break;
        to += n;
    }
    if (to == from) return std::nullopt;
    return take(from, to);
}

std::optional<std::string> Scanner::scanUpToCharacters(const CharacterSet& set) {
    return scanCharacters(set.inverted());
}

std::optional<std::uint32_t> Scanner::scanHex() {
    auto hexValue = [](char16_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t i = afterSkipped(location_);
    // Only the local index passes the prefix, so a lone "#" fails below with location_ untouched.
    if (i < text_.size() && text_[i] == '#') ++i;
    // "0x" counts as a prefix only when a hex digit follows; "0xg" reads as 0.
    if (i + 2 < text_.size() && text_[i] == '0' && (text_[i + 1] == 'x' || text_[i + 1] == 'X') &&
        hexValue(text_[i + 2]) >= 0) {
        i += 2;
    }
    std::size_t start = i;
    std::uint64_t value = 0;
    for (; i < text_.size() && hexValue(text_[i]) >= 0; ++i) {
        // Stops growing once past 32 bits, so the 64-bit value cannot overflow however many digits
        // follow: "100000000" reaches 0x100000000 and is returned as 0xFFFFFFFF.
        if (value <= 0xFFFFFFFFu) value = value * 16 + static_cast<std::uint64_t>(hexValue(text_[i]));
    }
    if (i == start) return std::nullopt;
    location_ = i;
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

}  // namespace fnd
