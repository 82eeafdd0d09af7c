/*
 * Runs a screen with one text field and delivers its text to a caller's handler. The static
 * presenters configure an entry through makeEntry(), wrap it in a popover, bare or inside a
 * navigation controller, and hand that to LRPopoverManager. Return, the end of editing, a popover
 * dismissal and the Done button can then lead to close(), which takes each handler out of its
 * member before running it. disableDoneOnDismiss_ stops the end of editing and the dismissal from
 * closing, but not Return or Done. New options or insets take effect only when update() runs
 * again.
 */
#include "controls/TQKTextEntryViewController.h"

#include <algorithm>

#include "datamodel/TQKLocalizationTool.h"
#include "foundation/Bundle.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

// The field's delegate: forwards to the screen without keeping it alive.
class TQKTextEntryViewController::FieldDelegate : public ui::TextFieldDelegate {
  public:
    explicit FieldDelegate(TQKTextEntryViewController& entry) : entry_(entry) {}
    void didEndEditing(ui::TextField& field) override { entry_.textFieldDidEndEditing(field); }
    bool shouldReturn(ui::TextField& field) override { return entry_.textFieldShouldReturn(field); }

  private:
    // The screen owns this object through fieldDelegate_, so a shared pointer back to it would
    // form a cycle that frees neither.
    TQKTextEntryViewController& entry_;
};

// The caption and the field are made here rather than in viewDidLoad(), so setText() and text()
// work before the view is loaded.
TQKTextEntryViewController::TQKTextEntryViewController()
    : ui::ViewController(std::string(), fnd::Bundle::framework()),
      fieldDelegate_(std::make_shared<FieldDelegate>(*this)),
      labelView_(std::make_shared<ui::Label>(fnd::Rect())),
      textField_(std::make_shared<ui::TextField>(fnd::Rect())) {
    setEdgesForExtendedLayout(ui::RectEdgeNone);
}

std::shared_ptr<TQKTextEntryViewController> TQKTextEntryViewController::textEntryViewController() {
    return std::make_shared<TQKTextEntryViewController>();
}

// ---- Presentation

std::shared_ptr<TQKTextEntryViewController> TQKTextEntryViewController::makeEntry(const std::string& label,
                                                                                  const std::string& text,
                                                                                  TextHandler completion) {
    auto entry = std::make_shared<TQKTextEntryViewController>();
    entry->setLabel(label);
    entry->setText(text);
    entry->setDidEnterTextHandler(std::move(completion));
    entry->setOptions(OptionCaptionAbove | OptionFocusOnAppear);
    entry->setDonePressedHandler(
        [](TQKTextEntryViewController&) { LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true); });
    return entry;
}

std::shared_ptr<TQKTextEntryViewController> TQKTextEntryViewController::presentTextEntryWithLabel(
    const std::string& label, const std::string& text, const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
    unsigned arrows, TextHandler completion) {
    auto entry = makeEntry(label, text, std::move(completion));
    auto popover = std::make_shared<ui::PopoverController>(entry);
    popover->setDelegate(std::static_pointer_cast<ui::PopoverControllerDelegate>(entry));
    // Making it current hands the delegate role to the manager.
    LRPopoverManager::sharedManager()->presentPopoverController(popover, rect, view, arrows, true);
    return entry;
}

std::shared_ptr<ui::PopoverController> TQKTextEntryViewController::navigationPopover(
    const std::shared_ptr<TQKTextEntryViewController>& entry) {
    auto navigation = std::make_shared<ui::NavigationController>(entry);
    // The bar items end up in the entry's own navigation item, so a strong capture in their
    // callbacks would keep the entry alive through itself.
    std::weak_ptr<TQKTextEntryViewController> weakEntry = entry;
    auto cancel = std::make_shared<ui::BarButtonItem>(TQKLocalizationTool::localizedString("Cancel"),
                                                      ui::BarButtonItemStyle::Done, [weakEntry](ui::BarButtonItem&) {
                                                          // The text handler goes first because dismissing can
                                                          // end the field's editing, which calls close() while
                                                          // disableDoneOnDismiss_ is false; that close() then
                                                          // delivers nothing.
                                                          if (auto screen = weakEntry.lock())
                                                              screen->setDidEnterTextHandler({});
                                                          LRPopoverManager::sharedManager()
                                                              ->dismissCurrentPopoverController(true);
                                                      });
    auto done = std::make_shared<ui::BarButtonItem>(TQKLocalizationTool::localizedString("Done"),
                                                    ui::BarButtonItemStyle::Done, [weakEntry](ui::BarButtonItem&) {
                                                        // Calls close() without reading
                                                        // disableDoneOnDismiss_; the done handler from
                                                        // makeEntry() then dismisses the popover.
                                                        if (auto screen = weakEntry.lock()) screen->close();
                                                    });
    entry->navigationItem().setLeftItem(cancel);
    entry->navigationItem().setRightItem(done);
    auto popover = std::make_shared<ui::PopoverController>(navigation);
    popover->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
    popover->setDelegate(std::static_pointer_cast<ui::PopoverControllerDelegate>(entry));
    return popover;
}

std::shared_ptr<TQKTextEntryViewController> TQKTextEntryViewController::presentNavTextEntryWithLabel(
    const std::string& label, const std::string& text, const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
    unsigned arrows, TextHandler completion) {
    auto entry = makeEntry(label, text, std::move(completion));
    // Set before presenting, so that neither the end of editing nor a tap outside delivers the
    // text. Return still does, since it calls close() whatever the flag says.
    entry->setDisableDoneOnDismiss(true);
    LRPopoverManager::sharedManager()->presentPopoverController(navigationPopover(entry), rect, view, arrows, true);
    return entry;
}

std::shared_ptr<TQKTextEntryViewController> TQKTextEntryViewController::presentTextEntryWithLabel(
    const std::string& label, const std::string& text, const std::shared_ptr<ui::BarButtonItem>& item,
    unsigned arrows, TextHandler completion) {
    auto entry = makeEntry(label, text, std::move(completion));
    LRPopoverManager::sharedManager()->presentPopoverController(navigationPopover(entry), item, arrows, true);
    return entry;
}

// ---- Closing

void TQKTextEntryViewController::close() {
    if (didEnterTextHandler_) {
        // The handler leaves the member before it runs: if it ends the editing or dismisses the
        // popover, the nested close() finds the member empty and does not deliver again.
        auto handler = std::move(didEnterTextHandler_);
        // A moved-from std::function has an unspecified value, so the member is emptied
        // explicitly.
        didEnterTextHandler_ = nullptr;
        handler(textField_->text());
    }
    // Runs after the text handler, so the caller has the text before the popover goes; it also
    // runs when Cancel has cleared the text handler.
    if (donePressedHandler_) {
        auto handler = std::move(donePressedHandler_);
        donePressedHandler_ = nullptr;
        handler(*this);
    }
}

void TQKTextEntryViewController::textFieldDidEndEditing(ui::TextField&) {
    if (!disableDoneOnDismiss_) close();
}

bool TQKTextEntryViewController::textFieldShouldReturn(ui::TextField& field) {
    // Resigning can end the editing and so reach close() through textFieldDidEndEditing(). The
    // call below then finds both handlers gone; with disableDoneOnDismiss_ set, it is the one that
    // delivers.
    field.resignFirstResponder();
    close();
    return false;
}

bool TQKTextEntryViewController::shouldDismiss(ui::PopoverController&) {
    if (!disableDoneOnDismiss_) close();
    return true;
}

// ---- Life cycle and layout

void TQKTextEntryViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto font = TQKStyleManager::standardFontForKey(0)) labelView_->setFont(*font);
    // label_ reaches the view only here: setLabel() after loading changes the member but not the
    // shown caption.
    labelView_->setText(label_);
    textField_->setDelegate(fieldDelegate_);
    view()->addSubview(labelView_);
    view()->addSubview(textField_);
    view()->setBackgroundColor(TQKStyleManager::standardColorForKey(3, gfx::Color::white(1)));
    update();
}

void TQKTextEntryViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Bounds, options or insets may have changed since loading, and the setters do not lay out by
    // themselves.
    update();
}

void TQKTextEntryViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (options_ & OptionFocusOnAppear) textField_->becomeFirstResponder();
}

void TQKTextEntryViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen ends the field's editing, as it does on the device.
    if (isViewLoaded()) view()->endEditing(true);
}

void TQKTextEntryViewController::update() {
    if (!isViewLoaded()) return;
    const auto& insets = edgeInsets_;
    if (options_ & OptionCaptionAbove) {
        // With insets of 20 and a view 320 wide, the caption is 280 wide at y 20 and the field 260
        // wide at y 52, as the field takes the right inset off twice.
        const double width = view()->bounds().size.width;
        labelView_->setFrame(fnd::Rect(insets.left, insets.top, width - (insets.left + insets.right), kLineHeight));
        textField_->setFrame(fnd::Rect(insets.left, insets.top + kLineHeight,
                                       width - (insets.left + 2 * insets.right), kFieldHeightBelowCaption));
        return;
    }
    // One line, in single precision. The field starts right of the caption
    // and ends `right` points short of the view's edge, however long the
    // caption is (never narrower than nothing).
    const float width = float(view()->bounds().size.width);
    const float left = float(insets.left);
    const float top = float(insets.top);
    const float right = float(insets.right);
    const float captionWidth = float(labelView_->sizeThatFits(fnd::Size{10000, 10000}).width);
    labelView_->setFrame(fnd::Rect(left, top, captionWidth, float(kLineHeight)));
    const float fieldX = left + captionWidth + float(kCaptionGap);
    // For a 320 wide view and insets of 20, a caption of 100 puts the field at x 140 with width
    // 160; a caption of 300 puts it at 340, where -40 becomes 0.
    textField_->setFrame(fnd::Rect(fieldX, top, std::max(0.0f, width - right - fieldX), float(kLineHeight)));
}

}  // namespace tq
