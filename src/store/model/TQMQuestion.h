#pragma once
// A survey question (item type "Question"); its fields are read by name.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMQuestion : public TQMItem {
public:
    TQMQuestion() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMQuestion"; }
};

}  // namespace tq
