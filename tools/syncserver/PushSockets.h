#pragma once
// The open push sockets ("/1.0/sync.gz/<token>") by session, and how frames
// reach them: JSON text frames by default, gzip binary frames by switch, and
// the misbehaviours the client's frame handling is tested against.
// Pushing is best effort: a frame for a socket that has gone is dropped.
// Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "syncserver/ServerWebSocket.h"

namespace syncserver {

// How frames go out, and what goes wrong on purpose.
struct PushSettings {
    bool gzipFrames = false;        // binary gzip frames instead of text
    bool zlibFrames = false;        // binary zlib frames (wins over gzip)
    bool uncompressedBinary = false;  // the JSON as a binary frame, not compressed
    bool inflatesToNonUtf8 = false;   // gzip frames whose bytes are not UTF-8
    bool omitEom = false;           // pushes without the closing {"eom": true}
    bool stall = false;             // sockets stay open but receive no pushes
    bool closeOnAccept = false;     // accept the upgrade, then close at once
    int closeAfterFrames = -1;      // >= 0: close a socket after that many frames
};

// One change to push: the element's JSON and the item type it concerns.
struct PushElement {
    std::string type;
    std::string json;
};

class PushSockets {
  public:
    using ReadCheck = std::function<bool(std::int64_t session, const std::string& type)>;

    void add(std::int64_t session, const std::string& community, std::shared_ptr<ServerWebSocket> socket);

    // Pushes "[<elements>, {"eom": true}]" to every open socket of the
    // community whose session may read the types, leaving out the elements
    // it may not read (and a socket left with none), and the sockets of
    // `except` (the session that made the change).
    void push(const std::string& community, const std::vector<PushElement>& elements,
              std::optional<std::int64_t> except, const ReadCheck& mayRead);
    // A raw frame's text, encoded by the settings, to one session's sockets
    // or (no session) to all. Answers the sockets reached.
    std::size_t pushRaw(const std::string& text, std::optional<std::int64_t> session);
    // Closes the sockets of one session, or all.
    void close(std::optional<std::int64_t> session);
    std::size_t openCount(std::optional<std::int64_t> session = std::nullopt) const;
    // The communities that have an open socket.
    std::vector<std::string> communities() const;

    PushSettings settings() const;
    void setSettings(PushSettings settings);

  private:
    struct Entry {
        std::int64_t session = 0;
        std::string community;
        std::shared_ptr<ServerWebSocket> socket;
        int frames = 0;
    };
    void send(Entry& entry, const std::string& text);  // under mutex_
    void prune();                                      // under mutex_

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    PushSettings settings_;
};

}  // namespace syncserver
