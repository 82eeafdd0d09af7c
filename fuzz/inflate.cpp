// Inflating any bytes must answer data or nil without crashing, and an
// inflater fed the same bytes in two pieces must agree with the whole-buffer
// inflater.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Compression.h"
#include "foundation/Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fnd::ByteSpan input(data, size);
    (void)tq::zlibInflate(input, fnd::kNoInflateLimit);
    const auto whole = tq::gzipInflate(input, fnd::kNoInflateLimit);

    fnd::StreamingInflater inflater;
    fnd::Data streamed;
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    const bool ok = inflater.feed(input.first(cut), streamed) && inflater.feed(input.subspan(cut), streamed);
    if (size > 0 && ok && inflater.finished() != whole.has_value()) std::abort();
    if (whole && size > 0 && streamed != *whole) std::abort();
    return 0;
}
