// The older message cell over a real store, with the fixed text metrics:
// which side and colours a message takes, the bubble shrinking to its text,
// the date line, the orange chips over marked words, the sender popover and
// the row heights; and the bubble arrow's three directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/TQKDiscussionMessageBubbleArrowView.h"
#include "discussions/TQKMessageSenderPopoverViewController.h"
#include "discussions/TQKOrigDiscussionMessageTableViewCell.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/Image.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/ColorTQKExtensions.h"

namespace {

using OrigCell = tq::TQKOrigDiscussionMessageTableViewCell;

// Takes a std::string so that palette entries and literals both fit. value() makes a malformed
// colour end the test.
gfx::Color origHex(const std::string& hex) { return tq::ColorTQKExtensions::colorForHexString(hex).value(); }

// Drives one older cell through show() and reads the result from its outlets straight away; unlike
// the newer cell's fixture there is no queue to wait for. Here solo is the current user and mara
// the other sender. Tests configure the same cell repeatedly, so they also check that reuse undoes
// earlier state.
class OrigMessageCellTest : public discussionstest::DiscussionStoreFixture {
  protected:
    // The fixed measurer comes first, because the cell takes its original widths from the
    // interface when it is built and later layout compares text against them.
    void SetUp() override {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        // The odd capitals serve two tests: the mark must read "AM" and the popover "Ann Marie
        // Mcdonald".
        mara = saveItem("User", {{"userId", fnd::Value("mara")},
                                 {"firstName", fnd::Value("ann marie")},
                                 {"lastName", fnd::Value("mcDONALD")}});
        solo = saveItem("User", {{"userId", fnd::Value("solo")}});
        cell = OrigCell::fromInterface();
        ASSERT_TRUE(cell);
    }
    // Takes things down from the outside in: first the popover shown over the window, then the
    // window holding the cell, and the store last, since the items come from it.
    void TearDown() override {
        ui::PopoverController::resetForTesting();
        window.reset();
        DiscussionStoreFixture::TearDown();
    }
    // These messages carry their sender in the item's own userId field, not in the header. An
    // empty userId leaves the field unset, which is how the case without a sender id is made.
    std::shared_ptr<tq::TQMItem> message(const std::string& text, const std::string& userId) {
        auto item = store->itemInstanceForTypeName("Discussion");
        item->setValueForKey("message", fnd::Value(text));
        if (!userId.empty()) item->setValueForKey("userId", fnd::Value(userId));
        item->header()->setValueForKey("processedAt", fnd::Value(fnd::Date(1700000000)));
        return item;
    }
    // Configures the cell as the screen does: current user, message, sender.
    void show(const std::shared_ptr<tq::TQMItem>& item, const std::shared_ptr<tq::TQMItem>& sender,
              bool showingDate = true) {
        // solo is the current user, so a message counts as own when its userId is "solo". The
        // sender item is passed separately and may be null.
        cell->setCurrentUser(solo);
        cell->setDiscussion(item, false, showingDate);
        cell->setOtherUserItem(sender);
    }
    // Returns a reference into the cell, so each call reads the current views.
    const OrigCell::Outlets& o() const { return cell->outlets(); }

    std::shared_ptr<tq::TQMItem> mara, solo;
    std::shared_ptr<OrigCell> cell;
    // Stays null except in the popover test, the only one that puts the cell on screen.
    std::shared_ptr<ui::Window> window;
};

// Pins the numbers the other tests use as literals. Bubble and margins fill a 320 point row: 46 +
// 228 + 46. The label may be 212 wide, the bubble's 228 less the padding of 16. The date label's
// bottom edge, 20, is the distance the bubble moves when the date is hidden.
TEST_F(OrigMessageCellTest, TheInterfaceMeasuresWhatTheLayoutRulesRead) {
    EXPECT_EQ(cell->messageBubbleBackgroundViewTopConstraintOriginalConstant(), OrigCell::kBubbleTop);
    EXPECT_EQ(cell->originalMessageBubbleWidth(), 228);
    EXPECT_EQ(cell->maxMessageLabelSize().width, 212);
    EXPECT_EQ(cell->originalMessageBubbleLeadingTrailingConstant(), 46);
    EXPECT_EQ(cell->messageLabelPadding(), 16);
    EXPECT_EQ(o().dateLabel->frame().maxY(), 20);
    // Direction 0 belongs to the other user's arrow and 1 to the own one; the arrow test at the
    // end shows which half each fills.
    EXPECT_EQ(o().otherSenderArrowView->arrowDirection(), 0);
    EXPECT_EQ(o().otherSenderArrowView->fillColor(), origHex("#F2F2F2"));
    EXPECT_EQ(o().selfSenderArrowView->arrowDirection(), 1);
    EXPECT_EQ(o().selfSenderArrowView->fillColor(), origHex("#E1EFF7"));
}

// One cell goes through all three cases, so the views shown for the own message must be hidden
// again for the next. A message without a sender id is treated as another user's.
TEST_F(OrigMessageCellTest, OwnAndOtherMessagesSitOnTheirSidesAndShrinkToTheirText) {
    // "Hi" is 14 points wide: the bubble keeps 14 + 36 of its width on the
    // sender's side; the slack is 228 - 16 - 34 + 46 = 224.
    struct Case {
        const char* name;
        std::string userId;
        bool own;
        const char* bubble;
        // The sender's side keeps the original 46 and the opposite side takes up the slack.
        double leading, trailing;
    };
    for (const Case& c : {Case{"own", "solo", true, "#E1EFF7", 224, 46},
                          Case{"another user's", "mara", false, "#F2F2F2", 46, 224},
                          Case{"without a sender id", "", false, "#F2F2F2", 46, 224}}) {
        SCOPED_TRACE(c.name);
        // An own message is shown without a sender item, which must not matter to the side it
        // takes.
        show(message("Hi", c.userId), c.own ? nullptr : mara);
        EXPECT_EQ(cell->isOwnMessage(), c.own);
        EXPECT_EQ(o().selfSenderView->isHidden(), !c.own);
        EXPECT_EQ(o().selfSenderArrowView->isHidden(), !c.own);
        EXPECT_EQ(o().otherSenderView->isHidden(), c.own);
        EXPECT_EQ(o().otherSenderArrowView->isHidden(), c.own);
        EXPECT_EQ(o().messageBubbleBackgroundView->backgroundColor(), origHex(c.bubble));
        EXPECT_EQ(cell->leadingMessageBubbleConstraint()->constant(), c.leading);
        EXPECT_EQ(cell->trailingMessageBubbleConstraint()->constant(), c.trailing);
        // The frame confirms that the two constants were laid out: 320 - 224 - 46 leaves 50.
        EXPECT_EQ(o().messageBubbleBackgroundView->frame().width(), 50);
        EXPECT_EQ(o().messageLabel->text(), "Hi");
    }
}

// The colour must depend on the sender item alone: it stays the same for another text, falls back
// to the first palette entry without an item, and follows the hash otherwise.
TEST_F(OrigMessageCellTest, TheMarkShowsInitialsInOneColourPerSender) {
    show(message("Hi", "mara"), mara);
    EXPECT_EQ(o().otherSenderNameLabel->text(), "AM");
    const auto maraColour = o().otherSenderView->backgroundColor();
    // The hash is reduced modulo 16 to index the palette, so two senders can share a colour but
    // one sender keeps the same one.
    EXPECT_EQ(maraColour, origHex(OrigCell::senderPalette()[mara->hash() % 16]));
    show(message("Hello again", "mara"), mara);
    EXPECT_EQ(o().otherSenderView->backgroundColor(), maraColour);

    // No sender item: no initials and the first colour.
    show(message("Hi", "ghost"), nullptr);
    EXPECT_EQ(o().otherSenderNameLabel->text(), "");
    EXPECT_EQ(o().otherSenderView->backgroundColor(), origHex("#8cd37e"));

    // A sender whose id hashes to 7 modulo 16 takes "#2fcea6".
    std::shared_ptr<tq::TQMItem> seventh;
    // The hash of an id is not known in advance, so users are saved until one fits. About one in
    // sixteen should, if hashes spread evenly, which makes 200 tries ample.
    for (int i = 0; i < 200 && !seventh; ++i) {
        auto user = saveItem("User", {{"userId", fnd::Value("user" + std::to_string(i))}});
        if (user->hash() % 16 == 7) seventh = user;
    }
    // Without a match the next lines would quietly test the null sender again, so the search has
    // to succeed.
    ASSERT_TRUE(seventh);
    // The message names "someone", who is not the user passed in, which shows that the colour
    // follows the item and not the id in the message.
    show(message("Hi", "someone"), seventh);
    EXPECT_EQ(o().otherSenderView->backgroundColor(), origHex("#2fcea6"));
}

// Checks both the constraint and the resulting frame, then shows the date again on the same cell.
// The constant must return exactly to kBubbleTop, so it has to be set from the original and not
// adjusted step by step.
TEST_F(OrigMessageCellTest, HidingTheDateLineMovesTheBubbleUpByTheDateLabelsBottomEdge) {
    show(message("Hi", "mara"), mara, false);
    EXPECT_TRUE(o().dateLabel->isHidden());
    EXPECT_EQ(cell->messageBubbleBackgroundViewTopConstraint()->constant(), OrigCell::kBubbleTop - 20);
    EXPECT_EQ(o().messageBubbleBackgroundView->frame().origin.y, OrigCell::kBubbleTop - 20);
    show(message("Hi", "mara"), mara, true);
    EXPECT_FALSE(o().dateLabel->isHidden());
    EXPECT_FALSE(o().dateLabel->text().empty());
    EXPECT_EQ(cell->messageBubbleBackgroundViewTopConstraint()->constant(), OrigCell::kBubbleTop);
}

// Chips are buttons laid over the label as its subviews, one for each marked word and in text
// order. The second message has no marks, so the chips of the first must be removed.
TEST_F(OrigMessageCellTest, MarkedWordsGetOrangeChipsThatAReusedCellDrops) {
    const std::string text = "Ping @marta on #launch for !Account:A1 today";
    show(message(text, "mara"), mara);
    const auto& label = *o().messageLabel;
    const auto& chips = label.subviews();
    // Has to be fatal, because the loop uses the chip index to read words.
    ASSERT_EQ(chips.size(), 3u);
    const std::vector<std::string> words{"@marta", "#launch", "!Account:A1"};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(words[i]);
        auto chip = std::dynamic_pointer_cast<ui::Button>(chips[i]);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->titleLabel().text(), words[i]);
        EXPECT_EQ(chip->backgroundColor(), gfx::Color::rgba(1.0, 149.0 / 255.0, 0.0));
        // The text is plain ASCII, so the byte offset from find() is also the character offset the
        // label expects: "@marta" starts at 5 and is 6 long.
        const auto start = text.find(words[i]);
        const fnd::Rect word = label.boundingRectForCharacterRange({start, words[i].size()});
        // A chip reaches 3 points past its word on either side, hence 3 less for the origin and 6
        // more for the width. Vertically it matches the word exactly.
        EXPECT_DOUBLE_EQ(chip->frame().origin.x, word.origin.x - 3);
        EXPECT_DOUBLE_EQ(chip->frame().width(), word.width() + 6);
        EXPECT_DOUBLE_EQ(chip->frame().origin.y, word.origin.y);
        EXPECT_DOUBLE_EQ(chip->frame().height(), word.height());
    }
    show(message("plain words only", "mara"), mara);
    EXPECT_TRUE(o().messageLabel->subviews().empty());
}

// Needs a real window because the popover is presented on screen. The cell is placed at y 200,
// leaving room above it for a popover whose arrow points down at the mark.
TEST_F(OrigMessageCellTest, TheSenderMarkOpensAPopoverWithTheFullName) {
    window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    cell->setFrame({0, 200, 320, 100});
    window->addSubview(cell);
    show(message("Hi", "mara"), mara);
    o().otherSenderView->sendActions(ui::ControlEventTouchUpInside);
    auto popover = ui::PopoverController::current();
    ASSERT_TRUE(popover);
    // The popover on screen must be the one the cell itself holds, not a second instance.
    EXPECT_EQ(popover, cell->senderPopover());
    EXPECT_EQ(popover->arrows(), ui::PopoverArrowDown);
    EXPECT_EQ(popover->backgroundColor(), gfx::Color::white(0));
    EXPECT_EQ(popover->anchorRect(), o().otherSenderView->frame());
    auto content = std::dynamic_pointer_cast<tq::TQKMessageSenderPopoverViewController>(popover->content());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->nameLabel()->text(), "Ann Marie Mcdonald");
    const auto name = content->nameLabel()->frame().size;
    // The label's size is read after layout, so the 40 points of margin in each direction are
    // checked against the name actually shown.
    EXPECT_EQ(content->preferredContentSize(), (fnd::Size{name.width + 40, name.height + 40}));
}

// A row is its text lines plus a fixed part: 60 points with the date and 40 without, the
// difference being the date label's 20. Collapsed, ten lines count as four, while three lines keep
// their own height and are not padded to four.
TEST_F(OrigMessageCellTest, RowHeightsKeepFourLinesUnlessExpanded) {
    const double line = gfx::Font::system(14).lineHeight();
    // Joins n short lines with line breaks and no trailing one, so lines(3) measures exactly three
    // lines. Each is short enough not to wrap.
    auto lines = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
        return text;
    };
    struct Case {
        int lines;
        bool expanded, showingDate;
        double expected;
    };
    for (const Case& c : {Case{10, false, true, 4 * line + 60}, Case{10, true, true, 10 * line + 60},
                          Case{3, false, true, 3 * line + 60}, Case{3, false, false, 3 * line + 40},
                          Case{10, true, false, 10 * line + 40}}) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.expanded ? " expanded" : " collapsed") +
                     (c.showingDate ? " with date" : " without date"));
        // A small tolerance absorbs rounding in the sums of line heights.
        EXPECT_NEAR(OrigCell::cellHeightToFitMessage(message(lines(c.lines), "mara"), c.expanded, c.showingDate),
                    c.expected, 0.01);
    }
}

// Draws the arrow into an image and samples four points. In the 20 by 20 square direction 0 fills
// where y < x, so (17, 10) is inside and (3, 10) outside. Direction 1 fills where x + y < 20,
// which swaps the two. Both include (10, 3) and exclude (10, 18); direction 2 draws nothing.
TEST_F(OrigMessageCellTest, TheArrowFillsItsHalfForDirectionsZeroAndOneAndNothingElse) {
    // Direction 0 fills the half above the falling diagonal, 1 the half above
    // the rising one; the points below lie clearly inside or outside each.
    struct Case {
        std::int64_t direction;
        bool right, left, top, bottom;
    };
    for (const Case& c : {Case{0, true, false, true, false}, Case{1, false, true, true, false},
                          Case{2, false, false, false, false}}) {
        SCOPED_TRACE(c.direction);
        auto arrow = std::make_shared<tq::TQKDiscussionMessageBubbleArrowView>(fnd::Rect{0, 0, 20, 20});
        arrow->setFillColor(gfx::Color::rgba(1, 0, 0));
        arrow->setArrowDirection(c.direction);
        // Scale 1 makes one pixel equal one point, so the sample positions below are view
        // coordinates.
        const auto image = ui::Renderer::imageOf(*arrow, 1.0);
        // Thresholds instead of exact values tolerate smoothed edges, and the alpha check keeps an
        // undrawn pixel from counting as filled.
        auto red = [&](int x, int y) {
            const auto pixel = image.pixelAt(x, y);
            return pixel.alpha() > 0.5 && pixel.red() > 0.5 && pixel.green() < 0.5;
        };
        EXPECT_EQ(red(17, 10), c.right);
        EXPECT_EQ(red(3, 10), c.left);
        EXPECT_EQ(red(10, 3), c.top);
        EXPECT_EQ(red(10, 18), c.bottom);
    }
}

}  // namespace
