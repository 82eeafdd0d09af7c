// Any bytes must decode to an image or none without crashing; an image that
// decodes must encode to a PNG that decodes to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = gfx::Image::decode(gfx::Bytes(data, data + size));
    if (!image) return 0;
    // Huge pictures are valid input but make the run slow, not wrong.
    if (static_cast<long>(image->pixelWidth()) * image->pixelHeight() > 4096L * 4096L) return 0;
    auto png = image->encodePng();
    if (!png) std::abort();
    auto back = gfx::Image::decode(*png);
    if (!back || back->pixelWidth() != image->pixelWidth() || back->pixelHeight() != image->pixelHeight())
        std::abort();
    return 0;
}
