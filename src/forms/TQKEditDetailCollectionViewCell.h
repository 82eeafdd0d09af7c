#pragma once
// The base of every form section cell (field values, grids, discussions and
// the rest): what a form hands a section cell (the item, the section item,
// the transaction name, the context and a few switches), the three
// operations by which the form drives it, and the delegate it reports to.
// The base itself shows nothing, needs no size and accepts every save; it
// stands in for sections of kinds a form does not know.
//
// Every property is plain storage but config, which is read from the
// section item on each call. Main thread, but maxNumOfBlocks, which may be
// read from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "forms/TQKEditDetailCollectionViewCellDelegate.h"
#include "foundation/Value.h"
#include "ui/CollectionViewCell.h"

namespace ui {
class NavigationController;
}

namespace tq {

class TQMContext;
class TQKEditDetailViewController;

class TQKEditDetailCollectionViewCell : public ui::CollectionViewCell {
  public:
    static constexpr const char* kDefaultReuseIdentifier = "DefaultCell";
    // The heading every save check message starts with.
    static constexpr const char* kInvalidEntryHeading = "Please revise your entry for the following fields:";
    // What a screen says after a save that left out a line its user changed
    // or removed, since the line was changed or removed elsewhere meanwhile
    // (or could not be told apart from another): the rest was saved.
    static constexpr const char* kLinesChangedElsewhereTitle = "Changed Elsewhere";
    static constexpr const char* kLinesChangedElsewhere =
        "A line you changed or removed was changed or removed elsewhere since it was shown, so that change was "
        "not saved. Your other changes were saved.";

    explicit TQKEditDetailCollectionViewCell(std::string reuseIdentifier = kDefaultReuseIdentifier);

    const std::shared_ptr<TQMItem>& item() const { return item_; }
    virtual void setItem(std::shared_ptr<TQMItem> item) { item_ = std::move(item); }
    const std::shared_ptr<TQMItem>& section() const { return section_; }
    void setSection(std::shared_ptr<TQMItem> section) { section_ = std::move(section); }
    // The section item's "config" dictionary; {} without one.
    fnd::Dictionary config() const;

    std::shared_ptr<ui::NavigationController> navigationController() const { return navigationController_.lock(); }
    void setNavigationController(std::weak_ptr<ui::NavigationController> n) { navigationController_ = std::move(n); }
    std::shared_ptr<TQKEditDetailCollectionViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKEditDetailCollectionViewCellDelegate> d) { delegate_ = std::move(d); }
    const std::string& transactionId() const { return transactionId_; }
    void setTransactionId(std::string id) { transactionId_ = std::move(id); }
    const std::shared_ptr<TQMContext>& context() const { return context_; }
    void setContext(std::shared_ptr<TQMContext> context) { context_ = std::move(context); }
    bool performLocalQueries() const { return performLocalQueries_; }
    void setPerformLocalQueries(bool v) { performLocalQueries_ = v; }
    bool editing() const { return editing_; }
    virtual void setEditing(bool editing) { editing_ = editing; }
    bool titleLabelDisabled() const { return titleLabelDisabled_; }
    void setTitleLabelDisabled(bool v) { titleLabelDisabled_ = v; }
    bool disableCreateBlock() const { return disableCreateBlock_; }
    void setDisableCreateBlock(bool v) { disableCreateBlock_ = v; }
    std::optional<std::int64_t> maxNumOfBlocks() const;
    void setMaxNumOfBlocks(std::optional<std::int64_t> n);
    // The drawer's width class: 0 one third, 1 two thirds, 2 the whole width.
    int drawerMode() const { return drawerMode_; }
    void setDrawerMode(int mode) { drawerMode_ = mode; }

    // Rebuilds the cell's content from item, section and config.
    virtual void refresh() {}
    // The size the cell needs at its current width.
    virtual fnd::Size sizeNeeded() const { return {}; }
    // The check before saving. A cell with invalid input answers false and
    // appends one line per field to the message; every cell is asked even
    // after one refused. controller may be null (the form view passes none).
    virtual bool editDetailViewController(TQKEditDetailViewController* controller, const std::string& transactionId,
                                          std::string& message);

  private:
    std::shared_ptr<TQMItem> item_;
    std::shared_ptr<TQMItem> section_;
    std::weak_ptr<ui::NavigationController> navigationController_;
    std::weak_ptr<TQKEditDetailCollectionViewCellDelegate> delegate_;
    std::string transactionId_;
    std::shared_ptr<TQMContext> context_;
    bool performLocalQueries_ = false;
    bool editing_ = false;
    bool titleLabelDisabled_ = false;
    bool disableCreateBlock_ = false;
    mutable std::mutex maxBlocksMutex_;
    std::optional<std::int64_t> maxNumOfBlocks_;
    int drawerMode_ = 0;
};

}  // namespace tq
