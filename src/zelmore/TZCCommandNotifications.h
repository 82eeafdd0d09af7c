#pragma once
// Broadcasting and observing finished commands by verb, for the host
// application: the notification "TZCZelmoreCommandCompleted" on the default
// centre, whose object is {"verb": text, "success": Boolean, "data": value}.
// The library's own handlers post none.
#include <functional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"

namespace tq {

class TZCCommandNotifications {
  public:
    static constexpr const char* kCommandCompletedNotification = "TZCZelmoreCommandCompleted";
    using Block = std::function<void(const std::string& verb, bool success, const fnd::Value& data)>;

    // Posts asynchronously on the main queue; nil data is left out.
    static void postCommandVerb(const std::string& verb, bool success, const fnd::Value& data);

    // Observes the notification for any object. The block runs on the posting
    // (main) thread, only for a dictionary object whose "verb" is a non-empty
    // text in the list; success is "success" as a Boolean, NO when absent.
    // Remove the observer with the returned token.
    static fnd::ObserverToken addCommandObserverForVerbs(const std::vector<std::string>& verbs, Block block);
    static fnd::ObserverToken addCommandObserverForVerb(const std::string& verb, Block block);

    // Whether the verbs are among the observable ones ("Login",
    // "ReceiveTransactions", "RequestLoginToken"). Advice only: any verb can
    // be observed.
    static bool assertObservableVerb(const std::string& verb);
    static bool assertObservableVerbs(const std::vector<std::string>& verbs);
};

}  // namespace tq
