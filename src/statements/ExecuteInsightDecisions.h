#pragma once
// Applies the key-value set held in an options item to another item, in
// memory: the options field holds an object whose "setFields" (preferred) or
// "set" entry is a key-value set (see TQMItemLanguageParsingExtensions). The
// set is resolved against the changed item itself. Nothing is saved; the
// caller saves the item. Unusable input changes nothing.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class ExecuteInsightDecisions {
public:
    static void setFieldsFromOptions(const TQMItemPtr& item, const TQMItemPtr& itemWithOptions,
                                     const std::string& optionsFieldName);
};

}  // namespace tq
