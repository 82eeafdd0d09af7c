#pragma once
// Random numbers for ids and event numbers. Seed it for repeatable output.
// Thread-safe. Not for secrets.
#include <cstdint>
#include <mutex>
#include <random>

namespace fnd {

class Random {
  public:
    Random();  // seeded from the system's entropy
    explicit Random(std::uint64_t seed);

    static Random& shared();

    void seed(std::uint64_t seed);
    // A number over the full 32-bit range.
    std::uint32_t next();
    // A number in [0, upperBound), without modulo bias; 0 when upperBound < 2.
    std::uint32_t uniform(std::uint32_t upperBound);

  private:
    std::mutex mutex_;
    std::mt19937 engine_;
};

}  // namespace fnd
