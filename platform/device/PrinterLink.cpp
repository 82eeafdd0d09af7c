/*
 * Holds the error helpers and the default picture printing, which turns a picture into ZPL text
 * and passes it to the link's own send().
 */
#include "device/PrinterLink.h"

#include <string>

#include "device/ZplGraphic.h"

namespace dev {

void PrinterLink::fail(fnd::Error* error, long long code, const std::string& description) {
    if (error) *error = fnd::Error::withDescription(kErrorDomain, code, description);
}

void PrinterLink::failNotOpen(fnd::Error* error) {
    fail(error, kErrorNotOpen, "The connection to the printer is not open.");
}

bool PrinterLink::printImage(const gfx::Image& image, int x, int y, int width, int height, bool insideFormat,
                             fnd::Error* error) {
    // Converted first, so a picture that cannot be converted sends nothing.
    auto field = zplGraphicField(image, width, height);
    if (!field) {
        fail(error, kErrorIo, "The picture cannot be printed.");
        return false;
    }
    // At x 10 and y 20 this gives ^FO10,20, the graphic field and ^FS.
    std::string command = "^FO" + std::to_string(x) + "," + std::to_string(y) + *field + "^FS";
    if (!insideFormat) command = "^XA" + command + "^XZ";
    return send(command, error);
}

}  // namespace dev
