#pragma once
// The screen through which the user picks a picture from a source: the photo
// library, the camera or the saved photos. Nothing is captured here: a test
// (or the demo) picks for the user with ui::testing::pickImage or cancels
// with ui::testing::cancelPicker; the delegate hears the outcome on the main
// thread. The picker hides the status bar itself and names no child for it.
#include <memory>
#include <optional>

#include "foundation/Url.h"
#include "graphics/Image.h"
#include "ui/controllers/ViewController.h"

namespace ui {

class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What the user picked: the picture as taken, the edited one when editing
// was allowed, and the library's reference to it (none for the camera).
struct ImagePickerInfo {
    gfx::Image originalImage;
    std::optional<gfx::Image> editedImage;
    std::optional<fnd::Url> referenceURL;
};

class ImagePickerControllerDelegate {
  public:
    enum Optional : unsigned { DidFinishPicking = 1, DidCancel = 2 };
    virtual ~ImagePickerControllerDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void didFinishPicking(ImagePickerController& picker, const ImagePickerInfo& info) {
        (void)picker, (void)info;
    }
    virtual void didCancel(ImagePickerController& picker) { (void)picker; }
};

class ImagePickerController : public ViewController {
  public:
    ImagePickerController() = default;

    // From the device's photo library: the camera only with a camera.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool prefersStatusBarHidden() const override { return true; }
    ViewController* childForStatusBarHidden() const override { return nullptr; }

    // --- used by the test hooks: what the user did
    void finishPicking(const gfx::Image& image, const std::optional<fnd::Url>& referenceURL);
    void cancel();

  private:
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

}  // namespace ui
