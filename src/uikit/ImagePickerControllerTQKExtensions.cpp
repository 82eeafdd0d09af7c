/*
 * Sets up a full-screen camera picker completely before presenting it, and answers it only once it
 * has been presented.
 */
#include "uikit/ImagePickerControllerTQKExtensions.h"

#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

std::shared_ptr<ui::ImagePickerController> ImagePickerControllerTQKExtensions::presenCameraViewControllerWithDelegate(
    const std::shared_ptr<ui::ImagePickerControllerDelegate>& delegate) {
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setDelegate(delegate);
    picker->setSourceType(ui::ImagePickerSourceType::Camera);
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    picker->setNeedsStatusBarAppearanceUpdate();
    ui::ViewController* presenter = ViewControllerTQKExtensions::keyWindowFirstSubviewController();
    // A null answer covers both a missing presenter and a presentation that was turned down, so
    // callers cannot tell the two apart.
    if (!presenter || !presenter->present(picker, true)) return nullptr;
    return picker;
}

}  // namespace tq
