#pragma once
// Keeps the library's log statements (text and flag) that a filter chooses,
// so the demo can print the ones a checkpoint names: the start-up facts, the
// usage-metric record of an action.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/LogDispatcher.h"

namespace demo {

class LogCapture : public fnd::Logger {
  public:
    using Filter = std::function<bool(const fnd::LogMessage& message)>;

    // Registers a new capture with the shared dispatcher.
    static std::shared_ptr<LogCapture> install(Filter keep);

    void logMessage(const fnd::LogMessage& message) override;
    struct Statement {
        std::string text;
        int flag = 0;
    };
    // The statements seen so far (queued ones first reach every logger).
    std::vector<Statement> statements() const;
    // The texts of the statements with the flag.
    std::vector<std::string> textsWithFlag(int flag) const;
    // The first text that begins with the prefix, or "".
    std::string firstStartingWith(const std::string& prefix) const;

  private:
    Filter keep_;
    mutable std::mutex mutex_;
    std::vector<Statement> statements_;
};

}  // namespace demo
