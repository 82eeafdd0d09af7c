#pragma once
// The process's console outputs: the system log (syslog), standard output and
// standard error. Lines are written whole, one call per line, from any thread.
//
// Tests capture the lines instead of writing them (fnd::testing::ConsoleCapture);
// while a capture is active nothing reaches the real outputs.
#include <string_view>

namespace fnd {

class Console {
public:
    enum class Channel { SystemLog, StandardOutput, StandardError };

    // The system log, for the exact console lines the system writes
    // ("CRASH LOG", flush waits, backup failures).
    static void systemLog(std::string_view line);
    static void standardOutput(std::string_view line);
    static void standardError(std::string_view line);

    static void write(Channel channel, std::string_view line);
};

}  // namespace fnd
