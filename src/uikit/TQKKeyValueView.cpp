/*
 * Turns a list of dictionaries into rows of key and value labels, all placed by hand. A layout
 * pass empties the view and rebuilds the grid from the stored pairs, insets and header, so setters
 * only store values and a change shows after the next pass. Measuring walks the same pairs but
 * counts spans instead of widths, and both share the span rule and the row height. Taps on
 * touchable values travel from a recognizer on the label to the owner's block.
 */
#include "uikit/TQKKeyValueView.h"

#include <algorithm>

#include "ui/Animator.h"
#include "ui/TapGesture.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kKeyValueBottomSide = 2;

// A pair's span: 1 where it is missing, 0 or less.
double keyValueSpan(const fnd::Dictionary& pair) {
    const auto it = pair.find("span");
    const double span = it == pair.end() ? 0 : it->second.doubleValue();
    return span > 0 ? span : 1;
}

// A missing, nil or null entry becomes empty text, so a pair may leave out its key or its value.
std::string keyValueText(const fnd::Dictionary& pair, const char* key) {
    const auto it = pair.find(key);
    return it == pair.end() || it->second.isNilOrNull() ? std::string() : it->second.stringValue();
}

}  // namespace

TQKKeyValueView::TQKKeyValueView() {
    setup();
}

TQKKeyValueView::TQKKeyValueView(const fnd::Rect& frame) : ui::View(frame) {
    setup();
}

void TQKKeyValueView::setup() {
    keyFont_ = gfx::Font::system(17);
    valueFont_ = gfx::Font::system(17);
    numberOfColumns_ = 4;
    // The grid sets each label's frame itself, so automatic resizing would only work against it.
    setAutoresizesSubviews(false);
}

// An override has to call this version: the flag set here is what keeps layoutSubviews() from
// running the step again on the next pass.
void TQKKeyValueView::initialLayout() {
    hasDoneInitialLayout_ = true;
}

double TQKKeyValueView::rowHeight() const {
    return std::max(keyFont_.lineHeight(), valueFont_.lineHeight()) + pairInsets_.top + pairInsets_.bottom +
           labelInsets_.top + labelInsets_.bottom;
}

void TQKKeyValueView::layoutSubviews() {
    // Adding the new labels marks the view for layout again; the nested pass
    // below takes that mark here, so the rebuild does not ask for another
    // pass on every turn.
    if (rebuilding_) return;
    rebuilding_ = true;
    ui::View::layoutSubviews();
    if (!hasDoneInitialLayout_) initialLayout();
    const auto previous = subviews();  // a copy: removing changes the list
    // The header view goes too, but headerView_ still owns it and the grid step adds it back.
    for (const auto& sub : previous) sub->removeFromSuperview();
    layoutHorizontalGrid();
    layoutIfNeeded();
    rebuilding_ = false;
}

void TQKKeyValueView::layoutHorizontalGrid() {
    // No columns means no column width to divide by. The old subviews are already gone by now, so
    // the view stays empty, without even its header.
    if (numberOfColumns_ == 0) return;
    // A layout pass may run inside someone's animation; without this the fresh labels could be
    // seen moving into place.
    ui::Animator::performWithoutAnimation([this] {
        double y = contentInsets_.top;
        if (headerView_) {
            if (headerView_->superview() != this) addSubview(headerView_);
            const double headerHeight = headerView_->frame().size.height;
            // The header ignores the content insets: it sits at the top left corner over the full
            // width and keeps only its own height. The first row starts below it, at the top inset
            // plus that height.
            headerView_->setFrame(fnd::Rect(0, 0, bounds().size.width, headerHeight));
            y += headerHeight;
        }
        const double contentWidth = bounds().size.width - contentInsets_.left - contentInsets_.right;
        const double columnWidth = contentWidth / numberOfColumns_;
        const double height = rowHeight();
        const auto standardBlue = TQKStyleManager::standardColorForKey(8);
        double x = contentInsets_.left;
        for (const auto& pair : keyValuePairs_) {
            const double pairWidth = columnWidth * keyValueSpan(pair);
            // With a content width of 320, no insets and 4 columns, a column is 80 wide. Spans 2,
            // 1 and 2 put the first two pairs at x 0 and 160; the third would end at 240 + 160 =
            // 400, so it wraps to x 0 one row down.
            if (x + pairWidth > contentInsets_.left + contentWidth) {
                x = contentInsets_.left;
                y += height;
            }
            const std::string key = keyValueText(pair, "key");
            // The large starting size only gives sizeToFit() room to measure the key; the final
            // frame is set below.
            auto keyLabel = std::make_shared<TQKInsetLabel>(fnd::Rect(x, y, 1000, 1000));
            keyLabel->setText(key.empty() ? std::string() : key + ":");
            keyLabel->setTextEdgeInsets({pairInsets_.top + labelInsets_.top,
                                         pairInsets_.left + labelInsets_.left,
                                         pairInsets_.bottom + labelInsets_.bottom, labelInsets_.right});
            keyLabel->setTextAlignment(gfx::TextAlignment::Right);
            keyLabel->sizeToFit();
            // The fitted width is that of the bare text, as an inset label measures like a plain
            // one, so the horizontal insets are added here. Text 40 wide with label insets of 5 on
            // both sides and a left pair inset of 2 gives 52.
            const double keyWidth =
                keyLabel->frame().size.width + labelInsets_.left + labelInsets_.right + pairInsets_.left;
            keyLabel->setFrame(fnd::Rect(x, y, keyWidth, height));

            auto valueLabel = std::make_shared<TQKInsetLabel>(fnd::Rect(x, y, 1000, 1000));
            valueLabel->setText(keyValueText(pair, "value"));
            // The value takes what the key leaves of the pair: 160 - 52 = 108.
            valueLabel->setFrame(fnd::Rect(x + keyWidth, y, pairWidth - keyWidth, height));
            valueLabel->setTextEdgeInsets({pairInsets_.top + labelInsets_.top, labelInsets_.left,
                                           pairInsets_.bottom + labelInsets_.bottom,
                                           pairInsets_.right + labelInsets_.right});
            valueLabel->setTextAlignment(gfx::TextAlignment::Center);

            const auto touchable = pair.find("isTouchable");
            if (touchable != pair.end() && touchable->second.boolValue()) {
                valueLabel->setUserInteractionEnabled(true);
                if (standardBlue) valueLabel->setTextColor(*standardBlue);
                auto tap = std::make_shared<ui::TapGesture>();
                // The label owns the recognizer, so the handler holds the
                // label and the view weakly; the pair is a copy.
                std::weak_ptr<ui::View> weakView = weak_from_this();
                std::weak_ptr<TQKInsetLabel> weakLabel = valueLabel;
                tap->addHandler([weakView, weakLabel, pair](ui::GestureRecognizer&) {
                    auto view = std::static_pointer_cast<TQKKeyValueView>(weakView.lock());
                    auto label = weakLabel.lock();
                    if (!view || !label || !view->labelWasTapped_) return;
                    // Called through a copy, so the owner may replace or clear labelWasTapped from
                    // inside the block.
                    auto block = view->labelWasTapped_;
                    block(*label, pair);
                });
                valueLabel->addGestureRecognizer(tap);
            }
            // A pair without key text gets no underline. The offsets are built from the same
            // insets as the text, so the line follows when the insets change.
            if (valueUnderlineColor_ && valueUnderlineWidth_ != 0 && !key.empty())
                ViewTQKExtensions::setBorderWidth(*valueLabel, valueUnderlineWidth_, *valueUnderlineColor_,
                                                  kKeyValueBottomSide,
                                                  -float(pairInsets_.bottom + labelInsets_.bottom),
                                                  float(labelInsets_.left + labelInsets_.right));
            addSubview(keyLabel);
            addSubview(valueLabel);
            x += pairWidth;
        }
    });
}

// The proposed size is ignored and the width stays as it is. With 4 columns, spans 2, 1 and 2 run
// to 2, 3 and 5; 5 is over 4, so one row is counted and the third pair starts the next with 2.
fnd::Size TQKKeyValueView::sizeThatFits(fnd::Size) const {
    double rows = 0;
    if (numberOfColumns_ > 0) {
        double running = 0;
        for (const auto& pair : keyValuePairs_) {
            const double span = keyValueSpan(pair);
            running += span;
            if (running > numberOfColumns_) {
                rows += 1;
                running = span;
            }
        }
        // Counts the row still open after the last pair. Without pairs nothing is open, and the
        // height is just the insets and the header.
        while (running > 0) {
            rows += 1;
            running -= numberOfColumns_;
        }
    }
    double height = rows * rowHeight() + contentInsets_.bottom + contentInsets_.top;
    if (headerView_) height += headerView_->frame().size.height;
    return {bounds().size.width, height};
}

}  // namespace tq
