#pragma once
// A response body built bit by bit and sent as HTTP chunks, optionally
// gzip-compressed as it goes: each flush() ends a chunk and, with gzip,
// flushes the compressor (Z_SYNC_FLUSH), so the client can inflate and parse
// everything sent so far while the rest is still coming.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syncserver {

class ChunkedBody {
  public:
    explicit ChunkedBody(bool gzip);
    ~ChunkedBody();
    ChunkedBody(const ChunkedBody&) = delete;
    ChunkedBody& operator=(const ChunkedBody&) = delete;

    void append(std::string_view text);
    void flush();
    // Ends the body (the gzip trailer included) and answers the chunks.
    std::vector<std::string> finish();

  private:
    void deflateInput(std::string_view text, int mode);

    struct Stream;
    std::unique_ptr<Stream> zlib_;
    std::string pending_;
    std::vector<std::string> chunks_;
};

}  // namespace syncserver
