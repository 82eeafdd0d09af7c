#include "uikit/TQKModalNavigationController.h"

#include "foundation/NotificationCenter.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

TQKModalNavigationController::~TQKModalNavigationController() {
    fnd::Value object;
    const auto& stack = ui::NavigationController::viewControllers();
    if (!stack.empty()) object = fnd::Value(TQKObjectHolder::with(stack.front()));
    fnd::NotificationCenter::defaultCenter().post(kTQKModalViewControllerDidDismissNotification, object);
}

void TQKModalNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    if (auto color = TQKStyleManager::colorForKey("defaultModalHeaderColor"))
        NavigationControllerTQKExtensions::setLightContentStyleColor(*this, *color);
}

void TQKModalNavigationController::viewWillAppear(bool animated) {
    ui::NavigationController::viewWillAppear(animated);
    view()->setFrame(ViewControllerTQKExtensions::boundingRectForTQKModalStyle(modalStyle_));
    layoutViews();
}

void TQKModalNavigationController::layoutViews() {
    const auto& root = view();
    root->setFrame(ViewControllerTQKExtensions::boundingRectForTQKModalStyle(modalStyle_));
    if (ui::View* superview = root->superview()) {
        fnd::Rect frame = superview->frame();
        frame.size.height += frame.origin.y;
        superview->setFrame(frame);
    }
}

}  // namespace tq
