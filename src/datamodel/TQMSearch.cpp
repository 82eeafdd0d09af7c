/*
 * Registers the saved-search class by name, once per process, after the archivable item classes
 * have been registered.
 */
#include "datamodel/TQMSearch.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQMSearch::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQMSearch>("TQMSearch", "TQMItem");
    });
}

}  // namespace tq
