// Push notifications and launches by URL: both end in the gadget registry.
#include "core/TQCLog.h"
#include "datamodel/TQKLocalizationTool.h"
#include "foundation/Bundle.h"
#include "foundation/DeviceInfo.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "shell/TQCGadgetController.h"
#include "store/TQMDataSharingController.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "zelmore/TZCInfrastructureUtils.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

// Without a bundle the key itself is shown, which stays readable because the callers here pass
// whole English sentences as keys.
std::string localizedAlertTitle(const std::string& key) {
    auto bundle = TQKLocalizationTool::currentBundle();
    return bundle ? bundle->localizedString(key, "") : key;
}

// The payload's alert text; a dictionary (the localized form) shows its "body".
std::string alertTextOfPayload(const fnd::Value& payload) {
    const fnd::Value& alert = payload["aps"]["alert"];
    if (alert.isDictionary()) return alert["body"].stringValue();
    return alert.isString() ? alert.string() : std::string();
}

std::string paramText(const fnd::Dictionary& params, const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second.stringValue();
}

// Keeps a missing or null parameter (no value) apart from one that is present but empty, where
// paramText returns an empty string for a missing one. The user and community checks receive that
// difference.
std::optional<std::string> paramOptional(const fnd::Dictionary& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || it->second.isNilOrNull()) return std::nullopt;
    return it->second.stringValue();
}

// The main bundle's own entry comes first; the device info answers only when the bundle is missing
// or its identifier is absent or empty.
std::string mainBundleIdentifier() {
    if (auto bundle = fnd::Bundle::main()) {
        auto it = bundle->infoDictionary().find("CFBundleIdentifier");
        if (it != bundle->infoDictionary().end() && !it->second.stringValue().empty()) return it->second.stringValue();
    }
    return fnd::DeviceInfo::current().bundleIdentifier();
}

}  // namespace

// ---- Push

void TQCAbstractAppDelegate::didRegister(const fnd::Data& token) {
    // The defaults hold the serialized text of the token, not its raw bytes.
    const std::string text = TZCInfrastructureUtils::serializeDeviceToken(token);
    TQLog("Remote registration succes: %@", text);
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("deviceNotificationToken", fnd::Value(text));
    defaults.synchronize();
}

void TQCAbstractAppDelegate::didFailToRegister(const fnd::Error& error) {
    TQLog("Remote registration failed! %@", error.description());
    auto& defaults = fnd::UserDefaults::standard();
    // Removes the token of an earlier successful registration, so the defaults do not go on
    // offering it after a failure.
    defaults.removeObjectForKey("deviceNotificationToken");
    defaults.synchronize();
}

void TQCAbstractAppDelegate::didReceiveRemoteNotification(const fnd::Value& payload, dev::AppState state,
                                                          std::function<void(dev::FetchResult)> completion) {
    TQLog("Notification received %@: ", payload.description());
    // Until the client has synced, a notification is only logged; its completion is still called
    // below.
    if (TZCSyncController::sharedInstance().zelmoreHasSynced()) {
        // In the active state the action is not run here: the payload is kept and an alert with
        // this object as delegate is shown. In the other states the action runs at once. Only one
        // payload is kept, so a newer notification replaces the earlier one.
        if (state == dev::AppState::Active) {
            lastRemoteUserInfo_ = payload;
            // One notification alert at a time: the newer one takes the place
            // of the one on screen.
            if (remoteAlertView_ && (remoteAlertView_->isVisible() || remoteAlertView_->isWaiting()))
                remoteAlertView_->dismissWithClickedButton(0, false);
            remoteAlertView_ = ui::Alert::alertView("Attention", alertTextOfPayload(payload), std::string("Cancel"),
                                                    {"OK"},
                                                    std::static_pointer_cast<ui::AlertDelegate>(shared_from_this()));
            remoteAlertView_->show();
        } else {
            handleRemoteNotification(payload);
        }
    }
    // Reached on every path, and without waiting for an answer to the alert. An empty completion
    // is allowed.
    if (completion) completion(dev::FetchResult::NoData);
}

void TQCAbstractAppDelegate::didReceiveRemoteNotification(const fnd::Value& payload,
                                                          std::function<void(ui::BackgroundFetchResult)> completion) {
    // The casts through int, here and in the completion, rely on the ui and dev enumerations
    // giving the same numbers to the same meanings. Reordering one of them alone would still
    // compile but map states or results wrongly.
    const auto state = static_cast<dev::AppState>(static_cast<int>(ui::Application::shared().applicationState()));
    didReceiveRemoteNotification(payload, state, [completion](dev::FetchResult result) {
        if (completion) completion(static_cast<ui::BackgroundFetchResult>(static_cast<int>(result)));
    });
}

void TQCAbstractAppDelegate::handleRemoteNotification(const fnd::Value& payload) {
    if (payload.isNilOrNull()) return;
    TQCGadgetController::sharedInstance()->executeShortHandActionForArray(payload["sa"]);
}

// ---- Launch by URL

bool TQCAbstractAppDelegate::isSiblingApplication(const std::string& sourceApplication) {
    if (sourceApplication.empty()) return false;
    const std::string own = mainBundleIdentifier();
    // For "com.acme.a" the last dot is at 8 and the first at 3, so the family is "com.acme." with
    // 9 characters. "com.acme.b" passes; "com.acme.b.c" fails on the further dot and "com.acme."
    // on its length. For "com.acme" both dots are at 3, so there is no family.
    const auto dot = own.rfind('.');
    // A family has two labels at least ("com.acme."): the one label left of
    // "com.acme" would make every "com.*" application a sibling.
    if (dot != std::string::npos && dot > 0 && own.find('.') < dot) {
        const std::string family = own.substr(0, dot + 1);
        if (sourceApplication.size() > family.size() && sourceApplication.compare(0, family.size(), family) == 0 &&
            sourceApplication.find('.', family.size()) == std::string::npos)
            return true;
    }
    // The list also serves an application whose identifier has no family. Entries must match the
    // whole identifier exactly, and entries that are not strings are skipped.
    if (auto bundle = fnd::Bundle::main()) {
        auto it = bundle->infoDictionary().find("TQSiblingApplications");
        if (it != bundle->infoDictionary().end())
            for (const auto& listed : it->second.array())
                if (listed.isString() && listed.string() == sourceApplication) return true;
    }
    return false;
}

// Returns true on every path, also when the launch is refused, so the result does not tell whether
// an action ran.
bool TQCAbstractAppDelegate::openURL(const fnd::Url& url, const std::string& sourceApplication, const fnd::Value&) {
    TQLog("Application launched with URL: %@", url.absoluteString());
    // Posted for each launch before any check, so observers also receive URLs that are not acted
    // on below.
    fnd::NotificationCenter::defaultCenter().post(kHandleOpenURLNotification, fnd::Value(url.absoluteString()));
    // Only a sibling application may hand over items and run actions as the
    // signed-in user.
    if (!isSiblingApplication(sourceApplication)) return true;

    // Every check runs before the items are taken from the pasteboard, so a
    // refused launch saves nothing and leaves the pasteboard as it was.
    const fnd::Dictionary params = TQMDataSharingController::convertURLToDict(url.absoluteString());
    // The sync state matters only when the URL asks for it; a missing or false parameter skips
    // this check.
    auto registration = params.find("requiresRegistration");
    if (registration != params.end() && registration->second.boolValue() &&
        !TZCSyncController::sharedInstance().zelmoreHasSynced()) {
        showAlert("Oops! You can't do this yet because you haven't registered yet!  Please log in with your username "
                  "and password and try again.");
        return true;
    }
    // While the login screen is the window's root the launch is dropped without an alert. The
    // device passcode prompt uses the same screen, so this holds while the application is locked
    // as well.
    auto login = loginViewController_.lock();
    if (login && window_ && ui::rootViewController(*window_) == login.get()) return true;
    const bool sameUserAndCommunity =
        TQMDataSharingController::isSignedInName(TZCSyncController::sharedInstance().zelmoreUserName(),
                         paramOptional(params, "zelmoreUserName")) &&
        TQMDataSharingController::isSignedInName(TZCSyncController::sharedInstance().communityName(),
                         paramOptional(params, "zelmoreServerCommunityName"));
    if (!sameUserAndCommunity) {
        // The alert appears only when an action was asked for; a launch that merely hands over
        // items is dropped silently.
        if (!paramText(params, "gadgetAction").empty())
            showAlert("Received command from another application with a different Username or Community. The "
                      "command will be ignored.");
        return true;
    }

    // The strong reference keeps the delegate alive until the items have been received.
    auto self = shared_from_this();
    TQMDataSharingController::receivePasteboardDataURL(
        url.absoluteString(),
        [self](const fnd::Dictionary& received, const fnd::Array& items, const std::optional<fnd::Error>& error) {
            self->openURLCompletion(received, items, error.has_value());
        });
    return true;
}

void TQCAbstractAppDelegate::openURLCompletion(const fnd::Dictionary& params, const fnd::Array& items, bool failed) {
    if (failed) {
        showAlert("Oops! Launching the application this way is not yet supported");
        return;
    }
    // Works with the parameters handed back by the receiver, not with those parsed in openURL.
    executeGadgetAction(paramText(params, "gadgetAction"), paramText(params, "itemType"), items,
                        paramText(params, "relation"), paramOptional(params, "zelmoreUserName"),
                        paramOptional(params, "zelmoreServerCommunityName"));
}

void TQCAbstractAppDelegate::executeGadgetAction(const std::string& action, const std::string& itemType,
                                                 const fnd::Array& items, const std::string& relation,
                                                 const std::optional<std::string>& fromUser,
                                                 const std::optional<std::string>& fromCommunity) {
    // A launch may hand over items without naming an action; then nothing is left to run and no
    // alert appears.
    if (action.empty()) return;
    // Checked again although openURL has done so, because this method is public and can be called
    // directly.
    if (!TQMDataSharingController::isSignedInName(TZCSyncController::sharedInstance().zelmoreUserName(), fromUser) ||
        !TQMDataSharingController::isSignedInName(TZCSyncController::sharedInstance().communityName(), fromCommunity)) {
        showAlert("Received command from another application with a different Username or Community. The command "
                  "will be ignored.");
        return;
    }
    // An empty relation becomes no value, so the gadget controller is not asked for a relation
    // with an empty name.
    const std::optional<std::string> relationName =
        relation.empty() ? std::nullopt : std::optional<std::string>(relation);
    TQCGadgetController::sharedInstance()->executeActionForTypeWithRelationAndOptions(
        itemType, fnd::Value(action), fnd::Value(items), relationName, fnd::Value(), 0);
}

// The text is both the localization key and the alert's title, so rewording a caller's sentence
// also changes the key that is looked up.
void TQCAbstractAppDelegate::showAlert(const std::string& title) {
    ui::Alert::alertView(localizedAlertTitle(title), "", std::string("OK"), {})->show();
}

}  // namespace tq
