/*
 * Names the framing for each direction and leaves the work to the shared inflate and deflate
 * routines, passing the output limit and the optional report through untouched.
 */
#include "core/Compression.h"

namespace tq {

std::optional<fnd::Data> zlibInflate(fnd::ByteSpan data, std::size_t maxOutput, fnd::InflateReport* report) {
    return fnd::inflateBytes(data, fnd::ZFraming::Zlib, maxOutput, report);
}
std::optional<fnd::Data> gzipInflate(fnd::ByteSpan data, std::size_t maxOutput, fnd::InflateReport* report) {
    // Auto rather than Gzip, so zlib-framed data is accepted here too.
    return fnd::inflateBytes(data, fnd::ZFraming::Auto, maxOutput, report);
}
std::optional<fnd::Data> zlibDeflate(fnd::ByteSpan data) { return fnd::deflateBytes(data, fnd::ZFraming::Zlib); }
std::optional<fnd::Data> gzipDeflate(fnd::ByteSpan data) { return fnd::deflateBytes(data, fnd::ZFraming::Gzip); }

}  // namespace tq
