#pragma once
// What the compose bar tells its delegate. It extends the text view's
// delegate: the bar's text view reports through a chain of the bar and this
// delegate. Every operation is optional; the bar calls one only when its
// implements… flag answers true.
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Range.h"
#include "ui/TextView.h"

namespace tq {

class QevComposeBarView;

class QevComposeBarViewDelegate : public ui::TextViewDelegate {
  public:
    // The Send button was pressed, or Return typed.
    virtual bool implementsDidPressButton() const { return false; }
    virtual void composeBarViewDidPressButton(QevComposeBarView&) {}
    virtual bool implementsDidPressUtilityButton() const { return false; }
    virtual void composeBarViewDidPressUtilityButton(QevComposeBarView&) {}
    virtual bool implementsWillChangeFrame() const { return false; }
    virtual void composeBarViewWillChangeFromFrame(QevComposeBarView&, const fnd::Rect& from, const fnd::Rect& to,
                                                   double duration, int animationCurve) {
        (void)from, (void)to, (void)duration, (void)animationCurve;
    }
    virtual bool implementsDidChangeFrame() const { return false; }
    virtual void composeBarViewDidChangeFromFrame(QevComposeBarView&, const fnd::Rect& from, const fnd::Rect& to) {
        (void)from, (void)to;
    }
    // The user is about to change the text; the change goes ahead.
    virtual bool implementsWillChangeText() const { return false; }
    virtual void willChangeText(const std::string& text, fnd::Range range, const std::string& currentText) {
        (void)text, (void)range, (void)currentText;
    }
    // The user changed the text (not called for text set by code).
    virtual bool implementsDidChangeText() const { return false; }
    virtual void didChangeText(const std::string& text) { (void)text; }

    // The forwarded text-view calls that answer something: the first of the
    // bar and this delegate that implements one answers it.
    virtual bool implementsShouldInteractWithURL() const { return false; }
    virtual bool implementsShouldInteractWithAttachment() const { return false; }
};

}  // namespace tq
