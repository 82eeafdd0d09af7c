#pragma once
// The typed item of a log file or crash report ("LogFile"); the library builds
// such items under the type "LogFileDetail".
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMLogFile : public TQMItem {
public:
    TQMLogFile() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMLogFile"; }
};

}  // namespace tq
