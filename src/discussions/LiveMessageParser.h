#pragma once
// Follows the compose bar's text while the user types and recognises the
// start of a token: "@", "#" or "!" typed as the whole text or after a blank
// opens a match; typing extends it, deleting shortens it (emptying it
// cancels), two blanks or a submit end it. An ending match is replaced by the
// delegate's text, written into the parser's own copy of the message, and the
// token and new text go back to the delegate. Characters are user-perceived
// characters. Main thread only; the parser never touches the compose bar.
#include <memory>
#include <optional>
#include <string>

#include "discussions/LiveMessageParserDelegate.h"

namespace tq {

class LiveMessageParser : public std::enable_shared_from_this<LiveMessageParser> {
  public:
    static std::shared_ptr<LiveMessageParser> init() { return std::make_shared<LiveMessageParser>(); }

    // The compose bar's whole new text after every change (submit false), and
    // once more with submit true when the message is sent.
    void update(const std::string& text, bool submit);
    // Replaces the open match by a picked suggestion at once.
    void updateMatch(const std::string& replacement);
    // Closes the open match without telling the delegate.
    void clearMatch() { match_.reset(); }

    const std::optional<std::string>& match() const { return match_; }
    void setMatch(std::optional<std::string> match) { match_ = std::move(match); }
    std::shared_ptr<LiveMessageParserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LiveMessageParserDelegate>& delegate) { delegate_ = delegate; }
    // The parser's copy of the text, as changed by trimming and replacing.
    const std::string& text() const { return text_; }

    // The kind a match starting with the text's first character opens, with
    // empty payloads; none for other characters and the empty text.
    static std::optional<TokenType> tokenTypeForString(const std::string& text);
    // "#", "@" or "!"; none for text.
    static std::optional<std::string> prefixForTokenType(const TokenType& kind);
    // The token written for a replacement (one trailing ":" dropped); none
    // for text.
    static std::optional<MessageToken> messageTokenForString(const TokenType& kind, const std::string& text);

  private:
    void characterTyped(const std::optional<std::string>& character, bool backspace, bool submit);
    void endMatch();
    void replaceTextForMatch(const TokenType& kind, const std::string& match, const std::string& replacement);

    std::weak_ptr<LiveMessageParserDelegate> delegate_;
    std::string text_;
    std::optional<std::string> match_;
};

}  // namespace tq
