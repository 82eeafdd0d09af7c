/*
 * Stores view builders under a bundle path and a name, and finds them again to build the views.
 * Adding and finding make their keys through the same helper, so a null bundle stands for the main
 * one in both.
 */
#include "ui/controllers/InterfaceRegistry.h"

#include "foundation/Bundle.h"
#include "ui/View.h"

namespace ui {

namespace {

std::string keyOf(const std::shared_ptr<fnd::Bundle>& bundle) {
    auto b = bundle ? bundle : fnd::Bundle::main();
    return b ? b->path() : std::string();
}

}  // namespace

std::shared_ptr<View> InterfaceRegistry::Interface::instantiate(Responder* owner) const {
    if (!builder) return nullptr;
    auto top = builder(owner);
    // The awake step needs the finished top view, so it is skipped when the builder returns null.
    if (top && awake) awake(*top, owner);
    return top;
}

InterfaceRegistry& InterfaceRegistry::shared() {
    static auto* registry = new InterfaceRegistry();
    return *registry;
}

void InterfaceRegistry::add(const std::shared_ptr<fnd::Bundle>& bundle, const std::string& name,
                            Builder builder, Awake awake) {
    if (name.empty() || !builder) return;
    // Adding the same bundle and name again replaces the earlier interface.
    interfaces_[{keyOf(bundle), name}] = Interface{std::move(builder), std::move(awake)};
}

const InterfaceRegistry::Interface* InterfaceRegistry::find(const std::shared_ptr<fnd::Bundle>& bundle,
                                                            const std::string& name) const {
    auto it = interfaces_.find({keyOf(bundle), name});
    // Points into the registry's own storage, so it must not be used after resetForTesting().
    return it == interfaces_.end() ? nullptr : &it->second;
}

const InterfaceRegistry::Interface* InterfaceRegistry::find(const std::string& name) const {
    // The main bundle is tried first, so its interface hides one of the same name in the
    // framework.
    if (const auto* found = find(fnd::Bundle::main(), name)) return found;
    auto framework = fnd::Bundle::framework();
    // Tested because a null bundle would make keyOf() search the main bundle a second time.
    return framework ? find(framework, name) : nullptr;
}

void InterfaceRegistry::resetForTesting() {
    interfaces_.clear();
}

}  // namespace ui
