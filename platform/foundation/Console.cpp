#include "foundation/Console.h"

#include <memory>
#include <mutex>
#include <syslog.h>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include "foundation/testing/ConsoleCapture.h"

namespace fnd {
namespace {

std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
testing::ConsoleCapture* activeCapture = nullptr;  // guarded by captureMutex()

std::shared_ptr<spdlog::sinks::sink> makeSink(Console::Channel channel) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    switch (channel) {
        case Console::Channel::SystemLog:
            sink = std::make_shared<spdlog::sinks::syslog_sink_mt>("", LOG_PID, LOG_USER, false);
            break;
        case Console::Channel::StandardOutput: sink = std::make_shared<spdlog::sinks::stdout_sink_mt>(); break;
        case Console::Channel::StandardError: sink = std::make_shared<spdlog::sinks::stderr_sink_mt>(); break;
    }
    // The line is written as given: the caller has formatted it already.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    return sink;
}

spdlog::sinks::sink& sinkFor(Console::Channel channel) {
    static const std::shared_ptr<spdlog::sinks::sink> sinks[] = {
        makeSink(Console::Channel::SystemLog), makeSink(Console::Channel::StandardOutput),
        makeSink(Console::Channel::StandardError)};
    return *sinks[static_cast<int>(channel)];
}

}  // namespace

void Console::write(Channel channel, std::string_view line) {
    {
        std::lock_guard lock(captureMutex());
        if (activeCapture) {
            activeCapture->record(channel, line);
            return;
        }
    }
    try {
        spdlog::details::log_msg msg(spdlog::string_view_t(), spdlog::level::info,
                                     spdlog::string_view_t(line.data(), line.size()));
        auto& sink = sinkFor(channel);
        sink.log(msg);
        sink.flush();
    } catch (...) {
        // A console that cannot be written to has nowhere to report it.
    }
}

void Console::systemLog(std::string_view line) { write(Channel::SystemLog, line); }
void Console::standardOutput(std::string_view line) { write(Channel::StandardOutput, line); }
void Console::standardError(std::string_view line) { write(Channel::StandardError, line); }

namespace testing {

ConsoleCapture::ConsoleCapture() {
    std::lock_guard lock(captureMutex());
    previous_ = activeCapture;
    activeCapture = this;
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard lock(captureMutex());
    if (activeCapture == this) activeCapture = previous_;
}

void ConsoleCapture::record(Console::Channel channel, std::string_view text) {
    std::lock_guard lock(mutex_);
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

}  // namespace testing
}  // namespace fnd
