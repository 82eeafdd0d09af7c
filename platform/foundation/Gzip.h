#pragma once
// zlib codec: whole-buffer deflate and inflate with a chosen framing, gzip and
// gunzip shorthands, and an inflater fed chunk by chunk as bytes arrive.
//
// Inflating succeeds only when the stream reaches its end; truncated or
// corrupt input (a bad check sum included) fails. Bytes after the end of the
// stream are ignored, so of a multi-member gzip file only the first member is
// inflated. zlib counts input in 32 bits: larger inputs are refused, not cut.
//
// A few hundred bytes of deflate can stand for megabytes (zlib's ratio reaches
// about 1032 to 1), so whoever inflates bytes from outside the process gives
// the whole-buffer inflater the most it may produce: the output buffer never
// grows past that limit, and a stream that would is refused. A streaming
// inflater takes a limit of its own for the whole stream; without one it
// produces at most about 1032 times each chunk it is fed, so its callers
// bound each chunk's output by the size of the chunks they feed.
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

// No bound on the inflated size: only for bytes this process made itself.
inline constexpr std::size_t kNoInflateLimit = SIZE_MAX;

// Why the whole-buffer inflater gave no bytes.
enum class InflateFailure {
    None,
    Corrupt,   // not a whole stream of the framing (truncated, bad check sum, wrong header)
    TooLarge,  // inflates to more than the limit
};

// What one whole-buffer inflate did.
struct InflateReport {
    InflateFailure failure = InflateFailure::None;
    // The most bytes of output buffer held at one time, the old buffer while
    // it is copied into a grown one included.
    std::size_t peakBytes = 0;
    // The bytes inflated, at most one past the limit (the byte that showed
    // the stream goes on).
    std::size_t producedBytes = 0;
};

// Deflates at the default level (-1), method 8, memory level 8, default
// strategy. Empty input gives empty output (no header). Zlib or Gzip framing.
std::optional<Data> deflateBytes(ByteSpan input, ZFraming framing);
// Inflates one complete stream into at most maxOutput bytes. Empty input
// gives empty output. The output buffer never holds more than maxOutput + 1
// bytes, so the memory held on the way (the old buffer while it is copied
// into a grown one included) stays within twice the limit.
// `report`, when given, tells why it failed and how much it held.
std::optional<Data> inflateBytes(ByteSpan input, ZFraming framing, std::size_t maxOutput = kNoInflateLimit,
                                 InflateReport* report = nullptr);

inline std::optional<Data> gzip(ByteSpan input) { return deflateBytes(input, ZFraming::Gzip); }
inline std::optional<Data> gunzip(ByteSpan input, std::size_t maxOutput = kNoInflateLimit) {
    return inflateBytes(input, ZFraming::Auto, maxOutput);
}

// Inflates a stream that arrives in pieces (network chunks). Each feed appends
// what it could inflate so far; once the stream has ended, further bytes are
// ignored; once it has failed, it stays failed. With a limit, the whole
// stream inflates to at most maxOutput bytes: the feed that would go past it
// appends no more than one byte beyond and fails (tooLarge).
class StreamingInflater {
public:
    explicit StreamingInflater(ZFraming framing = ZFraming::Auto, std::size_t maxOutput = kNoInflateLimit);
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
    bool tooLarge() const;  // failed because the stream inflates past the limit
    // The bytes inflated so far, over all feeds.
    std::size_t producedBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fnd
