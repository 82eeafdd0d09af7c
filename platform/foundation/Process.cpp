/*
 * Ends the process through std::exit unless a handler is installed, which then gets the code
 * instead.
 */
#include "foundation/Process.h"

#include <cstdlib>
#include <mutex>

namespace fnd {

namespace {
std::mutex gMutex;
Process::ExitHandler& handler() {
    static auto* h = new Process::ExitHandler();
    return *h;
}
}  // namespace

void Process::exit(int code) {
    ExitHandler h;
    {
        std::lock_guard lock(gMutex);
        h = handler();
    }
    // Runs on a copy with gMutex released, so a handler may install another one without deadlock.
    if (h) {
        h(code);
        return;
    }
    std::exit(code);
}

void Process::setExitHandlerForTesting(ExitHandler h) {
    std::lock_guard lock(gMutex);
    handler() = std::move(h);
}

}  // namespace fnd
