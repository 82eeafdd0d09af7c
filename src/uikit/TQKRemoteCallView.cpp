/*
 * Runs a function's online query and turns what comes back into line labels, a message and a
 * spinner. A press leads to performOnlineCall, which makes the result set and becomes its
 * delegate. The set's call-backs may come on another thread, so each one posts a block to the main
 * queue that holds the view weakly. New rows rebuild the lines, a state change rebuilds the lines
 * and then the message, and an error ends the wait. The view must be owned by a shared_ptr before
 * a button title is set or a query is started.
 */
#include "uikit/TQKRemoteCallView.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "graphics/Color.h"
#include "results/TQMSearchResults.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "ui/ActivityIndicator.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ViewCollections.h"
#include "uikit/AttributedStringTQKExtensions.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Uses the 14-point system font when the style manager has none under key 0.
gfx::Font remoteCallStandardFont() {
    return TQKStyleManager::standardFontForKey(0).value_or(gfx::Font::system(14));
}

}  // namespace

TQKRemoteCallView::TQKRemoteCallView() {
    setup();
}

TQKRemoteCallView::TQKRemoteCallView(const fnd::Rect& frame) : ui::View(frame) {
    setup();
}

TQKRemoteCallView::~TQKRemoteCallView() = default;

// Runs inside the constructors, where shared_from_this() cannot work yet, so nothing here may call
// weakSelf(). The message label is attached later, in willMoveToSuperview.
void TQKRemoteCallView::setup() {
    messageLabel_ = std::make_shared<ui::Label>();
    defaultFont_ = remoteCallStandardFont();
    dateFormatter_ = std::make_unique<fnd::DateFormatter>();
    dateFormatter_->setPattern(kDateFormat);
    textAlignment_ = gfx::TextAlignment::Left;
}

std::weak_ptr<TQKRemoteCallView> TQKRemoteCallView::weakSelf() {
    return std::static_pointer_cast<TQKRemoteCallView>(shared_from_this());
}

void TQKRemoteCallView::willMoveToSuperview(ui::View* newSuperview) {
    ui::View::willMoveToSuperview(newSuperview);
    // The superview check keeps a later move from adding the label a second time.
    if (messageLabel_ && messageLabel_->superview() != this) addSubview(messageLabel_);
}

// Stacks button, lines and message downwards from kMargin. In a view 320 wide, a 100 by 30 button
// sits at x 110, y 10, and the first line starts at y 40.
void TQKRemoteCallView::layoutSubviews() {
    const double width = bounds().size.width;
    double top = kMargin;
    if (button_) {
        const fnd::Size size = button_->frame().size;
        button_->setFrame({width / 2 - size.width / 2, top, size.width, size.height});
        top += size.height;
    }
    for (const auto& label : labels_) {
        const double height = label->frame().size.height;
        label->setFrame({kMargin, top, width - kMargin, height});
        top += height;
    }
    messageLabel_->sizeToFit();
    // Read before setFrame widens the label to the row, because the spinner is placed by the width
    // of the text itself.
    const fnd::Size fitted = messageLabel_->frame().size;
    messageLabel_->setTextAlignment(textAlignment_);
    messageLabel_->setFrame({kMargin, top, width - kMargin, fitted.height});
    if (spinnerView_ && spinnerView_->isAnimating()) {
        const fnd::Size spinner = spinnerView_->frame().size;
        // With width 320, text 100 wide and a spinner of 20, centred text gives 50 + 25 + 160 - 10
        // = 225. Other alignments give 100 + 25 - 20 + 10 = 115.
        const double left = textAlignment_ == gfx::TextAlignment::Center
                                ? fitted.width / 2 + 25 + width / 2 - spinner.width / 2
                                : fitted.width + 25 - spinner.width + kMargin;
        spinnerView_->setFrame({left, top, spinner.width, spinner.height});
        bringSubviewToFront(spinnerView_.get());
    }
}

void TQKRemoteCallView::setButtonTitle(const std::string& title) {
    buttonTitle_ = title;
    if (button_) button_->removeFromSuperview();
    button_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    // The view owns the button and the button owns this handler, so a strong capture would keep
    // the view alive for good.
    std::weak_ptr<TQKRemoteCallView> weak = weakSelf();
    button_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->buttonPressed();
    });
    button_->titleLabel().setFont(remoteCallStandardFont());
    button_->setTitle(title);
    addSubview(button_);
    button_->sizeToFit();
    setNeedsLayout();
}

void TQKRemoteCallView::setLines(std::vector<TQKRemoteCallLine> lines) {
    lines_ = std::move(lines);
    // Copied because a vector of label pointers does not convert to the vector of view pointers
    // that removeViews is given here.
    std::vector<std::shared_ptr<ui::View>> old(labels_.begin(), labels_.end());
    ui::removeViews(old);
    labels_.clear();
    // Each line gets a label, even an empty one, so labels_ and lines_ share their indexes.
    for (const auto& line : lines_) {
        auto label = std::make_shared<ui::Label>();
        label->setNumberOfLines(0);
        if (const auto* attributed = std::get_if<gfx::AttributedString>(&line)) {
            label->setAttributedText(*attributed);
        } else if (const auto* text = std::get_if<std::string>(&line)) {
            // Font and alignment are read as the label is built; a later change reaches the line
            // labels only at the next setLines.
            label->setFont(defaultFont_);
            label->setText(*text);
        }
        labels_.push_back(label);
        label->setTextAlignment(textAlignment_);
        addSubview(label);
        // Sets the height that layoutSubviews later stacks by.
        label->sizeToFit();
    }
}

// Without an answering delegate or a block the present lines stay, while an empty answer from
// either removes them.
void TQKRemoteCallView::refreshLines(const fnd::Value& response,
                                     const std::shared_ptr<results::TQMSearchResults>& results) {
    if (auto delegate = delegate_.lock(); delegate && delegate->implementsLinesForResponse())
        setLines(delegate->remoteCallViewLinesForResponse(*this, response, results, systemFunction_));
    // The block's lines win over the delegate's.
    if (getLinesBlock_) setLines(getLinesBlock_(response, results, systemFunction_));
}

void TQKRemoteCallView::update() {
    refreshLines(fnd::Value(), nullptr);
}

void TQKRemoteCallView::buttonPressed() {
    // Holds off a second press while the query runs; updateMessageForResponse or handleFetchError
    // enables the button again.
    if (button_) button_->setEnabled(false);
    performOnlineCall();
}

void TQKRemoteCallView::performOnlineCall() {
    if (!systemFunction_) return;
    const auto makeQuery = TQMFunctionRunnerRegistry::shared().snapshot().queryApi;
    if (!makeQuery) return;
    auto made =
        std::dynamic_pointer_cast<results::TQMSearchResults>(makeQuery(systemFunction_, nullptr, context_));
    // No result set, or an object of another type, leaves currentResults_ as it was.
    if (!made) return;
    // This reference keeps the set alive after the method returns.
    currentResults_ = made;
    // The query was sent when it was made: a state or failure told before
    // now is handed over inside setDelegate, and rows already in are read
    // here, since no report of them will come again.
    currentResults_->setDelegate(std::static_pointer_cast<results::TQMSearchResultsDelegate>(
        std::static_pointer_cast<TQKRemoteCallView>(shared_from_this())));
    // Calling the call-back directly is fine here, since it only posts a block and the lines
    // change later.
    if (made->hasReportedRows() || made->didReceiveLastPage()) searchResultsDidAddNewRows(*made);
}

void TQKRemoteCallView::searchResultsDidAddNewRows(results::TQMSearchResults& results) {
    std::weak_ptr<TQKRemoteCallView> weak = weakSelf();
    // The block shares ownership of the set, so the rows are still there when the main queue gets
    // to it.
    auto held = std::static_pointer_cast<results::TQMSearchResults>(results.shared_from_this());
    fnd::DispatchQueue::main()->async([weak, held] {
        auto self = weak.lock();
        if (!self) return;
        self->currentResults_ = held;
        // Rows come without a response record, so the lines are given nil and the message stays as
        // it is.
        self->refreshLines(fnd::Value(), held);
        self->setNeedsLayout();
        self->layoutIfNeeded();
    });
}

// The state number is not used: the text follows from "reason" in the data, which the block copies
// because the caller's dictionary may be gone by then.
void TQKRemoteCallView::searchResultsDidChangeState(std::int64_t, const fnd::Dictionary& data,
                                                    std::int64_t retry) {
    std::weak_ptr<TQKRemoteCallView> weak = weakSelf();
    fnd::DispatchQueue::main()->async([weak, data, retry] {
        auto self = weak.lock();
        if (!self) return;
        const fnd::Value response(data);
        // Lines go first because updateMessageForResponse ends with a layout pass, which then
        // places the new labels too.
        self->refreshLines(response, nullptr);
        self->updateMessageForResponse(response, retry);
    });
}

// A missing "reason", or one that is not a string, becomes empty text and merely ends the wait.
void TQKRemoteCallView::handleFetchError(const fnd::Error& error) {
    const auto reason = error.userInfo().find("reason");
    const std::string text = reason != error.userInfo().end() && reason->second.isString()
                                 ? reason->second.string()
                                 : std::string();
    std::weak_ptr<TQKRemoteCallView> weak = weakSelf();
    fnd::DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        if (!self) return;
        // A reason that asks to wait is a wait given up here: it must not
        // start the spinner again.
        const bool waitingReason = text == "NoCachedData" || text == "RefreshIntervalElapsed";
        // "ConnectionFailure" with no message showing writes the full message. With a message
        // already there, the code below leaves that text alone and only restores the button and
        // removes the spinner.
        if (!text.empty() && !waitingReason && self->messageText().empty()) {
            // Failed before the view listened: its state was never told.
            self->updateMessageForResponse(fnd::Value(fnd::Dictionary{{"reason", fnd::Value(text)}}), 0);
            return;
        }
        if (self->button_) self->button_->setEnabled(true);
        if (self->spinnerView_) {
            self->spinnerView_->stopAnimating();
            self->spinnerView_->removeFromSuperview();
            self->spinnerView_.reset();
        }
    });
}

// Takes seconds, so millisecond stamps must be divided by 1000 first.
std::string TQKRemoteCallView::formattedDate(double secondsSince1970) const {
    return dateFormatter_->format(fnd::Date::fromTimeIntervalSince1970(secondsSince1970));
}

// Starts by putting the view in its finished state, button enabled and spinner gone, and lets a
// waiting reason undo that below. Repeated waiting states therefore never pile up spinners.
void TQKRemoteCallView::updateMessageForResponse(const fnd::Value& response, std::int64_t retry) {
    if (button_) button_->setEnabled(true);
    if (spinnerView_) {
        spinnerView_->stopAnimating();
        spinnerView_->removeFromSuperview();
        spinnerView_.reset();
    }
    const std::string reason = response["reason"].isString() ? response["reason"].string() : std::string();
    const std::string now = formattedDate(fnd::Date::now().timeIntervalSince1970());
    // Stays empty for a missing or unlisted reason, which clears the message line.
    std::string message;
    bool waiting = false;
    if (reason == "Success") {
        // The stamp is in milliseconds: 1700000000000 becomes 1700000000 seconds. Zero or less
        // falls back to the present time.
        const double stamp = response["timestamp"].doubleValue();
        message = "Current as of " + (stamp > 0 ? formattedDate(stamp / 1000.0) : now);
    } else if (reason == "NoCachedData" || reason == "RefreshIntervalElapsed") {
        waiting = true;
        const std::string sentence = reason == "NoCachedData" ? "No cached data, refresh required"
                                                              : "Stale cached data, refresh required";
        // Retry 2 gives "No cached data, refresh required retry 2"; a count below 1 adds no
        // number.
        message = sentence + " " + (retry >= 1 ? "retry " + std::to_string(retry) : std::string());
    } else if (reason == "SystemError") {
        message = "Error in Data as of " + now;
    } else if (reason == "ConnectionFailure") {
        message = "Cannot retrieve data " + now;
    } else if (reason == "NotReachable") {
        message = "Cannot Connect to Internet " + now;
    }
    if (waiting) {
        if (button_) button_->setEnabled(false);
        spinnerView_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
        addSubview(spinnerView_);
        // Must be animating before the layout below, since layoutSubviews places only a running
        // spinner.
        spinnerView_->startAnimating();
    }
    messageLabel_->setAttributedText(AttributedStringTQKExtensions::attributedStringWithText(
        message, gfx::Font::system(kMessageFontSize), gfx::Color::white(0)));
    setNeedsLayout();
    layoutIfNeeded();
}

std::string TQKRemoteCallView::messageText() const {
    if (!messageLabel_) return {};
    // Attributed text comes first because updateMessageForResponse writes the message that way.
    // handleFetchError takes an empty result to mean that no message has been shown.
    if (const auto& attributed = messageLabel_->attributedText()) return attributed->string();
    return messageLabel_->text();
}

}  // namespace tq
