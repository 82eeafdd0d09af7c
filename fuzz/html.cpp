// Any markup must give attributed text or none without crashing, and every
// run of the result must lie inside its text.
#include "graphics/Html.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    auto out = gfx::htmlToAttributed(html);
    if (!out) return 0;
    std::uint64_t covered = 0;
    for (const auto& run : out->runs()) {
        if (run.range.location != covered || run.range.length == 0) std::abort();
        covered = run.range.end();
    }
    if (covered != out->length()) std::abort();
    return 0;
}
