/*
 * Adds TQMEdge to the class registry once per process, after the archivable item classes are
 * registered.
 */
#include "store/model/TQMEdge.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQMEdge::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQMEdge>("TQMEdge", "TQMItem");
    });
}

}  // namespace tq
