#pragma once
// The demo's output: one line per checkpoint on standard output. Lines that
// carry a secret it was told of are withheld, a line equal to the one before
// it is not printed again, and once the demo is stopping only the stopping
// thread prints. Paths in the run's new output folder are shown where they
// will be once it replaces the output folder.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace demo {

class Printer {
  public:
    void addSecret(std::string secret);
    // Shows `from` (a folder path) as `to` in every line printed after.
    void showPathAs(std::string from, std::string to);
    void line(const std::string& text);
    bool secretSeen() const { return secretSeen_; }

    // From here on only the calling thread's lines are printed; every other
    // thread's lines are dropped (the process is about to end).
    void keepOnlyThisThread();

  private:
    std::mutex mutex_;
    std::vector<std::string> secrets_;
    std::string pathFrom_, pathTo_;
    std::string last_;
    std::thread::id only_;
    std::atomic<bool> secretSeen_{false};
};

}  // namespace demo
