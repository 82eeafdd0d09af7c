/*
 * Collects response text into chunks, either as it is or through a zlib stream that lives as long
 * as the body. Output gathers in a pending buffer, and a flush moves it to the chunk list unless
 * it is empty. Finishing moves the list out, so it is the last call on a body.
 */
#include "syncserver/ChunkedBody.h"

#include <zlib.h>

namespace syncserver {

struct ChunkedBody::Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
        if (ready) deflateEnd(&z);
    }
};

ChunkedBody::ChunkedBody(bool gzip) {
    if (!gzip) return;
    zlib_ = std::make_unique<Stream>();
    // Level -1, method 8, window bits 31 (gzip framing), memory level 8.
    zlib_->ready = deflateInit2(&zlib_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Defined here because unique_ptr needs the complete Stream type to delete it.
ChunkedBody::~ChunkedBody() = default;

void ChunkedBody::append(std::string_view text) {
    if (zlib_) {
        deflateInput(text, Z_NO_FLUSH);
    } else {
        pending_ += text;
    }
}

void ChunkedBody::flush() {
    if (zlib_) deflateInput({}, Z_SYNC_FLUSH);
    if (!pending_.empty()) chunks_.push_back(std::move(pending_));
    // A moved-from string has an unspecified value, so it is emptied before reuse.
    pending_.clear();
}

std::vector<std::string> ChunkedBody::finish() {
    if (zlib_) deflateInput({}, Z_FINISH);
    if (!pending_.empty()) chunks_.push_back(std::move(pending_));
    pending_.clear();
    return std::move(chunks_);
}

void ChunkedBody::deflateInput(std::string_view text, int mode) {
    if (!zlib_->ready) return;
    z_stream& z = zlib_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    unsigned char out[16384];
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int rc = deflate(&z, mode);
        if (rc == Z_STREAM_ERROR) return;
        // A completely filled buffer may mean more output is waiting, so the loop calls deflate
        // again. If nothing was left, that call returns Z_BUF_ERROR, which is harmless here, and
        // the loop ends.
        pending_.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
}

}  // namespace syncserver
