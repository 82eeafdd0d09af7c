// The message markup's two readers: the parser over a real store (users,
// referenced items and their display rules), the typed-word classifier and
// the older scanner with its UTF-16 ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/MessageParser.h"
#include "discussions/TQKDicussionMessageTokenizer.h"
#include "discussions/TQKDiscussion.h"

namespace {

using tq::MessageParser;
using tq::TokenType;

// "kind:payload@start-end" for every annotated token, for table comparisons.
std::string tokenShape(const tq::MessageToken& token) {
    std::string payload;
    if (const auto* hash = std::get_if<tq::TokenHash>(&token.type)) payload = "hash:" + hash->tag;
    if (const auto* mention = std::get_if<tq::TokenMention>(&token.type)) payload = "mention:" + mention->userId;
    if (const auto* ref = std::get_if<tq::TokenRef>(&token.type)) payload = "ref:" + ref->itemType + "|" + ref->itemId;
    if (const auto* text = std::get_if<tq::TokenText>(&token.type)) payload = "text:" + text->text;
    // The end is exclusive: in "  #x" the mark is at 2 and the word ends at 4. A token without a
    // range gets no suffix.
    if (token.range)
        payload += "@" + std::to_string(token.range->location) + "-" + std::to_string(token.range->end());
    return payload;
}

std::vector<std::string> shapes(const std::vector<tq::MessageToken>& tokens) {
    std::vector<std::string> out;
    for (const auto& token : tokens) out.push_back(tokenShape(token));
    return out;
}

class MessageParserTest : public discussionstest::DiscussionStoreFixture {
  protected:
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it must be looked for
        // here before the store is used.
        if (HasFatalFailure()) return;
        saveItem("User", {{"userId", fnd::Value("mara")},
                          {"firstName", fnd::Value("Mara")},
                          {"lastName", fnd::Value("Olsen")}});
        // Without a last name this user is shown by the id, "solo", and not by "Solo".
        saveItem("User", {{"userId", fnd::Value("solo")}, {"firstName", fnd::Value("Solo")}});
        saveItem("Account", {{"accountNo", fnd::Value("A-17")}, {"name", fnd::Value("Fjord Foods")}});
        // The empty name makes the display rule yield nothing, so the reference falls back to
        // "Account(A-18)".
        saveItem("Account", {{"accountNo", fnd::Value("A-18")}, {"name", fnd::Value("")}});
        saveItem("DiscussionConfig",
                 {{"itemType", fnd::Value("Account")}, {"displayStatement", fnd::Value("name")}});
    }
};

TEST_F(MessageParserTest, ParseBuildsTheDisplayTextAndPlacesEachToken) {
    struct Case {
        std::string text;
        std::string display;
        std::vector<std::string> tokens;
    };
    // The display text begins with an added blank, and positions count in it, not in the typed
    // text: "hi @mara" becomes " hi Mara Olsen", with the name from 4 up to 14. A line break
    // doesn't part words here, so the mark after it stays text, as does the one in "(#tag)", while
    // "#tag," keeps its comma. The first colon splits a reference: "!a:b:c" gives type "a" and id
    // "b:c". "!a:" stays text, but "!ab:" is a reference with an empty id.
    const std::vector<Case> cases = {
        {"", " ", {}},
        {"hello", " hello", {}},
        {"a  b", " a  b", {}},
        {" #x", "  #x", {"hash:x@2-4"}},
        {"# @ #a", " # @ #a", {"hash:a@5-7"}},
        {"#tag, (#tag)", " #tag, (#tag)", {"hash:tag,@1-6"}},
        {"x\n#tag", " x\n#tag", {}},
        // Mentions show the user's full name, else the id without "@".
        {"hi @mara", " hi Mara Olsen", {"mention:mara@4-14"}},
        {"@solo @ghost", " solo ghost", {"mention:solo@1-5", "mention:ghost@6-11"}},
        // References: the display rule's text, else Type(id).
        {"!ab !: !a: !a:b", " !ab !: !a: a(b)", {"ref:a|b@12-16"}},
        {"!Account:A-17", " Fjord Foods", {"ref:Account|A-17@1-12"}},
        {"!Account:A-18", " Account(A-18)", {"ref:Account|A-18@1-14"}},
        {"!Account:nope", " Account(nope)", {"ref:Account|nope@1-14"}},
        {"!ab: !:ab !a:b:c", " ab() (ab) a(b:c)", {"ref:ab|@1-5", "ref:|ab@6-10", "ref:a|b:c@11-17"}},
        {"!MediaAbstract:m1", " MediaAbstract(m1)", {"ref:MediaAbstract|m1@1-18"}},
        // Positions count user-perceived characters: the thumb with its skin
        // tone is one.
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD #tag", " \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD #tag", {"hash:tag@3-7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = MessageParser::parse(c.text);
        EXPECT_EQ(parsed.display, c.display);
        EXPECT_EQ(shapes(parsed.annotatedTokens), c.tokens);
    }
}

TEST_F(MessageParserTest, ReferencesCarryTheFoundItemAndMentionsNone) {
    const auto parsed = MessageParser::parse("@mara !Account:A-17 !Account:nope");
    ASSERT_EQ(parsed.annotatedTokens.size(), 3u);
    // The user mara is stored, yet the mention's item stays empty. A reference whose item isn't
    // found still gets its token and display text.
    EXPECT_EQ(parsed.annotatedTokens[0].refItem, nullptr);
    ASSERT_NE(parsed.annotatedTokens[1].refItem, nullptr);
    EXPECT_EQ(parsed.annotatedTokens[1].refItem->valueForKey("accountNo"), fnd::Value("A-17"));
    EXPECT_EQ(parsed.annotatedTokens[2].refItem, nullptr);
    EXPECT_EQ(parsed.annotatedTokens[2].displayText, "Account(nope)");
}

TEST_F(MessageParserTest, HostileIdsReachTheStoreOnlyAsBoundValues) {
    // Were "A-17'--" written into the SQL text, its quote would close the value early and the
    // stored A-17 could be found. As a bound value it is an id that no account has.
    const auto parsed = MessageParser::parse("@x'or'1'='1 !Account:A-17'-- !User\":mara");
    EXPECT_EQ(parsed.display, " x'or'1'='1 Account(A-17'--) User\"(mara)");
    ASSERT_EQ(parsed.annotatedTokens.size(), 3u);
    EXPECT_EQ(parsed.annotatedTokens[1].refItem, nullptr);
}

TEST(MessageParserLastTokenTest, TheTypedWordIsClassifiedWithoutAStore) {
    struct Case {
        std::string text;
        std::string token;  // "" for none
    };
    // Ranges count in the typed text, without the blank that parse adds. A lone mark already gives
    // a token with an empty payload, and a reference is not split: "!Account:17" is all type. A
    // text ending in a blank has no last word, hence no token.
    const std::vector<Case> cases = {
        {"", ""},
        {"hi ", ""},
        {"hi @", "mention:@3-4"},
        {"#", "hash:@0-1"},
        {"see !Acc", "ref:Acc|@4-8"},
        {"!Account:17", "ref:Account:17|@0-11"},
        {"@bob hi @bob", "mention:bob@8-12"},
        {"plain", "text:plain@0-5"},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD @m", "mention:m@2-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto token = MessageParser::lastToken(c.text);
        // A missing token compares as an empty text, which no real token yields, since its kind is
        // part of the shape.
        EXPECT_EQ(token ? tokenShape(*token) : std::string(), c.token);
        if (token) { EXPECT_FALSE(token->displayText); }
    }
}

TEST(MessageParserColourTest, EachKindHasItsHighlight) {
    EXPECT_EQ(MessageParser::backgroundColorForTokenType(tq::TokenHash{"a"}), gfx::Color::rgba(0xef / 255.0, 0xc3 / 255.0, 0x62 / 255.0));
    EXPECT_EQ(MessageParser::backgroundColorForTokenType(tq::TokenMention{"a"}), gfx::Color::rgba(0x62 / 255.0, 0xAD / 255.0, 0xEF / 255.0));
    EXPECT_EQ(MessageParser::backgroundColorForTokenType(tq::TokenRef{"a", "b"}), gfx::Color::rgba(0x6A / 255.0, 0xC9 / 255.0, 0x53 / 255.0));
    // Only the alpha is compared: a plain word's highlight is fully transparent, whatever its
    // colour parts are.
    EXPECT_EQ(MessageParser::backgroundColorForTokenType(tq::TokenText{"a"}).alpha(), 0.0);
}

TEST(DicussionMessageTokenizerTest, MarkedWordsAnywhereWithUtf16Ranges) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;  // description and type
    };
    // Ranges are {start, length} in UTF-16 units: the smiley takes two, so "#hi" starts at 2.
    // Unlike the parser, the scanner finds a mark inside a word, as in "ab@cdef", and after a line
    // break. "@ab" and "!a:b" are too short to match, while "@abc", "!a:bc" and "#a" are long
    // enough. The last number is the type: 0 for a hash, 1 for a mention, 2 for a reference.
    const std::vector<Case> cases = {
        {"@abc @ab", {"|@abc| {0, 4} 1"}},
        {"!a:bc !a:b !abcde", {"|!a:bc| {0, 5} 2"}},
        {"mail ab@cdef", {"|@cdef| {7, 5} 1"}},
        {"x\n#tag #a #", {"|#tag| {2, 4} 0", "|#a| {7, 2} 0"}},
        {"!MediaAbstract:m1", {"|!MediaAbstract:m1| {0, 17} 2"}},
        {"\xF0\x9F\x98\x80#hi\tx#y", {"|#hi| {2, 3} 0", "|#y| {7, 2} 0"}},
        {"#a#b", {"|#a#b| {0, 4} 0"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> found;
        for (const auto& token : tq::TQKDicussionMessageTokenizer::tokensForString(c.text))
            found.push_back(token->description() + " " + std::to_string(token->type()));
        EXPECT_EQ(found, c.tokens);
    }
}

TEST_F(MessageParserTest, TheStoreMakesDiscussionItemsOfTheirOwnClass) {
    auto discussion = store->itemInstanceForTypeName("Discussion");
    ASSERT_NE(discussion, nullptr);
    // The type name is "Discussion" but the class has another name; a null from this cast would
    // mean the store made some other kind of item.
    EXPECT_NE(std::dynamic_pointer_cast<tq::TQKDiscussion>(discussion), nullptr);
    EXPECT_EQ(discussion->className(), "TQKDiscussion");
}

}  // namespace
