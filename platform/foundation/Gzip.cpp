#include "foundation/Gzip.h"

#include <algorithm>
#include <array>

#include <zlib.h>

namespace fnd {
// Named rather than anonymous: StreamingInflater::Impl, a class with linkage,
// holds a ZStream.
namespace gzip_detail {

constexpr std::size_t kDeflateStep = 16384;
constexpr std::size_t kInflateStep = 16384;

// Owns an initialised z_stream for inflating or deflating.
class ZStream {
public:
    enum class Mode { Inflate, Deflate };

    ZStream(Mode mode, ZFraming framing) : mode_(mode) {
        const int bits = static_cast<int>(framing);
        const int rc = mode == Mode::Inflate
                           ? inflateInit2(&s_, bits)
                           : deflateInit2(&s_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
        ok_ = rc == Z_OK;
    }
    ~ZStream() {
        if (!ok_) return;
        if (mode_ == Mode::Inflate) {
            inflateEnd(&s_);
        } else {
            deflateEnd(&s_);
        }
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    bool ok() const { return ok_; }
    z_stream* get() { return &s_; }

private:
    Mode mode_;
    z_stream s_{};
    bool ok_ = false;
};

Bytef* inputPointer(ByteSpan input) { return const_cast<Bytef*>(reinterpret_cast<const Bytef*>(input.data())); }

}  // namespace gzip_detail
using namespace gzip_detail;

std::optional<Data> deflateBytes(ByteSpan input, ZFraming framing) {
    if (input.empty()) return Data{};
    if (input.size() > kZlibMaxInput || framing == ZFraming::Auto) return std::nullopt;
    ZStream zs(ZStream::Mode::Deflate, framing);
    if (!zs.ok()) return std::nullopt;
    z_stream* s = zs.get();
    s->next_in = inputPointer(input);
    s->avail_in = static_cast<uInt>(input.size());

    Data out;
    int rc = Z_OK;
    do {
        const std::size_t produced = out.size();
        out.resize(produced + kDeflateStep);
        s->next_out = out.data() + produced;
        s->avail_out = static_cast<uInt>(kDeflateStep);
        rc = ::deflate(s, Z_FINISH);
        out.resize(produced + (kDeflateStep - s->avail_out));
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
    } while (rc != Z_STREAM_END);
    return out;
}

std::optional<Data> inflateBytes(ByteSpan input, ZFraming framing, std::size_t maxOutput, InflateReport* report) {
    InflateReport ignored;
    InflateReport& r = report ? *report : ignored;
    r = InflateReport{};
    auto fail = [&r](InflateFailure why) -> std::optional<Data> {
        r.failure = why;
        return std::nullopt;
    };
    if (input.empty()) return Data{};
    if (input.size() > kZlibMaxInput) return fail(InflateFailure::Corrupt);
    ZStream zs(ZStream::Mode::Inflate, framing);
    if (!zs.ok()) return fail(InflateFailure::Corrupt);
    z_stream* s = zs.get();
    s->next_in = inputPointer(input);
    s->avail_in = static_cast<uInt>(input.size());

    // One byte of room past the limit tells a stream that ends exactly at the
    // limit from one that goes on.
    const std::size_t room = maxOutput == kNoInflateLimit ? maxOutput : maxOutput + 1;
    Data out;
    // Reserved to the byte: growth by the vector's own rule could overshoot
    // the limit. While growing, the old buffer and the new one are both held.
    auto grow = [&out, &r, room](std::size_t size) {
        size = std::min(size, room);
        if (size <= out.size()) return;
        r.peakBytes = std::max(r.peakBytes, out.capacity() + size);
        out.reserve(size);
        out.resize(size);
    };
    grow(input.size() + input.size() / 2 + 64);
    std::size_t& produced = r.producedBytes;
    int rc = Z_OK;
    do {
        if (produced > maxOutput) return fail(InflateFailure::TooLarge);
        if (produced == out.size()) grow(out.size() > room / 2 ? room : out.size() * 2);
        const std::size_t space = std::min<std::size_t>(out.size() - produced, kZlibMaxInput);
        s->next_out = out.data() + produced;
        s->avail_out = static_cast<uInt>(space);
        rc = ::inflate(s, Z_SYNC_FLUSH);
        produced += space - s->avail_out;
    } while (rc == Z_OK);
    if (produced > maxOutput) return fail(InflateFailure::TooLarge);
    // Anything short of the end of the stream (truncation, a bad check sum,
    // a wrong header) is a failure.
    if (rc != Z_STREAM_END) return fail(InflateFailure::Corrupt);
    out.resize(produced);
    return out;
}

struct StreamingInflater::Impl {
    Impl(ZFraming framing, std::size_t maxOutput)
        : zs(ZStream::Mode::Inflate, framing),
          failed(!zs.ok()),
          maxOutput(maxOutput),
          room(maxOutput == kNoInflateLimit ? maxOutput : maxOutput + 1) {}
    ZStream zs;
    bool finished = false;
    bool failed = false;
    bool tooLarge = false;
    std::size_t maxOutput;
    // One byte past the limit tells a stream that ends at the limit from one
    // that goes on; zlib is never given more room than that.
    std::size_t room;
    std::size_t produced = 0;
    // zlib writes here and the output is appended from here: grown in place
    // by steps, the output was zero-filled before zlib overwrote it.
    std::array<Bytef, kInflateStep> scratch{};

    // One inflate call into the scratch space, its output appended to `out`.
    // Past the limit it fails the stream (Z_DATA_ERROR).
    int step(Data& out) {
        z_stream* s = zs.get();
        const std::size_t space = std::min(scratch.size(), room - produced);
        s->next_out = scratch.data();
        s->avail_out = static_cast<uInt>(space);
        const int rc = ::inflate(s, Z_SYNC_FLUSH);
        const std::size_t written = space - s->avail_out;
        out.insert(out.end(), scratch.data(), scratch.data() + written);
        produced += written;
        if (produced > maxOutput) {
            tooLarge = true;
            return Z_DATA_ERROR;
        }
        return rc;
    }
};

StreamingInflater::StreamingInflater(ZFraming framing, std::size_t maxOutput)
    : impl_(std::make_unique<Impl>(framing, maxOutput)) {}
StreamingInflater::~StreamingInflater() = default;
StreamingInflater::StreamingInflater(StreamingInflater&&) noexcept = default;
StreamingInflater& StreamingInflater::operator=(StreamingInflater&&) noexcept = default;

bool StreamingInflater::feed(ByteSpan chunk, Data& out) {
    if (!impl_ || impl_->failed) return false;
    if (impl_->finished || chunk.empty()) return true;
    z_stream* s = impl_->zs.get();
    // Feed in pieces zlib's 32-bit counters can hold.
    while (!chunk.empty() && !impl_->finished) {
        const std::size_t piece = std::min(chunk.size(), kZlibMaxInput);
        s->next_in = inputPointer(chunk.first(piece));
        s->avail_in = static_cast<uInt>(piece);
        while (s->avail_in > 0) {
            const int rc = impl_->step(out);
            if (rc == Z_STREAM_END) {
                impl_->finished = true;
                break;
            }
            if (rc != Z_OK && !(rc == Z_BUF_ERROR && s->avail_in == 0)) {
                impl_->failed = true;
                return false;
            }
        }
        chunk = chunk.subspan(piece);
    }
    // Output may still be pending inside zlib when the input ran out exactly
    // as the output space did; drain it.
    while (!impl_->finished && s->avail_out == 0) {
        const int rc = impl_->step(out);
        if (rc == Z_STREAM_END) impl_->finished = true;
        else if (rc == Z_BUF_ERROR) break;
        else if (rc != Z_OK) {
            impl_->failed = true;
            return false;
        }
    }
    return true;
}

bool StreamingInflater::finished() const { return impl_ && impl_->finished; }
bool StreamingInflater::failed() const { return !impl_ || impl_->failed; }
bool StreamingInflater::tooLarge() const { return impl_ && impl_->tooLarge; }
std::size_t StreamingInflater::producedBytes() const { return impl_ ? impl_->produced : 0; }

}  // namespace fnd
