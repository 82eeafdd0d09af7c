#include "zelmore/TZCInfrastructureUtils.h"

#include <cstdio>

#include "foundation/Thread.h"

namespace tq {

bool TZCInfrastructureUtils::addSkipBackupAttributeToFile(const std::string&) {
    return true;
}

std::string TZCInfrastructureUtils::serializeDeviceToken(const fnd::Data& token) {
    std::string text;
    text.reserve(token.size() * 2);
    char digits[3];
    for (std::uint8_t byte : token) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

std::string uniqueIdentifier() {
    return std::to_string(fnd::Thread::currentThreadId());
}

}  // namespace tq
