/*
 * Reports the user's choice or cancel to the delegate and asks the photo library which sources are
 * available. Both reports check the delegate's implements() bits first, so one that did not claim
 * the method is not called.
 */
#include "ui/controllers/ImagePickerController.h"

#include "device/PhotoLibrary.h"

namespace ui {

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    // The cast carries the bare number over, so both enums must number their sources alike.
    return dev::PhotoLibrary::isSourceTypeAvailable(static_cast<dev::PhotoLibrary::SourceType>(type));
}

void ImagePickerController::finishPicking(const gfx::Image& image, const std::optional<fnd::Url>& referenceURL) {
    auto delegate = delegate_.lock();
    if (!delegate || !(delegate->implements() & ImagePickerControllerDelegate::DidFinishPicking)) return;
    ImagePickerInfo info;
    info.originalImage = image;
    // No edit happens here: when editing is allowed, the edited image is the picked one again.
    if (allowsEditing_) info.editedImage = image;
    info.referenceURL = referenceURL;
    delegate->didFinishPicking(*this, info);
}

void ImagePickerController::cancel() {
    auto delegate = delegate_.lock();
    if (delegate && (delegate->implements() & ImagePickerControllerDelegate::DidCancel)) delegate->didCancel(*this);
}

}  // namespace ui
