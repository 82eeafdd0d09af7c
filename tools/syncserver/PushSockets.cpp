/*
 * Keeps one entry per open socket and writes frames to those that match a community or a session.
 * push builds a frame for each socket from the elements its session may read, while pushRaw passes
 * a text on as it is; both go through send, which encodes by the current settings and counts
 * frames. The entries and settings share one mutex, which the public methods take and the private
 * ones expect to be held. Closed sockets are dropped by prune on the next add, push or close.
 */
#include "syncserver/PushSockets.h"

#include <algorithm>
#include <set>

#include "foundation/Gzip.h"

namespace syncserver {

namespace {

std::string compressedFrame(const std::string& text, fnd::ZFraming framing) {
    const auto bytes = fnd::deflateBytes(
        fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), framing);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

void PushSockets::add(std::int64_t session, const std::string& community,
                      std::shared_ptr<ServerWebSocket> socket) {
    std::lock_guard lock(mutex_);
    prune();
    // A socket closed here never becomes an entry, so it is neither counted nor pushed to.
    if (settings_.closeOnAccept) {
        socket->close();
        return;
    }
    entries_.push_back(Entry{session, community, std::move(socket), 0});
}

void PushSockets::prune() {
    std::erase_if(entries_, [](const Entry& e) { return !e.socket->isOpen(); });
}

void PushSockets::send(Entry& entry, const std::string& text) {
    if (settings_.stall || !entry.socket->isOpen()) return;
    // The order of the branches decides when several switches are on: zlib, then non-UTF-8, then
    // uncompressed, then gzip.
    if (settings_.zlibFrames) {
        entry.socket->sendBinary(compressedFrame(text, fnd::ZFraming::Zlib));
    } else if (settings_.inflatesToNonUtf8) {
        // The byte 0xff cannot occur in UTF-8, so the frame inflates properly and only decoding
        // its text fails.
        entry.socket->sendBinary(compressedFrame(std::string("\xff\xfe\xfd\x80", 4) + text, fnd::ZFraming::Gzip));
    } else if (settings_.uncompressedBinary) {
        entry.socket->sendBinary(text);
    } else if (settings_.gzipFrames) {
        entry.socket->sendBinary(compressedFrame(text, fnd::ZFraming::Gzip));
    } else {
        entry.socket->sendText(text);
    }
    ++entry.frames;
    // With 2 the first frame leaves the socket open and the second closes it. The entry must stay
    // in the vector here, since push and pushRaw are iterating over it.
    if (settings_.closeAfterFrames >= 0 && entry.frames >= settings_.closeAfterFrames) entry.socket->close();
}

void PushSockets::push(const std::string& community, const std::vector<PushElement>& elements,
                       std::optional<std::int64_t> except, const ReadCheck& mayRead) {
    std::lock_guard lock(mutex_);
    prune();
    for (auto& entry : entries_) {
        if (entry.community != community || (except && entry.session == *except)) continue;
        std::string frame;
        for (const auto& element : elements) {
            // The check runs while mutex_ is held and must not call back into this object, as the
            // mutex is not recursive.
            if (mayRead && !mayRead(entry.session, element.type)) continue;
            frame += (frame.empty() ? "[" : ",") + element.json;
        }
        if (frame.empty()) continue;
        // Elements A and B give [A,B,{"eom":true}]. A still empty frame means the session may read
        // none of them.
        frame += settings_.omitEom ? "]" : ",{\"eom\":true}]";
        send(entry, frame);
    }
}

std::size_t PushSockets::pushRaw(const std::string& text, std::optional<std::int64_t> session) {
    std::lock_guard lock(mutex_);
    prune();
    std::size_t reached = 0;
    for (auto& entry : entries_) {
        if (session && entry.session != *session) continue;
        send(entry, text);
        ++reached;
    }
    return reached;
}

void PushSockets::close(std::optional<std::int64_t> session) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        if (!session || entry.session == *session) entry.socket->close();
    }
    prune();
}

std::size_t PushSockets::openCount(std::optional<std::int64_t> session) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Being const, this cannot prune, so entries whose socket has closed are skipped by hand.
        return e.socket->isOpen() && (!session || e.session == *session);
    }));
}

std::vector<std::string> PushSockets::communities() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    for (const auto& entry : entries_) {
        if (entry.socket->isOpen()) names.insert(entry.community);
    }
    return {names.begin(), names.end()};
}

PushSettings PushSockets::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void PushSockets::setSettings(PushSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

}  // namespace syncserver
