#pragma once
// System sounds played by number (1108 when a code has been read). Linux
// plays nothing; every play is recorded in order for tests.
#include <vector>

namespace dev {

class SystemSound {
  public:
    static constexpr int kCodeReadSound = 1108;

    static void play(int soundId);

    static std::vector<int> playedForTesting();
    static void resetForTesting();
};

}  // namespace dev
