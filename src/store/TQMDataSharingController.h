#pragma once
// Handing items to sibling applications on the same device. The sender puts
// the items' JSON on a fresh named pasteboard and answers a URL of the
// receiver's scheme ("<scheme>://?<query>#<pasteboard name>") for its caller
// to open; the receiver, opened with that URL, stores the items and clears
// the pasteboard.
//
// Received items come from another application, so they are taken only for
// the signed-in user and community, never for types that carry rights or
// configuration, and each gets a verify event: the next sync has the server
// confirm or replace it. Both sides call their completion on the calling
// thread before they return. Errors have the domain
// "AppDataSharingErrorDomain" (100: no application for the URL, 200: no
// pasteboard of that name, 300: no data on it, 400: data of another user or
// community).
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace tq {

class TQMDataSharingController {
public:
    static constexpr const char* kErrorDomain = "AppDataSharingErrorDomain";

    using SendHandler =
        std::function<void(const std::string& url, bool success, const std::optional<fnd::Error>& error)>;
    using ReceiveHandler = std::function<void(const fnd::Dictionary& params, const fnd::Array& items,
                                              const std::optional<fnd::Error>& error)>;

    // params: strings; items: TQMItem objects.
    static void sendDataToApplicationWithParamDict(const fnd::Dictionary& params, const fnd::Array& items,
                                                   const std::string& appAxisId, const SendHandler& completion);
    // The share URL; keys and values percent-encoded.
    static std::string sendPasteboardDataURLForParamDict(const fnd::Dictionary& params,
                                                         const std::string& pasteBoardName,
                                                         const std::optional<std::string>& appAxisId);
    static void receivePasteboardDataURL(const std::string& url, const ReceiveHandler& completion);
    // The query's parameters: split at "&" and "=", then each part decoded
    // ("+" read as a blank); a later key replaces an earlier one.
    static fnd::Dictionary convertURLToDict(const std::string& url);
    // The scheme and pasteboard type of an application: the base identifier,
    // with ".<appAxisId>qa", "dev" or "prod" for such builds of the host.
    static std::string retrieveUniqueAppURLString(const std::string& appAxisId);

    // The reverse-domain identifier of the application family; every
    // sibling application must use the same.
    static void setBaseIdentifier(std::string identifier);
    static std::string baseIdentifier();

    TQMDataSharingController() = delete;
};

}  // namespace tq
