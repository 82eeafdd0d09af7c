#pragma once
// The process-wide set of item types for which per-field accessors were
// asked when an item was made. Safe from any thread.
#include <mutex>
#include <set>
#include <string>

namespace tq {

class TQMDynamicPropertyManager {
public:
    static TQMDynamicPropertyManager& sharedInstance();

    // Adds the type and answers true (also when it was there already); an
    // empty type adds nothing and answers false.
    bool processType(const std::string& type);
    bool hasProcessedType(const std::string& type) const;

private:
    TQMDynamicPropertyManager() = default;

    mutable std::mutex mutex_;
    std::set<std::string> processedTypes_;
};

}  // namespace tq
