/*
 * Builds errors and renders them as text; description() quotes whatever localizedDescription()
 * answers, so both show the same wording.
 */
#include "foundation/Error.h"

namespace fnd {

Error Error::withDescription(std::string domain, long long code, const std::string& description) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = Value(description);
    return Error(std::move(domain), code, std::move(info));
}

std::string Error::localizedDescription() const {
    auto it = userInfo_.find(kLocalizedDescriptionKey);
    // An entry that isn't a string counts as missing, so domain "X" with code 5 then ends in "(X
    // error 5.)".
    if (it != userInfo_.end() && it->second.isString()) return it->second.string();
    return "The operation couldn\xE2\x80\x99t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::description() const {
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}

bool operator==(const Error& a, const Error& b) {
    // The user info is compared last, only when domain and code already match.
    return a.domain_ == b.domain_ && a.code_ == b.code_ && Value(a.userInfo_) == Value(b.userInfo_);
}

}  // namespace fnd
