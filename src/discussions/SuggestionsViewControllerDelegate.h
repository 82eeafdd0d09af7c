#pragma once
// Hears every token the suggestions panel's parser writes, with the whole
// message text after the rewrite (the discussion screen puts it into the
// compose bar).
#include <string>

#include "discussions/MessageToken.h"

namespace tq {

class SuggestionsViewControllerDelegate {
  public:
    virtual ~SuggestionsViewControllerDelegate() = default;
    virtual void didParseToken(const MessageToken& token, const std::string& fullText) = 0;
};

}  // namespace tq
