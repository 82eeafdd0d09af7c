/*
 * Builds the sync client's errors and later tells a refusal apart from other failures. The status
 * and server code that makeNetworkingError puts in the user info are what isRefusal looks up, so
 * both must keep using the same keys and value types.
 */
#include "zelmore/TZCErrors.h"

namespace tq {

std::string networkingErrorMessage(int status) {
    return "Encountered Networking Error (" + std::to_string(status) + "), Retrying";
}

fnd::Error makeZelmoreError(const std::string& message, long long code) {
    return fnd::Error::withDescription(kTZCErrorDomain, code, message);
}

fnd::Error makeNetworkingError(int status, const std::optional<std::string>& serverCode) {
    fnd::Error error = makeZelmoreError(networkingErrorMessage(status), kTZCErrorNetworking);
    // Extends the user info already there, which holds the message, instead of starting from an
    // empty dictionary.
    fnd::Dictionary info = error.userInfo();
    info[kTZCErrorStatusKey] = fnd::Value(static_cast<long long>(status));
    if (serverCode) info[kTZCErrorServerCodeKey] = fnd::Value(*serverCode);
    error.setUserInfo(std::move(info));
    return error;
}

bool isRefusal(const std::optional<fnd::Error>& error) {
    if (!error || error->domain() != kTZCErrorDomain || error->code() != kTZCErrorNetworking) return false;
    const auto& info = error->userInfo();
    // A 403 with another code refuses the whole request (another community,
    // a session the server ended): it says nothing of the user's rights.
    const auto status = info.find(kTZCErrorStatusKey);
    const auto code = info.find(kTZCErrorServerCodeKey);
    // A 403 whose body named no code has no such entry and counts as a failed attempt, as does a
    // 500 with "forbidden".
    return status != info.end() && status->second.longLongValue() == 403 && code != info.end() &&
           code->second.stringValue() == "forbidden";
}

}  // namespace tq
