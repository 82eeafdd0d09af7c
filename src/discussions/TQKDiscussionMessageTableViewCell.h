#pragma once
// One message of the discussion screen as a chat bubble: the sender mark
// with initials ("You" for the signed-in user), the arrow to the bubble, an
// optional date line, the display text with its tokens coloured by kind, a
// column of attachment rows for the media the message refers to, and a reply
// button. Taps go to the delegate (the screen); a press of an attachment row
// runs the "viewMediaModal" action.
//
// Each rendering parses the text on the store's queue and applies the result
// on the main queue, unless the cell shows another message by then.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discussions/MessageToken.h"
#include "discussions/TQKDiscussionAttachmentView.h"
#include "foundation/DateFormatter.h"
#include "graphics/Color.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

namespace ui {
class Button;
class Label;
class LayoutConstraint;
class TapGesture;
}  // namespace ui

namespace tq {

class TQMItem;
class TQKVerticalStackView;
class TQKDiscussionMessageBubbleArrowView;
class TQKDiscussionMessageTableViewCell;

// What the reply button offers.
enum class CellReplyMode : int { none = 0, reply = 1, cancel = 2 };
// From the raw values 0 to 2 only.
std::optional<CellReplyMode> cellReplyModeFromRawValue(int raw);

class TQKDiscussionMessageTableViewCellDelegate {
  public:
    virtual ~TQKDiscussionMessageTableViewCellDelegate() = default;
    virtual void replyButtonPressed(TQKDiscussionMessageTableViewCell& cell, const std::shared_ptr<TQMItem>& discussion,
                                    ui::Button& sender, CellReplyMode replyMode) = 0;
    virtual void textViewWasTapped(TQKDiscussionMessageTableViewCell& cell,
                                   const std::shared_ptr<TQMItem>& discussion) = 0;
    // The rectangle of the tapped text, in the text container's coordinates.
    virtual void tokenWasPressed(TQKDiscussionMessageTableViewCell& cell, const MessageToken& token,
                                 const fnd::Rect& rect) = 0;
};

class TQKDiscussionMessageTableViewCell : public ui::TableViewCell,
                                          public ui::TextViewDelegate,
                                          public TQKDiscussionAttachmentViewDelegate {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    static constexpr const char* kInterfaceName = "TQKDiscussionMessageTableViewCell";
    // The interface's numbers. The row height reads only H and T (chrome =
    // H - T = 60). Vertically: the date line at 4 (16 high, bottom edge 20),
    // the bubble from kBubbleTop with the text view 4 inside it, the reply
    // button (20 high) 2 below the bubble. Horizontally: the sender mark
    // (30 x 30) at the leading constant, the arrow (8 wide) after it, then
    // the bubble to 10 before the right edge; inside the bubble the text
    // view, then the attachment column.
    static constexpr double kCellWidth = 320;
    static constexpr double kCellHeight = 100;        // H
    static constexpr double kTextViewHeight = 40;     // T
    static constexpr double kLeadingConstant = 10;    // the nib's leading inset
    static constexpr double kSubMessageLeading = 100;
    static constexpr double kBubbleTop = 24;
    static constexpr double kDateLabelTop = 4;
    static constexpr double kDateLabelHeight = 16;
    static constexpr double kSenderSize = 30;
    static constexpr double kArrowWidth = 8;
    static constexpr double kArrowHeight = 12;
    static constexpr double kBubblePadding = 4;
    static constexpr double kReplyButtonHeight = 20;
    static constexpr double kReplyButtonWidth = 60;
    static constexpr double kRightMargin = 10;
    // The attachment column: 10 wide when empty, 150 with rows; each row
    // takes 140 of the height (a row and the column's spacing).
    static constexpr double kEmptyColumnWidth = 10;
    static constexpr double kColumnWidth = 150;
    static constexpr double kAttachmentAllowance = 140;
    static constexpr double kCollapsedAllowance = 141;

    static constexpr const char* kSelfBubbleColor = "#E1EFF7";
    static constexpr const char* kOtherBubbleColor = "#F2F2F2";
    static constexpr const char* kSelfSenderColor = "#009DE0";
    static const std::vector<std::string>& senderPalette();

    // The discussion screen dequeues its message cells under "DiscussionCell".
    explicit TQKDiscussionMessageTableViewCell(const std::string& reuseIdentifier = "DiscussionCell");
    ~TQKDiscussionMessageTableViewCell() override;

    // Registers the interface in the framework bundle (once).
    static void registerInterface();
    static std::shared_ptr<TQKDiscussionMessageTableViewCell> fromInterface();
    // Connects the interface's views and runs the load-time styling.
    struct Outlets {
        std::shared_ptr<ui::View> messageBubbleBackgroundView;
        std::shared_ptr<ui::TextView> messageTextView;
        std::shared_ptr<ui::Button> replyButton;
        std::shared_ptr<TQKVerticalStackView> attachmentStackView;
        std::shared_ptr<ui::Label> senderNameLabel;
        std::shared_ptr<ui::Button> senderView;
        std::shared_ptr<TQKDiscussionMessageBubbleArrowView> senderArrowView;
        std::shared_ptr<ui::Label> dateLabel;
    };
    void awakeWithOutlets(Outlets outlets);

    // ---- Outlets
    const std::shared_ptr<ui::LayoutConstraint>& messageBubbleBackgroundViewTopConstraint() const {
        return bubbleTopConstraint_;
    }
    const std::shared_ptr<ui::LayoutConstraint>& leadingContentConstraint() const { return leadingConstraint_; }
    const std::shared_ptr<ui::LayoutConstraint>& attachmentStackViewWidthConstraint() const {
        return attachmentWidthConstraint_;
    }
    const std::shared_ptr<ui::View>& messageBubbleBackgroundView() const { return outlets_.messageBubbleBackgroundView; }
    const std::shared_ptr<ui::TextView>& messageTextView() const { return outlets_.messageTextView; }
    const std::shared_ptr<ui::Button>& replyButton() const { return outlets_.replyButton; }
    const std::shared_ptr<TQKVerticalStackView>& attachmentStackView() const { return outlets_.attachmentStackView; }
    const std::shared_ptr<ui::Label>& senderNameLabel() const { return outlets_.senderNameLabel; }
    const std::shared_ptr<ui::Button>& senderView() const { return outlets_.senderView; }
    const std::shared_ptr<TQKDiscussionMessageBubbleArrowView>& senderArrowView() const {
        return outlets_.senderArrowView;
    }
    const std::shared_ptr<ui::Label>& dateLabel() const { return outlets_.dateLabel; }
    double messageBubbleBackgroundViewTopConstraintOriginalConstant() const { return originalBubbleTop_; }

    // ---- Configuration (main thread)
    CellReplyMode replyMode() const { return replyMode_; }
    void setReplyMode(CellReplyMode mode) { replyMode_ = mode; }
    bool isSubMessage() const { return isSubMessage_; }
    void setIsSubMessage(bool sub) { isSubMessage_ = sub; }
    void setDelegate(std::weak_ptr<TQKDiscussionMessageTableViewCellDelegate> d) { delegate_ = std::move(d); }
    const ItemPtr& currentUser() const { return currentUser_; }
    void setCurrentUser(ItemPtr user) { currentUser_ = std::move(user); }
    const ItemPtr& otherUserItem() const { return otherUserItem_; }
    void setOtherUserItem(ItemPtr user);
    const ItemPtr& discussion() const { return discussion_; }
    void setDiscussion(ItemPtr message);
    // Stores expansion and the date line, forgets the earlier author, puts
    // the nib's leading inset back for a message that is not a reply, then
    // shows the message.
    void setDiscussion(ItemPtr message, bool expanded, bool showingDate);
    bool showsDate() const { return showsDate_; }

    // Renders the cell from its properties; text and attachments follow.
    void update();
    static double cellHeightToFitMessage(const ItemPtr& message, bool expanded, bool showingDate);
    static std::string initialsForUser(const ItemPtr& user);
    static std::string initialForUser(const ItemPtr& user, const std::string& field);
    // The palette index of another user's mark.
    static std::size_t senderColorIndexForHash(std::int64_t hash);

    // ---- Actions
    void replyButtonPressed(ui::Button& sender);
    // Opens the sender popover with the author's User item, pointing at the
    // sender mark; own messages open it too.
    void senderButtonPressed();
    // A tap at a point of the text view.
    void textViewTappedAt(fnd::Point pointInTextView);
    void attachmentViewPressed(TQKDiscussionAttachmentView& view, ui::Button& sender) override;
    bool shouldInteractWithURL(ui::TextView&, const std::string&, fnd::Range) override { return true; }
    bool shouldInteractWithAttachment(ui::TextView&, fnd::Range) override { return true; }

    void layoutSubviews() override;
    void setHighlighted(bool, bool) override {}

  private:
    void applyParsed(const std::string& display, const std::vector<MessageToken>& tokens);
    std::shared_ptr<TQKDiscussionAttachmentView> attachmentViewForIndex(std::size_t index) const;
    std::optional<MessageToken> tokenForRange(fnd::Range range) const;
    void layoutContent();

    Outlets outlets_;
    std::shared_ptr<ui::LayoutConstraint> bubbleTopConstraint_;
    std::shared_ptr<ui::LayoutConstraint> leadingConstraint_;
    std::shared_ptr<ui::LayoutConstraint> attachmentWidthConstraint_;
    std::shared_ptr<ui::TapGesture> tapGestureRecognizer_;
    double originalBubbleTop_ = 0;
    bool expanded_ = false;
    bool showsDate_ = true;
    fnd::DateFormatter dateFormatter_;
    std::vector<gfx::Color> senderIconColors_;
    CellReplyMode replyMode_ = CellReplyMode::reply;
    bool isSubMessage_ = false;
    std::weak_ptr<TQKDiscussionMessageTableViewCellDelegate> delegate_;
    ItemPtr currentUser_;
    ItemPtr otherUserItem_;
    ItemPtr discussion_;
};

}  // namespace tq
