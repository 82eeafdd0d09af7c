/*
 * Records console text in memory for as long as an instance lives: construction installs it as the
 * sink, and destruction passes the previous sink back to Console. One mutex guards the recorded
 * lines for writing, reading and clearing.
 */
#include "foundation/testing/ConsoleCapture.h"

namespace fnd::testing {

ConsoleCapture::ConsoleCapture() : previous_(Console::installSink(this)) {}

ConsoleCapture::~ConsoleCapture() { Console::removeSink(this, previous_); }

void ConsoleCapture::receive(Console::Channel channel, std::string_view text) {
    std::lock_guard lock(mutex_);
    // The text is copied because a view does not keep its characters alive.
    lines_.push_back({channel, std::string(text)});
}

std::vector<ConsoleCapture::Line> ConsoleCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ConsoleCapture::lines(Console::Channel channel) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.channel == channel) out.push_back(l.text);
    return out;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace fnd::testing
