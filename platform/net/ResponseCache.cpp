/*
 * Counts cache clears in an atomic, so that concurrent calls from several threads all register.
 */
#include "net/ResponseCache.h"

#include <atomic>

namespace net {
namespace {
std::atomic<std::size_t> removals{0};
}

void ResponseCache::removeAll() {
    ++removals;
}
std::size_t ResponseCache::removeAllCount() {
    return removals;
}
void ResponseCache::resetForTesting() {
    removals = 0;
}

}  // namespace net
