#pragma once
// The error domain of the sync client and the codes its request handlers
// report. Every error carries its message under the localized-description key.
#include <optional>
#include <string>

#include "foundation/Error.h"

namespace tq {

inline constexpr const char* kTZCErrorDomain = "Zelmore";

enum TZCErrorCode : long long {
    kTZCErrorNetworking = 700,    // the reply's HTTP status is not 200
    kTZCErrorContent = 701,       // the reply body is HTML or not UTF-8 text
    kTZCErrorBadFormat = 702,     // a command reply without a verb
    kTZCErrorTooLarge = 703,      // a command reply's payloads, or one get-items element, past its limit
    kTZCErrorUnreachable = 901,   // no server URL, or no connection
    kTZCErrorLoginChanged = 902,  // the answer came after a logout or another login
};

inline constexpr const char* kTZCUnreachableMessage =
    "Server is currently unreachable.  Please try again later.";

// An answer dropped because the login it was asked for has ended.
inline constexpr const char* kTZCLoginChangedMessage = "The login changed before the server answered.";

// "Encountered Networking Error (<status>), Retrying".
std::string networkingErrorMessage(int status);
inline constexpr const char* kTZCContentErrorMessage = "Encountered Content Error, Retrying";
// Why a sync ends as failed when the store could not keep what it received.
inline constexpr const char* kTZCStoreFailedMessage = "Store failed to apply received items";
inline constexpr const char* kTZCBadFormatErrorMessage =
    "Encountered Content (bad format) Error, Retrying";
inline constexpr const char* kTZCTooLargeErrorMessage =
    "Encountered Content (payloads too large) Error, Retrying";
inline constexpr const char* kTZCElementTooLargeErrorMessage =
    "Encountered Content (element too large) Error, Retrying";

// A reply with a command's "result" payload missing, not inflating or not a
// JSON list, to a caller that needs the list (kTZCErrorContent).
inline constexpr const char* kTZCNoResultListErrorMessage = "Encountered Content (no result list) Error";

fnd::Error makeZelmoreError(const std::string& message, long long code);

// The error of an answer whose status is not 200 (kTZCErrorNetworking, with
// networkingErrorMessage): its user info holds the status under
// kTZCErrorStatusKey and, when the body is a JSON object naming one, the
// server's "error" code under kTZCErrorServerCodeKey.
inline constexpr const char* kTZCErrorStatusKey = "status";
inline constexpr const char* kTZCErrorServerCodeKey = "error";
fnd::Error makeNetworkingError(int status, const std::optional<std::string>& serverCode);
// Whether an error is the server's refusal of what the request asked for
// (a type this user may not read): status 403 with the code "forbidden".
// Any other failure, another 403 among them, is a failed attempt.
bool isRefusal(const std::optional<fnd::Error>& error);

}  // namespace tq
