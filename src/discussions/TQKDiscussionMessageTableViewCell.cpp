/*
 * Builds the message cell in code, places its views by hand from three stored constraint
 * constants, and renders a message in two stages. update() sets the reply button, sender mark,
 * bubble colours and date at once and sends the text off to be parsed; applyParsed() later fills
 * in the display text, the attachment rows and the token colours. awakeWithOutlets() has to run
 * first, and the second stage starts only when message, current user and author are all set. A tap
 * finds its token by parsing the text again and comparing ranges. Row heights come from a separate
 * cell that is built, measured and dropped.
 */
#include "discussions/TQKDiscussionMessageTableViewCell.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/MessageParser.h"
#include "discussions/TQKDicussionMessageTokenizer.h"
#include "discussions/TQKDiscussionMessageBubbleArrowView.h"
#include "discussions/TQKMessageSenderPopoverViewController.h"
#include "forms/views/TQKVerticalStackView.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "shell/TQCGadgetController.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/TapGesture.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// A string that cannot be read as a colour gives opaque black instead of failing.
gfx::Color messageCellColor(const std::string& hex) {
    return TQKStyleManager::colorFromString(hex).value_or(gfx::Color::white(0));
}

// The token's character range in the display text as UTF-16 units.
std::optional<fnd::Range> messageCellUtf16Range(const std::vector<fnd::Range>& characters, const fnd::Range& range) {
    // Tokens count whole characters while attributed strings count UTF-16 units. Take a letter, an
    // emoji of two units and another letter: the characters start at 0, 1 and 3, so the token
    // range {1, 2} becomes start 1, end 4, that is {1, 3}.
    const auto count = characters.size();
    // An end equal to the count is valid, since a token may close the text; offsetOf() then
    // answers with the end of the last character. A range that reaches further gives none, and
    // callers skip that token.
    if (range.location > count || range.location + range.length > count) return std::nullopt;
    auto offsetOf = [&](std::uint64_t index) {
        if (index < count) return characters[index].location;
        return count == 0 ? std::uint64_t{0} : characters.back().location + characters.back().length;
    };
    const std::uint64_t start = offsetOf(range.location);
    return fnd::Range{start, offsetOf(range.location + range.length) - start};
}

// None means that there is no item or that its message is not a string. An empty string still
// counts as a text and is rendered.
std::optional<std::string> messageCellText(const std::shared_ptr<TQMItem>& message) {
    if (!message) return std::nullopt;
    const fnd::Value text = message->valueForKey("message");
    if (!text.isString()) return std::nullopt;
    return text.string();
}

}  // namespace

std::optional<CellReplyMode> cellReplyModeFromRawValue(int raw) {
    // The check has to come before the cast, because an enum with a fixed underlying type would
    // accept any int and carry a value that no case handles.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<CellReplyMode>(raw);
}

// The order matters: senderColorIndexForHash() takes a hash modulo this size, and
// awakeWithOutlets() turns the entries into colours in the same order. Adding, removing or moving
// an entry changes the colours that users get.
const std::vector<std::string>& TQKDiscussionMessageTableViewCell::senderPalette() {
    static const std::vector<std::string> palette{"#8cd37e", "#69d7df", "#f0a369", "#ffe06f", "#d9c6b6", "#ee8c8c",
                                                  "#f58bcc", "#2fcea6", "#8ca9ee", "#ffab66", "#df6c7f", "#87cace",
                                                  "#94b4d0", "#df9ed4", "#c4b7d8", "#60b350"};
    return palette;
}

TQKDiscussionMessageTableViewCell::TQKDiscussionMessageTableViewCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}

TQKDiscussionMessageTableViewCell::~TQKDiscussionMessageTableViewCell() = default;

void TQKDiscussionMessageTableViewCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto cell = std::make_shared<TQKDiscussionMessageTableViewCell>();
        // The frame is set before the outlets are connected because awakeWithOutlets() ends with a
        // layout that reads the bounds.
        cell->setFrame({0, 0, kCellWidth, kCellHeight});
        Outlets o;
        o.messageBubbleBackgroundView = std::make_shared<ui::View>();
        o.messageTextView = std::make_shared<ui::TextView>(fnd::Rect{0, 0, 0, kTextViewHeight});
        o.replyButton = std::make_shared<ui::Button>(ui::ButtonType::System);
        o.attachmentStackView = std::make_shared<TQKVerticalStackView>();
        o.senderView = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        o.senderNameLabel = std::make_shared<ui::Label>(fnd::Rect{0, 0, kSenderSize, kSenderSize});
        o.senderNameLabel->setTextAlignment(gfx::TextAlignment::Center);
        o.senderNameLabel->setFont(gfx::Font::system(12));  // made bold at load
        o.messageTextView->setBackgroundColor(gfx::Color::white(0, 0));  // the bubble shows through
        o.senderView->addSubview(o.senderNameLabel);
        o.senderArrowView = std::make_shared<TQKDiscussionMessageBubbleArrowView>();
        o.dateLabel = std::make_shared<ui::Label>();
        auto& content = cell->contentView();
        // The order is also the stacking order: the bubble background comes before the text view
        // and the attachment column, so that it lies behind them.
        for (const std::shared_ptr<ui::View>& view :
             std::vector<std::shared_ptr<ui::View>>{o.dateLabel, o.senderView, o.senderArrowView,
                                                    o.messageBubbleBackgroundView, o.messageTextView,
                                                    o.attachmentStackView, o.replyButton})
            content.addSubview(view);
        cell->awakeWithOutlets(std::move(o));
        return cell;
    });
}

// Registers first, so callers need no set-up of their own. The result is null when the interface
// yields no view of this class, which cellHeightToFitMessage() checks for.
std::shared_ptr<TQKDiscussionMessageTableViewCell> TQKDiscussionMessageTableViewCell::fromInterface() {
    registerInterface();
    return std::dynamic_pointer_cast<TQKDiscussionMessageTableViewCell>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

void TQKDiscussionMessageTableViewCell::awakeWithOutlets(Outlets outlets) {
    outlets_ = std::move(outlets);
    auto& content = contentView();
    // The layout reads these constants (see layoutContent).
    bubbleTopConstraint_ = std::make_shared<ui::LayoutConstraint>(outlets_.messageBubbleBackgroundView.get(),
                                                                  ui::LayoutAttribute::Top, kBubbleTop);
    leadingConstraint_ =
        std::make_shared<ui::LayoutConstraint>(outlets_.senderView.get(), ui::LayoutAttribute::Leading, &content,
                                               ui::LayoutAttribute::Leading, 1, kLeadingConstant);
    attachmentWidthConstraint_ = std::make_shared<ui::LayoutConstraint>(outlets_.attachmentStackView.get(),
                                                                        ui::LayoutAttribute::Width, kEmptyColumnWidth);
    // The cell must already be owned by a shared_ptr here, so this work cannot move into the
    // constructor. The handlers below hold only a weak pointer: the cell owns the views and the
    // recognizer that store them, and a strong one would keep the cell alive for good.
    auto self = std::static_pointer_cast<TQKDiscussionMessageTableViewCell>(shared_from_this());
    std::weak_ptr<TQKDiscussionMessageTableViewCell> weak = self;
    auto& text = *outlets_.messageTextView;
    tapGestureRecognizer_ = std::make_shared<ui::TapGesture>();
    // Touches still reach the text view, so its own links and selection keep working. Waiting for
    // the double tap to fail keeps a double tap from being reported as a single one first.
    tapGestureRecognizer_->setCancelsTouchesInView(false);
    if (text.doubleTapRecognizer()) tapGestureRecognizer_->requireToFail(text.doubleTapRecognizer());
    tapGestureRecognizer_->addHandler([weak](ui::GestureRecognizer& gesture) {
        auto cell = weak.lock();
        if (!cell || gesture.state() != ui::GestureState::Ended) return;
        cell->textViewTappedAt(gesture.location(cell->outlets_.messageTextView.get()));
    });
    text.addGestureRecognizer(tapGestureRecognizer_);
    text.setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    text.setEditable(false);
    text.setDataDetectorTypes(ui::DataDetectorAll);
    outlets_.attachmentStackView->setSpacing(10);
    outlets_.attachmentStackView->setBackgroundColor(gfx::Color::white(0, 0));
    outlets_.senderArrowView->setFillColor(messageCellColor(kOtherBubbleColor));
    outlets_.senderArrowView->setArrowDirection(0);
    TQKLayerEffects::roundedCornersOnLayer(outlets_.messageBubbleBackgroundView->layer(), 4.0f);
    TQKLayerEffects::roundedCornersOnLayer(outlets_.senderView->layer(), 5.0f);
    outlets_.senderNameLabel->setFont(gfx::Font::boldSystem(outlets_.senderNameLabel->font().pointSize()));
    outlets_.dateLabel->setFont(gfx::Font::system(11));
    text.setFont(gfx::Font::system(14));
    text.setTextColor(gfx::Color::white(0));
    // Kept because update() overwrites the constant when the date line is hidden. Both positions
    // are worked out from this value, so repeated updates do not push the bubble further up.
    originalBubbleTop_ = bubbleTopConstraint_->constant();
    dateFormatter_.setDateStyle(fnd::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(fnd::DateFormatter::Style::Short);
    dateFormatter_.setDoesRelativeFormatting(true);
    // Emptied first so that connecting the outlets again does not append a second set; the indexes
    // must stay those of senderPalette().
    senderIconColors_.clear();
    for (const auto& hex : senderPalette()) senderIconColors_.push_back(messageCellColor(hex));
    outlets_.senderView->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto cell = weak.lock()) cell->senderButtonPressed();
    });
    outlets_.replyButton->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        auto cell = weak.lock();
        auto* button = dynamic_cast<ui::Button*>(&sender);
        if (cell && button) cell->replyButtonPressed(*button);
    });
    layoutContent();
}

// Turns the bounds and the three constants into frames; changing a constant shows only after this
// has run. For a cell of 320 by 100 with the starting constants, the bubble begins at 10 + 30 + 8
// = 48 and is 320 - 48 - 10 = 262 wide, and the text gets 262 - 8 - 10 = 244. The text is 40 high,
// the bubble runs from 24 to 72 and the reply button from 74 to 94.
void TQKDiscussionMessageTableViewCell::layoutContent() {
    // A layout pass can come before the outlets are connected, and the constraints do not exist
    // then either.
    if (!outlets_.messageTextView) return;
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    const double leading = leadingConstraint_->constant();
    const double top = bubbleTopConstraint_->constant();
    const double column = attachmentWidthConstraint_->constant();
    // Everything but the text takes a fixed 60 of the height, the same sum that
    // cellHeightToFitMessage() uses, so the two must change together. The lower bound of 0 keeps a
    // very low cell from getting negative sizes.
    const double textHeight = std::max(0.0, height - (kCellHeight - kTextViewHeight));
    const double bubbleX = leading + kSenderSize + kArrowWidth;
    const double bubbleWidth = std::max(0.0, width - bubbleX - kRightMargin);
    contentView().setFrame({0, 0, width, height});
    outlets_.senderView->setFrame({leading, top, kSenderSize, kSenderSize});
    outlets_.senderNameLabel->setFrame({0, 0, kSenderSize, kSenderSize});
    // The offset of 9 centres the arrow, 12 high, on the sender mark, 30 high: (30 - 12) / 2.
    outlets_.senderArrowView->setFrame({leading + kSenderSize, top + 9, kArrowWidth, kArrowHeight});
    outlets_.dateLabel->setFrame({bubbleX, kDateLabelTop, bubbleWidth, kDateLabelHeight});
    outlets_.messageBubbleBackgroundView->setFrame({bubbleX, top, bubbleWidth, textHeight + 2 * kBubblePadding});
    const double textWidth = std::max(0.0, bubbleWidth - 2 * kBubblePadding - column);
    outlets_.messageTextView->setFrame({bubbleX + kBubblePadding, top + kBubblePadding, textWidth, textHeight});
    outlets_.attachmentStackView->setFrame(
        {bubbleX + kBubblePadding + textWidth, top + kBubblePadding, column, textHeight});
    outlets_.replyButton->setFrame(
        {bubbleX, top + textHeight + 2 * kBubblePadding + 2, kReplyButtonWidth, kReplyButtonHeight});
}

// The frames depend on the bounds, so they are worked out anew on each layout pass. The update
// that follows also renders again, which includes a new parse when message and users are set.
void TQKDiscussionMessageTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutContent();
    update();
}

// The setDiscussion() with three arguments clears the author, and update() stops early without
// one. Setting the author afterwards is therefore what lets the sender mark, date and text appear.
void TQKDiscussionMessageTableViewCell::setOtherUserItem(ItemPtr user) {
    otherUserItem_ = std::move(user);
    update();
}

void TQKDiscussionMessageTableViewCell::setDiscussion(ItemPtr message) {
    discussion_ = std::move(message);
    update();
}

void TQKDiscussionMessageTableViewCell::setDiscussion(ItemPtr message, bool expanded, bool showingDate) {
    // The flags, the author and the indent must be settled before the last call, because that call
    // renders the cell.
    expanded_ = expanded;
    showsDate_ = showingDate;
    // A reused cell forgets the earlier message's author and indent.
    otherUserItem_.reset();
    // update() only ever sets the wide indent, so the normal one has to be restored here. The
    // sub-message flag is read at this point and should be set before this call.
    if (!isSubMessage_ && leadingConstraint_) leadingConstraint_->setConstant(kLeadingConstant);
    setDiscussion(std::move(message));
}

// Renders as much as the properties allow. Without outlets it does nothing; without a text, the
// current user's id, the author or the message's creator it stops after the reply button and the
// indent. The setters for current user, reply mode and sub-message only store their value, so a
// change to them shows at the next update.
void TQKDiscussionMessageTableViewCell::update() {
    if (!outlets_.replyButton) return;
    auto& reply = *outlets_.replyButton;
    switch (replyMode_) {
        case CellReplyMode::reply:
            reply.setTitle(std::string("Reply"));
            reply.setHidden(false);
            break;
        case CellReplyMode::cancel:
            reply.setTitle(std::string("Cancel"));
            reply.setHidden(false);
            break;
        case CellReplyMode::none:
            reply.setHidden(true);
            break;
    }
    // Comes after the switch on purpose: a sub-message hides the reply button whatever the reply
    // mode says.
    if (isSubMessage_) {
        leadingConstraint_->setConstant(kSubMessageLeading);
        reply.setHidden(true);
    }
    // Laid out before the early returns so that a new indent applies even while the users are
    // missing. It also gives the date label the frame that is read further down.
    layoutContent();
    const auto text = messageCellText(discussion_);
    if (!text || !currentUser_) return;
    const fnd::Value currentUserId = currentUser_->valueForKey("userId");
    if (!currentUserId.isString() || !otherUserItem_) return;
    // A missing header ends the rendering here just like a missing creator, which is why the date
    // code below can use the header without testing it again.
    const fnd::Value createdBy = discussion_->header() ? discussion_->header()->valueForKey("createdBy") : fnd::Value();
    if (createdBy.isNil() || createdBy.isNull()) return;

    // A creator that is not a string cannot match the current user and is shown as another user.
    if (createdBy.isString() && createdBy.string() == currentUserId.string()) {
        outlets_.senderNameLabel->setText("You");
        outlets_.messageBubbleBackgroundView->setBackgroundColor(messageCellColor(kSelfBubbleColor));
        outlets_.senderView->setBackgroundColor(messageCellColor(kSelfSenderColor));
        outlets_.senderArrowView->setFillColor(messageCellColor(kSelfBubbleColor));
    } else {
        outlets_.senderArrowView->setFillColor(messageCellColor(kOtherBubbleColor));
        outlets_.messageBubbleBackgroundView->setBackgroundColor(messageCellColor(kOtherBubbleColor));
        outlets_.senderNameLabel->setText(initialsForUser(otherUserItem_));
        const auto index = senderColorIndexForHash(static_cast<std::int64_t>(otherUserItem_->hash()));
        outlets_.senderView->setBackgroundColor(senderIconColors_.at(index));
    }
    // The arrow's colour setter only stores the colour, so the redraw has to be asked for.
    outlets_.senderArrowView->setNeedsDisplay();
    outlets_.senderView->setHidden(false);
    outlets_.senderArrowView->setHidden(false);

    if (showsDate_) {
        outlets_.dateLabel->setHidden(false);
        const fnd::Value processedAt = discussion_->header()->valueForKey("processedAt");
        outlets_.dateLabel->setText(processedAt.isDate() ? dateFormatter_.format(processedAt.date()) : std::string());
        bubbleTopConstraint_->setConstant(originalBubbleTop_);
    } else {
        outlets_.dateLabel->setHidden(true);
        // The bubble moves up by the bottom edge of the date line: 24 - 20 = 4, which is where the
        // date line itself would begin. The label's frame does not depend on this constant, so the
        // result is the same on each update.
        bubbleTopConstraint_->setConstant(originalBubbleTop_ - outlets_.dateLabel->frame().maxY());
    }
    layoutContent();

    std::weak_ptr<TQKDiscussionMessageTableViewCell> weak =
        std::static_pointer_cast<TQKDiscussionMessageTableViewCell>(shared_from_this());
    // The item pointer identifies this rendering, and the main queue compares it with the item
    // shown by then. The text goes into the task as a copy, so the parsing needs neither the cell
    // nor the item, and the views are touched only back on the main queue.
    const ItemPtr shown = discussion_;
    TQMDataManager::installedOrSharedInstance()->executeAsynch([weak, shown, raw = *text] {
        auto parsed = MessageParser::parse(raw);
        fnd::DispatchQueue::main()->async([weak, shown, parsed = std::move(parsed)] {
            auto cell = weak.lock();
            // A cell reused for another message drops the earlier result.
            if (!cell || cell->discussion_ != shown) return;
            cell->applyParsed(parsed.display, parsed.annotatedTokens);
        });
    });
}

// Second stage of update(), run on the main queue. The order counts: plain text first, then the
// attachment column, whose width decides how much room the text has, and the token colours last.
void TQKDiscussionMessageTableViewCell::applyParsed(const std::string& display, const std::vector<MessageToken>& tokens) {
    auto& textView = *outlets_.messageTextView;
    textView.setText(display);
    // The whole text goes back to the base style, so no chip colour of an earlier rendering stays
    // behind under the new text.
    gfx::AttributedString storage = textView.attributedText();
    const fnd::Range whole{0, storage.length()};
    gfx::TextAttributes base;
    base.font = textView.font();
    base.foregroundColor = gfx::Color::white(0);
    base.backgroundColor = gfx::Color::white(0, 0);
    storage.setAttributes(whole, base);
    textView.setAttributedText(storage);

    auto& column = *outlets_.attachmentStackView;
    // Holds pointers into the caller's tokens, which stay unchanged for the length of this call.
    // Only references whose item was found and is of the media type count; others remain plain
    // chips in the text.
    std::vector<const MessageToken*> media;
    for (const auto& token : tokens) {
        if (std::holds_alternative<TokenRef>(token.type) && token.refItem && token.refItem->header() &&
            token.refItem->header()->type() == "MediaAbstract")
            media.push_back(&token);
    }
    // Walks a copy, because removing a view changes the list it is in.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>(column.subviews())) view->removeFromSuperview();
    std::vector<std::shared_ptr<ui::View>> rows;
    auto self = std::static_pointer_cast<TQKDiscussionMessageTableViewCell>(shared_from_this());
    // The index is the position among the media, not among the rows made so far. A reference
    // without a string id is skipped and leaves its index unused, so later media still ask for
    // their own row.
    for (std::size_t i = 0; i < media.size(); ++i) {
        const fnd::Value mediaId = media[i]->refItem->valueForKey("mediaId");
        if (!mediaId.isString()) continue;
        auto row = attachmentViewForIndex(i);
        if (!row) continue;
        row->setDelegate(std::static_pointer_cast<TQKDiscussionAttachmentViewDelegate>(self));
        row->setMediaId(mediaId.string());
        rows.push_back(row);
    }
    // On a cell 320 wide, the first row narrows the text from 244 to 104, as the column grows from
    // 10 to 150. Setting the narrow width again matters for a reused cell whose earlier message
    // had attachments.
    if (rows.empty()) {
        attachmentWidthConstraint_->setConstant(kEmptyColumnWidth);
    } else {
        attachmentWidthConstraint_->setConstant(kColumnWidth);
        column.removeMissing(rows);
        column.setArrangedSubviews(rows);
        column.reloadData();
    }
    // The new column width takes effect only through this call.
    layoutContent();
    layoutIfNeeded();

    storage = textView.attributedText();
    // Worked out once for the whole text and shared by all tokens, since each token range needs it
    // for its conversion.
    const auto characters = fnd::text::characterRanges(display);
    // All chips in one pass: one call per token would go over every run of
    // the text each time, and a message of thousands of tags would freeze
    // the screen.
    std::vector<gfx::AttributedString::Span> chips;
    chips.reserve(tokens.size());
    for (const auto& token : tokens) {
        // Tokens without a display text or a range have nothing to colour. tokenForRange() skips
        // the same ones, so chips and tappable tokens agree.
        if (!token.displayText || !token.range) continue;
        const auto range = messageCellUtf16Range(characters, *token.range);
        if (!range) continue;
        gfx::TextAttributes chip;
        chip.font = textView.font();
        chip.foregroundColor = gfx::Color::white(1);
        chip.backgroundColor = MessageParser::backgroundColorForTokenType(token.type);
        chips.emplace_back(*range, std::move(chip));
    }
    storage.setAttributes(std::move(chips));
    textView.setAttributedText(storage);
    layoutIfNeeded();
}

// Takes the row already arranged at this index if there is one and builds a new one otherwise. The
// result can be null when the row's interface is not available; applyParsed() then leaves that
// attachment out.
std::shared_ptr<TQKDiscussionAttachmentView> TQKDiscussionMessageTableViewCell::attachmentViewForIndex(
    std::size_t index) const {
    const auto& arranged = outlets_.attachmentStackView->arrangedSubviews();
    if (index < arranged.size()) {
        if (auto row = std::dynamic_pointer_cast<TQKDiscussionAttachmentView>(arranged[index])) return row;
    }
    return TQKDiscussionAttachmentView::fromInterface();
}

// Text and attachments stand side by side, so the taller one decides, on top of the fixed 100 - 40
// = 60. One attachment beside a short text gives 60 + 140 = 200, under the collapsed limit of 60 +
// 141 = 201, so it stays whole. Two give 60 + 280 = 340 when expanded and 201 when collapsed.
double TQKDiscussionMessageTableViewCell::cellHeightToFitMessage(const ItemPtr& message, bool expanded,
                                                                 bool showingDate) {
    auto cell = fromInterface();
    if (!cell) return 0;
    const double fullHeight = cell->frame().size.height;
    auto& textView = *cell->messageTextView();
    const double chrome = fullHeight - textView.frame().size.height;
    // This cell has no current user, so the call stores the values and lays out but starts no
    // parse. The date flag therefore leaves the height as it is.
    cell->setDiscussion(message, expanded, showingDate);
    double media = 0;
    if (const auto raw = messageCellText(message)) {
        // The raw message is measured, tags included, at the text width of the freshly built cell,
        // 244.
        textView.setText(*raw);
        std::size_t attachments = 0;
        for (const auto& token : TQKDicussionMessageTokenizer::tokensForString(*raw)) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It counts tags by their wording and looks up no item, unlike applyParsed(),
            // which needs the item to be found.
            if (token->text().rfind("!MediaAbstract:", 0) == 0) ++attachments;
        }
        media = kAttachmentAllowance * static_cast<double>(attachments);
    }
    const double fitted =
        textView.sizeThatFits({textView.bounds().size.width, std::numeric_limits<double>::max()}).height;
    double height = chrome + std::max(fitted, media);
    if (!expanded) height = std::min(height, chrome + kCollapsedAllowance);
    return std::round(height);
}

// Falls back on the user id when the field is empty or not a string, but only for the two name
// fields. With the id "ab.cd.ef" the first name becomes "ab" and gives "A", the last name "cd" and
// gives "C". A null user, or an id without a dot for the last name, gives an empty string.
std::string TQKDiscussionMessageTableViewCell::initialForUser(const ItemPtr& user, const std::string& field) {
    if (!user) return "";
    std::string name;
    const fnd::Value value = user->valueForKey(field);
    if (value.isString() && !value.string().empty()) {
        name = value.string();
    } else {
        const fnd::Value userId = user->valueForKey("userId");
        if (userId.isString() && (field == "firstName" || field == "lastName")) {
            const std::string& id = userId.string();
            const auto dot = id.find('.');
            if (field == "firstName") {
                // Without a dot the position is npos, and the whole id is taken.
                name = id.substr(0, dot);
            } else if (dot != std::string::npos) {
                // The last name ends at the second dot, or at the end of the id when there is
                // none.
                const auto next = id.find('.', dot + 1);
                name = id.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            }
        }
    }
    return fnd::text::uppercase(fnd::text::firstCharacters(name, 1));
}

std::string TQKDiscussionMessageTableViewCell::initialsForUser(const ItemPtr& user) {
    return initialForUser(user, "firstName") + initialForUser(user, "lastName");
}

std::size_t TQKDiscussionMessageTableViewCell::senderColorIndexForHash(std::int64_t hash) {
    const std::int64_t size = static_cast<std::int64_t>(senderPalette().size());
    // The remainder is taken before the absolute value: it lies between -15 and 15, whereas the
    // lowest 64-bit hash has no positive counterpart. A hash of -35 leaves -3 and gives index 3.
    return static_cast<std::size_t>(std::llabs(hash % size));
}

void TQKDiscussionMessageTableViewCell::replyButtonPressed(ui::Button& sender) {
    // The current mode goes along so that the delegate can tell a reply from a cancel; without a
    // delegate the press has no effect.
    if (auto delegate = delegate_.lock()) delegate->replyButtonPressed(*this, discussion_, sender, replyMode_);
}

void TQKDiscussionMessageTableViewCell::senderButtonPressed() {
    auto content = TQKMessageSenderPopoverViewController::fromInterface();
    content->setUserItem(otherUserItem_);
    content->update();
    auto popover = std::make_shared<ui::PopoverController>(content);
    popover->setBackgroundColor(gfx::Color::white(0));
    // The mark's frame is in the content view's coordinates, while the popover is presented from
    // the cell, hence the conversion.
    popover->presentFromRect(contentView().convertRectTo(outlets_.senderView->frame(), this),
                             std::static_pointer_cast<ui::View>(shared_from_this()),
                             ui::PopoverArrowAny, true);
}

void TQKDiscussionMessageTableViewCell::textViewTappedAt(fnd::Point point) {
    auto& textView = *outlets_.messageTextView;
    const auto& inset = textView.textContainerInset();
    // The layout manager counts from the text container, which begins inside the view's insets.
    point.x -= inset.left;
    point.y -= inset.top;
    const gfx::AttributedString& storage = textView.attributedText();
    const std::uint64_t index = textView.layoutManager().characterIndexAt(point);
    auto delegate = delegate_.lock();
    // A tap on the last character counts as a tap on the message, even when a chip ends there: in
    // a text of 10 units, index 9 never reaches the token lookup.
    if (storage.length() > 0 && index == storage.length() - 1) {
        if (delegate) delegate->textViewWasTapped(*this, discussion_);
        return;
    }
    // An empty text passes the check above and ends here, so the delegate hears nothing of the
    // tap.
    if (index >= storage.length()) return;
    fnd::Range effective{0, 0};
    // The run of equal attributes around the character serves as the key to the token, because
    // applyParsed() gave each chip its attributes over exactly the token's range.
    storage.attributesAt(index, &effective);
    const auto token = tokenForRange(effective);
    if (!delegate) return;
    if (token) {
        delegate->tokenWasPressed(*this, *token, textView.layoutManager().boundingRect(effective));
    } else {
        delegate->textViewWasTapped(*this, discussion_);
    }
}

// The cell keeps no tokens after rendering, so the text is parsed again, here on the caller's
// thread. Ranges go through the same conversion as the chips, and both start and length must
// match; a run of plain text between chips normally matches none and is treated as a tap on the
// message.
std::optional<MessageToken> TQKDiscussionMessageTableViewCell::tokenForRange(fnd::Range range) const {
    const auto text = messageCellText(discussion_);
    if (!text) return std::nullopt;
    const auto parsed = MessageParser::parse(*text);
    const auto characters = fnd::text::characterRanges(parsed.display);
    for (const auto& token : parsed.annotatedTokens) {
        if (!token.displayText || !token.range) continue;
        const auto units = messageCellUtf16Range(characters, *token.range);
        if (units && units->location == range.location && units->length == range.length) return token;
    }
    return std::nullopt;
}

void TQKDiscussionMessageTableViewCell::attachmentViewPressed(TQKDiscussionAttachmentView& view, ui::Button& sender) {
    // A row has its item only once the media id was found, so an earlier press does nothing. The
    // cell runs the action itself and does not ask its own delegate.
    if (!view.mediaAbstract()) return;
    TQCGadgetController::sharedInstance()->executeActionForName(
        "viewMediaModal", fnd::Value(view.mediaAbstract()),
        fnd::Value(TQKObjectHolder::with(std::static_pointer_cast<ui::View>(sender.shared_from_this()))));
}

}  // namespace tq
