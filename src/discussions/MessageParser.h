#pragma once
// The reader of message markup that the message cell uses. A message is words
// separated by single blanks (U+0020 only); a word is a hash tag ("#tag"), a
// mention ("@userId"), an item reference ("!Type:id") or plain text. Counts
// and positions are in user-perceived characters (grapheme clusters).
//
// parse reads users and referenced items from the store on the calling
// thread; lastToken, backgroundColorForTokenType and the classifying helpers
// read nothing and may run on any thread.
#include <optional>
#include <string>
#include <vector>

#include "discussions/MessageToken.h"
#include "discussions/TokenType.h"
#include "graphics/Color.h"

namespace tq {

class MessageParser {
  public:
    struct Parsed {
        std::string display;                        // always begins with a blank
        std::vector<MessageToken> annotatedTokens;  // the non-plain tokens, in order
        // The length of display in characters, kept so that appending stays
        // linear in the message's length.
        std::size_t displayCharacters = 0;
    };

    static Parsed parse(const std::string& text);
    // The token of the last word being typed, its range the word's place in
    // the text; none when the text is empty or ends with a blank.
    static std::optional<MessageToken> lastToken(const std::string& text);
    // Tag "#efc362", mention "#62ADEF", reference "#6AC953", text clear.
    static gfx::Color backgroundColorForTokenType(const TokenType& type);

    // One word of a finished message as a token (words shorter than two
    // characters are text; a reference needs a ":" and four characters).
    static TokenType textToToken(const std::string& word);
    // Appends one token, shown, to the pair built so far.
    static Parsed reduceToDisplay(Parsed pair, const TokenType& type);
};

}  // namespace tq
