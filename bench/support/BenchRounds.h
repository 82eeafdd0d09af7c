#pragma once
// The rounds and setup sizes a benchmark runs: its own, or in the smoke run
// (TQ_BENCH_SMOKE set) one round over a small setup. The smoke run checks
// that each benchmark builds, takes its whole path and ends well, on a
// two-core CI machine in seconds; it reads no figure, so only the sizes a
// figure is about change, never the path that is measured.
#include <cstdlib>

namespace tqbench {

inline bool smokeRun() {
    const char* smoke = std::getenv("TQ_BENCH_SMOKE");
    return smoke && *smoke && *smoke != '0';
}

inline long rounds(long count) { return smokeRun() ? 1 : count; }

// A setup's size (rows, items, messages): `real` for the figures, `smoke`
// in the smoke run. The smoke size keeps what the benchmark's own checks
// rely on (a row it reads, a limit it must reach).
template <typename T>
T sized(T real, T smoke) {
    return smokeRun() ? smoke : real;
}

}  // namespace tqbench
