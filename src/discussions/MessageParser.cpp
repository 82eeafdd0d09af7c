#include "discussions/MessageParser.h"

#include <algorithm>

#include "foundation/Text.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// The text split at every blank: n blanks give n + 1 words, empty ones kept.
std::vector<std::string> wordsOfMessage(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        words.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    words.push_back(text.substr(start));
    return words;
}

// The word's first user-perceived character and the rest after it. Split in
// UTF-16 units: a byte that is no UTF-8 reads as U+FFFD, whose length differs
// from the byte's.
std::pair<std::string, std::string> splitFirstCharacter(const std::string& word) {
    const auto ranges = fnd::text::characterRanges(word);
    if (ranges.empty()) return {std::string(), std::string()};
    const std::u16string units = fnd::text::toUtf16(word);
    const std::size_t firstLength = std::min<std::size_t>(ranges.front().length, units.size());
    return {fnd::text::fromUtf16(std::u16string_view(units).substr(0, firstLength)),
            fnd::text::fromUtf16(std::u16string_view(units).substr(firstLength))};
}

gfx::Color colorOfHex(const char* hex) {
    return TQKStyleManager::colorFromString(hex).value_or(gfx::Color::rgba(0, 0, 0, 0));
}

}  // namespace

TokenType MessageParser::textToToken(const std::string& word) {
    if (fnd::text::characterCount(word) < 2) return TokenText{word};
    auto [first, rest] = splitFirstCharacter(word);
    if (first == "@") return TokenMention{rest};
    if (first == "#") return TokenHash{rest};
    if (first == "!") {
        const std::size_t colon = rest.find(':');
        if (colon != std::string::npos && fnd::text::characterCount(word) > 3)
            return TokenRef{rest.substr(0, colon), rest.substr(colon + 1)};
    }
    return TokenText{word};
}

MessageParser::Parsed MessageParser::reduceToDisplay(Parsed pair, const TokenType& type) {
    MessageToken token(type);
    token.display();
    const std::string appended = " " + *token.displayText;
    // A text that begins with a combining mark joins the blank before it
    // into one character.
    const std::size_t appendedLength = fnd::text::characterCount(appended);
    const std::size_t length = std::min(fnd::text::characterCount(*token.displayText), appendedLength);
    const std::size_t start = pair.displayCharacters + appendedLength - length;
    pair.display += appended;
    pair.displayCharacters += appendedLength;
    if (!std::holds_alternative<TokenText>(type)) {
        token.range = fnd::Range(start, length);
        pair.annotatedTokens.push_back(std::move(token));
    }
    return pair;
}

MessageParser::Parsed MessageParser::parse(const std::string& text) {
    Parsed pair;
    for (const auto& word : wordsOfMessage(text)) pair = reduceToDisplay(std::move(pair), textToToken(word));
    return pair;
}

std::optional<MessageToken> MessageParser::lastToken(const std::string& text) {
    const std::size_t blank = text.rfind(' ');
    const std::size_t wordStart = blank == std::string::npos ? 0 : blank + 1;
    const std::string word = text.substr(wordStart);
    if (word.empty()) return std::nullopt;
    auto [first, rest] = splitFirstCharacter(word);
    TokenType type = TokenText{word};
    if (first == "@") {
        type = TokenMention{rest};
    } else if (first == "#") {
        type = TokenHash{rest};
    } else if (first == "!") {
        type = TokenRef{rest, ""};  // unfinished: no ":" is looked for
    }
    MessageToken token(std::move(type));
    // Counted back from the end: a word that begins with a combining mark
    // shares its first character with the blank before it.
    const std::size_t end = fnd::text::characterCount(text);
    const std::size_t length = std::min(fnd::text::characterCount(word), end);
    token.range = fnd::Range(end - length, length);
    return token;
}

gfx::Color MessageParser::backgroundColorForTokenType(const TokenType& type) {
    switch (type.index()) {
        case 1:
            return colorOfHex("#efc362");
        case 2:
            return colorOfHex("#62ADEF");
        case 3:
            return colorOfHex("#6AC953");
        default:
            return gfx::Color::rgba(0, 0, 0, 0);
    }
}

}  // namespace tq
