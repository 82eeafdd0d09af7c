/*
 * Shows one media attachment as a row with a picture, a file name and a button. setMediaId starts
 * two independent lookups, one for the thumbnail and one for the media's item; their answers move
 * to the main queue and are applied only while the row still shows the id they were asked for.
 * This lets a row take a new id while older answers are under way. fromInterface builds the row
 * with its outlets already connected.
 */
#include "discussions/TQKDiscussionAttachmentView.h"

#include <utility>

#include "datamodel/TQMItem.h"
#include "discussions/DiscussionMediaThumbnails.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "graphics/Image.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKDiscussionAttachmentView::TQKDiscussionAttachmentView(const fnd::Rect& frame) : ui::View(frame) {}

void TQKDiscussionAttachmentView::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto row = std::make_shared<TQKDiscussionAttachmentView>(fnd::Rect{0, 0, kRowWidth, kRowHeight});
        auto image = std::make_shared<ui::ImageView>(fnd::Rect{5, 5, 100, 100});
        auto label = std::make_shared<ui::Label>(fnd::Rect{5, 108, kRowWidth - 10, 18});
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect{0, 0, kRowWidth, kRowHeight});
        row->addSubview(image);
        row->addSubview(label);
        // Added last and as large as the row, so it lies over the picture and the label and takes
        // touches anywhere on them.
        row->addSubview(button);
        // Possible only once the shared_ptr owns the row, because setOutlets calls
        // shared_from_this.
        row->setOutlets(image, label, button);
        return row;
    });
}

std::shared_ptr<TQKDiscussionAttachmentView> TQKDiscussionAttachmentView::fromInterface() {
    // Registering first means callers need no setup step before asking for a row.
    registerInterface();
    return std::dynamic_pointer_cast<TQKDiscussionAttachmentView>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

void TQKDiscussionAttachmentView::setOutlets(std::shared_ptr<ui::ImageView> imageView, std::shared_ptr<ui::Label> label,
                                             std::shared_ptr<ui::Button> actionButton) {
    imageView_ = std::move(imageView);
    label_ = std::move(label);
    actionButton_ = std::move(actionButton);
    // No placeholder text shows before the lookup ends.
    if (label_) label_->setText("");
    if (actionButton_) {
        // The row owns the button and the button keeps the handler; a strong reference here would
        // keep the row alive for good.
        std::weak_ptr<TQKDiscussionAttachmentView> weak =
            std::static_pointer_cast<TQKDiscussionAttachmentView>(shared_from_this());
        actionButton_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
            auto row = weak.lock();
            auto* button = dynamic_cast<ui::Button*>(&sender);
            if (row && button) row->actionButtonPressed(*button);
        });
    }
}

void TQKDiscussionAttachmentView::setMediaId(std::optional<std::string> mediaId) {
    // The old item belongs to the old id. Setting the same id again keeps it while the lookups run
    // anew.
    if (mediaId != mediaId_) mediaAbstract_.reset();
    // Starts before mediaId_ is set below, yet the answers compare ids in blocks queued on the
    // main queue, which run after this method when it is called on the main thread. Without an id
    // nothing is loaded.
    if (mediaId) loadMediaId(*mediaId);
    mediaId_ = std::move(mediaId);
}

void TQKDiscussionAttachmentView::actionButtonPressed(ui::Button& sender) {
    if (auto delegate = delegate_.lock()) delegate->attachmentViewPressed(*this, sender);
}

void TQKDiscussionAttachmentView::removeOverlay() {
    TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(shared_from_this());
}

void TQKDiscussionAttachmentView::loadMediaId(const std::string& mediaId) {
    auto thumbnails = DiscussionMediaThumbnails::shared();
    auto self = std::static_pointer_cast<TQKDiscussionAttachmentView>(shared_from_this());
    // A cached thumbnail skips the placeholder and the overlay, so a row that can be filled
    // quickly does not flash them.
    if (!thumbnails->isThumbnailCached(mediaId)) {
        if (imageView_) imageView_->setImage(gfx::Image::named(kPlaceholderImageName, *fnd::Bundle::main()));
        if (auto overlay = TQCLoadingViewManager::sharedInstance().loadingViewInView(self))
            overlay->setBackgroundColor(backgroundColor());
    }
    std::weak_ptr<TQKDiscussionAttachmentView> weak = self;
    thumbnails->thumbnailForMediaId(
        mediaId,
        [weak, mediaId](const std::optional<gfx::Image>& image) {
            // The id is checked inside the main queue block and not before it, since the row may
            // take another id while the block waits.
            fnd::DispatchQueue::main()->async([weak, mediaId, image] {
                auto row = weak.lock();
                if (!row || !row->stillShows(mediaId)) return;
                if (row->imageView_) row->imageView_->setImage(image);
                row->removeOverlay();
            });
        },
        [weak, mediaId] {
            // On failure the picture is left alone, so a placeholder set above stays visible and
            // only the overlay goes.
            fnd::DispatchQueue::main()->async([weak, mediaId] {
                auto row = weak.lock();
                if (row && row->stillShows(mediaId)) row->removeOverlay();
            });
        });
    TQMDataManager::installedOrSharedInstance()->itemOfType(
        "MediaAbstract", mediaId, true, [weak, mediaId](const std::shared_ptr<TQMItem>& item) {
            // A missing item gives an empty value, which is not text, so it ends in the same
            // not-found label as an item without a file name.
            const fnd::Value fileName = item ? item->valueForKey("fileName") : fnd::Value();
            fnd::DispatchQueue::main()->async([weak, mediaId, item, fileName] {
                auto row = weak.lock();
                if (!row || !row->stillShows(mediaId)) return;
                if (fileName.isString()) {
                    if (row->label_) row->label_->setText(fileName.string());
                    // Kept only together with a file name; otherwise mediaAbstract_ does not
                    // change.
                    row->mediaAbstract_ = item;
                } else if (row->label_) {
                    // The label shows the start of the id: for "0123456789ab" the prefix is
                    // followed by "01234567".
                    row->label_->setText(std::string(kNotFoundPrefix) + fnd::text::firstCharacters(mediaId, 8));
                }
                // Whichever lookup answers first takes the overlay away, so this can run when it
                // has already gone.
                row->removeOverlay();
            });
        });
}

}  // namespace tq
