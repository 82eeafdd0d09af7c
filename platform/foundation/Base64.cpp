/*
 * Encoding takes three bytes at a time as one 24-bit number and writes it as four characters of
 * six bits each, and a shorter last group is filled up with "=". Decoding runs the other way: it
 * collects six bits per character in an accumulator and puts out three bytes after every fourth.
 * Line breaks are added in a second pass over the finished text.
 */
#include "foundation/Base64.h"

namespace fnd {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The -1 also covers "=", which is why the check after the padding lets further "=" through.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes, std::size_t lineLength) {
    std::string plain;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    plain.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += kAlphabet[v & 63];
    }
    if (n - i == 1) {
        unsigned v = p[i] << 16;
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += "==";
    } else if (n - i == 2) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += '=';
    }
    if (lineLength == 0 || plain.size() <= lineLength) return plain;
    std::string out;
    out.reserve(plain.size() + plain.size() / lineLength * 2);
    for (std::size_t at = 0; at < plain.size(); at += lineLength) {
        if (at > 0) out += "\r\n";
        // append stops at the end of the text, so the last line may be shorter.
        out.append(plain, at, lineLength);
    }
    return out;
}

std::string base64Encode(const Data& bytes, std::size_t lineLength) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), lineLength);
}

std::optional<Data> base64Decode(std::string_view text) {
    Data out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int have = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') break;
        int s = sextet(c);
        if (s < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(s);
        if (++have == 4) {
            out.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            have = 0;
        }
    }
    // After the padding only more padding and skipped characters may follow.
    for (; i < text.size(); ++i) {
        if (sextet(text[i]) >= 0) return std::nullopt;
    }
    // One leftover character holds six bits, too few for a byte.
    if (have == 1) return std::nullopt;
    // Two characters hold 12 bits, the low four of them filler: "TQ" is 19 and 16, so 1232 >> 4 =
    // 77, "M". The count of "=" is not checked, so text without padding decodes too.
    if (have == 2) out.push_back(static_cast<std::uint8_t>(acc >> 4));
    if (have == 3) {
        out.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    return out;
}

}  // namespace fnd
