#pragma once
// Test hook: records every console line, in order, with its channel, for the
// life of the guard. Guards nest; the innermost records. The library never
// includes this header.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Console.h"

namespace fnd::testing {

class ConsoleCapture {
public:
    struct Line {
        Console::Channel channel;
        std::string text;
    };

    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> lines(Console::Channel channel) const;
    void clear();

    // Called by Console; not for tests.
    void record(Console::Channel channel, std::string_view text);

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    ConsoleCapture* previous_;
};

}  // namespace fnd::testing
