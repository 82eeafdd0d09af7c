#include "zelmore/TZCLoginFence.h"

#include <atomic>

namespace tq {
namespace {

std::shared_mutex& fenceMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

std::atomic<std::uint64_t>& generation() {
    static std::atomic<std::uint64_t> value{1};
    return value;
}

}  // namespace

std::uint64_t TZCLoginFence::current() { return generation().load(); }

std::uint64_t TZCLoginFence::raise() { return ++generation(); }

std::uint64_t TZCLoginFence::raiseWaitingForData() {
    std::unique_lock<std::shared_mutex> held(fenceMutex());
    return ++generation();
}

TZCLoginFence::Pass TZCLoginFence::enter(std::uint64_t at) {
    Pass pass;
    pass.lock_ = std::shared_lock<std::shared_mutex>(fenceMutex());
    pass.valid_ = at == 0 || at == generation().load();
    if (!pass.valid_) pass.lock_.unlock();
    return pass;
}

}  // namespace tq
