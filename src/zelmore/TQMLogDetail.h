#pragma once
// The typed items of log lines ("LogDetail") and log files ("LogFile"); their
// fields are read and written by name like any item's.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMLogDetail : public TQMItem {
public:
    TQMLogDetail() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMLogDetail"; }
};

}  // namespace tq
