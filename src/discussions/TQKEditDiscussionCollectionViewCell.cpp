#include "discussions/TQKEditDiscussionCollectionViewCell.h"

#include <utility>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "statements/TQMContext.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kDiscussionSectionEquals = 8;

std::string discussionSectionText(const std::shared_ptr<TQMItem>& item, const std::string& field) {
    if (!item) return "";
    const fnd::Value value = item->valueForKey(field);
    return value.isString() ? value.string() : std::string();
}

}  // namespace

TQKEditDiscussionCollectionViewCell::TQKEditDiscussionCollectionViewCell()
    : TQKEditDetailCollectionViewCell(kInterfaceName) {}

void TQKEditDiscussionCollectionViewCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto cell = std::make_shared<TQKEditDiscussionCollectionViewCell>();
        cell->setFrame({0, 0, 320, kSectionHeight});
        auto title = std::make_shared<ui::Label>(fnd::Rect{8, 4, 304, 20});
        title->setText("Discussion");
        auto text = std::make_shared<ui::TextView>(fnd::Rect{8, 28, 304, 84});
        cell->contentView().addSubview(title);
        cell->contentView().addSubview(text);
        cell->setOutlets(title, text);
        return cell;
    });
}

std::shared_ptr<TQKEditDiscussionCollectionViewCell> TQKEditDiscussionCollectionViewCell::fromInterface() {
    registerInterface();
    return std::dynamic_pointer_cast<TQKEditDiscussionCollectionViewCell>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

void TQKEditDiscussionCollectionViewCell::setOutlets(std::shared_ptr<ui::Label> titleLabel,
                                                     std::shared_ptr<ui::TextView> textView) {
    titleLabel_ = std::move(titleLabel);
    textView_ = std::move(textView);
    if (textView_) {
        textView_->setText("");
        textView_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(
            std::static_pointer_cast<TQKEditDiscussionCollectionViewCell>(shared_from_this())));
    }
}

bool TQKEditDiscussionCollectionViewCell::holdsDiscussionFor(const std::string& clientId) const {
    return discussion_ && discussionSectionText(discussion_, "itemId") == clientId;
}

void TQKEditDiscussionCollectionViewCell::refresh() {
    const auto formItem = item();
    if (!formItem || !formItem->header()) return;
    const std::string clientId = formItem->header()->clientId();
    if (holdsDiscussionFor(clientId)) {
        // Outside editing (after a save or a cancel) the comment is the one
        // last stored or queued: text typed and then cancelled is dropped.
        if (!editing() && discussionSectionText(discussion_, "message") != committedMessage_)
            discussion_->setValueForKey("message", fnd::Value(committedMessage_));
        if (textView_) textView_->setText(discussionSectionText(discussion_, "message"));
        return;
    }
    const std::string itemType =
        formItem->itemSchema() ? formItem->itemSchema()->inhereitedType() : std::string();
    const std::uint64_t generation = ++lookupGeneration_;
    std::weak_ptr<TQKEditDiscussionCollectionViewCell> weak =
        std::static_pointer_cast<TQKEditDiscussionCollectionViewCell>(shared_from_this());
    auto context = this->context();
    TQMDataManager::installedOrSharedInstance()->executeAsynch(
        [weak, generation, clientId, itemType, context] {
            Lookup lookup = findOrPrepareDiscussion(clientId, itemType, context);
            fnd::DispatchQueue::main()->async([weak, generation, lookup = std::move(lookup)] {
                auto cell = weak.lock();
                if (!cell || generation != cell->lookupGeneration_) return;
                cell->takeLookup(lookup);
            });
        });
}

void TQKEditDiscussionCollectionViewCell::takeLookup(Lookup lookup) {
    discussion_ = std::move(lookup.discussion);
    discussionStored_ = lookup.stored;
    committedMessage_ = discussionSectionText(discussion_, "message");
    ++lookupGeneration_;
    if (!discussion_ || !textView_) return;
    if (typedBeforeLookup_) {
        // What the user typed meanwhile wins over the stored text.
        typedBeforeLookup_ = false;
        didChange(*textView_);
    } else {
        textView_->setText(discussionSectionText(discussion_, "message"));
    }
}

TQKEditDiscussionCollectionViewCell::Lookup TQKEditDiscussionCollectionViewCell::findOrPrepareDiscussion(
    const std::string& clientId, const std::string& itemType, const std::shared_ptr<TQMContext>& context) {
    auto store = TQMDataManager::installedOrSharedInstance();
    auto filter = TQMQueryFilter::queryFilterAndFilters(
        {TQMFilter::initWithField("itemId", fnd::Value(clientId), kDiscussionSectionEquals),
         TQMFilter::initWithField("itemType", fnd::Value(itemType), kDiscussionSectionEquals)});
    const auto found = store->allItemsOfTypeOrFailure("Discussion", filter);
    // A failed read is no "none": a new discussion would be a second one.
    if (!found) {
        TQLog("The discussion of %@ %@ could not be read", itemType, clientId);
        return {nullptr, false, true};
    }
    if (!found->empty()) {
        if (auto item = std::dynamic_pointer_cast<TQMItem>(found->front().object())) return {item, true};
    }
    auto author = context ? context->itemOfType("User") : nullptr;
    if (!author) author = store->getUser();
    auto discussion = store->itemInstanceForTypeName("Discussion");
    if (!discussion) return {};
    discussion->setValueForKey("itemId", fnd::Value(clientId));
    discussion->setValueForKey("itemType", fnd::Value(itemType));
    if (author) {
        const fnd::Value userId = author->valueForKey("userId");
        if (userId.isString()) discussion->setValueForKey("userId", userId);
    }
    discussion->setValueForKey("discussionId", fnd::Value(TQMItem::generateId()));
    discussion->setValueForKey("discussionType", fnd::Value(kDiscussionTypePath));
    return {discussion, false};
}

fnd::Size TQKEditDiscussionCollectionViewCell::sizeNeeded() const {
    return {bounds().size.width, kSectionHeight};
}

void TQKEditDiscussionCollectionViewCell::layoutSubviews() {
    TQKEditDetailCollectionViewCell::layoutSubviews();
    if (!hasDoneInitialLayout_) initialLayout();
    if (auto d = delegate()) d->collectionViewCellDidChangeSizeNeeded(*this, sizeNeeded(), false);
    if (textView_) {
        fnd::Rect frame = textView_->frame();
        frame.size.width = bounds().size.width - 16;
        textView_->setFrame(frame);
    }
}

void TQKEditDiscussionCollectionViewCell::initialLayout() {
    hasDoneInitialLayout_ = true;
    if (!textView_) return;
    if (auto font = TQKStyleManager::standardFontForKey(0)) textView_->setFont(*font);
    TQKLayerEffects::roundedCornersOnLayer(textView_->layer(), 10.0f);
    if (auto colour = TQKStyleManager::standardColorForKey(9)) textView_->setBackgroundColor(*colour);
}

void TQKEditDiscussionCollectionViewCell::didChange(ui::TextView& textView) {
    if (!discussion_) {
        // The lookup has not ended: the text stays in the view until it has.
        typedBeforeLookup_ = true;
        return;
    }
    discussion_->setValueForKey("message", fnd::Value(textView.text()));
    if (auto d = delegate()) d->collectionViewCellDidModifyItem(*this, discussion_, {"message"});
}

bool TQKEditDiscussionCollectionViewCell::editDetailViewController(TQKEditDetailViewController*,
                                                                   const std::string&, std::string& message) {
    if (!textView_) return true;
    textView_->resignFirstResponder();
    if (!discussion_) {
        const auto formItem = item();
        if (!formItem || !formItem->header()) return true;
        // A save before the lookup has ended resolves the item here; the
        // lookup's own result is then dropped.
        const std::string itemType =
            formItem->itemSchema() ? formItem->itemSchema()->inhereitedType() : std::string();
        Lookup lookup = findOrPrepareDiscussion(formItem->header()->clientId(), itemType, context());
        discussion_ = lookup.discussion;
        discussionStored_ = lookup.stored;
        committedMessage_ = discussionSectionText(discussion_, "message");
        typedBeforeLookup_ = false;
        ++lookupGeneration_;
        if (!discussion_) {
            // Typed text whose discussion could not be read is not dropped
            // as saved: the form says so and keeps it.
            if (!lookup.failed || textView_->text().empty()) return true;
            message += "\n* The comment could not be saved: its discussion could not be read.";
            return false;
        }
    }
    const std::string text = textView_->text();
    if (text.empty()) {
        // Clearing a stored comment stores it empty; an unsaved one stays unsaved.
        if (!discussionStored_) return true;
    }
    // Of a stored comment only the text is the user's change. Unchanged, it
    // is not written; changed, it goes onto the row the store holds when the
    // form commits: the copy read when the form opened would put back what
    // the server changed since. (A new comment has no row: it is written
    // whole, as nothing else holds it.)
    if (discussionStored_ && text == committedMessage_) return true;
    didChange(*textView_);
    TQMDataManager::installedOrSharedInstance()->transactChangesToItemInTransaction(
        discussion_, fnd::Dictionary{{"message", fnd::Value(text)}}, transactionId());
    committedMessage_ = text;
    return true;
}

}  // namespace tq
