#pragma once
// Observers of item changes cut down to what the caller follows: one type,
// several types, one item, a field value or a list of client ids. Each wraps
// one observer of "TQMItemsChangeNotification" on the default notification
// centre (any sender, no queue), so its filter runs on the main thread while
// the notification is posted, and its block is called there before posting
// returns; the client-id list observer alone calls its block in a later turn
// of the main queue.
//
// Every registration answers the centre's token; removing that token from
// fnd::NotificationCenter::defaultCenter() is the only way to stop. The
// observer keeps its filter values, result set and block alive until then.
// A nil block registers an observer that never calls anything.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;
class TQMSearchResultsProtocol;

class NotificationCenterTQMExtensions {
  public:
    // (client id -> item dictionary of the type or nil, client-id array of
    // the type or nil); called when either is present.
    using TypeBlock = std::function<void(const fnd::Value& changed, const fnd::Value& deleted)>;
    // (type -> client id -> item, type -> client ids), listed types only.
    using TypesBlock = std::function<void(const fnd::Dictionary& changes, const fnd::Dictionary& deletes)>;
    using Block = std::function<void()>;
    // The changed item, or nil when it was deleted.
    using ItemBlock = std::function<void(const std::shared_ptr<TQMItem>& item)>;
    using ItemsBlock = std::function<void(const fnd::Array& items)>;

    static fnd::ObserverToken addObserverForItemType(const std::string& type, TypeBlock block);
    static fnd::ObserverToken addObserverForItemTypes(const std::vector<std::string>& types,
                                                      TypesBlock block);
    // Called when a listed type has deletions, or a changed item of a listed
    // type is not held by the result set with the same client id and
    // revision. The result set is held until the observer is removed.
    static fnd::ObserverToken addObserverForItemTypes(const std::vector<std::string>& types,
                                                      std::shared_ptr<const TQMSearchResultsProtocol> results,
                                                      Block block);
    // An item changed and deleted in one batch is reported once, as changed.
    static fnd::ObserverToken addObserverForItemType(const std::string& type, const std::string& clientId,
                                                     ItemBlock block);
    // The same, also matching the server id (changes keyed by it, or listed
    // among the deletions).
    static fnd::ObserverToken addObserverForItemType(const std::string& type, const std::string& clientId,
                                                     const std::string& hId, ItemBlock block);
    static fnd::ObserverToken addObserverForItem(const std::shared_ptr<TQMItem>& item, ItemBlock block);
    // At most one call per notification, with the first changed item (of any
    // type) whose field holds the value; "h_" names read the header.
    // Deletions are not reported.
    static fnd::ObserverToken addObserverOnField(const std::string& fieldName, const fnd::Value& value,
                                                 ItemBlock block);
    static fnd::ObserverToken addObserverForClientId(const std::string& clientId, ItemBlock block);
    // The changed items (of any type: the type does not narrow the search)
    // whose client id is listed, each once, in one later call on the main
    // queue; deletions are not reported.
    // (Named apart from the one-client-id form so that a braced list of ids
    // can never be taken for one text.)
    static fnd::ObserverToken addObserverForItemTypeAndClientIds(const std::string& type,
                                                                 const std::vector<std::string>& clientIds,
                                                                 ItemsBlock block);
    static fnd::ObserverToken addObserverForItems(const fnd::Array& items, const std::string& type,
                                                  ItemsBlock block);
};

}  // namespace tq
