#pragma once
// The logger that writes each line to the system log.
#include <memory>

#include "foundation/LogDispatcher.h"

namespace fnd {

class SyslogLogger : public Logger {
public:
    static std::shared_ptr<SyslogLogger> sharedInstance();
    void logMessage(const LogMessage& message) override;
};

}  // namespace fnd
