#include "discussions/TQKMessageSenderPopoverViewController.h"

#include "datamodel/TQMItem.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

std::string senderNamePart(const std::shared_ptr<TQMItem>& user, const char* field) {
    if (!user) return "";
    const fnd::Value value = user->valueForKey(field);
    return value.isString() ? fnd::text::capitalized(value.string()) : std::string();
}

}  // namespace

TQKMessageSenderPopoverViewController::TQKMessageSenderPopoverViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()) {}

void TQKMessageSenderPopoverViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 200, 60));
        auto label = std::make_shared<ui::Label>(fnd::Rect(kNameInset / 2, kNameInset / 2, 160, 20));
        label->setTextColor(gfx::Color::white(1));
        root->addSubview(label);
        if (auto* popover = dynamic_cast<TQKMessageSenderPopoverViewController*>(owner))
            popover->setNameLabel(label);
        return root;
    });
}

std::shared_ptr<TQKMessageSenderPopoverViewController> TQKMessageSenderPopoverViewController::fromInterface() {
    registerInterface();
    return std::make_shared<TQKMessageSenderPopoverViewController>();
}

std::string TQKMessageSenderPopoverViewController::fullNameOfUser(const std::shared_ptr<TQMItem>& user) {
    return senderNamePart(user, "firstName") + " " + senderNamePart(user, "lastName");
}

void TQKMessageSenderPopoverViewController::update() {
    view();  // the label comes with the interface
    if (!nameLabel_) return;
    nameLabel_->setText(fullNameOfUser(userItem_));
    nameLabel_->sizeToFit();
    const fnd::Size size = nameLabel_->frame().size;
    setPreferredContentSize({size.width + kNameInset, size.height + kNameInset});
}

void TQKMessageSenderPopoverViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    view()->setBackgroundColor(gfx::Color::white(0, 0));
    update();
}

}  // namespace tq
