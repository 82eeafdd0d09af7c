// The suggestions panel over a real store, hosted above a compose-bar
// stand-in: the lists each kind of match shows, what choosing a row or an
// item writes, and the panel's heights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/SuggestionsViewController.h"
#include "discussions/TQKDiscussionViewController.h"
#include "foundation/ClassRegistry.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"

namespace {

using tq::SuggestionsViewController;

// Neither field is marked primary. "tag" holds the text that the "#" rows show, and "discussionId"
// is what narrows those rows to one discussion.
const char* kLabeledTagSchema = R"({"type":"LabeledTextSearchTag","category":"main","community":"north",
  "fields":[{"name":"tag","dataType":"string"},{"name":"discussionId","dataType":"string"}]})";

// Keeps the full text that comes with each parsed token and ignores the token itself, so
// texts.back() is the compose text after the latest rewrite.
class HeardTokens : public tq::SuggestionsViewControllerDelegate {
  public:
    void didParseToken(const tq::MessageToken&, const std::string& fullText) override {
        texts.push_back(fullText);
    }
    std::vector<std::string> texts;
};

class SuggestionsPanelTest : public discussionstest::DiscussionStoreFixture {
  protected:
    // The schema has to be registered before the tag rows are saved, and the rows before the
    // configurations are loaded for the panel. The early return is needed because a fatal failure
    // in the base SetUp only leaves that function, not this one.
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        // The measurer is shared by the whole process, so it is replaced here and put back in
        // TearDown.
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        ASSERT_TRUE(storetest::registerSchemas(*store, {kLabeledTagSchema}));
        // The users cover the ways a name can match. "kim" has only the first name Markus and
        // "olaf" only the last name Mann, so "@ma" finds both while their rows show the user id.
        saveItem("User", {{"userId", fnd::Value("mara")},
                          {"firstName", fnd::Value("Mara")},
                          {"lastName", fnd::Value("Olsen")}});
        saveItem("User", {{"userId", fnd::Value("jsmith")},
                          {"firstName", fnd::Value("John")},
                          {"lastName", fnd::Value("Smith")}});
        saveItem("User", {{"userId", fnd::Value("kim")}, {"firstName", fnd::Value("Markus")}});
        saveItem("User", {{"userId", fnd::Value("olaf")}, {"lastName", fnd::Value("Mann")}});
        // Three tags belong to d1 and one to d2, so "#ab" gives abc and abd within d1, and abe as
        // well when no discussion is set.
        for (const auto& [tag, discussion] : std::vector<std::pair<const char*, const char*>>{
                 {"abc", "d1"}, {"abd", "d1"}, {"xyz", "d1"}, {"abe", "d2"}})
            saveItem("LabeledTextSearchTag",
                     {{"tag", fnd::Value(tag)}, {"discussionId", fnd::Value(discussion)}});
        // "account" and "Account" differ only in case, and the last name starts with an accented
        // capital A in UTF-8. Its literal is split because a hex escape would otherwise take the
        // following "c" as another digit.
        for (const char* type : {"account", "Account",
                                 "\xC3\x81"
                                 "cme",
                                 "Order"})
            saveItem("DiscussionConfig", {{"itemType", fnd::Value(type)}});
        account = saveItem("Account", {{"accountNo", fnd::Value("A-1")}, {"name", fnd::Value("Fjord")}});

        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        host = std::make_shared<ui::ViewController>();
        ui::setRootViewController(*window, host);
        // The host is 600 high and the target starts at 556 with a height of 44, so it sits flush
        // with the bottom edge and leaves 556 above it for the panel.
        host->view()->setFrame({0, 0, 320, 600});
        target = std::make_shared<ui::View>(fnd::Rect{0, 556, 320, 44});
        host->view()->addSubview(target);
        // The factory hands back the panel together with its height constraint. The tests read the
        // height from the constraint's constant, which needs no layout pass.
        auto installed = SuggestionsViewController::suggestionsViewController(*host, *target);
        panel = installed.viewController;
        height = installed.heightConstraint;
        panel->setDelegate(heard);
        panel->setDiscussionConfigs(tq::TQKDiscussionViewController::loadDiscussionConfigs());
    }
    void TearDown() override {
        gfx::TextMeasurer::resetForTesting();
        DiscussionStoreFixture::TearDown();
    }

    // Feeds the text and lets the lookup come back.
    void type(const std::string& text, bool submit = false) {
        // The argument is the whole compose text, not just what was added. Submit marks the text
        // as being sent.
        panel->updateSuggestions(text, submit);
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    void settle() {
        // A block drained from the main queue can start more background work, so waiting and
        // draining take turns three times instead of once.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            fnd::testing::drainMainQueue();
        }
    }
    // Types the characters one by one after the parser's current text.
    void typeOn(const std::string& characters) {
        for (char ch : characters) {
            // The text is read back from the parser for every character because ending a match
            // rewrites it: after "@j  " it is "@John Smith ". A copy kept here would undo that
            // rewrite with the next character.
            ASSERT_NO_FATAL_FAILURE(type(panel->messageParser()->text() + ch));
        }
    }
    // Rows that are not attributed strings are left out, so the tests compare plain texts in list
    // order.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& row : panel->textSelectController()->strings()) {
            if (const auto* chip = std::get_if<gfx::AttributedString>(&row)) out.push_back(chip->string());
        }
        return out;
    }

    std::shared_ptr<tq::TQMItem> account;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<ui::View> target;
    std::shared_ptr<SuggestionsViewController> panel;
    std::shared_ptr<ui::LayoutConstraint> height;
    std::shared_ptr<HeardTokens> heard = std::make_shared<HeardTokens>();
};

TEST_F(SuggestionsPanelTest, EachKindListsItsCandidates) {
    struct Case {
        const char* typed;
        std::optional<std::string> discussionId;
        std::vector<std::string> rows;
    };
    // A single space after "@ma" keeps the match going. The type rows are expected in byte order,
    // capitals before small letters before the accented name, whereas "!ac" matches without regard
    // to case or accent.
    const std::vector<Case> cases = {
        {"@", {}, {"Mara Olsen", "John Smith", "kim", "olaf"}},
        {"@ma", {}, {"Mara Olsen", "kim", "olaf"}},
        {"@ma ", {}, {"Mara Olsen", "kim", "olaf"}},
        {"#ab", std::string("d1"), {"abc", "abd"}},
        {"#ab", {}, {"abc", "abd", "abe"}},
        {"!",
         {},
         {"Account", "Order", "account",
          "\xC3\x81"
          "cme"}},
        {"!ac",
         {},
         {"Account", "account",
          "\xC3\x81"
          "cme"}},
        {"!:a", {}, {}},  // no type before the colon: an empty list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        panel->setDiscussionId(c.discussionId);
        // Dropping the match and feeding an empty text keeps the previous case's match from
        // running on into this one.
        panel->messageParser()->clearMatch();
        ASSERT_NO_FATAL_FAILURE(type(""));
        std::string text;
        // The text grows by one character per call, as in "#", "#a", "#ab", so the match starts at
        // its marker and narrows as it would under a user's typing.
        for (char ch : std::string(c.typed)) {
            text += ch;
            ASSERT_NO_FATAL_FAILURE(type(text));
        }
        EXPECT_EQ(rows(), c.rows);
        // The panel stays visible even for "!:a", whose list is empty.
        EXPECT_FALSE(panel->navController()->view()->isHidden());
    }
    // Tags show after the "#" chip.
    panel->messageParser()->clearMatch();
    ASSERT_NO_FATAL_FAILURE(type(""));
    ASSERT_NO_FATAL_FAILURE(type("#"));
    ASSERT_TRUE(panel->textSelectController()->prefix());
    EXPECT_EQ(panel->textSelectController()->prefix()->string(), "#");
}

TEST_F(SuggestionsPanelTest, OnlyTheNewestTextsLookupIsShown) {
    // Enough users that the lookup of "@" alone answers after the one of
    // "@j" typed right behind it: both run side by side.
    fnd::Array users;
    // All of these are named Ulla Berg with ids u0 to u2999, so "@" matches them and "@j" does
    // not. A late answer for "@" would therefore show up at once in the rows.
    for (int n = 0; n < 3000; ++n) {
        auto user = store->itemInstanceForTypeName("User");
        ASSERT_TRUE(user);
        user->setValueForKey("userId", fnd::Value("u" + std::to_string(n)));
        user->setValueForKey("firstName", fnd::Value("Ulla"));
        user->setValueForKey("lastName", fnd::Value("Berg"));
        users.emplace_back(user);
    }
    ASSERT_TRUE(store->saveItemsFromArray(users));
    ASSERT_NO_FATAL_FAILURE(settle());

    // Nothing settles between the two calls, so the second lookup starts before the first answer
    // has been delivered.
    panel->updateSuggestions("@", false);
    panel->updateSuggestions("@j", false);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(rows(), std::vector<std::string>{"John Smith"});

    // An answer that comes after the match was given up shows nothing.
    panel->updateSuggestions("@ma", false);
    // The empty text ends the match while its lookup is under way. The rows stay as they were:
    // neither Mara Olsen appears nor is the old list emptied.
    panel->updateSuggestions("", false);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(rows(), std::vector<std::string>{"John Smith"});
}

TEST_F(SuggestionsPanelTest, EndingAMatchCompletesItToTheFirstRowAndSendingCollapses) {
    // The second space is what ends the match. The text "@j  " then becomes "@John Smith ", the
    // first row followed by one space.
    ASSERT_NO_FATAL_FAILURE(typeOn("@j  "));
    ASSERT_FALSE(heard->texts.empty());
    EXPECT_EQ(heard->texts.back(), "@John Smith ");
    EXPECT_EQ(height->constant(), 0);

    ASSERT_NO_FATAL_FAILURE(typeOn("hi @m"));
    EXPECT_TRUE(panel->messageParser()->match());
    // Reporting a needed height by hand makes the panel tall first, so that the collapse on
    // sending is a real change from 500 to 0.
    panel->textSelectViewControllerDidCalculateHeightNeeded(*panel->textSelectController(), 620);
    EXPECT_EQ(height->constant(), 500);
    ASSERT_NO_FATAL_FAILURE(type(panel->messageParser()->text(), true));
    EXPECT_EQ(height->constant(), 0);
}

TEST_F(SuggestionsPanelTest, AReferenceTakesATypeThenAnItemFromThePicker) {
    // Choosing a type row writes it and opens the picker over that type.
    ASSERT_NO_FATAL_FAILURE(typeOn("see !A"));
    // The chosen value replaces the typed "A" although it does not begin with it, so the row's
    // value decides and not the typed text.
    panel->textSelectViewControllerDidSelectValue(*panel->textSelectController(), "Order");
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_FALSE(heard->texts.empty());
    EXPECT_EQ(heard->texts.back(), "see !Order ");
    EXPECT_EQ(panel->navController()->topViewController(), panel->itemSelectViewController().get());
    EXPECT_EQ(panel->itemSelectViewController()->itemType(), "Order");

    // Ending a reference match completes it to the first type and a colon;
    // typing on past the colon keeps the picker and lists no types.
    panel->close();
    // Only the match is dropped. The parser keeps "see !Order ", so the next characters are added
    // to it, which explains the two spaces before "!Account".
    panel->messageParser()->clearMatch();
    ASSERT_NO_FATAL_FAILURE(typeOn(" !acc  "));
    EXPECT_EQ(heard->texts.back(), "see !Order  !Account: ");
    EXPECT_EQ(panel->itemSelectViewController()->itemType(), "Account");
    EXPECT_EQ(height->constant(), 200);
    // The picker is on top from here on, so these rows must be the same after another character is
    // typed.
    const auto before = rows();
    ASSERT_NO_FATAL_FAILURE(typeOn("x"));
    EXPECT_EQ(panel->navController()->topViewController(), panel->itemSelectViewController().get());
    EXPECT_EQ(height->constant(), 200);
    EXPECT_EQ(rows(), before);

    auto choose = panel->itemSelectViewController()->didSelectItem();
    ASSERT_TRUE(choose);
    choose(*panel->itemSelectViewController(), nullptr);  // Clear: nothing happens
    EXPECT_EQ(height->constant(), 200);
    choose(*panel->itemSelectViewController(), account);
    ASSERT_NO_FATAL_FAILURE(settle());
    // The item's client id takes the place of what followed the colon, the typed "x" included, and
    // a space closes the reference.
    EXPECT_EQ(heard->texts.back(), "see !Order  !Account:" + account->header()->clientId() + " ");
    EXPECT_EQ(panel->messageParser()->match(), std::nullopt);
    EXPECT_EQ(height->constant(), 0);
    EXPECT_EQ(panel->navController()->topViewController(), panel->textSelectController().get());
}

TEST_F(SuggestionsPanelTest, HeightsFollowTheListUpTo500) {
    // 620 is cut to 500, 132 passes unchanged and 0 collapses the panel. These values are exact as
    // float, so comparing them with a double is exact too.
    for (const auto& [needed, expected] :
         std::vector<std::pair<float, double>>{{620, 500}, {132, 132}, {0, 0}}) {
        panel->textSelectViewControllerDidCalculateHeightNeeded(*panel->textSelectController(), needed);
        EXPECT_EQ(height->constant(), expected);
    }
    EXPECT_EQ(panel->textSelectController()->maxHeight(), 5);
    EXPECT_EQ(panel->itemTypes(), (std::vector<std::string>{"Account", "Order", "account",
                                                            "\xC3\x81"
                                                            "cme"}));
    // A configuration whose "itemType" is not text is skipped.
    auto odd = store->itemInstanceForTypeName("DiscussionConfig");
    // The item is never saved; it is only appended to the panel's list. That makes five
    // configurations but still four types.
    odd->setDataDict(fnd::Dictionary{{"itemType", fnd::Value(7)}});
    auto configs = panel->discussionConfigs();
    configs.push_back(odd);
    panel->setDiscussionConfigs(configs);
    EXPECT_EQ(panel->itemTypes().size(), 4u);
}

TEST_F(SuggestionsPanelTest, TheRuntimeNameMakesAPanel) {
    auto made = fnd::ClassRegistry<ui::ViewController>::shared().make("TQKSuggestionsViewController");
    // The cast gives null both when nothing is made and when another class is made, so one check
    // covers both.
    EXPECT_NE(std::dynamic_pointer_cast<SuggestionsViewController>(made), nullptr);
}

}  // namespace
