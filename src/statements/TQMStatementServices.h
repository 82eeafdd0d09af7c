#pragma once
// What statement evaluation asks of the rest of the system: relationships and
// items from the store, named context entries and the application's current
// context. The store and the shell install an implementation at start-up;
// tests install small fakes. Every default answers nothing.
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMContext;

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

    // Never null: a default implementation when none is installed.
    static std::shared_ptr<TQMStatementServices> shared();
    static void setShared(std::shared_ptr<TQMStatementServices> services);
};

}  // namespace tq
