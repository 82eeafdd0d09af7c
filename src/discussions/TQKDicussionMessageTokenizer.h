#pragma once
// The older reader of message markup: it finds marker characters ("#", "@",
// "!") anywhere in a text, even inside a word, and takes the word from the
// marker to the next whitespace or line break. It keeps a tag of two units or
// more, a mention of four or more and a reference with a ":" of five or more;
// positions and lengths are in UTF-16 units of the scanned text. It holds no
// state and reads no store.
#include <memory>
#include <string>
#include <vector>

#include "discussions/TQKDicussionMessageToken.h"

namespace tq {

class TQKDicussionMessageTokenizer {
  public:
    static std::vector<std::shared_ptr<TQKDicussionMessageToken>> tokensForString(const std::string& text);
};

}  // namespace tq
