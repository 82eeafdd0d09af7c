#pragma once
// Writes down each WebSocket delegate call as a line of text, noting any call
// that arrives off the main thread. Shared by the live and scripted suites.
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "net/WebSocket.h"

namespace nettest {

struct WebSocketRecorder : net::WebSocketDelegate {
    std::vector<std::string> events;
    bool offMain = false;
    void note(std::string event) {
        if (!fnd::DispatchQueue::main()->isCurrent()) offMain = true;
        events.push_back(std::move(event));
    }
    void opened(net::WebSocket&) override { note("opened"); }
    void failed(net::WebSocket&, const fnd::Error& error) override {
        note("failed " + std::to_string(error.code()));
    }
    void closed(net::WebSocket&, int code, const std::string& reason, bool clean) override {
        note("closed " + std::to_string(code) + " " + reason + (clean ? " clean" : " unclean"));
    }
    void textMessage(net::WebSocket&, const std::string& text) override { note("text " + text); }
    void binaryMessage(net::WebSocket&, const fnd::Data& data) override {
        note("binary " + std::string(data.begin(), data.end()));
    }
    // True once the socket has closed or failed.
    bool ended() const {
        return !events.empty() &&
               (events.back().rfind("closed", 0) == 0 || events.back().rfind("failed", 0) == 0);
    }
};

}  // namespace nettest
