#pragma once
// zlib and gzip compression of data in the framing the server expects.
// Stateless; safe on any thread.
//
// Empty input comes back unchanged. Inflating gives nil (std::nullopt) unless
// the stream reaches its end; bytes after the end are ignored. Inputs over
// 4 GiB are refused rather than cut, as zlib counts in 32 bits.
//
// Bytes from outside (the server, the socket) are inflated with a limit on
// their output, and the report tells a stream over it from a broken one (see
// foundation/Gzip.h).
#include <optional>

#include "foundation/Gzip.h"
#include "foundation/Value.h"

namespace tq {

// The limit on the output is required: a few hundred bytes can inflate to
// gigabytes, so each caller states what it can hold (fnd::kNoInflateLimit
// only where the input was made by this process).
// zlib header only.
std::optional<fnd::Data> zlibInflate(fnd::ByteSpan data, std::size_t maxOutput,
                                     fnd::InflateReport* report = nullptr);
// zlib or gzip header, detected.
std::optional<fnd::Data> gzipInflate(fnd::ByteSpan data, std::size_t maxOutput,
                                     fnd::InflateReport* report = nullptr);
std::optional<fnd::Data> zlibDeflate(fnd::ByteSpan data);  // zlib header, default level
std::optional<fnd::Data> gzipDeflate(fnd::ByteSpan data);  // gzip header, default level

}  // namespace tq
