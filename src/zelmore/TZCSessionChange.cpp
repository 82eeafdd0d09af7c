#include "zelmore/TZCSessionChange.h"

#include <atomic>

namespace tq {
namespace {

std::atomic<int>& holds() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

TZCSessionChange::Hold TZCSessionChange::hold() {
    ++holds();
    // The count goes down once, when the last copy of the hold goes.
    static int marker = 0;
    return Hold(&marker, [](void*) { --holds(); });
}

bool TZCSessionChange::underWay() {
    return holds().load() > 0;
}

}  // namespace tq
