#pragma once
// Takes a photo with the camera or picks one from the photo library, scales
// it into the application's target box, compresses it to JPEG and hands the
// data to the caller with a new, unsaved "MediaAbstract" item describing it.
// Storing both is the caller's business.
//
// Rules a caller keeps:
// - Each selection call replaces the handler; a pick runs it once, on the
//   main queue with status 1, and clears it; a cancel leaves it set.
// - The camera is offered only when the camera configuration allows it;
//   otherwise nothing is shown and the handler never runs.
// - A media type set by one call stays for later calls without one.
// - A library photo's "fileName" is the library's own name for it: outside
//   text, not a safe storage path.
// - A target box without a positive width and height means no scaling; so
//   does a box the photo would pass the picture limits in (Image::scaledToFit),
//   so a hostile box never enlarges a photo without bound.
// - A picked picture without pixels is delivered as no data.
// - Without a "MediaAbstract" schema the handler gets no item, with the data.
// Presentation on the main thread; scaling and encoding run on the thread
// controller's background queue.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "controls/TQKCameraConfig.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "foundation/Value.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/ImagePickerController.h"

namespace tq {

class TQKImagePickerController : public ui::ImagePickerControllerDelegate,
                                 public std::enable_shared_from_this<TQKImagePickerController> {
  public:
    using SelectImageHandler =
        std::function<void(const std::shared_ptr<TQMItem>& media, const fnd::Data& jpeg, int status)>;
    static constexpr const char* kDefaultMediaType = "/Data/mediaType[Image]";

    // The one picker of the process, made once.
    static std::shared_ptr<TQKImagePickerController> sharedInstance();
    // Back to a new picker's state: no handler, the image media type.
    void resetForTesting();

    static void selectImageFromCameraWithCompletionHandler(SelectImageHandler handler, const std::string& mediaType);
    static void selectImageFromCameraWithCompletionHandler(SelectImageHandler handler);
    static void selectImageFromPhotoLibraryFromBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item,
                                                             unsigned arrows, SelectImageHandler handler,
                                                             const std::string& mediaType);
    static void selectImageFromPhotoLibraryFromBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item,
                                                             unsigned arrows, SelectImageHandler handler);
    static void selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
                                                    unsigned arrows, SelectImageHandler handler,
                                                    const std::string& mediaType);
    static void selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
                                                    unsigned arrows, SelectImageHandler handler);
    // Read now from the application definition ("appDef", "gadget", "camera").
    static std::shared_ptr<TQKCameraConfig> cameraConfig();

    TQKImagePickerController();

    void selectImageFromCamera();
    void selectImageFromPhotoLibraryFromBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item,
                                                      unsigned arrows);
    void selectImageFromPhotoLibraryFromRect(const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
                                             unsigned arrows);
    // Scales, encodes and describes the picked photo; runs on the background queue.
    void processMediaInfo(const ui::ImagePickerInfo& info);

    unsigned implements() const override { return DidFinishPicking | DidCancel; }
    void didFinishPicking(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) override;
    void didCancel(ui::ImagePickerController& picker) override;

    SelectImageHandler didSelectImageHandler() const;
    void setDidSelectImageHandler(SelectImageHandler handler);
    TQMDimension::Ptr imageTypeDimension() const;
    void setImageTypeDimension(TQMDimension::Ptr dimension);

  private:
    std::shared_ptr<ui::ImagePickerController> makeLibraryPicker();
    void queueProcessing(const ui::ImagePickerInfo& info);
    // On the main queue: runs the handler once and clears it.
    void deliver(const std::shared_ptr<TQMItem>& media, const fnd::Data& jpeg);

    mutable std::mutex mutex_;
    SelectImageHandler didSelectImageHandler_;
    TQMDimension::Ptr imageTypeDimension_;
};

}  // namespace tq
