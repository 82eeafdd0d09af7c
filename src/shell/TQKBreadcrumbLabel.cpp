/*
 * Keeps one process-wide setter function behind a mutex and forwards label calls to it. A label
 * call copies the setter under the lock and runs the copy.
 */
#include "shell/TQKBreadcrumbLabel.h"

#include <mutex>

namespace tq {

namespace {
std::mutex& breadcrumbMutex() {
    static std::mutex mutex;
    return mutex;
}
TQKBreadcrumbLabel::Setter& breadcrumbSetter() {
    static TQKBreadcrumbLabel::Setter setter;
    return setter;
}
}  // namespace

void TQKBreadcrumbLabel::setBreadCrumbLabel(const std::string& label, ui::ViewController& viewController) {
    Setter setter;
    {
        std::lock_guard<std::mutex> lock(breadcrumbMutex());
        setter = breadcrumbSetter();
    }
    // Runs after the lock is released, so a setter that itself calls install or isInstalled does
    // not deadlock on the non-recursive mutex.
    if (setter) setter(label, viewController);
}

void TQKBreadcrumbLabel::install(Setter setter) {
    std::lock_guard<std::mutex> lock(breadcrumbMutex());
    breadcrumbSetter() = std::move(setter);
}

bool TQKBreadcrumbLabel::isInstalled() {
    std::lock_guard<std::mutex> lock(breadcrumbMutex());
    return static_cast<bool>(breadcrumbSetter());
}

}  // namespace tq
