/*
 * Filters and prints the demo's lines under one mutex, so lines from different threads do not mix.
 */
#include "Printer.h"

#include <cstdio>

namespace demo {

// An empty secret would be found in every line and withhold them all.
void Printer::addSecret(std::string secret) {
    std::lock_guard lock(mutex_);
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

void Printer::showPathAs(std::string from, std::string to) {
    std::lock_guard lock(mutex_);
    pathFrom_ = std::move(from);
    pathTo_ = std::move(to);
}

void Printer::keepOnlyThisThread() {
    std::lock_guard lock(mutex_);
    only_ = std::this_thread::get_id();
}

void Printer::line(const std::string& given) {
    std::lock_guard lock(mutex_);
    std::string text = given;
    // The search resumes behind the inserted text, so a `to` that contains `from`, as
    // "/out.failed" does "/out", is not replaced again.
    if (!pathFrom_.empty())
        for (auto at = text.find(pathFrom_); at != std::string::npos; at = text.find(pathFrom_, at + pathTo_.size()))
            text.replace(at, pathFrom_.size(), pathTo_);
    if (only_ != std::thread::id() && only_ != std::this_thread::get_id()) return;
    if (text == last_) return;
    // Remembered before the secrets are checked, so a withheld line repeated at once gives one
    // notice.
    last_ = text;
    for (const auto& secret : secrets_) {
        if (text.find(secret) != std::string::npos) {
            secretSeen_ = true;
            std::printf("  (a line holding a secret was withheld)\n");
            std::fflush(stdout);
            return;
        }
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace demo
