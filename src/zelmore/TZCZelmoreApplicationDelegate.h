#pragma once
// How the host application answers the login and registration steps of the
// sync controller: credential prompts, progress texts, the community and
// login-as choices, and the final "registered".
//
// Rules an implementer keeps:
// - Every method may be called on any thread (a sync thread, a store queue,
//   the main thread); move screen work to the main thread yourself.
// - The credential callback may be called later and on any thread. Remove the
//   user default "noAutoLogin" before calling it, or the stored credentials
//   are not used and the prompt comes back.
// - Optional methods: the defaults below mean "not implemented"; override the
//   implements...() flag together with the method.
#include <functional>
#include <optional>
#include <string>

namespace tq {

class TZCZelmoreApplicationDelegate {
  public:
    using CredentialCallback = std::function<void(const std::string& user, const std::string& password)>;

    virtual ~TZCZelmoreApplicationDelegate() = default;

    // Required.
    virtual void authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                         CredentialCallback callback) = 0;
    virtual void registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) = 0;
    virtual void updateLoginStatusLabel(const std::string& text, bool enable) = 0;
    virtual void selectCommunity() = 0;
    virtual void registered() = 0;

    // Optional. An answer of nullopt means "not implemented".
    virtual std::optional<bool> manifestRequired() { return std::nullopt; }
    virtual bool implementsUserHasLoggedOut() const { return false; }
    virtual void userHasLoggedOut() {}
    // A logout or reset could not remove the login token or password from
    // the secrets file (reason in words, no secret in it). They are gone
    // from memory, and the file is written again until it takes.
    virtual bool implementsCredentialsNotCleared() const { return false; }
    virtual void credentialsNotCleared(const std::string& /*reason*/) {}
    // Another process of the application holds the login of its folder (a
    // second window, a double launch): this one logs nobody in and sends
    // nothing; the reason, in words, is for the user (updateLoginStatusLabel
    // hears it too). Closing the other window and starting again logs in.
    virtual bool implementsLoginHeldByAnotherProcess() const { return false; }
    virtual void loginHeldByAnotherProcess(const std::string& /*reason*/) {}
    virtual std::optional<bool> shouldKeepUsernameAndPasswordAfterReset() { return std::nullopt; }
    virtual bool implementsDeviceWillBeReset() const { return false; }
    virtual void deviceWillBeReset() {}
    // The name the host opens the store with ("<documents>/<name>.sqlite"),
    // empty when it does not say. A reset removes that store's files even
    // when this run has not opened it (a reset asked for at the last run).
    virtual std::string dbName() { return {}; }
    // A user who may log in as another chooses whom here (the controller's
    // loginAsUserList, answered with loginAsUserSelected). A host without
    // it lets him go on as himself, as the list's first row would.
    virtual bool implementsSelectLoginAsUser() const { return false; }
    virtual void selectLoginAsUser() {}
    virtual std::optional<bool> requiresOldstyleWordlookup() { return std::nullopt; }
    // Shows the application's window in front (called on the main thread,
    // e.g. before a data upgrade shows its progress).
    virtual bool implementsMakeKeyAndVisible() const { return false; }
    virtual void makeKeyAndVisible() {}
};

}  // namespace tq
