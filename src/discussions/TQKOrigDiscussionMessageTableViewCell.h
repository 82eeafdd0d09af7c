#pragma once
// One message of the older discussion screen as a chat bubble: the user's
// own messages lean right with a plain mark, other users' lean left with a
// coloured mark holding the sender's initials; an optional date line above
// the bubble; marked words of the text covered by orange chips. A tap on
// another user's mark shows the sender's full name in a popover.
//
// The cell is laid out in code from a few constraint constants, as its
// interface file would: the bubble's top, leading and trailing distances.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateFormatter.h"
#include "graphics/Color.h"
#include "ui/TableViewCell.h"

namespace ui {
class Button;
class Label;
class LayoutConstraint;
class PopoverController;
}  // namespace ui

namespace tq {

class TQMItem;
class TQKDiscussionMessageBubbleArrowView;

class TQKOrigDiscussionMessageTableViewCell : public ui::TableViewCell {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    static constexpr const char* kInterfaceName = "TQKOrigDiscussionMessageTableViewCell";
    static constexpr const char* kReuseIdentifier = "DiscussionCell";
    // The interface's numbers (points). The cell is kCellWidth x kCellHeight
    // with a message label kLabelHeight high, so the chrome of a row (the
    // cell's height without its text) is 60. The date line sits at
    // kDateLabelTop, kDateLabelHeight high (bottom edge 20); the bubble starts
    // kBubbleTop from the top and ends kBubbleBottomMargin above the bottom;
    // the label sits kLabelInset inside the bubble on every side. The marks
    // (kMarkSize square) sit kMarkInset from the cell's edges, each with its
    // arrow (kArrowWidth wide) towards the bubble, so the bubble keeps
    // kBubbleSideConstant from either edge: 228 wide, its label 212.
    static constexpr double kCellWidth = 320;
    static constexpr double kCellHeight = 100;
    static constexpr double kLabelHeight = 40;
    static constexpr double kDateLabelTop = 4;
    static constexpr double kDateLabelHeight = 16;
    static constexpr double kBubbleTop = 24;
    static constexpr double kBubbleBottomMargin = 20;
    static constexpr double kLabelInset = 8;
    static constexpr double kMarkSize = 30;
    static constexpr double kMarkInset = 8;
    static constexpr double kArrowWidth = 8;
    static constexpr double kArrowHeight = 12;
    static constexpr double kBubbleSideConstant = kMarkInset + kMarkSize + kArrowWidth;
    // A collapsed message shows at most this many lines.
    static constexpr int kCollapsedLines = 4;

    static constexpr const char* kSelfBubbleColor = "#E1EFF7";
    static constexpr const char* kOtherBubbleColor = "#F2F2F2";
    // The sender mark colours, by the sender item's hash modulo 16.
    static const std::vector<std::string>& senderPalette();

    explicit TQKOrigDiscussionMessageTableViewCell(const std::string& reuseIdentifier = kReuseIdentifier);
    ~TQKOrigDiscussionMessageTableViewCell() override;

    // Registers the interface in the framework bundle (once).
    static void registerInterface();
    static std::shared_ptr<TQKOrigDiscussionMessageTableViewCell> fromInterface();

    struct Outlets {
        std::shared_ptr<ui::View> messageBubbleBackgroundView;
        std::shared_ptr<ui::Label> messageLabel;
        std::shared_ptr<ui::Label> dateLabel;
        std::shared_ptr<ui::Button> otherSenderView;
        std::shared_ptr<ui::Label> otherSenderNameLabel;
        std::shared_ptr<TQKDiscussionMessageBubbleArrowView> otherSenderArrowView;
        std::shared_ptr<ui::View> selfSenderView;
        std::shared_ptr<ui::Label> selfSenderTextLabel;
        std::shared_ptr<TQKDiscussionMessageBubbleArrowView> selfSenderArrowView;
    };
    // Connects the interface's views, styles them and takes the measurements.
    void awakeWithOutlets(Outlets outlets);

    // ---- Outlets
    const Outlets& outlets() const { return outlets_; }
    const std::shared_ptr<ui::LayoutConstraint>& messageBubbleBackgroundViewTopConstraint() const {
        return bubbleTopConstraint_;
    }
    const std::shared_ptr<ui::LayoutConstraint>& leadingMessageBubbleConstraint() const { return leadingConstraint_; }
    const std::shared_ptr<ui::LayoutConstraint>& trailingMessageBubbleConstraint() const {
        return trailingConstraint_;
    }

    // ---- Measurements taken when the interface loads
    double messageBubbleBackgroundViewTopConstraintOriginalConstant() const { return originalBubbleTop_; }
    double originalMessageBubbleWidth() const { return originalBubbleWidth_; }
    fnd::Size maxMessageLabelSize() const { return maxMessageLabelSize_; }
    double originalMessageBubbleLeadingTrailingConstant() const { return originalSideConstant_; }
    double messageLabelPadding() const { return messageLabelPadding_; }

    // ---- State (main thread)
    const ItemPtr& discussion() const { return discussion_; }
    void setDiscussion(ItemPtr message);
    void setDiscussion(ItemPtr message, bool expanded, bool showingDate);
    const ItemPtr& otherUserItem() const { return otherUserItem_; }
    void setOtherUserItem(ItemPtr user);
    const ItemPtr& currentUser() const { return currentUser_; }
    void setCurrentUser(ItemPtr user) { currentUser_ = std::move(user); }
    bool expanded() const { return expanded_; }
    bool showsDate() const { return showsDate_; }
    // The message's "userId" equals the current user's.
    bool isOwnMessage() const;

    // Lays the cell out for the message, its sender and the date line.
    void update();
    // The row height of a message: its text (at most four lines unless
    // expanded) plus the cell's chrome, less the date line when not shown.
    static double cellHeightToFitMessage(const ItemPtr& message, bool expanded, bool showingDate);
    // First letters of "firstName" and "lastName", upper-cased.
    static std::string initialsForUser(const ItemPtr& user);
    static std::size_t senderColorIndexForHash(std::size_t hash) { return hash % 16; }

    // Shows the sender's full name above their mark.
    void otherSenderButtonPressed();
    // The popover shown by the last press, if any.
    const std::shared_ptr<ui::PopoverController>& senderPopover() const { return senderPopover_; }

    // The cell never shows a highlight or selection look.
    void setHighlighted(bool, bool) override {}
    void setSelected(bool, bool) override {}
    void layoutSubviews() override;

  private:
    void layoutContent();
    void addTokenChips();

    Outlets outlets_;
    std::shared_ptr<ui::LayoutConstraint> bubbleTopConstraint_;
    std::shared_ptr<ui::LayoutConstraint> leadingConstraint_;
    std::shared_ptr<ui::LayoutConstraint> trailingConstraint_;
    double originalBubbleTop_ = 0;
    double originalBubbleWidth_ = 0;
    fnd::Size maxMessageLabelSize_;
    double originalSideConstant_ = 0;
    double messageLabelPadding_ = 0;
    bool expanded_ = false;
    bool showsDate_ = true;
    fnd::DateFormatter dateFormatter_;
    std::vector<gfx::Color> senderIconColors_;
    ItemPtr discussion_;
    ItemPtr otherUserItem_;
    ItemPtr currentUser_;
    std::shared_ptr<ui::PopoverController> senderPopover_;
};

}  // namespace tq
