#pragma once
// The section cell of the kind "BlockFieldValue": the block items of one
// field of the form's item ("blockField"), one field-value row each. A field
// of data type "block" holds one block item; any other holds a list. While
// editing, the user adds a block at the top or bottom of a list, removes one
// after a confirmation, and scans a code to find a block and set its fields.
//
// Lists are values here: after every add and remove the list is written back
// into the form's item, which therefore always holds the current list. Each
// add, removal and scan that set fields reports collectionViewCellDidModifyItem
// with the form's item, so a host sees unsaved block edits. The block shown
// for an empty single-block field is made up for the screen: it goes into
// the item only once its user changed it.
//
// Its interface, "TQKBlockFieldValueCollectionViewCell" in the framework
// bundle, is built in code: a 320 x 132 cell with the title label at (8, 0,
// 304, 30), the top toolbar at (0, 30, 320, 44) and the bottom toolbar at
// (0, 88, 320, 44), each holding an add item, a flexible space and a camera
// item, and the hidden scan hint bar. Rows are 32-point "Remove" buttons
// apart; a row has a light grey bottom border 3 wide.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKCaptureViewControllerDelegate.h"
#include "forms/TQKEditDetailCollectionViewCell.h"

namespace ui {
class BarButtonItem;
class Button;
class Label;
class Toolbar;
}  // namespace ui

namespace tq {

class TQKFieldValueCollectionViewCell;
class TQKInsetLabel;
class TQMSchemaField;

class TQKBlockFieldValueCollectionViewCell : public TQKEditDetailCollectionViewCell,
                                             public TQKEditDetailCollectionViewCellDelegate,
                                             public TQKCaptureViewControllerDelegate {
  public:
    static constexpr const char* kReuseIdentifier = "BlockFieldValue";
    static constexpr const char* kInterfaceName = "TQKBlockFieldValueCollectionViewCell";
    static constexpr double kToolbarHeight = 44;
    static constexpr double kRemoveButtonHeight = 32;
    static constexpr double kTitleHeight = 30;
    static constexpr double kScanInset = 15;
    static constexpr std::int64_t kDefaultMaxBlocks = 999;

    TQKBlockFieldValueCollectionViewCell();
    static void registerInterface();
    static std::shared_ptr<TQKBlockFieldValueCollectionViewCell> fromInterface();

    struct Outlets {
        std::shared_ptr<ui::Label> title;
        std::shared_ptr<ui::Toolbar> topToolbar, bottomToolbar;
        std::shared_ptr<ui::BarButtonItem> topAdd, bottomAdd, topCamera, bottomCamera;
        std::shared_ptr<TQKInsetLabel> scanLabel;
    };
    void setOutlets(const Outlets& outlets) { outlets_ = outlets; }
    const Outlets& outlets() const { return outlets_; }

    bool editDisabled() const { return editDisabled_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    // Row cells and remove buttons by block position; none marks a slot the
    // next layout fills.
    const std::vector<std::shared_ptr<TQKFieldValueCollectionViewCell>>& fieldValueViews() const { return rows_; }
    const std::vector<std::shared_ptr<ui::Button>>& removeButtons() const { return removeButtons_; }

    std::string blockField() const;
    std::optional<fnd::Dictionary> createOptions() const;
    // None when absent or when its visibility clause fails for the item.
    std::optional<fnd::Dictionary> scanAction() const;
    bool hasScanLabel() const;
    std::shared_ptr<TQMSchemaField> blockSchemaField();
    bool isSingleBlock();
    // What the rows show; writes nothing.
    fnd::Array readOnlyBlockList();
    // The list adding, removing and scanning change, written back into the
    // form's item unless editing is disabled.
    fnd::Array blockList();
    float contentStartHeight();

    // Section cell.
    void setItem(std::shared_ptr<TQMItem> item) override;
    void setEditing(bool editing) override;
    void refresh() override;
    fnd::Size sizeNeeded() const override;
    void sizeToFit();
    void layoutSubviews() override;
    bool editDetailViewController(TQKEditDetailViewController* controller, const std::string& transactionId,
                                  std::string& message) override;

    // Actions.
    void topAddButtonPressed() { addBlock(true); }
    void bottomAddButtonPressed() { addBlock(false); }
    void topCameraButtonPressed() { startScanning(); }
    void bottomCameraButtonPressed() { startScanning(); }
    void removeBlockAtIndex(std::size_t index);
    void startScanning();
    void closeScanInterface();
    void didScanValue(const std::string& code, TQKCaptureViewController& reader);

    // Reader delegate.
    void captureViewControllerDidCancel(TQKCaptureViewController& reader) override;
    void captureViewController(TQKCaptureViewController& reader, const std::string& value,
                               const std::string& type) override;

    // Row delegate.
    void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size,
                                               bool scroll) override;
    void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell, const std::shared_ptr<TQMItem>& item,
                                         const std::vector<std::string>& fields) override;
    bool implementsDidChangeFirstResponder() const override { return true; }
    void collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell& cell,
                                                   const std::shared_ptr<ui::View>& view) override;

  private:
    void initialLayout();
    void addBlock(bool top);
    void confirmRemoval(ui::Button& button);
    std::shared_ptr<TQMItem> newBlockItem();
    void applyScan(const std::shared_ptr<TQMItem>& block, const fnd::Array& setFields, const std::string& field);
    void reportModified(const std::shared_ptr<TQMItem>& item, const std::vector<std::string>& fields);
    void storeSingleBlock();
    std::shared_ptr<TQKBlockFieldValueCollectionViewCell> self() {
        return std::static_pointer_cast<TQKBlockFieldValueCollectionViewCell>(shared_from_this());
    }

    Outlets outlets_;
    bool editDisabled_ = false;
    bool hasDoneInitialLayout_ = false;
    float lastHeight_ = 0;
    std::vector<std::shared_ptr<TQKFieldValueCollectionViewCell>> rows_;
    std::vector<std::shared_ptr<ui::Button>> removeButtons_;
    fnd::Array blockList_;
    std::shared_ptr<TQMSchemaField> blockSchemaField_;
    std::map<std::string, std::shared_ptr<TQMItem>> blockItemsByField_;
    bool userModified_ = false;  // the user changed a block here (since setItem)
    std::shared_ptr<TQKCaptureViewController> reader_;
};

}  // namespace tq
