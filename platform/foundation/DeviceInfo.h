#pragma once
// Facts about the device and the running program. Every value can be set by
// the host or a test; unset values come from the system.
//
// The vendor identifier is a UUID made on first use and kept in the standard
// user defaults (key kVendorIdentifierKey), so it stays the same across runs.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

class DeviceInfo {
  public:
    static constexpr const char* kVendorIdentifierKey = "TQVendorIdentifier";

    static DeviceInfo& current();
    // Forgets every value that was set.
    static void resetForTesting();

    std::string vendorIdentifier();
    // The main bundle's "CFBundleIdentifier" unless set.
    std::string bundleIdentifier() const;
    // The device's user-visible name: the host name unless set.
    std::string name() const;
    // The kind of device: "PC" unless set.
    std::string model() const;
    // The hardware: uname's machine ("x86_64") unless set.
    std::string machine() const;
    // uname's system name ("Linux") unless set.
    std::string systemName() const;
    // uname's release unless set. Hosts that compare it with a minimum
    // version set the text they want compared.
    std::string systemVersion() const;
    // The process's resident bytes (/proc/self/statm resident pages times the
    // page size), 0 when they cannot be read, unless set.
    std::uint64_t residentMemoryBytes() const;

    void setVendorIdentifier(std::string v);
    void setBundleIdentifier(std::string v);
    void setName(std::string v);
    void setModel(std::string v);
    void setMachine(std::string v);
    void setSystemName(std::string v);
    void setSystemVersion(std::string v);
    void setResidentMemoryBytes(std::uint64_t bytes);

    // The resident bytes read from a statm text ("size resident shared ...");
    // 0 when the text holds no resident figure or the page size is not positive.
    static std::uint64_t residentBytesFromStatm(std::string_view statm, long pageSize);

  private:
    struct Overrides {
        std::optional<std::string> vendorIdentifier, bundleIdentifier, name, model, machine, systemName,
            systemVersion;
        std::optional<std::uint64_t> residentMemoryBytes;
    };
    std::string valueOr(const std::optional<std::string> Overrides::*field, std::string fallback) const;

    mutable std::mutex mutex_;
    std::recursive_mutex vendorMutex_;  // makes the vendor identifier once
    Overrides overrides_;
};

}  // namespace fnd
