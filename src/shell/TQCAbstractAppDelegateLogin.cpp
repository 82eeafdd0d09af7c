// The sync client's login and registration hooks: each one that shows a
// screen moves to the main queue and makes that screen the window's root.
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "graphics/Image.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "ui/ImageView.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

// An empty name or a missing main bundle gives no image instead of an error, and
// authenticateWithMessage hands that empty result on to setImage. A host can therefore return an
// empty string from its image hooks.
std::optional<gfx::Image> mainBundleImage(const std::string& name) {
    auto bundle = fnd::Bundle::main();
    if (!bundle || name.empty()) return std::nullopt;
    return gfx::Image::named(name, *bundle);
}

// The flag is read from data.properties of the role. A role whose properties are not a dictionary
// counts as not asking.
bool roleAsksForCredentialedRoles(const fnd::Value& role) {
    const fnd::Value& properties = role["data"]["properties"];
    return properties.isDictionary() && properties["useCredentialedRoles"].boolValue();
}

}  // namespace

// Off the main thread the call queues itself again with copies of its arguments, because the
// references may be gone when the block runs. The block also holds a strong reference that keeps
// the delegate alive until then.
void TQCAbstractAppDelegate::authenticateWithMessage(const std::string& message, bool userEditable,
                                                     bool providePasscode, CredentialCallback callback) {
    if (!fnd::Thread::isMainThread()) {
        auto self = shared_from_this();
        fnd::DispatchQueue::main()->async([self, message, userEditable, providePasscode, callback] {
            self->authenticateWithMessage(message, userEditable, providePasscode, callback);
        });
        return;
    }
    // The delegate holds its screens weakly. While something else, such as the window, keeps the
    // login screen alive it is reused; after that the lock fails and a new one is made.
    auto login = loginViewController_.lock();
    if (!login) {
        login = LoginScreens::shared()->makeLogin();
        loginViewController_ = login;
    }
    showRoot(login);
    login->requestAuthentication(message, userEditable, providePasscode, std::move(callback));
    // The host's image hooks are asked on each call, so a reused screen also picks up changed
    // images. A screen without one of the two image views skips that image.
    if (auto background = login->backgroundImage()) background->setImage(mainBundleImage(loginBackgroundImage()));
    if (auto logo = login->applicationLogo()) logo->setImage(mainBundleImage(applicationLogoImage()));
    login->setApplicationLogoStyle(applicationLogoStyle());
}

void TQCAbstractAppDelegate::registeringWithMessage(const std::string& message, bool syncingData,
                                                    float syncProgress) {
    if (!fnd::Thread::isMainThread()) {
        auto self = shared_from_this();
        fnd::DispatchQueue::main()->async([self, message, syncingData, syncProgress] {
            self->registeringWithMessage(message, syncingData, syncProgress);
        });
        return;
    }
    auto progress = syncViewController_.lock();
    if (!progress) {
        progress = LoginScreens::shared()->makeProgress();
        syncViewController_ = progress;
    }
    progress->updateStatusText(message);
    // Only a progress strictly between 0 and 1 moves the bar: 0.4 shows as a bar, while 0 and 1
    // both show the spinner.
    if (syncProgress > 0 && syncProgress < 1)
        progress->updateStatusBar(syncProgress, 0);
    else
        progress->showProgressSpinner();
    showRoot(progress);
}

void TQCAbstractAppDelegate::updateLoginStatusLabel(const std::string& text, bool enable) {
    // Changes an existing login screen only; when there is none the text is dropped and no screen
    // is made.
    if (auto login = loginViewController_.lock()) login->updateStatusLabel(text, enable);
}

void TQCAbstractAppDelegate::selectCommunity() {
    if (!fnd::Thread::isMainThread()) {
        auto self = shared_from_this();
        fnd::DispatchQueue::main()->async([self] { self->selectCommunity(); });
        return;
    }
    auto picker = communitySelectionViewController_.lock();
    if (!picker) {
        picker = LoginScreens::shared()->makeCommunityPicker();
        communitySelectionViewController_ = picker;
    }
    showRoot(picker);
}

void TQCAbstractAppDelegate::registered() {
    auto self = shared_from_this();
    // Queued even when called on the main thread, so the host's hook builds its controller on the
    // main queue and not inside the caller's stack.
    fnd::DispatchQueue::main()->async([self] { self->showRoot(self->enterMainApplicationWindow()); });
}

void TQCAbstractAppDelegate::selectLoginAsUser() {
    auto& defaults = fnd::UserDefaults::standard();
    const auto community = TZCSyncController::sharedInstance().communityName();
    const auto rolesByCommunity = defaults.dictionaryForKey("rolesByCommunity");
    fnd::Value roles;
    // Only the entry of the current community counts; roles stored for other communities are not
    // looked at.
    if (rolesByCommunity && community) {
        auto it = rolesByCommunity->find(*community);
        if (it != rolesByCommunity->end()) roles = it->second;
    }
    bool qualifies = false;
    // One qualifying role is enough to end the search, but the whole list of the community is kept
    // below, not just that role.
    for (const auto& role : roles.array())
        if (roleAsksForCredentialedRoles(role)) {
            qualifies = true;
            break;
        }
    // Without a qualifying role the key goes, so roles of an earlier user or
    // community do not keep deciding access rights. Kept, they are marked
    // with the server, the community and the signed-in user they were kept
    // for: the store answers with them for that community and login only,
    // and a start under another server removes them.
    if (qualifies) {
        const auto& sync = TZCSyncController::sharedInstance();
        auto user = sync.credentialedUserId();
        // The mark names the credentialed user when there is one, and falls back to the sync user
        // name when that id is missing or empty.
        if (!user || user->empty()) user = sync.zelmoreUserName();
        defaults.setObject("credentialedRoles", roles);
        defaults.setObject("credentialedRolesFor",
                           fnd::Value(fnd::Dictionary{{"server", fnd::Value(sync.currentIdentity().server)},
                                                      {"community", fnd::Value(community.value_or(""))},
                                                      {"user", fnd::Value(user.value_or(""))}}));
    } else {
        defaults.removeObjectForKey("credentialedRoles");
        defaults.removeObjectForKey("credentialedRolesFor");
    }
    defaults.synchronize();

    // The role bookkeeping above runs on the calling thread first. The queued call then runs the
    // whole method again, so that part must stay repeatable: it works everything out anew from the
    // defaults and the sync controller.
    if (!fnd::Thread::isMainThread()) {
        auto self = shared_from_this();
        fnd::DispatchQueue::main()->async([self] { self->selectLoginAsUser(); });
        return;
    }
    // Forgets the progress screen without closing it, so the next registeringWithMessage makes a
    // new one instead of reusing the old.
    syncViewController_.reset();
    auto picker = loginAsViewController_.lock();
    if (!picker) {
        picker = LoginScreens::shared()->makeLoginAsPicker();
        loginAsViewController_ = picker;
    }
    showRoot(picker);
}

}  // namespace tq
