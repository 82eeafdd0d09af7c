#pragma once
// The accessories connected to the device (paired label printers). The host
// or a test sets the list; the library reads it.
#include <mutex>
#include <string>
#include <vector>

namespace dev {

struct Accessory {
    std::string name;
    std::string manufacturer;
    std::string modelNumber;
    std::string serialNumber;
    friend bool operator==(const Accessory&, const Accessory&) = default;
};

class AccessoryManager {
  public:
    static AccessoryManager& shared();

    std::vector<Accessory> connectedAccessories() const;
    void setConnectedAccessories(std::vector<Accessory> accessories);
    void resetForTesting() { setConnectedAccessories({}); }

  private:
    mutable std::mutex mutex_;
    std::vector<Accessory> accessories_;
};

}  // namespace dev
