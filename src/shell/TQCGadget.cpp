/*
 * Indexes a gadget's actions twice, by type as growing lists and by name as single slots, and
 * holds the registry weakly so that gadget and registry do not keep one another alive.
 */
#include "shell/TQCGadget.h"

namespace tq {

void TQCGadget::initWithControllerAndName(const std::shared_ptr<TQCGadgetController>& controller, std::string name) {
    name_ = std::move(name);
    controller_ = controller;
    // Comes last so that an overriding setup() can already use name() and gadgetController().
    setup();
}

void TQCGadget::setup() {
    actionsByType_.clear();
    actionsByName_.clear();
}

void TQCGadget::registerAction(const ActionPtr& action, const std::string& type,
                               const std::optional<std::string>& name) {
    if (!action) return;
    const std::string key = name.value_or(action->name());
    actionsByType_[type].push_back(action);
    actionsByName_[key] = action;
}

TQCGadget::ActionPtr TQCGadget::actionNamed(const std::string& name) const {
    auto it = actionsByName_.find(name);
    return it == actionsByName_.end() ? nullptr : it->second;
}

const std::vector<TQCGadget::ActionPtr>* TQCGadget::actionsForType(const std::string& type) const {
    auto it = actionsByType_.find(type);
    return it == actionsByType_.end() ? nullptr : &it->second;
}

}  // namespace tq
