#pragma once
// The memory figure shown on the connection-information screen and logged:
// the process's resident memory.
#include <string>

namespace tq {

class TQCSystemInfo {
public:
    // Resident bytes of the process; 0 when they cannot be read.
    static double currentMemoryUsageBytes();
    // The same in MB (bytes / 1,048,576).
    static double currentMemoryUsageMb();
    // "%.2f MB (%@ B)": megabytes, and the bytes in the locale's decimal style.
    static std::string memoryUsage();
    // Logs "Tarvex Quorvelin is using %@ of memory." with memoryUsage().
    static void logMemoryUsage();
};

}  // namespace tq
