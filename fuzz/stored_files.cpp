// The files settings and secrets are kept in (ValueFile) and property lists
// (a bundle's Info.plist, settings files). Any bytes give a value or nothing
// without crashing or aborting inside libplist; a value read from a settings
// file writes back to bytes that read as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/PropertyList.h"
#include "foundation/ValueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)fnd::PropertyList::parse(bytes);
    if (const auto value = fnd::ValueFile::decode(bytes)) {
        const auto written = fnd::ValueFile::encode(*value);
        if (written) {
            const auto again = fnd::ValueFile::decode(*written);
            if (!again || !(*again == *value)) std::abort();
        }
    }
    return 0;
}
