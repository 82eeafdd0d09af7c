/*
 * Runs a table of text lines that is either a pick list or, when editable, a list edited in place.
 * Table and Fields pass the table's and the text fields' callbacks to the controller, which
 * changes lines_, then the table, then tells the delegate. A double tap puts the table into
 * editing, where cells carry text fields; Return adds a line, backspace in an empty line removes
 * it, and focusRow moves the typing along. A touch outside ends editing. lines_ may be shared with
 * the owner, so edits reach the owner's array directly.
 */
#include "controls/TQKEditableListViewController.h"

#include "controls/EditableBorder.h"
#include "controls/KeyButtonImages.h"
#include "controls/TQKEditableTouch.h"
#include "controls/TQKTextFieldCell.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "ui/Autoresizing.h"
#include "ui/Keyboard.h"
#include "ui/Layer.h"
#include "ui/ScrollView.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// A line's text: a dimension's or enumeration's display text, a string as it
// is, nothing for anything else.
std::string editableListText(const fnd::Value& line) {
    if (line.isString()) return line.string();
    if (auto dimension = line.objectAs<TQMDimension>()) return dimension->stringValue();
    if (auto enumeration = line.objectAs<TQMEnumeration>()) return enumeration->stringValue();
    return {};
}

fnd::IndexPath editableListRow(std::uint64_t row) { return fnd::IndexPath::forRow(row, 0); }

}  // namespace

// Stands between the table view and the controller, answering both as data source and as delegate.
// It keeps only a reference to the list, so the rows have a single home in lines_.
class TQKEditableListViewController::Table : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    explicit Table(TQKEditableListViewController& list) : list_(list) {}
    std::uint64_t implements() const override {
        // One override serves both interfaces, so the bits of both go into the same value.
        return TableViewDataSource::CommitEditingStyle | TableViewDataSource::CanMoveRow | TableViewDataSource::MoveRow |
               TableViewDelegate::DidSelectRow | TableViewDelegate::EditingStyleForRow |
               TableViewDelegate::ShouldIndentWhileEditing;
    }
    int numberOfRows(ui::TableView&, int) override { return int(list_.lineCount()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return list_.cellForRow(table, path);
    }
    bool canMoveRow(ui::TableView&, const fnd::IndexPath&) override { return true; }
    void moveRow(ui::TableView&, const fnd::IndexPath& from, const fnd::IndexPath& to) override { list_.moveRow(from, to); }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const fnd::IndexPath& path) override {
        // Delete is the only style editingStyleForRow offers, so other styles are ignored.
        if (style == ui::TableViewCellEditingStyle::Delete) list_.commitDelete(path);
    }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override { list_.didSelectRow(path); }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const fnd::IndexPath&) override {
        return ui::TableViewCellEditingStyle::Delete;
    }
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }

  private:
    TQKEditableListViewController& list_;
};

// Takes the reports of the text fields in all editing cells. Backspace arrives as a pair of calls,
// before and after the deletion, and the controller uses that pair to recognise the keystroke that
// removed a line.
class TQKEditableListViewController::Fields : public ui::TextFieldDelegate, public TQKTextFieldDelegate {
  public:
    explicit Fields(TQKEditableListViewController& list) : list_(list) {}
    bool shouldBeginEditing(ui::TextField& field) override { return list_.fieldShouldBeginEditing(field); }
    bool shouldChangeCharacters(ui::TextField& field, fnd::Range range, const std::string& replacement) override {
        return list_.fieldShouldChange(field, range, replacement);
    }
    bool shouldReturn(ui::TextField& field) override { return list_.fieldShouldReturn(field); }
    void didEndEditing(ui::TextField&) override {}
    unsigned implements() const override { return TQKTextFieldDelegate::WillDelete | TQKTextFieldDelegate::DidDelete; }
    void textFieldWillDelete(TQKTextField& field) override { list_.fieldWillDelete(field); }
    // The keystroke is over, so fieldShouldChange may accept changes from this field again.
    void textFieldDidDelete(TQKTextField&) override { list_.removedLineField_ = nullptr; }

  private:
    TQKEditableListViewController& list_;
};

TQKEditableListViewController::TQKEditableListViewController()
    : table_(std::make_shared<Table>(*this)), fields_(std::make_shared<Fields>(*this)) {}

TQKEditableListViewController::~TQKEditableListViewController() {
    // Both observer blocks hold a bare pointer to the controller and must not outlive it. The
    // tokens exist only if the list was editable when its view loaded.
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (keyboardDidHideObserver_) center.removeObserver(*keyboardDidHideObserver_);
    if (deselectObserver_) center.removeObserver(*deselectObserver_);
}

void TQKEditableListViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();
    emptyLabel_ = std::make_shared<ui::Label>(fnd::Rect{0, 0, 0, 0});
    emptyLabel_->setText(kEmptyText);
    emptyLabel_->setTextAlignment(gfx::TextAlignment::Center);
    emptyLabel_->setTextColor(gfx::Color::white(0));
    // The label is raised above the table, so it has to let touches through to what lies below.
    emptyLabel_->setUserInteractionEnabled(false);
    emptyLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(emptyLabel_);

    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    root->addSubview(tableView_);
    // Two kinds of cell are registered, a plain one and one with a text field. cellForRow chooses
    // by the table's editing state, which is why doubleTap and editableTouch reload the table
    // after changing that state.
    tableView_->registerCell(kLineCell, [] {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kLineCell);
    });
    tableView_->registerCell(kEditLineCell, [] {
        return std::make_shared<TQKTextFieldCell>(ui::TableViewCellStyle::Default, kEditLineCell);
    });
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(table_));
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(table_));
    tableView_->setEditing(false);
    tableView_->setDelaysContentTouches(true);
    tableView_->setScrollEnabled(scrollEnabled_);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->reloadData();
    root->setClipsToBounds(true);

    // editable_ is read here once for the recognizers and observers, so it has to be set before
    // the view loads.
    if (editable_) {
        // The single tap does not wait for the double tap here.
        tapRecognizer_ = std::make_shared<ui::TapGesture>();
        tapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { tap(recognizer); });
        doubleTapRecognizer_ = std::make_shared<ui::TapGesture>();
        doubleTapRecognizer_->setNumberOfTapsRequired(2);
        doubleTapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { doubleTap(recognizer); });
        root->addGestureRecognizer(tapRecognizer_);
        root->addGestureRecognizer(doubleTapRecognizer_);
        setBorder();
        auto& center = fnd::NotificationCenter::defaultCenter();
        keyboardDidHideObserver_ = center.addObserver(ui::Keyboard::kDidHideNotification, fnd::Value(), nullptr,
                                                      [this](const fnd::Notification&) { keyboardDidHide(); });
        deselectObserver_ = center.addObserver(kTQKEditableTouchNotification, fnd::Value(), nullptr,
                                               [this](const fnd::Notification& n) { editableTouch(n); });
    }
    updateEmptyLabel();
}

void TQKEditableListViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    tableView_->setFrame(view()->bounds());
    // The label was made with an empty frame and gets its real size here.
    emptyLabel_->setFrame(view()->bounds());
}

void TQKEditableListViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Sends the list as it stands when the screen goes away, whether or not anything was changed.
    reportValuesChanged();
}

void TQKEditableListViewController::setEditing(bool editing, bool animated) {
    ui::ViewController::setEditing(editing, animated);
    if (tableView_) tableView_->setEditing(editing, animated);
}

void TQKEditableListViewController::setLines(Lines lines) {
    // The array is shared, not copied, so later edits change the caller's own list. The table is
    // not reloaded here; that takes a call to reloadData.
    lines_ = std::move(lines);
    updateEmptyLabel();
}

void TQKEditableListViewController::reloadData() {
    if (tableView_) tableView_->reloadData();
}

void TQKEditableListViewController::updateEmptyLabel() {
    // Lines may be set before the view has loaded; viewDidLoad calls this again once the label
    // exists.
    if (!emptyLabel_) return;
    emptyLabel_->setHidden(lineCount() > 0);
    view()->bringSubviewToFront(emptyLabel_.get());
}

void TQKEditableListViewController::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    if (tableView_) tableView_->setScrollEnabled(enabled);
}

void TQKEditableListViewController::setBorder() {
    applyEditableBorder(view()->layer(), editable_, selected_);
}

void TQKEditableListViewController::touchTest(fnd::Point point) {
    // The view's frame is in its superview's coordinates, so callers must give the point in those
    // too.
    selected_ = view()->frame().contains(point);
    setBorder();
}

void TQKEditableListViewController::tap(ui::GestureRecognizer& recognizer) {
    touchTest(recognizer.location(view()->superview()));
    setBorder();
}

void TQKEditableListViewController::doubleTap(ui::GestureRecognizer& recognizer) {
    if (!editable_) return;
    // An empty list gets one empty line, in the owner's own list when there is one.
    if (!lines_) lines_ = std::make_shared<fnd::Array>();
    if (lines_->empty()) lines_->push_back(fnd::Value(""));
    // Editing goes on before the reload so that cellForRow hands out cells with text fields, and
    // the layout makes those cells exist before one is looked up below.
    tableView_->setEditing(true, false);
    updateEmptyLabel();
    tableView_->reloadData();
    tableView_->layoutIfNeeded();
    selected_ = true;
    setBorder();
    auto path = tableView_->indexPathForRowAt(recognizer.location(tableView_.get()));
    // A tap below the last row opens the last line: with 3 lines that is row 2. The list has at
    // least one line by now, so the subtraction cannot go below zero.
    if (!path) path = editableListRow(lineCount() - 1);
    if (auto* cell = dynamic_cast<TQKTextFieldCell*>(tableView_->cellForRow(*path))) {
        cell->textField()->becomeFirstResponder();
        // While a line is being typed in, taps belong to its text field. keyboardDidHide turns the
        // double tap on again, and editableTouch turns on both.
        tapRecognizer_->setEnabled(false);
        doubleTapRecognizer_->setEnabled(false);
    }
}

void TQKEditableListViewController::setSelectedForCell(bool selected, ui::TableViewCell& cell) {
    cell.imageView().setImage(keyButtonImageNamed(selected ? "surveyBullet-selected" : "surveyBullet-notSelected"));
}

void TQKEditableListViewController::clearSelection() {
    // Selecting the selected row again deselects it, so this also redraws the row and reports to
    // the delegate. Like any selection it does nothing while editing or on an editable list.
    if (selectedIndexPath_) didSelectRow(*selectedIndexPath_);
}

std::shared_ptr<ui::TableViewCell> TQKEditableListViewController::cellForRow(ui::TableView& table,
                                                                            const fnd::IndexPath& path) {
    // A row beyond the list gives an empty text instead of reading past the end.
    const std::string text = path.row() < lineCount() ? editableListText((*lines_)[path.row()]) : std::string();
    std::shared_ptr<ui::TableViewCell> cell;
    bool bullet = false;
    if (table.isEditing()) {
        cell = table.dequeue(kEditLineCell);
        if (auto* row = dynamic_cast<TQKTextFieldCell*>(cell.get())) {
            row->textField()->setText(text);
            row->textField()->setTqkDelegate(std::static_pointer_cast<TQKTextFieldDelegate>(fields_));
            row->textField()->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(fields_));
        }
    } else {
        cell = table.dequeue(kLineCell);
        if (cell) cell->textLabel().setText(text);
        bullet = selectedIndexPath_ && selectedIndexPath_->row() == path.row();
    }
    if (!cell) return cell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Set for both states, because a reused cell still carries the bullet of its earlier row.
    setSelectedForCell(bullet, *cell);
    return cell;
}

void TQKEditableListViewController::didSelectRow(const fnd::IndexPath& path) {
    if (isEditing() || editable_) return;
    std::vector<fnd::IndexPath> reload{path};
    // Tapping toggles, with at most one row selected. With row 1 selected, a tap on row 3 selects
    // 3 and redraws both 3 and 1; a second tap on row 3 clears the selection and redraws only 3.
    if (selectedIndexPath_ && selectedIndexPath_->row() == path.row()) {
        selectedIndexPath_.reset();
    } else {
        if (selectedIndexPath_) reload.push_back(*selectedIndexPath_);
        selectedIndexPath_ = path;
    }
    tableView_->reloadRows(reload, ui::TableViewRowAnimation::None);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidSelectValue))
        delegate->editableListDidSelectValue(*this, path.row() < lineCount() ? (*lines_)[path.row()] : fnd::Value(),
                                             path);
}

void TQKEditableListViewController::commitDelete(const fnd::IndexPath& path) {
    if (path.row() >= lineCount()) return;
    // The line leaves the list before the table is told, so numberOfRows already gives the new
    // count when the table asks.
    lines_->erase(lines_->begin() + std::ptrdiff_t(path.row()));
    tableView_->deleteRows({path}, ui::TableViewRowAnimation::Automatic);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidRemoveRow))
        delegate->editableListDidRemoveRow(*this, path);
    reportValuesChanged();
    updateEmptyLabel();
}

void TQKEditableListViewController::moveRow(const fnd::IndexPath& from, const fnd::IndexPath& to) {
    if (from.row() >= lineCount() || to.row() >= lineCount()) return;
    fnd::Value line = (*lines_)[from.row()];
    lines_->erase(lines_->begin() + std::ptrdiff_t(from.row()));
    // The target is the position after the removal. Moving row 0 to row 2 in A, B, C first leaves
    // B, C and then inserts at 2, giving B, C, A. Because the target was below the old count, it
    // is at most the end of the shortened list.
    lines_->insert(lines_->begin() + std::ptrdiff_t(to.row()), line);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidMoveRow))
        delegate->editableListDidMoveRow(*this, from, to);
    reportValuesChanged();
}

// Looks the row up through the cell around the field each time, since cells are reused and rows
// shift as lines come and go. Gives none when the field is in no cell or the table has no row for
// that cell.
std::optional<fnd::IndexPath> TQKEditableListViewController::rowOfField(ui::TextField& field) const {
    auto* cell = ViewTQKExtensions::cell(field);
    if (!cell || !tableView_) return std::nullopt;
    return tableView_->indexPathForCell(*cell);
}

bool TQKEditableListViewController::fieldShouldBeginEditing(ui::TextField& field) {
    if (auto path = rowOfField(field)) {
        std::weak_ptr<ui::TableView> weakTable = tableView_;
        const fnd::IndexPath row = *path;
        // The scroll runs later on the main queue. By then the table may be gone or have fewer
        // rows, hence the weak pointer and the fresh check of the row count.
        fnd::DispatchQueue::main()->async([weakTable, row] {
            if (auto table = weakTable.lock(); table && row.row() < std::uint64_t(table->numberOfRows(0)))
                table->scrollToRow(row, ui::TableViewScrollPosition::Bottom, false);
        });
    }
    return true;
}

bool TQKEditableListViewController::fieldShouldChange(ui::TextField& field, fnd::Range range,
                                                      const std::string& replacement) {
    // The backspace that removed a line edits nothing else, even when its
    // field has meanwhile been reused for another row.
    if (&field == removedLineField_) return false;
    auto path = rowOfField(field);
    if (!path || path->row() >= lineCount()) return false;
    // The field still shows the old text, so the new one is worked out here: "cat" with location
    // 1, length 1 and replacement "u" gives "cut". A range reaching past the end is cut to the
    // text.
    std::u16string text = fnd::text::toUtf16(field.text());
    const std::size_t start = std::min<std::size_t>(range.location, text.size());
    text.replace(start, std::min<std::size_t>(range.length, text.size() - start), fnd::text::toUtf16(replacement));
    // The line becomes a plain string from here on, even where it held a dimension or an
    // enumeration.
    const std::string value = fnd::text::fromUtf16(text);
    (*lines_)[path->row()] = fnd::Value(value);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidChangeValue))
        delegate->editableListDidChangeValue(*this, value, *path);
    reportValuesChanged();
    return true;
}

bool TQKEditableListViewController::fieldShouldReturn(ui::TextField& field) {
    auto path = rowOfField(field);
    if (!path) return true;
    // Raised whenever a line is added or removed from the keyboard and the focus moves;
    // keyboardDidHide lowers it.
    delayResignResponder_ = true;
    field.resignFirstResponder();
    // The new line goes directly below the current one: Return on row 0 inserts at 1, and on the
    // last of 3 lines it inserts at 3, the end of the list.
    const std::uint64_t next = std::min<std::uint64_t>(path->row() + 1, lineCount());
    lines_->insert(lines_->begin() + std::ptrdiff_t(next), fnd::Value(""));
    tableView_->insertRows({editableListRow(next)}, ui::TableViewRowAnimation::None);
    focusRow(next);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidInsertValue))
        delegate->editableListDidInsertValue(*this, "", *path);
    reportValuesChanged();
    return true;
}

void TQKEditableListViewController::fieldWillDelete(TQKTextField& field) {
    // This runs before the backspace takes effect, so an empty text means the line was empty
    // already. Deleting the last character of a line therefore keeps the line, and only the next
    // backspace removes it.
    if (!field.text().empty()) return;
    auto path = rowOfField(field);
    if (!path || path->row() >= lineCount()) return;
    delayResignResponder_ = true;
    // Set before the row is deleted, since the table may give the field to another row while the
    // same keystroke is still being handled. The pointer is only compared, in fieldShouldChange,
    // and textFieldDidDelete clears it.
    removedLineField_ = &field;
    const std::uint64_t row = path->row();
    lines_->erase(lines_->begin() + std::ptrdiff_t(row));
    tableView_->deleteRows({*path}, ui::TableViewRowAnimation::None);
    // Typing goes on in the line above; when the first line is removed there is none, and the
    // focus is not moved.
    if (row > 0) focusRow(row - 1);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidRemoveRow))
        delegate->editableListDidRemoveRow(*this, editableListRow(row));
    reportValuesChanged();
}

void TQKEditableListViewController::focusRow(std::uint64_t row) {
    // Cells exist only for rows on screen: bring the row into view first, in
    // the table and in every scroll view around it (a form's).
    const auto path = editableListRow(row);
    // Rows may just have been inserted or deleted, so the table is laid out before the row's place
    // is used.
    tableView_->layoutIfNeeded();
    tableView_->scrollToRow(path, ui::TableViewScrollPosition::None, false);
    const fnd::Rect rect = tableView_->rectForRow(path);
    // Starts above the table, which has already scrolled itself, and converts the row's rectangle
    // into the coordinates of each scroll view on the way up.
    for (ui::View* v = tableView_->superview(); v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(v))
            scroll->scrollRectToVisible(tableView_->convertRectTo(rect, scroll), false);
    }
    // Makes the cell for the row that has just come into view; if there is still none, the focus
    // stays where it is.
    tableView_->layoutIfNeeded();
    if (auto* cell = dynamic_cast<TQKTextFieldCell*>(tableView_->cellForRow(path)))
        cell->textField()->becomeFirstResponder();
}

void TQKEditableListViewController::keyboardDidHide() {
    updateEmptyLabel();
    // Lets a double tap open another line. The single tap stays off until a touch outside the
    // list, handled in editableTouch.
    if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled(true);
    delayResignResponder_ = false;
}

void TQKEditableListViewController::editableTouch(const fnd::Notification& notification) {
    TQKEditableTouch::assertMainThread();
    const auto point = TQKEditableTouch::location(notification, view()->superview());
    if (!point) return;
    touchTest(*point);
    // A touch inside the list only marks it as selected; what follows closes editing for a touch
    // outside.
    if (selected_) return;
    tableView_->setEditing(false, false);
    // Replaces the text field cells by plain ones, now that the table is no longer editing.
    tableView_->reloadData();
    setBorder();
    if (tapRecognizer_) tapRecognizer_->setEnabled(true);
    if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled(true);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::DidEndEditing))
        delegate->editableListDidEndEditing(*this);
}

void TQKEditableListViewController::reportValuesChanged() {
    // The conditional expression makes a temporary copy of the lines, or an empty array when there
    // is no list. The reference the delegate receives is good only during the call, so a delegate
    // that wants to keep the lines must copy them.
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableListDelegate::ValuesDidChange))
        delegate->editableListValuesDidChange(*this, lines_ ? *lines_ : fnd::Array{});
}

}  // namespace tq
