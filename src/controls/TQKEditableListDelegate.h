/*
 * Tells the owner of an editable list what the user did to its lines. A single edit is reported by
 * its own method with the row concerned, and the controller then follows it with
 * editableListValuesDidChange, which carries the whole list. The owner names the reports it wants
 * through implements().
 */
#pragma once
// What a TQKEditableListViewController tells its owner; all optional (see
// implements()). Index paths are rows of section 0.
#include <string>

#include "foundation/IndexPath.h"
#include "foundation/Value.h"

namespace tq {

class TQKEditableListViewController;

class TQKEditableListDelegate {
  public:
    // Each value is a bit of its own, so they are combined with |: wanting removals and moves
    // gives 8 | 16 = 24.
    enum Optional : unsigned {
        ValuesDidChange = 1,
        DidChangeValue = 2,
        DidInsertValue = 4,
        DidRemoveRow = 8,
        DidMoveRow = 16,
        DidSelectValue = 32,
        DidEndEditing = 64,
    };
    virtual ~TQKEditableListDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void editableListValuesDidChange(TQKEditableListViewController&, const fnd::Array& lines) { (void)lines; }
    virtual void editableListDidChangeValue(TQKEditableListViewController&, const std::string& value,
                                            const fnd::IndexPath& path) {
        (void)value, (void)path;
    }
    // `path` is the line on which Return was pressed; the new line follows it.
    virtual void editableListDidInsertValue(TQKEditableListViewController&, const std::string& value,
                                            const fnd::IndexPath& path) {
        (void)value, (void)path;
    }
    // The line has already left the list, so the path tells where it was.
    virtual void editableListDidRemoveRow(TQKEditableListViewController&, const fnd::IndexPath& path) { (void)path; }
    virtual void editableListDidMoveRow(TQKEditableListViewController&, const fnd::IndexPath& from,
                                        const fnd::IndexPath& to) {
        (void)from, (void)to;
    }
    // Sent also when a tap takes the selection away; the value is empty if the row lies outside
    // the list.
    virtual void editableListDidSelectValue(TQKEditableListViewController&, const fnd::Value& value,
                                            const fnd::IndexPath& path) {
        (void)value, (void)path;
    }
    virtual void editableListDidEndEditing(TQKEditableListViewController&) {}
};

}  // namespace tq
