#pragma once
// Collects the library's log statements for the life of the scope: a logger
// on the shared dispatcher, which is reset at both ends. With a flag, only
// statements of that flag are kept.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/TQCLog.h"
#include "foundation/LogDispatcher.h"

namespace tqtest {

class RecordedLog {
  public:
    explicit RecordedLog(std::optional<int> onlyFlag = std::nullopt)
        : recorder_(std::make_shared<Recorder>(onlyFlag)) {
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(recorder_, nullptr);
    }
    ~RecordedLog() { fnd::LogDispatcher::shared().resetForTesting(); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    // Every kept line, in order (waits for queued statements first).
    std::vector<std::string> lines() const {
        fnd::LogDispatcher::shared().flush();
        std::lock_guard<std::mutex> lock(recorder_->mutex);
        return recorder_->lines;
    }
    // Lines that begin with the prefix.
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Lines that hold the text anywhere.
    std::size_t countContaining(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    struct Recorder : fnd::Logger {
        explicit Recorder(std::optional<int> flag) : onlyFlag(flag) {}
        void logMessage(const fnd::LogMessage& message) override {
            if (onlyFlag && message.flag != *onlyFlag) return;
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(message.message);
        }
        const std::optional<int> onlyFlag;
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Recorder> recorder_;
};

// The verbose statements only.
class VerboseLog : public RecordedLog {
  public:
    VerboseLog() : RecordedLog(tq::kTQCLogFlagVerbose) {}
};

}  // namespace tqtest
