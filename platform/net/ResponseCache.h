#pragma once
// The client keeps no response cache; callers that clear it still may, and
// the calls are counted so that tests can see them.
#include <cstddef>

namespace net {

class ResponseCache {
  public:
    static void removeAll();
    static std::size_t removeAllCount();
    static void resetForTesting();
};

}  // namespace net
