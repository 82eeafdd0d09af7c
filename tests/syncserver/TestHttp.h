#pragma once
// A tiny blocking HTTP/1.1 client over a raw loopback socket, so the server's
// tests do not depend on the client library they exist to test. Every socket
// read gives up after 30 seconds, so a test that waits for an answer that
// never comes fails instead of hanging; the bound is generous because a
// sanitizer build on a loaded machine can take several seconds over a page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PercentEncoding.h"

namespace syncserver::testing {

struct TestResponse {
    bool complete = false;  // a whole response arrived
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;  // chunked bodies decoded
    std::vector<std::size_t> chunkSizes;
    std::string raw;  // every byte received
};

class TestConnection {
  public:
    TestConnection(std::uint16_t port, const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &peer.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~TestConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    bool connected() const { return connected_; }

    void send(const std::string& method, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = {}) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads one response (by its Content-Length, or its chunks), or whatever
    // arrives until the peer closes or the read times out.
    TestResponse receive() {
        TestResponse response;
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            if (headerEnd == std::string::npos) {
                headerEnd = buffer_.find("\r\n\r\n");
                if (headerEnd != std::string::npos) length = parseHead(buffer_.substr(0, headerEnd), response);
            }
            if (headerEnd != std::string::npos) {
                const std::size_t start = headerEnd + 4;
                std::size_t end = 0;
                const bool chunked = response.headers.count("transfer-encoding") != 0;
                if (chunked ? decodeChunks(start, response, &end) : buffer_.size() >= start + length) {
                    if (!chunked) {
                        end = start + length;
                        response.body = buffer_.substr(start, length);
                    }
                    response.raw = buffer_.substr(0, end);
                    buffer_.erase(0, end);
                    response.complete = true;
                    return response;
                }
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        response.raw = buffer_;
        if (headerEnd != std::string::npos) {
            std::size_t end = 0;
            if (response.headers.count("transfer-encoding")) {
                decodeChunks(headerEnd + 4, response, &end);  // the chunks that did arrive whole
            } else {
                response.body = buffer_.substr(headerEnd + 4);
            }
        }
        buffer_.clear();
        return response;
    }

    // Closes the sending side, as a client that gives up does.
    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

  private:
    // Decodes the chunks from `start`; true when the final empty chunk came.
    bool decodeChunks(std::size_t start, TestResponse& response, std::size_t* end) const {
        response.body.clear();
        response.chunkSizes.clear();
        std::size_t at = start;
        for (;;) {
            const std::size_t lineEnd = buffer_.find("\r\n", at);
            if (lineEnd == std::string::npos) return false;
            const std::size_t size = std::stoul(buffer_.substr(at, lineEnd - at), nullptr, 16);
            if (buffer_.size() < lineEnd + 2 + size + 2) return false;
            if (size == 0) {
                *end = lineEnd + 4;
                return true;
            }
            response.body += buffer_.substr(lineEnd + 2, size);
            response.chunkSizes.push_back(size);
            at = lineEnd + 2 + size + 2;
        }
    }

    static std::size_t parseHead(const std::string& head, TestResponse& response) {
        std::size_t length = 0;
        const auto firstBlank = head.find(' ');
        if (firstBlank != std::string::npos) response.status = std::atoi(head.c_str() + firstBlank + 1);
        std::size_t at = head.find("\r\n");
        while (at != std::string::npos) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                if (name == "content-length") length = static_cast<std::size_t>(std::stoul(value));
                response.headers[name] = value;
            }
            at = next;
        }
        return length;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// One request on a fresh connection.
inline TestResponse request(std::uint16_t port, const std::string& method, const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            const std::string& body = {}, const char* address = "127.0.0.1") {
    TestConnection connection(port, address);
    if (!connection.connected()) return {};
    connection.send(method, target, headers, body);
    return connection.receive();
}

inline TestResponse formPost(std::uint16_t port, const std::string& target, const std::string& form,
                             const std::string& token = {}) {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/x-www-form-urlencoded"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return request(port, "POST", target, headers, form);
}

// The token request as the client sends it, with a scope text.
inline TestResponse tokenRequest(std::uint16_t port, const std::string& user, const std::string& password,
                                 const std::string& scope = "deviceId=D1 ") {
    return formPost(port, "/tz/api/oauth2/token",
                    "client_id=TarvexQuorvelin&client_secret=&scope=" + fnd::urlEncodeForm(scope) + "&grant_type=password&username=" +
                        user + "&password=" + password);
}

inline std::string fixtureDataset(const std::string& name) {
    return std::string(TQ_FIXTURES_DIR) + "/syncserver/" + name;
}

}  // namespace syncserver::testing
