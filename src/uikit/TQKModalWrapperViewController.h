#pragma once
// The screen in which a view controller is shown modally on the phone, in a
// navigation controller with a white, opaque bar and a "Done" button on the
// left that dismisses the wrapper.
//
// Its interface "TQKModalWrapperViewController" is registered in the
// framework bundle: a white root view of the screen's bounds whose one
// subview, the `contentView` outlet, fills it (flexible width and height).
#include <memory>

#include "ui/View.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKModalWrapperViewController : public ui::ViewController {
public:
    static constexpr const char* kInterfaceName = "TQKModalWrapperViewController";

    TQKModalWrapperViewController();

    // Adds the wrapper's interface to the framework bundle unless it is there.
    static void registerInterface();

    std::shared_ptr<ui::View> contentView() const { return contentView_.lock(); }
    void setContentView(const std::shared_ptr<ui::View>& view) { contentView_ = view; }
    const std::shared_ptr<ui::ViewController>& contentViewController() const { return contentViewController_; }
    // Takes effect when the view loads.
    void setContentViewController(std::shared_ptr<ui::ViewController> controller) {
        contentViewController_ = std::move(controller);
    }
    // The navigation controller the wrapper made around a plain controller.
    const std::shared_ptr<ui::NavigationController>& navController() const { return navController_; }

    void doneButtonPressed();
    void viewDidLoad() override;

private:
    void addDoneButton(ui::ViewController& top);

    std::weak_ptr<ui::View> contentView_;
    std::shared_ptr<ui::ViewController> contentViewController_;
    std::shared_ptr<ui::NavigationController> navController_;
};

}  // namespace tq
