#pragma once
// What statement evaluation asks of the rest of the system: relationships and
// items from the store, named context entries and the application's current
// context. The store and the shell install an implementation at start-up;
// tests install small fakes. Every default answers nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"

namespace tq {

class TQMContext;
class TQMQueryFilter;
class TQMRelationshipSchema;

class TQMStatementServices {
public:
    virtual ~TQMStatementServices() = default;

    // Items related to `item` through the relationship `relation`, helped by
    // the supporting items (type -> item).
    virtual fnd::Array itemsWithRelationNamed(const std::string& /*relation*/, const TQMItemPtr& /*item*/,
                                              const fnd::Dictionary& /*supportingItems*/) {
        return {};
    }
    virtual TQMItemPtr itemOfTypeWithId(const std::string& /*type*/, const std::string& /*id*/) { return nullptr; }
    // Whether the store has a schema for the type (the shared store by default).
    virtual bool isValidItemType(const std::string& type);
    // The item held by the context entry of that name.
    virtual TQMItemPtr itemForEntryNamed(const std::string& /*name*/) { return nullptr; }
    // The application's current evaluation context.
    virtual std::shared_ptr<TQMContext> currentContext() { return nullptr; }
    // The signed-in user's User item; none until the user library supplies it.
    virtual TQMItemPtr getUser() { return nullptr; }
    virtual TQMItemPtr getSystemUser() { return nullptr; }
    virtual TQMItemPtr getUserPosition() { return nullptr; }
    virtual std::optional<std::string> getSystemUserLanguage() { return std::nullopt; }

    // Items of a type (all of them without a filter), in store order.
    virtual fnd::Array allItemsOfType(const std::string& /*type*/,
                                      const std::shared_ptr<TQMQueryFilter>& /*queryFilter*/,
                                      bool /*faultBlocks*/) {
        return {};
    }
    virtual std::shared_ptr<TQMRelationshipSchema> relationshipSchemaNamed(const std::string& /*name*/) {
        return nullptr;
    }
    // The first item the relationship (or relationship path) gives from the item.
    virtual TQMItemPtr itemFromRelationship(const std::string& /*name*/, const TQMItemPtr& /*item*/) {
        return nullptr;
    }

    // Change observers. The item block gets the changed item, or nil once it
    // was deleted; the type block is called for any change or deletion of
    // the type. Each answers the default notification centre's token, which
    // the caller removes there; the default registers nothing (an invalid token).
    using ItemObserver = std::function<void(const TQMItemPtr& item)>;
    using TypeObserver = std::function<void()>;
    virtual fnd::ObserverToken observeItem(const TQMItemPtr& /*item*/, ItemObserver /*block*/) { return {}; }
    virtual fnd::ObserverToken observeItemType(const std::string& /*type*/, TypeObserver /*block*/) { return {}; }

    // Runs work off the calling thread (the store's background queue); the
    // default runs it at once on the calling thread.
    virtual void runInBackground(std::function<void()> work) {
        if (work) work();
    }

    // Never null: a default implementation when none is installed.
    static std::shared_ptr<TQMStatementServices> shared();
    static void setShared(std::shared_ptr<TQMStatementServices> services);
    // Installs the services only when none are installed; answers whether it did.
    static bool setSharedIfNone(std::shared_ptr<TQMStatementServices> services);
};

}  // namespace tq
