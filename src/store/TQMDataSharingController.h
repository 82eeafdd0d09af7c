#pragma once
// Handing items to sibling applications on the same device. The sender puts
// the items' JSON on a fresh named pasteboard and answers a URL of the
// receiver's scheme ("<scheme>://?<query>#<pasteboard name>") for its caller
// to open; the receiver, opened with that URL, stores the items and clears
// the pasteboard.
//
// Received items come from another application, which only has to know the
// user name and the community to open this one. So the share as a whole is
// taken only for the signed-in user and community (letter case aside, as
// isSignedInName compares them: the launch check and this one agree), only
// into a store marked as their identity's with no change of identity under
// way (SyncServices::whyStoreIsNotSignedInIdentitys; else the share is
// refused with the reason and its pasteboard kept, to be taken again once
// the login or switch has come through), and only when it holds at most kMaxSharedItems items (each is checked against
// the store); then each item on its own, only when all of these hold (the
// rest of the share is still taken):
// - its type has a schema here, and that schema does not say the type carries
//   configuration, statements, rights or reference data: no category
//   "config", "system", "enumeration", "dimension", "reference" or
//   "composite", no block, client composite or dimension schema, and a type
//   the schema lets this client create, update or save (a type the server
//   alone writes is the server's to deliver). The types the store reads the
//   signed-in user and the user's rights from (User, SystemUser, Position,
//   Role) are refused whatever their category;
// - its headers name the signed-in community (ASCII letter case aside, as
//   isSignedInName compares); an item naming none is refused;
// - when its headers say who created it, that is a user of the community:
//   the signed-in user (user name or login id, by isSignedInName) or the
//   "userId" of a User item the store holds. A creator the store does not
//   know as a user (a server process, a user not synced) is refused: such an
//   item reaches this device through the sync instead;
// - when it replaces an item the store holds (same client id or server id),
//   it names no other creator than the stored copy (a creator never changes),
//   and the stored copy has no change of this device waiting to be sent: that
//   change would be lost, and the shared copy would reach the server as the
//   user's own. The waiting change is read again in the transaction that
//   writes (as received items are stored): a change made after the checks
//   above stands, and the item is refused for it.
// Every item taken gets a verify event, for each stored copy it replaces
// under that copy's own ids, reporting a revision no server copy has: the
// next sync has the server send its own copy in its place whatever revision
// the share claims, so a forged copy of a stored item lasts until then only.
// The events are written in the transaction of the rows they put right
// (TQMDataManager::saveSharedItems): a share cut between its pages leaves
// no row without its event.
//
// A share that cannot be written is reported, never taken as done: the
// sender whose pasteboard cannot be written removes it and reports failure;
// the receiver whose items (or their verify events) cannot be stored keeps
// the pasteboard with the items, so the share can be taken again, and
// reports the failure with no items.
//
// Both sides call their completion on the calling thread before they return.
// Errors have the domain "AppDataSharingErrorDomain" (100: no application for
// the URL, 200: no pasteboard of that name, 300: no data on it, 400: data of
// another user or community, 500: the pasteboard could not be written, 600:
// the items could not be stored, 700: the share holds more items than
// kMaxSharedItems, 800: the store in place is not yet the named identity's;
// the pasteboard is kept).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace tq {

class TQMDataSharingController {
public:
    static constexpr const char* kErrorDomain = "AppDataSharingErrorDomain";
    // The most items one received share may hold; a larger share is refused
    // whole (and cleared) before any item is looked at.
    static constexpr std::size_t kMaxSharedItems = 1000;

    using SendHandler =
        std::function<void(const std::string& url, bool success, const std::optional<fnd::Error>& error)>;
    using ReceiveHandler = std::function<void(const fnd::Dictionary& params, const fnd::Array& items,
                                              const std::optional<fnd::Error>& error)>;

    // One received item that was not taken, and why.
    struct Refusal {
        enum class Reason {
            UnknownType,        // no schema of the type is registered
            ProtectedType,      // configuration, statements, rights or reference data
            OtherCommunity,     // its headers name another community, or none
            OtherCreator,       // its creator is no user of the community
            CreatorChanged,     // it names another creator than the stored copy
            UnsentLocalChanges  // the stored copy has a change waiting to be sent
        };
        std::string type;
        std::string clientId;
        Reason reason = Reason::UnknownType;
        std::string description;  // for the log and the user, in English
    };
    using Refusals = std::vector<Refusal>;

    // params: strings; items: TQMItem objects.
    static void sendDataToApplicationWithParamDict(const fnd::Dictionary& params, const fnd::Array& items,
                                                   const std::string& appAxisId, const SendHandler& completion);
    // The share URL; keys and values percent-encoded.
    static std::string sendPasteboardDataURLForParamDict(const fnd::Dictionary& params,
                                                         const std::string& pasteBoardName,
                                                         const std::optional<std::string>& appAxisId);
    // Stores the items that pass the checks above and hands them to the
    // completion; answers the items refused, in share order (empty when the
    // whole share was refused with an error).
    static Refusals receivePasteboardDataURL(const std::string& url, const ReceiveHandler& completion);
    // The query's parameters: split at "&" and "=", then each part decoded
    // ("+" read as a blank); a later key replaces an earlier one.
    static fnd::Dictionary convertURLToDict(const std::string& url);
    // Whether the user name (or community) a share or a launch URL names is
    // the signed-in one, and never when either is missing. Names compare as
    // the server compares accounts: ASCII letter case aside and nothing else
    // ("straße" and "strasse", or "é" composed and decomposed, are two
    // users), so two users are never taken for one. Both the launch check
    // and the receive check use it, and so does every identity comparison.
    static bool isSignedInName(const std::optional<std::string>& signedIn, const std::optional<std::string>& named);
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
