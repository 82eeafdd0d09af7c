/*
 * Carries the outcome of a finished command through the default notification centre to the
 * observers that asked for its verb. Posting packs verb, success and data into one dictionary, and
 * the observer closure unpacks it again, so the key strings on both sides must stay the same. The
 * centre knows nothing of verbs: an observer is registered for the notification as a whole, and
 * its closure drops the verbs it did not ask for.
 */
#include "zelmore/TZCCommandNotifications.h"

#include <algorithm>
#include <array>

#include "core/TQCLog.h"

namespace tq {

void TZCCommandNotifications::postCommandVerb(const std::string& verb, bool success, const fnd::Value& data) {
    fnd::Value object = fnd::Dictionary{};
    object.set("verb", verb);
    object.set("success", success);
    if (!data.isNil()) object.set("data", data);
    fnd::NotificationCenter::defaultCenter().postOnMain(kCommandCompletedNotification, std::move(object));
}

fnd::ObserverToken TZCCommandNotifications::addCommandObserverForVerbs(const std::vector<std::string>& verbs,
                                                                       Block block) {
    assertObservableVerbs(verbs);
    // The closure keeps its own copy of the list, since it runs long after the caller's vector may
    // be gone.
    return fnd::NotificationCenter::defaultCenter().addObserver(
        kCommandCompletedNotification, fnd::Value(), nullptr,
        [verbs, block = std::move(block)](const fnd::Notification& notification) {
            const fnd::Value& object = notification.object;
            if (!object.isDictionary()) return;
            const fnd::Value& verb = object["verb"];
            if (!verb.isString() || verb.string().empty()) return;
            if (std::find(verbs.begin(), verbs.end(), verb.string()) == verbs.end()) return;
            // Calling an empty std::function would throw, so an observer without a block does
            // nothing.
            if (block) block(verb.string(), object["success"].boolValue(), object["data"]);
        });
}

fnd::ObserverToken TZCCommandNotifications::addCommandObserverForVerb(const std::string& verb, Block block) {
    return addCommandObserverForVerbs({verb}, std::move(block));
}

bool TZCCommandNotifications::assertObservableVerb(const std::string& verb) {
    static constexpr std::array<const char*, 3> kObservable = {"Login", "ReceiveTransactions",
                                                               "RequestLoginToken"};
    const bool known =
        std::any_of(kObservable.begin(), kObservable.end(), [&](const char* v) { return verb == v; });
    if (!known) TQLog("Observing command verb %@, which the library does not name", verb);
    return known;
}

bool TZCCommandNotifications::assertObservableVerbs(const std::vector<std::string>& verbs) {
    bool all = true;
    // The call stands left of && so that it runs for every verb: after one unknown verb, later
    // unknown ones are still logged.
    for (const auto& verb : verbs) all = assertObservableVerb(verb) && all;
    return all;
}

}  // namespace tq
