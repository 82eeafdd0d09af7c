#pragma once
// Shows one item as an accordion of sections built from a form definition
// ("DetailForm"), in a viewing and an editing mode, above a toolbar (Edit;
// or Cancel, Delete when offered, Save). Every change made in edit mode goes
// into one named store transaction, whose name is the next number of the
// "transactionId" sequence in base 36 (a generated identifier when the
// sequence has none). One id is drawn per construction; entering edit mode
// with no transaction open draws and begins a new one, and entering it again
// while one is open keeps it, so what cells queued is not lost.
//
// Save asks every section cell (hidden and collapsed ones too), saves the
// base item through the transaction and leaves edit mode; a commit that
// fails shows "Error" with "The changes could not be saved.", runs no
// callback and keeps edit mode and the open transaction. Save is off and the
// screen takes no input while a save runs. A "performOnSave" result item
// takes the place of the item to save. Cancel rolls back, tells didCancel
// with the user's values, then puts back the values of the last set or save
// in the fields the form changed; the others keep their very values.
// With transact YES a form destroyed with its transaction open rolls it back;
// with transact NO the transaction is the caller's.
//
// Section positions (title taps, heights) are positions among the visible
// sections, recomputed at every call. A definition builds at most
// FormKeys::kMaxSections sections, and a field-value section shows at most
// TQKFieldValueCollectionViewCell::kMaxShownFields fields, so a synced
// definition of any size lays out in bounded work. Its interface, "TQKFormViewController"
// in the framework bundle, is built in code: a 320 x 480 root, the accordion
// above a 44-point toolbar whose height is a layout constraint.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/accordion/TQKAccordionView.h"
#include "forms/formview/CellBridge.h"
#include "foundation/ObserverToken.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class BarButtonItem;
class LayoutConstraint;
class Toolbar;
}  // namespace ui

namespace tq {

class TQMItem;
class TQKEditDetailCollectionViewCell;

class TQKFormViewController : public ui::ViewController,
                              public TQKAccordionViewDataSource,
                              public TQKAccordionViewDelegate,
                              public CellBridgeDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKFormViewController";
    static constexpr double kToolbarHeight = 44;
    static constexpr double kAnimationSeconds = 0.3;

    using ButtonCallback = std::function<void(ui::BarButtonItem* button, const std::shared_ptr<TQMItem>& item)>;

    // nibName empty: the form's own interface.
    TQKFormViewController(const std::string& nibName = kInterfaceName, std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQKFormViewController() override;
    static void registerInterface();

    // Set by the creator before the view loads.
    const std::shared_ptr<TQMItem>& form() const { return form_; }
    void setForm(std::shared_ptr<TQMItem> form) { form_ = std::move(form); }
    const std::shared_ptr<TQMItem>& item() const { return item_; }
    // Also keeps a copy as originalItem; none leaves originalItem alone.
    void setItem(std::shared_ptr<TQMItem> item);
    const std::shared_ptr<TQMItem>& originalItem() const { return originalItem_; }
    bool deleteButtonEnabled() const { return deleteButtonEnabled_; }
    void setDeleteButtonEnabled(bool v) { deleteButtonEnabled_ = v; }
    bool transact() const { return transact_; }
    void setTransact(bool v) { transact_ = v; }
    bool autoDismiss() const { return autoDismiss_; }
    void setAutoDismiss(bool v) { autoDismiss_ = v; }
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool v) { autoEdit_ = v; }
    bool executeCreateOptions() const { return executeCreateOptions_; }
    void setExecuteCreateOptions(bool v) { executeCreateOptions_ = v; }
    const std::string& transactionId() const { return transactionId_; }
    void setTransactionId(std::string id) { transactionId_ = std::move(id); }
    const std::map<std::int64_t, double>& heightNeededByIndex() const { return heightNeededByIndex_; }
    const std::map<std::int64_t, bool>& wasLoadedByIndex() const { return wasLoadedByIndex_; }
    void setDidSave(ButtonCallback c) { didSave_ = std::move(c); }
    void setDidCancel(ButtonCallback c) { didCancel_ = std::move(c); }
    void setDidDelete(ButtonCallback c) { didDelete_ = std::move(c); }
    void setDidPressMenu(ButtonCallback c) { didPressMenu_ = std::move(c); }
    void setShouldClose(ButtonCallback c) { shouldClose_ = std::move(c); }
    int drawerMode() const { return drawerMode_; }
    void setDrawerMode(int mode) { drawerMode_ = mode; }
    bool performLocalQueries() const { return performLocalQueries_; }
    void setPerformLocalQueries(bool v) { performLocalQueries_ = v; }
    const std::optional<std::string>& functionType() const { return functionType_; }
    void setFunctionType(std::optional<std::string> t) { functionType_ = std::move(t); }
    bool _disableEdit() const { return disableEditOwn_; }
    void set_disableEdit(bool v) { disableEditOwn_ = v; }
    // The own lock, else the form's "disableEdit" when a Boolean, else NO.
    bool disableEdit() const;
    void setDisableEdit(bool v) { disableEditOwn_ = v; }
    bool hasUserModified() const { return hasUserModified_; }
    bool hasUnsavedChanges() const { return hasUserModified_; }
    bool isSaving() const { return saving_; }
    bool transactionOpen() const { return transactionOpen_; }

    const std::shared_ptr<CellBridge>& cellDelegate() const { return cellDelegate_; }
    const std::vector<std::shared_ptr<TQKAccordionSectionConfig>>& sections() const { return sections_; }
    std::shared_ptr<TQKAccordionView> accordionView() const { return accordionView_.lock(); }
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> toolbarHeightConstraint() const { return toolbarHeightConstraint_.lock(); }
    const std::shared_ptr<ui::View>& currentFirstResponder() const { return currentFirstResponder_; }
    const std::optional<fnd::Size>& keyboardSize() const { return keyboardSize_; }
    // The bar item of the toolbar with that system kind, or titled so.
    std::shared_ptr<ui::BarButtonItem> toolbarItem(const std::string& titleOrKind) const;

    void viewDidLoad() override;
    void loadConfiguration(const std::shared_ptr<TQMItem>& form);

    // Sections on screen.
    std::vector<std::shared_ptr<TQKAccordionSectionConfig>> visibleSections();
    std::int64_t numberOfSections() override;
    std::shared_ptr<TQKAccordionSectionConfig> configForSection(std::int64_t index) override;
    void didPressTitle(std::int64_t index) override;
    void reloadData(bool animated);
    void refresh();
    void reloadRow(std::int64_t index);
    void collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell& cell,
                                                   const std::shared_ptr<ui::View>& view) override;
    void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size, bool scroll) override;
    void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell, const std::shared_ptr<TQMItem>& item,
                                         const std::vector<std::string>& fields) override;

    // Editing and saving.
    void setEditing(bool editing, bool animated = false) override;
    void setAllExpanded(bool expanded);
    void editButtonPressed(ui::BarButtonItem* sender);
    void saveButtonPressed(ui::BarButtonItem* sender);
    void performTransactAndSave(const std::shared_ptr<TQMItem>& itemToSave, ui::BarButtonItem* sender);
    void cancelButtonPressed(ui::BarButtonItem* sender);
    void deleteButtonPressed(ui::BarButtonItem* sender);
    void closeButtonPressed(ui::BarButtonItem* sender);
    void menuButtonPressed(ui::BarButtonItem* sender);

    void setOutlets(std::shared_ptr<TQKAccordionView> accordion, std::shared_ptr<ui::Toolbar> toolbar,
                    std::shared_ptr<ui::LayoutConstraint> toolbarHeight);

  private:
    std::shared_ptr<TQKFormViewController> self();
    std::shared_ptr<TQKAccordionSectionConfig> createSection(const std::shared_ptr<TQMItem>& sectionItem);
    std::shared_ptr<ui::View> getView(const std::string& kind);
    std::vector<std::shared_ptr<ui::BarButtonItem>> toolBarButtons(bool editing);
    void keyboardWillShow(const fnd::Value& userInfo);
    void keyboardWillHide();
    void setBusy(bool busy);
    void showCommitFailure();

    std::weak_ptr<TQKAccordionView> accordionView_;
    std::weak_ptr<ui::Toolbar> toolbar_;
    std::weak_ptr<ui::LayoutConstraint> toolbarHeightConstraint_;
    std::shared_ptr<CellBridge> cellDelegate_ = std::make_shared<CellBridge>();
    std::vector<std::shared_ptr<TQKAccordionSectionConfig>> sections_;
    std::shared_ptr<TQMItem> form_;
    std::shared_ptr<TQMItem> originalItem_;
    bool deleteButtonEnabled_ = false;
    bool transact_ = true;
    bool autoDismiss_ = true;
    bool autoEdit_ = false;
    bool executeCreateOptions_ = false;
    std::string transactionId_;
    bool transactionOpen_ = false;
    std::map<std::int64_t, double> heightNeededByIndex_;
    std::map<std::int64_t, bool> wasLoadedByIndex_;
    ButtonCallback didSave_, didCancel_, didDelete_, didPressMenu_, shouldClose_;
    int drawerMode_ = 0;
    bool performLocalQueries_ = false;
    std::optional<std::string> functionType_;
    fnd::ObserverToken keyboardWillShowObserver_;
    fnd::ObserverToken keyboardWillBeHiddenObserver_;
    std::shared_ptr<ui::View> currentFirstResponder_;
    std::optional<fnd::Size> keyboardSize_;
    bool hasUserModified_ = false;
    std::shared_ptr<TQMItem> item_;
    bool disableEditOwn_ = false;
    bool saving_ = false;
};

}  // namespace tq
