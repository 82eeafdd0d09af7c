#include "device/PrinterLink.h"

#include <string>

#include "device/ZplGraphic.h"

namespace dev {

bool PrinterLink::printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                             fnd::Error* error) {
    auto field = zplGraphicField(image, width, height);
    if (!field) {
        if (error) *error = fnd::Error::withDescription(kErrorDomain, kErrorIo, "The picture cannot be printed.");
        return false;
    }
    std::string command = "^FO" + std::to_string(x) + "," + std::to_string(y) + *field + "^FS";
    if (!insideFormat) command = "^XA" + command + "^XZ";
    return send(command, error);
}

}  // namespace dev
