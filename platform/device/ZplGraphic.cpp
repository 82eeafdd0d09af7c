/*
 * Scales the picture, turns each dot into one bit and writes the bits as hex digits behind the
 * field's byte counts. Rows run top to bottom, with the leftmost dot in the highest bit of each
 * byte.
 */
#include "device/ZplGraphic.h"

namespace dev {

std::optional<std::string> zplGraphicField(const gfx::Image& image, int width, int height) {
    if (image.isEmpty() || width < 1 || height < 1) return std::nullopt;
    gfx::Image scaled = image.scaledToSize({static_cast<double>(width), static_cast<double>(height)}, 1.0);
    if (scaled.pixelWidth() < width || scaled.pixelHeight() < height) return std::nullopt;
    static const char* hex = "0123456789ABCDEF";
    // Rounds up to whole bytes: a width of 10 gives 2 bytes a row, and the 6 spare bits stay 0,
    // which is white.
    const int rowBytes = (width + 7) / 8;
    std::string data;
    data.reserve(static_cast<std::size_t>(rowBytes) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int byte = 0; byte < rowBytes; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int x = byte * 8 + bit;
                bool black = false;
                if (x < width) {
                    gfx::Color c = scaled.pixelAt(x, y);
                    double grey = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
                    // Blends the grey over white: a clear dot gives 1.0, and black at half alpha
                    // gives exactly 0.5, so both stay white.
                    black = grey * c.alpha() + (1.0 - c.alpha()) < 0.5;
                }
                if (black) bits |= 0x80u >> bit;
            }
            data += hex[bits >> 4];
            data += hex[bits & 15];
        }
    }
    // Counts bytes, not hex digits: 10 x 3 dots give 6, while data holds 12 characters.
    const std::string total = std::to_string(rowBytes * height);
    return "^GFA," + total + "," + total + "," + std::to_string(rowBytes) + "," + data;
}

}  // namespace dev
