#include "core/TQCSystemInfo.h"

#include <memory>
#include <mutex>

#include "core/TQCLog.h"
#include "foundation/DeviceInfo.h"
#include "foundation/Format.h"
#include "foundation/NumberFormatter.h"

namespace tq {
namespace {

// Made on first use and never changed afterwards, so any thread may use it.
const fnd::NumberFormatter& byteFormatter() {
    static std::once_flag once;
    // Never destroyed: the library's threads may use it past the end of main.
    static std::unique_ptr<fnd::NumberFormatter>& formatter = *new std::unique_ptr<fnd::NumberFormatter>();
    std::call_once(once, [] {
        formatter = std::make_unique<fnd::NumberFormatter>();
        formatter->setStyle(fnd::NumberFormatter::Style::Decimal);
    });
    return *formatter;
}

}  // namespace

double TQCSystemInfo::currentMemoryUsageBytes() {
    return static_cast<double>(fnd::DeviceInfo::current().residentMemoryBytes());
}

double TQCSystemInfo::currentMemoryUsageMb() { return currentMemoryUsageBytes() / 1048576.0; }

std::string TQCSystemInfo::memoryUsage() {
    const double bytes = currentMemoryUsageBytes();
    return fnd::formatPrintf("%.2f MB (%@ B)",
                             fnd::Array{fnd::Value(bytes / 1048576.0), fnd::Value(byteFormatter().format(bytes))});
}

void TQCSystemInfo::logMemoryUsage() { TQLog("Tarvex Quorvelin is using %@ of memory.", memoryUsage()); }

}  // namespace tq
