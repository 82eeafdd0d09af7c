/*
 * Counts, per token, the submits in flight and the session changes asked, so that the two exclude
 * each other. Entering raises a count under one mutex; the returned hold lowers it in its deleter,
 * when the last copy goes. The release that brings the submits to zero runs the sends of the
 * waiting changes.
 */
#include "zelmore/TZCSessionChange.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tq {
namespace {

struct Session {
    int submits = 0;  // in flight
    int changes = 0;  // asked or under way
    // Changes asked while submits were in flight, waiting to be sent.
    std::map<std::uint64_t, std::function<void()>> waiting;
};

struct Gate {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::string, Session> sessions;  // by token; gone when idle

    // The caller holds the mutex, and uses no Session reference of this token afterwards: the
    // entry may be erased.
    void forgetIfIdle(const std::string& token) {
        auto it = sessions.find(token);
        if (it != sessions.end() && it->second.submits == 0 && it->second.changes == 0 && it->second.waiting.empty())
            sessions.erase(it);
    }
};

Gate& gate() {
    // Never destroyed: the sync threads may still pass it while the process exits.
    static Gate& g = *new Gate();
    return g;
}

// Gives each hold a non-null pointer, so it tests true; the value is never read.
int marker = 0;

}  // namespace

TZCSessionChange::Hold TZCSessionChange::enterSubmit(const std::string& token) {
    auto& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        auto& session = g.sessions[token];
        if (session.changes > 0) return nullptr;
        ++session.submits;
    }
    return Hold(&marker, [token](void*) {
        auto& gg = gate();
        std::vector<std::function<void()>> sends;
        {
            std::lock_guard<std::mutex> lock(gg.mutex);
            auto& session = gg.sessions[token];
            // With two submits in flight and one change waiting, the first release leaves 1 and
            // sends nothing; the second reaches 0 and takes the waiting send. The entry stays, as
            // changes is still 1.
            if (--session.submits == 0) {
                for (auto& [id, send] : session.waiting) sends.push_back(std::move(send));
                session.waiting.clear();
            }
            gg.forgetIfIdle(token);
        }
        // Outside the lock: a send may start requests of its own.
        for (auto& send : sends) send();
    });
}

TZCSessionChange::Hold TZCSessionChange::enterChange(const std::string& token, std::function<void()> later,
                                                     bool& sendNow) {
    auto& g = gate();
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        auto& session = g.sessions[token];
        // Raised even when the change must wait, so no new submit can prolong the wait.
        ++session.changes;
        id = g.nextId++;
        sendNow = session.submits == 0;
        if (!sendNow) session.waiting.emplace(id, std::move(later));
    }
    return Hold(&marker, [token, id](void*) {
        auto& gg = gate();
        // Declared before the guard, so destroyed after it: a callback whose destruction
        // re-entered the gate would otherwise deadlock.
        std::function<void()> dropped;  // destroyed outside the lock
        std::lock_guard<std::mutex> lock(gg.mutex);
        auto& session = gg.sessions[token];
        --session.changes;
        if (auto it = session.waiting.find(id); it != session.waiting.end()) {
            dropped = std::move(it->second);
            session.waiting.erase(it);
        }
        gg.forgetIfIdle(token);
    });
}

bool TZCSessionChange::underWay(const std::string& token) {
    auto& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.sessions.find(token);
    return it != g.sessions.end() && it->second.changes > 0;
}

}  // namespace tq
