#pragma once
// A network printer that is switched off, for tests: a listener on
// 127.0.0.1 that never accepts. Its queue is full (connections of its own),
// so a connect to it waits, unanswered, until the test lets the waiting
// connections in.
#include <cstddef>
#include <vector>

namespace devtest {

class SwitchedOffPrinter {
  public:
    SwitchedOffPrinter();
    ~SwitchedOffPrinter();
    SwitchedOffPrinter(const SwitchedOffPrinter&) = delete;
    SwitchedOffPrinter& operator=(const SwitchedOffPrinter&) = delete;

    int port() const { return port_; }
    // Whether its queue is full: a connect of its own is left waiting.
    bool full() const { return full_; }
    // Connects to it waiting to get in: its own one and those of others.
    std::size_t waitingConnects() const;
    // Lets the waiting connections in, one by one, for up to `seconds`
    // (real seconds; only a failure reaches the bound); answers whether one
    // of them was closed by the side that made it. Its own stay open.
    bool letInUntilOneIsClosed(double seconds);

  private:
    int listener_ = -1;
    int port_ = 0;
    bool full_ = false;
    std::vector<int> own_;
    std::vector<int> accepted_;
};

}  // namespace devtest
