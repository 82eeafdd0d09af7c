#pragma once
// The device's photo library, as far as the library asks it: the file name
// of a picked picture, and which picture sources exist. The library's
// contents are seeded by the host or a test. Answers come on the main queue.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Url.h"

namespace dev {

class PhotoLibrary {
  public:
    enum class SourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
    static constexpr const char* kErrorDomain = "dev.PhotoLibrary";
    static constexpr long long kErrorAccessDenied = 1;

    static PhotoLibrary& shared();

    // The camera source exists only with a camera; the albums always.
    static bool isSourceTypeAvailable(SourceType type);

    // The file name of the picture at the reference URL: the result gets the
    // name, or none for a URL of no picture; failure when access is denied.
    // Exactly one of the two runs.
    void assetFilename(const fnd::Url& referenceURL, std::function<void(std::optional<std::string>)> result,
                       std::function<void(const fnd::Error&)> failure);

    // --- host and test settings
    void seedAsset(const std::string& referenceURL, std::string fileName);
    void setAccessDenied(bool denied);
    void resetForTesting();

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> assets_;
    bool denied_ = false;
};

}  // namespace dev
