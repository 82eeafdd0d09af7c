#pragma once
// The camera picker, shown full screen from the controller behind the key
// window's first subview. (The picker hides the status bar itself.)
#include <memory>

#include "ui/controllers/ImagePickerController.h"

namespace tq {

class ImagePickerControllerTQKExtensions {
public:
    // Answers the picker shown, or none when there is no controller to show
    // it from.
    static std::shared_ptr<ui::ImagePickerController> presenCameraViewControllerWithDelegate(
        const std::shared_ptr<ui::ImagePickerControllerDelegate>& delegate);
};

}  // namespace tq
