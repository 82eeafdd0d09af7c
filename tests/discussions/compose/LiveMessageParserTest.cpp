// The live parser as the compose bar feeds it: which typing opens, extends,
// cancels and ends a match, what the delegate hears, and how the replacement
// is written into the text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "discussions/LiveMessageParser.h"

namespace {

// The variant's index picks the word, so the names must stand in the order of TokenType's
// alternatives; a kind added there without a word here would read past the array.
std::string kindName(const tq::TokenType& kind) {
    static const char* names[] = {"text", "hash", "mention", "ref"};
    return names[kind.index()];
}

// Records every call as text; answers as configured (a missing answer means
// the callback is never called).
class RecordingParserDelegate : public tq::LiveMessageParserDelegate {
  public:
    // The answer is given inside the call, so with endMatch true the replace and parsed calls that
    // follow land in the list during the same update.
    void shouldEndMatch(const tq::TokenType& kind, const std::string& matchText,
                        std::function<void(bool)> callback) override {
        calls.push_back("should " + kindName(kind) + " '" + matchText + "'");
        if (endMatch) callback(*endMatch);
    }
    void replacementTextForMatch(const tq::TokenType& kind, const std::string& matchText,
                                 std::function<void(const std::string&)> callback) override {
        calls.push_back("replace " + kindName(kind) + " '" + matchText + "'");
        // With no replacement set the parser goes on waiting: after a submit of "#q" the match is
        // still "#q".
        if (replacement) callback(*replacement);
    }
    void didParseToken(const tq::MessageToken& token, const std::string& fullText,
                       std::function<void(bool)> callback) override {
        // A text token leaves the payload empty. A reference joins type and id with a bar, so
        // "Account|" shows a type whose id is empty.
        std::string payload;
        if (const auto* m = std::get_if<tq::TokenMention>(&token.type)) payload = m->userId;
        if (const auto* h = std::get_if<tq::TokenHash>(&token.type)) payload = h->tag;
        if (const auto* r = std::get_if<tq::TokenRef>(&token.type)) payload = r->itemType + "|" + r->itemId;
        // The range is read unchecked, so a token that arrives here must have one. It is written
        // as start+length: "@3+6" covers "@jdoe " from position 3.
        calls.push_back("parsed " + kindName(token.type) + " '" + payload + "' @" +
                        std::to_string(token.range->location) + "+" + std::to_string(token.range->length) +
                        " in '" + fullText + "'");
        // True lets the parser drop the match; false makes it keep the match on the text just
        // written.
        callback(complete);
    }
    void didCancelMatch(const std::optional<tq::TokenType>& kind) override {
        calls.push_back("cancel " + (kind ? kindName(*kind) : std::string("none")));
    }

    std::optional<bool> endMatch = false;
    std::optional<std::string> replacement;
    bool complete = true;
    std::vector<std::string> calls;
};

// A step carries the bar's whole text, not the key pressed; the parser has to find the change by
// comparing it with the text before.
struct ParserStep {
    std::string text;
    bool submit = false;
};

// The rows fill this by position, so a field moved or inserted shifts the meaning of the values
// after it. Replacement and answer hold for all steps of a case.
struct ParserCase {
    const char* name;
    std::vector<ParserStep> steps;
    std::optional<std::string> replacement;
    std::optional<bool> endMatch;
    std::optional<std::string> match;  // after the last step
    std::string parserText;            // after the last step
    std::vector<std::string> lastCalls;  // the calls of the last step
};

TEST(LiveMessageParserTest, TypingDeletingAndSubmittingDriveTheMatch) {
    // In "hi @jd" the match "@jd" becomes "@", "jdoe" and a blank, six characters from position 3,
    // hence @3+6. In "@jo @jo" the first "@jo" is replaced, though the second was typed last, and
    // the blank already there follows the written one. A jump from "@jo" to "@john" adds only the
    // "h" to the match, while the text is taken whole. From "@a" to "@b" the length is equal, so
    // the match stays "@a".
    const std::vector<ParserCase> cases = {
        {"an at sign in an empty bar opens", {{"@"}}, {}, false, "@", "@", {"should mention ''"}},
        {"a start character inside a word opens nothing", {{"a"}, {"a@"}}, {}, false, {}, "a@", {}},
        {"after a blank it opens", {{"a"}, {"a "}, {"a @"}}, {}, false, "@", "a @", {"should mention ''"}},
        {"deleting back into a word reopens it", {{"hi @bob "}, {"hi @bob"}, {"hi @bo"}}, {}, false, "@bo", "hi @bo",
         {"should mention 'bo'"}},
        {"deleting the lone start character cancels", {{"@"}, {""}}, {}, false, {}, "", {"cancel mention"}},
        {"deleting after a blank with no match does nothing", {{"hi "}, {"hi"}, {"hi "}}, {}, false, {}, "hi ", {}},
        {"one blank stays in the match", {{"@"}, {"@b"}, {"@bo"}, {"@bo "}}, {}, false, "@bo ", "@bo ",
         {"should mention 'bo '"}},
        {"two blanks end it without asking", {{"@"}, {"@b"}, {"@bo"}, {"@bo "}, {"@bo  "}}, {}, false, "@bo", "@bo",
         {"replace mention 'bo'"}},
        {"submit asks for the replacement at once", {{"#"}, {"#q"}, {"#q", true}}, {}, false, "#q", "#q",
         {"replace hash 'q'"}},
        {"a replacement is written with a blank", {{"hi "}, {"hi @"}, {"hi @j"}, {"hi @jd"}, {"hi @jd", true}}, "jdoe",
         false, {}, "hi @jdoe ", {"replace mention 'jd'", "parsed mention 'jdoe' @3+6 in 'hi @jdoe '"}},
        {"a replacement ending in a blank gets no second", {{"#"}, {"#a"}, {"#a", true}}, "abc ", false, {}, "#abc ",
         {"replace hash 'a'", "parsed hash 'abc ' @0+5 in '#abc '"}},
        {"a reference type drops its colon in the token", {{"!"}, {"!A"}, {"!Ac"}, {"!Acc"}, {"!Acc", true}},
         "Account:", false, {}, "!Account: ", {"replace ref 'Acc'", "parsed ref 'Account|' @0+10 in '!Account: '"}},
        {"an earlier occurrence of the match is replaced", {{"@jo "}, {"@jo @"}, {"@jo @j"}, {"@jo @jo"}, {"@jo @jo", true}},
         "john", false, {}, "@john  @jo", {"replace mention 'jo'", "parsed mention 'john' @0+6 in '@john  @jo'"}},
        {"pasting counts as typing the first character", {{"@"}, {"@j"}, {"@jo"}, {"@john"}}, {}, false, "@joh",
         "@john", {"should mention 'joh'"}},
        {"a delegate asked to end at once ends", {{"@"}}, "ann", true, {}, "@ann ",
         {"should mention ''", "replace mention ''", "parsed mention 'ann' @0+5 in '@ann '"}},
        {"a same-length change runs only the later steps", {{"@"}, {"@a"}, {"@b"}}, {}, false, "@a", "@b",
         {"should mention 'a'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = tq::LiveMessageParser::init();
        auto delegate = std::make_shared<RecordingParserDelegate>();
        delegate->replacement = c.replacement;
        delegate->endMatch = c.endMatch;
        parser->setDelegate(delegate);
        for (const auto& step : c.steps) {
            // Cleared before each step, so that only the calls of the last one are left to
            // compare.
            delegate->calls.clear();
            parser->update(step.text, step.submit);
        }
        EXPECT_EQ(parser->match(), c.match);
        EXPECT_EQ(parser->text(), c.parserText);
        EXPECT_EQ(delegate->calls, c.lastCalls);
    }
}

TEST(LiveMessageParserTest, AnUnfinishedTokenKeepsTheMatchOnTheWrittenText) {
    auto parser = tq::LiveMessageParser::init();
    auto delegate = std::make_shared<RecordingParserDelegate>();
    delegate->complete = false;
    parser->setDelegate(delegate);
    parser->update("!", false);
    parser->update("!A", false);
    // Replaces the match without asking the delegate: "!A" becomes "!", "Account:" and a blank,
    // and because the token isn't complete the match covers all of that.
    parser->updateMatch("Account:");
    EXPECT_EQ(parser->text(), "!Account: ");
    EXPECT_EQ(parser->match(), "!Account: ");
    parser->clearMatch();
    EXPECT_EQ(parser->match(), std::nullopt);
    delegate->calls.clear();
    // With no match open there is nothing to replace, so this call must reach the delegate with
    // nothing; the list was emptied before to show it.
    parser->updateMatch("ignored");
    EXPECT_TRUE(delegate->calls.empty());
}

TEST(LiveMessageParserTest, WithoutADelegateTheMatchFollowsButNothingEnds) {
    auto parser = tq::LiveMessageParser::init();
    // The first blank joins the match as "@ab ", the second takes it off again and leaves "@ab".
    // With nobody to supply a replacement, neither this nor the submit closes the match.
    for (const char* text : {"@", "@a", "@ab", "@ab ", "@ab  "}) parser->update(text, false);
    EXPECT_EQ(parser->match(), "@ab");
    parser->update("@ab", true);
    EXPECT_EQ(parser->match(), "@ab");
}

}  // namespace
