#pragma once
// The rounds a benchmark runs: its own count, or one round when
// TQ_BENCH_SMOKE is set (the smoke run, which checks that each benchmark
// builds, runs and ends well, and reads no figure).
#include <cstdlib>

namespace tqbench {

inline bool smokeRun() {
    const char* smoke = std::getenv("TQ_BENCH_SMOKE");
    return smoke && *smoke && *smoke != '0';
}

inline long rounds(long count) { return smokeRun() ? 1 : count; }

}  // namespace tqbench
