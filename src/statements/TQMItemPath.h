#pragma once
// The ordered items that led to a screen or statement, oldest first; the last
// one is current. Statements read the current item and the most recent item
// of a type from it.
//
// A path made by its factory functions (path, pathWithArray, pathWithItem),
// by copy or by decoding follows the item-change notification: a changed item
// on the path is replaced where it stands, a deleted one is removed, and
// pathChanged is told once per notification. Codes: 1 appended or inserted,
// 2 replaced or popped, 3 removed (3 wins over 2).
//
// One mutex per path guards the items; pathChanged runs after it is released,
// on the thread that made the change (the main queue for notifications).
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Archive.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemPath : public fnd::Object, public fnd::Coding {
  public:
    using PathChanged = std::function<void(int code)>;

    static std::shared_ptr<TQMItemPath> path();
    static std::shared_ptr<TQMItemPath> pathWithArray(const std::vector<TQMItemPtr>& items);
    static std::shared_ptr<TQMItemPath> pathWithItem(const TQMItemPtr& item);
    // A path that does not follow changes (a temporary for one evaluation).
    TQMItemPath() = default;
    ~TQMItemPath() override;
    TQMItemPath(const TQMItemPath&) = delete;
    TQMItemPath& operator=(const TQMItemPath&) = delete;

    void addItem(const TQMItemPtr& item);
    void insertItemBeforeFirstItem(const TQMItemPtr& item);
    // A copy of this path with the item appended; this path is unchanged.
    std::shared_ptr<TQMItemPath> stackItem(const TQMItemPtr& item) const;
    void pop();
    // index == count appends; a larger index changes nothing.
    void replaceItemAtIndex(std::size_t index, const TQMItemPtr& item);
    void removeLastOccuranceOfType(const std::string& type);
    void addOrReplaceItemById(const TQMItemPtr& item);
    void addOrMoveItemToEndOfPathById(const TQMItemPtr& item);
    void addOrReplaceNearestOccuranceOfItem(const TQMItemPtr& item);

    std::vector<TQMItemPtr> items() const;
    void setItems(std::vector<TQMItemPtr> items);
    // The last item; nil for an empty path.
    TQMItemPtr currentItem() const;
    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    // Nil for -1 and past the end.
    TQMItemPtr itemForIndex(long index) const;
    long indexOfLastItemOfType(const std::string& type) const;
    // The most recent item whose header type is `type`.
    TQMItemPtr lastItemOfType(const std::string& type) const;
    // Header type -> the most recent item of that type.
    fnd::Dictionary relationshipsDict() const;
    // The header types joined by "/".
    std::string url() const;

    void setPathChanged(PathChanged callback);

    // A copy over the same items, without pathChanged, following changes on
    // its own.
    std::shared_ptr<TQMItemPath> copy() const;

    // The handler of the item-change notification's object
    // {"changes": {type: {clientId: item}}, "deletes": {type: [clientId]}}.
    void itemsChanged(const fnd::Value& object);

    // Archive: {"items": [item JSON, ...]}; decoded items get their schemas
    // from the store, and the decoded path follows changes.
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;
    static void registerArchivableClasses();

    std::string description() const override;
    std::string className() const override { return "TQMItemPath"; }

  private:
    void startObserving();
    void tell(int code) const;

    mutable std::mutex mutex_;
    std::vector<TQMItemPtr> items_;
    PathChanged pathChanged_;
    bool observing_ = false;
    fnd::ObserverToken token_;
};

using TQMItemPathPtr = std::shared_ptr<TQMItemPath>;

}  // namespace tq
