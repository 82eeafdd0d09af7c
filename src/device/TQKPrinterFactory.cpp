/*
 * Registers the printer configuration classes, then makes a printer for exactly "zebra" and
 * answers null for other profiles.
 */
#include "device/TQKPrinterFactory.h"

#include "device/TQKPrinterConfig.h"
#include "device/TQKZebraPrinter.h"

namespace tq {

std::shared_ptr<TQKPrinter> TQKPrinterFactory::printerForProfile(const std::string& profile) {
    TQKPrinterConfig::registerClasses();
    if (profile == "zebra") return TQKZebraPrinter::create();
    return nullptr;
}

}  // namespace tq
