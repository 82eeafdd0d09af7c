#pragma once
// A failure as the system reports it: a domain, a code and a user-info
// dictionary. Functions that can fail answer a Boolean or an empty result and
// fill an Error out-parameter; nothing is thrown.
#include <string>

#include "foundation/Value.h"

namespace fnd {

class Error {
public:
    // The user-info key whose text is the error's readable description.
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    Error() = default;
    Error(std::string domain, long long code, Dictionary userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
    // Shorthand for an error whose user info holds only a description.
    static Error withDescription(std::string domain, long long code, const std::string& description);

    const std::string& domain() const { return domain_; }
    long long code() const { return code_; }
    const Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(Dictionary info) { userInfo_ = std::move(info); }

    // The "NSLocalizedDescription" text when the user info holds one; else a
    // generic sentence naming the domain and code, as the platform wrote it.
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<description>\"" for "%@".
    std::string description() const;

    // Same domain, code and user info (the user info compared as values).
    friend bool operator==(const Error& a, const Error& b);

private:
    std::string domain_;
    long long code_ = 0;
    Dictionary userInfo_;
};

}  // namespace fnd
