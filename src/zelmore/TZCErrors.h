#pragma once
// The error domain of the sync client and the codes its request handlers
// report. Every error carries its message under the localized-description key.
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
};

inline constexpr const char* kTZCUnreachableMessage =
    "Server is currently unreachable.  Please try again later.";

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

fnd::Error makeZelmoreError(const std::string& message, long long code);

}  // namespace tq
