#pragma once
// A survey answer button whose title is edited in place: a double tap (when
// editable) lays a TQKEditableLabel over the button with the title's text,
// in the title's font and place, and a delete dot ("delete_dot", 22 wide at
// x 10) at its left edge; every accepted change becomes the title. An
// editable button never shows the pressed state; its border stays
// "TQKStandardColorBlue". One that is not editable shows
// "surveyQuestionButtonHighlightColor" while pressed.
//
// Removing the button when the dot is tapped is the delegate's business.
// Main thread only.
#include <memory>

#include "controls/TQKEditableButtonDelegate.h"
#include "controls/TQKEditableLabel.h"
#include "ui/Button.h"
#include "ui/TapGesture.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQKEditableButton : public TQCButton, public TQKEditableLabelDelegate {
  public:
    TQKEditableButton();
    explicit TQKEditableButton(const fnd::Rect& frame);

    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;
    // Shows the edit label over the title and opens it for typing.
    bool becomeFirstResponder() override;
    void positionDeleteButton();
    void doubleTap();
    void deleteButtonPressed();

    unsigned implements() const override { return DidChange | DidEndEditing; }
    void editableLabelDidChange(TQKEditableLabel& label) override;
    void editableLabelDidEndEditing(TQKEditableLabel& label) override;

    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool deleteHidden() const { return deleteHidden_; }
    void setDeleteHidden(bool hidden) { deleteHidden_ = hidden; }
    bool hasDoneFirstLayout() const { return hasDoneFirstLayout_; }
    std::shared_ptr<TQKEditableButtonDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKEditableButtonDelegate> delegate) { tqkDelegate_ = std::move(delegate); }
    const std::shared_ptr<TQKEditableLabel>& editLabel() const { return editLabel_; }
    const std::shared_ptr<ui::TapGesture>& doubleTapRecognizer() const { return doubleTapRecognizer_; }
    const std::shared_ptr<ui::Button>& deleteButton() const { return deleteButton_; }

  protected:
    void setup() override;

  private:
    void initialLayout();

    bool editable_ = false;
    bool deleteHidden_ = false;
    bool hasDoneFirstLayout_ = false;
    std::weak_ptr<TQKEditableButtonDelegate> tqkDelegate_;
    std::shared_ptr<TQKEditableLabel> editLabel_;
    std::shared_ptr<ui::TapGesture> doubleTapRecognizer_;
    std::shared_ptr<ui::Button> deleteButton_;
};

}  // namespace tq
