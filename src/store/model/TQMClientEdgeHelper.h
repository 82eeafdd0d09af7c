#pragma once
// Keeps edge rows pending until both of their ends carry real primary keys.
// An end without a key gets a temporary one (a new identifier in its first
// primary field), a temporary edge row is saved locally, and the item is
// watched; once both keys are real (non-empty texts other than the temporary
// key given here) the final row is written in a store transaction, the
// temporary row deleted and the observer removed. A final row the store
// refuses, or a look-up for an existing row that fails (a read cut at its
// time limit too), keeps the edge pending (logged) for the next change of an
// end and writes no row; the
// temporary row is the helper's own mark and no screen waits on it, so its
// failed write or delete is only logged.
//
// Fed by the edge-row operation (a start without a primary value), by the
// change collector (each change batch, installed on the shared change
// manager by sharedInstance()) and by its own item observers. Every public
// operation runs whole under one lock; its store calls never wait on the
// main queue or on the change collector, so the lock cannot deadlock.
// An end whose schema has no primary field is refused: it could never get a
// key. Temporary keys are never forgotten.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Cache.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace tq {

class TQMClientEdgeHelper : public std::enable_shared_from_this<TQMClientEdgeHelper> {
  public:
    // Items seen in changes and loaded for pending edges, least recently used
    // dropped first beyond this count.
    static constexpr std::size_t kItemCacheLimit = 2000;

    // The one helper; the first call installs it as the shared change
    // manager's pending-edge creator.
    static std::shared_ptr<TQMClientEdgeHelper> sharedInstance();
    TQMClientEdgeHelper();
    ~TQMClientEdgeHelper();
    TQMClientEdgeHelper(const TQMClientEdgeHelper&) = delete;
    TQMClientEdgeHelper& operator=(const TQMClientEdgeHelper&) = delete;

    // Writes the final edge row (unless a row with those keys exists, of any
    // edge type), or registers or keeps the edge pending.
    void createEdgeOfType(const fnd::Value& edgeType, const TQMItemPtr& from, const TQMItemPtr& to,
                          const std::string& mapItemType);
    // Retries every pending edge that involves the item; nil does nothing.
    void createEdgeFromUpdateItem(const TQMItemPtr& item);
    // type -> client id -> changed item: createEdgeFromUpdateItem for each.
    void createPendingEdgesForChangeSet(const fnd::Dictionary& changes);
    // From the cache, else from the store (a miss is remembered too, a
    // failed read is not: it answers none and is read again next time).
    TQMItemPtr loadItemOfType(const std::string& type, const std::string& clientId);
    // "<start client id>~<target client id>".
    static std::string edgeItemsIdWithFromItem(const TQMItemPtr& from, const TQMItemPtr& to);

    // What is pending, for callers that report on it.
    std::size_t pendingEdgeCount() const;
    std::size_t observerCount() const;
    std::string temporaryKeyForClientId(const std::string& clientId) const;

    // Drops the shared helper (removing its observers) and its installation.
    static void resetForTesting();

  private:
    struct End;
    End endOf(const TQMItemPtr& item) const;
    void keepPending(const std::string& identity, const fnd::Dictionary& record, const TQMItemPtr& item, End& end);
    void completeEdge(const std::string& identity, const fnd::Value& edgeType, const TQMItemPtr& from,
                      const TQMItemPtr& to, const std::string& mapItemType, const End& fromEnd, const End& toEnd);

    mutable std::recursive_mutex mutex_;
    std::vector<fnd::ObserverToken> observers_;
    std::map<std::string, fnd::ObserverToken> observersById_;
    std::map<std::string, fnd::Dictionary> edgeDictsById_;
    // The identities in edgeDictsById_ by the client id of either end, so a
    // change batch finds the edges an item is in without reading them all.
    std::unordered_map<std::string, std::set<std::string>> identitiesByClientId_;
    std::map<std::string, std::string> temporaryKeysById_;
    std::map<std::string, TQMItemPtr> temporaryEdgesById_;
    // A null item marks an id the store does not have.
    fnd::Cache<std::string, TQMItemPtr> itemCache_{kItemCacheLimit};
};

}  // namespace tq
