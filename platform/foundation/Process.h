#pragma once
// Ends the process with a status. Tests install a handler that records the
// call instead, so exit() returns to its caller only under such a handler.
#include <functional>

namespace fnd {

class Process {
  public:
    using ExitHandler = std::function<void(int code)>;

    static void exit(int code);
    // nullptr restores ending the process.
    static void setExitHandlerForTesting(ExitHandler handler);
};

}  // namespace fnd
