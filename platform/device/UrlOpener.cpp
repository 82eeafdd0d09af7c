/*
 * Keeps a set of lower-cased schemes and a log of open attempts, with one mutex guarding both.
 * Opening a URL looks its scheme up in the set, then logs the URL together with the answer.
 */
#include "device/UrlOpener.h"

#include <algorithm>
#include <cctype>

#include "foundation/Text.h"

namespace dev {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(fnd::text::asciiLower(c)); });
    return text;
}

}  // namespace

UrlOpener& UrlOpener::shared() {
    static UrlOpener opener;
    return opener;
}

void UrlOpener::registerScheme(const std::string& scheme) {
    if (scheme.empty()) return;
    std::lock_guard lock(mutex_);
    schemes_.insert(lowercased(scheme));
}

void UrlOpener::unregisterScheme(const std::string& scheme) {
    std::lock_guard lock(mutex_);
    schemes_.erase(lowercased(scheme));
}

bool UrlOpener::canOpen(const fnd::Url& url) const {
    if (url.scheme().empty()) return false;
    std::lock_guard lock(mutex_);
    return schemes_.count(lowercased(url.scheme())) > 0;
}

bool UrlOpener::open(const fnd::Url& url) {
    // Asked before the lock is taken: canOpen() locks the same non-recursive mutex, so calling it
    // under the lock would deadlock. A scheme unregistered between the two locks is still logged
    // as taken.
    bool taken = canOpen(url);
    std::lock_guard lock(mutex_);
    log_.push_back({url.absoluteString(), taken});
    return taken;
}

std::vector<UrlOpener::Opened> UrlOpener::opened() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void UrlOpener::resetForTesting() {
    std::lock_guard lock(mutex_);
    schemes_.clear();
    log_.clear();
}

}  // namespace dev
