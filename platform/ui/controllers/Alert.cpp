/*
 * Moves alerts through one shared line whose front is the alert up. Each way of showing stores its
 * anchor, if it has one, and ends in enqueue(), which appends the alert and logs a snapshot of it.
 * Answering erases the alert at once, which brings the next one to the front, and leaves the
 * callbacks to a block on the main queue. Whether an alert is up or waiting is not stored but read
 * from its place in the line.
 */
#include "ui/controllers/Alert.h"

#include <algorithm>
#include <deque>

#include "foundation/DispatchQueue.h"
#include "ui/View.h"
#include "ui/controllers/AlertLog.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/ViewController.h"

namespace ui {

namespace {

// Front: the alert up; the rest wait in order.
std::deque<std::shared_ptr<Alert>>& line() {
    // Never freed, so the line can still be used while other statics are being destroyed.
    static auto* alerts = new std::deque<std::shared_ptr<Alert>>();
    return *alerts;
}

}  // namespace

Alert::Alert(AlertKind kind, std::string title, std::string message)
    : kind_(kind), title_(std::move(title)), message_(std::move(message)) {}

std::shared_ptr<Alert> Alert::alertView(std::string title, std::string message,
                                        std::optional<std::string> cancelButtonTitle,
                                        const std::vector<std::string>& otherButtonTitles,
                                        std::weak_ptr<AlertDelegate> delegate) {
    // The constructor is private, so make_shared cannot reach it. The alert must be owned by a
    // shared_ptr, because enqueue() and dismissWithClickedButton() call shared_from_this().
    std::shared_ptr<Alert> alert(new Alert(AlertKind::AlertView, std::move(title), std::move(message)));
    // Added before the others so that it gets index 0. Without it the first of the other titles is
    // index 0 and cancelIndex_ stays -1.
    if (cancelButtonTitle)
        alert->cancelIndex_ = alert->addButton(*cancelButtonTitle, AlertActionStyle::Cancel);
    for (const auto& other : otherButtonTitles) alert->addButton(other);
    alert->delegate_ = std::move(delegate);
    return alert;
}

std::shared_ptr<Alert> Alert::alertController(std::string title, std::string message,
                                              AlertControllerStyle style) {
    std::shared_ptr<Alert> alert(new Alert(AlertKind::AlertController, std::move(title), std::move(message)));
    alert->style_ = style;
    return alert;
}

std::shared_ptr<Alert> Alert::actionSheet(std::string title) {
    std::shared_ptr<Alert> alert(new Alert(AlertKind::ActionSheet, std::move(title), ""));
    alert->style_ = AlertControllerStyle::ActionSheet;
    return alert;
}

int Alert::addButton(std::string title, AlertActionStyle style, Handler handler) {
    buttons_.push_back(Button{std::move(title), style, std::move(handler)});
    const int index = static_cast<int>(buttons_.size()) - 1;
    // The first Cancel button sets the index and later ones leave it: Default, Cancel, Cancel
    // gives 1. An index of 0 or more set by hand beforehand is kept too.
    if (style == AlertActionStyle::Cancel && cancelIndex_ < 0) cancelIndex_ = index;
    return index;
}

std::vector<std::string> Alert::buttonTitles() const {
    std::vector<std::string> titles;
    for (const auto& b : buttons_) titles.push_back(b.title);
    return titles;
}

std::vector<AlertActionStyle> Alert::buttonStyles() const {
    std::vector<AlertActionStyle> styles;
    for (const auto& b : buttons_) styles.push_back(b.style);
    return styles;
}

void Alert::enqueue() {
    auto self = shared_from_this();
    auto& alerts = line();
    // Returns before the logging below, so a repeated show adds no second record.
    if (std::find(alerts.begin(), alerts.end(), self) != alerts.end()) return;
    alerts.push_back(self);
    // Titles and styles are copied now, so buttons added later do not change the record.
    AlertRecord record;
    record.alert = self;
    record.kind = kind_;
    record.title = title_;
    record.message = message_;
    record.buttonTitles = buttonTitles();
    record.buttonStyles = buttonStyles();
    record.anchorView = anchorView_;
    record.anchorRect = anchorRect_;
    record.anchorItem = anchorItem_;
    AlertLog::record(std::move(record));
}

void Alert::show() {
    enqueue();
}

void Alert::showFromRect(const fnd::Rect& rect, const std::shared_ptr<View>& view) {
    anchorView_ = view;
    anchorRect_ = rect;
    enqueue();
}

void Alert::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item) {
    anchorItem_ = item;
    // The item's frame is in its bar's coordinates, so rect and bar view are set together. An item
    // not yet laid out in a bar leaves both as they were.
    if (item && item->barView()) {
        anchorView_ = item->barView()->weak_from_this();
        anchorRect_ = item->frame();
    }
    enqueue();
}

void Alert::presentFrom(ViewController& presenter) {
    // Only the sheet style reads the popover settings; the other style goes straight into the
    // line.
    if (style_ == AlertControllerStyle::ActionSheet) {
        anchorView_ = presenter.popoverPresentation().sourceView;
        anchorRect_ = presenter.popoverPresentation().sourceRect;
        anchorItem_ = presenter.popoverPresentation().barButtonItem;
    }
    enqueue();
}

bool Alert::isVisible() const {
    return !line().empty() && line().front().get() == this;
}

bool Alert::isWaiting() const {
    const auto& alerts = line();
    // Skips the front, which is up rather than waiting. The offset is 0 for an empty line, since
    // stepping past its end is undefined.
    return std::any_of(alerts.begin() + (alerts.empty() ? 0 : 1), alerts.end(),
                       [this](const auto& a) { return a.get() == this; });
}

void Alert::dismissWithClickedButton(int index, bool animated) {
    (void)animated;
    // Buttons are added but not removed, so an index that passes here is still in range when the
    // queued block runs.
    if (index < 0 || index >= buttonCount()) return;
    auto self = shared_from_this();
    auto& alerts = line();
    // Searches the whole line, so a waiting alert can be answered too. A second answer finds
    // nothing and stops here, so one showing runs its handler at most once.
    auto it = std::find(alerts.begin(), alerts.end(), self);
    if (it == alerts.end()) return;
    alerts.erase(it);
    // Capturing self keeps the alert alive until its answer is delivered, even when the line held
    // the last reference.
    fnd::DispatchQueue::main()->async([self, index] {
        if (const auto& handler = self->buttons_[static_cast<std::size_t>(index)].handler)
            handler(*self, index);
        // The delegate is held weakly: one that is gone by the time the block runs hears nothing.
        if (auto delegate = self->delegate_.lock()) delegate->clickedButton(*self, index);
    });
}

std::vector<std::shared_ptr<Alert>> Alert::visibleAlerts() {
    if (line().empty()) return {};
    return {line().front()};
}

std::vector<std::shared_ptr<Alert>> Alert::waitingAlerts() {
    const auto& alerts = line();
    if (alerts.size() < 2) return {};
    // A line of A, B, C gives B, C.
    return {alerts.begin() + 1, alerts.end()};
}

void Alert::dismissAll(int cancelIndex) {
    auto& alerts = line();
    if (alerts.empty()) return;
    auto up = alerts.front();
    // The waiting alerts go before the front is answered; otherwise erasing the front would bring
    // the next one up. With A, B, C in line, B and C are dropped and only A is answered.
    alerts.erase(alerts.begin() + 1, alerts.end());
    up->dismissWithClickedButton(cancelIndex);
    // An index the alert up lacks still takes it down.
    if (!line().empty()) line().clear();
}

// Runs no handlers, but answers already queued on the main queue are still delivered.
void Alert::resetForTesting() {
    line().clear();
    AlertLog::clear();
}

}  // namespace ui
