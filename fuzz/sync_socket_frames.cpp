// The push socket's frame decoding must take any bytes, as a text frame and
// as a binary frame, without crashing; whatever it accepts is a list of
// element objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zelmore/TZCSyncSocketFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fnd::Data bytes(data, data + size);
    for (const auto& elements : {tq::TZCSyncSocketFrames::elementsOfText(text),
                                 tq::TZCSyncSocketFrames::elementsOfBinary(bytes)}) {
        if (!elements) continue;
        for (const auto& element : *elements)
            if (!element.isDictionary()) std::abort();
    }
    return 0;
}
