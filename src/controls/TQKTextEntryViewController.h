#pragma once
// A one-field screen on which a user types a single text: a caption and a
// text field, built in code (it loads no interface). It hands the text to
// didEnterTextHandler once, when it closes, and then runs donePressedHandler
// once so the caller can dismiss it; close() clears each block before
// running it, so however many of Return, the end of editing, a tap outside
// and Done occur, the text is delivered once.
//
// Shown in a popover (bare, or in a navigation bar with Cancel and Done) by
// the presentation methods, or pushed by a caller that configures it itself.
// When its view leaves the screen the field stops editing, as a field does
// when its popover goes: that end of editing delivers the text unless
// disableDoneOnDismiss is set. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Geometry.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKTextEntryViewController : public ui::ViewController, public ui::PopoverControllerDelegate {
  public:
    using TextHandler = std::function<void(const std::string& text)>;
    using DoneHandler = std::function<void(TQKTextEntryViewController& entry)>;

    enum Option : std::uint64_t {
        // The caption above the field inside the insets; else one line.
        OptionCaptionAbove = 1,
        // The field takes the keyboard once the screen has appeared.
        OptionFocusOnAppear = 2,
    };
    static constexpr double kLineHeight = 32;
    static constexpr double kFieldHeightBelowCaption = 30;
    static constexpr double kCaptionGap = 20;

    TQKTextEntryViewController();
    // A new entry screen for callers that push it themselves.
    static std::shared_ptr<TQKTextEntryViewController> textEntryViewController();

    // Bare popover from a rectangle: Return or the end of editing (also when
    // a tap outside closes the popover) delivers the text.
    static std::shared_ptr<TQKTextEntryViewController> presentTextEntryWithLabel(
        const std::string& label, const std::string& text, const fnd::Rect& rect,
        const std::shared_ptr<ui::View>& view, unsigned arrows, TextHandler completion);
    // In a navigation bar with Cancel and Done; only Done delivers.
    static std::shared_ptr<TQKTextEntryViewController> presentNavTextEntryWithLabel(
        const std::string& label, const std::string& text, const fnd::Rect& rect,
        const std::shared_ptr<ui::View>& view, unsigned arrows, TextHandler completion);
    // In a navigation bar with Cancel and Done from a bar item: Done, Return
    // and the end of editing deliver; Cancel delivers nothing.
    static std::shared_ptr<TQKTextEntryViewController> presentTextEntryWithLabel(
        const std::string& label, const std::string& text, const std::shared_ptr<ui::BarButtonItem>& item,
        unsigned arrows, TextHandler completion);

    // --- views and settings
    const std::shared_ptr<ui::Label>& labelView() const { return labelView_; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    std::uint64_t options() const { return options_; }
    void setOptions(std::uint64_t options) { options_ = options; }
    const fnd::EdgeInsets& edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const fnd::EdgeInsets& insets) { edgeInsets_ = insets; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    bool disableDoneOnDismiss() const { return disableDoneOnDismiss_; }
    void setDisableDoneOnDismiss(bool v) { disableDoneOnDismiss_ = v; }
    const TextHandler& didEnterTextHandler() const { return didEnterTextHandler_; }
    void setDidEnterTextHandler(TextHandler handler) { didEnterTextHandler_ = std::move(handler); }
    const DoneHandler& donePressedHandler() const { return donePressedHandler_; }
    void setDonePressedHandler(DoneHandler handler) { donePressedHandler_ = std::move(handler); }
    // The field's text.
    const std::string& text() const { return textField_->text(); }
    void setText(std::string text) { textField_->setText(std::move(text)); }

    // Delivers the text (once) and runs the done handler (once).
    void close();
    // Lays the caption and the field out.
    void update();

    // --- the field's delegate calls
    void textFieldDidEndEditing(ui::TextField& field);
    // Resigns, then closes; answers false.
    bool textFieldShouldReturn(ui::TextField& field);

    // --- popover delegate (only while the screen is a popover's delegate)
    unsigned implements() const override { return ShouldDismiss; }
    bool shouldDismiss(ui::PopoverController& popover) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    class FieldDelegate;
    static std::shared_ptr<TQKTextEntryViewController> makeEntry(const std::string& label, const std::string& text,
                                                                 TextHandler completion);
    static std::shared_ptr<ui::PopoverController> navigationPopover(
        const std::shared_ptr<TQKTextEntryViewController>& entry);

    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<ui::Label> labelView_;
    std::shared_ptr<ui::TextField> textField_;
    std::uint64_t options_ = 0;
    fnd::EdgeInsets edgeInsets_{20, 20, 20, 20};
    std::string label_;
    bool disableDoneOnDismiss_ = false;
    TextHandler didEnterTextHandler_;
    DoneHandler donePressedHandler_;
};

}  // namespace tq
