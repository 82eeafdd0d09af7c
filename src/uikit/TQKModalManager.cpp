#include "uikit/TQKModalManager.h"

#include <mutex>

namespace tq {

TQKModalManager& TQKModalManager::sharedInstance() {
    static std::once_flag once;
    static TQKModalManager* instance = nullptr;
    std::call_once(once, [] { instance = new TQKModalManager(); });
    return *instance;
}

void TQKModalManager::resetForTesting() {
    sharedInstance().current_.reset();
}

}  // namespace tq
