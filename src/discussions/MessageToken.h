#pragma once
// One token of a parsed message text: its kind, and once shown, its display
// text, where that lies in the message's display text (in user-perceived
// characters) and, for a reference, the item it names.
#include <memory>
#include <optional>
#include <string>

#include "discussions/TokenType.h"
#include "foundation/Range.h"

namespace tq {

class TQMItem;

struct MessageToken {
    explicit MessageToken(TokenType tokenType) : type(std::move(tokenType)) {}

    // Fills displayText, and refItem for a reference, reading users, the
    // referenced item and its DiscussionConfig from the store on this thread.
    // Whatever is missing falls back to text: a mention shows the user id, a
    // reference "<itemType>(<itemId>)".
    void display();

    TokenType type;
    std::optional<std::string> displayText;
    std::optional<fnd::Range> range;
    std::shared_ptr<TQMItem> refItem;
};

}  // namespace tq
