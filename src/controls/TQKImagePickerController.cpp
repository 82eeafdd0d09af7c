/*
 * Takes a photo from the camera or the library and hands it, as a JPEG with a media item, to one
 * stored handler. The class entry points store the handler, and the media type if given, on the
 * shared instance and then open a picker. The picker's report goes through queueProcessing to
 * processMediaInfo on a worker queue, and deliver runs on the main queue. Handler and type are
 * single slots guarded by the mutex, so a new request made before delivery replaces those of the
 * earlier one.
 */
#include "controls/TQKImagePickerController.h"

#include "controls/ItemPickerSources.h"
#include "core/TQKThreadController.h"
#include "datamodel/TQMDefinition.h"
#include "device/PhotoLibrary.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"
#include "ui/Device.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/ImagePickerControllerTQKExtensions.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

// Made on first use and held by a shared_ptr, which the methods taking weak_from_this or
// shared_from_this depend on.
std::shared_ptr<TQKImagePickerController> TQKImagePickerController::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<TQKImagePickerController> instance;
    std::call_once(once, [] { instance = std::make_shared<TQKImagePickerController>(); });
    return instance;
}

TQKImagePickerController::TQKImagePickerController()
    : imageTypeDimension_(TQMDimension::dimensionForPath(kDefaultMediaType)) {}

// Both values change under one lock, so no other holder of the mutex finds only one of them reset.
void TQKImagePickerController::resetForTesting() {
    std::lock_guard lock(mutex_);
    didSelectImageHandler_ = nullptr;
    imageTypeDimension_ = TQMDimension::dimensionForPath(kDefaultMediaType);
}

// Returns a copy, so the caller can test or run the handler without holding the mutex.
TQKImagePickerController::SelectImageHandler TQKImagePickerController::didSelectImageHandler() const {
    std::lock_guard lock(mutex_);
    return didSelectImageHandler_;
}

void TQKImagePickerController::setDidSelectImageHandler(SelectImageHandler handler) {
    std::lock_guard lock(mutex_);
    didSelectImageHandler_ = std::move(handler);
}

TQMDimension::Ptr TQKImagePickerController::imageTypeDimension() const {
    std::lock_guard lock(mutex_);
    return imageTypeDimension_;
}

void TQKImagePickerController::setImageTypeDimension(TQMDimension::Ptr dimension) {
    std::lock_guard lock(mutex_);
    imageTypeDimension_ = std::move(dimension);
}

// ---- class entry points

void TQKImagePickerController::selectImageFromCameraWithCompletionHandler(SelectImageHandler handler,
                                                                          const std::string& mediaType) {
    // The type goes in before the picker opens, because processMediaInfo reads it only after the
    // user has picked.
    sharedInstance()->setImageTypeDimension(TQMDimension::dimensionForPath(mediaType));
    selectImageFromCameraWithCompletionHandler(std::move(handler));
}

// Without a media type argument the type set last stays in force; it is the default only until
// some call sets another.
void TQKImagePickerController::selectImageFromCameraWithCompletionHandler(SelectImageHandler handler) {
    auto picker = sharedInstance();
    picker->setDidSelectImageHandler(std::move(handler));
    picker->selectImageFromCamera();
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromBarButtonItem(
    const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows, SelectImageHandler handler,
    const std::string& mediaType) {
    sharedInstance()->setImageTypeDimension(TQMDimension::dimensionForPath(mediaType));
    selectImageFromPhotoLibraryFromBarButtonItem(item, arrows, std::move(handler));
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromBarButtonItem(
    const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows, SelectImageHandler handler) {
    auto picker = sharedInstance();
    // The handler is stored before the popover appears, so a pick finds it in place.
    picker->setDidSelectImageHandler(std::move(handler));
    picker->selectImageFromPhotoLibraryFromBarButtonItem(item, arrows);
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect,
                                                                   const std::shared_ptr<ui::View>& view,
                                                                   unsigned arrows, SelectImageHandler handler,
                                                                   const std::string& mediaType) {
    sharedInstance()->setImageTypeDimension(TQMDimension::dimensionForPath(mediaType));
    selectImageFromPhotoLibraryFromRect(rect, view, arrows, std::move(handler));
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect,
                                                                   const std::shared_ptr<ui::View>& view,
                                                                   unsigned arrows, SelectImageHandler handler) {
    auto picker = sharedInstance();
    picker->setDidSelectImageHandler(std::move(handler));
    picker->selectImageFromPhotoLibraryFromRect(rect, view, arrows);
}

// Reads the "camera" dictionary of the "gadget" app definition afresh on each call, so a changed
// definition counts from the next call on. With no store, definition or dictionary, the
// configuration is made from none. Callers use the result without a null check.
std::shared_ptr<TQKCameraConfig> TQKImagePickerController::cameraConfig() {
    std::optional<fnd::Dictionary> camera;
    if (auto manager = TQMDataManager::installedOrSharedInstance())
        if (auto definition = manager->definitionOfType("appDef", "gadget")) {
            const fnd::Value value = definition->valueForKey("camera");
            if (value.isDictionary()) camera = value.dictionary();
        }
    return TQKCameraConfig::cameraConfigFromDict(camera);
}

// ---- presenting

void TQKImagePickerController::selectImageFromCamera() {
    // Without camera support nothing opens and the handler is not run.
    if (!cameraConfig()->supportCamera()) return;
    std::weak_ptr<TQKImagePickerController> weakSelf = weak_from_this();
    // The camera opens in a later turn of the main queue, not before this method returns; the weak
    // pointer lets a picker released meanwhile be skipped.
    fnd::DispatchQueue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock())
            ImagePickerControllerTQKExtensions::presenCameraViewControllerWithDelegate(self);
    });
}

std::shared_ptr<ui::ImagePickerController> TQKImagePickerController::makeLibraryPicker() {
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(ui::ImagePickerSourceType::PhotoLibrary);
    picker->setDelegate(weak_from_this());
    // Editing is off, and processMediaInfo accordingly works from the original image.
    picker->setAllowsEditing(false);
    return picker;
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromBarButtonItem(
    const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows) {
    auto popover = std::make_shared<ui::PopoverController>(makeLibraryPicker());
    auto manager = LRPopoverManager::sharedManager();
    // The manager is told of the popover before it appears, because didFinishPicking and didCancel
    // close it through the manager and keep no reference of their own.
    manager->setCurrentPopoverController(popover);
    popover->presentFromBarButtonItem(item, arrows, true);
}

void TQKImagePickerController::selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect,
                                                                   const std::shared_ptr<ui::View>& view,
                                                                   unsigned arrows) {
    auto picker = makeLibraryPicker();
    // On a pad the picker hangs in a popover at the rectangle. On other devices the rectangle, the
    // view and the arrows go unused, and a page sheet rises from the window's root controller, or
    // nothing when there is no root.
    if (ui::Device::current().idiom() == ui::Idiom::Pad) {
        auto popover = std::make_shared<ui::PopoverController>(picker);
        LRPopoverManager::sharedManager()->setCurrentPopoverController(popover);
        popover->presentFromRect(rect, view, arrows, true);
        return;
    }
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
    if (auto* root = ViewControllerTQKExtensions::windowRootViewController()) root->present(picker, true);
}

// ---- the picker's reports

void TQKImagePickerController::didFinishPicking(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) {
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    if (picker.sourceType() == ui::ImagePickerSourceType::Camera) {
        std::weak_ptr<TQKImagePickerController> weakSelf = weak_from_this();
        // Processing of a camera picture is queued only once the camera screen has gone. The info
        // is copied into the block, since the reference is good only for this call.
        picker.dismiss(true, [weakSelf, info] {
            if (auto self = weakSelf.lock()) self->queueProcessing(info);
        });
        return;
    }
    // A library picker shown as a page sheet (not in a popover) goes too,
    // rather than staying up after the pick.
    if (picker.presentingViewController()) picker.dismiss(true);
    queueProcessing(info);
}

void TQKImagePickerController::didCancel(ui::ImagePickerController& picker) {
    // Either kind of presentation may be up, so both are closed. The handler is not told of a
    // cancel; it stays stored until another request replaces it.
    picker.dismiss(true);
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
}

// The strong reference keeps the controller alive until the scaling and encoding are done. They
// run on the worker queue, so the main queue stays free for the screen.
void TQKImagePickerController::queueProcessing(const ui::ImagePickerInfo& info) {
    auto self = shared_from_this();
    TQKThreadController::queue()->async([self, info] { self->processMediaInfo(info); });
}

void TQKImagePickerController::processMediaInfo(const ui::ImagePickerInfo& info) {
    // With nobody waiting for the photo, the scaling, encoding and item creation are spared.
    if (!didSelectImageHandler()) return;
    const gfx::Image& image = info.originalImage;
    const fnd::Size size = image.size();
    // A picture wider than high counts as 2 whatever its own orientation says: 4000 x 3000 gives
    // 2, while 3000 x 4000 or a square keeps the image's value. The result selects the target box
    // from the configuration.
    const int orientation = size.width > size.height ? 2 : image.orientation();
    const auto config = cameraConfig();
    const fnd::Size target = config->targetResolutionForImageOrientation(orientation);
    // A box without a positive width and height scales nothing, and neither
    // does one the photo cannot be scaled into (past the picture limits, from
    // a hostile definition): the photo is kept at its own size rather than
    // lost or enlarged without bound.
    gfx::Image scaled = target.width > 0 && target.height > 0 ? image.scaledToFit(target, 1.0) : image;
    // An empty result means the scaling failed, and the unscaled photo takes its place.
    if (scaled.isEmpty()) scaled = image;
    const auto encoded = scaled.encodeJpeg(config->compression());
    // A failed encoding becomes empty data. The handler is still called then, and the item's file
    // size is 0.
    const fnd::Data jpeg = encoded ? fnd::Data(encoded->begin(), encoded->end()) : fnd::Data();

    // Without a store or a "MediaAbstract" type the item stays null and the handler gets the JPEG
    // alone, so a handler must check the item.
    std::shared_ptr<TQMItem> media;
    if (auto manager = TQMDataManager::installedOrSharedInstance()) media = manager->itemInstanceForTypeName("MediaAbstract");
    if (media) {
        // One generated id serves as both the item's id and the stem of its file name, so the
        // photo has a name even when the library supplies none.
        const std::string mediaId = TQMItem::generateId();
        media->setValueForKey("mediaId", fnd::Value(mediaId));
        media->setValueForKey("fileName", fnd::Value(mediaId + ".jpg"));
        media->setValueForKey("createdAt", fnd::Value(fnd::Clock::current().now()));
        // Given as path text, one of the two forms TQKEmailComposer accepts when it derives a MIME
        // type.
        if (auto dimension = imageTypeDimension()) media->setValueForKey("mediaType", fnd::Value(dimension->path()));
        // Counts the bytes of the encoded JPEG, not those of the photo as picked.
        media->setValueForKey("filesize", fnd::Value(static_cast<unsigned long long>(jpeg.size())));
    }

    // Held by the blocks below, so the controller outlasts the name lookup and can still deliver.
    auto self = shared_from_this();
    // Only a photo with a reference URL can be looked up by name; any other goes straight to
    // delivery. Success and failure of the lookup both end in deliver, so the handler is not left
    // waiting on a refusal.
    if (info.referenceURL && !info.referenceURL->absoluteString().empty()) {
        // The library's answers come on the main queue. A denied lookup keeps
        // the generated name: the photo is still delivered.
        const fnd::Url reference = *info.referenceURL;
        fnd::DispatchQueue::main()->async([self, reference, media, jpeg] {
            dev::PhotoLibrary::shared().assetFilename(
                reference,
                [self, media, jpeg](std::optional<std::string> fileName) {
                    // A missing or empty name leaves the generated one in place.
                    if (media && fileName && !fileName->empty()) media->setValueForKey("fileName", fnd::Value(*fileName));
                    self->deliver(media, jpeg);
                },
                [self, media, jpeg](const fnd::Error&) { self->deliver(media, jpeg); });
        });
        return;
    }
    // Back to the main queue, so the handler runs there on this path as well as after a lookup.
    fnd::DispatchQueue::main()->async([self, media, jpeg] { self->deliver(media, jpeg); });
}

void TQKImagePickerController::deliver(const std::shared_ptr<TQMItem>& media, const fnd::Data& jpeg) {
    SelectImageHandler handler;
    {
        // The handler is taken out under the lock, so it runs at most once for each time it was
        // set. It is called after the lock is released because it may start another selection,
        // which takes the same mutex to store its own handler.
        std::lock_guard lock(mutex_);
        handler = std::exchange(didSelectImageHandler_, nullptr);
    }
    if (handler) handler(media, jpeg, 1);
}

}  // namespace tq
