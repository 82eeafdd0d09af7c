#include "shell/LoginScreens.h"

#include <mutex>

#include "shell/StandInLoginScreens.h"

namespace tq {

namespace {
std::mutex& loginScreensMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<LoginScreens>& installedLoginScreens() {
    static std::shared_ptr<LoginScreens> screens;
    return screens;
}
}  // namespace

std::shared_ptr<LoginScreens> LoginScreens::shared() {
    std::lock_guard<std::mutex> lock(loginScreensMutex());
    auto& screens = installedLoginScreens();
    if (!screens) screens = std::make_shared<StandInLoginScreens>();
    return screens;
}

// Screens and makers handed out earlier stay as they are; the new maker serves later shared()
// calls.
void LoginScreens::setShared(std::shared_ptr<LoginScreens> screens) {
    std::lock_guard<std::mutex> lock(loginScreensMutex());
    installedLoginScreens() = std::move(screens);
}

}  // namespace tq
