#pragma once
// Test hook: records every console line, in order, with its channel, for the
// life of the guard, as the console's installed sink. Guards nest; the
// innermost records. The library never includes this header.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Console.h"

namespace fnd::testing {

class ConsoleCapture : public Console::Sink {
public:
    struct Line {
        Console::Channel channel;
        std::string text;
    };

    ConsoleCapture();
    ~ConsoleCapture() override;
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> lines(Console::Channel channel) const;
    void clear();

    void receive(Console::Channel channel, std::string_view text) override;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Console::Sink* previous_;
};

}  // namespace fnd::testing
