#pragma once
// The demo's form screen: the form view over one synced item, from its
// "DetailForm" definition, in a landscape tablet window (1024 x 768), in
// view mode. Also writes the accordion's arrow images into a bundle folder.
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQKFormViewController;
class TQMDataManager;
class TQMItem;
}  // namespace tq

namespace ui {
class Window;
}

namespace demo {

class FormScreen {
  public:
    static constexpr double kWidth = 1024;
    static constexpr double kHeight = 768;

    // "Collapse-48x48", "Expand-48x48" and "Navigate-48x48" as PNG files in
    // the folder, 24 points square (48 pixels under the "@2x" name on a 2x
    // screen), so they fit the 44-point title bar at y 10. "" on success,
    // else the reason.
    static std::string writeArrowImages(const std::filesystem::path& folder);
    // The form view over the item, loaded and laid out in its own window.
    static std::shared_ptr<FormScreen> make(std::shared_ptr<tq::TQMItem> form, std::shared_ptr<tq::TQMItem> item);

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<tq::TQKFormViewController>& controller() const { return controller_; }
    // Lays the window out again (after the cells reported their sizes).
    void layout();

  private:
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<tq::TQKFormViewController> controller_;
};

// The form view over the store's Order "O1" with its "DetailForm", written
// as "order-form.png" into the output folder; the arrow images and the style
// sheet go into the bundle folder (the main bundle). Answers the picture's
// path, or "" with the reason in error.
std::string renderOrderForm(const std::shared_ptr<tq::TQMDataManager>& store, const std::filesystem::path& bundleFolder,
                            const std::filesystem::path& outputFolder, std::string* error);

// The same form in edit mode, written as "order-form-edit.png"; the edit is
// cancelled afterwards, so the store keeps no open transaction. With
// `screenOut` the screen stays alive for the caller (still editing).
std::string renderOrderFormEditing(const std::shared_ptr<tq::TQMDataManager>& store,
                                   const std::filesystem::path& bundleFolder, const std::filesystem::path& outputFolder,
                                   std::string* error, std::shared_ptr<FormScreen>* screenOut = nullptr);

}  // namespace demo
