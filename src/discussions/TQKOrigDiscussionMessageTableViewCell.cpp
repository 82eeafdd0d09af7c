#include "discussions/TQKOrigDiscussionMessageTableViewCell.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/TQKDicussionMessageTokenizer.h"
#include "discussions/TQKDiscussionMessageBubbleArrowView.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "discussions/TQKMessageSenderPopoverViewController.h"
#include "foundation/Text.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/ColorTQKExtensions.h"
#include "uikit/LabelTQKExtensions.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

gfx::Color origCellColor(const std::string& hex) {
    return ColorTQKExtensions::colorForHexString(hex).value_or(gfx::Color::white(0));
}

// The platform's system orange, behind the chips of marked words.
const gfx::Color kOrigCellChipColor = gfx::Color::rgba(1.0, 149.0 / 255.0, 0.0);

std::string origCellText(const std::shared_ptr<TQMItem>& item, const std::string& field) {
    if (!item) return "";
    const fnd::Value value = item->valueForKey(field);
    return value.isString() ? value.string() : std::string();
}

}  // namespace

// The same sixteen colours as the newer cell's marks.
const std::vector<std::string>& TQKOrigDiscussionMessageTableViewCell::senderPalette() {
    return TQKDiscussionMessageTableViewCell::senderPalette();
}

TQKOrigDiscussionMessageTableViewCell::TQKOrigDiscussionMessageTableViewCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}

TQKOrigDiscussionMessageTableViewCell::~TQKOrigDiscussionMessageTableViewCell() = default;

void TQKOrigDiscussionMessageTableViewCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto cell = std::make_shared<TQKOrigDiscussionMessageTableViewCell>();
        cell->setFrame({0, 0, kCellWidth, kCellHeight});
        Outlets o;
        o.messageBubbleBackgroundView = std::make_shared<ui::View>();
        o.messageLabel = std::make_shared<ui::Label>();
        o.messageLabel->setNumberOfLines(0);
        o.messageLabel->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        o.dateLabel = std::make_shared<ui::Label>();
        o.dateLabel->setTextAlignment(gfx::TextAlignment::Center);
        o.otherSenderView = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        o.otherSenderNameLabel = std::make_shared<ui::Label>(fnd::Rect{0, 0, kMarkSize, kMarkSize});
        o.otherSenderNameLabel->setFont(gfx::Font::system(12));  // made bold at load
        o.otherSenderNameLabel->setTextAlignment(gfx::TextAlignment::Center);
        o.otherSenderNameLabel->setUserInteractionEnabled(false);
        o.otherSenderView->addSubview(o.otherSenderNameLabel);
        o.otherSenderArrowView = std::make_shared<TQKDiscussionMessageBubbleArrowView>();
        o.selfSenderView = std::make_shared<ui::View>();
        o.selfSenderTextLabel = std::make_shared<ui::Label>(fnd::Rect{0, 0, kMarkSize, kMarkSize});
        o.selfSenderTextLabel->setText("Me");
        o.selfSenderTextLabel->setFont(gfx::Font::system(12));  // made bold at load
        o.selfSenderTextLabel->setTextAlignment(gfx::TextAlignment::Center);
        o.selfSenderView->setBackgroundColor(origCellColor("#009DE0"));
        o.selfSenderTextLabel->setTextColor(gfx::Color::white(1));
        o.selfSenderView->addSubview(o.selfSenderTextLabel);
        o.selfSenderArrowView = std::make_shared<TQKDiscussionMessageBubbleArrowView>();
        auto& content = cell->contentView();
        for (const std::shared_ptr<ui::View>& view :
             std::vector<std::shared_ptr<ui::View>>{o.dateLabel, o.otherSenderView, o.otherSenderArrowView,
                                                    o.selfSenderView, o.selfSenderArrowView,
                                                    o.messageBubbleBackgroundView})
            content.addSubview(view);
        o.messageBubbleBackgroundView->addSubview(o.messageLabel);
        cell->awakeWithOutlets(std::move(o));
        return cell;
    });
}

std::shared_ptr<TQKOrigDiscussionMessageTableViewCell> TQKOrigDiscussionMessageTableViewCell::fromInterface() {
    registerInterface();
    return std::dynamic_pointer_cast<TQKOrigDiscussionMessageTableViewCell>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

void TQKOrigDiscussionMessageTableViewCell::awakeWithOutlets(Outlets outlets) {
    outlets_ = std::move(outlets);
    auto& content = contentView();
    auto* bubble = outlets_.messageBubbleBackgroundView.get();
    bubbleTopConstraint_ = std::make_shared<ui::LayoutConstraint>(bubble, ui::LayoutAttribute::Top, kBubbleTop);
    leadingConstraint_ = std::make_shared<ui::LayoutConstraint>(bubble, ui::LayoutAttribute::Leading, &content,
                                                                ui::LayoutAttribute::Leading, 1, kBubbleSideConstant);
    trailingConstraint_ = std::make_shared<ui::LayoutConstraint>(
        &content, ui::LayoutAttribute::Trailing, bubble, ui::LayoutAttribute::Trailing, 1, kBubbleSideConstant);

    outlets_.otherSenderArrowView->setFillColor(origCellColor(kOtherBubbleColor));
    outlets_.otherSenderArrowView->setArrowDirection(0);
    outlets_.selfSenderArrowView->setFillColor(origCellColor(kSelfBubbleColor));
    outlets_.selfSenderArrowView->setArrowDirection(1);
    TQKLayerEffects::roundedCornersOnLayer(bubble->layer(), 4.0f);
    TQKLayerEffects::roundedCornersOnLayer(outlets_.otherSenderView->layer(), 5.0f);
    TQKLayerEffects::roundedCornersOnLayer(outlets_.selfSenderView->layer(), 5.0f);
    outlets_.selfSenderTextLabel->setFont(gfx::Font::boldSystem(outlets_.selfSenderTextLabel->font().pointSize()));
    outlets_.otherSenderNameLabel->setFont(gfx::Font::boldSystem(outlets_.otherSenderNameLabel->font().pointSize()));
    outlets_.dateLabel->setFont(gfx::Font::system(11));
    outlets_.messageLabel->setFont(gfx::Font::system(14));

    layoutContent();
    originalBubbleTop_ = bubbleTopConstraint_->constant();
    originalBubbleWidth_ = bubble->frame().width();
    maxMessageLabelSize_ = {outlets_.messageLabel->frame().width(), std::numeric_limits<double>::max()};
    originalSideConstant_ = leadingConstraint_->constant();
    messageLabelPadding_ = originalBubbleWidth_ - outlets_.messageLabel->frame().width();

    dateFormatter_.setDateStyle(fnd::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(fnd::DateFormatter::Style::Short);
    dateFormatter_.setDoesRelativeFormatting(true);
    senderIconColors_.clear();
    for (const auto& hex : senderPalette()) senderIconColors_.push_back(origCellColor(hex));

    std::weak_ptr<TQKOrigDiscussionMessageTableViewCell> weak =
        std::static_pointer_cast<TQKOrigDiscussionMessageTableViewCell>(shared_from_this());
    outlets_.otherSenderView->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto cell = weak.lock()) cell->otherSenderButtonPressed();
    });
}

void TQKOrigDiscussionMessageTableViewCell::layoutContent() {
    if (!outlets_.messageLabel) return;
    const double width = bounds().width();
    const double height = bounds().height();
    const double top = bubbleTopConstraint_->constant();
    const double leading = leadingConstraint_->constant();
    const double trailing = trailingConstraint_->constant();
    contentView().setFrame({0, 0, width, height});
    const fnd::Rect bubble{leading, top, std::max(0.0, width - leading - trailing),
                           std::max(0.0, height - top - kBubbleBottomMargin)};
    outlets_.messageBubbleBackgroundView->setFrame(bubble);
    outlets_.messageLabel->setFrame({kLabelInset, kLabelInset, std::max(0.0, bubble.width() - 2 * kLabelInset),
                                     std::max(0.0, bubble.height() - 2 * kLabelInset)});
    outlets_.dateLabel->setFrame(
        {kBubbleSideConstant, kDateLabelTop, std::max(0.0, width - 2 * kBubbleSideConstant), kDateLabelHeight});
    const double arrowTop = top + (kMarkSize - kArrowHeight) / 2;
    outlets_.otherSenderView->setFrame({kMarkInset, top, kMarkSize, kMarkSize});
    outlets_.otherSenderNameLabel->setFrame({0, 0, kMarkSize, kMarkSize});
    outlets_.otherSenderArrowView->setFrame({kMarkInset + kMarkSize, arrowTop, kArrowWidth, kArrowHeight});
    const double selfMarkX = width - kMarkInset - kMarkSize;
    outlets_.selfSenderView->setFrame({selfMarkX, top, kMarkSize, kMarkSize});
    outlets_.selfSenderTextLabel->setFrame({0, 0, kMarkSize, kMarkSize});
    outlets_.selfSenderArrowView->setFrame({selfMarkX - kArrowWidth, arrowTop, kArrowWidth, kArrowHeight});
}

void TQKOrigDiscussionMessageTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutContent();
    addTokenChips();
}

void TQKOrigDiscussionMessageTableViewCell::setDiscussion(ItemPtr message) {
    discussion_ = std::move(message);
    update();
}

void TQKOrigDiscussionMessageTableViewCell::setDiscussion(ItemPtr message, bool expanded, bool showingDate) {
    expanded_ = expanded;
    showsDate_ = showingDate;
    // A reused cell forgets the sender of the message it showed before.
    otherUserItem_.reset();
    setDiscussion(std::move(message));
}

void TQKOrigDiscussionMessageTableViewCell::setOtherUserItem(ItemPtr user) {
    otherUserItem_ = std::move(user);
    update();
}

bool TQKOrigDiscussionMessageTableViewCell::isOwnMessage() const {
    if (!discussion_ || !currentUser_) return false;
    const fnd::Value sender = discussion_->valueForKey("userId");
    const fnd::Value current = currentUser_->valueForKey("userId");
    return sender.isString() && current.isString() && sender.string() == current.string();
}

void TQKOrigDiscussionMessageTableViewCell::update() {
    if (!outlets_.messageLabel) return;
    auto& label = *outlets_.messageLabel;
    label.setText(origCellText(discussion_, "message"));

    // The distance that lets the bubble shrink to its text on the side away
    // from the sender.
    const double textWidth = label.sizeThatFits(maxMessageLabelSize_).width;
    const double slack = originalBubbleWidth_ - messageLabelPadding_ - (textWidth + 20) + originalSideConstant_;

    const bool own = isOwnMessage();
    outlets_.otherSenderView->setHidden(own);
    outlets_.otherSenderArrowView->setHidden(own);
    outlets_.selfSenderView->setHidden(!own);
    outlets_.selfSenderArrowView->setHidden(!own);
    if (own) {
        outlets_.messageBubbleBackgroundView->setBackgroundColor(origCellColor(kSelfBubbleColor));
        leadingConstraint_->setConstant(slack);
        trailingConstraint_->setConstant(originalSideConstant_);
    } else {
        outlets_.messageBubbleBackgroundView->setBackgroundColor(origCellColor(kOtherBubbleColor));
        outlets_.otherSenderNameLabel->setText(initialsForUser(otherUserItem_));
        const std::size_t hash = otherUserItem_ ? otherUserItem_->hash() : 0;
        outlets_.otherSenderView->setBackgroundColor(senderIconColors_.at(senderColorIndexForHash(hash)));
        leadingConstraint_->setConstant(originalSideConstant_);
        trailingConstraint_->setConstant(slack);
    }

    if (showsDate_) {
        outlets_.dateLabel->setHidden(false);
        const fnd::Value processedAt =
            discussion_ && discussion_->header() ? discussion_->header()->valueForKey("processedAt") : fnd::Value();
        outlets_.dateLabel->setText(processedAt.isDate() ? dateFormatter_.format(processedAt.date()) : std::string());
        bubbleTopConstraint_->setConstant(originalBubbleTop_);
    } else {
        outlets_.dateLabel->setHidden(true);
        bubbleTopConstraint_->setConstant(originalBubbleTop_ - outlets_.dateLabel->frame().maxY());
    }
    layoutContent();
    addTokenChips();
}

void TQKOrigDiscussionMessageTableViewCell::addTokenChips() {
    auto& label = *outlets_.messageLabel;
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>(label.subviews())) view->removeFromSuperview();
    for (const auto& token : TQKDicussionMessageTokenizer::tokensForString(label.text())) {
        const fnd::Rect rect = LabelTQKExtensions::boundingRectForCharacterRange(label, token->range());
        auto chip = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                                 fnd::Rect{rect.origin.x - 3, rect.origin.y, rect.size.width + 6, rect.size.height});
        chip->setTitle(token->text());
        chip->titleLabel().setFont(label.font());
        chip->setTitleColor(gfx::Color::white(0));
        chip->setBackgroundColor(kOrigCellChipColor);
        TQKLayerEffects::roundedCornersOnLayer(chip->layer(), 4.0f);
        label.addSubview(chip);
    }
}

double TQKOrigDiscussionMessageTableViewCell::cellHeightToFitMessage(const ItemPtr& message, bool expanded,
                                                                     bool showingDate) {
    auto cell = fromInterface();
    if (!cell) return 0;
    auto& label = *cell->outlets_.messageLabel;
    double chrome = cell->frame().height() - label.frame().height();
    if (!showingDate) chrome -= cell->outlets_.dateLabel->frame().maxY();
    cell->setDiscussion(message, expanded, showingDate);
    double textHeight = label.sizeThatFits({label.bounds().width(), std::numeric_limits<double>::max()}).height;
    const double lineHeight = label.font().lineHeight();
    if (!expanded && textHeight >= kCollapsedLines * lineHeight) textHeight = kCollapsedLines * lineHeight;
    return textHeight + chrome;
}

std::string TQKOrigDiscussionMessageTableViewCell::initialsForUser(const ItemPtr& user) {
    if (!user) return "";
    return fnd::text::uppercase(fnd::text::firstCharacters(origCellText(user, "firstName"), 1)) +
           fnd::text::uppercase(fnd::text::firstCharacters(origCellText(user, "lastName"), 1));
}

void TQKOrigDiscussionMessageTableViewCell::otherSenderButtonPressed() {
    auto content = TQKMessageSenderPopoverViewController::fromInterface();
    content->setUserItem(otherUserItem_);
    content->update();
    senderPopover_ = std::make_shared<ui::PopoverController>(content);
    senderPopover_->setBackgroundColor(gfx::Color::white(0));
    const auto& mark = *outlets_.otherSenderView;
    senderPopover_->presentFromRect(mark.convertRectTo(mark.bounds(), this),
                                    std::static_pointer_cast<ui::View>(shared_from_this()), ui::PopoverArrowDown,
                                    true);
}

}  // namespace tq
