#pragma once
// One metric log upload as the server received it: the form fields (the
// login token left out) and the usage-metric records of its "logs" file.
#include <map>
#include <string>

#include "foundation/Value.h"

namespace syncserver {

struct MetricBatch {
    std::map<std::string, std::string> fields;
    // The effective user of the session whose token carried the batch.
    std::string sessionUser;
    fnd::Array records;
};

}  // namespace syncserver
