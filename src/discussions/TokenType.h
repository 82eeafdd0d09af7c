#pragma once
// The kind of one word of a message text, with what it carries. The cases
// keep this order: the variant's index is the case index (text 0, hash 1,
// mention 2, ref 3).
#include <string>
#include <variant>

namespace tq {

struct TokenText {
    std::string text;  // the word
    friend bool operator==(const TokenText&, const TokenText&) = default;
};
struct TokenHash {
    std::string tag;  // everything after the "#"
    friend bool operator==(const TokenHash&, const TokenHash&) = default;
};
struct TokenMention {
    std::string userId;  // everything after the "@"
    friend bool operator==(const TokenMention&, const TokenMention&) = default;
};
struct TokenRef {
    std::string itemType;  // between the "!" and the first ":"
    std::string itemId;    // after the first ":"
    friend bool operator==(const TokenRef&, const TokenRef&) = default;
};

using TokenType = std::variant<TokenText, TokenHash, TokenMention, TokenRef>;

}  // namespace tq
