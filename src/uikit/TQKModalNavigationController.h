#pragma once
// A navigation controller that lays itself out in the modal rectangle of its
// style, coloured with the style sheet's "defaultModalHeaderColor", and that
// announces its end: when released it posts
// "TQKModalViewControllerDidDismiss" with its first controller (in a
// TQKObjectHolder) as object, or no object when it holds none.
#include <memory>

#include "ui/controllers/NavigationController.h"

namespace tq {

inline constexpr const char* kTQKModalViewControllerDidDismissNotification = "TQKModalViewControllerDidDismiss";

class TQKModalNavigationController : public ui::NavigationController {
public:
    TQKModalNavigationController() = default;
    explicit TQKModalNavigationController(const std::shared_ptr<ui::ViewController>& root)
        : ui::NavigationController(root) {}
    ~TQKModalNavigationController() override;

    unsigned modalStyle() const { return modalStyle_; }
    void setModalStyle(unsigned style) { modalStyle_ = style; }

    // Takes the modal rectangle as frame and makes its superview taller by
    // the superview's own y origin.
    void layoutViews();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    unsigned modalStyle_ = 0;
};

}  // namespace tq
