#pragma once
// zlib codec: whole-buffer deflate and inflate with a chosen framing, gzip and
// gunzip shorthands, and an inflater fed chunk by chunk as bytes arrive.
//
// Inflating succeeds only when the stream reaches its end; truncated or
// corrupt input (a bad check sum included) fails. Bytes after the end of the
// stream are ignored, so of a multi-member gzip file only the first member is
// inflated. zlib counts input in 32 bits: larger inputs are refused, not cut.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "foundation/Value.h"

namespace fnd {

// The zlib window bits of each framing.
enum class ZFraming {
    Zlib = 15,  // zlib header and Adler-32 trailer
    Gzip = 31,  // gzip header and CRC-32 trailer
    Auto = 47,  // inflating only: either header, detected
};

using ByteSpan = std::span<const std::uint8_t>;

// The largest input zlib takes in one call (its counters are 32-bit).
inline constexpr std::size_t kZlibMaxInput = 0xFFFFFFFFu;

// Deflates at the default level (-1), method 8, memory level 8, default
// strategy. Empty input gives empty output (no header). Zlib or Gzip framing.
std::optional<Data> deflateBytes(ByteSpan input, ZFraming framing);
// Inflates one complete stream. Empty input gives empty output.
std::optional<Data> inflateBytes(ByteSpan input, ZFraming framing);

inline std::optional<Data> gzip(ByteSpan input) { return deflateBytes(input, ZFraming::Gzip); }
inline std::optional<Data> gunzip(ByteSpan input) { return inflateBytes(input, ZFraming::Auto); }

// Inflates a stream that arrives in pieces (network chunks). Each feed appends
// what it could inflate so far; once the stream has ended, further bytes are
// ignored; once it has failed, it stays failed.
class StreamingInflater {
public:
    explicit StreamingInflater(ZFraming framing = ZFraming::Auto);
    ~StreamingInflater();
    StreamingInflater(const StreamingInflater&) = delete;
    StreamingInflater& operator=(const StreamingInflater&) = delete;
    StreamingInflater(StreamingInflater&&) noexcept;
    StreamingInflater& operator=(StreamingInflater&&) noexcept;

    // Appends the inflated bytes of chunk to out. False when the stream is
    // (or was already) broken.
    bool feed(ByteSpan chunk, Data& out);

    bool finished() const;  // the end of the stream was reached
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fnd
