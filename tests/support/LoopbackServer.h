#pragma once
// A small HTTP(S) server on 127.0.0.1 for the client's tests. Each connection
// carries one request; the handler picks the reply. Replies with several
// chunks are sent chunked, one write per chunk, so the client sees them
// arrive apart; a gate can hold the rest back until the test opens it.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TestCa.h"

namespace nettest {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const;  // "" when absent
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> chunks;   // one chunk: a plain Content-Length body
    bool holdAfterFirstChunk = false;  // wait for openGate() before the rest
    bool stall = false;                // send the head, then nothing until the server stops
};

class LoopbackServer {
  public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // With certificates the server speaks TLS only.
    explicit LoopbackServer(Handler handler, const TestCertificates* tls = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void openGate();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace nettest
