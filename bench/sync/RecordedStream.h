#pragma once
// The getItems responses of one first sync, as they came off the wire (gzip,
// with their status and headers), and the transports that record them from
// the loopback server and serve them again from memory. Served from memory,
// a sync costs the client's work alone: the bytes arrive at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace syncbench {

struct RecordedResponse {
    int status = 0;
    std::string statusLine;
    net::HttpHeaders headers;
    fnd::Data body;  // as received: still gzip-encoded
};

struct RecordedStream {
    // One per getItems request, in request order; the last is the answer
    // after the share was delivered, served again for any later request.
    std::vector<RecordedResponse> responses;
    std::size_t bodyBytes() const;
    bool save(const std::string& folder) const;
    bool load(const std::string& folder);
};

// Passes every request to `inner` and keeps what getItems requests receive.
class RecordingTransport : public net::Transport {
  public:
    explicit RecordingTransport(std::shared_ptr<net::Transport> inner) : inner_(std::move(inner)) {}
    void start(TransferId id, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) override;
    void cancel(TransferId id) override { inner_->cancel(id); }
    RecordedStream take();

  private:
    std::shared_ptr<net::Transport> inner_;
    std::mutex mutex_;
    RecordedStream stream_;
};

// Answers the n-th getItems request with the n-th recorded response, in
// chunks of the size curl hands over, on the calling thread. Any other
// request fails (a first sync makes none).
class ReplayTransport : public net::Transport {
  public:
    explicit ReplayTransport(const RecordedStream& stream) : stream_(stream) {}
    void start(TransferId id, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) override;
    void cancel(TransferId) override {}
    int otherRequests() const { return others_; }

  private:
    const RecordedStream& stream_;
    std::atomic<std::size_t> next_{0};
    std::atomic<int> others_{0};
};

bool isGetItems(const std::string& url);

}  // namespace syncbench
