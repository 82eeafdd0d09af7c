#pragma once
// What the live message parser reports while a token is typed. Every
// operation is required. A callback may be called at once or later, on the
// main thread; not calling it leaves the match as it is.
#include <functional>
#include <optional>
#include <string>

#include "discussions/MessageToken.h"
#include "discussions/TokenType.h"

namespace tq {

class LiveMessageParserDelegate {
  public:
    virtual ~LiveMessageParserDelegate() = default;
    // After every change that leaves a match open (not on submit); true ends
    // the match now.
    virtual void shouldEndMatch(const TokenType& kind, const std::string& matchText,
                                std::function<void(bool end)> callback) = 0;
    // The match ends: answer the token text that replaces it, without its
    // start character ("jdoe", "Account:").
    virtual void replacementTextForMatch(const TokenType& kind, const std::string& matchText,
                                         std::function<void(const std::string& replacement)> callback) = 0;
    // The match was replaced; fullText is the parser's whole new text. True
    // when the token is complete, false when it goes on (the match stays open
    // with the written text).
    virtual void didParseToken(const MessageToken& token, const std::string& fullText,
                               std::function<void(bool complete)> callback) = 0;
    // The user deleted the whole match.
    virtual void didCancelMatch(const std::optional<TokenType>& kind) = 0;
};

}  // namespace tq
