#pragma once
// Interfaces built in code, registered under a name per bundle, in place of
// interface files. A builder makes the views (or the cell) of its interface,
// sets their frames, tags and labels, connects the owner's outlets and
// actions, and answers the first top-level view; the awake hook runs after
// building. Builders document the numbers they choose, because callers'
// height formulas use them.
//
// find(name) looks in the main bundle first, then the framework bundle.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace fnd {
class Bundle;
}

namespace ui {

class Responder;
class View;

class InterfaceRegistry {
  public:
    using Builder = std::function<std::shared_ptr<View>(Responder* owner)>;
    using Awake = std::function<void(View& top, Responder* owner)>;

    struct Interface {
        Builder builder;
        Awake awake;
        // Builds and wakes; none when the builder made nothing.
        std::shared_ptr<View> instantiate(Responder* owner) const;
    };

    static InterfaceRegistry& shared();

    // Registers (or replaces) an interface in a bundle (none: the main bundle).
    void add(const std::shared_ptr<fnd::Bundle>& bundle, const std::string& name, Builder builder,
             Awake awake = {});
    // In one bundle only.
    const Interface* find(const std::shared_ptr<fnd::Bundle>& bundle, const std::string& name) const;
    // Main bundle, then framework bundle.
    const Interface* find(const std::string& name) const;
    bool contains(const std::shared_ptr<fnd::Bundle>& bundle, const std::string& name) const {
        return find(bundle, name) != nullptr;
    }

    void resetForTesting();

  private:
    std::map<std::pair<std::string, std::string>, Interface> interfaces_;
};

}  // namespace ui
