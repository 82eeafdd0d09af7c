#pragma once
// Reads QR and EAN-13 codes from a picture, so a camera fed with pictures
// reports what a real one would.
#include <string>
#include <vector>

#include "device/MachineReadableCode.h"
#include "graphics/Image.h"

namespace dev {

class BarcodeReader {
  public:
    // The codes found, in the order the decoder met them; empty when there
    // is none (or the image is empty). Types outside QR and EAN-13 are ignored;
    // no types means both. Transparent pixels count as white paper.
    static std::vector<MachineReadableCode> decode(const gfx::Image& image,
                                                   const std::vector<std::string>& types = {});
};

}  // namespace dev
