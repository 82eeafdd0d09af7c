/*
 * Builds a form view over one stored item in a 1024 x 768 window and draws it to a PNG, once in
 * view mode and once in edit mode. Both render functions put the arrow images into the bundle
 * folder, fetch the form and the order from the store, build the screen through make and draw its
 * window. The edit variant then switches the controller to editing and lays the window out again
 * before it draws. A failure comes back as an empty string, with the reason in the caller's error
 * string if one was passed.
 */
#include "FormScreen.h"

#include "CustomersScreen.h"
#include "datamodel/TQMItem.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "store/TQMDataManager.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKStyleManager.h"

namespace demo {

std::string FormScreen::writeArrowImages(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "the folder " + folder.string() + " could not be made: " + ec.message();
    const gfx::Color grey = gfx::Color::white(0.45);
    const fnd::Size size{24, 24};
    const struct {
        const char* name;
        unsigned type;
    } arrows[] = {{"Collapse-48x48", 2}, {"Expand-48x48", 3}, {"Navigate-48x48", 0}};
    for (const auto& arrow : arrows) {
        // Drawn at the screen's scale: a 2x image goes under the "@2x" name,
        // so that it loads as 24 points and not as its 48 pixels; the other
        // spelling is removed, since the plain name is looked up first.
        gfx::Image image = tq::ImageTQKExtensions::arrowAccessoryImageOfType(arrow.type, size, grey);
        // Just two spellings are written, plain and "@2x", so an image at another scale, such as
        // 3, is first redrawn with scale 2.
        if (image.scale() != 1 && image.scale() != 2) image = image.scaledToSize(size, 2);
        const std::string name = arrow.name;
        const bool twice = image.scale() == 2;
        std::filesystem::remove(folder / (twice ? name + ".png" : name + "@2x.png"), ec);
        auto error = writePng(image, folder / (twice ? name + "@2x.png" : name + ".png"));
        if (!error.empty()) return error;
    }
    return "";
}

std::shared_ptr<FormScreen> FormScreen::make(std::shared_ptr<tq::TQMItem> form, std::shared_ptr<tq::TQMItem> item) {
    auto screen = std::make_shared<FormScreen>();
    screen->window_ = std::make_shared<ui::Window>(fnd::Rect{0, 0, kWidth, kHeight});
    screen->controller_ = std::make_shared<tq::TQKFormViewController>();
    // The form, the item and the drawer mode are set before the controller becomes the window's
    // root, so the first layout pass already works with them.
    screen->controller_->setForm(std::move(form));
    screen->controller_->setItem(std::move(item));
    screen->controller_->setDrawerMode(2);
    ui::setRootViewController(*screen->window_, screen->controller_);
    screen->layout();
    return screen;
}

void FormScreen::layout() {
    // Relation rows fetch in the background and cells report their sizes
    // as they lay out: settle twice.
    for (int pass = 0; pass < 2; ++pass) {
        window_->setNeedsLayout();
        window_->layoutIfNeeded();
        controller_->view()->setNeedsLayout();
        controller_->view()->layoutIfNeeded();
        controller_->reloadData(false);
        // Runs what the first pass left queued on the main loop, so that the second pass lays out
        // with the results.
        fnd::RunLoop::main()->runPending();
    }
}

std::string renderOrderForm(const std::shared_ptr<tq::TQMDataManager>& store, const std::filesystem::path& bundleFolder,
                            const std::filesystem::path& outputFolder, std::string* error) {
    // Answers the empty string itself, so each failing step can return in one statement; error may
    // be null.
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    if (auto reason = FormScreen::writeArrowImages(bundleFolder); !reason.empty()) return failed(reason);
    auto form = store->itemOfType("DetailForm", "OrderForm");
    auto order = store->itemOfType("Order", "O1");
    if (!form || !order) return failed("the synced data holds no DetailForm \"OrderForm\" or no Order \"O1\"");
    auto screen = FormScreen::make(form, order);
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    // absolute resets ec, so the check below covers the path alone; a folder that could not be
    // made shows as a failed write.
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "order-form.png", ec);
    if (ec || !ui::Renderer::writePng(*screen->window(), path.string(), 1.0))
        return failed("the order form could not be written to " + (outputFolder / "order-form.png").string());
    return path.string();
}

std::string renderOrderFormEditing(const std::shared_ptr<tq::TQMDataManager>& store,
                                   const std::filesystem::path& bundleFolder, const std::filesystem::path& outputFolder,
                                   std::string* error, std::shared_ptr<FormScreen>* screenOut) {
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    if (auto reason = FormScreen::writeArrowImages(bundleFolder); !reason.empty()) return failed(reason);
    auto form = store->itemOfType("DetailForm", "OrderForm");
    auto order = store->itemOfType("Order", "O1");
    if (!form || !order) return failed("the synced data holds no DetailForm \"OrderForm\" or no Order \"O1\"");
    auto screen = FormScreen::make(form, order);
    screen->controller()->setEditing(true, false);
    // Editing changes what the cells show, so the layout that make did is no longer enough for the
    // picture.
    screen->layout();
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "order-form-edit.png", ec);
    // The result is kept instead of returned at once, because the edit has to be handed over or
    // cancelled after a failed write too.
    const bool written = !ec && ui::Renderer::writePng(*screen->window(), path.string(), 1.0);
    // A caller that takes the screen also takes over the open edit and has to end it.
    if (screenOut) *screenOut = screen;
    else screen->controller()->cancelButtonPressed(nullptr);
    if (!written) return failed("the order form could not be written to " + (outputFolder / "order-form-edit.png").string());
    return path.string();
}

}  // namespace demo
