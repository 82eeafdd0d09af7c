/*
 * Guards one Mersenne Twister engine with a mutex, so threads sharing an instance draw in turn
 * from a single sequence.
 */
#include "foundation/Random.h"

namespace fnd {

Random::Random() : engine_(std::random_device()()) {}
// Folds the upper half into the 32 bits the engine uses, so both halves count: 0x100000002 seeds
// it with 2 ^ 1 = 3.
Random::Random(std::uint64_t seed) : engine_(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32))) {}

Random& Random::shared() {
    static auto* random = new Random();
    return *random;
}

void Random::seed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    engine_.seed(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
}

std::uint32_t Random::next() {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(engine_());
}

std::uint32_t Random::uniform(std::uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Draws below 2^32 mod n would favour the small results; redraw them.
    std::uint32_t threshold = static_cast<std::uint32_t>(-upperBound) % upperBound;
    std::lock_guard lock(mutex_);
    for (;;) {
        auto r = static_cast<std::uint32_t>(engine_());
        // For upperBound 10 the threshold is 4294967286 % 10 = 6, which leaves 4294967290 accepted
        // draws, exactly 429496729 per result.
        if (r >= threshold) return r % upperBound;
    }
}

}  // namespace fnd
