#include "discussions/LiveMessageParser.h"

#include <vector>

#include "foundation/Text.h"

namespace tq {

namespace {

bool isTokenStartCharacter(const std::string& character) {
    return character == "#" || character == "!" || character == "@";
}

// The text without its last user-perceived character.
std::string withoutLastCharacter(const std::string& text) {
    const auto ranges = fnd::text::characterRanges(text);
    if (ranges.empty()) return text;
    return fnd::text::substringTo(text, ranges.back().location);
}

std::string withoutFirstCharacter(const std::string& text) {
    const auto ranges = fnd::text::characterRanges(text);
    if (ranges.empty()) return text;
    return fnd::text::substringFrom(text, ranges.front().end());
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<TokenType> LiveMessageParser::tokenTypeForString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const std::string first = fnd::text::firstCharacters(text, 1);
    if (first == "@") return TokenMention{};
    if (first == "#") return TokenHash{};
    if (first == "!") return TokenRef{};
    return std::nullopt;
}

std::optional<std::string> LiveMessageParser::prefixForTokenType(const TokenType& kind) {
    switch (kind.index()) {
        case 1:
            return std::string("#");
        case 2:
            return std::string("@");
        case 3:
            return std::string("!");
        default:
            return std::nullopt;
    }
}

std::optional<MessageToken> LiveMessageParser::messageTokenForString(const TokenType& kind, const std::string& text) {
    const std::string s = endsWith(text, ":") ? text.substr(0, text.size() - 1) : text;
    switch (kind.index()) {
        case 1:
            return MessageToken(TokenHash{s});
        case 2:
            return MessageToken(TokenMention{s});
        case 3:
            return MessageToken(TokenRef{s, ""});
        default:
            return std::nullopt;
    }
}

void LiveMessageParser::update(const std::string& text, bool submit) {
    const auto newCharacters = fnd::text::characterRanges(text);
    const std::size_t n = newCharacters.size();
    const std::size_t o = fnd::text::characterCount(text_);
    const bool backspace = n < o;
    std::optional<std::string> character;
    if (n > o) character = fnd::text::substring(text, newCharacters[o]);
    text_ = text;
    characterTyped(character, backspace, submit);
}

void LiveMessageParser::characterTyped(const std::optional<std::string>& character, bool backspace, bool submit) {
    if (backspace) {
        if (!match_) {
            const std::size_t blank = text_.rfind(' ');
            const std::string lastWord = blank == std::string::npos ? text_ : text_.substr(blank + 1);
            if (tokenTypeForString(lastWord)) match_ = lastWord;
        } else {
            const auto kind = tokenTypeForString(*match_);
            match_ = withoutLastCharacter(*match_);
            if (match_->empty()) {
                match_.reset();
                if (auto delegate = delegate_.lock()) delegate->didCancelMatch(kind);
                return;
            }
        }
    }
    if (character) {
        const bool opens = isTokenStartCharacter(*character) && !match_ &&
                           (text_ == *character || endsWith(text_, " " + *character));
        if (opens) {
            match_ = *character;
        } else if (match_) {
            *match_ += *character;
        }
    }
    if (match_ && endsWith(*match_, "  ")) {
        match_ = withoutLastCharacter(withoutLastCharacter(*match_));
        text_ = withoutLastCharacter(withoutLastCharacter(text_));
        submit = true;
    }
    auto delegate = delegate_.lock();
    if (!match_ || !delegate) return;
    const auto kind = tokenTypeForString(*match_);
    if (!kind) return;
    if (submit) {
        endMatch();
        return;
    }
    std::weak_ptr<LiveMessageParser> weak = weak_from_this();
    delegate->shouldEndMatch(*kind, withoutFirstCharacter(*match_), [weak](bool end) {
        if (auto parser = weak.lock(); parser && end) parser->endMatch();
    });
}

void LiveMessageParser::endMatch() {
    auto delegate = delegate_.lock();
    if (!delegate || !match_) return;
    const auto kind = tokenTypeForString(*match_);
    if (!kind) return;
    std::weak_ptr<LiveMessageParser> weak = weak_from_this();
    delegate->replacementTextForMatch(*kind, withoutFirstCharacter(*match_),
                                      [weak, kind = *kind, match = *match_](const std::string& replacement) {
                                          if (auto parser = weak.lock())
                                              parser->replaceTextForMatch(kind, match, replacement);
                                      });
}

void LiveMessageParser::replaceTextForMatch(const TokenType& kind, const std::string& match,
                                            const std::string& replacement) {
    const std::size_t found = text_.find(match);
    if (found == std::string::npos) return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    const auto prefix = prefixForTokenType(kind);
    if (!prefix) return;
    auto token = messageTokenForString(kind, replacement);
    if (!token) return;
    const std::string piece = *prefix + replacement + (endsWith(replacement, " ") ? "" : " ");
    text_.replace(found, match.size(), piece);
    const std::size_t placed = text_.find(piece);
    token->range = fnd::Range(fnd::text::characterCount(text_.substr(0, placed)), fnd::text::characterCount(piece));
    std::weak_ptr<LiveMessageParser> weak = weak_from_this();
    delegate->didParseToken(*token, text_, [weak, piece](bool complete) {
        auto parser = weak.lock();
        if (!parser) return;
        if (complete) {
            parser->match_.reset();
        } else {
            parser->match_ = piece;
        }
    });
}

void LiveMessageParser::updateMatch(const std::string& replacement) {
    if (!match_) return;
    const auto kind = tokenTypeForString(*match_);
    if (kind) replaceTextForMatch(*kind, *match_, replacement);
}

}  // namespace tq
