#include "core/Compression.h"

namespace tq {

std::optional<fnd::Data> zlibInflate(fnd::ByteSpan data) { return fnd::inflateBytes(data, fnd::ZFraming::Zlib); }
std::optional<fnd::Data> gzipInflate(fnd::ByteSpan data) { return fnd::inflateBytes(data, fnd::ZFraming::Auto); }
std::optional<fnd::Data> zlibDeflate(fnd::ByteSpan data) { return fnd::deflateBytes(data, fnd::ZFraming::Zlib); }
std::optional<fnd::Data> gzipDeflate(fnd::ByteSpan data) { return fnd::deflateBytes(data, fnd::ZFraming::Gzip); }

}  // namespace tq
