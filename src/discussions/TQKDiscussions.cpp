#include "discussions/TQKDiscussions.h"

#include <memory>

#include "discussions/DiscussionUnreadCount.h"
#include "discussions/SuggestionsViewController.h"
#include "discussions/TQKDiscussion.h"
#include "discussions/TQKDiscussionAttachmentView.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "discussions/TQKEditDiscussionCollectionViewCell.h"
#include "discussions/TQKMessageSenderPopoverViewController.h"
#include "discussions/TQKOrigDiscussionMessageTableViewCell.h"
#include "discussions/TQKOrigDiscussionViewController.h"
#include "discussions/TQKDiscussionViewController.h"

namespace tq {

void TQKDiscussions::install() {
    TQKDiscussion::registerClasses();
    SuggestionsViewController::registerClass();
    TQKDiscussionViewController::registerInterface();
    TQKDiscussionMessageTableViewCell::registerInterface();
    TQKDiscussionAttachmentView::registerInterface();
    TQKEditDiscussionCollectionViewCell::registerInterface();
    TQKOrigDiscussionViewController::registerInterface();
    TQKOrigDiscussionMessageTableViewCell::registerInterface();
    TQKMessageSenderPopoverViewController::registerInterface();
    if (!std::dynamic_pointer_cast<DiscussionUnreadCount>(TQKDiscussionCount::shared()))
        TQKDiscussionCount::setShared(std::make_shared<DiscussionUnreadCount>());
}

}  // namespace tq
