/*
 * Reports facts about the device and process, taking a value set by the host first and asking the
 * system only when there is none. The set values share one mutex, and getters return copies, so a
 * result stays valid when another thread sets a new value. The vendor identifier differs from the
 * rest: when it is neither set nor stored, it is generated and written to the user defaults.
 */
#include "foundation/DeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"

namespace fnd {
namespace {

struct utsname systemNames() {
    struct utsname u {};
    // On failure the fields are emptied, so callers get empty strings.
    if (::uname(&u) != 0) u = {};
    return u;
}

}  // namespace

DeviceInfo& DeviceInfo::current() {
    // Never destroyed: the library's threads may use it past the end of main.
    static DeviceInfo& info = *new DeviceInfo();
    return info;
}

// Clears only the values held in memory; a vendor identifier already stored in the user defaults
// stays there.
void DeviceInfo::resetForTesting() {
    DeviceInfo& info = current();
    std::lock_guard<std::mutex> lock(info.mutex_);
    info.overrides_ = {};
}

// The member pointer picks which text to look up. Callers work out the fallback before the call,
// so the system is queried even when a set value wins, but never while mutex_ is held.
std::string DeviceInfo::valueOr(const std::optional<std::string> Overrides::*field,
                                std::string fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& v = overrides_.*field;
    return v ? *v : fallback;
}

std::string DeviceInfo::vendorIdentifier() {
    {
        // The lock ends with this block because an observer called during the store below may
        // re-enter, and mutex_ is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        if (overrides_.vendorIdentifier) return *overrides_.vendorIdentifier;
    }
    // Recursive: storing the identifier posts the defaults' change
    // notification on this thread, and an observer may ask for it again; by
    // then it is stored, so the inner call reads it back.
    std::lock_guard<std::recursive_mutex> making(vendorMutex_);
    UserDefaults& defaults = UserDefaults::standard();
    // This check runs under vendorMutex_, so a thread that waited while another made the
    // identifier returns that one. An empty stored text counts as missing.
    if (auto kept = defaults.stringForKey(kVendorIdentifierKey); kept && !kept->empty()) return *kept;
    std::string made = Uuid::make();
    defaults.setObject(kVendorIdentifierKey, Value(made));
    defaults.synchronize();
    return made;
}

std::string DeviceInfo::bundleIdentifier() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (overrides_.bundleIdentifier) return *overrides_.bundleIdentifier;
    }
    return Bundle::main()->bundleIdentifier();
}

std::string DeviceInfo::name() const {
    // The array is zeroed and its last byte is withheld from gethostname, so a truncated name
    // still ends in a null.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return valueOr(&Overrides::name, host);
}

std::string DeviceInfo::model() const {
    return valueOr(&Overrides::model, "PC");
}
std::string DeviceInfo::machine() const {
    return valueOr(&Overrides::machine, systemNames().machine);
}
std::string DeviceInfo::systemName() const {
    return valueOr(&Overrides::systemName, systemNames().sysname);
}
std::string DeviceInfo::systemVersion() const {
    return valueOr(&Overrides::systemVersion, systemNames().release);
}

std::uint64_t DeviceInfo::residentMemoryBytes() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (overrides_.residentMemoryBytes) return *overrides_.residentMemoryBytes;
    }
    auto statm = Files::readAll("/proc/self/statm");
    if (!statm) return 0;
    return residentBytesFromStatm(
        std::string_view(reinterpret_cast<const char*>(statm->data()), statm->size()),
        ::sysconf(_SC_PAGESIZE));
}

// With "5000 1200 300" and a page size of 4096, the second field gives 1200 * 4096 = 4915200
// bytes.
std::uint64_t DeviceInfo::residentBytesFromStatm(std::string_view statm, long pageSize) {
    if (pageSize <= 0) return 0;
    // Skip the first field (total size) and read the second (resident pages).
    auto space = statm.find(' ');
    if (space == std::string_view::npos) return 0;
    const char* begin = statm.data() + space + 1;
    const char* end = statm.data() + statm.size();
    std::uint64_t pages = 0;
    auto [ptr, ec] = std::from_chars(begin, end, pages);
    // from_chars skips no blanks, so a second space before the figure also gives 0.
    if (ec != std::errc() || ptr == begin) return 0;
    // Dividing first detects a product that would wrap around 64 bits.
    if (pages > UINT64_MAX / static_cast<std::uint64_t>(pageSize)) return 0;
    return pages * static_cast<std::uint64_t>(pageSize);
}

// Setting a value affects this object only and leaves the stored identifier alone. An empty text
// still counts as set, here and in the setters below.
void DeviceInfo::setVendorIdentifier(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.vendorIdentifier = std::move(v);
}
void DeviceInfo::setBundleIdentifier(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.bundleIdentifier = std::move(v);
}
void DeviceInfo::setName(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.name = std::move(v);
}
void DeviceInfo::setModel(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.model = std::move(v);
}
void DeviceInfo::setMachine(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.machine = std::move(v);
}
void DeviceInfo::setSystemName(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.systemName = std::move(v);
}
void DeviceInfo::setSystemVersion(std::string v) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.systemVersion = std::move(v);
}
// Zero is a valid set value, since the optional records presence separately.
void DeviceInfo::setResidentMemoryBytes(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.residentMemoryBytes = bytes;
}

}  // namespace fnd
