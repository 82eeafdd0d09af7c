/*
 * Answers file-name lookups from an in-memory map keyed by the URL's absolute text. A lookup
 * copies its answer under the mutex, lets go of it, and then posts a callback to the main queue.
 * The callback therefore runs after the lookup has left the lock and may call the library again
 * without a deadlock.
 */
#include "device/PhotoLibrary.h"

#include "device/CaptureDevice.h"
#include "foundation/DispatchQueue.h"

namespace dev {

PhotoLibrary& PhotoLibrary::shared() {
    static PhotoLibrary library;
    return library;
}

bool PhotoLibrary::isSourceTypeAvailable(SourceType type) {
    return type != SourceType::Camera || CaptureDevice::isCameraAvailable();
}

void PhotoLibrary::assetFilename(const fnd::Url& referenceURL, std::function<void(std::optional<std::string>)> result,
                                 std::function<void(const fnd::Error&)> failure) {
    bool denied;
    // Stays empty for a URL that was not seeded, which reaches the result callback and is no
    // failure.
    std::optional<std::string> name;
    {
        std::lock_guard lock(mutex_);
        denied = denied_;
        auto found = assets_.find(referenceURL.absoluteString());
        if (found != assets_.end()) name = found->second;
    }
    auto main = fnd::DispatchQueue::main();
    if (denied) {
        // Without a failure callback a denied lookup ends silently; the result callback does not
        // run in its place.
        if (failure) {
            main->async([failure = std::move(failure)] {
                failure(fnd::Error::withDescription(kErrorDomain, kErrorAccessDenied,
                                                    "Access to the photo library has been denied."));
            });
        }
        return;
    }
    if (result) main->async([result = std::move(result), name] { result(name); });
}

void PhotoLibrary::seedAsset(const std::string& referenceURL, std::string fileName) {
    std::lock_guard lock(mutex_);
    assets_[referenceURL] = std::move(fileName);
}

void PhotoLibrary::setAccessDenied(bool denied) {
    std::lock_guard lock(mutex_);
    denied_ = denied;
}

void PhotoLibrary::resetForTesting() {
    std::lock_guard lock(mutex_);
    assets_.clear();
    denied_ = false;
}

}  // namespace dev
