/*
 * Builds one JSON array response element by element and applies a Stream fault rule while doing
 * so. The constructor opens the array, add() writes each element and counts it, and finish()
 * closes the array, turns the body into chunks and fills in the response's delivery flags. The
 * position index_ links them: add() compares it with the rule's element to place a fault, and
 * finish() reports it.
 */
#include "syncserver/ElementStream.h"

#include "foundation/Text.h"

namespace syncserver {

namespace {

bool acceptsGzip(const HttpRequest& request) {
    return fnd::text::containsIgnoringCase(request.header("Accept-Encoding"), "gzip");
}

// Flushing the compressor every few elements lets the client parse while
// the rest is on its way.
constexpr std::int64_t kFlushEvery = 50;

}  // namespace

ElementStream::ElementStream(const HttpRequest& request, const FaultRule* shaping, bool sendEom)
    : shape_(shaping ? *shaping : FaultRule{}),
      sendEom_(sendEom && shape_.stream != StreamFault::OmitEom),
      gzip_(shape_.encoding == StreamEncoding::Auto ? acceptsGzip(request)
                                                    : shape_.encoding != StreamEncoding::Identity),
      body_(gzip_) {
    if (!shaping) shape_.action = FaultAction::Status;  // nothing to shape
    body_.append("[");
}

bool ElementStream::add(const StreamElement& element) {
    // The position counts from zero, so element 3 strikes the fourth element, after three have
    // been written.
    const bool shaped =
        shape_.action == FaultAction::Stream && static_cast<std::size_t>(index_) == shape_.element;
    if (shaped && (shape_.stream == StreamFault::TruncateAfter || shape_.stream == StreamFault::DeliveredThenCut)) {
        truncated_ = true;
        return false;
    }
    const bool first = index_ == 0;
    // The extra element brings its own comma, before or after it, so the array stays valid JSON;
    // it is not counted in index_.
    if (shaped && shape_.stream == StreamFault::UnknownKindAt)
        body_.append(first ? "{\"surprise\":{\"kind\":\"unknown\"}},"
                           : ",{\"surprise\":{\"kind\":\"unknown\"}}");
    std::string text = element.json();
    if (shaped && shape_.stream == StreamFault::TwoKeysAt && !text.empty())
        text.insert(text.size() - 1, ",\"second\":true");
    if (shaped && shape_.stream == StreamFault::MalformedAt) {
        text = "{\"" + element.kind + "\":{\"headers\":}";
        malformed_ = true;
    }
    if (!first) body_.append(",");
    body_.append(text);
    ++index_;
    items_ += element.kind == "item" ? 1 : 0;
    if (index_ % kFlushEvery == 0) body_.flush();
    return true;
}

HttpResponse ElementStream::finish(bool* whole) {
    // A response of exactly K elements is cut before its end all the same.
    if (shape_.action == FaultAction::Stream && shape_.stream == StreamFault::DeliveredThenCut &&
        static_cast<std::size_t>(index_) >= shape_.element)
        truncated_ = true;
    if (!truncated_) {
        if (sendEom_) body_.append(index_ == 0 ? "{\"eom\":true}" : ",{\"eom\":true}");
        body_.append("]");
    }
    HttpResponse response = HttpResponse::json(200, {});
    if (gzip_) response.headers.emplace_back("Content-Encoding", "gzip");
    response.chunks = body_.finish();
    const bool corrupt =
        shape_.action == FaultAction::Stream && shape_.encoding == StreamEncoding::CorruptGzip;
    if (corrupt && !response.chunks.empty() && response.chunks[0].size() > 10)
        response.chunks[0][10] = static_cast<char>(response.chunks[0][10] ^ 0xff);
    if (shape_.action == FaultAction::Stream && (shape_.chunkBytes > 0 || shape_.firstChunkBytes > 0)) {
        std::string all;
        for (const auto& chunk : response.chunks) all += chunk;
        response.chunks.clear();
        std::size_t from = 0;
        if (shape_.firstChunkBytes > 0 && !all.empty()) {
            response.chunks.push_back(all.substr(0, shape_.firstChunkBytes));
            from = response.chunks.back().size();
        }
        // Re-cuts the finished bytes: 10 bytes with a first chunk of 3 and chunks of 4 give 3, 4
        // and 3. With only a first chunk size set, the rest goes out as one chunk.
        const std::size_t size = shape_.chunkBytes > 0 ? shape_.chunkBytes : all.size();
        for (; from < all.size(); from += size) response.chunks.push_back(all.substr(from, size));
    }
    response.chunkDelayMs = shape_.action == FaultAction::Stream ? shape_.chunkDelayMs : 0;
    response.elementsStreamed = index_;
    response.itemsStreamed = items_;
    // The one cut that still counts as delivered, so *whole stays true although the connection
    // drops.
    const bool cutDelivered = truncated_ && shape_.stream == StreamFault::DeliveredThenCut;
    response.dropAtEnd = truncated_ && (shape_.dropConnection || cutDelivered);
    response.deliveredThoughDropped = cutDelivered;
    if (whole) *whole = (!truncated_ || cutDelivered) && !malformed_ && !corrupt;
    return response;
}

}  // namespace syncserver
