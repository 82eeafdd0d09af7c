#include "zelmore/TZCErrors.h"

namespace tq {

std::string networkingErrorMessage(int status) {
    return "Encountered Networking Error (" + std::to_string(status) + "), Retrying";
}

fnd::Error makeZelmoreError(const std::string& message, long long code) {
    return fnd::Error::withDescription(kTZCErrorDomain, code, message);
}

}  // namespace tq
