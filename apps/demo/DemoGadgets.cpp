#include "DemoGadgets.h"

#include "GadgetListScreen.h"
#include "foundation/ClassRegistry.h"
#include "shell/TQCGadgetController.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

DemoListGadget::DemoListGadget(std::string itemType, std::string titleField, std::string detailField)
    : itemType_(std::move(itemType)), titleField_(std::move(titleField)), detailField_(std::move(detailField)) {}

void DemoListGadget::setup() {
    tq::TQCGadget::setup();
    // A copy of the action may outlive a registry reset and its gadget.
    std::weak_ptr<DemoListGadget> weakSelf = std::static_pointer_cast<DemoListGadget>(shared_from_this());
    registerAction(tq::TQCGadgetAction::initWithNameAndBlock(
                       kListAction,
                       [weakSelf](const fnd::Value&, const fnd::Value&, const std::optional<std::string>&,
                                  const std::string&, const fnd::Value&, unsigned) {
                           auto self = weakSelf.lock();
                           return self && self->showList();
                       }),
                   itemType_);
}

bool DemoListGadget::showList() {
    auto* window = ui::Application::shared().keyWindow();
    auto* navigation = window ? dynamic_cast<ui::NavigationController*>(ui::rootViewController(*window)) : nullptr;
    if (!navigation) return false;
    // The gadget whose list shows is the one the bar highlights.
    if (auto registry = gadgetController()) registry->setActiveGadgetName(name());
    auto screen = std::make_shared<GadgetListScreen>(itemType_, titleField_, detailField_);
    screen->setTitle(gadgetLabel(*this));
    // One list at a time above the main screen's root.
    if (navigation->viewControllers().size() > 1) navigation->popToRoot(false);
    return navigation->push(screen, false);
}

void registerDemoGadgets() {
    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    classes.add<DemoOrdersGadget>("DemoOrdersGadget", "TQCGadget");
    classes.add<DemoCustomersGadget>("DemoCustomersGadget", "TQCGadget");
    classes.add<DemoVisitsGadget>("DemoVisitsGadget", "TQCGadget");
}

}  // namespace demo
