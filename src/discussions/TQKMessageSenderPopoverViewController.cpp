#include "discussions/TQKMessageSenderPopoverViewController.h"

#include "datamodel/TQMItem.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

std::string senderPopoverNamePart(const std::shared_ptr<TQMItem>& user, const std::string& field) {
    if (!user) return "";
    const fnd::Value value = user->valueForKey(field);
    return value.isString() ? fnd::text::capitalized(value.string()) : std::string();
}

}  // namespace

TQKMessageSenderPopoverViewController::TQKMessageSenderPopoverViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()) {}

std::shared_ptr<TQKMessageSenderPopoverViewController> TQKMessageSenderPopoverViewController::make() {
    registerInterface();
    return std::make_shared<TQKMessageSenderPopoverViewController>();
}

void TQKMessageSenderPopoverViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 200, 60));
        auto label = std::make_shared<ui::Label>(fnd::Rect(kNameMargin / 2, kNameMargin / 2, 160, 20));
        label->setTextColor(gfx::Color::white(1));
        root->addSubview(label);
        if (auto* popover = dynamic_cast<TQKMessageSenderPopoverViewController*>(owner)) popover->setNameLabel(label);
        return root;
    });
}

void TQKMessageSenderPopoverViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    view()->setBackgroundColor(gfx::Color::white(0, 0));
    update();
}

void TQKMessageSenderPopoverViewController::update() {
    if (!nameLabel_) return;
    nameLabel_->setText(senderPopoverNamePart(userItem_, "firstName") + " " +
                        senderPopoverNamePart(userItem_, "lastName"));
    const fnd::Size fitted = nameLabel_->sizeThatFits({0, 0});
    fnd::Rect frame = nameLabel_->frame();
    frame.size = fitted;
    nameLabel_->setFrame(frame);
}

fnd::Size TQKMessageSenderPopoverViewController::preferredContentSizeForName() {
    view();
    update();
    if (!nameLabel_) return {kNameMargin, kNameMargin};
    const fnd::Rect frame = nameLabel_->frame();
    return {frame.width() + kNameMargin, frame.height() + kNameMargin};
}

}  // namespace tq
