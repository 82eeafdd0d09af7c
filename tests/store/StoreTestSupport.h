#pragma once
// Shared by the store suites: a temporary folder, a log recorder and a sync
// controller double.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/SyncServices.h"
#include "foundation/LogDispatcher.h"
#include "store/sqlite/SqlDatabase.h"
#include "support/TempDir.h"

namespace storetest {

// Sets the process-wide read statement time limit for a scope and puts the
// one before back at its end.
class ScopedReadTimeLimit {
public:
    explicit ScopedReadTimeLimit(double seconds) { tq::SqlDatabase::setReadStatementTimeLimit(seconds); }
    ~ScopedReadTimeLimit() { tq::SqlDatabase::setReadStatementTimeLimit(before_); }
    ScopedReadTimeLimit(const ScopedReadTimeLimit&) = delete;
    ScopedReadTimeLimit& operator=(const ScopedReadTimeLimit&) = delete;
    double before() const { return before_; }

private:
    double before_ = tq::SqlDatabase::readStatementTimeLimit();
};

using tqtest::TempDir;

// Records every log line given to the dispatcher; flush before reading.
class LogRecorder : public fnd::Logger {
public:
    void logMessage(const fnd::LogMessage& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    std::vector<std::string> lines() {
        fnd::LogDispatcher::shared().flush();
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& m : messages_) out.push_back(m.message);
        return out;
    }
    std::vector<fnd::LogMessage> messages() {
        fnd::LogDispatcher::shared().flush();
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool contains(const std::string& line) {
        for (const auto& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<fnd::LogMessage> messages_;
};

// The sync controller as the store sees it.
class FakeSync : public tq::SyncServices {
public:
    std::optional<std::string> community;
    bool synced = false;
    bool wordLookup = false;
    std::optional<std::string> server = std::string("https://sync.one");
    std::optional<std::string> communityName() const override { return community; }
    std::optional<std::string> serverName() const override { return server; }
    bool zelmoreHasSynced() const override { return synced; }
    bool requiresOldstyleWordlookup() const override { return wordLookup; }
    std::optional<std::string> credentialedUserId() const override { return std::string("U1"); }
    std::optional<std::string> zelmoreUserName() const override { return std::string("user"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }
};

}  // namespace storetest
