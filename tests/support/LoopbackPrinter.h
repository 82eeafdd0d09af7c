#pragma once
// A network label printer for tests, on 127.0.0.1 at a free port. It takes
// one connection at a time, keeps every byte of it, and answers each "~HS"
// with the host status reply it is given (or stays silent with an empty one).
// It stops with the object, and only then: a life of its own in real time
// could end before a slow test (a sanitizer build on busy cores) is done.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

class LoopbackPrinter {
  public:
    explicit LoopbackPrinter(std::string statusReply);
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    int port() const { return port_; }
    void setStatusReply(std::string reply);
    // The next "~HS" is answered late: its reply (the one set when it came)
    // goes out just before the reply to the query after it on the same
    // connection, and never if that connection ends first.
    void holdNextReply();
    // How a connection fails once armed (failAfter).
    enum class Failure { Silent, Reset };
    // Once `bytes` more bytes have come after this call (over all
    // connections), the connection they came on fails: Silent, it takes
    // bytes on but never answers again; Reset, it is cut (a reset). Later
    // connections answer as before.
    void failAfter(std::size_t bytes, Failure failure);
    // Each "~HS" from now on is answered a byte every `interval` real
    // seconds, by a reply that never ends.
    void trickleReplies(double interval);
    // Waits (real seconds; only a failure reaches the time-out) until `count`
    // "~HS" have come, over all connections; answers whether they did.
    bool waitForQueries(std::size_t count, double timeoutSeconds = 120);
    // The bytes of each connection the client has closed, once `count` have
    // ended or the time-out (real seconds; only a failure reaches it) has passed.
    std::vector<std::string> waitForSessions(std::size_t count, double timeoutSeconds = 120);

    // Host status replies: three framed lines of flags.
    static std::string statusReply(bool paperOut, bool paused, bool bufferFull, bool overTemperature, bool headUp,
                                   bool ribbonOut);

  private:
    void run();
    void serve(int client);

    int listener_ = -1;
    int port_ = 0;
    bool stop_ = false;      // guarded by mutex_
    bool holdNext_ = false;  // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string reply_;
    std::vector<std::string> sessions_;
    std::size_t queries_ = 0;  // guarded by mutex_
    // guarded by mutex_
    std::size_t receivedBytes_ = 0;
    std::size_t failAt_ = 0;
    std::optional<Failure> failure_;
    double trickleInterval_ = 0;
    std::thread thread_;
};

}  // namespace devtest
