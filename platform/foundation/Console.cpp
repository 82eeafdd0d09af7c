/*
 * Sends each line either to the installed sink or to one of three spdlog sinks, which are built
 * together on the first real write. One mutex guards the installed pointer and is held while that
 * sink receives; real output happens outside it, under the spdlog sinks' own locking.
 */
#include "foundation/Console.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <syslog.h>

#include <array>
#include <memory>
#include <mutex>
#include <utility>

namespace fnd {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
Console::Sink* installedSink = nullptr;  // guarded by sinkMutex()

std::shared_ptr<spdlog::sinks::sink> makeSink(Console::Channel channel) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    switch (channel) {
        case Console::Channel::SystemLog:
            // The final false turns off the sink's own formatting, so syslog is given the bare
            // text.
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
    // Never destroyed: the library's threads may log past the end of main.
    static const auto& sinks = *new std::array<std::shared_ptr<spdlog::sinks::sink>, 3>{
        makeSink(Console::Channel::SystemLog), makeSink(Console::Channel::StandardOutput),
        makeSink(Console::Channel::StandardError)};
    // The channel's number is the index, so the array above must keep the order of the enum.
    return *sinks[static_cast<int>(channel)];
}

}  // namespace

void Console::write(Channel channel, std::string_view line) {
    {
        // Holding the lock through receive means removeSink cannot return while a line is still
        // being delivered, so the owner may then destroy the sink.
        std::lock_guard lock(sinkMutex());
        if (installedSink) {
            installedSink->receive(channel, line);
            return;
        }
    }
    // This also covers building the sinks: if that throws, the line is dropped and the next write
    // tries again.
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

Console::Sink* Console::installSink(Sink* sink) {
    std::lock_guard lock(sinkMutex());
    // Passing null sends lines to the real outputs again.
    return std::exchange(installedSink, sink);
}

void Console::removeSink(Sink* sink, Sink* previous) {
    std::lock_guard lock(sinkMutex());
    // A sink removed while another is installed over it changes nothing here.
    if (installedSink == sink) installedSink = previous;
}

}  // namespace fnd
