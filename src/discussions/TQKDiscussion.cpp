/*
 * Registers the discussion class by name, once per process, after the archivable classes of its
 * base have been registered.
 */
#include "discussions/TQKDiscussion.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQKDiscussion::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQKDiscussion>("TQKDiscussion", "TQMItem");
    });
}

}  // namespace tq
