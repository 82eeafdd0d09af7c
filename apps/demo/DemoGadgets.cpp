/*
 * Turns a gadget into a list screen on the navigation shell. Both ways in, show() and the action
 * that setup() registers, end in showList(), which marks the gadget active, keeps a list of the
 * same item type that is already on top, and otherwise puts a new GadgetListScreen on the shell.
 * registerDemoGadgets() has to run before the classes are looked up by name.
 */
#include "DemoGadgets.h"

#include "GadgetListScreen.h"
#include "foundation/ClassRegistry.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCGadgetController.h"

namespace demo {

DemoListGadget::DemoListGadget(std::string itemType, std::string titleField, std::string detailField)
    : itemType_(std::move(itemType)), titleField_(std::move(titleField)), detailField_(std::move(detailField)) {}

// Needs the gadget to be owned by a shared_ptr already, as shared_from_this() throws otherwise;
// the action therefore cannot be registered in the constructor.
void DemoListGadget::setup() {
    tq::TQCGadget::setup();
    // A copy of the action may outlive a registry reset and its gadget.
    std::weak_ptr<DemoListGadget> weakSelf = std::static_pointer_cast<DemoListGadget>(shared_from_this());
    registerAction(tq::TQCGadgetAction::initWithNameAndBlock(
                       kListAction,
                       [weakSelf](const fnd::Value&, const fnd::Value&, const std::optional<std::string>&,
                                  const std::string&, const fnd::Value&, unsigned) {
                           auto self = weakSelf.lock();
                           // With the gadget gone the lock gives null and the action answers
                           // false.
                           return self && self->showList();
                       }),
                   itemType_);
}

void DemoListGadget::show() { showList(); }

bool DemoListGadget::showList() {
    // The gadget whose list shows is the one the bar highlights.
    if (auto registry = gadgetController()) registry->setActiveGadgetName(name());
    auto shell = tq::TQKNavigationViewController::sharedInstance();
    // Its list already on top stays: a second copy would only lengthen the
    // way back.
    if (auto stack = shell->mainNavigationController())
        if (auto* top = dynamic_cast<GadgetListScreen*>(stack->topViewController()); top && top->itemType() == itemType_)
            return true;
    auto screen = std::make_shared<GadgetListScreen>(itemType_, titleField_, detailField_);
    const std::string label = gadgetLabel(*this);
    screen->setTitle(label);
    shell->showViewController(screen, false);
    shell->setBreadCrumbLabel(label, *screen);
    // True only when the new screen really is on top of the main stack; the action passes this on,
    // while show() drops it.
    return shell->mainNavigationController() && shell->mainNavigationController()->topViewController() == screen.get();
}

void registerDemoGadgets() {
    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    classes.add<DemoOrdersGadget>("DemoOrdersGadget", "TQCGadget");
    classes.add<DemoCustomersGadget>("DemoCustomersGadget", "TQCGadget");
    classes.add<DemoVisitsGadget>("DemoVisitsGadget", "TQCGadget");
}

}  // namespace demo
