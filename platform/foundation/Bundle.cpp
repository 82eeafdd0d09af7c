/*
 * Finds resource files and localized texts in a folder and keeps two process-wide bundles, the
 * main one and the library's own. Both are made on first use and guarded by one mutex, while every
 * bundle has a second mutex for its strings tables. A localized text goes from the table name
 * through pathForResource to the parsed file, which is then kept in memory for later lookups.
 */
#include "foundation/Bundle.h"

#include <unistd.h>

#include <climits>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/StringsFile.h"

namespace fnd {
namespace {

struct BundleShared {
    std::mutex mutex;
    std::shared_ptr<Bundle> main;
    std::shared_ptr<Bundle> framework;
};

BundleShared& shared() {
    // Never destroyed: the library's threads may use it past the end of main.
    static BundleShared& s = *new BundleShared();
    return s;
}

std::string programFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    // A program directly under the root has its slash at 0, where substr would give an empty path.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// Only a whole part of "." or ".." is refused; dots within a name, as in "a..b", are fine.
bool staysInside(const std::string& part) {
    return part.find('/') == std::string::npos && part != "." && part != "..";
}

}  // namespace

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
    bool isDir = false;
    if (!Files::exists(path, &isDir) || !isDir) return nullptr;
    Dictionary info;
    // A missing or unreadable Info.plist, or one that is not a dictionary, still gives a bundle,
    // with empty information.
    if (auto plist = PropertyList::read(path + "/Info.plist"); plist && plist->isDictionary())
        info = plist->dictionary();
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<Bundle>(new Bundle(path, std::move(info)));
}

std::shared_ptr<Bundle> Bundle::make(std::string path, Dictionary info) {
    return std::shared_ptr<Bundle>(new Bundle(std::move(path), std::move(info)));
}

std::shared_ptr<Bundle> Bundle::main() {
    auto& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.main) {
        std::string folder = programFolder();
        s.main = atPath(folder);
        if (!s.main) s.main = make(folder, {});
    }
    return s.main;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
    auto& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.main = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::framework() {
    {
        auto& s = shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.framework) return s.framework;
    }
    // main() locks the same mutex, which is not recursive, so the lock above must be released
    // before this call or the thread would block itself.
    auto host = main();
    auto made = make(host->path(), Dictionary{{"CFBundleIdentifier", Value(kFrameworkIdentifier)}});
    auto& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Another thread may have set the framework bundle while the lock was free; the one already
    // there wins and `made` is dropped.
    if (!s.framework) s.framework = std::move(made);
    return s.framework;
}

void Bundle::setFramework(std::shared_ptr<Bundle> bundle) {
    auto& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.framework = std::move(bundle);
}

void Bundle::resetForTesting() {
    auto& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Callers that still hold a bundle keep it alive; the next main() or framework() makes a new
    // one.
    s.main.reset();
    s.framework.reset();
}

Value Bundle::infoValue(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value() : it->second;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& ext) const {
    if (name.empty() || !staysInside(name) || (!ext.empty() && !staysInside(ext))) return std::nullopt;
    const std::string file = ext.empty() ? name : name + "." + ext;
    for (const char* folder : {"", "en.lproj/"}) {
        std::string candidate = path_ + "/" + folder + file;
        if (Files::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool Bundle::hasResource(const std::string& name, const std::string& ext) const {
    return pathForResource(name, ext).has_value();
}

const Dictionary& Bundle::stringsTable(const std::string& table) const {
    // The lock is held while the file is read, so two threads never parse the same table twice.
    // The returned reference stays valid after unlocking because map entries do not move and none
    // is ever erased or changed; it lasts as long as the bundle.
    std::lock_guard<std::mutex> lock(tablesMutex_);
    auto it = tables_.find(table);
    if (it != tables_.end()) return it->second;
    Dictionary parsed;
    if (auto path = pathForResource(table, "strings")) {
        if (auto bytes = Files::readAll(*path)) {
            auto result = StringsFile::parse(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            if (result) parsed = std::move(*result);
        }
    }
    // A missing or unparsable table is kept as an empty one, so a file that appears later is not
    // noticed by this bundle.
    return tables_.emplace(table, std::move(parsed)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value,
                                    const std::optional<std::string>& table) const {
    const Dictionary& strings = stringsTable(table && !table->empty() ? *table : std::string("Localizable"));
    auto it = strings.find(key);
    if (it != strings.end()) return it->second.string();
    return value.empty() ? key : value;
}

bool Bundle::identifierIsPlainName() const {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters, would
    // be negative and count as control characters.
    for (const char c : bundleIdentifier())
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace fnd
