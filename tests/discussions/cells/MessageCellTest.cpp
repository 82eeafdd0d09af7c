// The message cell over a real store: sender marks, reply modes, the date
// line, token colours at UTF-16 ranges, attachment rows, reuse, taps and the
// row height rule. Text is measured with the fixed test metrics.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "discussions/DiscussionStoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionMediaThumbnails.h"
#include "discussions/MessageParser.h"
#include "discussions/TQKDiscussionMessageBubbleArrowView.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "discussions/TQKMessageSenderPopoverViewController.h"
#include "forms/views/TQKVerticalStackView.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/TQKStyleManager.h"

namespace {

using Cell = tq::TQKDiscussionMessageTableViewCell;

// The type behind the !MediaAbstract:<id> references in the message texts below. mediaId is its
// primary key, so "m1" in a text names the item saved with that mediaId. The tests rely on the
// base fixture for User and Message and add only this type themselves.
inline const char* kMediaAbstractSchema = R"({"type":"MediaAbstract","category":"media","community":"north",
  "fields":[{"name":"mediaId","dataType":"string","primary":true},{"name":"fileName","dataType":"string"}]})";

// Stands in for the thumbnail loader. Nothing counts as cached and neither callback is ever
// invoked, so a row asking for its image leaves its media id in requested and gets nothing back.
// Ids repeat when a row asks again, so compare them as a set or only test for emptiness.
class MessageCellThumbnails : public tq::DiscussionMediaThumbnails {
  public:
    bool isThumbnailCached(const std::string&) const override { return false; }
    void thumbnailForMediaId(const std::string& mediaId, Completion, Failure) override { requested.push_back(mediaId); }
    std::vector<std::string> requested;
};

// Turns each delegate callback into a short string, so one vector comparison checks kind, order
// and count of the taps together. The reply mode is written as its raw number, and a token without
// display text is written as "token ?".
class MessageCellCalls : public tq::TQKDiscussionMessageTableViewCellDelegate {
  public:
    void replyButtonPressed(Cell&, const std::shared_ptr<tq::TQMItem>&, ui::Button&, tq::CellReplyMode mode) override {
        calls.push_back("reply " + std::to_string(static_cast<int>(mode)));
    }
    void textViewWasTapped(Cell&, const std::shared_ptr<tq::TQMItem>&) override { calls.push_back("text"); }
    void tokenWasPressed(Cell&, const tq::MessageToken& token, const fnd::Rect&) override {
        calls.push_back("token " + token.displayText.value_or("?"));
    }
    std::vector<std::string> calls;
};

// Calls value() on the parse result, so a mistyped literal ends the test instead of being compared
// as some default colour.
gfx::Color hexColor(const char* hex) { return tq::TQKStyleManager::colorFromString(hex).value(); }

// Holds one cell that a test may configure several times, so state left over from an earlier
// message shows up as a failure. Data flows from message() through show() into the cell, whose
// parse finishes on other queues; read the cell only after settle() has run. The thumbnails and
// calls objects are shared with the code under test and are where its side effects are observed.
class MessageCellTest : public discussionstest::DiscussionStoreFixture {
  protected:
    // The measurer and the thumbnail recorder are installed before the cell is built, so no layout
    // or row loading can use the real ones.
    void SetUp() override {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        DiscussionStoreFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before store is used.
        if (HasFatalFailure()) return;
        // The schema has to be registered before the two MediaAbstract items below can be saved.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kMediaAbstractSchema}));
        tq::DiscussionMediaThumbnails::setShared(thumbnails);
        mara = saveItem("User", {{"userId", fnd::Value("mara")},
                                 {"firstName", fnd::Value("Mara")},
                                 {"lastName", fnd::Value("Olsen")}});
        // Has no last name on purpose: the mark then shows the single letter "S" and the full name
        // comes out as "Solo " with a trailing blank.
        solo = saveItem("User", {{"userId", fnd::Value("solo")}, {"firstName", fnd::Value("Solo")}});
        saveItem("MediaAbstract", {{"mediaId", fnd::Value("m1")}, {"fileName", fnd::Value("one.jpg")}});
        saveItem("MediaAbstract", {{"mediaId", fnd::Value("m2")}, {"fileName", fnd::Value("two.jpg")}});
        cell = Cell::fromInterface();
        ASSERT_TRUE(cell);
        cell->setDelegate(calls);
    }
    // The shared loader is global, so it is cleared here to keep this test's recorder from serving
    // the next one.
    void TearDown() override {
        tq::DiscussionMediaThumbnails::setShared(nullptr);
        DiscussionStoreFixture::TearDown();
    }
    // Builds a message in memory without saving it. The author goes into the header as createdBy,
    // which show() reads back to pick the sender item. The fixed processedAt, 22:13:20 UTC on 14
    // November 2023, gives the date line a known text.
    std::shared_ptr<tq::TQMItem> message(const std::string& text, const std::string& author = "solo") {
        auto item = store->itemInstanceForTypeName("Message");
        item->setValueForKey("message", fnd::Value(text));
        item->header()->setValueForKey("createdBy", fnd::Value(author));
        item->header()->setValueForKey("processedAt", fnd::Value(fnd::Date(1700000000)));
        return item;
    }
    // Configures the cell as the screen does and lets its parse land.
    void show(const std::shared_ptr<tq::TQMItem>& item, bool showingDate = true) {
        // mara is the current user throughout, so a message by "mara" is the cell's own and one by
        // "solo" is somebody else's.
        cell->setCurrentUser(mara);
        cell->setDiscussion(item, false, showingDate);
        // Every author other than "mara" is shown with the solo item, so a test that needs a third
        // sender has to configure the cell itself.
        cell->setOtherUserItem(item->header()->valueForKey("createdBy").string() == "mara" ? mara : solo);
        settle();
    }
    // Lets the store's queue finish while the main queue keeps what it was sent.
    static void waitForStoreQueueOnly() {
        // Polls for at most five seconds, so a stuck block fails the test rather than hanging it.
        // The main queue is deliberately not drained here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fnd::DispatchQueue::outstandingBlocksForTesting() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // ASSERT leaves only this helper; the caller needs ASSERT_NO_FATAL_FAILURE to stop as
        // well.
        ASSERT_EQ(fnd::DispatchQueue::outstandingBlocksForTesting(), 0u);
    }
    // One round lets background work finish and then runs what it sent to the main queue. Those
    // main queue blocks may start background work of their own, so a second round follows; a
    // longer chain of hops would need more rounds.
    void settle() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }

    // Created with the fixture object, so the recorder exists before SetUp installs it and the
    // test can read it after the cell has used it.
    std::shared_ptr<MessageCellThumbnails> thumbnails = std::make_shared<MessageCellThumbnails>();
    std::shared_ptr<MessageCellCalls> calls = std::make_shared<MessageCellCalls>();
    std::shared_ptr<tq::TQMItem> mara, solo;
    std::shared_ptr<Cell> cell;
};

// Shows an own message and then another user's in the same cell, so every mark and colour of the
// first must be replaced, not merely set once. The arrow is expected in the bubble's colour both
// times.
TEST_F(MessageCellTest, OwnAndOtherMessagesTakeTheirMarksAndColours) {
    show(message("hello", "mara"));
    EXPECT_EQ(cell->senderNameLabel()->text(), "You");
    EXPECT_EQ(cell->senderView()->backgroundColor(), hexColor("#009DE0"));
    EXPECT_EQ(cell->messageBubbleBackgroundView()->backgroundColor(), hexColor("#E1EFF7"));
    EXPECT_EQ(cell->senderArrowView()->fillColor(), hexColor("#E1EFF7"));

    show(message("hello", "solo"));
    EXPECT_EQ(cell->senderNameLabel()->text(), "S");
    EXPECT_EQ(cell->messageBubbleBackgroundView()->backgroundColor(), hexColor("#F2F2F2"));
    EXPECT_EQ(cell->senderArrowView()->fillColor(), hexColor("#F2F2F2"));
    // The index is computed from solo's actual hash, so the check holds whatever that hash is. The
    // cast to a signed value can turn a large hash negative, which is why the index function must
    // cope with negative input.
    const auto index = Cell::senderColorIndexForHash(static_cast<std::int64_t>(solo->hash()));
    EXPECT_EQ(cell->senderView()->backgroundColor(), hexColor(Cell::senderPalette()[index].c_str()));
}

// Covers the fallbacks for initials. A missing first name is replaced by the start of the user id
// ("x" with "Berg" gives "XB"), and a missing last name by the part after the dot ("john.smith"
// gives "JS"). Without a dot only one letter remains. The last case mixes both sources and needs
// an upper case beyond ASCII: the two bytes of é become the two bytes of É.
TEST_F(MessageCellTest, InitialsAndPaletteIndexes) {
    struct Case {
        fnd::Dictionary fields;
        std::string initials;
    } cases[] = {
        {{{"firstName", fnd::Value("anna")}, {"lastName", fnd::Value("berg")}, {"userId", fnd::Value("u1")}}, "AB"},
        {{{"userId", fnd::Value("john.smith")}}, "JS"},
        {{{"userId", fnd::Value("jsmith")}}, "J"},
        {{{"lastName", fnd::Value("Berg")}, {"userId", fnd::Value("x")}}, "XB"},
        {{{"firstName", fnd::Value("\xC3\xA9lise")}, {"userId", fnd::Value("e.z")}}, "\xC3\x89Z"},
    };
    for (const auto& c : cases) {
        // An unsaved instance is enough, since the initials are worked out from the item's fields
        // alone.
        auto user = store->itemInstanceForTypeName("User");
        for (const auto& [name, value] : c.fields) user->setValueForKey(name, value);
        EXPECT_EQ(Cell::initialsForUser(user), c.initials);
    }
    EXPECT_EQ(Cell::initialsForUser(nullptr), "");
    // 35 is 2 * 16 + 3, so it lands on 3, and 16 wraps round to 0. In C++ -35 % 16 is -3, which
    // could not index the palette, so the sign has to be dropped: -35 also gives 3.
    EXPECT_EQ(Cell::senderColorIndexForHash(35), 3u);
    EXPECT_EQ(Cell::senderColorIndexForHash(-35), 3u);
    EXPECT_EQ(Cell::senderColorIndexForHash(16), 0u);
    EXPECT_EQ(Cell::senderPalette()[3], "#ffe06f");
}

// Runs every case through the same cell, and the order matters: the final case follows the
// sub-message, so it passes only if the cell puts the wide inset back. Being a sub-message
// outranks the reply mode, as the fourth case hides the button even though its mode is reply.
TEST_F(MessageCellTest, ReplyModesSubMessagesAndTheDateLine) {
    struct Case {
        tq::CellReplyMode mode;
        bool sub;
        bool buttonHidden;
        std::string title;
        double leading;
    } cases[] = {
        {tq::CellReplyMode::reply, false, false, "Reply", Cell::kLeadingConstant},
        {tq::CellReplyMode::cancel, false, false, "Cancel", Cell::kLeadingConstant},
        {tq::CellReplyMode::none, false, true, "", Cell::kLeadingConstant},
        {tq::CellReplyMode::reply, true, true, "", Cell::kSubMessageLeading},
        // A reused cell showing a message that is not a reply gets its inset back.
        {tq::CellReplyMode::reply, false, false, "Reply", Cell::kLeadingConstant},
    };
    for (const auto& c : cases) {
        // Both settings go in before show(), so the checks see them together with a freshly
        // configured message.
        cell->setIsSubMessage(c.sub);
        cell->setReplyMode(c.mode);
        show(message("hi"));
        EXPECT_EQ(cell->replyButton()->isHidden(), c.buttonHidden);
        // The title is compared only while the button is visible; what a hidden button keeps as
        // its title is left open.
        if (!c.buttonHidden) { EXPECT_EQ(cell->replyButton()->title().value_or(""), c.title); }
        EXPECT_EQ(cell->leadingContentConstraint()->constant(), c.leading);
    }
    // The highest valid raw value is 2; 3 is outside the enum and must give an empty result rather
    // than an undefined mode.
    EXPECT_EQ(tq::cellReplyModeFromRawValue(2), tq::CellReplyMode::cancel);
    EXPECT_FALSE(tq::cellReplyModeFromRawValue(3));

    // The constant the cell remembered from its interface. Hiding and showing the date are both
    // measured against it, so repeated reuse cannot make the bubble drift.
    const double saved = cell->messageBubbleBackgroundViewTopConstraintOriginalConstant();
    show(message("hi"), false);
    EXPECT_TRUE(cell->dateLabel()->isHidden());
    // With the date hidden the bubble moves up by the label's bottom edge, which closes the gap
    // the label leaves. The hidden label still has a frame to read.
    EXPECT_EQ(cell->messageBubbleBackgroundViewTopConstraint()->constant(), saved - cell->dateLabel()->frame().maxY());
    show(message("hi"), true);
    EXPECT_FALSE(cell->dateLabel()->isHidden());
    EXPECT_EQ(cell->messageBubbleBackgroundViewTopConstraint()->constant(), saved);
    // The bytes before PM are U+202F, the narrow no-break space, so an ordinary blank would not
    // match. The hour is the UTC one, 22:13.
    EXPECT_EQ(cell->dateLabel()->text(), "Nov 14, 2023, 10:13\xE2\x80\xAF" "PM");
}

// Checks that token offsets count UTF-16 units rather than bytes or code points. In the shown text
// the blank is unit 0, the emoji takes 1 to 4 and the next blank 5, so "#tag" covers 6 to 9.
TEST_F(MessageCellTest, TokenColoursLandAtUtf16RangesBehindAnEmojiWithSkinTone) {
    // " 👍🏽 #tag @mara": the thumb with its tone is four UTF-16 units.
    show(message("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD #tag @mara"));
    const auto& storage = cell->messageTextView()->attributedText();
    struct Run {
        // A position inside the run to look up. The first two lie past the run's start, so the
        // effective range has to be found in both directions.
        std::uint64_t at;
        // The full extent of the run around that position. {0, 6} is blank, emoji and blank
        // together. The mention's ten units match the length of "Mara Olsen", not the five of the
        // typed "@mara".
        fnd::Range range;
        std::optional<gfx::Color> background;
    } runs[] = {
        {1, {0, 6}, gfx::Color::white(0, 0)},
        {7, {6, 4}, tq::MessageParser::backgroundColorForTokenType(tq::TokenHash{"tag"})},
        {11, {11, 10}, tq::MessageParser::backgroundColorForTokenType(tq::TokenMention{"mara"})},
    };
    for (const auto& r : runs) {
        fnd::Range effective{0, 0};
        // Fills effective with the whole run sharing these attributes, so a colour that spills one
        // unit into its neighbour fails the range check even when the colour at the probe is
        // right.
        const auto attributes = storage.attributesAt(r.at, &effective);
        EXPECT_EQ(effective, r.range) << r.at;
        EXPECT_EQ(attributes.backgroundColor, r.background) << r.at;
    }
}

// Begins with a message that has two attachments, then replays a race: a parse result for an old
// message arriving after the cell has moved on.
TEST_F(MessageCellTest, MediaReferencesBecomeRowsAndAReusedCellShowsOnlyItsNewMessage) {
    show(message("see !MediaAbstract:m1 !MediaAbstract:m2"));
    // The attachment column is 150 wide when there are rows; the end of this test expects 10 once
    // there are none.
    EXPECT_EQ(cell->attachmentStackViewWidthConstraint()->constant(), 150);
    EXPECT_EQ(cell->attachmentStackView()->arrangedSubviews().size(), 2u);
    // Every rendering (one per layout pass) loads its rows again.
    EXPECT_EQ(std::set<std::string>(thumbnails->requested.begin(), thumbnails->requested.end()),
              (std::set<std::string>{"m1", "m2"}));

    // The first message's parse result waits on the main queue when the
    // cell is reused for the second.
    thumbnails->requested.clear();
    // show() is avoided here because it settles, and the first result would then be delivered
    // before the cell is reused.
    cell->setDiscussion(message("!MediaAbstract:m1 first"), false, true);
    cell->setOtherUserItem(solo);
    // After this the first parse is finished but not delivered, which fixes an order that would
    // otherwise depend on thread timing.
    ASSERT_NO_FATAL_FAILURE(waitForStoreQueueOnly());
    cell->setDiscussion(message("plain second"), false, true);
    cell->setOtherUserItem(solo);
    settle();
    EXPECT_EQ(cell->messageTextView()->text(), " plain second");
    // An old result that was still applied would have asked for m1 again, so an empty list proves
    // it was dropped and not just overwritten later.
    EXPECT_TRUE(thumbnails->requested.empty());
    EXPECT_EQ(cell->attachmentStackViewWidthConstraint()->constant(), 10);
}

// Taps three characters of " hi #tag there" by position. Index 5 is the "t" inside the tag and
// reports the token; index 1, the "h", is plain text; the last character, index 13, is the
// boundary where a hit test could run past the end.
TEST_F(MessageCellTest, TapsReportTokensTextAndTheLastCharacter) {
    show(message("hi #tag there"));
    auto& textView = *cell->messageTextView();
    // The layout manager answers in text container coordinates while the tap is given in the text
    // view's, so the container inset is added to both axes.
    auto centreOf = [&](fnd::Range range) {
        const fnd::Rect rect = textView.layoutManager().boundingRect(range);
        return fnd::Point{rect.origin.x + rect.size.width / 2 + textView.textContainerInset().left,
                          rect.origin.y + rect.size.height / 2 + textView.textContainerInset().top};
    };
    const std::uint64_t length = textView.attributedText().length();  // " hi #tag there"
    cell->textViewTappedAt(centreOf({5, 1}));
    cell->textViewTappedAt(centreOf({1, 1}));
    cell->textViewTappedAt(centreOf({length - 1, 1}));
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"token #tag", "text", "text"}));

    calls->calls.clear();
    // The test never sets a reply mode, so this is the mode a new cell starts with, reported by
    // its raw value 1.
    cell->replyButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"reply 1"}));
}

// Checks the static height rule, which needs no configured cell. Text or attachments may take up
// to 141 points while collapsed and their full height when expanded.
TEST_F(MessageCellTest, RowHeightsFollowTextAttachmentsAndExpansion) {
    // The part of the row outside the text view. Adding it to an expected content height keeps the
    // cases independent of the cell's fixed margins.
    const double chrome = Cell::kCellHeight - Cell::kTextViewHeight;
    // Long enough to exceed the collapsed cap, and without blanks, so it also has to wrap inside a
    // word.
    const std::string longText(600, 'w');
    struct Case {
        std::string text;
        bool expanded;
        double height;  // < 0: more than the collapsed cap
    } cases[] = {
        // Two references; m9 is not in the store and still counts.
        {"!MediaAbstract:m1 !MediaAbstract:m9", true, chrome + 280},
        {"!MediaAbstract:m1 !MediaAbstract:m9", false, chrome + 141},
        {longText, false, chrome + 141},
        {longText, true, -1},
    };
    for (const auto& c : cases) {
        const double height = Cell::cellHeightToFitMessage(message(c.text), c.expanded, true);
        // A negative height marks the case where only growth past the cap is checked, because the
        // exact value depends on how the text wraps.
        if (c.height < 0) {
            EXPECT_GT(height, chrome + 141) << c.text;
        } else {
            EXPECT_EQ(height, c.height) << c.text;
        }
        // The last argument must make no difference here; each case is measured with it on and
        // off.
        EXPECT_EQ(height, Cell::cellHeightToFitMessage(message(c.text), c.expanded, false)) << c.text;
    }
    const double shortHeight = Cell::cellHeightToFitMessage(message("hi"), true, true);
    EXPECT_LT(shortHeight, chrome + 141);
    // Heights are whole points, so stacked rows do not start at fractions of a point.
    EXPECT_EQ(shortHeight, std::round(shortHeight));
}

}  // namespace

namespace {

// Follows a tap on the sender mark through to the popover's content, anchor and size, for a name
// with odd capitals and for one without a last name.
TEST_F(MessageCellTest, TheSenderMarkOpensAPopoverWithTheSendersFullName) {
    struct Case {
        std::shared_ptr<tq::TQMItem> sender;
        std::string name;
    };
    // Each word is expected with one capital and the rest in lower case, so "mcDONALD" has to
    // become "Mcdonald".
    auto oddCase = saveItem("User", {{"userId", fnd::Value("amm")},
                                     {"firstName", fnd::Value("ann marie")},
                                     {"lastName", fnd::Value("mcDONALD")}});
    const std::vector<Case> cases = {
        {oddCase, "Ann Marie Mcdonald"},
        {solo, "Solo "},  // a missing part is empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Configured by hand instead of through show(), which could only pass mara or solo as the
        // sender.
        cell->setCurrentUser(mara);
        cell->setDiscussion(message("hello", c.sender->valueForKey("userId").string()), false, true);
        cell->setOtherUserItem(c.sender);
        settle();
        cell->senderView()->sendActions(ui::ControlEventTouchUpInside);
        // The open popover is global state, so it is fetched from the controller and not from the
        // cell.
        auto popover = ui::PopoverController::current();
        ASSERT_TRUE(popover);
        auto content = std::dynamic_pointer_cast<tq::TQKMessageSenderPopoverViewController>(popover->content());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->userItem(), c.sender);
        EXPECT_EQ(content->nameLabel()->text(), c.name);
        EXPECT_EQ(popover->backgroundColor(), gfx::Color::white(0));
        EXPECT_EQ(popover->anchorView().get(), cell.get());
        // The rectangle is the mark's frame within the cell, so it makes sense only together with
        // the cell as anchor view, checked just above.
        EXPECT_EQ(popover->anchorRect(), cell->senderView()->frame());
        // The popover asks for the name's size and 40 points around it.
        const fnd::Size label = content->nameLabel()->frame().size;
        EXPECT_GT(label.width, 0);
        EXPECT_EQ(popover->contentSize().width, label.width + 40);
        EXPECT_EQ(popover->contentSize().height, label.height + 40);
        // Closed without animation so that the next round finds its own popover as the current
        // one.
        popover->dismiss(false);
    }
    // Without a sender item the name is blank.
    EXPECT_EQ(tq::TQKMessageSenderPopoverViewController::fullNameOfUser(nullptr), " ");
    ui::PopoverController::resetForTesting();
}

}  // namespace
