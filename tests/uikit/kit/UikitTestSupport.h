#pragma once
// The kit suites' main bundle: the fixture style sheet in a temporary bundle,
// installed for one test and removed afterwards.
#include <filesystem>

#include "foundation/Bundle.h"
#include "support/TempDir.h"
#include "uikit/TQKStyleManager.h"

namespace uikittest {

class ScopedStyleBundle {
public:
    ScopedStyleBundle() {
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/uikit/StyleManager.json", dir_ / "StyleManager.json");
        fnd::Bundle::setMain(fnd::Bundle::make(dir_.path(), {}));
        tq::TQKStyleManager::resetForTesting();
    }
    ~ScopedStyleBundle() {
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
    }
    ScopedStyleBundle(const ScopedStyleBundle&) = delete;
    ScopedStyleBundle& operator=(const ScopedStyleBundle&) = delete;

private:
    tqtest::TempDir dir_{"uikit"};
};

}  // namespace uikittest
