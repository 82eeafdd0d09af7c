/*
 * Turns the bytes of a table of key and value texts into a dictionary. The byte order mark picks
 * the encoding: UTF-16 is first converted to UTF-8, and anything else is parsed as it stands. A
 * parser then makes one forward pass, skipping blanks and comments between tokens and decoding
 * escapes inside quotes. A syntax error anywhere gives nullopt for the whole text, not the entries
 * read so far.
 */
#include "foundation/StringsFile.h"

#include <cstdint>
#include <string>

#include "foundation/Text.h"

namespace fnd {
namespace {

void appendUtf8(std::string& out, std::uint32_t cp) { text::appendUtf8(out, static_cast<char32_t>(cp)); }

// UTF-16 (after its BOM) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    // Reads bytes i and i + 1, so the caller checks that both exist.
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // An odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        // A low half needs two more bytes, up to i + 3; without them the high half is handled as a
        // single unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

// The slash belongs to this set, so a comment is recognised only where no unquoted token has
// begun: a//b is one token.
bool isUnquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads entries of the form key = value; or key; where either side is quoted or bare. i_ only
// moves forward, and every read of s_[i_] follows a check for the end.
class StringsParser {
  public:
    explicit StringsParser(std::string_view text) : s_(text) {}

    std::optional<Dictionary> run() {
        Dictionary table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            // The end is accepted only here, between entries; after a key has begun it means a
            // missing semicolon and fails.
            if (atEnd()) return table;
            auto key = token();
            if (!key || !skipSpaceAndComments() || atEnd()) return std::nullopt;
            // An entry without "=" stands for itself: "Yes"; maps Yes to Yes. This is a copy
            // because the key is still needed for the table.
            std::string value = *key;
            if (s_[i_] == '=') {
                ++i_;
                if (!skipSpaceAndComments()) return std::nullopt;
                auto v = token();
                if (!v || !skipSpaceAndComments() || atEnd()) return std::nullopt;
                value = std::move(*v);
            }
            if (s_[i_] != ';') return std::nullopt;
            ++i_;
            // A repeated key keeps its last value.
            table.insert_or_assign(std::move(*key), Value(std::move(value)));
        }
    }

  private:
    bool atEnd() const { return i_ >= s_.size(); }

    // False on an unterminated block comment.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (s_.compare(i_, 2, "//") == 0) {
                while (!atEnd() && s_[i_] != '\n') ++i_;
            } else if (s_.compare(i_, 2, "/*") == 0) {
                auto end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) return false;
                i_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    std::optional<std::string> token() {
        if (atEnd()) return std::nullopt;
        if (s_[i_] == '"') return quoted();
        std::size_t start = i_;
        while (!atEnd() && isUnquotedChar(s_[i_])) ++i_;
        if (i_ == start) return std::nullopt;
        return std::string(s_.substr(start, i_ - start));
    }

    std::optional<std::string> quoted() {
        ++i_;  // opening quote
        std::string out;
        // Zero can mean "none" because a high surrogate is at least 0xD800. Anything but a low
        // half right after it makes flushHigh write U+FFFD in its place.
        std::uint32_t pendingHigh = 0;  // a \U high surrogate waiting for its low half
        auto flushHigh = [&] {
            if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        };
        while (!atEnd()) {
            char c = s_[i_++];
            if (c == '"') {
                flushHigh();
                return out;
            }
            // Bytes are copied unchanged, so multi-byte UTF-8 and line breaks inside the quotes
            // pass through.
            if (c != '\\') {
                flushHigh();
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            char e = s_[i_++];
            if (e == 'U' || e == 'u') {
                std::uint32_t u = 0;
                int digits = 0;
                // Takes one to four digits and stops at the first other character: \U41g gives "A"
                // and then "g".
                for (; digits < 4 && !atEnd() && hexDigit(s_[i_]) >= 0; ++digits)
                    u = u * 16 + hexDigit(s_[i_++]);
                if (digits == 0) return std::nullopt;
                if (u >= 0xDC00 && u <= 0xDFFF && pendingHigh != 0) {
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
                    pendingHigh = 0;
                } else {
                    // A second high half in a row replaces the first, which has to be written out
                    // as U+FFFD before it is overwritten.
                    flushHigh();
                    if (u >= 0xD800 && u <= 0xDBFF)
                        pendingHigh = u;
                    else
                        appendUtf8(out, u);
                }
                continue;
            }
            flushHigh();
            if (e >= '0' && e <= '7') {
                // Up to three octal digits name a code point, not a raw byte: \101 is (1 * 8 + 0)
                // * 8 + 1 = 65, "A", and \351 is written as the two UTF-8 bytes of U+00E9.
                std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                for (int n = 1; n < 3 && !atEnd() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                    v = v * 8 + (s_[i_++] - '0');
                appendUtf8(out, v);
                continue;
            }
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                default:
                    out += e;
                    break;  // \" \\ \' and anything else stand for themselves
            }
        }
        return std::nullopt;  // unterminated
    }

    // Only a view: the text must outlive the parser. The tokens are copied into strings of their
    // own, so the finished table does not depend on it.
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<Dictionary> StringsFile::parse(std::string_view bytes) {
    // Declared outside the branches because bytes is pointed at it and must stay valid until the
    // parser has run.
    std::string converted;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
        static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
        converted = utf16ToUtf8(bytes.substr(2), false);
        bytes = converted;
    } else if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
               static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
        converted = utf16ToUtf8(bytes.substr(2), true);
        bytes = converted;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        // Left in place, the mark would be neither a blank nor a token character, and the parse
        // would fail at once.
        bytes.remove_prefix(3);
    }
    return StringsParser(bytes).run();
}

}  // namespace fnd
