/*
 * Registers TQCItemProperty with the class registry once per process, after asking TQMItem, its
 * superclass, to register its own classes.
 */
#include "datamodel/TQCItemProperty.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQCItemProperty::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQCItemProperty>("TQCItemProperty", "TQMItem");
    });
}

}  // namespace tq
