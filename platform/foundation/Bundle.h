#pragma once
// A folder of resources with its information dictionary: the host's main
// bundle, the library's own resources, or any bundle folder (such as a
// downloaded "localization.bundle").
//
// Information comes from the folder's "Info.plist" (XML or binary), or from
// the host when it makes the bundle itself. Resources are looked up at the
// top of the folder, then in "en.lproj". Bundles are shared between threads;
// every operation is safe to call from any of them.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace fnd {

class Bundle {
  public:
    static constexpr const char* kFrameworkIdentifier = "com.tarvexlabs.com.TarvexPlatformKit";

    // The bundle of the folder at `path`; nullptr when no folder stands there
    // (a plain file is no bundle).
    static std::shared_ptr<Bundle> atPath(const std::string& path);
    // A bundle whose information the host supplies; "Info.plist" is not read.
    static std::shared_ptr<Bundle> make(std::string path, Dictionary info);

    // The host's bundle: the folder of the running program unless the host or
    // a test set another.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);
    // The library's resources, identified by kFrameworkIdentifier; unless set,
    // they live in the main bundle's folder.
    static std::shared_ptr<Bundle> framework();
    static void setFramework(std::shared_ptr<Bundle> bundle);
    static void resetForTesting();

    const std::string& path() const { return path_; }

    // Information: "CFBundleIdentifier", "CFBundleVersion",
    // "CFBundleShortVersionString", "CFBundleName", "CFBundleDisplayName", ...
    // nil when absent.
    Value infoValue(const std::string& key) const;
    const Dictionary& infoDictionary() const { return info_; }
    std::string bundleIdentifier() const { return infoValue("CFBundleIdentifier").stringValue(); }
    // Whether the identifier can name the application's files (its data
    // folder, settings and secrets): one plain name, without a NUL or another
    // control character, which a file name would cut or hide (two files of
    // one application would then be one). An empty identifier is plain (no
    // identifier). Each user refuses an identifier that is not: nothing of
    // the application is stored under it.
    bool identifierIsPlainName() const;

    // The path of resource "<name>.<ext>" (just "<name>" when ext is empty);
    // nullopt when it is missing. A name that would leave the bundle (holding
    // "/" or being "." or "..") finds nothing.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& ext) const;
    bool hasResource(const std::string& name, const std::string& ext) const;

    // The text of `key` in the strings table `table` ("Localizable" when
    // none). A key the table lacks gives `value`, or the key itself when
    // `value` is empty. Tables are read once and kept.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::optional<std::string>& table = std::nullopt) const;

  private:
    Bundle(std::string path, Dictionary info) : path_(std::move(path)), info_(std::move(info)) {}
    const Dictionary& stringsTable(const std::string& table) const;

    std::string path_;
    Dictionary info_;
    mutable std::mutex tablesMutex_;
    mutable std::map<std::string, Dictionary> tables_;
};

}  // namespace fnd
