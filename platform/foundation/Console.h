#pragma once
// The process's console outputs: the system log (syslog), standard output and
// standard error. Lines are written whole, one call per line, from any thread.
//
// An installed sink receives the lines instead of the real outputs (a test's
// capture installs one); while it is installed nothing reaches them.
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

    // Receives every line while installed. Called with the console's lock
    // held: a sink must not write to the console itself.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void receive(Channel channel, std::string_view line) = 0;
    };
    // Installs the sink and answers the one it replaces (null for none).
    // Sinks nest: the innermost receives.
    static Sink* installSink(Sink* sink);
    // Puts `previous` back, when `sink` is still the installed one.
    static void removeSink(Sink* sink, Sink* previous);
};

}  // namespace fnd
