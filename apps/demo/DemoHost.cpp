/*
 * Follows a login through callbacks and turns them into printed lines and flags. The first request
 * for credentials is answered; a later one counts as a refusal only once credentialsEntered() has
 * been called. The flags are atomics, while the texts, sets and last count are guarded by mutex_,
 * which is released before a line is printed.
 */
#include "DemoHost.h"

#include "zelmore/TZCSyncController.h"

namespace demo {

void DemoHost::authenticateWithMessage(const std::string& message, bool, bool, CredentialCallback callback) {
    // exchange() tests and sets the flag in one step, so of two requests arriving together just
    // one gets the credentials.
    if (!credentialsGiven_.exchange(true)) {
        printer_.line("login: sending the demo user's credentials");
        callback(user_, password_);
        return;
    }
    // Asked again before the first answer was entered (it is typed into the
    // login form on the main queue): that answer is still on its way.
    if (!credentialsEntered_) return;
    {
        std::lock_guard lock(mutex_);
        refusalMessage_ = message;
    }
    // Set after the message and before failed_, so whoever sees failed() can already read the
    // refusal and its text.
    credentialsRefused_ = true;
    failed_ = true;
}

std::string DemoHost::refusalMessage() const {
    std::lock_guard lock(mutex_);
    return refusalMessage_;
}

void DemoHost::registeringWithMessage(const std::string& message, bool syncingData, float) {
    if (syncingData) {
        // The controller's own text carries an end-time estimate; the counts
        // say more and change only when items arrive.
        auto& controller = tq::TZCSyncController::sharedInstance();
        const int received = controller.itemsSyncedSize();
        const int total = controller.itemsTotalSize();
        {
            std::lock_guard lock(mutex_);
            // lastReceived_ starts at -1, so a first report of 0 items is still printed; a repeat
            // of the same count is not.
            if (received == lastReceived_) return;
            lastReceived_ = received;
        }
        printer_.line(total > 0
                          ? "first sync: " + std::to_string(received) + " of " + std::to_string(total) +
                                " elements received"
                          : "first sync: started; the server has not yet said how many items it will send");
        return;
    }
    std::string text = message;
    for (auto& c : text)
        if (c == '\n') c = ' ';
    const std::string indexing = "Indexing ", data = " Data...";
    // At least one character must stand between the two parts. "Indexing Order Data..." has 22
    // characters, and 22 - 9 - 8 leaves the 5 of "Order".
    const bool indexes = text.size() > indexing.size() + data.size() && text.rfind(indexing, 0) == 0 &&
                         text.compare(text.size() - data.size(), data.size(), data) == 0;
    {
        std::lock_guard lock(mutex_);
        if (indexes) {
            typesIndexed_.insert(text.substr(indexing.size(), text.size() - indexing.size() - data.size()));
            return;
        }
        if (!statusesShown_.insert(text).second) return;
    }
    printer_.line("login: " + text);
}

void DemoHost::updateLoginStatusLabel(const std::string& text, bool) {
    if (!text.empty()) printer_.line("login: " + text);
}

void DemoHost::selectCommunity() {
    printer_.line("login: the server offers several communities; the demo has one");
    failed_ = true;
}

void DemoHost::registered() {
    std::size_t types = 0;
    {
        std::lock_guard lock(mutex_);
        types = typesIndexed_.size();
    }
    if (types > 0)
        printer_.line("login: the store indexed the synced data of " + std::to_string(types) +
                      (types == 1 ? " type" : " types") + " (\"Indexing <type> Data...\")");
    registered_ = true;
}

}  // namespace demo
