/*
 * Captures getItems responses while they pass through another transport, keeps them on disk and
 * plays them back from memory. Recording wraps the request's sink: each event is copied and
 * forwarded, and a finished response joins the stream, which take hands out. save and load share
 * one numbered pair of files per response. Replay walks the loaded stream in order, calling the
 * sink's methods before start returns.
 */
#include "RecordedStream.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace syncbench {

namespace {

constexpr std::size_t kReplayChunk = 16 * 1024;  // what curl hands over at a time

// Index 0 gives 0.head and 0.body in the folder; load relies on the numbers running without a gap.
std::string responseFile(const std::string& folder, std::size_t index, const char* ext) {
    return folder + "/" + std::to_string(index) + ext;
}

// Keeps what a transfer reports, then reports it on.
class RecordingSink : public net::TransferSink {
  public:
    RecordingSink(std::shared_ptr<net::TransferSink> inner, std::function<void(RecordedResponse)> done)
        : inner_(std::move(inner)), done_(std::move(done)) {}
    void transferHeaders(int status, std::string statusLine, net::HttpHeaders headers,
                         std::string finalUrl) override {
        response_.status = status;
        response_.statusLine = statusLine;
        response_.headers = headers;
        inner_->transferHeaders(status, std::move(statusLine), std::move(headers), std::move(finalUrl));
    }
    void transferData(fnd::ByteSpan bytes) override {
        response_.body.insert(response_.body.end(), bytes.begin(), bytes.end());
        inner_->transferData(bytes);
    }
    void transferFinished() override {
        // The response is handed over before the inner sink hears of the end, so whoever reacts to
        // that end finds it already in the stream.
        done_(std::move(response_));
        inner_->transferFinished();
    }
    // A failed transfer never reaches done_, so its partial body is dropped with this sink.
    void transferFailed(fnd::Error error) override { inner_->transferFailed(std::move(error)); }

  private:
    std::shared_ptr<net::TransferSink> inner_;
    std::function<void(RecordedResponse)> done_;
    RecordedResponse response_;
};

}  // namespace

bool isGetItems(const std::string& url) {
    const std::string suffix = "/getItems";
    // The size check keeps the subtraction from wrapping on a URL shorter than the suffix.
    return url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::size_t RecordedStream::bodyBytes() const {
    std::size_t total = 0;
    for (const auto& r : responses) total += r.body.size();
    return total;
}

bool RecordedStream::save(const std::string& folder) const {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const auto& r = responses[i];
        std::ofstream head(responseFile(folder, i, ".head"));
        head << r.status << "\n" << r.statusLine << "\n";
        // Each header takes two lines, name then value, which load reads back in pairs.
        for (const auto& [name, value] : r.headers.fields()) head << name << "\n" << value << "\n";
        std::ofstream body(responseFile(folder, i, ".body"), std::ios::binary);
        body.write(reinterpret_cast<const char*>(r.body.data()), static_cast<std::streamsize>(r.body.size()));
        if (!head || !body) return false;
    }
    return true;
}

bool RecordedStream::load(const std::string& folder) {
    responses.clear();
    for (std::size_t i = 0;; ++i) {
        std::ifstream head(responseFile(folder, i, ".head"));
        // The first missing number ends the recording; there is no stored count.
        if (!head) break;
        RecordedResponse r;
        std::string line;
        std::getline(head, line);
        r.status = std::stoi(line);
        std::getline(head, r.statusLine);
        std::string name, value;
        while (std::getline(head, name) && std::getline(head, value)) r.headers.add(name, value);
        std::ifstream body(responseFile(folder, i, ".body"), std::ios::binary);
        r.body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
        responses.push_back(std::move(r));
    }
    return !responses.empty();
}

void RecordingTransport::start(TransferId id, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) {
    if (isGetItems(plan.url)) {
        // The callback holds this transport by plain pointer, so the transport must outlive its
        // transfers; the lock covers take being called from another thread.
        sink = std::make_shared<RecordingSink>(std::move(sink), [this](RecordedResponse r) {
            std::lock_guard lock(mutex_);
            stream_.responses.push_back(std::move(r));
        });
    }
    inner_->start(id, std::move(plan), std::move(sink));
}

RecordedStream RecordingTransport::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(stream_, {});
}

void ReplayTransport::start(TransferId, net::TransferSpec plan, std::shared_ptr<net::TransferSink> sink) {
    if (!isGetItems(plan.url) || stream_.responses.empty()) {
        ++others_;
        sink->transferFailed(fnd::Error("syncbench", 1, {}));
        return;
    }
    // Requests beyond the recording get the last response again: with three, indexes run 0, 1, 2,
    // 2. The empty check above keeps size() - 1 from wrapping.
    const std::size_t index = std::min(next_++, stream_.responses.size() - 1);
    const RecordedResponse& r = stream_.responses[index];
    sink->transferHeaders(r.status, r.statusLine, r.headers, plan.url);
    for (std::size_t at = 0; at < r.body.size(); at += kReplayChunk) {
        const std::size_t size = std::min(kReplayChunk, r.body.size() - at);
        sink->transferData(fnd::ByteSpan(r.body.data() + at, size));
    }
    sink->transferFinished();
}

}  // namespace syncbench
