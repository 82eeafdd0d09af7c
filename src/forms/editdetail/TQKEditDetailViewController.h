#pragma once
// Edits one item through a form definition ("EditDetailForm"): a collection
// view with one section cell per section, always editable, and a toolbar
// with Cancel, Delete and Save. Every change goes into one named store
// transaction ("EditDetail:" and an identifier), begun when the view loads;
// Save commits it in the background, Cancel rolls it back.
//
// The sections' defaults ("setFields") are set once the user's record has
// been read in the background, after the view loaded; the cells already made
// show them in place and stay in the window, so a user who began typing
// before they arrived keeps the editor (a default without "overwrite" leaves
// a field the user filled alone).
//
// Save asks every section, also those whose cell was never shown (the cell
// is made and set up as if it had been). While a save runs, Save is off and
// the screen takes no input. A commit that fails shows "Error" with "The
// changes could not be saved.", runs no callback, leaves the form on screen
// and keeps the transaction open for another try. Cancel rolls back, tells
// didComplete(NO) with the item as the user left it, then puts back, in the
// fields the form changed, the values of a given item as given (or last
// saved), so none of its create options or defaults stays on the caller's
// copy; an item the form made keeps them. The other fields keep their very
// values (blocks included). A form kept on screen
// after a save begins a new transaction and hands its name to every cell.
//
// Its interface, "TQKEditDetailViewController" in the framework bundle, is
// built in code: a 320 x 480 root, the collection view above a 44-point
// toolbar, both stretching with the root.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "forms/TQKEditDetailCollectionViewCellDelegate.h"
#include "foundation/Value.h"
#include "ui/CollectionView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQKEvent.h"

namespace ui {
class BarButtonItem;
class Toolbar;
}  // namespace ui

namespace tq {

class TQKCollectionView;
class TQKEditDetailCollectionViewCell;
class TQMContext;

class TQKEditDetailViewController : public ui::ViewController,
                                    public TQKEditDetailCollectionViewCellDelegate,
                                    public ui::CollectionViewDataSource,
                                    public ui::CollectionViewDelegate,
                                    public TQMValueObserver {
  public:
    static constexpr const char* kInterfaceName = "TQKEditDetailViewController";
    static constexpr const char* kShouldCloseEvent = "tqkEditDetailShouldClose";
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kRowSpacing = 20;
    static constexpr std::int64_t kDefaultMaxBlocks = 999;

    using Completion = std::function<void(bool done, const std::shared_ptr<TQMItem>& item)>;

    // A new, unloaded form.
    static std::shared_ptr<TQKEditDetailViewController> editDetailViewController();
    TQKEditDetailViewController();
    ~TQKEditDetailViewController() override;
    static void registerInterface();

    // Set before showing.
    const std::shared_ptr<TQMItem>& config() const { return config_; }
    void setConfig(std::shared_ptr<TQMItem> form) { config_ = std::move(form); }
    const std::shared_ptr<TQMItem>& item() const { return item_; }
    void setItem(std::shared_ptr<TQMItem> item);
    const std::shared_ptr<TQMContext>& context() const { return context_; }
    void setContext(std::shared_ptr<TQMContext> context) { context_ = std::move(context); }
    const std::optional<fnd::Dictionary>& options() const { return options_; }
    void setOptions(std::optional<fnd::Dictionary> options) { options_ = std::move(options); }
    void setDidComplete(Completion c) { didComplete_ = std::move(c); }
    void setDidDelete(Completion c) { didDelete_ = std::move(c); }
    bool transactDisabled() const { return transactDisabled_; }
    void setTransactDisabled(bool v) { transactDisabled_ = v; }
    bool dismissDisabled() const { return dismissDisabled_; }
    void setDismissDisabled(bool v) { dismissDisabled_ = v; }
    bool performLocalQueries() const { return performLocalQueries_; }
    void setPerformLocalQueries(bool v) { performLocalQueries_ = v; }
    bool disableCreateBlock() const { return disableCreateBlock_; }
    void setDisableCreateBlock(bool v) { disableCreateBlock_ = v; }
    std::optional<std::int64_t> maxNumOfBlocks() const { return maxNumOfBlocks_; }
    void setMaxNumOfBlocks(std::optional<std::int64_t> n) { maxNumOfBlocks_ = n; }

    // State.
    // Made on first read when empty: "EditDetail:" and a new identifier.
    const std::string& transactionId();
    bool hasUserModified() const { return hasUserModified_; }
    void setHasUserModified(bool modified);
    bool isSaving() const { return saving_; }
    // The form definition's "sections" ({} when absent), at most
    // FormKeys::kMaxSections of them.
    std::vector<std::shared_ptr<TQMItem>> sections() const;
    const std::map<std::string, fnd::Size>& sizesNeeded() const { return sizesNeeded_; }
    std::shared_ptr<TQKCollectionView> collectionView() const { return collectionView_.lock(); }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::BarButtonItem>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ui::BarButtonItem>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<ui::BarButtonItem>& cancelButton() const { return cancelButton_; }
    // The section cell of the row, made and set up when it was not yet.
    std::shared_ptr<TQKEditDetailCollectionViewCell> cellForRow(std::size_t row);

    // Toolbar actions.
    void saveButtonPressed();
    void cancelButtonPressed();
    void deleteButtonPressed();

    // View life.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Collection view.
    std::uint64_t implements() const override { return ui::CollectionViewDelegate::SizeForItem | ui::CollectionViewDelegate::ShouldSelect; }
    int numberOfItems(ui::CollectionView& view, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& view, const fnd::IndexPath& path) override;
    fnd::Size sizeForItem(ui::CollectionView& view, const fnd::IndexPath& path) override;
    bool shouldSelect(ui::CollectionView&, const fnd::IndexPath&) override { return false; }

    // Cell delegate.
    void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size, bool scroll) override;
    void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell, const std::shared_ptr<TQMItem>& item,
                                         const std::vector<std::string>& fields) override;
    bool implementsShouldSetSaveEnabled() const override { return true; }
    void collectionViewCellShouldSetSaveEnabled(TQKEditDetailCollectionViewCell& cell, bool enabled) override;

    // Item observation.
    void observeValueForKey(const TQMItem& item, const std::string& key, const fnd::Value& newValue,
                            const fnd::Value& oldValue) override;

    // Outlets, connected by the interface.
    void setOutlets(std::shared_ptr<TQKCollectionView> collectionView, std::shared_ptr<ui::Toolbar> toolbar,
                    std::shared_ptr<ui::BarButtonItem> cancel, std::shared_ptr<ui::BarButtonItem> remove,
                    std::shared_ptr<ui::BarButtonItem> save);

  private:
    std::shared_ptr<TQKEditDetailViewController> self();
    void registerKinds();
    void applySectionDefaults(const std::shared_ptr<TQMItem>& user);
    void startObserving();
    void stopObserving();
    void setBusy(bool busy);
    // written: the item's row as the save left it (none when not read).
    // blocksLeftOut: the lines the user changed or removed that the save
    // left out, changed elsewhere meanwhile (the screen says so).
    void finishSave(bool committed, const std::shared_ptr<TQMItem>& written, std::size_t blocksLeftOut);
    void continueSave();
    void popSelf();
    void showCommitFailure();

    std::shared_ptr<TQMItem> config_;
    std::shared_ptr<TQMItem> item_;
    std::shared_ptr<TQMContext> context_;
    std::optional<fnd::Dictionary> options_;
    Completion didComplete_;
    Completion didDelete_;
    bool transactDisabled_ = false;
    bool dismissDisabled_ = false;
    bool performLocalQueries_ = false;
    bool disableCreateBlock_ = false;
    std::optional<std::int64_t> maxNumOfBlocks_;
    std::string transactionId_;
    bool hasUserModified_ = false;
    bool saving_ = false;
    bool noItem_ = false;
    bool observing_ = false;
    std::shared_ptr<TQMItem> originalValues_;
    // A caller handed the item in (a grid row, a parent's block): Cancel puts
    // back the values it was given, so none of the screen's create options or
    // defaults stays on it to be saved later as its user's change.
    bool itemGiven_ = false;
    // The item as given (or as last saved), before create options and
    // defaults: a save writes what differs from it onto the stored row.
    std::shared_ptr<TQMItem> loadedValues_;
    // The section defaults set on the item: not its user's change, so each
    // lands only where the stored field still holds the loaded value.
    fnd::Dictionary defaults_;
    std::map<std::string, std::string> classByReuseIdentifier_;
    std::map<std::string, fnd::Size> sizesNeeded_;
    TQKEvent::Token closeEventListener_;
    std::weak_ptr<TQKCollectionView> collectionView_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_, deleteButton_, saveButton_;
};

}  // namespace tq
