/*
 * Answers login requests from a script kept under one mutex. findLogin logs the URL, settles the
 * outcome at once and posts it to the main queue, so later script changes do not affect a request
 * already made.
 */
#include "device/PasswordManager.h"

#include "foundation/DispatchQueue.h"

namespace dev {

PasswordManager& PasswordManager::shared() {
    static PasswordManager manager;
    return manager;
}

bool PasswordManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void PasswordManager::findLogin(const fnd::Url& url, std::shared_ptr<fnd::Object>, Completion completion) {
    std::optional<Login> login;
    std::optional<fnd::Error> error;
    {
        std::lock_guard lock(mutex_);
        // Logged before any check, so requests made while unavailable are listed too.
        requests_.push_back(url.absoluteString());
        // Unavailability wins over a script, which stays stored and answers once the manager is
        // available.
        if (!available_) {
            error = fnd::Error::withDescription(kErrorDomain, kErrorUnavailable, "The password manager is not available.");
        } else if (errorCode_) {
            error = fnd::Error(kErrorDomain, *errorCode_);
        } else if (login_) {
            login = login_;
        } else {
            error = fnd::Error::withDescription(kErrorDomain, kErrorCancelled, "The user cancelled.");
        }
    }
    // Without a completion the request is still logged, but nothing is posted.
    if (!completion) return;
    fnd::DispatchQueue::main()->async(
        [completion = std::move(completion), login, error] { completion(login, error); });
}

void PasswordManager::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

// A login and an error replace each other, so the latest script counts. It answers every request
// until replaced or reset.
void PasswordManager::scriptLogin(Login login) {
    std::lock_guard lock(mutex_);
    login_ = std::move(login);
    errorCode_.reset();
}

void PasswordManager::scriptError(long long code) {
    std::lock_guard lock(mutex_);
    errorCode_ = code;
    login_.reset();
}

std::vector<std::string> PasswordManager::requestsForTesting() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void PasswordManager::resetForTesting() {
    std::lock_guard lock(mutex_);
    available_ = false;
    login_.reset();
    errorCode_.reset();
    requests_.clear();
}

}  // namespace dev
