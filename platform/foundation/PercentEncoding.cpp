/*
 * Converts text to its escaped URL or form spelling and back, one byte at a time. The two encoders
 * differ in which bytes they let through and in how they write a blank; the rest goes through
 * escapeByte, so a multi-byte character becomes several escapes. The decoder checks its finished
 * output as a whole and gives back nothing partial.
 */
#include "foundation/PercentEncoding.h"

#include "foundation/Text.h"

namespace fnd {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// High half first: "/" is 0x2F, so 2 and then 15 index the digits and give "%2F".
void escapeByte(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string urlEncodeForm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += ch;
        else if (c == ' ') out += '+';
        else escapeByte(out, c);
    }
    return out;
}

std::string percentEscape(std::string_view text, std::string_view extra) {
    // Characters a URL may hold as they are (RFC 3986 unreserved and reserved);
    // "%" is kept so that an already escaped text is not escaped twice.
    static const std::string_view kLegal = "-._~:/?#[]@!$&'()*+,;=%";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool legal = c < 0x80 && (isAlnum(c) || kLegal.find(ch) != std::string_view::npos);
        // `extra` wins over the legal set: with "%" in it, "a%20" becomes "a%2520".
        if (legal && extra.find(ch) == std::string_view::npos) out += ch;
        else escapeByte(out, c);
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Only the joined bytes can be judged: "%C3%A9" is one valid character, "%C3" alone is none.
    if (!fnd::text::isValidUtf8(out)) return std::nullopt;
    return out;
}

}  // namespace fnd
