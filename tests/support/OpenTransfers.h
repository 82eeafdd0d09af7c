#pragma once
// Counts the HTTP transfers that have started and not yet ended, over the
// transport the client uses when the count is installed (curl, for suites
// that talk to a loopback server). A fixture that owns a server waits for
// the count to reach zero before it lets the server go: a request its test
// started and never waited for (a poll started by a submit's tick) would
// otherwise be cut by the server's going and end, as a failure, inside the
// next test, on whatever sync objects that test installed.
//
// A transfer ends when the transport reports it finished or failed, or
// when it is cancelled (after a cancel the transport need not report).
// Install one per fixture; uninstall puts the transport back unless a test
// installed another meanwhile.
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/Transport.h"

namespace tqtest {

class OpenTransfers : public net::Transport, public std::enable_shared_from_this<OpenTransfers> {
  public:
    static std::shared_ptr<OpenTransfers> install() {
        auto counter =
            std::shared_ptr<OpenTransfers>(new OpenTransfers(net::HttpClient::shared().transport()));
        net::HttpClient::shared().setTransport(counter);
        return counter;
    }
    void uninstall() {
        if (net::HttpClient::shared().transport().get() == this)
            net::HttpClient::shared().setTransport(nullptr);
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return open_.size();
    }
    // Runs the calling thread's run loop until no transfer is open, then
    // until no queue holds work, so the callbacks of the ended transfers
    // have run. The bound only matters when a transfer never ends (a request
    // of its own has a time limit of its own). Answers whether all ended.
    bool waitUntilNoneOpen(double seconds = 120) {
        const bool ended = fnd::testing::runUntil([this] { return count() == 0; }, seconds);
        fnd::testing::waitUntilIdle(seconds);
        fnd::testing::drainMainQueue();
        return ended;
    }

    void start(TransferId id, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) override {
        {
            std::lock_guard lock(mutex_);
            open_.insert(id);
        }
        inner_->start(id, std::move(plan), std::make_shared<Sink>(weak_from_this(), id, std::move(sink)));
    }
    void cancel(TransferId id) override {
        inner_->cancel(id);
        ended(id);
    }

  private:
    explicit OpenTransfers(std::shared_ptr<net::Transport> inner) : inner_(std::move(inner)) {}

    void ended(TransferId id) {
        std::lock_guard lock(mutex_);
        open_.erase(id);
    }

    // Passes every report on; counts the transfer ended once the request
    // heard its last one.
    class Sink : public net::TransferSink {
      public:
        Sink(std::weak_ptr<OpenTransfers> owner, TransferId id, std::shared_ptr<net::TransferSink> inner)
            : owner_(std::move(owner)), id_(id), inner_(std::move(inner)) {}
        void transferHeaders(int status, std::string statusLine, net::HttpHeaders headers,
                             std::string finalUrl) override {
            inner_->transferHeaders(status, std::move(statusLine), std::move(headers), std::move(finalUrl));
        }
        void transferData(fnd::ByteSpan bytes) override { inner_->transferData(bytes); }
        void transferFinished() override {
            inner_->transferFinished();
            end();
        }
        void transferFailed(fnd::Error error) override {
            inner_->transferFailed(std::move(error));
            end();
        }

      private:
        void end() {
            if (auto owner = owner_.lock()) owner->ended(id_);
        }
        std::weak_ptr<OpenTransfers> owner_;
        TransferId id_;
        std::shared_ptr<net::TransferSink> inner_;
    };

    std::shared_ptr<net::Transport> inner_;
    mutable std::mutex mutex_;
    std::set<TransferId> open_;
};

}  // namespace tqtest
