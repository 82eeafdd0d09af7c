#pragma once
// Remembers the one modal container on screen. The presentation extensions
// set it when they show a container and clear it when they dismiss one; it
// is held weakly, so it also clears itself when the container goes away.
#include <memory>

#include "uikit/TQKModalViewController.h"

namespace tq {

class TQKModalManager {
public:
    static TQKModalManager& sharedInstance();

    std::shared_ptr<TQKModalViewController> currentModalContainer() const { return current_.lock(); }
    void setCurrentModalContainer(const std::shared_ptr<TQKModalViewController>& container) { current_ = container; }

    // Names no container. Never called by the library.
    static void resetForTesting();

private:
    TQKModalManager() = default;
    std::weak_ptr<TQKModalViewController> current_;
};

}  // namespace tq
