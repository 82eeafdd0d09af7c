/*
 * Registers the media item class under its name, after the base item's classes, once even when
 * several threads call.
 */
#include "deviceservices/TQCMediaAbstract.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQCMediaAbstract::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQCMediaAbstract>("TQCMediaAbstract", "TQMItem");
    });
}

}  // namespace tq
