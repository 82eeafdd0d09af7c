/*
 * Holds the one chooser that touch actions ask for a grid definition id, with a base
 * implementation that answers none. Reads and replacements go through one mutex, so both may come
 * from different threads.
 */
#include "shell/TQCGridDefinitionChooser.h"

#include <mutex>

namespace tq {

namespace {
std::mutex& gridChooserMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQCGridDefinitionChooser>& installedGridChooser() {
    static std::shared_ptr<TQCGridDefinitionChooser> chooser;
    return chooser;
}
}  // namespace

std::optional<std::string> TQCGridDefinitionChooser::dataGridDefIdForDataGridDefDict(const fnd::Value&,
                                                                                     const std::shared_ptr<TQMItem>&) {
    return std::nullopt;
}

std::shared_ptr<TQCGridDefinitionChooser> TQCGridDefinitionChooser::shared() {
    std::lock_guard<std::mutex> lock(gridChooserMutex());
    auto& chooser = installedGridChooser();
    // Made on demand, also after setShared was given null, which is how callers get a chooser
    // every time.
    if (!chooser) chooser = std::make_shared<TQCGridDefinitionChooser>();
    return chooser;
}

void TQCGridDefinitionChooser::setShared(std::shared_ptr<TQCGridDefinitionChooser> chooser) {
    std::lock_guard<std::mutex> lock(gridChooserMutex());
    installedGridChooser() = std::move(chooser);
}

}  // namespace tq
