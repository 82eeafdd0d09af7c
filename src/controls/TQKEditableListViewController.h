#pragma once
// A list of answer lines as a borderless table inside a host screen.
// Answering (not editable): a tap selects a row (one at a time), a second tap
// on it clears the choice; both report. Composing (editable, read when the
// view loads): a tap selects the list, a double tap turns the rows into text
// fields with delete and reorder controls; Return opens an empty line below,
// a backspace in an empty line removes it and moves up, and a
// "TQKEditableTouchNotification" touch outside ends editing. An empty list
// shows "Double-tap to add an answer".
//
// Rules a caller keeps:
// - `lines` is the owner's own list: every insertion, removal, move and edit
//   changes it in place. An element is a string, a TQMDimension or a
//   TQMEnumeration; an edited line becomes a string.
// - Setting `lines` updates the empty label only; call reloadData to show
//   the new lines.
// - `selectedIndexPath` is a row number: it is not moved with the lines.
// Main thread only.
#include <memory>
#include <optional>

#include "controls/TQKEditableListDelegate.h"
#include "controls/TQKTextField.h"
#include "foundation/Notification.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TapGesture.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKEditableListViewController : public ui::ViewController {
  public:
    using Lines = std::shared_ptr<fnd::Array>;
    static constexpr const char* kLineCell = "lineCell";
    static constexpr const char* kEditLineCell = "editLineCell";
    static constexpr const char* kEmptyText = "Double-tap to add an answer";

    TQKEditableListViewController();
    ~TQKEditableListViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void setEditing(bool editing, bool animated = false) override;

    void reloadData();
    void updateEmptyLabel();
    void setBorder();
    // `selected` := the view's frame contains the point (superview coordinates).
    void touchTest(fnd::Point point);
    void tap(ui::GestureRecognizer& recognizer);
    void doubleTap(ui::GestureRecognizer& recognizer);
    void setSelectedForCell(bool selected, ui::TableViewCell& cell);
    void clearSelection();

    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool selected() const { return selected_; }
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool delayResignResponder() const { return delayResignResponder_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const Lines& lines() const { return lines_; }
    void setLines(Lines lines);
    const std::optional<fnd::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    std::shared_ptr<TQKEditableListDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKEditableListDelegate> delegate) { tqkDelegate_ = std::move(delegate); }
    const std::shared_ptr<ui::TapGesture>& tapRecognizer() const { return tapRecognizer_; }
    const std::shared_ptr<ui::TapGesture>& doubleTapRecognizer() const { return doubleTapRecognizer_; }
    const std::shared_ptr<ui::Label>& emptyLabel() const { return emptyLabel_; }

  private:
    class Table;
    class Fields;
    friend class Table;
    friend class Fields;

    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);
    void didSelectRow(const fnd::IndexPath& path);
    void commitDelete(const fnd::IndexPath& path);
    void moveRow(const fnd::IndexPath& from, const fnd::IndexPath& to);
    std::optional<fnd::IndexPath> rowOfField(ui::TextField& field) const;
    bool fieldShouldBeginEditing(ui::TextField& field);
    bool fieldShouldChange(ui::TextField& field, fnd::Range range, const std::string& replacement);
    bool fieldShouldReturn(ui::TextField& field);
    void fieldWillDelete(TQKTextField& field);
    void focusRow(std::uint64_t row);
    void keyboardDidHide();
    void editableTouch(const fnd::Notification& notification);
    void reportValuesChanged();
    std::size_t lineCount() const { return lines_ ? lines_->size() : 0; }

    bool editable_ = false;
    bool selected_ = false;
    bool scrollEnabled_ = false;
    bool delayResignResponder_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    Lines lines_;
    std::optional<fnd::IndexPath> selectedIndexPath_;
    std::weak_ptr<TQKEditableListDelegate> tqkDelegate_;
    std::shared_ptr<ui::TapGesture> tapRecognizer_;
    std::shared_ptr<ui::TapGesture> doubleTapRecognizer_;
    std::optional<fnd::ObserverToken> keyboardDidHideObserver_;
    std::optional<fnd::ObserverToken> deselectObserver_;
    std::shared_ptr<ui::Label> emptyLabel_;
    // The field whose backspace is removing its line, until the key is done.
    const ui::TextField* removedLineField_ = nullptr;
    std::shared_ptr<Table> table_;
    std::shared_ptr<Fields> fields_;
};

}  // namespace tq
