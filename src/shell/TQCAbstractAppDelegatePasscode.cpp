// The device passcode lock: the user's own sync password, asked for at
// start-up and on every activation unless the last unlock is within the
// grace period.
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "store/TQMDataManager.h"
#include "datamodel/TQMDefinition.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

// Compares in time independent of where the texts differ.
bool passcodeMatches(const std::string& stored, const std::string& typed) {
    unsigned char difference = stored.size() == typed.size() ? 0 : 1;
    const std::size_t length = stored.size() > typed.size() ? stored.size() : typed.size();
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0;
        const unsigned char b = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

}  // namespace

bool TQCAbstractAppDelegate::validateDevicePasscode(const std::string& prompt) {
    auto& controller = TZCSyncController::sharedInstance();
    // The sync controller asks for credentials itself; its login screen comes anyway.
    if (controller.willRequestAuthenticationOnStartup()) return true;

    auto store = TQMDataManager::sharedInstance();
    auto definition = store ? store->definitionOfType("appDef", "gadget") : nullptr;
    const fnd::Value config = definition ? definition->valueForKey("devicePasscode") : fnd::Value();
    if (!config.isDictionary() || !config["enabled"].boolValue()) return true;

    const double grace = static_cast<double>(config["gracePeriodSeconds"].integerValue());
    if (auto validatedAt = fnd::UserDefaults::standard().dateForKey("devicePasscodeValidatedAt")) {
        const double elapsed = fnd::Clock::current().now().timeIntervalSince(*validatedAt);
        // A stored time in the future (the clock was moved back) counts as expired.
        if (elapsed >= 0 && grace > elapsed) return true;
    }

    std::weak_ptr<TQCAbstractAppDelegate> weakSelf = shared_from_this();
    authenticateWithMessage(prompt, false, false, [weakSelf](const std::string&, const std::string& password) {
        if (auto self = weakSelf.lock()) self->checkPasscode(password);
    });
    return false;
}

void TQCAbstractAppDelegate::checkPasscode(const std::string& password) {
    auto& controller = TZCSyncController::sharedInstance();
    const auto stored = controller.persistedStringForKey("zelmorePassword");
    if (stored && passcodeMatches(*stored, password)) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("devicePasscodeValidatedAt", fnd::Value(fnd::Clock::current().now()));
        defaults.synchronize();
        startSyncController();
        return;
    }
    auto self = shared_from_this();
    fnd::DispatchQueue::main()->async([self] { self->validateDevicePasscode(kIncorrectPasscodePrompt); });
}

}  // namespace tq
