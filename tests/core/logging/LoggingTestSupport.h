/*
 * Keeps each delivered message both whole and as its formatted line, so tests can check fields or
 * text, and reads log files back as text or lines. The recorder locks on writes and hands out
 * copies, because messages may arrive on another thread than the one reading.
 */
#pragma once
// Small helpers shared by the logging tests: a logger that records what it
// was given, and file reading.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/LogDispatcher.h"
#include "support/TempDir.h"

namespace tqtest {

class RecordingLogger : public fnd::Logger {
public:
    void logMessage(const fnd::LogMessage& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        lines_.push_back(lineFor(message));
    }
    std::vector<fnd::LogMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<fnd::LogMessage> messages_;
    std::vector<std::string> lines_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The newline that ends the last line adds no empty element, so the result's size is the number of
// lines.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

}  // namespace tqtest
