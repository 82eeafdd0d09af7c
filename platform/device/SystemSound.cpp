/*
 * Records sound numbers in one process-wide list under a mutex and returns copies, so later plays
 * do not alter a list already handed out.
 */
#include "device/SystemSound.h"

#include <mutex>

namespace dev {
namespace {

std::mutex mutex;
std::vector<int> played;

}  // namespace

void SystemSound::play(int soundId) {
    std::lock_guard lock(mutex);
    played.push_back(soundId);
}

std::vector<int> SystemSound::playedForTesting() {
    std::lock_guard lock(mutex);
    return played;
}

void SystemSound::resetForTesting() {
    std::lock_guard lock(mutex);
    played.clear();
}

}  // namespace dev
