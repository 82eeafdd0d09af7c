/*
 * Reads marked words from a text in one forward pass over its UTF-16 units: skip to a marker, run
 * to the next break, classify the word and keep it if a rule fits.
 */
#include "discussions/TQKDicussionMessageTokenizer.h"

#include "foundation/Text.h"

namespace tq {

namespace {

bool isScannerMarker(char16_t unit) { return unit == u'#' || unit == u'!' || unit == u'@'; }

// Whether the code point starting at `at` is whitespace or a line break; a
// lone surrogate is neither.
bool isScannerBreak(const std::u16string& units, std::size_t at) {
    // Half of a surrogate pair is no code point by itself, so it is kept out of the whitespace
    // test and stays part of the word.
    const char16_t unit = units[at];
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    return fnd::text::isWhitespaceOrNewline(static_cast<char32_t>(unit));
}

// The kind of a marked word, or -1 when it fits no rule.
long scannedTokenType(const std::u16string& word) {
    // The sizes include the marker: "#a" is a tag, "@abc" a mention but "@ab" nothing, "!ab:c" a
    // reference but "!a:b" nothing. The word must not be empty.
    if (word[0] == u'#' && word.size() >= 2) return 0;
    if (word[0] == u'@' && word.size() >= 4) return 1;
    if (word[0] == u'!' && word.find(u':') != std::u16string::npos && word.size() >= 5) return 2;
    return -1;
}

}  // namespace

std::vector<std::shared_ptr<TQKDicussionMessageToken>> TQKDicussionMessageTokenizer::tokensForString(
    const std::string& text) {
    const std::u16string units = fnd::text::toUtf16(text);
    std::vector<std::shared_ptr<TQKDicussionMessageToken>> tokens;
    std::size_t at = 0;
    while (at < units.size()) {
        while (at < units.size() && !isScannerMarker(units[at])) ++at;
        const std::size_t start = at;
        while (at < units.size() && !isScannerBreak(units, at)) ++at;
        // Only true at the end of the text, because a marker is never a break; it keeps empty
        // words from scannedTokenType.
        if (at == start) continue;
        const std::u16string word = units.substr(start, at - start);
        const long type = scannedTokenType(word);
        if (type < 0) continue;
        // In "hi #tag" the range is location 3, length 4.
        auto token = TQKDicussionMessageToken::initWithTextRange(fnd::text::fromUtf16(word),
                                                                  fnd::Range(start, word.size()));
        token->setType(static_cast<unsigned long>(type));
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace tq
