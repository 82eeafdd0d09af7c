#include "uikit/TQKModalWrapperViewController.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/Screen.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationBar.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

TQKModalWrapperViewController::TQKModalWrapperViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQKModalWrapperViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = fnd::Bundle::framework();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        root->setBackgroundColor(gfx::Color::white(1));
        auto content = std::make_shared<ui::View>(root->bounds());
        content->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(content);
        if (auto* wrapper = dynamic_cast<TQKModalWrapperViewController*>(owner)) wrapper->setContentView(content);
        return root;
    });
}

void TQKModalWrapperViewController::doneButtonPressed() {
    dismiss(true);
}

void TQKModalWrapperViewController::addDoneButton(ui::ViewController& top) {
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    auto done = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<TQKModalWrapperViewController>(weakSelf.lock()))
            self->doneButtonPressed();
    });
    done->setTintColor(TQKStyleManager::standardColorForKey(8));
    top.navigationItem().setLeftItem(done);
}

void TQKModalWrapperViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto content = contentView();
    if (content) content->setBackgroundColor(gfx::Color::white(1));
    if (!contentViewController_ || !content) return;
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(contentViewController_)) {
        ViewControllerTQKExtensions::safeAddChildViewController(*this, nav, *content);
        if (ui::ViewController* top = nav->topViewController()) {
            nav->navigationBar().setBarTintColor(gfx::Color::white(1));
            nav->navigationBar().setTranslucent(false);
            addDoneButton(*top);
        }
        return;
    }
    navController_ = std::make_shared<ui::NavigationController>(contentViewController_);
    navController_->navigationBar().setBarTintColor(gfx::Color::white(1));
    navController_->navigationBar().setTranslucent(false);
    ViewControllerTQKExtensions::safeAddChildViewController(*this, navController_, *content);
    addDoneButton(*contentViewController_);
}

}  // namespace tq
