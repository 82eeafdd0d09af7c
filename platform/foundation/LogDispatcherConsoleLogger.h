#pragma once
// The logger that writes each line to standard error (the developer's console).
#include <memory>

#include "foundation/LogDispatcher.h"

namespace fnd {

class ConsoleLogger : public Logger {
public:
    static std::shared_ptr<ConsoleLogger> sharedInstance();
    void logMessage(const LogMessage& message) override;
};

}  // namespace fnd
