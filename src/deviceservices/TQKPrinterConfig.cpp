/*
 * Registers the print configuration class under its name, once per process, after the item classes
 * that it derives from.
 */
#include "deviceservices/TQKPrinterConfig.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

void TQKPrinterConfig::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::registerArchivableClasses();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQKPrinterConfig>("TQKPrinterConfig", "TQMItem");
    });
}

}  // namespace tq
