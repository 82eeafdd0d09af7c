#pragma once
// The numbered upgrade of data stored by older releases (tables and the sync
// controller's persisted state). The version of the stored data is kept in
// the user default "TQPlatformVersion" and written and synchronized after
// every step, so an interrupted chain resumes at the step that did not
// finish; a step that fails (a table it could not change) answers its own
// version, which ends the chain until the next start. Run the chain once per start, after the store is open and before
// the sync controller starts, off the main thread (step "2" waits for the
// main queue).
#include <string>

namespace tq {

class TQCUpgradeSupport {
public:
    static constexpr const char* kCurrentVersion = "4";

    // The stored version, or "unversioned".
    static std::string existingVersion();
    // Runs the steps until the stored version is the current one.
    static void upgradeToCurrentVersion();
    // Runs the one step for the version and answers the version reached; an
    // unknown version is logged and answers the current one.
    static std::string upgradeFrom(const std::string& version);

    static std::string upgradeFromUnversioned();  // -> "1": the sync controller's flags
    static std::string upgradeFromVersion1();     // -> "2": h_createdBy columns ("1" when one could not be added)
    static std::string upgradeFromVersion2();     // -> "3": full-text tables rebuilt
    static std::string upgradeFromVersion3();     // -> "4": list views

    TQCUpgradeSupport() = delete;
};

}  // namespace tq
