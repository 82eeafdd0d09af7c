/*
 * Turns a profile name into a new printer, registering the configuration classes first; an unknown
 * name gives null.
 */
#include "deviceservices/TQKPrinterFactory.h"

#include "deviceservices/TQKPrinterConfig.h"
#include "deviceservices/TQKZebraPrinter.h"

namespace tq {

std::shared_ptr<TQKPrinter> TQKPrinterFactory::printerForProfile(const std::string& profile) {
    TQKPrinterConfig::registerClasses();
    if (profile == "zebra") return TQKZebraPrinter::create();
    return nullptr;
}

}  // namespace tq
